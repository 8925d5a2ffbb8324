// The voice's control path: clock divisions and sync origin, note gates with the expression
// delay, note triggers, glide, velocity envelope, pitch sources, value sources, modulator
// slot order and the arpeggiator.
#include "voice_fixture.h"

#include <vector>

using namespace voice_test;

namespace {

constexpr unsigned SYNC_QUARTER = SYNTH_DSP_TRIGGER_SYNC_FIRST + 6;  // "Sync (1/4)"

struct VoiceControl : ::testing::Test {
    Voice v;
    void SetUp() override {
        v.setup();
        v.clear_slots();
    }
    // One block at clock position `ticks`.
    void tick_block(int32_t ticks) {
        v.input.clock_ticks = ticks;
        v.block();
    }
    float pitch(unsigned source) const { return v.dsp->pitch_sources[source]; }
};

TEST_F(VoiceControl, ClockDivisionsFireOnePeriodApartFromTheSyncOrigin) {
    const uint32_t periods[14] = {384, 288, 192, 96, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2};
    std::vector<int32_t> fired[14];
    for (int32_t t = 1000; t < 1000 + 800; ++t) {
        tick_block(t);
        for (unsigned j = 0; j < 14; ++j)
            if (v.trigger(SYNTH_DSP_TRIGGER_SYNC_FIRST + j)) fired[j].push_back(t - 1000);
    }
    for (unsigned j = 0; j < 14; ++j) {
        ASSERT_GE(fired[j].size(), 2u) << j;
        EXPECT_EQ(fired[j][0], int32_t(periods[j])) << j;  // the first firing one period after the origin
        EXPECT_EQ(fired[j][1], int32_t(2 * periods[j])) << j;
        EXPECT_EQ(fired[j].size(), size_t(799 / periods[j])) << j;
    }
    EXPECT_EQ(v.dsp->clock_ticks, 799u);
}

TEST_F(VoiceControl, TheSyncOriginMovesOnTransportChangesRestartsAndSyncResets) {
    ProbeFactories probes;
    // Starts at the origin of the first block.
    auto quarter_ticks = [&](int32_t from, int32_t to) {
        std::vector<int32_t> at;
        for (int32_t t = from; t < to; ++t) {
            tick_block(t);
            if (v.trigger(SYNC_QUARTER)) at.push_back(t);
        }
        return at;
    };
    EXPECT_EQ(quarter_ticks(100, 130), (std::vector<int32_t>{124}));

    // A song position that appears (or disappears) takes a new origin in that block.
    v.input.transport_changed = 1;
    EXPECT_EQ(quarter_ticks(130, 180), (std::vector<int32_t>{154, 178}));

    // The voice manager counts a MIDI start or a clock restart: the new position is the origin.
    v.input.clock_restarts += 1;
    EXPECT_EQ(quarter_ticks(0, 50), (std::vector<int32_t>{24, 48}));

    // A modulator's "Sync reset" in one block moves the origin in the next.
    v.patch[mod_slot(0)] = 2;
    v.patch[mod_slot(0) + 1] = SYNTH_DSP_TRIGGER_SYNC_RESET;
    tick_block(50);
    v.patch[mod_slot(0)] = 0;
    EXPECT_EQ(quarter_ticks(51, 100), (std::vector<int32_t>{75, 99}));

    // Modulators see this block's clock, effects the previous block's.
    v.patch[mod_slot(1)] = 4;
    v.patch[fx_slot(0)] = 5;
    tick_block(100);
    tick_block(101);
    EXPECT_EQ(v.vs(SYNTH_DSP_VS_MOD1 + 1), 101.0f - 51.0f);
    EXPECT_EQ(static_cast<probe_fx*>(v.dsp->fx_modules[0])->last_clock_ticks, 100u - 51u);
}

TEST_F(VoiceControl, AnExpressionControllerOpensTheGateSixteenBlocksAfterTheKey) {
    v.input.expression_received = 1;
    v.input.expression = 0.8f;
    v.note_on(60, 100);
    std::vector<int> opened, played;
    for (int b = 0; b < 40; ++b) {
        v.block();
        if (v.dsp->live.gate_flags[SYNTH_DSP_GATE_CONTROLLER]) opened.push_back(b);
        if (v.trigger(SYNTH_DSP_TRIGGER_NOTE_PLAYED)) played.push_back(b);
    }
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.front(), 16);
    EXPECT_EQ(played, (std::vector<int>{16}));  // within 16 ms of the note-on
    EXPECT_NEAR(v.vs(SYNTH_DSP_VS_EXPRESSION), 0.8f, 1e-6f);

