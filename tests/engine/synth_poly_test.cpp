// The voice manager: voice choice, voice modes, the per-block input copies, the clock
// position handed to the voices, and the hold pedal across stolen voices.
#include "poly_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using V = std::vector<int>;
using Bytes = std::vector<unsigned char>;

// A rig after its first block, with the given polyphony and mode.
struct Rig : PolyRig {
    // The settings go in before the first block runs, so that block sets up the voices with them.
    // A test that writes one of these fields later is making a change, which the next block picks
    // up.
    explicit Rig(uint64_t polyphony = 16, unsigned char polyphonic = 1, unsigned char mpe = 0) {
        poly->polyphony = polyphony;
        poly->polyphonic = polyphonic;
        poly->mpe = mpe;
        block(0);
    }
    // The status byte carries the channel in its low four bits, so channel 3 gives 0x93. Keep
    // velocity above 0, since MIDI reads a note-on with velocity 0 as a note-off.
    void note_on(int note, unsigned time, int channel = 0, int velocity = 100) {
        feed({0x90 | channel, note, velocity}, time);
    }
    void note_off(int note, unsigned time, int channel = 0) { feed({0x80 | channel, note, 0}, time); }
    // Controller 64 goes out on channel 0 whatever channel the notes use.
    void pedal(bool down, unsigned time) { feed({0xB0, 0x40, down ? 127 : 0}, time); }
    // The renderer's view of a voice after a block: loud at `time`, or silent since long ago.
    void loud(size_t voice, unsigned time) { poly->renderer.note_voice_level(voice, 1.0f, time, false); }
    void quiet(size_t voice, unsigned time) { poly->renderer.note_voice_level(voice, 0.0f, time, false); }
};

// Uses the bare PolyRig because Rig has already run a block. Until a block runs there are no
// voices, so the key is dropped without being recorded as held.
TEST(SynthPoly, NotesBeforeTheFirstBlockFindNoVoice) {
    PolyRig rig;
    rig.feed({0x90, 60, 100}, 0);
    EXPECT_EQ(rig.held(), V{});
    EXPECT_EQ(rig.poly->voice_count(), 0u);
    rig.block(0);
    EXPECT_EQ(rig.poly->voice_count(), 16u);
    rig.feed({0x90, 60, 100}, 1);
    EXPECT_EQ(rig.held(), V{60});
}

TEST(SynthPoly, PolyphonyIsHeldToOneToSixteen) {
    struct Case {
        uint64_t polyphony, voices;
    };
    // The last case is the largest 64-bit value, which must come out as 16 and not be cut down to
    // some smaller number on the way.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{4, 4}, Case{16, 16}, Case{17, 16}, Case{~0ull, 16}}) {
        SCOPED_TRACE(c.polyphony);
        Rig rig(c.polyphony);
        EXPECT_EQ(rig.poly->voice_count(), c.voices);
        // A polyphony outside the range does not count as a change at every block.
        rig.note_on(60, 1);
        // If the raw 17 were compared with the 16 in use, each block would look like a polyphony
        // change and end note 60. Two blocks with the same setting must leave it held.
        rig.block(1);
        rig.block(2);
        EXPECT_EQ(rig.held(), V{60});
    }
}

// The pedal is down when the count drops from 8 to 4, so the notes must really end and not linger
// as held-back releases.
TEST(SynthPoly, APolyphonyChangeEndsEveryNoteAndThePedal) {
    Rig rig(8);
    rig.pedal(true, 1);
    rig.note_on(60, 2);
    rig.note_on(64, 3);
    rig.poly->polyphony = 4;
    rig.block(4);
    EXPECT_EQ(rig.held(), V{});
    EXPECT_FALSE(rig.poly->hold_pedal());
    EXPECT_EQ(rig.voice_of(60), -1);
    EXPECT_EQ(rig.poly->voice_count(), 4u);
}

