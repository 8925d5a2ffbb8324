// Draws from the shared random pool on two threads at once, as the audio thread and the
// editor's randomizer do.
#include "patch/dsp_random.h"
#include "patch/dsp_random_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kInverse = 244002641u;  // of 2654435761 modulo 2^32

TEST(DspRandomConcurrent, TwoThreadsOnlyEverSeeWordsOfThePool) {
    const uint64_t seed = 4242;
    dsp_random_test_deterministic(seed);
    // One draw first, so that every word in the pool, also those a thread takes from the old
    // pool while the other refills, comes from this sequence.
    ASSERT_EQ(uint32_t(dsp_random() * kInverse - uint32_t(seed)), 0u);
    constexpr unsigned kDraws = 150000;
    std::vector<uint32_t> a(kDraws), b(kDraws);
    std::atomic<int> ready{0};
    auto run = [&](std::vector<uint32_t>& out) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        for (unsigned i = 0; i < kDraws; ++i) out[i] = dsp_random();
    };
    std::thread t1(run, std::ref(a)), t2(run, std::ref(b));
    t1.join();
    t2.join();

    // Every word decodes to its place in the sequence of refills; two threads together
    // cannot have used up many more pools than their draws fill.
    const uint64_t max_index = (2 * kDraws / (DSP_RANDOM_POOL_SIZE - 1) + 3) * DSP_RANDOM_POOL_SIZE;
    uint64_t highest = 0;
    for (const std::vector<uint32_t>* v : {&a, &b}) {
        for (uint32_t w : *v) {
            const uint64_t index = uint32_t(w * kInverse - uint32_t(seed));
            ASSERT_LT(index, max_index);
            if (index > highest) highest = index;
        }
    }
    EXPECT_GT(highest, uint64_t(kDraws));  // the pool was refilled many times
    dsp_random_test_deterministic(12345);
}

}  // namespace
