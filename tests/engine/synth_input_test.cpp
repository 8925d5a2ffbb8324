/*
 * Drives a synth_input_manager directly with note-ons and note-offs and checks the voice record it
 * is bound to. A strike updates the held, latched and chord lists, each by its own rule, and the
 * current note follows from the keys still held. A release takes the key out of the held list, or
 * only marks it while the pedal is down, until the pending releases are carried out. Times are
 * plain numbers passed in by the tests, so no clock is involved and only their order and
 * differences matter.
 */
#include "engine/synth_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One voice's record with its own note storage, and its manager.
struct InputFixture : ::testing::Test {
    // Two rows per list, one for notes and one for velocities. The record only points into this
    // array, which must live as long as it does.
    unsigned char storage[6][SYNTH_NOTE_LIST_CAPACITY]{};
    synth_input_t in{};
    synth_input_manager manager;

    // The lists get their storage before the manager is bound. The tests later write to the record
    // directly, and the manager works on that same record.
    InputFixture() {
        in.held = {storage[0], storage[1], 0};
        in.latched = {storage[2], storage[3], 0};
        in.chord = {storage[4], storage[5], 0};
        in.note = 64;
        manager.bind(&in);
    }

    // Copies only the first count entries; what lies beyond may be left over from earlier notes.
    static std::vector<int> notes(const synth_note_list_t& list) {
        return std::vector<int>(list.notes, list.notes + list.count);
    }
    static std::vector<int> velocities(const synth_note_list_t& list) {
        return std::vector<int>(list.velocities, list.velocities + list.count);
    }
};

using V = std::vector<int>;

TEST_F(InputFixture, RestrikingAHeldKeyMovesItToTheEndAndRetriggers) {
    manager.on_note_on(60, 100, 10);
    manager.on_note_on(64, 90, 11);
    EXPECT_EQ(in.retrigger, 0);
    // A second strike with no release between. The note and its velocity move together, from {60,
    // 64} to {64, 60}, and the key's time becomes 12.
    manager.on_note_on(60, 80, 12);
    EXPECT_EQ(notes(in.held), (V{64, 60}));
    EXPECT_EQ(velocities(in.held), (V{90, 80}));
    EXPECT_EQ(in.retrigger, 1);
    EXPECT_EQ(manager.note_on_time(60), 12u);
    // With other keys held the re-struck key toggles in the latch list: it was there, so it
    // leaves it.
    EXPECT_EQ(notes(in.latched), (V{64}));
}

TEST_F(InputFixture, RestrikingTheOnlyHeldKeyRestartsTheLatchListWithIt) {
    manager.on_note_on(60, 100, 10);
    manager.on_note_on(64, 90, 11);
    manager.on_note_off(64, 0, 12, false);
    EXPECT_EQ(notes(in.latched), (V{60, 64}));
    // 60 is the only key down, so this counts as a first strike and the latch list starts anew.
    // Toggling would have left {64} instead.
    manager.on_note_on(60, 70, 13);
    EXPECT_EQ(notes(in.held), (V{60}));
    EXPECT_EQ(notes(in.latched), (V{60}));
    EXPECT_EQ(velocities(in.latched), (V{70}));
    EXPECT_EQ(in.retrigger, 1);
}

TEST_F(InputFixture, TheThirtyThirdKeyReleasesTheKeyHeldLongest) {
    for (int i = 0; i < 32; ++i) manager.on_note_on((unsigned char)(20 + i), 100, (unsigned)(100 + i));
    ASSERT_EQ(in.held.count, 32);
    // Keys 20 to 51 fill the list. The earliest, 20 at time 100, makes room, the others move down
    // one place and 90 goes to the end.
    manager.on_note_on(90, 100, 200);
    EXPECT_EQ(in.held.count, 32);
    EXPECT_FALSE(manager.is_held(20));
    EXPECT_EQ(in.held.notes[0], 21);
    EXPECT_EQ(in.held.notes[31], 90);
}

// 30 is struck after 70 but with the same time, so the lower note decides, not the place in the
// list. Once 30 is gone, 70 is the oldest key.
TEST_F(InputFixture, AmongKeysStruckAtTheSameTimeTheLowerNoteLeavesFirst) {
    manager.on_note_on(70, 100, 5);
    manager.on_note_on(30, 100, 5);
    for (int i = 0; i < 30; ++i) manager.on_note_on((unsigned char)(80 + i), 100, (unsigned)(6 + i));
    ASSERT_EQ(in.held.count, 32);
    manager.on_note_on(20, 100, 50);
    EXPECT_FALSE(manager.is_held(30));
    EXPECT_TRUE(manager.is_held(70));
    manager.on_note_on(21, 100, 51);
    EXPECT_FALSE(manager.is_held(70));
}

