// The engine end to end: MIDI bytes into synth_poly, stereo blocks out. Voices take notes
// and give them back, stealing, voice modes, polyphony, pedal, notes-off messages, resets,
// the master level, the audio input, listening points, the live view for the editor and the
// standalone limiter.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using V = std::vector<int>;
using namespace engine_patches;

TEST(Engine, ANoteSoundsOnAFreeVoiceAndTheVoiceIsGivenBackOnceSilent) {
    EngineRig rig;
    EXPECT_EQ(rig.run(50), 0.0f) << "silence before any note";
    rig.on(60);
    const int v = rig.voice_of(60);
    ASSERT_GE(v, 0);
    EXPECT_GT(rig.run(100), 0.05f);
    EXPECT_TRUE(rig.poly->renderer.is_voice_used(v));
    EXPECT_TRUE(rig.poly->renderer.is_voice_sounding(v));
    const unsigned released = rig.now;
    rig.off(60);
    rig.run(100);
    // The sound dies away within tens of ms, but the voice is kept for the hold time after
    // it fell below the sounding threshold.
    EXPECT_LT(rig.peak(EngineRig::at(released + 50), rig.left.size()), 1e-3f);
    EXPECT_TRUE(rig.poly->renderer.is_voice_used(v));
    rig.run(400);
    EXPECT_FALSE(rig.poly->renderer.is_voice_sounding(v));
    EXPECT_FALSE(rig.poly->renderer.is_voice_used(v));
    EXPECT_EQ(rig.used_voices(), 0);
    EXPECT_EQ(rig.run(50), 0.0f) << "a voice out of use is not run";

    // The next note takes the lowest voice that is free and quiet again.
    rig.on(64);
    EXPECT_EQ(rig.voice_of(64), 0);
    EXPECT_GT(rig.run(50), 0.05f);
    EXPECT_TRUE(rig.all_finite());
}

TEST(Engine, ChordsTakeOneVoiceEachAndEveryVoiceIsHeardOnce) {
    // The oscillators run freely, so a note's phase depends on its voice's past; the power of
    // tones of different pitches adds up all the same.
    const int chord[3] = {48, 55, 64};
    auto power = [](const EngineRig& rig) {
        double p = 0.0;
        for (size_t i = EngineRig::at(rig.now - 240); i < rig.left.size(); ++i) p += double(rig.left[i]) * rig.left[i];
        return p;
    };
    double alone = 0.0;
    for (int n : chord) {
        EngineRig rig;
        rig.on(n);
        rig.run(300);
        alone += power(rig);
    }
    EngineRig rig;
    for (int n : chord) rig.on(n);
    rig.run(300);
    std::vector<int> voices;
    for (int n : chord) voices.push_back(rig.voice_of(n));
    EXPECT_EQ(voices, V({0, 1, 2}));
    EXPECT_EQ(rig.used_voices(), 3);
    EXPECT_NEAR(power(rig) / alone, 1.0, 0.02);
}

TEST(Engine, StealingInPolyModeTakesTheOldestNoteWithoutAClick) {
    EngineRig rig(dry_default(), 2);
    rig.on(60);
    rig.run(100);
    rig.on(67);
    rig.run(100);
    const float steady = rig.max_step(EngineRig::at(rig.now - 50), EngineRig::at(rig.now));
    const unsigned stolen_at = rig.now;
    rig.on(72);
    rig.run(100);
    EXPECT_EQ(rig.voice_of(72), 0) << "the voice of the first note";
    EXPECT_EQ(rig.voice_of(60), -1);
    EXPECT_EQ(rig.held(), V({67, 72}));
    // The stolen voice changes its note without a gap and without a jump.
    EXPECT_GT(rig.peak(EngineRig::at(stolen_at), EngineRig::at(stolen_at + 5)), 0.05f);
    EXPECT_LT(rig.max_step(EngineRig::at(stolen_at - 2), EngineRig::at(stolen_at + 10)), 2.0f * steady);
    EXPECT_EQ(rig.used_voices(), 2);
}