TEST(SynthPoly, AFifthNoteOnFourVoicesTakesTheVoiceStruckFirst) {
    for (bool pedal : {false, true}) {
        SCOPED_TRACE(pedal ? "pedal down" : "pedal up");
        Rig rig(4);
        if (pedal) rig.pedal(true, 1);
        // Notes 60, 62, 64 and 66 start at times 10 to 13 and fill the four voices, which makes 60
        // the oldest.
        for (int i = 0; i < 4; ++i) rig.note_on(60 + 2 * i, unsigned(10 + i));
        // Read before the fifth note, because afterwards voice_of(60) gives -1.
        const int first = rig.voice_of(60);
        ASSERT_GE(first, 0);
        rig.note_on(70, 20);
        EXPECT_EQ(rig.voice_of(70), first);
        EXPECT_EQ(rig.voice_of(60), -1);
        // Each voice has its own input manager. With the pedal down, this one ends up holding both
        // the stolen key 60 and the new key 70.
        const synth_input_manager& m = rig.poly->manager(size_t(first));
        // The stolen key is released in its voice as a player's release would be: held back
        // while the pedal is down.
        EXPECT_EQ(m.is_held(60), pedal);
        EXPECT_EQ(m.is_release_pending(60), pedal);
        EXPECT_TRUE(m.is_held(70));
    }
}

TEST(SynthPoly, VoiceChoicePrefersQuietVoicesThenTheOldestFreeOne) {
    Rig rig(4);
    for (int i = 0; i < 4; ++i) rig.note_on(60 + i, unsigned(10 + i));
    // The voice numbers are taken while the keys are down, since a release without the pedal frees
    // the voice and its note can no longer be looked up.
    const int v60 = rig.voice_of(60), v61 = rig.voice_of(61), v62 = rig.voice_of(62), v63 = rig.voice_of(63);
    for (int i = 0; i < 4; ++i) rig.note_off(60 + i, unsigned(20 + i));
    // All four voices are loud at the same time, 100, so the level times tie and the note start
    // times 10 to 13 have to decide.
    for (size_t v = 0; v < 4; ++v) rig.loud(v, 100);

    // Every free voice still sounds: the one whose note started first.
    EXPECT_EQ(rig.poly->voice_index_for_next_note(), size_t(v60));

    // A voice that fell silent and is no longer used comes before any that still sounds...
    rig.quiet(size_t(v62), 400);
    EXPECT_EQ(rig.poly->voice_index_for_next_note(), size_t(v62));
    // ... and among quiet ones the lowest index.
    rig.quiet(size_t(v63), 400);
    // Voices are silenced in the order of notes 62, 63, 61, so picking whichever went quiet first
    // would not reliably give the lowest index.
    rig.quiet(size_t(v61), 400);
    EXPECT_EQ(rig.poly->voice_index_for_next_note(), size_t(std::min({v61, v62, v63})));
    // voice_index_for_next_note is a forecast, and the real note-on must land on the voice it
    // named.
    rig.note_on(72, 500);
    EXPECT_EQ(rig.voice_of(72), std::min({v61, v62, v63}));
}

TEST(SynthPoly, AfterAllSoundOffStillRingingVoicesAreTakenLoudestLongestAgoFirst) {
    Rig rig(4);
    // Voice 1 was last loud at 300, voice 2 at 400, voice 3 at 450 and voice 0 at 500, so they are
    // taken in the order 1, 2, 3, 0. No note has been played yet, so note age cannot settle it.
    const unsigned loud_times[4] = {500, 300, 400, 450};
    for (size_t v = 0; v < 4; ++v) rig.loud(v, loud_times[v]);
    rig.poly->all_sound_off();
    rig.note_on(60, 600);
    EXPECT_EQ(rig.voice_of(60), 1);
    rig.note_on(62, 601);  // voice 1 now holds a note
    EXPECT_EQ(rig.voice_of(62), 2);
    // The same after a mode change, which also clears the voices.
    rig.poly->mpe = 1;
    rig.block(602);
    rig.note_on(64, 603);
    EXPECT_EQ(rig.voice_of(64), 1);
}

// With a single voice that already counts as in use, a search for unused voices alone would find
// nothing. The first note must still get voice 0, and the second must steal it.
TEST(SynthPoly, WithOneVoiceTheFirstNoteAfterTheStartPlays) {
    Rig rig(1);
    ASSERT_TRUE(rig.poly->renderer.is_voice_used(0));  // voice 0 is in use from the start
    rig.note_on(60, 1);
    EXPECT_EQ(rig.voice_of(60), 0);
    rig.note_on(64, 2);
    EXPECT_EQ(rig.voice_of(64), 0);
    EXPECT_EQ(rig.held(), V{64});
}

