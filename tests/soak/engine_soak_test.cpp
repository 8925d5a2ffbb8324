// The short form of the soak, one test a seed so that CTest spreads them over its jobs. The
// plain build counts the allocations of the engine's calls; the sanitizer build watches
// every access. The long form is the program zorna-soak.
#include "soak/engine_soak.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class EngineSoak : public testing::TestWithParam<int> {};

TEST_P(EngineSoak, EveryTypeSwitchedAtRandomUnderRandomMidi) {
#if ZORNA_SANITIZED
    const uint64_t blocks = 40000;  // 40 s of sound: several seconds under the sanitizers
#else
    const uint64_t blocks = 100000;
#endif
    const engine_soak_figures f = engine_soak(uint64_t(GetParam()), blocks);
    EXPECT_EQ(f.blocks, blocks);
    EXPECT_EQ(f.non_finite_samples, 0u);
    EXPECT_TRUE(std::isfinite(f.peak));
    if (f.allocations_counted) EXPECT_EQ(f.audio_allocations, 0u);
    // The run did what it is for: modules were switched, programs changed, and much of it
    // sounded, often on several voices.
    EXPECT_GT(f.type_switches, blocks / 100);
    EXPECT_GT(f.program_changes, 0u);
    EXPECT_GT(f.sounding_blocks, blocks / 10);
    EXPECT_GT(f.busy_blocks, blocks / 20);
    std::printf("seed %d: %llu blocks, %llu sounding, %llu with 4+ voices, %llu type switches, %llu patches, "
                "%llu program changes, peak %.2f, %.1f s\n",
                GetParam(), (unsigned long long)f.blocks, (unsigned long long)f.sounding_blocks,
                (unsigned long long)f.busy_blocks, (unsigned long long)f.type_switches, (unsigned long long)f.patches,
                (unsigned long long)f.program_changes, double(f.peak), f.seconds);
}

INSTANTIATE_TEST_SUITE_P(Seeds, EngineSoak, testing::Range(1, 9));

}  // namespace
