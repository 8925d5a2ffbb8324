// The meters are only shown: while nobody watches them the renderer does not run them, and
// what the engine plays must not change by a single bit for it. When someone watches again,
// the meters start from silence and follow the sound from the next block.
#include "engine/synth_poly.h"
#include "patch/dsp_random_testing.h"
#include "patch/patch_operations.h"
#include "support/engine_rig.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint64_t kTestMainSeed = 12345;  // the sequence the test programs start with

struct Block {
    std::vector<uint32_t> output;  // left then right, as bits
    std::vector<float> followers;
    float out_meter = 0.0f;
    uint32_t snapshot_time = 0;
};

// Renders two notes with sound on the input; `watched(ms)` says whether anyone looks at the
// meters during millisecond `ms`.
template <typename Watched>
std::vector<Block> render(const patch_t& patch, Watched watched) {
    const unsigned int saved_csr = _mm_getcsr();
    _mm_setcsr(saved_csr | 0x8040);
    dsp_random_test_seeded(0x3E7E);
    engine_rig poly;
    poly->polyphonic = 1;
    float in_left[SYNTH_BLOCK_SIZE], in_right[SYNTH_BLOCK_SIZE], left[SYNTH_BLOCK_SIZE], right[SYNTH_BLOCK_SIZE];
    std::vector<Block> blocks;
    for (unsigned ms = 0; ms < 2000; ++ms) {
        for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
            const bool sounding = ms >= 100 && ms < 300;
            in_left[k] = sounding ? 0.3f * std::sin(0.05f * float(ms * SYNTH_BLOCK_SIZE + k)) : 0.0f;
            in_right[k] = -in_left[k];
        }
        if (ms == 400 || ms == 1200) {
            const unsigned char on[3] = {0x90, (unsigned char)(ms == 400 ? 48 : 55), 100};
            poly->process_midi(on, 3, ms);
        }
        if (ms == 900 || ms == 1700) {
            const unsigned char off[3] = {0x80, (unsigned char)(ms == 900 ? 48 : 55), 0};
            poly->process_midi(off, 3, ms);
        }
        poly->set_view_watched(watched(ms));
        poly->process(patch.sections, ms, double(ms), nullptr, in_left, in_right, left, right);

        Block b;
        for (const float* x : {left, right})
            for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
                uint32_t bits;
                std::memcpy(&bits, &x[k], sizeof bits);
                b.output.push_back(bits);
            }
        const float* f = poly->renderer.snapshotter().followers;
        b.followers.assign(f, f + SYNTH_DSP_METER_COUNT);
        b.out_meter = poly->renderer.meter_values()[SYNTH_DSP_METER_OUT_LEFT];
        b.snapshot_time = poly->renderer.snapshot()->block_time;
        blocks.push_back(std::move(b));
    }
    dsp_random_test_deterministic(kTestMainSeed);
    _mm_setcsr(saved_csr);
    return blocks;
}

}  // namespace

TEST(MetersWatched, NobodyWatchingChangesNothingThatIsHeard) {
    const patch_t patch = patch_default();
    const auto always = render(patch, [](unsigned) { return true; });
    // Off through the input's sound and the first note's start, on again while it plays, off
    // for the second note.
    auto watched = [](unsigned ms) { return ms < 150 || (ms >= 600 && ms < 1100); };
    const auto sometimes = render(patch, watched);
    ASSERT_EQ(always.size(), sometimes.size());

    for (size_t ms = 0; ms < always.size(); ++ms) {
        ASSERT_EQ(always[ms].output, sometimes[ms].output) << "block " << ms;
        // The snapshot follows the blocks only while watched. (The first blocks rebuild the
        // voices and run none.)
        if (ms >= 10 && watched(unsigned(ms))) EXPECT_EQ(sometimes[ms].snapshot_time, ms) << "block " << ms;
        if (ms >= 10 && !watched(unsigned(ms)) && !watched(unsigned(ms - 1)))
            EXPECT_EQ(sometimes[ms].snapshot_time, sometimes[ms - 1].snapshot_time) << "block " << ms;
        if (!watched(unsigned(ms)) && ms > 0 && !watched(unsigned(ms - 1)))
            ASSERT_EQ(sometimes[ms].followers, sometimes[ms - 1].followers) << "the meters ran unwatched at " << ms;
    }
    // The renders make sound, and the meters saw it where they were watched.
    EXPECT_GT(always[600].out_meter, 0.0f);
    EXPECT_GT(sometimes[650].out_meter, 0.0f);
    // Watching again starts from silence, whatever the meters held when watching stopped:
    // here they last saw the input's sound, in the other render the note.
    const auto later = render(patch, [](unsigned ms) { return ms < 500 || (ms >= 600 && ms < 1100); });
    EXPECT_NE(sometimes[599].followers, later[599].followers);
    for (size_t ms = 600; ms < 1100; ++ms) ASSERT_EQ(sometimes[ms].followers, later[ms].followers) << "block " << ms;
    EXPECT_LT(sometimes[600].followers[SYNTH_DSP_METER_OUT_LEFT], always[600].followers[SYNTH_DSP_METER_OUT_LEFT]);
    // Once they have followed the note long enough, they show what the others show.
    EXPECT_EQ(sometimes[880].out_meter, always[880].out_meter);
}