TEST(SynthPoly, MonophonicModePlaysEveryNoteOnVoiceZeroLegato) {
    Rig rig(16, 0);
    rig.note_on(60, 1);
    rig.note_on(64, 2);
    // This reference is to the live input of voice 0, so the later checks see its current state
    // without fetching it again. block_input is the copy made for the renderer at each block.
    const synth_input_t& in = rig.poly->input(0);
    EXPECT_EQ(in.held.count, 2);
    EXPECT_EQ(in.note, 64);
    EXPECT_EQ(in.retrigger, 0);  // a new note while others are held: legato
    rig.block(3);
    rig.note_on(60, 4);  // struck again
    EXPECT_EQ(in.retrigger, 1);
    rig.block(5);
    // The block hands the flag to its copy and clears the live one, so the copy reads 1 while the
    // live input reads 0.
    EXPECT_EQ(rig.poly->block_input(0).retrigger, 1);
    EXPECT_EQ(in.retrigger, 0);  // lasts one block
    for (size_t v = 1; v < SYNTH_POLY_VOICES; ++v) EXPECT_EQ(rig.poly->input(v).held.count, 0);
    rig.note_off(64, 6);
    rig.note_off(60, 7);
    EXPECT_EQ(rig.held(), V{});
}

TEST(SynthPoly, MpeMonophonicRetriggersTheFirstNoteAndFollowsTheLatestChannel) {
    Rig rig(16, 0, 1);
    // The controller arrives before any note on channel 1, so its value must be remembered per
    // channel until a note there needs it.
    rig.feed({0xB1, 0x01, 32}, 1);
    rig.note_on(60, 10, 1);
    EXPECT_EQ(rig.poly->input(0).retrigger, 1);
    // Uses up the retrigger of the first note, so the 0 checked below belongs to the second.
    rig.block(11);
    rig.feed({0xB2, 0x01, 64}, 12);
    rig.note_on(64, 20, 2);
    EXPECT_EQ(rig.poly->input(0).retrigger, 0);
    EXPECT_EQ(rig.poly->input(0).controls[0], 64 * 0.007874016f);
    rig.note_off(64, 30, 2);
    // Releasing 64 hands the voice back to note 60 on channel 1, and the control value falls from
    // 64/127 to the 32/127 sent on that channel.
    EXPECT_EQ(rig.poly->voice_channel(0), 1);
    EXPECT_EQ(rig.poly->input(0).controls[0], 32 * 0.007874016f);
}

TEST(SynthPoly, PolyphonicNotesRetriggerTheirVoice) {
    Rig rig;
    rig.note_on(60, 1);
    const size_t v = size_t(rig.voice_of(60));
    EXPECT_EQ(rig.poly->input(v).retrigger, 1);
    rig.block(2);
    EXPECT_EQ(rig.poly->block_input(v).retrigger, 1);
    EXPECT_EQ(rig.poly->input(v).retrigger, 0);
    rig.block(3);
    EXPECT_EQ(rig.poly->block_input(v).retrigger, 0);
}

