// The plucked, bowed and blown models and the exciters against everything a patch, a mapping
// or the engine can hand them: a minute of sweeps over every note, byte, level and trigger
// pattern, random fuzzing, and bit-identical output for the same random words.
#include "osc_robustness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace {

struct type_case {
    unsigned type;
    bool uses_random;  // draws from the shared pool
    double bound;      // largest output magnitude the kernel's arithmetic can form
};

// The integer kernels clip to 16-bit samples; the reed's output gain reaches 1.2505 at full
// breath; the flute's 8-bit bore line gives at most 128 x 64 units.
constexpr double kClip = double(32767.0f * SYNTH_DSP_OSC_SAMPLE_SCALE);
const type_case kTypes[] = {
    {METAPATCH_OSC_VEMOR_PLUK, true, kClip},
    {METAPATCH_OSC_VEMOR_BOWD, false, kClip},
    {METAPATCH_OSC_VEMOR_BLOW, true, 32767.0 * double(4.0711693e-05f - 2.5482955e-06f) * 1.0001},
    {METAPATCH_OSC_VEMOR_FLUT, true, double(8192.0f * SYNTH_DSP_OSC_SAMPLE_SCALE)},
    // The bow's value is at most 1.5 before a low-pass that overshoots by about a fifth at its
    // top cutoff.
    {METAPATCH_OSC_BOW, true, 1.5 * 1.25},
    // Wind and strike have no hard ceiling (the diffuser's all-passes; the strike's make-up
    // gain on impulses and particles landing on a ringing low-pass): bounds a little above
    // the largest outputs these runs measured (wind about 1, strike about 5.2).
    {METAPATCH_OSC_WIND, true, 2.0},
    {METAPATCH_OSC_STRIKE, true, 6.0},
    // The resonators end in a limiter with a cubic soft saturation: at most 1.
    {METAPATCH_OSC_MODAL_RESONATOR, true, 1.0},
    {METAPATCH_OSC_STRING_RESONATOR, true, 1.0},
};

}  // namespace

TEST(OscPhysicalRobustness, SameRandomWordsGiveBitIdenticalOutput) {
    for (const type_case& c : kTypes) {
        const std::vector<float> a = osc_robustness_play(c.type, 100), b = osc_robustness_play(c.type, 100);
        const std::vector<float> other = osc_robustness_play(c.type, 5000);
        EXPECT_EQ(a, b) << c.type;
        EXPECT_GT(osc_measure(a).rms, 0.001) << c.type;
        // Only the types that draw from the pool hear its words.
        EXPECT_EQ(a != other, c.uses_random) << c.type;
    }
}

TEST(OscPhysicalRobustness, MinuteOfSweepsStaysFiniteAndBounded) {
    for (const type_case& c : kTypes) {
        const osc_stats worst = osc_robustness_sweep(c.type);
        EXPECT_EQ(worst.non_finite, 0u) << c.type;
        EXPECT_LE(worst.peak, c.bound) << c.type;
    }
}

TEST(OscPhysicalRobustness, FuzzedBytesModulationTriggersAndLevels) {
    for (const type_case& c : kTypes) {
        const osc_stats worst = osc_robustness_fuzz(c.type);
        EXPECT_EQ(worst.non_finite, 0u) << c.type;
        EXPECT_LE(worst.peak, c.bound) << c.type;
    }
}