    // It closes at once with the expression.
    v.input.expression = 0.0f;
    v.block();
    EXPECT_EQ(v.dsp->live.gate_flags[SYNTH_DSP_GATE_CONTROLLER], 0);
    EXPECT_EQ(v.vs(SYNTH_DSP_VS_EXPRESSION), 0.0f);
    EXPECT_TRUE(v.trigger(SYNTH_DSP_TRIGGER_LAST_NOTE_RELEASED));

    // A held key with expression 0 keeps it closed; a late rise opens it 16 blocks later,
    // too late for "Note played".
    v.blocks(10);
    EXPECT_EQ(v.dsp->live.gate_flags[SYNTH_DSP_GATE_CONTROLLER], 0);
    v.input.expression = 0.5f;
    bool note_played = false, legato = false;
    for (int b = 0; b < 17; ++b) {
        v.block();
        note_played |= v.trigger(SYNTH_DSP_TRIGGER_NOTE_PLAYED);
        legato |= v.trigger(SYNTH_DSP_TRIGGER_LEGATO);
    }
    EXPECT_EQ(v.dsp->live.gate_flags[SYNTH_DSP_GATE_CONTROLLER], 1);
    EXPECT_FALSE(note_played);
    EXPECT_TRUE(legato);
}

TEST_F(VoiceControl, NoteTriggersInVelocityMode) {
    struct Expect {
        bool mono, legato, played, released, transition;
    };
    auto check = [&](const char* what, Expect e) {
        SCOPED_TRACE(what);
        EXPECT_EQ(v.trigger(SYNTH_DSP_TRIGGER_MONO), e.mono);
        EXPECT_EQ(v.trigger(SYNTH_DSP_TRIGGER_LEGATO), e.legato);
        EXPECT_EQ(v.trigger(SYNTH_DSP_TRIGGER_NOTE_PLAYED), e.played);
        EXPECT_EQ(v.trigger(SYNTH_DSP_TRIGGER_LAST_NOTE_RELEASED), e.released);
        EXPECT_EQ(v.trigger(SYNTH_DSP_TRIGGER_NOTE_TRANSITION), e.transition);
    };
    v.block();
    v.note_on(60, 100);  // struck in this block's millisecond
    v.block();
    check("first key", {true, true, true, false, false});
    v.block();
    check("held", {false, false, false, false, false});
    v.manager.on_note_on(64, 90, v.time);  // a second key without retrigger: a legato step
    v.block();
    check("second key", {true, false, true, false, true});
    EXPECT_EQ(v.dsp->current_note, 64);
    EXPECT_EQ(v.dsp->previous_note, 60);
    v.note_off(64);  // back to the first key
    v.block();
    check("back", {true, false, false, false, true});
    v.note_off(60);
    v.block();
    check("released", {false, false, false, true, false});
    EXPECT_EQ(v.dsp->current_note, 60);  // kept while the gate is closed
    // A note-on from an earlier millisecond is not "played" in this block.
    v.manager.on_note_on(67, 90, v.time - 1);
    v.input.retrigger = 1;
    v.block();
    check("late", {true, true, false, false, false});
}