// Bend data comes low seven bits first: 0x00, 0x20 is 32 x 128 = 4096, and 4096 - 8192 = -4096,
// about half way down. The bend value is the semitones divided by the range in force, 2 for plain
// notes and 48 for MPE notes, so 46 semitones reads 46/48.
TEST(SynthPoly, BendInSemitonesForTheVoices) {
    struct Case {
        const char* name;
        unsigned char mpe;
        int note_channel;
        Bytes bend;
        float semitones, bend_value;
    };
    const Case cases[] = {
        {"full bend, 2 semitones", 0, 0, {0xE0, 0x7F, 0x7F}, 2, 1},
        {"half bend down", 0, 0, {0xE0, 0x00, 0x20}, -4096 * 0.00012208521f * 2, -4096 * 0.00012208521f},
        {"MPE: full per-note bend, 48 semitones", 1, 3, {0xE3, 0x7F, 0x7F}, 48, 1},
        {"MPE: master bend adds 2, held to 48", 1, 3, {0xE3, 0x7F, 0x7F, 0xE0, 0x7F, 0x7F}, 48, 1},
        {"MPE: master bend down takes 2 off", 1, 3, {0xE3, 0x7F, 0x7F, 0xE0, 0x00, 0x00}, 46, 46.0f / 48.0f},
        {"MPE: master bend alone", 1, 3, {0xE0, 0x7F, 0x7F}, 2, 2.0f / 48.0f},
        {"MPE: a note on the master channel bends by the plain range", 1, 0, {0xE0, 0x7F, 0x7F}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(16, 1, c.mpe);
        rig.note_on(60, 1, c.note_channel);
        // The bend follows the note-on, so a voice already playing has to pick it up. One feed may
        // hold two messages, the note's own bend and the master's.
        rig.feed(c.bend, 2);
        rig.block(3);
        const synth_input_t& in = rig.poly->block_input(size_t(rig.voice_of(60)));
        EXPECT_FLOAT_EQ(in.bend_semitones, c.semitones);
        EXPECT_FLOAT_EQ(in.bend, c.bend_value);
    }
}

TEST(SynthPoly, MpeMasterControlsAddToEachNotesOwn) {
    Rig rig(16, 1, 1);
    rig.note_on(60, 1, 2);
    rig.feed({0xB2, 0x01, 96, 0xB0, 0x01, 64, 0xB0, 0x0C, 10}, 2);
    rig.block(3);
    const synth_input_t& in = rig.poly->block_input(size_t(rig.voice_of(60)));
    EXPECT_EQ(in.controls[0], 1.0f);  // 96/127 + 64/127, held to 1
    EXPECT_FLOAT_EQ(in.controls[3], 10 * 0.007874016f);
    // The sum exists only in the block copy. The live input keeps the note's own 96/127, so the
    // master value is not added again on top of itself at the next block.
    EXPECT_FLOAT_EQ(rig.poly->input(size_t(rig.voice_of(60))).controls[0], 96 * 0.007874016f);
}

TEST(SynthPoly, ReleasingThePedalOnAStolenVoiceKeepsItsNewKeyPlayable) {
    // A voice stolen while the pedal is down holds its new key when the pedal comes up; that
    // key's release must still find the voice.
    for (bool by_reset : {false, true}) {
        SCOPED_TRACE(by_reset ? "reset all controllers" : "pedal up");
        Rig rig(1);
        rig.pedal(true, 1);
        rig.note_on(60, 2);
        rig.note_on(64, 3);  // takes voice 0 from 60, whose release is held back
        // Voice 0 now belongs to 64, so this late release of 60 must not disturb it.
        rig.note_off(60, 4);
        if (by_reset)
            rig.feed({0xB0, 121, 0}, 5);
        else
            rig.pedal(false, 5);
        // Lifting the pedal carries out the waiting release of 60. If that also cleared the
        // voice's note, the release of 64 below would find no voice and the key would stay held.
        EXPECT_EQ(rig.held(), V{64});
        EXPECT_EQ(rig.voice_of(64), 0);
        rig.note_off(64, 6);
        EXPECT_EQ(rig.held(), V{});
        EXPECT_EQ(rig.poly->voice_note(0), SYNTH_VOICE_FREE);
    }
}

TEST(SynthPoly, PedalReleaseFreesTheVoicesOfHeldBackNotes) {
    Rig rig;
    rig.pedal(true, 1);
    rig.note_on(60, 2);
    rig.note_off(60, 3);
    // Looked up while the pedal still keeps the note, since the voice has no note to find after
    // the pedal comes up.
    const int v = rig.voice_of(60);
    ASSERT_GE(v, 0);
    EXPECT_EQ(rig.held(), V{60});
    rig.pedal(false, 4);
    EXPECT_EQ(rig.held(), V{});
    EXPECT_EQ(rig.poly->voice_note(size_t(v)), SYNTH_VOICE_FREE);
    EXPECT_EQ(rig.poly->voice_channel(size_t(v)), SYNTH_VOICE_FREE);
}

TEST(SynthPoly, AModeChangeLeavesNoKeyWithoutAVoice) {
    struct Case {
        const char* name;
        unsigned char polyphonic_before, polyphonic_after, mpe_after;
        bool kept;  // the pedal-held record survives the change
    };
    const Case cases[] = {
        {"poly, MPE switched on", 1, 1, 1, false},
        {"poly to mono", 1, 0, 0, false},
        {"mono to poly", 0, 1, 0, false},
        {"mono, MPE switched on", 0, 0, 1, true},
    };
    // The key and the pedal are both down at the change. Of the four cases, only switching MPE on
    // in monophonic mode keeps the note, and then the key release waits for the pedal to end it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(16, c.polyphonic_before, 0);
        rig.pedal(true, 1);
        rig.note_on(60, 2);
        rig.poly->polyphonic = c.polyphonic_after;
        rig.poly->mpe = c.mpe_after;
        rig.block(3);
        EXPECT_EQ(rig.held(), c.kept ? V{60} : V{});
        // Whatever was kept, the key's release and the pedal end it.
        rig.note_off(60, 4);
        rig.pedal(false, 5);
        EXPECT_EQ(rig.held(), V{});
    }
}