TEST(Engine, MonoModePlaysEveryNoteOnVoiceZero) {
    EngineRig rig(dry_default(), 16, 0);
    rig.on(60);
    rig.run(50);
    rig.on(64);
    rig.run(50);
    rig.on(67);
    EXPECT_GT(rig.run(50), 0.05f);
    EXPECT_EQ(rig.poly->input(0).held.count, 3);
    EXPECT_EQ(rig.poly->input(0).note, 67);
    EXPECT_EQ(rig.used_voices(), 1);
    EXPECT_TRUE(rig.poly->renderer.is_voice_used(0));
    // Releasing the top note goes back to the one below; the voice still sounds.
    rig.off(67);
    EXPECT_GT(rig.run(50), 0.05f);
    EXPECT_EQ(rig.poly->input(0).note, 64);
    rig.off(64);
    rig.off(60);
    rig.run(500);
    EXPECT_EQ(rig.used_voices(), 0);
    EXPECT_EQ(rig.peak(EngineRig::at(rig.now - 100), rig.left.size()), 0.0f);
}

TEST(Engine, APolyphonyChangeSilencesAtOnceAndRebuildsTheVoices) {
    EngineRig rig;
    rig.on(60);
    rig.on(64);
    rig.run(100);
    patch_t next = dry_default();
    set(next, PATCH_SECTION_OSC, 0, 0, METAPATCH_OSC_SAWTOOTH);
    rig.set_patch(next);  // heard as an edit: the slot is rebuilt at the next block
    rig.run(5);
    EXPECT_EQ(rig.poly->renderer.voice(0).osc_type[0], METAPATCH_OSC_SAWTOOTH);

    const unsigned changed = rig.now;
    rig.poly->polyphony = 4;
    rig.run(1);
    EXPECT_EQ(rig.peak(EngineRig::at(changed), EngineRig::at(changed + 1)), 0.0f) << "the hard reset's block";
    EXPECT_EQ(rig.poly->voice_count(), 4u);
    EXPECT_EQ(rig.held(), V{});
    EXPECT_EQ(rig.voice_of(60), -1);
    EXPECT_FALSE(rig.poly->renderer.is_hard_reset_pending());
    EXPECT_EQ(rig.used_voices(), 1);  // voice 0, as after every reset
    rig.run(100);
    EXPECT_EQ(rig.peak(EngineRig::at(changed), rig.left.size()), 0.0f);

    // Four voices now: a fifth note steals.
    for (int n : {60, 62, 64, 65, 67}) {
        rig.on(n);
        rig.run(20);
    }
    EXPECT_EQ(rig.held(), V({62, 64, 65, 67}));
    EXPECT_GT(rig.run(20), 0.05f);
}

TEST(Engine, TheHoldPedalKeepsReleasedNotesSoundingUntilItIsLifted) {
    EngineRig rig;
    rig.cc(64, 127);
    rig.on(60);
    rig.run(50);
    rig.off(60);
    EXPECT_GT(rig.run(300), 0.05f);
    EXPECT_GT(rig.peak(EngineRig::at(rig.now - 20), rig.left.size()), 0.05f) << "still sounding at the end";
    EXPECT_EQ(rig.held(), V{60});
    rig.cc(64, 0);
    rig.run(250);
    EXPECT_EQ(rig.held(), V{});
    EXPECT_LT(rig.peak(EngineRig::at(rig.now - 200), rig.left.size()), 1e-4f);
    EXPECT_EQ(rig.used_voices(), 0);
}

TEST(Engine, AllNotesOffSparesPedalHeldNotesAndAllSoundOffDoesNot) {
    struct Case {
        int controller;
        bool pedal;
        bool still_sounding;
    };
    for (const Case& c : {Case{123, false, false}, Case{123, true, true}, Case{120, false, false},
                          Case{120, true, false}}) {
        SCOPED_TRACE(testing::Message() << "controller " << c.controller << " pedal " << c.pedal);
        EngineRig rig;
        if (c.pedal) rig.cc(64, 127);
        rig.on(60);
        rig.on(67);
        rig.run(50);
        rig.cc(c.controller, 0);
        rig.run(250);
        const float tail = rig.peak(EngineRig::at(rig.now - 20), rig.left.size());
        if (c.still_sounding) {
            EXPECT_GT(tail, 0.05f);
        } else {
            EXPECT_LT(tail, 1e-4f);
            EXPECT_EQ(rig.held(), V{});
            EXPECT_EQ(rig.used_voices(), 0);
        }
    }
}

