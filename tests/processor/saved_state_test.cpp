// The saved state and the programs: a state block restores every field into a fresh
// processor, a block without a document changes nothing, the internal clock counts the time
// between saves, and the 200 programs are the bank, selected by the host except right after
// a restore.
#include "processor/processor_support.h"

#include "patch/patch_name.h"
#include "patch/zorna_state_xml.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using zorna_test::Notifications;

constexpr unsigned kAllSix = zorna_test::kCurrentPatch | zorna_test::kBank | zorna_test::kVoiceMode |
                             zorna_test::kTuning | zorna_test::kClock | zorna_test::kHistory;

std::unique_ptr<ZornaProcessor> make_processor() {
    auto p = std::make_unique<ZornaProcessor>();
    zorna_test::settle(0);
    return p;
}

juce::MemoryBlock save(ZornaProcessor& p) {
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void restore(ZornaProcessor& p, const juce::MemoryBlock& block) {
    p.setStateInformation(block.getData(), (int)block.getSize());
}

// The state document of a state, with the internal clock (the one field that a save itself
// moves) left out.
std::string document(ZornaState_t s) {
    s.internalClock = 0.0;
    return ZornaXMLCreate(s)->toString().toStdString();
}

// Changes every part of the state away from its default.
void change_everything(ZornaProcessor& p) {
    p.setPatchIndex(5);
    p.setPatchName(7, "Renamed seven");
    patch_name_store(p.state.currentPatch.name, sizeof p.state.currentPatch.name, "Unsaved");
    p.state.currentPatch.sections[6 * 16 + 5] = 77;  // "Material" of the matrix
    p.hostParameters[12]->setValue(0.75f);
    for (size_t t = 0; t < ZORNA_TUNING_SLOTS; ++t) {
        patch_name_store(p.tuning(t)->name, sizeof p.tuning(t)->name, "Slot " + std::to_string(t));
        p.tuning(t)->table.semitones[60] = (uint8_t)(50 + t);
        p.tuning(t)->table.fractions[61] = (uint16_t)(1000 * t);
    }
    p.state.mapping.exprCC[0] = 11;
    p.state.mapping.bendRange = 7;
    p.state.mapping.mpePressure = 3;
    p.setGlobalTuningIndex(4);
    p.setInternalClockTempo(133);
    p.setPolyphonic(true);
    p.setMPE(true);
    p.setPolyphony(6);
    p.forceInternalClock(true);
    p.state.masterVolume = 201;
    p.state.inAdvancedView = true;
    p.state.simpleMatrixIsAlternate = true;
    p.publishState();
}

TEST(SavedState, RestoresEveryFieldIntoAFreshProcessor) {
    auto a = make_processor();
    change_everything(*a);
    const juce::MemoryBlock block = save(*a);
    ASSERT_GT(block.getSize(), 8u);

    auto b = make_processor();
    Notifications seen(*b);
    const uint32_t resets = b->voiceResetRequests();
    restore(*b, block);
    EXPECT_EQ(document(b->state), document(a->state));
    EXPECT_EQ(b->state.internalClock, a->state.internalClock);
    EXPECT_EQ(std::memcmp(b->state.bank, a->state.bank, sizeof a->state.bank), 0);
    EXPECT_EQ(std::memcmp(&b->state.currentPatch, &a->state.currentPatch, sizeof(patch_t)), 0);
    EXPECT_EQ(std::memcmp(b->state.tunings, a->state.tunings, sizeof a->state.tunings), 0);
    EXPECT_EQ(b->state.bankIndex, 5u);
    EXPECT_EQ(b->state.globalTuningIndex, 4u);
    EXPECT_STREQ(b->currentTuningName, "Slot 4");
    EXPECT_EQ(seen.take(), kAllSix);
    // Restoring is no edit: no undo step, and the voices take the patch like an edit.
    EXPECT_EQ(b->undoHistory.position, 0u);
    EXPECT_EQ(b->voiceResetRequests(), resets);
    // The host's view and the programs follow the restored state.
    EXPECT_EQ(b->hostParameters[12]->byte(), 95);
    EXPECT_EQ(b->getCurrentProgram(), 5);
    EXPECT_EQ(b->getProgramName(5), "Unsaved");
    EXPECT_EQ(b->getProgramName(7), "Renamed seven");
}

TEST(SavedState, ABlockWithoutAStateDocumentChangesNothing) {
    auto p = make_processor();
    change_everything(*p);
    const std::string before = document(p->state);
    std::vector<std::string> garbage = {
        "",
        "VC2!",
        std::string("VC2!\xff\xff\xff\x7f<Sta", 12),  // a length far beyond the block
        std::string("VC2!\x05\x00\x00\x00<Stat", 13),
        "not a state at all, just text that goes on for a while",
    };
    // A document of another kind, and a state document cut in half.
    juce::MemoryBlock other, cut;
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("Other"), other);
    auto defaults = std::make_unique<ZornaState_t>();
    ZornaStateDefault(*defaults);
    juce::AudioProcessor::copyXmlToBinary(*ZornaXMLCreate(*defaults), cut);
    cut.setSize(cut.getSize() / 2);
    for (const auto* b : {&other, &cut}) garbage.emplace_back(static_cast<const char*>(b->getData()), b->getSize());
    for (const std::string& g : garbage) {
        SCOPED_TRACE(testing::Message() << g.size() << " bytes");
        Notifications seen(*p);
        p->setStateInformation(g.data(), (int)g.size());
        EXPECT_EQ(document(p->state), before);
        EXPECT_EQ(seen.take(), kAllSix) << "the notifications go out all the same";
    }
    p->setStateInformation(nullptr, 100);
    p->setStateInformation(before.data(), -5);
    EXPECT_EQ(document(p->state), before);
}

