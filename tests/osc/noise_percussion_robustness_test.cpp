// The noise and percussion oscillators against everything a patch, a mapping or the engine
// can hand them: trigger bytes and flags, a minute of sweeps over every note, byte, level and
// trigger pattern, random fuzzing, and bit-identical output for the same random words.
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
};

const type_case kTypes[] = {
    {METAPATCH_OSC_NOISE, true},        {METAPATCH_OSC_VEMOR_NOIS, true},  {METAPATCH_OSC_VEMOR_TWNQ, true},
    {METAPATCH_OSC_VEMOR_CLKN, true},   {METAPATCH_OSC_VEMOR_CLOU, true},  {METAPATCH_OSC_VEMOR_PRTC, true},
    {METAPATCH_OSC_VEMOR_QPSK, false},  {METAPATCH_OSC_VEMOR_TOY, false},  {METAPATCH_OSC_VEMOR_BELL, false},
    {METAPATCH_OSC_VEMOR_DRUM, true},   {METAPATCH_OSC_VEMOR_KICK, false}, {METAPATCH_OSC_VEMOR_CYMB, false},
    {METAPATCH_OSC_VEMOR_SNAR, true},
};

// Every output is one 16-bit kernel sample times the sample scale: at most 32768 of them (or,
// for the white noise, 1).
constexpr double kBound = double(32768.0f * SYNTH_DSP_OSC_SAMPLE_SCALE);

}  // namespace

TEST(OscNoisePercussionTriggers, TriggerSourcesAndTheGateEdgeFire) {
    // CLKN picks a new seed, QPSK restarts its frame, the struck types strike.
    const struct {
        unsigned char byte;
        int flag;  // trigger flag set in the block, -1 none
        bool gate_rising;
        bool fires;
    } cases[] = {
        {1, 1, false, true}, {5, 5, false, true}, {5, 6, false, false}, {25, 25, false, true},
        {26, -1, true, true}, {26, -1, false, false}, {0x81, 1, false, false}, {0x81, -1, true, true},
    };
    for (const auto& c : cases) {
        for (unsigned type : {METAPATCH_OSC_VEMOR_CLKN, METAPATCH_OSC_VEMOR_QPSK, METAPATCH_OSC_VEMOR_BELL,
                              METAPATCH_OSC_VEMOR_DRUM, METAPATCH_OSC_VEMOR_KICK, METAPATCH_OSC_VEMOR_SNAR}) {
            osc_rig a(type), b(type);
            for (osc_rig* r : {&a, &b}) {
                r->record[6] = c.byte;
                osc_render_random(*r, 300, 11);
            }
            if (c.flag >= 0) b.trigger_flags[size_t(c.flag)] = 1;
            b.gate_rising = c.gate_rising;
            const std::vector<float> xb = osc_render_random(b, 1, 12);
            const std::vector<float> xa = osc_render_random(a, 1, 12);
            b.trigger_flags.fill(0);
            b.gate_rising = false;
            const bool differs = xa != xb || osc_render_random(a, 2000, 13) != osc_render_random(b, 2000, 13);
            EXPECT_EQ(differs, c.fires) << type << " byte " << int(c.byte) << " flag " << c.flag;
        }
    }
}

TEST(OscNoisePercussion, SameRandomWordsGiveBitIdenticalOutput) {
    for (const type_case& c : kTypes) {
        const std::vector<float> a = osc_robustness_play(c.type, 100), b = osc_robustness_play(c.type, 100);
        const std::vector<float> other = osc_robustness_play(c.type, 5000);
        EXPECT_EQ(a, b) << c.type;
        EXPECT_GT(osc_measure(a).rms, 0.001) << c.type;
        // Only the types that draw from the pool hear its words.
        EXPECT_EQ(a != other, c.uses_random) << c.type;
    }
}

TEST(OscNoisePercussion, MinuteOfSweepsStaysFiniteAndBounded) {
    for (const type_case& c : kTypes) {
        const osc_stats worst = osc_robustness_sweep(c.type);
        EXPECT_EQ(worst.non_finite, 0u) << c.type;
        EXPECT_LE(worst.peak, kBound) << c.type;
    }
}

TEST(OscNoisePercussion, FuzzedBytesModulationTriggersAndLevels) {
    for (const type_case& c : kTypes) {
        const osc_stats worst = osc_robustness_fuzz(c.type);
        EXPECT_EQ(worst.non_finite, 0u) << c.type;
        EXPECT_LE(worst.peak, kBound) << c.type;
    }
}