TEST(Engine, ASoftResetFadesTheOldPatchOutThenRebuildsEveryVoiceFromTheNewOne) {
    EngineRig rig;
    rig.on(60);
    rig.on(64);
    rig.run(100);
    const float steady = rig.max_step(EngineRig::at(rig.now - 50), EngineRig::at(rig.now));

    patch_t next = dry_default();
    set(next, PATCH_SECTION_OSC, 0, 0, METAPATCH_OSC_SQUARE);
    const unsigned asked = rig.now;
    rig.poly->needs_reset();
    rig.set_patch(next);
    rig.run(1);
    // While the voices fade they keep the patch they had.
    EXPECT_TRUE(rig.poly->renderer.is_soft_reset_pending());
    EXPECT_EQ(rig.poly->renderer.working_patch()[PATCH_OSC_OFFSET], METAPATCH_OSC_SINE);
    EXPECT_EQ(rig.poly->renderer.voice(0).osc_type[0], METAPATCH_OSC_SINE);
    while (rig.poly->renderer.is_soft_reset_pending() && rig.now < asked + 100) rig.run(1);
    const unsigned done = rig.now;  // the block after the one that reset
    EXPECT_LT(done, asked + 50);
    EXPECT_EQ(rig.poly->renderer.working_patch()[PATCH_OSC_OFFSET], METAPATCH_OSC_SQUARE);
    for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v)
        EXPECT_EQ(rig.poly->renderer.voice(v).osc_type[0], METAPATCH_OSC_SQUARE) << v;
    // The fade is not a cut, leaves no click and ends in silence.
    EXPECT_GT(rig.peak(EngineRig::at(asked), EngineRig::at(asked + 1)), 0.05f);
    EXPECT_LE(rig.max_step(EngineRig::at(asked), EngineRig::at(done)), steady * 1.01f);
    EXPECT_LT(rig.peak(EngineRig::at(done - 2), EngineRig::at(done)), 1e-4f);

    // After the reset voice 0 is in use and its key is still held: it plays the new patch
    // once its first-use silence is over, rising without a jump.
    rig.run(100);
    EXPECT_EQ(rig.peak(EngineRig::at(done), EngineRig::at(done + 15)), 0.0f);
    EXPECT_GT(rig.peak(EngineRig::at(done + 50), rig.left.size()), 0.05f);
    rig.on(72);
    EXPECT_GT(rig.run(100), 0.05f);
    EXPECT_TRUE(rig.all_finite());
}

TEST(Engine, ASoftResetWaitsForEveryVoiceInUseToFade) {
    EngineRig rig;
    rig.on(60);
    rig.run(100);
    rig.poly->needs_reset();
    rig.run(1);
    EXPECT_TRUE(rig.poly->renderer.is_soft_reset_pending()) << "the voice has not faded in one block";
    int blocks = 1;
    while (rig.poly->renderer.is_soft_reset_pending() && blocks < 1000) {
        rig.run(1);
        ++blocks;
    }
    EXPECT_GT(blocks, 2);
    EXPECT_LT(blocks, 100);
}

TEST(Engine, AVoiceModeChangeFadesTheVoicesAndEndsTheirNotes) {
    for (int change = 0; change < 2; ++change) {
        SCOPED_TRACE(change == 0 ? "to mono" : "MPE on");
        EngineRig rig;
        rig.on(60);
        rig.on(67);
        rig.run(100);
        const float steady = rig.max_step(EngineRig::at(rig.now - 50), EngineRig::at(rig.now));
        const unsigned changed = rig.now;
        if (change == 0)
            rig.poly->polyphonic = 0;
        else
            rig.poly->mpe = 1;
        rig.run(1);
        EXPECT_TRUE(rig.poly->renderer.is_soft_reset_pending());
        EXPECT_EQ(rig.held(), V{});
        rig.run(100);
        EXPECT_FALSE(rig.poly->renderer.is_soft_reset_pending());
        EXPECT_LE(rig.max_step(EngineRig::at(changed), rig.left.size()), steady * 1.01f);
        EXPECT_LT(rig.peak(EngineRig::at(changed + 50), rig.left.size()), 1e-4f);
        // And the new mode plays.
        rig.on(64);
        EXPECT_GT(rig.run(50), 0.05f);
        EXPECT_EQ(rig.voice_of(64), 0);
    }
}

