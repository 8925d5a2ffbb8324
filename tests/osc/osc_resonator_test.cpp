// The resonator oscillators: struck modal bodies and strings at the note's pitch, silence
// before the first strike and at level 0, the rotation of the struck voice, and the voice
// count read from its raw byte with the voices cleared when it changes.
#include "osc_harness.h"

#include "engine/oscillators/synth_dsp_osc_resonator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Damping bytes of a long ring: the string takes the complement of damping as its sustain.
const unsigned char kLongRing[2] = {10, 10};

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

const dsp_resonator_modals& modal(osc_rig& r) {
    return static_cast<const synth_dsp_osc_modal_resonator*>(r.osc())->resonator();
}
const dsp_resonator_strings& strings(osc_rig& r) {
    return static_cast<const synth_dsp_osc_string_resonator*>(r.osc())->resonator();
}

void strike(osc_rig& r, float note, float level = 1.0f) {
    r.set_note(note);
    r.level = level;
    r.gate_rising = true;
    r.block();
    r.gate_rising = false;
}

// A strike at `note` and the ring that follows it, long enough to measure.
std::vector<float> ring(unsigned type, float note) {
    osc_rig r(type);
    r.record[6] = kLongRing[type == METAPATCH_OSC_STRING_RESONATOR];
    r.record[7] = 20;  // struck off the middle, so no partial is left out
    for (int b = 0; b < 100; ++b) r.block();
    strike(r, note);
    osc_render_random(r, 20);
    return osc_render_random(r, 900);
}

}  // namespace

TEST(OscResonator, ModalBodyRingsAtTheNote) {
    const double hz = osc_fundamental_hz(ring(METAPATCH_OSC_MODAL_RESONATOR, 69.0f));
    std::printf("modal resonator at note 69: %.3f Hz\n", hz);
    EXPECT_NEAR(hz, 440.0, 0.1);
}

TEST(OscResonator, StringRingsAtTheNoteAndItsOctave) {
    const double a4 = osc_fundamental_hz(ring(METAPATCH_OSC_STRING_RESONATOR, 69.0f));
    const double a5 = osc_fundamental_hz(ring(METAPATCH_OSC_STRING_RESONATOR, 81.0f));
    std::printf("string resonator: note 69 %.2f Hz (%+.1f cents), note 81 %.2f Hz (octave %+.1f cents)\n", a4,
                cents(a4, 440.0), a5, cents(a5, 2.0 * a4));
    EXPECT_LT(std::fabs(cents(a4, 440.0)), 50.0) << a4;
    EXPECT_LT(std::fabs(cents(a5, 2.0 * a4)), 20.0) << a5;
}

TEST(OscResonator, SilentBeforeTheFirstStrikeAndWhenStruckAtLevelZero) {
    for (unsigned type : {METAPATCH_OSC_MODAL_RESONATOR, METAPATCH_OSC_STRING_RESONATOR}) {
        osc_rig r(type);
        EXPECT_TRUE(r.osc()->uses_level_internally()) << type;
        r.set_note(60.0f);
        EXPECT_EQ(osc_measure(osc_render_random(r, 200)).peak, 0.0) << type;
        strike(r, 60.0f, 0.0f);
        EXPECT_EQ(osc_measure(osc_render_random(r, 200)).peak, 0.0) << type;
        strike(r, 60.0f, 1.0f);
        EXPECT_GT(osc_measure(osc_render_random(r, 200)).rms, 1e-3) << type;
    }
}

TEST(OscResonator, EachStrikeMovesToTheNextVoiceWhileTheOthersRingOn) {
    for (unsigned type : {METAPATCH_OSC_MODAL_RESONATOR, METAPATCH_OSC_STRING_RESONATOR}) {
        osc_rig r(type);
        r.record[6] = kLongRing[type == METAPATCH_OSC_STRING_RESONATOR];
        r.record[8] = 3;
        const float notes[] = {48.0f, 55.0f, 64.0f, 72.0f};
        for (float note : notes) {
            strike(r, note);
            osc_render_random(r, 30);
        }
        // Strikes 1..4 went to voices 1, 2, 0 and 1: voice 1 now plays the last note, the
        // others keep theirs.
        const float* f = type == METAPATCH_OSC_MODAL_RESONATOR ? modal(r).frequency : strings(r).frequency;
        EXPECT_FLOAT_EQ(f[1], synth_dsp_osc_frequency(72.0f)) << type;
        EXPECT_FLOAT_EQ(f[2], synth_dsp_osc_frequency(55.0f)) << type;
        EXPECT_FLOAT_EQ(f[0], synth_dsp_osc_frequency(64.0f)) << type;
        // The struck voice follows the note from block to block; the others do not.
        r.set_note(74.0f);
        r.block();
        EXPECT_FLOAT_EQ(f[1], synth_dsp_osc_frequency(74.0f)) << type;
        EXPECT_FLOAT_EQ(f[2], synth_dsp_osc_frequency(55.0f)) << type;
        const std::vector<float> x = osc_render_random(r, 400);
        EXPECT_GT(osc_component(x, osc_note_hz(64.0f)), 1e-4) << type;
    }
}

TEST(OscResonator, VoiceCountFromItsRawByteAndClearingOnAChange) {
    const struct {
        unsigned char byte;
        uint64_t modal;
        uint64_t string;
    } cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 3, 2}, {127, 3, 2}, {0x85, 3, 2}};
    for (const auto& c : cases) {
        for (unsigned type : {METAPATCH_OSC_MODAL_RESONATOR, METAPATCH_OSC_STRING_RESONATOR}) {
            osc_rig r(type);
            // Ringing with the default count after the strike's noise burst, then the count
            // changes: the voices are cleared and fall silent at once (unless it stays 1).
            r.record[6] = kLongRing[type == METAPATCH_OSC_STRING_RESONATOR];
            strike(r, 60.0f);
            const std::vector<float> ringing = osc_render_random(r, 200);
            const double before = osc_measure(std::vector<float>(ringing.end() - 480, ringing.end())).peak;
            r.record[8] = c.byte;
            const std::vector<float> x = osc_render_random(r, 20);
            const uint64_t expected = type == METAPATCH_OSC_MODAL_RESONATOR ? c.modal : c.string;
            const uint64_t count =
                type == METAPATCH_OSC_MODAL_RESONATOR ? modal(r).voice_count : strings(r).voice_count;
            EXPECT_EQ(count, expected) << type << " byte " << int(c.byte);
            const double tail = osc_measure(std::vector<float>(x.end() - 480, x.end())).peak;
            // Cleared modes are silent; a cleared string keeps only what its damping filter
            // still held.
            if (expected == 1)
                EXPECT_GT(tail, 0.5 * before) << type << " byte " << int(c.byte);
            else
                EXPECT_LT(tail, (type == METAPATCH_OSC_MODAL_RESONATOR ? 1e-6 : 0.05) * before) << type << " byte " << int(c.byte);
        }
    }
}