TEST_F(InputFixture, LatchListTogglesNotesStruckWhileKeysAreHeld) {
    manager.on_note_on(60, 100, 1);
    manager.on_note_on(64, 101, 2);
    manager.on_note_on(67, 102, 3);
    EXPECT_EQ(notes(in.latched), (V{60, 64, 67}));
    manager.on_note_off(64, 0, 4, false);
    EXPECT_EQ(notes(in.latched), (V{60, 64, 67}));  // releases leave it alone
    // Held and latched part ways here: 64 is down again but no longer latched.
    manager.on_note_on(64, 103, 5);                 // struck again while keys are held: out
    EXPECT_EQ(notes(in.latched), (V{60, 67}));
    EXPECT_EQ(velocities(in.latched), (V{100, 102}));
    for (unsigned char n : {60, 64, 67}) manager.on_note_off(n, 0, 6, false);
    EXPECT_EQ(notes(in.latched), (V{60, 67}));  // kept after all keys are up
    manager.on_note_on(72, 104, 7);             // first key with none held: restart
    EXPECT_EQ(notes(in.latched), (V{72}));
}

TEST_F(InputFixture, LatchListIgnoresNewNotesOnceFull) {
    // With this key down no later strike restarts the latch list. The others are released at once,
    // so the latch list fills to 32 while the held list stays short.
    manager.on_note_on(10, 100, 1);  // stays held throughout
    for (int i = 0; i < 31; ++i) {
        manager.on_note_on((unsigned char)(20 + i), 100, (unsigned)(2 + i));
        manager.on_note_off((unsigned char)(20 + i), 0, (unsigned)(2 + i), false);
    }
    ASSERT_EQ(in.latched.count, 32);
    // The latch list holds 10 and 20 to 50, so 90 finds no place and, unlike in the held list,
    // pushes nothing out.
    manager.on_note_on(90, 100, 50);
    EXPECT_EQ(in.latched.count, 32);
    EXPECT_EQ(in.latched.notes[31], 50);
    manager.on_note_on(20, 100, 51);  // a note already there still toggles out
    EXPECT_EQ(in.latched.count, 31);
}

TEST_F(InputFixture, ChordSlotsKeepTheirPlacesAndAreReused) {
    manager.on_note_on(60, 100, 1);
    manager.on_note_on(64, 90, 2);
    manager.on_note_on(67, 80, 3);
    EXPECT_EQ(notes(in.chord), (V{60, 64, 67}));
    // A release sets the slot's velocity to 0 but leaves its note, so the other notes do not
    // shift. Velocity 0 marks the slot as free, and 65 takes it next.
    manager.on_note_off(64, 0, 4, false);
    EXPECT_EQ(notes(in.chord), (V{60, 64, 67}));
    EXPECT_EQ(velocities(in.chord), (V{100, 0, 80}));
    manager.on_note_on(65, 70, 5);
    EXPECT_EQ(notes(in.chord), (V{60, 65, 67}));
    EXPECT_EQ(velocities(in.chord), (V{100, 70, 80}));
    manager.on_note_on(72, 60, 6);  // every slot sounds: no slot
    EXPECT_EQ(notes(in.chord), (V{60, 65, 67}));
    EXPECT_EQ(velocities(in.chord), (V{100, 70, 80}));
    EXPECT_TRUE(manager.is_held(72));
}

TEST_F(InputFixture, HoldPedalHoldsBackPlayerReleasesButNotForcedOnes) {
    manager.on_note_on(60, 100, 1);
    manager.on_note_on(64, 100, 2);
    in.hold = 1;
    // The result tells whether the key left the held list. With the pedal down it is only marked,
    // so the answer is false; the forced release of 64 below takes effect at once.
    EXPECT_FALSE(manager.on_note_off(60, 0, 3, false));
    EXPECT_TRUE(manager.is_held(60));
    EXPECT_TRUE(manager.is_release_pending(60));
    EXPECT_EQ(notes(in.held), (V{60, 64}));
    EXPECT_TRUE(manager.on_note_off(64, 0, 4, true));
    EXPECT_EQ(notes(in.held), (V{60}));

    // Works although hold is still 1: the caller decides when the pending keys go. A second call
    // finds none and returns false.
    EXPECT_TRUE(manager.release_pending_notes(5));
    EXPECT_EQ(in.held.count, 0);
    EXPECT_FALSE(manager.is_release_pending(60));
    EXPECT_FALSE(manager.release_pending_notes(6));
}

TEST_F(InputFixture, StrikingAPendingKeyAgainCancelsItsPendingRelease) {
    in.hold = 1;
    manager.on_note_on(60, 100, 1);
    manager.on_note_off(60, 0, 2, false);
    // Without the cancelling, lifting the pedal would end a note whose key is down again.
    manager.on_note_on(60, 100, 3);
    EXPECT_FALSE(manager.is_release_pending(60));
    EXPECT_TRUE(manager.is_held(60));
}

