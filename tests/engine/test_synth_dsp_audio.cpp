// The voice's audio path: slot gains, pans, audio input, monitor points, meters, reverb,
// patch volume and fade, and slot rebuilding inside the block.
#include "voice_fixture.h"

#include <cmath>

using namespace voice_test;

namespace {

// Probe oscillators and effects, every mapping cleared, the built-in reverb bypassed and the
// Aux bus silent unless a test opens it.
struct VoiceAudio : ::testing::Test {
    ProbeFactories probes;
    Voice v;
    void SetUp() override {
        v.setup();
        v.clear_slots();
        v.patch[64] = 1;  // reverb bypass
    }
    // A probe oscillator in slot i with a constant output `value` (a multiple of 0.01).
    void osc(size_t i, unsigned type, float value) {
        v.patch[osc_slot(i)] = static_cast<unsigned char>(type);
        v.patch[osc_slot(i) + 4] = static_cast<unsigned char>(std::lround(value * 100.0f));
    }
    void settle(int n = 400) { v.blocks(n); }
};

TEST_F(VoiceAudio, OscillatorGainIsTheSquaredMixerLevelTimesTheSlotLevel) {
    struct Case {
        unsigned type;         // 1 plain, 2 uses its level internally, 3 rewrites its level to 0.8
        unsigned char mix;     // Mix (Main bus) osc1
        float expression;      // the slot's level through its "Expression" mapping, or < 0 for none
        float expected_gain;
    };
    const Case cases[] = {
        {1, 64, -1.0f, 0.25f},   // N(64) = 0.5, squared
        {1, 127, 0.5f, 0.25f},   // level 0.5, squared
        {2, 127, 0.5f, 1.0f},    // the oscillator applies its level itself
        {2, 64, 0.5f, 0.25f},
        {3, 127, 0.5f, 0.64f},   // the level it left in its record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << int(c.mix) << " " << c.expression);
        Voice w;
        w.setup();
        w.clear_slots();
        w.patch[64] = 1;
        w.patch[osc_slot(0)] = static_cast<unsigned char>(c.type);
        w.patch[osc_slot(0) + 4] = 50;  // output 0.5
        w.patch[osc_slot(0) + 5] = 80;
        w.patch[32] = c.mix;
        if (c.expression >= 0.0f) {
            w.set_mapping(0, SYNTH_DSP_VS_CONTROL_A, 8, 0, 127);
            w.input.controls[0] = c.expression;
        }
        w.blocks(400);
        EXPECT_NEAR(w.dsp->osc_gain[0].main, c.expected_gain, 1e-4f);
        // Main bus, centre pan (0.5 each side), patch volume 1, fade settled.
        EXPECT_NEAR(w.out_left[B - 1], 0.5f * c.expected_gain * 0.5f, 1e-4f);
        EXPECT_NEAR(w.out_right[B - 1], 0.5f * c.expected_gain * 0.5f, 1e-4f);
    }
}

TEST_F(VoiceAudio, PansSplitEachBusBetweenTheOutputs) {
    struct Case {
        unsigned char main_pan, aux_pan;
        float left, right;
    };
    // Main bus carries 0.4, the Aux bus 0.2.
    const Case cases[] = {
        {64, 64, 0.3f, 0.3f},
        {0, 64, 0.4f + 0.1f, 0.1f},
        {127, 0, 0.2f, 0.4f},
        {32, 96, 0.4f * 0.75f + 0.2f * 0.25f, 0.4f * 0.25f + 0.2f * 0.75f},
    };
    osc(0, 1, 0.4f);
    osc(1, 1, 0.2f);
    v.patch[33] = 0;    // osc2 not on Main
    v.patch[48] = 0;    // osc1 not on Aux
    v.patch[52] = 127;  // Aux level
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.main_pan) << " " << int(c.aux_pan));
        v.patch[38] = c.main_pan;
        v.patch[54] = c.aux_pan;
        settle();
        EXPECT_NEAR(v.out_left[0], c.left, 1e-4f);
        EXPECT_NEAR(v.out_right[0], c.right, 1e-4f);
    }
}

