// The processor's state operations: the undo ring, every setter with its undo step and change
// message, bank moves and patch names.
#include "processor/processor_support.h"

#include "patch/patch_operations.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

using zorna_test::Notifications;

// settle(0) runs before a test can create its Notifications, so messages still pending from the
// construction are not counted as the test's own.
std::unique_ptr<ZornaProcessor> make_processor() {
    auto p = std::make_unique<ZornaProcessor>();
    zorna_test::settle(0);
    return p;
}

// Gives bank patch i a recognisable name and first byte.
void mark_bank(ZornaProcessor& p) {
    // The index fits the byte because the bank has 200 patches, 0 to 199. Name and byte together
    // let a test recognise a patch after it has moved or been copied.
    for (size_t i = 0; i < ZORNA_BANK_SIZE; ++i) {
        std::snprintf(p.state.bank[i].name, sizeof p.state.bank[i].name, "P%zu", i);
        p.state.bank[i].sections[100] = (unsigned char)i;
    }
}

// Returns a copy, so comparisons go by content and the result stays valid when the bank changes
// afterwards.
std::string bank_name(const ZornaProcessor& p, size_t i) { return p.state.bank[i].name; }

TEST(ProcessorState, StartsFromTheDefaultStateWithAnEmptyHistory) {
    auto p = make_processor();
    EXPECT_EQ(p->undoHistory.position, 0u);
    EXPECT_EQ(p->undoHistory.newest, 0u);
    EXPECT_EQ(p->state.bankIndex, 0u);
    EXPECT_EQ(std::memcmp(&p->state.currentPatch, &p->state.bank[0], sizeof(patch_t)), 0);
    EXPECT_EQ(p->state.polyphony, 16);
    EXPECT_EQ(p->state.masterVolume, 160);
    EXPECT_EQ(p->state.internalClockTempo, 120);
    EXPECT_EQ(p->getName(), "Zorna Q");
    EXPECT_TRUE(p->hasEditor());
    EXPECT_TRUE(p->acceptsMidi());
    EXPECT_TRUE(p->supportsMPE());
    ASSERT_EQ(p->getBusCount(true), 1);
    ASSERT_EQ(p->getBusCount(false), 1);
    EXPECT_EQ(p->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p->getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p->getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(p->getBus(true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

// pushUndo() records the state as it is before an edit, so it must be called first and the state
// written afterwards. After five edits the tempo is 105; the first undo gives 104 and the fifth
// gives the default 120. The present state was never pushed, yet redo has to come back to it, so
// undo must keep it as well.
TEST(UndoRing, UndoAndRedoWalkBackAndForthThroughWholeStates) {
    auto p = make_processor();
    Notifications seen(*p);
    // Five edits, each after an undo step: tempo 101..105, and the bank index with them.
    for (int i = 1; i <= 5; ++i) {
        p->pushUndo();
        p->state.internalClockTempo = (uint16_t)(100 + i);
        p->state.bankIndex = (uint64_t)i;
        // A tuning entry is changed too, to show that a step covers the whole state and not just
        // the patch.
        p->state.tunings[2].table.semitones[60] = (uint8_t)i;
    }
    EXPECT_EQ(seen.take(), 0u) << "pushUndo sends nothing";
    EXPECT_EQ(p->undoHistory.position, 5u);
    for (int i = 4; i >= 0; --i) {
        p->undo();
        EXPECT_EQ(p->state.internalClockTempo, i == 0 ? 120 : 100 + i);
        EXPECT_EQ(p->state.bankIndex, (uint64_t)i);
        EXPECT_EQ(p->state.tunings[2].table.semitones[60], i == 0 ? 60 : i);
        // Undo replaces the whole state, so it reports each of these areas as changed without
        // comparing old and new.
        EXPECT_EQ(seen.take(), zorna_test::kCurrentPatch | zorna_test::kBank | zorna_test::kTuning |
                                   zorna_test::kClock | zorna_test::kHistory);
    }
    p->undo();  // nothing left to undo
    EXPECT_EQ(seen.take(), 0u);
    EXPECT_EQ(p->state.internalClockTempo, 120);
    for (int i = 1; i <= 5; ++i) {
        p->redo();
        EXPECT_EQ(p->state.internalClockTempo, 100 + i);
    }
    EXPECT_NE(seen.take() & zorna_test::kHistory, 0u);
    p->redo();  // back at the present: nothing to redo
    EXPECT_EQ(seen.take(), 0u);
    EXPECT_EQ(p->state.internalClockTempo, 105);
    // Position equal to newest means there is nothing to redo.
    EXPECT_EQ(p->undoHistory.position, p->undoHistory.newest);
}

// The 128 pushes record tempos 200 to 327. The ring holds 127 steps besides the present state, so
// the last push drops the oldest one: position stays at 127 and base moves from 0 to 1. Undoing
// 127 times therefore ends at 201.
TEST(UndoRing, KeepsTheNewest127StepsOf128) {
    auto p = make_processor();
    for (int i = 0; i < 128; ++i) {
        p->state.internalClockTempo = (uint16_t)(200 + i);  // the state each step records
        p->pushUndo();
    }
    // This value is never pushed. It is the present that the 127 redo steps must bring back.
    p->state.internalClockTempo = 400;
    EXPECT_EQ(p->undoHistory.position, 127u);
    EXPECT_EQ(p->undoHistory.newest, 127u);
    EXPECT_EQ(p->undoHistory.base, 1u);
    int undone = 0;
    // The limit of 200 keeps the test from hanging should position never reach 0.
    for (; undone < 200 && p->undoHistory.position > 0; ++undone) p->undo();
    EXPECT_EQ(undone, 127);
    EXPECT_EQ(p->state.internalClockTempo, 201) << "the oldest step (200) is gone";
    for (int i = 0; i < 127; ++i) p->redo();
    EXPECT_EQ(p->state.internalClockTempo, 400);
    // The ring keeps turning: another 300 steps, always the newest 127.
    for (int i = 0; i < 300; ++i) {
        p->state.internalClockTempo = (uint16_t)(1000 + i);
        p->pushUndo();
    }
    // The last push recorded 1299, so this first undo lands there. The 126 that follow reach 1299
    // - 126 = 1173, the oldest of the newest 127 steps.
    p->undo();
    EXPECT_EQ(p->state.internalClockTempo, 1299);
    for (int i = 0; i < 126; ++i) p->undo();
    EXPECT_EQ(p->state.internalClockTempo, 1000 + 300 - 127);
    EXPECT_EQ(p->undoHistory.position, 0u);
}

// Tempo goes 120, 130, 140, then back to 130 by undo. Setting 150 takes the place of the step to
// 140, so redo finds nothing and two undos lead through 130 to 120.
TEST(UndoRing, AnEditAfterAnUndoDiscardsTheRedoSteps) {
    auto p = make_processor();
    p->setInternalClockTempo(130);
    p->setInternalClockTempo(140);
    p->undo();
    EXPECT_EQ(p->state.internalClockTempo, 130);
    p->setInternalClockTempo(150);
    p->redo();
    EXPECT_EQ(p->state.internalClockTempo, 150);
    p->undo();
    EXPECT_EQ(p->state.internalClockTempo, 130);
    p->undo();
    EXPECT_EQ(p->state.internalClockTempo, 120);
}

// One row of the setter table: how to bring a fresh processor into position, what to call, and
// what the call may leave behind.
struct SetterCase {
    const char* name;
    std::function<void(ZornaProcessor&)> prepare;  // before the notifications are counted
    std::function<void(ZornaProcessor&)> operation;
    // How far the undo position must advance; 0 for calls that are ignored or refused and for
    // those that record no step.
    uint64_t undoSteps;
    // The exact set of message bits, compared for equality, so an extra message fails the case
    // just as a missing one does. 0 means silence.
    unsigned notified;
    // Runs right after the operation and before the undo and redo at the end of the loop.
    std::function<void(const ZornaProcessor&)> check;
};

TEST(ProcessorSetters, EachHasItsUndoStepChangeMessageAndEffect) {
    using namespace zorna_test;
    // Marked in one byte and in the name, so that a copy of it can be told from the default patch.
    const patch_t replacement = [] {
        patch_t p = patch_default();
        p.sections[300] = 77;
        std::strcpy(p.name, "Replacement");
        return p;
    }();
    auto noop = [](ZornaProcessor&) {};
    // Calls with a bad argument appear beside the valid ones and must change nothing: no undo
    // step, no message. The lambda for resetCurrentPatch captures the replacement by reference,
    // which works because the replacement outlives this table.
    const SetterCase cases[] = {
        {"commitCurrentPatch", [](ZornaProcessor& p) { p.state.bankIndex = 4; p.state.currentPatch.sections[300] = 9; },
         [](ZornaProcessor& p) { p.commitCurrentPatch(); }, 0, kBank,
         [](const ZornaProcessor& p) { EXPECT_EQ(p.state.bank[4].sections[300], 9); }},
        {"resetCurrentPatch", [](ZornaProcessor& p) { p.state.bankIndex = 6; },
         [&](ZornaProcessor& p) { p.resetCurrentPatch(replacement); }, 1, kCurrentPatch | kBank,
         [](const ZornaProcessor& p) {
             // The patch goes both into the current patch and into the bank slot at the current
             // index, here 6, which is why the bank message is expected too.
             EXPECT_STREQ(p.state.currentPatch.name, "Replacement");
             EXPECT_STREQ(p.state.bank[6].name, "Replacement");
         }},
        {"resetBank(patches)", [](ZornaProcessor& p) { mark_bank(p); p.state.bankIndex = 9; },
         [](ZornaProcessor& p) { p.resetBank(&p.state.bank[0]); }, 1, kCurrentPatch | kBank,
         [](const ZornaProcessor& p) {
             // The source passed in is the processor's own bank, so source and destination are the
             // same memory. The bank must come through this intact, and the index goes from 9 back
             // to 0.
             EXPECT_EQ(p.state.bankIndex, 0u);
             EXPECT_EQ(bank_name(p, 199), "P199");
             EXPECT_STREQ(p.state.currentPatch.name, "P0");
         }},
        {"resetBank()", [](ZornaProcessor& p) { mark_bank(p); p.state.bankIndex = 9; },
         [](ZornaProcessor& p) { p.resetBank(); }, 1, kCurrentPatch | kBank,
         [](const ZornaProcessor& p) {
             const patch_t empty = patch_default();
             for (size_t i = 0; i < ZORNA_BANK_SIZE; ++i)
                 EXPECT_EQ(std::memcmp(&p.state.bank[i], &empty, sizeof empty), 0) << i;
             EXPECT_EQ(p.state.bankIndex, 0u);
         }},
        {"resetBankToFactory", [](ZornaProcessor& p) { mark_bank(p); p.state.bankIndex = 9; },
         [](ZornaProcessor& p) { p.resetBankToFactory(); }, 1, kCurrentPatch | kBank,
         [](const ZornaProcessor& p) {
             // Compares with the mark and not with a factory name, so the factory bank can change
             // without breaking this test.
             EXPECT_NE(bank_name(p, 17), "P17");
             EXPECT_EQ(p.state.bankIndex, 0u);
             EXPECT_EQ(std::memcmp(&p.state.currentPatch, &p.state.bank[0], sizeof(patch_t)), 0);
         }},
        {"setPatchIndex(3)", [](ZornaProcessor& p) { mark_bank(p); }, [](ZornaProcessor& p) { p.setPatchIndex(3); }, 1,
         kCurrentPatch,
         [](const ZornaProcessor& p) {
             // Loading a patch leaves the bank alone, so this case expects the current patch
             // message without the bank message.
             EXPECT_EQ(p.state.bankIndex, 3u);
             EXPECT_STREQ(p.state.currentPatch.name, "P3");
         }},
        {"setPatchIndex(current) reloads over unsaved edits",
         [](ZornaProcessor& p) { mark_bank(p); p.state.bankIndex = 2; p.state.currentPatch.sections[100] = 55; },
         [](ZornaProcessor& p) { p.setPatchIndex(2); }, 1, kCurrentPatch,
         [](const ZornaProcessor& p) { EXPECT_EQ(p.state.currentPatch.sections[100], 2); }},
        {"setPatchIndex(200) is ignored", noop, [](ZornaProcessor& p) { p.setPatchIndex(200); }, 0, 0,
         [](const ZornaProcessor& p) { EXPECT_EQ(p.state.bankIndex, 0u); }},
        {"setPatchName", noop, [](ZornaProcessor& p) { EXPECT_TRUE(p.setPatchName(4, "Bass")); }, 0, kBank,
         [](const ZornaProcessor& p) { EXPECT_EQ(bank_name(p, 4), "Bass"); }},
        {"setPatchName of only spaces is refused", noop, [](ZornaProcessor& p) { EXPECT_FALSE(p.setPatchName(4, "   ")); },
         0, 0, [](const ZornaProcessor&) {}},
        {"bankMovePatch moving the current patch", [](ZornaProcessor& p) { mark_bank(p); p.state.bankIndex = 5; },
         [](ZornaProcessor& p) { EXPECT_TRUE(p.bankMovePatch(10, 2)); }, 1, kCurrentPatch | kBank,
         [](const ZornaProcessor& p) { EXPECT_EQ(p.state.bankIndex, 6u); }},
        {"bankMovePatch(3, 3) is refused", noop, [](ZornaProcessor& p) { EXPECT_FALSE(p.bankMovePatch(3, 3)); }, 0, 0,
         [](const ZornaProcessor&) {}},
        {"setPolyphony", noop, [](ZornaProcessor& p) { p.setPolyphony(8); }, 1, kVoiceMode,
         [](const ZornaProcessor& p) { EXPECT_EQ(p.state.polyphony, 8); }},
        {"setPolyphony(0) is ignored", noop, [](ZornaProcessor& p) { p.setPolyphony(0); }, 0, 0,
         [](const ZornaProcessor& p) { EXPECT_EQ(p.state.polyphony, 16); }},
        {"setPolyphony(17) is ignored", noop, [](ZornaProcessor& p) { p.setPolyphony(17); }, 0, 0,
         [](const ZornaProcessor& p) { EXPECT_EQ(p.state.polyphony, 16); }},
        {"setPolyphonic(true)", [](ZornaProcessor& p) { p.midiPolyphonicOverride = 0; },
         [](ZornaProcessor& p) { p.setPolyphonic(true); }, 1, kVoiceMode,
         [](const ZornaProcessor& p) {
             EXPECT_TRUE(p.state.polyphonic);
             // A choice made by the user ends the MIDI override: 2 means none. The next case sets
             // the value the state already has. It records no undo step, but still clears the
             // override and sends the voice mode message.
             EXPECT_EQ(p.midiPolyphonicOverride.load(), 2);
         }},
        {"setPolyphonic with the value set", [](ZornaProcessor& p) { p.midiPolyphonicOverride = 1; },
         [](ZornaProcessor& p) { p.setPolyphonic(false); }, 0, kVoiceMode,
         [](const ZornaProcessor& p) { EXPECT_EQ(p.midiPolyphonicOverride.load(), 2); }},
        {"setMPE(true)", [](ZornaProcessor& p) { p.midiMPEOverride = 0; }, [](ZornaProcessor& p) { p.setMPE(true); }, 1,
         kVoiceMode,
         [](const ZornaProcessor& p) {
             EXPECT_TRUE(p.state.mpe);
             // MPE follows the same rule as the polyphonic setting, with an override of its own.
             EXPECT_EQ(p.midiMPEOverride.load(), 2);
         }},
        {"setMPE with the value set", [](ZornaProcessor& p) { p.midiMPEOverride = 1; },
         [](ZornaProcessor& p) { p.setMPE(false); }, 0, kVoiceMode,
         [](const ZornaProcessor& p) { EXPECT_EQ(p.midiMPEOverride.load(), 2); }},
        {"forceInternalClock", noop, [](ZornaProcessor& p) { p.forceInternalClock(true); }, 1, kClock,
         [](const ZornaProcessor& p) {
             EXPECT_TRUE(p.state.forceInternalClock);
             EXPECT_FALSE(p.isCurrentClockTempoSetByHost());
         }},
        {"setInternalClockTempo(3) stores 5", noop, [](ZornaProcessor& p) { p.setInternalClockTempo(3); }, 1, kClock,
         [](const ZornaProcessor& p) { EXPECT_EQ(p.state.internalClockTempo, 5); }},
        {"setInternalClockTempo(600) stores 500", noop, [](ZornaProcessor& p) { p.setInternalClockTempo(600); }, 1,
         kClock, [](const ZornaProcessor& p) { EXPECT_EQ(p.state.internalClockTempo, 500); }},
        {"setGlobalTuningIndex(3)", noop, [](ZornaProcessor& p) { p.setGlobalTuningIndex(3); }, 1, kTuning,
         [](const ZornaProcessor& p) {
             EXPECT_EQ(p.state.globalTuningIndex, 3u);
             EXPECT_EQ(p.currentTuningIndex, 3u);  // the default patch follows the global tuning
         }},
        {"setGlobalTuningIndex(8) is ignored", noop, [](ZornaProcessor& p) { p.setGlobalTuningIndex(8); }, 0, 0,
         [](const ZornaProcessor& p) { EXPECT_EQ(p.state.globalTuningIndex, 0u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh processor for each row keeps its undo position and overrides from reaching the
        // next one.
        auto p = make_processor();
        c.prepare(*p);
        // Created after the preparation, so that messages sent there do not count.
        Notifications seen(*p);
        const uint64_t before = p->undoHistory.position;
        c.operation(*p);
        EXPECT_EQ(p->undoHistory.position - before, c.undoSteps);
        EXPECT_EQ(seen.take(), c.notified);
        c.check(*p);
        if (c.undoSteps > 0) {
            // The step holds the state from just before the operation.
            ZornaState_t after = p->state;
            // Going back one step and forward again must restore the state byte for byte, which
            // also shows that redo keeps the result of the operation.
            p->undo();
            p->redo();
            EXPECT_EQ(std::memcmp(&after, &p->state, sizeof after), 0);
        }
    }
}

// The bank has 200 patches and there are 8 tuning slots. An index past the end yields entry 0 and
// not a null pointer, so callers need no check. The pointers lead into the state itself, so
// writing through them edits the state.
TEST(ProcessorSetters, AccessorsClampOutOfRangeIndexesToEntryZero) {
    auto p = make_processor();
    EXPECT_EQ(p->bankPatch(200), &p->state.bank[0]);
    EXPECT_EQ(p->bankPatch(199), &p->state.bank[199]);
    EXPECT_EQ(p->tuning(8), &p->state.tunings[0]);
    EXPECT_EQ(p->tuning(7), &p->state.tunings[7]);
}

// The moved patch ends up at index `to`, and the patches between the two places shift by one to
// close the gap. Moving 10 to 2 pushes patches 2 to 9 up, so current 5 becomes 6. Moving 2 to 10
// pulls 3 to 10 down, so current 5 becomes 4. Equal or out-of-range indexes are refused and leave
// the order as it was.
TEST(BankMove, PatchesShiftAndTheCurrentIndexFollowsItsPatch) {
    struct Case {
        uint64_t from, to, current;
        bool result;
        // The index follows the patch that was current, even when that is the one being moved: in
        // {10, 2, 10, ...} it goes from 10 to 2.
        uint64_t newCurrent;
        std::vector<size_t> order;  // the first slots afterwards, by original index
    };
    const Case cases[] = {
        {10, 2, 5, true, 6, {0, 1, 10, 2, 3, 4, 5, 6, 7, 8, 9, 11}},
        {10, 2, 1, true, 1, {0, 1, 10, 2, 3}},
        {10, 2, 10, true, 2, {0, 1, 10, 2}},
        {2, 10, 5, true, 4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 2, 11}},
        {2, 10, 10, true, 9, {0, 1, 3}},
        {0, 199, 0, true, 199, {1, 2, 3}},
        {3, 3, 3, false, 3, {0, 1, 2, 3, 4}},
        {200, 3, 0, false, 0, {0, 1, 2, 3}},
        {3, 200, 0, false, 0, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "move " << c.from << " to " << c.to << " with current " << c.current);
        auto p = make_processor();
        mark_bank(*p);
        p->state.bankIndex = c.current;
        p->state.currentPatch.sections[200] = 42;  // unsaved edit of the current patch
        const uint32_t resets = p->voiceResetRequests();
        const uint64_t steps = p->undoHistory.position;
        EXPECT_EQ(p->bankMovePatch(c.from, c.to), c.result);
        EXPECT_EQ(p->state.bankIndex, c.newCurrent);
        // A reset is asked for when the current index changes, although the patch stays the same.
        // The counter only grows, so the test compares differences.
        EXPECT_EQ(p->voiceResetRequests() - resets, c.newCurrent != c.current ? 1u : 0u);
        EXPECT_EQ(p->undoHistory.position - steps, c.result ? 1u : 0u);
        EXPECT_EQ(p->state.currentPatch.sections[200], 42) << "the current patch itself is not replaced";
        for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(bank_name(*p, i), "P" + std::to_string(c.order[i]));
    }
}

// Characters outside the allowed set are dropped, spaces at both ends trimmed, and the rest cut to
// 15 bytes. The cut counts bytes, not characters: 14 letters and a degree sign make 16 bytes, the
// cut would leave half of the sign, and so 14 letters remain. A name with nothing left is refused.
TEST(PatchNames, AreFilteredTrimmedAndCutToTheirField) {
    struct Case {
        const char* name;  // UTF-8
        bool accepted;
        // Null where the name is refused, since nothing is stored then.
        const char* stored;
    };
    const Case cases[] = {
        {"Bass", true, "Bass"},
        {"  Lead  ", true, "Lead"},
        {"Pad<>~^", true, "Pad"},
        {"\xC3\xA9t\xC3\xA9 2", true, "t 2"},             // letters outside the set are dropped
        {"20\xC2\xB0 North", true, "20\xC2\xB0 North"},  // the degree sign is allowed
        {"abcdefghijklmnop", true, "abcdefghijklmno"},   // 16 characters: the first 15
        {"abcdefghijklmn\xC2\xB0", true, "abcdefghijklmn"},  // a degree sign cut in half is dropped
        {"(a) [b] {c} !.;,:=$*%#&/\\?|\"'@-_+", true, "(a) [b] {c} !.;"},
        {"     ", false, nullptr},
        {"<>~^", false, nullptr},
        {"", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = make_processor();
        // A copy, because the call under test may overwrite the field.
        const std::string before = p->state.bank[7].name;
        EXPECT_EQ(p->setPatchName(7, juce::String::fromUTF8(c.name)), c.accepted);
        if (c.accepted) {
            EXPECT_STREQ(p->state.bank[7].name, c.stored);
            // The rest of the field is zero.
            for (size_t i = std::strlen(c.stored); i < sizeof p->state.bank[7].name; ++i)
                EXPECT_EQ(p->state.bank[7].name[i], 0);
        } else {
            // A refused name leaves the old one in place; the slot is never blanked.
            EXPECT_EQ(before, p->state.bank[7].name);
        }
    }
}

// The current patch is a copy of its bank slot, so a rename has to reach both. Renaming another
// slot must not touch the current patch.
TEST(PatchNames, RenamingTheCurrentBankSlotRenamesTheCurrentPatchToo) {
    auto p = make_processor();
    p->setPatchIndex(12);
    EXPECT_TRUE(p->setPatchName(12, "Current"));
    EXPECT_STREQ(p->state.currentPatch.name, "Current");
    EXPECT_TRUE(p->setPatchName(13, "Other"));
    EXPECT_STREQ(p->state.currentPatch.name, "Current");
    // An index past the bank is refused here, unlike in bankPatch(), which falls back to entry 0
    // and would rename the wrong patch.
    EXPECT_FALSE(p->setPatchName(200, "Nowhere"));
}

// Loading a patch or a bank asks for one reset, also when the same index is chosen again. Edits
// that keep the selected patch ask for none. The undo row runs a setter first, so its zero covers
// both calls.
TEST(VoiceResets, AskedForWhenAnotherPatchTakesOverTheVoices) {
    struct Case {
        const char* name;
        std::function<void(ZornaProcessor&)> operation;
        bool resets;
    };
    const patch_t empty = patch_default();
    const Case cases[] = {
        {"setPatchIndex", [](ZornaProcessor& p) { p.setPatchIndex(4); }, true},
        {"setPatchIndex(current)", [](ZornaProcessor& p) { p.setPatchIndex(0); }, true},
        {"resetBank", [](ZornaProcessor& p) { p.resetBank(); }, true},
        {"resetBankToFactory", [](ZornaProcessor& p) { p.resetBankToFactory(); }, true},
        {"resetBank(patches)", [](ZornaProcessor& p) { p.resetBank(p.state.bank); }, true},
        {"resetCurrentPatch", [&](ZornaProcessor& p) { p.resetCurrentPatch(empty); }, false},
        {"commitCurrentPatch", [](ZornaProcessor& p) { p.commitCurrentPatch(); }, false},
        {"undo", [](ZornaProcessor& p) { p.setInternalClockTempo(99); p.undo(); }, false},
        {"bankMovePatch not moving the current", [](ZornaProcessor& p) { p.bankMovePatch(5, 9); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = make_processor();
        const uint32_t before = p->voiceResetRequests();
        c.operation(*p);
        // Exactly one request is expected, so an operation that replaces the bank and the current
        // patch together must not ask twice.
        EXPECT_EQ(p->voiceResetRequests() - before, c.resets ? 1u : 0u);
    }
}

}  // namespace