TEST_F(VoiceControl, ConstantTimeAndConstantRateGlide) {
    v.patch[4] = 127;  // glide time: 5000 blocks
    v.patch[5] = 1;    // constant time
    v.note_on(60, 100);
    v.block();
    EXPECT_EQ(pitch(SYNTH_DSP_PITCH_CONTROLLER), 60.0f);  // a struck note jumps
    v.manager.on_note_on(72, 100, v.time);                  // legato: glides
    v.block();
    EXPECT_NEAR(pitch(SYNTH_DSP_PITCH_CONTROLLER), 60.0f + 12.0f / 5000.0f, 1e-4f);
    v.blocks(2499);
    EXPECT_NEAR(pitch(SYNTH_DSP_PITCH_CONTROLLER), 66.0f, 1e-2f);
    v.blocks(2501);
    EXPECT_EQ(pitch(SYNTH_DSP_PITCH_CONTROLLER), 72.0f);
    EXPECT_NEAR(v.vs(SYNTH_DSP_VS_PITCH), 72.0f * 0.007874016f, 1e-6f);

    // Constant rate covers 99.9 % of the distance in the same time.
    v.patch[5] = 0;
    v.note_off(60);
    v.manager.on_note_on(60, 100, v.time);
    v.blocks(5000);
    EXPECT_NEAR(pitch(SYNTH_DSP_PITCH_CONTROLLER), 60.0f + 12.0f * 0.001f, 2e-3f);

    // Switching glide off jumps to the target.
    v.manager.on_note_on(48, 100, v.time);
    v.blocks(10);
    EXPECT_GT(pitch(SYNTH_DSP_PITCH_CONTROLLER), 55.0f);
    v.patch[4] = 0;
    v.block();
    EXPECT_EQ(pitch(SYNTH_DSP_PITCH_CONTROLLER), 48.0f);
    EXPECT_EQ(v.dsp->voice_flag, 0);
}

TEST_F(VoiceControl, PitchSourcesFollowTuningOffsetsDetuneAndHeldNotes) {
    // No key held: lowest is note 127's pitch, highest note 0's, with the offsets, held to 1..127.
    v.patch[2] = 52;  // -12 semitones
    v.block();
    EXPECT_EQ(pitch(SYNTH_DSP_PITCH_LOWEST), 115.0f);
    EXPECT_EQ(pitch(SYNTH_DSP_PITCH_HIGHEST), 1.0f);
    EXPECT_EQ(pitch(SYNTH_DSP_PITCH_FIXED), 64.0f);
    v.patch[2] = 64;
    v.patch[3] = 127;  // fine +1 semitone exactly

    // A tuning table with note 60 at 61.5 and a detune of half a semitone between entries.
    v.tuning.semitones[60] = 61;
    v.tuning.fractions[60] = 8192;
    v.detune = 50;
    v.note_on(60, 100);
    v.block();
    EXPECT_NEAR(pitch(SYNTH_DSP_PITCH_CONTROLLER), 61.5f + (61.0f - 61.5f) * 0.5f + 1.0f, 1e-5f);
    EXPECT_NEAR(v.vs(SYNTH_DSP_VS_PITCH_CLASS), 0.0f, 1e-6f);
    // A detune of +600 on note 127 plays note 127's table pitch.
    v.detune = 600;
    v.patch[3] = 64;
    v.manager.on_note_on(127, 100, v.time);
    v.input.retrigger = 1;
    v.block();
    EXPECT_EQ(pitch(SYNTH_DSP_PITCH_CONTROLLER), 127.0f);
    EXPECT_NEAR(v.vs(SYNTH_DSP_VS_PITCH_CLASS), 7.0f * 0.09090909f, 1e-6f);
    v.detune = 0;

    // Held 60 and 127: lowest and highest; previous and penultimate notes.
    EXPECT_EQ(pitch(SYNTH_DSP_PITCH_LOWEST), 61.5f);
    EXPECT_EQ(pitch(SYNTH_DSP_PITCH_HIGHEST), 127.0f);
    EXPECT_EQ(pitch(SYNTH_DSP_PITCH_PREVIOUS), 61.5f);
    EXPECT_EQ(pitch(SYNTH_DSP_PITCH_PENULTIMATE), 64.0f);

    // Chord slots: pitch, gate and velocity; a released slot keeps its pitch.
    EXPECT_EQ(v.input.chord.count, 2);
    EXPECT_EQ(pitch(SYNTH_DSP_PITCH_CHORD1), 61.5f);
    EXPECT_EQ(pitch(SYNTH_DSP_PITCH_CHORD1 + 1), 127.0f);
    EXPECT_EQ(v.dsp->live.gate_flags[SYNTH_DSP_GATE_CHORD1 + 1], 1);
    EXPECT_EQ(v.dsp->live.gate_flags[SYNTH_DSP_GATE_CHORD1 + 2], 0);
    EXPECT_NEAR(v.vs(SYNTH_DSP_VS_CHORD1), 100.0f / 127.0f, 1e-6f);
    v.note_off(60);
    v.block();
    EXPECT_EQ(pitch(SYNTH_DSP_PITCH_CHORD1), 61.5f);
    EXPECT_EQ(v.dsp->live.gate_flags[SYNTH_DSP_GATE_CHORD1], 0);
    EXPECT_EQ(v.vs(SYNTH_DSP_VS_CHORD1), 0.0f);
}