TEST_F(VoiceAudio, AudioInputFeedsTheBusFromItsSource) {
    for (size_t n = 0; n < B; ++n) {
        v.in_left[n] = 0.4f;
        v.in_right[n] = -0.2f;
    }
    v.patch[35] = 127;  // Main audio input level
    v.monitor = SYNTH_DSP_MONITOR_MAIN;
    struct Case {
        unsigned char source;
        float expected;
    };
    for (const Case c : {Case{1, 0.4f}, Case{2, -0.2f}, Case{3, 0.1f}, Case{200, 0.4f}}) {
        if (c.source == 200) {
            // Noise: any source byte other than 1..3.
            v.patch[39] = 0;
            settle();
            float lo = 1.0f, hi = -1.0f;
            for (size_t n = 0; n < B; ++n) {
                lo = std::min(lo, v.out_left[n]);
                hi = std::max(hi, v.out_left[n]);
            }
            EXPECT_GE(lo, -1.0f);
            EXPECT_LE(hi, 1.0f);
            EXPECT_GT(hi - lo, 0.5f);
            continue;
        }
        v.patch[39] = c.source;
        settle();
        EXPECT_NEAR(v.out_left[0], c.expected, 1e-4f) << int(c.source);
    }
    // The input follows no oscillator level: with "OSC Expression" at 0 an oscillator is
    // muted and the input still passes.
    v.patch[39] = 1;
    osc(0, 1, 0.3f);
    v.set_mapping(0, SYNTH_DSP_VS_CONTROL_A, 0, 0, 127);
    settle();
    EXPECT_NEAR(v.out_left[0], 0.4f, 1e-4f);
}

TEST_F(VoiceAudio, MonitorPointsReplaceBothOutputs) {
    osc(0, 1, 0.1f);
    osc(1, 1, 0.2f);
    osc(2, 1, 0.3f);
    v.patch[48] = v.patch[49] = 0;  // only osc3 on Aux
    // Effects: slot 1 adds 0.05 on Main, slot 2 empty, slot 3 adds 0.07 on Aux, slot 4 is a
    // ping-pong delay (both buses) that adds nothing, slot 5 empty.
    v.patch[fx_slot(0)] = 5;
    v.patch[fx_slot(0) + 2] = 5;
    v.patch[fx_slot(2)] = 5;
    v.patch[fx_slot(2) + 1] = 1;
    v.patch[fx_slot(2) + 2] = 7;
    v.patch[fx_slot(3)] = 32;
    v.patch[37] = 127;  // reverb send, for monitor point 10
    struct Case {
        int point;
        float expected;
    };
    const Case cases[] = {
        {0, 0.1f}, {1, 0.2f}, {2, 0.3f},
        {3, 0.65f},                       // Main after slot 1
        {4, 0.0f},                        // an empty slot gives silence
        {5, 0.37f},                       // Aux after slot 3
        {6, (0.65f + 0.37f) * 0.5f},      // both buses: their mean
        {7, 0.0f},
        {8, 0.6f}, {9, 0.3f},             // the buses before the effects
        {10, 0.0f},                       // the reverb is bypassed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        v.monitor = synth_dsp_monitor_point_t(c.point);
        settle();
        for (size_t n : {size_t(0), B - 1}) {
            EXPECT_NEAR(v.out_left[n], c.expected, 1e-4f);
            EXPECT_NEAR(v.out_right[n], c.expected, 1e-4f);
        }
    }
    // 11 and above: the normal output (Main 0.65 centred; the Aux level is 0).
    for (int point : {11, 12, 1000, -1}) {
        v.monitor = synth_dsp_monitor_point_t(point);
        settle();
        EXPECT_NEAR(v.out_left[0], 0.325f, 1e-4f) << point;
    }
    // A monitored signal follows the patch volume, which acts in the level stage and again in
    // the fade: volume 64 gives 0.25 twice.
    v.monitor = SYNTH_DSP_MONITOR_AUX;
    v.patch[0] = 64;
    settle(1000);
    EXPECT_NEAR(v.out_left[0], 0.3f * 0.25f * 0.25f, 1e-4f);
}