// A start time of 0 must not be mistaken for "not held", which would leave the keys stuck after
// their release.
TEST(SynthPoly, KeysStruckAtTimeZeroCanBeReleased) {
    for (unsigned char polyphonic : {0, 1}) {
        Rig rig(16, polyphonic);
        rig.note_on(60, 0);
        rig.note_on(64, 0);
        rig.note_off(60, 0);
        rig.note_off(64, 0);
        EXPECT_EQ(rig.held(), V{}) << int(polyphonic);
    }
}

TEST(SynthPoly, TheSnapshotFollowsTheLatestHeldNote) {
    Rig rig;
    rig.note_on(60, 10);
    rig.note_on(64, 20);
    rig.note_on(67, 30);
    EXPECT_EQ(rig.poly->renderer.snapshot_voice_index(), size_t(rig.voice_of(67)));
    // Taken before the releases. Once 67 goes, 64 is the latest note still held, ahead of the
    // older 60.
    const size_t v64 = size_t(rig.voice_of(64));
    rig.note_off(67, 40);
    EXPECT_EQ(rig.poly->renderer.snapshot_voice_index(), v64);
    rig.note_off(60, 41);
    rig.note_off(64, 42);
    // No note held: the voice the next note takes (voices still in use are skipped).
    EXPECT_EQ(rig.poly->renderer.snapshot_voice_index(), rig.poly->voice_index_for_next_note());
}

TEST(SynthPoly, NextFreeVoiceForTheRenderer) {
    Rig rig(3);
    rig.note_on(60, 1);
    rig.note_on(62, 2);
    rig.block(3);
    // Voice 0 is in use from the start; 1 and 2 hold notes.
    EXPECT_EQ(rig.poly->block_next_free_voice(), SYNTH_POLY_VOICES);
    rig.quiet(0, 300);
    rig.block(301);
    EXPECT_EQ(rig.poly->block_next_free_voice(), 0u);
    rig.poly->polyphonic = 0;
    rig.block(302);
    EXPECT_EQ(rig.poly->block_next_free_voice(), 0u);
}

TEST(SynthPoly, ExternalTuningUsesTheIdentityTable) {
    struct Tuner : ZornaExternalTuner {
        short ZornaExternalTunerDetuned(unsigned char) const override { return 50; }
    } tuner;
    Rig rig;
    tuning_table_t stretched = tuning_table_identity();
    // One altered entry is enough to tell this table from the identity one, where key 60 reads 60.
    stretched.semitones[60] = 61;
    rig.poly->tuning_table = &stretched;
    rig.block(1);
    EXPECT_EQ(rig.poly->block_tuning(), &stretched);
    rig.poly->external_tuner = &tuner;
    rig.block(2);
    ASSERT_NE(rig.poly->block_tuning(), &stretched);
    EXPECT_EQ(rig.poly->block_tuning()->semitones[60], 60);
}

TEST(SynthPoly, ABlockAfterAPauseOfMoreThanASecondRestartsTheClock) {
    Rig rig;
    // Blocks one millisecond apart advance the clock by 0.048 each, so 500 of them reach 24.
    for (unsigned t = 1; t <= 500; ++t) rig.block(t);
    EXPECT_NEAR(rig.poly->clock_position(), 24.0, 1e-3);
    const uint32_t restarts = rig.poly->clock_restarts();
    rig.block(1500);  // exactly a second later: no restart
    EXPECT_NEAR(rig.poly->clock_position(), 24.0 + 1000 * 0.048, 1e-2);
    // The gap is 1501.5 ms, over the limit of a second, so the position returns to 0 and the
    // restart is counted, also in the copy the voices read.
    rig.block(3001.5);
    EXPECT_EQ(rig.poly->clock_position(), 0.0);
    EXPECT_EQ(rig.poly->clock_restarts(), restarts + 1);
    EXPECT_EQ(rig.poly->block_input(0).clock_restarts, restarts + 1);
    // Time going back does not move the clock backwards.
    rig.block(3002);
    const double p = rig.poly->clock_position();
    rig.block(10);
    EXPECT_EQ(rig.poly->clock_position(), p);
}