TEST_F(VoiceControl, BendControlsAndHoldPedalReachTheValueSources) {
    v.input.bend = 0.5f;
    v.input.bend_semitones = 1.0f;
    v.input.controls[2] = 0.3f;
    v.input.hold = 1;
    v.block();
    EXPECT_NEAR(v.vs(SYNTH_DSP_VS_BEND), 0.5f * (1.0f - 0.8709245f), 1e-6f);  // smoothed per block
    v.blocks(200);
    EXPECT_NEAR(v.vs(SYNTH_DSP_VS_BEND), 0.5f, 1e-5f);
    EXPECT_NEAR(pitch(SYNTH_DSP_PITCH_CONTROLLER), 65.0f, 1e-4f);  // note 64 after setup, bent up
    EXPECT_EQ(v.vs(SYNTH_DSP_VS_CONTROL_C), 0.3f);
    EXPECT_EQ(v.vs(SYNTH_DSP_VS_HOLD_PEDAL), 1.0f);
    EXPECT_EQ(v.dsp->live.gate_flags[SYNTH_DSP_GATE_HOLD_PEDAL], 1);
}

TEST_F(VoiceControl, VelocityEnvelopeSettingsLieBetweenMinAndMaxVelocity) {
    v.patch[16] = 100;  // attack time at max. velocity
    v.patch[20] = 20;   // at min. velocity
    v.patch[18] = 127;  // sustain at max
    v.patch[22] = 0;    // sustain at min
    struct Case {
        unsigned char follow, velocity;
        float weight;
    };
    const Case cases[] = {
        {0, 127, 1.0f},
        {0, 1, 0.0f},  // velocity 1/127 maps to 0
        {0, 64, 64.0f / 127.0f * 1.0079365f - 0.0079365f},
        {2, 1, 1.0f},
        {1, 127, 0.0078125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.follow) << " " << int(c.velocity));
        v.patch[27] = c.follow;
        v.note_on(60, c.velocity);
        v.block();
        const float attack = 20.0f / 128.0f + (100.0f / 128.0f - 20.0f / 128.0f) * c.weight;
        EXPECT_NEAR(v.dsp->velocity_envelope.desc.stages[0].time, attack, 1e-5f);
        EXPECT_NEAR(v.dsp->velocity_envelope.desc.stages[2].level, c.weight, 1e-5f);
        v.note_off(60);
        v.block();
    }
}