// The limit is inclusive: with the last message at 1000, a note at 2000 keeps the expression and
// one at 2001 resets it. The check is made when a note is struck.
TEST_F(InputFixture, ExpressionTimesOutAfterOneSecondWithoutMessages) {
    struct Case {
        unsigned note_time;
        bool kept;
    };
    for (const Case& c : {Case{1999, true}, Case{2000, true}, Case{2001, false}, Case{60000, false}}) {
        SCOPED_TRACE(c.note_time);
        // Forgets key 60 from the case before, so each case strikes it as a new key.
        manager.clear();
        in.expression = 0.5f;
        in.expression_received = 1;
        manager.last_expression_time = 1000;
        manager.on_note_on(60, 100, c.note_time);
        EXPECT_EQ(in.expression, c.kept ? 0.5f : 0.0f);
        EXPECT_EQ(in.expression_received, c.kept ? 1 : 0);
    }
}

TEST_F(InputFixture, CurrentNoteFollowsTheMostRecentKeyStillHeld) {
    manager.on_note_on(60, 100, 1);
    manager.on_note_on(67, 100, 2);
    manager.on_note_on(64, 100, 3);
    EXPECT_EQ(in.note, 64);
    EXPECT_NEAR(in.velocity, 100.0f / 127.0f, 1e-6f);
    EXPECT_EQ(in.note_on_time, 3u);
    // 67 was struck at 2 and 60 at 1, so 67 takes over. Time decides, not pitch: 64 had been
    // current while the higher 67 was down.
    manager.on_note_off(64, 0, 4, false);
    EXPECT_EQ(in.note, 67);
    manager.on_note_off(60, 0, 5, false);
    EXPECT_EQ(in.note, 67);
    manager.on_note_off(67, 0, 6, false);
    EXPECT_EQ(in.note, 67);  // the last key up leaves the note as it was
}

// Time 0 is a valid strike time, so it cannot double as the sign for a key that is up.
TEST_F(InputFixture, AKeyStruckAtTimeZeroCanBeReleased) {
    manager.on_note_on(60, 100, 0);
    EXPECT_TRUE(manager.is_held(60));
    EXPECT_EQ(in.note_on_time, 0u);
    EXPECT_TRUE(manager.on_note_off(60, 0, 5, false));
    EXPECT_EQ(in.held.count, 0);
}

TEST_F(InputFixture, ReleasingAKeyNotHeldChangesNothing) {
    manager.on_note_on(60, 100, 1);
    EXPECT_FALSE(manager.on_note_off(61, 0, 2, false));
    // Notes above 127 are turned away by both calls, even when the release is forced.
    EXPECT_FALSE(manager.on_note_off(200, 0, 2, true));
    manager.on_note_on(200, 100, 3);  // not a MIDI note
    EXPECT_EQ(notes(in.held), (V{60}));
    EXPECT_EQ(in.note, 60);
}

TEST_F(InputFixture, ClearingEmptiesTheListsAndForgetsTheKeys) {
    in.hold = 1;
    manager.on_note_on(60, 100, 1);
    manager.on_note_on(64, 90, 2);
    // Leaves 60 held with its release pending, so clear() has both kinds of key to forget.
    manager.on_note_off(60, 0, 3, false);
    in.controls[1] = 0.25f;
    manager.clear();
    EXPECT_EQ(in.held.count, 0);
    EXPECT_EQ(in.latched.count, 0);
    EXPECT_EQ(in.chord.count, 0);
    // Runs over the whole capacity, since count is already 0 and old velocities past it must be
    // gone too.
    for (size_t i = 0; i < SYNTH_NOTE_LIST_CAPACITY; ++i) {
        EXPECT_EQ(in.held.velocities[i], 0);
        EXPECT_EQ(in.latched.velocities[i], 0);
    }
    EXPECT_EQ(in.chord.velocities[0], 0);
    EXPECT_FALSE(manager.is_held(64));
    EXPECT_FALSE(manager.is_release_pending(60));
    EXPECT_FALSE(manager.release_pending_notes(4));
    // Notes, the current note and the controllers stay.
    EXPECT_EQ(in.held.notes[0], 60);
    EXPECT_EQ(in.note, 64);
    EXPECT_EQ(in.controls[1], 0.25f);
    // A cleared key can be struck again as a new key.
    manager.on_note_on(64, 50, 5);
    EXPECT_EQ(notes(in.held), (V{64}));
    // 64 was down before the clear; had its state survived, this strike would count as a
    // retrigger.
    EXPECT_EQ(in.retrigger, 0);
}

}  // namespace