TEST(VoiceMeters, DisplayRule) {
    struct Case {
        float s, d;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.019f, 0.0f}, {0.02f, 0.1f}, {0.1f, 0.5f}, {0.5f, 0.9f},
                          {0.92f, 0.9f}, {0.921f, 1.0f}, {5.0f, 1.0f}, {NAN, 0.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(synth_dsp_meter_display(c.s), c.d) << c.s;
}

TEST_F(VoiceAudio, MetersFollowEachStage) {
    osc(0, 1, 0.5f);
    v.patch[49] = v.patch[50] = 127;
    v.patch[48] = 64;       // osc1 on Aux at 0.25
    v.patch[52] = 127;      // Aux level
    v.patch[37] = 64;       // reverb send from Main 0.5
    v.patch[fx_slot(1)] = 5;
    v.patch[fx_slot(1) + 2] = 10;  // +0.1 on Main
    v.metering = true;
    settle(3000);
    const float* m = v.meter_values;
    const float* f = v.snapshotter.followers;
    EXPECT_NEAR(f[0], 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(m[0], 1.0f * 0.9f);                     // Main gain 1 x d(0.5)
    EXPECT_FLOAT_EQ(m[11], 0.25f * 0.9f);                   // Aux gain 0.25
    EXPECT_FLOAT_EQ(m[1], 0.0f);                            // empty slots show 0
    EXPECT_FLOAT_EQ(m[3], synth_dsp_meter_display(0.5f));   // Main after the inputs
    EXPECT_FLOAT_EQ(m[4], m[3]);                            // slot 1 empty: the stage before
    EXPECT_NEAR(f[5], 0.6f, 1e-3f);                         // slot 2 added 0.1
    EXPECT_FLOAT_EQ(m[6], m[5]);
    EXPECT_FLOAT_EQ(m[8], m[5]);
    EXPECT_FLOAT_EQ(m[10], m[5] * 0.5f);                    // the send, from the last effect's meter
    EXPECT_NEAR(f[14], 0.125f, 1e-3f);
    EXPECT_FLOAT_EQ(m[21], 0.0f);                           // no send from Aux
    EXPECT_NEAR(f[23], 0.6f * 0.5f + 0.125f * 0.5f, 1e-3f); // after the pans
    EXPECT_NEAR(f[25], f[23], 1e-3f);                       // volume 1, no reverb mix
}

TEST_F(VoiceAudio, BypassedReverbNeitherRunsNorMixesButItsSendMoves) {
    osc(0, 1, 0.5f);
    v.patch[37] = 127;
    v.patch[65] = 127;
    v.patch[66] = 127;  // fully wet when it runs
    v.metering = true;
    settle();
    EXPECT_EQ(v.dsp->reverb.write_position, 0u);  // never ran
    EXPECT_NEAR(v.out_left[0], 0.25f, 1e-4f);       // dry only
    EXPECT_NEAR(v.dsp->reverb_send_main, 0.5f, 1e-4f);
    EXPECT_NEAR(v.snapshotter.followers[22], 0.25f, 1e-3f);  // the send signal
    v.monitor = SYNTH_DSP_MONITOR_REVERB;
    v.block();
    for (size_t n = 0; n < B; ++n) EXPECT_EQ(v.out_left[n], 0.0f);

    // Switched on: the output turns into the wet signal and rings on after the source stops.
    v.monitor = SYNTH_DSP_MONITOR_NONE;
    v.patch[64] = 0;
    settle(200);
    EXPECT_NE(v.dsp->reverb.write_position, 0u);
    v.patch[osc_slot(0)] = 0;
    v.blocks(5);
    float energy = 0.0f;
    for (size_t n = 0; n < B; ++n) energy += v.out_left[n] * v.out_left[n];
    EXPECT_GT(energy, 1e-6f);
    EXPECT_TRUE(all_finite(v.out_left, B));
}

TEST_F(VoiceAudio, FadeSilencesReportsReadyAndRisesAgainAfterSixteenBlocks) {
    osc(0, 1, 0.5f);
    settle();
    ASSERT_GT(v.dsp->fade_gain, 0.99f);
    // One block of fade request: not ready, the gain is still high.
    v.fade_out = true;
    EXPECT_FALSE(v.block());
    v.fade_out = false;
    // The next 16 blocks keep falling and are not ready either until the gain is tiny.
    float previous = v.dsp->fade_gain;
    for (int i = 0; i < 16; ++i) {
        v.block();
        EXPECT_LT(v.dsp->fade_gain, previous) << i;
        previous = v.dsp->fade_gain;
    }
    v.block();
    EXPECT_GT(v.dsp->fade_gain, previous);  // rising again

    // A held request: false while the gain is 0.0001 or more, then true, with the output silent.
    v.fade_out = true;
    int blocks = 0;
    while (!v.block()) {
        EXPECT_GE(v.dsp->fade_gain, 0.0f);
        ASSERT_LT(++blocks, 200);
    }
    EXPECT_GT(blocks, 10);
    for (size_t n = 0; n < B; ++n) EXPECT_LT(std::fabs(v.out_left[n]), 1e-4f);
}

TEST_F(VoiceAudio, TheOutputsAreWrittenInFullWhenEverySlotIsEmpty) {
    v.patch[64] = 0;
    for (size_t n = 0; n < B; ++n) v.out_left[n] = v.out_right[n] = NAN;
    v.block();
    for (size_t n = 0; n < B; ++n) {
        EXPECT_EQ(v.out_left[n], 0.0f);
        EXPECT_EQ(v.out_right[n], 0.0f);
    }
}

TEST_F(VoiceAudio, AnEmptiedEffectSlotKeepsItsModuleUntilAnotherTypeComes) {
    v.patch[fx_slot(0)] = 30;
    v.blocks(10);
    auto* fx = static_cast<probe_fx*>(v.dsp->fx_modules[0]);
    ASSERT_EQ(fx->blocks_, 10u);
    for (unsigned char off : {0, 36, 255}) {
        v.patch[fx_slot(0)] = off;
        v.blocks(5);
        EXPECT_EQ(v.dsp->fx_modules[0], fx);
        EXPECT_EQ(fx->blocks_, 10u) << int(off);
    }
    v.patch[fx_slot(0)] = 30;
    v.blocks(2);
    EXPECT_EQ(fx->blocks_, 12u);  // resumed with its state
    v.patch[fx_slot(0)] = 31;
    v.block();
    v.patch[fx_slot(0)] = 30;
    v.block();
    EXPECT_EQ(static_cast<probe_fx*>(v.dsp->fx_modules[0])->blocks_, 1u);  // rebuilt fresh
}

TEST_F(VoiceAudio, OscillatorTypeChangesRebuildInTheSameBlock) {
    osc(0, 1, 0.3f);
    v.patch[osc_slot(1)] = 60;       // replicant of slot 1
    v.patch[osc_slot(1) + 2] = 76;   // its own semitone byte
    v.patch[osc_slot(1) + 4] = 99;   // its own timbre byte, not used
    v.blocks(3);
    EXPECT_EQ(v.dsp->osc_type[1], 1);
    EXPECT_TRUE(probe_log().osc_own_record[1]);
    EXPECT_EQ(probe_log().osc_record_bytes[1][4], 30);  // the source's timbre
    EXPECT_EQ(probe_log().osc_record[1].own_record[2], 76);

    // The first slot changes type: both are rebuilt in this block and both run in it.
    const int calls0 = probe_log().osc_calls[0], calls1 = probe_log().osc_calls[1];
    osc(0, 4, 0.3f);
    v.block();
    EXPECT_EQ(v.dsp->osc_type[0], 4);
    EXPECT_EQ(v.dsp->osc_type[1], 4);
    EXPECT_EQ(static_cast<probe_osc*>(v.dsp->osc_modules[1])->blocks_, 1u);
    EXPECT_EQ(probe_log().osc_calls[0], calls0 + 1);
    EXPECT_EQ(probe_log().osc_calls[1], calls1 + 1);

    // An emptied slot is destroyed; its replicant now repeats nothing.
    v.patch[osc_slot(0)] = 0;
    v.block();
    EXPECT_EQ(v.dsp->osc_modules[0], nullptr);
    EXPECT_EQ(v.dsp->osc_type[1], 0);
    EXPECT_EQ(v.dsp->osc_modules[1], nullptr);
    // A replicant in slot 1 is skipped, neither run nor destroyed.
    osc(0, 1, 0.3f);
    v.block();
    synth_dsp_osc* kept = v.dsp->osc_modules[0];
    v.patch[osc_slot(0)] = 60;
    v.blocks(2);
    EXPECT_EQ(v.dsp->osc_modules[0], kept);
    EXPECT_EQ(v.dsp->osc_type[0], 1);
}

// The real sine of the default patch at note 69 plays 440 Hz, follows the velocity envelope
// and rings through the built-in reverb.
TEST(VoiceAudioReal, TheDefaultPatchPlaysASineAtTheNotesPitch) {
    Voice v;
    v.setup();
    v.note_on(69, 100);
    std::vector<float> left;
    for (int i = 0; i < 1100; ++i) {
        v.block();
        if (i >= 100) left.insert(left.end(), v.out_left, v.out_left + B);
    }
    ASSERT_TRUE(all_finite(left.data(), left.size()));
    int crossings = 0;
    for (size_t n = 1; n < left.size(); ++n) crossings += left[n - 1] < 0.0f && left[n] >= 0.0f;
    EXPECT_NEAR(crossings, 440, 2);  // one second
    float peak = 0.0f;
    for (float x : left) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 1.0f);

    // Released: the expression falls to 0 and the output with it.
    v.note_off(69);
    v.blocks(2000);
    float tail = 0.0f;
    for (size_t n = 0; n < B; ++n) tail = std::max(tail, std::fabs(v.out_left[n]));
    EXPECT_LT(tail, 1e-3f);
}

}  // namespace