TEST(Engine, TheMasterLevelCurve) {
    struct Case {
        float level, voice_level;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.5f, 0.93129f}, Case{160.0f / 255.0f, 1.01528f},
                          Case{1.0f, 1.25f}, Case{3.0f, 1.25f}, Case{-0.5f, -0.93129f}, Case{nan, 0.0f},
                          Case{1.0f / 63.0f, 1.25f * ((1.0f - std::pow(10.0f, -4.0f / 63.0f)) / 0.9999f + 1.0f / 63.0f) / 2.0f}}) {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(synth_poly_renderer::voice_level(c.level), c.voice_level, 2e-5f);
    }
    // Monotonic over the range.
    float last = -1.0f;
    for (int i = 0; i <= 1000; ++i) {
        const float l = synth_poly_renderer::voice_level(float(i) / 1000.0f);
        EXPECT_GE(l, last) << i;
        last = l;
    }

    // End to end: a voice's volume gain and its fade gain each settle on the square of the
    // patch volume times the level, held to 1.
    auto steady_peak = [](float level) {
        EngineRig rig;
        rig.poly->level = level;
        rig.on(60);
        rig.run(400);
        return rig.peak(EngineRig::at(rig.now - 100), rig.left.size());
    };
    auto gain = [](float level) {
        const float v = synth_poly_renderer::voice_level(level);
        return std::fmin(v * v, 1.0f);
    };
    const float full = steady_peak(1.0f);
    ASSERT_GT(full, 0.05f);
    for (float level : {0.5f, 0.25f, 0.1f}) {
        SCOPED_TRACE(level);
        const float g = gain(level) / gain(1.0f);
        EXPECT_NEAR(steady_peak(level) / full, g * g, 2e-3f);
    }
    EXPECT_EQ(steady_peak(0.0f), 0.0f);
}

// The Main mix takes the left audio input and no oscillator.
patch_t input_patch() {
    patch_t p = dry_default();
    set(p, PATCH_SECTION_GENERAL, GENERAL_MIX_MAIN, MIX_OSC1, 0);
    set(p, PATCH_SECTION_GENERAL, GENERAL_MIX_MAIN, MIX_INPUT_LEVEL, 127);
    set(p, PATCH_SECTION_GENERAL, GENERAL_MIX_MAIN, MIX_INPUT_SOURCE, 1);
    return p;
}

TEST(Engine, AHeldNoteOnAPatchThatPassesTheInputThroughPlaysTheInput) {
    EngineRig rig(input_patch());
    rig.on(60);
    for (int b = 0; b < 200; ++b) {
        for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
            rig.in_left[k] = 0.5f * std::sin(0.05f * float(b * 48 + int(k)));
            rig.in_right[k] = 0.25f;  // not chosen: must not be heard
        }
        rig.run(1);
    }
    // The output is the left input times one settled gain, the same on both sides (centre pan).
    const size_t from = EngineRig::at(rig.now - 20);
    double ratio = 0.0;
    int count = 0;
    for (size_t i = from; i < rig.left.size(); ++i) {
        const float x = 0.5f * std::sin(0.05f * float(i - EngineRig::at(rig.now - 200)));
        if (std::fabs(x) < 0.1f) continue;
        ratio += rig.left[i] / x;
        ++count;
        EXPECT_NEAR(rig.left[i], rig.right[i], 1e-6f);
    }
    ASSERT_GT(count, 100);
    ratio /= count;
    EXPECT_GT(ratio, 0.1);
    for (size_t i = from; i < rig.left.size(); ++i) {
        const float x = 0.5f * std::sin(0.05f * float(i - EngineRig::at(rig.now - 200)));
        EXPECT_NEAR(rig.left[i], float(ratio) * x, 1e-4f) << i;
    }
}

