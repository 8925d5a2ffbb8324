// The noise and drum factory patches: together they play every noise and percussion
// oscillator, and each plays a five-note chord through the voice manager finite, audible and
// within full scale.
#include "engine/synth_poly.h"
#include "patch/patch_bank.h"
#include "support/engine_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

// Each name is looked up in a copy of the factory bank, its oscillator types go into a set, and
// play_chord renders it on an engine_rig of its own, so held notes don't carry over between
// patches. The render shrinks to a peak and a count of bad samples, which the test checks against
// limits. The set is compared with the expected types only after the last patch, so a type may
// come from any of them.
const char* const kPatches[] = {"Ocean Wash",   "Noise Sweep", "Whistling Wind", "Random Clocks", "Grain Cloud",
                                "Rain Particles", "Modem Chatter", "Bent Toy", "Temple Bells", "Steel Drum",
                                "Deep Kick", "Hat Shimmer", "Snare Crack", "Noise Kit"};

struct chord_result {
    // Largest magnitude among the finite samples of both channels; 0 can also mean that no sample
    // was finite.
    float peak = 0.0f;
    size_t non_finite = 0;
};

chord_result play_chord(const patch_t& patch) {
    engine_rig poly;
    poly->level = 160.0f / 255.0f;  // the master volume of a new state
    float in[SYNTH_BLOCK_SIZE] = {}, left[SYNTH_BLOCK_SIZE], right[SYNTH_BLOCK_SIZE];
    const unsigned notes[] = {48, 52, 55, 59, 62};
    chord_result r;
    // One block per millisecond step: the chord is held from 10 to 1510, which leaves 990 blocks
    // for the release.
    for (unsigned ms = 0; ms < 2500; ++ms) {
        for (unsigned n : notes) {
            if (ms == 10) {
                const unsigned char on[] = {0x90, (unsigned char)n, 127};
                poly->process_midi(on, sizeof on, ms);
            }
            if (ms == 1510) {
                const unsigned char off[] = {0x80, (unsigned char)n, 0};
                poly->process_midi(off, sizeof off, ms);
            }
        }
        poly->process(patch.sections, ms, double(ms), nullptr, in, in, left, right);
        for (size_t i = 0; i < SYNTH_BLOCK_SIZE; ++i)
            for (float v : {left[i], right[i]}) {
                // Tested before fmax, which drops a NaN operand and would hide it from the peak.
                if (!std::isfinite(v))
                    ++r.non_finite;
                else
                    r.peak = std::fmax(r.peak, std::fabs(v));
            }
    }
    return r;
}

}  // namespace

TEST(NoiseDrumPatches, PlayEveryNoiseAndPercussionTypeWithinFullScale) {
    static patch_t bank[PATCH_BANK_SIZE];
    factory_bank_copy(bank);
    std::set<unsigned> types;
    for (const char* name : kPatches) {
        const patch_t* found = nullptr;
        for (const patch_t& p : bank)
            if (std::strcmp(p.name, name) == 0) found = &p;
        // Ends the test on a missing name, before found is dereferenced below.
        ASSERT_NE(found, nullptr) << name;
        // The three type bytes sit 20 apart, at 128, 148 and 168.
        for (unsigned j = 0; j < 3; ++j) types.insert(found->sections[128 + 20 * j]);
        const chord_result r = play_chord(*found);
        EXPECT_EQ(r.non_finite, 0u) << name;
        EXPECT_LT(r.peak, 1.0f) << name;
        EXPECT_GT(r.peak, 0.05f) << name;
    }
    for (unsigned t : {METAPATCH_OSC_NOISE, METAPATCH_OSC_VEMOR_NOIS, METAPATCH_OSC_VEMOR_TWNQ,
                       METAPATCH_OSC_VEMOR_CLKN, METAPATCH_OSC_VEMOR_CLOU, METAPATCH_OSC_VEMOR_PRTC,
                       METAPATCH_OSC_VEMOR_QPSK, METAPATCH_OSC_VEMOR_TOY, METAPATCH_OSC_VEMOR_BELL,
                       METAPATCH_OSC_VEMOR_DRUM, METAPATCH_OSC_VEMOR_KICK, METAPATCH_OSC_VEMOR_CYMB,
                       METAPATCH_OSC_VEMOR_SNAR})
        EXPECT_TRUE(types.count(t)) << t;
}