// Host states whose text is not valid UTF-8 of the stated length, or nests too deep, are
// refused before any parser sees them (under the sanitizer build: without a read outside their bytes), and the
// state stays exactly as it was. Each is a good state document with one fault, so that only
// the fault can be the reason it is refused.
TEST(SavedState, InvalidTextIsRefusedAndChangesNothing) {
    auto p = make_processor();
    change_everything(*p);
    const std::string before = document(p->state);
    juce::MemoryBlock good;
    {
        auto other = make_processor();
        other->setPatchIndex(9);
        other->getStateInformation(good);
    }
    const std::string text(static_cast<const char*>(good.getData()) + 8, good.getSize() - 9);
    const size_t at = text.find("name=\"") + 6;  // inside the first name attribute
    ASSERT_NE(at, std::string::npos + 6);
    const auto wrapped = [](const std::string& t, uint32_t stated) {
        std::string b = "VC2!";
        for (int k = 0; k < 4; ++k) b += char((stated >> (8 * k)) & 0xFF);
        return b + t;
    };
    const auto with = [&](const std::string& fault) {
        std::string t = text;
        t.insert(at, fault);
        return wrapped(t, (uint32_t)t.size()) + '\0';
    };
    const std::pair<std::string, const char*> blocks[] = {
        {std::string("VC2!\x05\x00\x00\x00<a>\xff\x00", 13), "<a> and 0xFF"},
        {with("\xff"), "0xFF in a name"},
        {with("\xe2\x82"), "a cut sequence"},
        {with("\xc0\xaf"), "an over-long slash"},
        {with("\xe0\x80\xbc"), "an over-long <"},
        {with("\xed\xa0\x80"), "a surrogate"},
        {with("\xf4\x90\x80\x80"), "beyond U+10FFFF"},
        {with("\x80"), "a lone continuation byte"},
        {wrapped(text, (uint32_t)text.size() + 40) + '\0', "a length past the end"},
        {wrapped(text + "\xf0\x9f", (uint32_t)text.size() + 2), "a sequence cut by the end of the block"},
        {[&] {
             std::string deep;
             for (int k = 0; k < 100000; ++k) deep += "<State>";
             return wrapped(deep, (uint32_t)deep.size());
         }(),
         "elements nested deep enough to overflow the parser's stack"},
    };
    for (const auto& [b, what] : blocks) {
        SCOPED_TRACE(what);
        // In a buffer of exactly its size, so that a read past it is caught.
        const std::vector<char> exact(b.begin(), b.end());
        p->setStateInformation(exact.data(), (int)exact.size());
        EXPECT_EQ(document(p->state), before);
    }
    // The same document without a fault restores.
    p->setStateInformation(good.getData(), (int)good.getSize());
    EXPECT_NE(document(p->state), before);
    EXPECT_EQ(p->state.bankIndex, 9u);
}

TEST(SavedState, EachSaveAddsTheTimeSinceThePreviousOne) {
    auto p = make_processor();
    const juce::MemoryBlock first = save(*p);
    EXPECT_LT(p->state.internalClock, 5.0) << "counted from construction";
    const double clock = p->state.internalClock;
    // As if 2.5 s went by before the next save; the real time that passes meanwhile (long on
    // a loaded machine) is added too, and is bounded by the wall clock read after the save.
    const int64_t last = p->lastSaveTimeMs;
    p->lastSaveTimeMs -= 2500;
    const juce::MemoryBlock second = save(*p);
    const double elapsed = double(juce::Time::currentTimeMillis() - last) * 0.001;
    EXPECT_GE(p->state.internalClock - clock, 2.5 - 1e-9);
    EXPECT_LE(p->state.internalClock - clock, 2.5 + elapsed + 1e-9);
    auto q = make_processor();
    restore(*q, second);
    EXPECT_DOUBLE_EQ(q->state.internalClock, p->state.internalClock);
    EXPECT_EQ(p->undoHistory.position, 0u);
}