TEST(Engine, ALoudBlockWhoseSamplesSumToZeroStillCountsAsSounding) {
    EngineRig rig(input_patch());
    rig.on(60);
    rig.run(50);
    rig.off(60);
    // No key holds the voice now; only its sound does. The input alternates +-0.5, so the
    // plain sum of every block is 0.
    const int v = 0;
    for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) rig.in_left[k] = (k & 1) ? -0.5f : 0.5f;
    EXPECT_GT(rig.run(400), 0.1f);
    EXPECT_TRUE(rig.poly->renderer.is_voice_used(v));
    EXPECT_TRUE(rig.poly->renderer.is_voice_sounding(v));
    // Silence for longer than the hold time gives the voice back.
    for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) rig.in_left[k] = 0.0f;
    rig.run(150);
    EXPECT_TRUE(rig.poly->renderer.is_voice_used(v));
    rig.run(100);
    EXPECT_FALSE(rig.poly->renderer.is_voice_sounding(v));
    EXPECT_FALSE(rig.poly->renderer.is_voice_used(v));
}

TEST(Engine, ALatchedArpeggiatorKeepsItsVoiceThroughSilence) {
    for (unsigned char enabled : {0, 2}) {
        SCOPED_TRACE(int(enabled));
        patch_t p = dry_default();
        set(p, PATCH_SECTION_GENERAL, 5, 7, enabled);
        EngineRig rig(p);
        rig.on(60);
        rig.run(100);
        rig.off(60);
        rig.poly->level = 0.0f;  // silent from here on
        rig.run(400);
        EXPECT_EQ(rig.poly->renderer.is_voice_used(0), enabled == 2);
        EXPECT_FALSE(rig.poly->renderer.is_voice_sounding(0));
    }
}

TEST(Engine, ListeningPointsReplaceTheOutputFromTheNextBlock) {
    struct Case {
        int point;
        bool heard;
    };
    // The default patch has an oscillator in slot 1 only, no effects, the Main bus.
    for (const Case& c : {Case{SYNTH_DSP_MONITOR_NONE, true}, Case{SYNTH_DSP_MONITOR_OSC1, true},
                          Case{SYNTH_DSP_MONITOR_OSC2, false}, Case{SYNTH_DSP_MONITOR_MAIN, true},
                          // The Aux bus before its level: the oscillator at its Aux mix level.
                          Case{SYNTH_DSP_MONITOR_AUX, true},
                          // The reverb is bypassed in this patch.
                          Case{SYNTH_DSP_MONITOR_REVERB, false},
                          Case{200, true}, Case{-3, true}}) {
        SCOPED_TRACE(c.point);
        EngineRig rig;
        rig.on(60);
        rig.run(100);
        rig.poly->set_monitor_point(synth_dsp_monitor_point_t(c.point));
        rig.run(100);
        const float p = rig.peak(EngineRig::at(rig.now - 50), rig.left.size());
        if (c.heard)
            EXPECT_GT(p, 0.05f);
        else
            EXPECT_EQ(p, 0.0f);
    }
}

TEST(Engine, TheExternalTunerDetunesEachVoiceByItsNote) {
    struct Tuner : ZornaExternalTuner {
        mutable int calls = 0;
        mutable int last_note = -1;
        short ZornaExternalTunerDetuned(unsigned char note) const override {
            ++calls;
            last_note = note;
            return note == 69 ? 1200 : 0;  // an octave up for A4 only
        }
    };
    auto crossings = [](const std::vector<float>& x, size_t from) {
        int n = 0;
        for (size_t i = from + 1; i < x.size(); ++i) n += (x[i - 1] < 0.0f) != (x[i] < 0.0f) ? 1 : 0;
        return n;
    };
    for (int note : {69, 57}) {
        SCOPED_TRACE(note);
        Tuner tuner;
        EngineRig plain, tuned;
        tuned.poly->external_tuner = &tuner;
        plain.on(note);
        tuned.on(note);
        plain.run(1000);
        tuned.run(1000);
        const size_t from = EngineRig::at(plain.now - 500);
        const int a = crossings(plain.left, from), b = crossings(tuned.left, from);
        if (note == 69)
            EXPECT_NEAR(double(b) / double(a), 2.0, 0.02);
        else
            EXPECT_EQ(a, b);
        // Asked once per block for each voice that runs (the note's and the waiting one).
        EXPECT_GE(tuner.calls, 1000);
        EXPECT_LE(tuner.calls, 2 * (300 + 1000));
    }
}