TEST_F(VoiceControl, VelocityEnvelopeIsTheExpressionWithoutAController) {
    v.patch[16] = v.patch[20] = 40;  // attack
    v.patch[17] = v.patch[21] = 40;  // decay
    v.patch[18] = v.patch[22] = 64;  // sustain 0.5
    v.patch[19] = v.patch[23] = 40;  // release
    v.note_on(60, 127);
    float peak = 0.0f;
    for (int b = 0; b < 400; ++b) {
        v.block();
        peak = std::max(peak, v.vs(SYNTH_DSP_VS_VELOCITY_ENVELOPE));
        EXPECT_EQ(v.vs(SYNTH_DSP_VS_EXPRESSION), v.vs(SYNTH_DSP_VS_VELOCITY_ENVELOPE));
    }
    EXPECT_NEAR(peak, 1.0f, 1e-2f);  // the decay starts from the attack's last step
    EXPECT_NEAR(v.vs(SYNTH_DSP_VS_VELOCITY_ENVELOPE), 0.5f, 1e-5f);  // sustaining
    v.note_off(60);
    v.blocks(400);
    EXPECT_EQ(v.vs(SYNTH_DSP_VS_VELOCITY_ENVELOPE), 0.0f);
}

// A slot whose output is not finite is stored as 0, so the slot after it reads 0 (and adds
// its 1); the largest finite value passes unchanged.
TEST_F(VoiceControl, NonFiniteModulatorOutputIsStoredAsZero) {
    ProbeFactories probes;
    v.patch[mod_slot(0)] = 5;
    v.patch[mod_slot(1)] = 1;
    v.patch[mod_slot(1) + 1] = SYNTH_DSP_VS_MOD1;
    for (unsigned char kind : {0, 1, 2}) {
        v.patch[mod_slot(0) + 1] = kind;
        v.block();
        EXPECT_EQ(v.vs(SYNTH_DSP_VS_MOD1), 0.0f) << int(kind);
        EXPECT_EQ(v.vs(SYNTH_DSP_VS_MOD1 + 1), 1.0f) << int(kind);
    }
    v.patch[mod_slot(0) + 1] = 3;
    v.block();
    EXPECT_EQ(v.vs(SYNTH_DSP_VS_MOD1), 3.4028235e38f);
}

// Slot 3 reading MOD5 gets the previous block's value; MOD5 reading MOD3 gets this block's.
TEST_F(VoiceControl, ModulatorSlotsRunInOrder) {
    ProbeFactories probes;
    v.patch[mod_slot(2)] = 1;
    v.patch[mod_slot(2) + 1] = SYNTH_DSP_VS_MOD1 + 4;
    v.patch[mod_slot(4)] = 1;
    v.patch[mod_slot(4) + 1] = SYNTH_DSP_VS_MOD1 + 2;
    for (int k = 1; k <= 5; ++k) {
        v.block();
        EXPECT_EQ(v.vs(SYNTH_DSP_VS_MOD1 + 2), float(2 * k - 1));
        EXPECT_EQ(v.vs(SYNTH_DSP_VS_MOD1 + 4), float(2 * k));
    }
    // An empty or invalid type gives 0 and keeps the module; the same type resumes it.
    auto* kept = static_cast<probe_mod*>(v.dsp->mod_modules[2]);
    for (unsigned char off : {0, 48, 200}) {
        v.patch[mod_slot(2)] = off;
        v.block();
        EXPECT_EQ(v.vs(SYNTH_DSP_VS_MOD1 + 2), 0.0f);
        EXPECT_EQ(v.dsp->mod_modules[2], kept);
    }
    v.patch[mod_slot(2)] = 1;
    v.block();
    EXPECT_EQ(kept->blocks_, 6u);
    // Gate outputs stay set from block to block.
    v.patch[mod_slot(5)] = 3;
    v.patch[mod_slot(5) + 2] = 2;  // GATE2
    v.block();
    v.patch[mod_slot(5)] = 0;
    v.block();
    EXPECT_EQ(v.dsp->live.gate_flags[SYNTH_DSP_GATE_GATE1 + 1], 1);
    // Trigger flags raised by a modulator are seen by the next block's oscillators.
    v.patch[osc_slot(0)] = 1;
    v.patch[mod_slot(6)] = 2;
    v.patch[mod_slot(6) + 1] = SYNTH_DSP_TRIGGER_CHANNEL1;
    v.block();
    EXPECT_EQ(probe_log().osc_record[0].trigger_flags[SYNTH_DSP_TRIGGER_CHANNEL1], 0);
    v.block();
    EXPECT_EQ(probe_log().osc_record[0].trigger_flags[SYNTH_DSP_TRIGGER_CHANNEL1], 1);
    EXPECT_EQ(v.dsp->live.trigger_times[SYNTH_DSP_TRIGGER_CHANNEL1], v.time - 1);
    EXPECT_EQ(v.dsp->live.block_time, v.time - 1);
}