TEST(Programs, TheBanksTwoHundredPatchesByNumberAndName) {
    auto p = make_processor();
    Notifications seen(*p);
    EXPECT_EQ(p->getNumPrograms(), 200);
    EXPECT_EQ(p->getCurrentProgram(), 0);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(p->getProgramName(i), juce::String::fromUTF8(p->state.bank[i].name)) << i;
    EXPECT_EQ(p->getProgramName(-1), "");
    EXPECT_EQ(p->getProgramName(200), "");

    // The current program's name is the current patch's, committed or not.
    std::snprintf(p->state.currentPatch.name, sizeof p->state.currentPatch.name, "Not yet saved");
    EXPECT_EQ(p->getProgramName(0), "Not yet saved");

    p->setCurrentProgram(7);
    EXPECT_EQ(p->getCurrentProgram(), 7);
    EXPECT_EQ(std::memcmp(&p->state.currentPatch, &p->state.bank[7], sizeof(patch_t)), 0);
    EXPECT_EQ(p->undoHistory.position, 1u);
    EXPECT_EQ(seen.take(), (unsigned)zorna_test::kCurrentPatch);
    // The index already current, and indexes outside the bank, do nothing.
    p->state.currentPatch.sections[400] = 9;
    for (const int i : {7, -1, 200, 1000}) p->setCurrentProgram(i);
    EXPECT_EQ(p->undoHistory.position, 1u);
    EXPECT_EQ(p->state.currentPatch.sections[400], 9) << "unsaved edits stay";
    EXPECT_EQ(seen.take(), 0u);

    p->changeProgramName(3, "  Three ");
    EXPECT_STREQ(p->state.bank[3].name, "Three");
    EXPECT_EQ(p->getProgramName(3), "Three");
    p->changeProgramName(-2, "Nothing");
    p->changeProgramName(250, "Nothing");
    EXPECT_EQ(p->undoHistory.position, 1u);

    // A name from a stored record need not be valid UTF-8: then only its printable ASCII
    // shows, on the message thread and on the host's others.
    std::memcpy(p->state.bank[4].name, "Od\xff" "d\xe2\x82", 7);
    p->publishState();
    EXPECT_EQ(p->getProgramName(4), "Odd");
    juce::String fromAnotherThread;
    std::thread([&] { fromAnotherThread = p->getProgramName(4); }).join();
    EXPECT_EQ(fromAnotherThread, "Odd");
}

TEST(Programs, TheHostsSelectionWithinASecondOfARestoreIsIgnored) {
    auto a = make_processor();
    a->setPatchIndex(3);
    const juce::MemoryBlock block = save(*a);

    auto b = make_processor();
    b->setCurrentProgram(9);
    EXPECT_EQ(b->getCurrentProgram(), 9) << "before any restore a selection is taken at once";
    restore(*b, block);
    b->setCurrentProgram(7);
    EXPECT_EQ(b->state.bankIndex, 3u);
    EXPECT_EQ(std::memcmp(&b->state.currentPatch, &a->state.currentPatch, sizeof(patch_t)), 0);
    // As if 1.5 s went by since the restore.
    b->lastStateRestoreMs -= 1500;
    const uint64_t steps = b->undoHistory.position;
    b->setCurrentProgram(7);
    EXPECT_EQ(b->state.bankIndex, 7u);
    EXPECT_EQ(b->undoHistory.position, steps + 1);
    // A MIDI program change is no selection of the host's: it is taken at once.
    restore(*b, block);
    zorna_test::BlockRunner host(*b, 48000.0, 480);
    host.midi.addEvent(juce::MidiMessage::programChange(1, 11), 0);
    host.run(480);
    host.run(480);
    b->serviceAudioThread();
    EXPECT_EQ(b->state.bankIndex, 11u);
}

TEST(Programs, OtherThreadsAreAnsweredFromThePublishedState) {
    auto p = make_processor();
    p->setPatchName(4, "Four");
    p->setPatchIndex(4);
    std::snprintf(p->state.currentPatch.name, sizeof p->state.currentPatch.name, "Four edited");
    p->publishState();
    std::vector<std::string> names;
    int current = -1;
    std::thread host([&] {
        current = p->getCurrentProgram();
        for (int i : {0, 4, 199, 200}) names.push_back(p->getProgramName(i).toStdString());
    });
    host.join();
    EXPECT_EQ(current, 4);
    EXPECT_EQ(names, (std::vector<std::string>{p->state.bank[0].name, "Four edited", p->state.bank[199].name, ""}));
}

}  // namespace