TEST(SynthPoly, AStartIsCountedForTheVoicesSyncOrigin) {
    Rig rig;
    rig.block(1);
    const uint32_t before = rig.poly->block_input(0).clock_restarts;
    rig.feed({0xFA}, 2);
    rig.block(2);
    EXPECT_EQ(rig.poly->block_input(0).clock_restarts, before + 1);
    EXPECT_EQ(rig.poly->block_input(0).clock_ticks, 0);
    rig.block(3);
    // The count rises once for the Start message and not again at the blocks after it.
    EXPECT_EQ(rig.poly->block_input(0).clock_restarts, before + 1);
}

TEST(SynthPoly, SongPositionGoesToTheVoicesAsWholeTicks) {
    struct Case {
        double position;
        int32_t ticks;
    };
    // Fractions are cut towards zero, so -3.5 gives -3 where rounding down would give -4. A
    // position beyond 32 bits wraps: 5000000000 - 4294967296 = 705032704. Not a number reads as 0.
    const Case cases[] = {
        {0.0, 0},
        {95.99, 95},
        {-3.5, -3},  // a count-in before the first bar
        {5.0e9, int32_t(uint32_t(5000000000ull % 4294967296ull))},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        Rig rig;
        rig.block(1, &c.position);
        EXPECT_EQ(rig.poly->block_input(0).clock_ticks, c.ticks);
    }
}

TEST(SynthPoly, TransportChangedMarksTheBlocksWhereTheSongPositionComesOrGoes) {
    Rig rig;
    const double position = 48.0;
    const struct {
        const double* song;
        uint8_t changed;
    } steps[] = {{nullptr, 0}, {&position, 1}, {&position, 0}, {nullptr, 1}, {nullptr, 0}};
    unsigned t = 1;
    for (const auto& s : steps) {
        rig.block(t++, s.song);
        // The flag marks the edges only, not the blocks in between. The time printed on failure is
        // one more than the block's, because t has already been advanced.
        EXPECT_EQ(rig.poly->block_input(0).transport_changed, s.changed) << t;
    }
}

TEST(SynthPoly, ResetForgetsMidiClockSoTheInternalClockRunsAtOnce) {
    Rig rig;
    for (unsigned t = 1; t <= 100; ++t) {
        // Clock ticks at 20, 40, 60, 80 and 100 ms put the external clock in charge, so the reset
        // has something to forget.
        if (t % 20 == 0) rig.feed({0xF8}, t);
        rig.block(t);
    }
    ASSERT_TRUE(rig.poly->is_using_external_clock());
    rig.pedal(true, 100);
    rig.note_on(60, 100);
    rig.poly->reset();
    EXPECT_FALSE(rig.poly->is_using_external_clock());
    EXPECT_FALSE(rig.poly->hold_pedal());
    EXPECT_EQ(rig.held(), V{});
    // Playback starts again at time 0.
    const double before = rig.poly->clock_position();
    for (unsigned t = 0; t <= 100; ++t) rig.block(t);
    EXPECT_NEAR(rig.poly->clock_position() - before, 100 * 0.048, 1e-3);
}

TEST(SynthPoly, AllSoundOffEndsPedalHeldNotesButNotThePedal) {
    Rig rig;
    rig.pedal(true, 1);
    rig.note_on(60, 2);
    rig.note_off(60, 3);
    // Note 60 is now kept by the pedal alone and 64 by its key, so both kinds must end.
    rig.note_on(64, 4);
    rig.poly->all_sound_off();
    EXPECT_EQ(rig.held(), V{});
    EXPECT_EQ(rig.voice_of(64), -1);
    EXPECT_TRUE(rig.poly->hold_pedal());
    // The voices drop their own hold flags while the manager still remembers the pedal, which is
    // how note 67 below is held after its key comes up.
    for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v) EXPECT_EQ(rig.poly->input(v).hold, 0);
    // The pedal is still down for the next notes.
    rig.note_on(67, 5);
    rig.note_off(67, 6);
    EXPECT_EQ(rig.held(), V{67});
}

}  // namespace