TEST_F(VoiceControl, TheArpeggiatorPlaysTheHeldKeysOnTheClock) {
    v.patch[87] = 1;  // enabled
    v.patch[81] = 6;  // 1/4: a step every 24 ticks
    v.note_on(60, 100);
    v.manager.on_note_on(64, 80, v.time);
    std::vector<int> notes, steps;
    for (int32_t t = 0; t < 100; ++t) {
        tick_block(t);
        if (v.trigger(SYNTH_DSP_TRIGGER_ARP_STEP)) {
            steps.push_back(t);
            notes.push_back(v.dsp->current_note);
        }
    }
    EXPECT_EQ(steps, (std::vector<int>{0, 24, 48, 72, 96}));
    EXPECT_EQ(notes, (std::vector<int>{60, 64, 60, 64, 60}));
    tick_block(100);
    EXPECT_EQ(v.dsp->live.gate_flags[SYNTH_DSP_GATE_ARPEGGIATOR], 1);
    EXPECT_NEAR(v.vs(SYNTH_DSP_VS_ARP_VELOCITY), 100.0f / 127.0f, 1e-6f);
    tick_block(110);  // the gate (32: half the period) has closed
    EXPECT_EQ(v.dsp->live.gate_flags[SYNTH_DSP_GATE_ARPEGGIATOR], 0);
    EXPECT_EQ(v.vs(SYNTH_DSP_VS_ARP_VELOCITY), 0.0f);
    for (int32_t t = 111; t < 115; ++t) tick_block(t);
    EXPECT_EQ(v.vs(SYNTH_DSP_VS_EXPRESSION), 0.0f);  // the velocity envelope released
    tick_block(120);
    EXPECT_EQ(v.dsp->current_note, 64);

    // At the "Trigger" rate it steps on an "Arpeggiator step" of the block before: the first
    // one is the clocked step at tick 120, the next ones a modulator's.
    ProbeFactories probes;
    v.patch[81] = 14;
    v.patch[mod_slot(0)] = 2;
    v.patch[mod_slot(0) + 1] = SYNTH_DSP_TRIGGER_ARP_STEP;
    std::vector<int> stepped;
    for (int b = 0; b < 4; ++b) {
        tick_block(121);
        stepped.push_back(v.dsp->current_note);
    }
    EXPECT_EQ(stepped, (std::vector<int>{60, 64, 60, 64}));
    v.patch[mod_slot(0)] = 0;
    tick_block(121);
    tick_block(121);
    EXPECT_EQ(v.dsp->current_note, 60);  // no trigger, no step
}

TEST_F(VoiceControl, MatrixMacrosMorphBetweenTheTwoMatrices) {
    v.patch[96] = 127;       // macro 1 in the Matrix: 1.0
    v.patch[112] = 0;        // in the Matrix (alt.)
    v.patch[108] = 32;       // macro 12 in the Matrix (its parameter 12)
    v.patch[112 + 11] = 96;  // macro 12 in the Matrix (alt.)
    v.patch[107] = 64;       // morph half-way
    v.block();
    EXPECT_NEAR(v.vs(SYNTH_DSP_VS_MACRO1), 0.5f, 1e-6f);
    EXPECT_NEAR(v.vs(SYNTH_DSP_VS_MACRO1 + 11), 0.5f, 1e-6f);
    v.patch[107] = 127;
    v.block();
    EXPECT_EQ(v.vs(SYNTH_DSP_VS_MACRO1), 0.0f);
    EXPECT_EQ(v.vs(SYNTH_DSP_VS_MACRO1 + 11), 0.75f);
}

}  // namespace