TEST(Engine, TheSnapshotFollowsTheLatestNoteAndTheLiveViewIsAConsistentCopy) {
    EngineRig rig(patch_default());
    rig.on(48);
    rig.run(50);
    rig.on(72);
    rig.run(50);
    const patch_snapshot_t* s = rig.poly->snapshot();
    EXPECT_EQ(rig.poly->renderer.snapshot_voice_index(), size_t(rig.voice_of(72)));
    EXPECT_EQ(s->block_time, rig.now - 1);
    EXPECT_EQ(s->mapping_values, rig.poly->renderer.mapping_values());
    EXPECT_EQ(s->meter_values, rig.poly->renderer.meter_values());
    EXPECT_GT(s->meter_values[SYNTH_DSP_METER_OUT_LEFT], 0.0f);
    const float pitch72 = s->value_sources[SYNTH_DSP_VS_PITCH];
    // The default patch maps expression to the oscillators: its mapping value is the
    // velocity envelope's level while the key is held.
    EXPECT_GT(s->mapping_values[0], 0.0f);

    synth_live_view_t view;
    ASSERT_TRUE(rig.poly->read_live_view(view));
    EXPECT_EQ(std::memcmp(view.snapshot.value_sources, s->value_sources, sizeof s->value_sources), 0);
    EXPECT_EQ(view.snapshot.block_time, s->block_time);
    EXPECT_EQ(view.snapshot.mapping_values, view.mapping_values);
    EXPECT_EQ(view.snapshot.meter_values, view.meter_values);
    EXPECT_EQ(std::memcmp(view.meter_values, s->meter_values, sizeof view.meter_values), 0);
    EXPECT_EQ(std::memcmp(view.mapping_values, s->mapping_values, sizeof view.mapping_values), 0);
    // A copy of the view points at its own arrays.
    const synth_live_view_t copy = view;
    EXPECT_EQ(copy.snapshot.meter_values, copy.meter_values);
    EXPECT_EQ(copy.snapshot.mapping_values, copy.mapping_values);
    EXPECT_EQ(std::memcmp(copy.meter_values, view.meter_values, sizeof view.meter_values), 0);

    // Releasing the top note shows the one still held.
    rig.off(72);
    rig.run(10);
    EXPECT_EQ(rig.poly->renderer.snapshot_voice_index(), size_t(rig.voice_of(48)));
    EXPECT_LT(rig.poly->snapshot()->value_sources[SYNTH_DSP_VS_PITCH], pitch72);

    // With every note released the snapshot shows the voice the next note takes, which runs
    // unheard while it waits: its live state still moves on.
    rig.off(48);
    rig.run(300);
    const size_t waiting = rig.poly->renderer.snapshot_voice_index();
    EXPECT_FALSE(rig.poly->renderer.is_voice_used(waiting));
    EXPECT_EQ(rig.poly->block_next_free_voice(), waiting);
    EXPECT_EQ(rig.poly->snapshot()->block_time, rig.now - 1);
    const uint32_t published = rig.poly->renderer.live_view_publications();
    rig.run(3);
    EXPECT_EQ(rig.poly->renderer.live_view_publications(), published + 3);
}

TEST(Engine, TheStandaloneLimiterHoldsTheOutputWithinFullScale) {
    EngineRig rig(input_patch());
    rig.poly->standalone = 1;
    rig.on(60);
    rig.run(50);
    // A sudden input far above full scale, then a steady one.
    float peak = 0.0f;
    for (int b = 0; b < 300; ++b) {
        for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) rig.in_left[k] = ((k / 4) & 1 ? -1.0f : 1.0f) * (b < 100 ? 100.0f : 2.0f);
        peak = std::fmax(peak, rig.run(1));
    }
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.5f);
    EXPECT_GT(rig.poly->renderer.limiter_envelope(), 1.0f);
    // The envelope falls slowly once the signal stops.
    const float e = rig.poly->renderer.limiter_envelope();
    for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) rig.in_left[k] = 0.0f;
    rig.run(1);
    EXPECT_NEAR(rig.poly->renderer.limiter_envelope(), e * std::pow(1.0f - 0.00002f, 48.0f), e * 1e-4f);

    // Without the standalone flag nothing is limited.
    EngineRig plugin(input_patch());
    plugin.on(60);
    for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) plugin.in_left[k] = 4.0f;
    EXPECT_GT(plugin.run(100), 1.5f);
}

}  // namespace
