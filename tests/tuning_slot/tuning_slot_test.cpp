// Filling the processor's tuning slots: built-in tunings and imported files reach the slot as
// one undo step, the audio thread plays them from its next block, and a failed import leaves
// slot and history untouched.
#include "editor/shell/tuning_presets.h"
#include "editor/shell/zorna_tuning_slot.h"
#include "processor/processor_support.h"
#include "support/temp_dir.h"
#include "support/fake_mts.h"
#include "support/signal_analysis.h"
#include "support/tuning_dump.h"

#include <cmath>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

namespace {

using zorna_test::BlockRunner;
using zorna_test::TempDir;

// The stored value is one above the slot index, so 4 plays slot 3. The menu test below also uses
// 0, which follows the global slot, and 9, which selects the built-in table.
constexpr size_t kTuningByte = 6;  // the patch's tuning parameter: 1..8 plays slots 0..7

const std::string kData = std::string(ZORNA_TEST_DATA_DIR) + "/tuning/";

// Compares bytes without tolerance: a difference of one unit in one note is enough to make the
// tables unequal.
bool same_table(const tuning_table_t& a, const tuning_table_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::unique_ptr<ZornaProcessor> make_processor() {
    auto p = std::make_unique<ZornaProcessor>();
    zorna_test::settle(0);
    return p;
}

// An unknown name fails the test but still returns the first preset, so the caller has a valid
// reference and runs on.
const tuning_preset_t& preset(const char* name) {
    for (const tuning_preset_t& p : tuning_presets)
        if (std::string(p.name) == name) return p;
    ADD_FAILURE() << name;
    return tuning_presets[0];
}

TEST(TuningSlot, APresetFillsTheSlotAsOneUndoStepAndPlaysFromTheNextBlock) {
    auto p = make_processor();
    p->state.currentPatch.sections[kTuningByte] = 2;  // the patch plays slot 1
    p->publishState();
    BlockRunner host(*p, 48000.0, 480);
    host.run(480);
    // A copy, not a reference, since the slot itself is overwritten below and the old contents are
    // needed after the undo.
    const ZornaTuning_t before = *p->tuning(1);
    const uint64_t position = p->undoHistory.position;

    const tuning_preset_t& w = preset("WerckmeisterIII");
    ZornaSetTuning(*p, 1, w.name, w.definition());
    const tuning_table_t expected = w.definition().tuning_table();
    EXPECT_STREQ(p->tuning(1)->name, "WerckmeisterIII");
    EXPECT_TRUE(same_table(p->tuning(1)->table, expected));
    EXPECT_EQ(p->undoHistory.position, position + 1);
    EXPECT_STREQ(p->currentTuningName, "WerckmeisterIII");
    // The synth's table is read only after a block has run, because the change is due at the next
    // block. The same holds after the undo.
    host.run(480);
    EXPECT_TRUE(same_table(*p->synth.tuning_table, expected));

    p->undo();
    EXPECT_TRUE(same_table(p->tuning(1)->table, before.table));
    EXPECT_STREQ(p->tuning(1)->name, before.name);
    host.run(480);
    EXPECT_TRUE(same_table(*p->synth.tuning_table, before.table));
}

TEST(TuningSlot, NamesAreFilteredTrimmedAndCutToWholeCharacters) {
    struct Case {
        // `slot` is the number passed in and `stored_in` the one that should receive the tuning;
        // they differ only for the out-of-range row.
        uint64_t slot, stored_in;
        const char* name;
        const char* stored;
    };
    // A stored name holds at most 15 bytes. Sixteen letters lose the last one, while 13 letters
    // and the two-byte degree sign fill the 15 exactly and only the Z goes. Tabs and tildes are
    // removed, and spaces at both ends are trimmed.
    const Case cases[] = {
        {0, 0, "A4=432Hz", "A4=432Hz"},
        {3, 3, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO"},
        // The degree sign is two bytes: 14 letters and it make 16 bytes, so it goes.
        {4, 4, "ABCDEFGHIJKLMN\xC2\xB0", "ABCDEFGHIJKLMN"},
        {5, 5, "ABCDEFGHIJKLM\xC2\xB0Z", "ABCDEFGHIJKLM\xC2\xB0"},
        {6, 6, "  tab\tand~tilde  ", "tabandtilde"},
        {7, 7, "~~~", ""},
        {12, 0, "beyond", "beyond"},  // slots above 7 mean slot 0
    };
    auto p = make_processor();
    for (const Case& c : cases) {
        ZornaSetTuning(*p, c.slot, c.name, tuning_definition_make(TUNING_KIND_NONE));
        EXPECT_STREQ(p->tuning(c.stored_in)->name, c.stored) << c.name;
        EXPECT_TRUE(same_table(p->tuning(c.stored_in)->table, tuning_table_identity()));
    }
    // A new processor starts at position 0 and each call adds one step, including those whose name
    // was shortened or emptied.
    EXPECT_EQ(p->undoHistory.position, std::size(cases));
}

TEST(TuningSlot, ADumpFileLandsInTheChosenSlotAndUndoRestoresIt) {
    TempDir dir;
    auto p = make_processor();
    // Fills the slot first, so that the undo has to bring back something other than the identity
    // table.
    ZornaSetTuning(*p, 2, "Old", preset("Pythagorean").definition());
    const ZornaTuning_t before = *p->tuning(2);
    const uint64_t position = p->undoHistory.position;

    // The dump is preceded by four other bytes and the extension is in capitals; the import has to
    // cope with both.
    const std::string file = dir.write("dump.SYX", std::string("\xB0\x07\x64\xFE") + zorna_test::dump("Sruti"));
    const tuning_import_result_t r = tuning_import_files({file});
    ASSERT_TRUE(ZornaApplyTuningImport(*p, 2, r)) << r.message;
    EXPECT_STREQ(p->tuning(2)->name, "Sruti");
    for (unsigned n = 0; n < 128; ++n) {
        // The test dump places each note one semitone up, and the mask wraps note 127 to 0. The
        // fraction 0x2001 is 8193 of 16384, just over half a semitone.
        EXPECT_EQ(p->tuning(2)->table.semitones[n], (n + 1) & 0x7F);
        EXPECT_EQ(p->tuning(2)->table.fractions[n], 0x2001);
    }
    EXPECT_EQ(p->undoHistory.position, position + 1);
    for (uint64_t other : {0, 1, 3, 7}) EXPECT_TRUE(same_table(p->tuning(other)->table, tuning_table_identity()));

    p->undo();
    EXPECT_TRUE(same_table(p->tuning(2)->table, before.table));
    EXPECT_STREQ(p->tuning(2)->name, "Old");
}

TEST(TuningSlot, AScaleFileFillsTheSlotUnderItsName) {
    auto p = make_processor();
    const tuning_import_result_t r = tuning_import_files({kData + "19tet.scl", kData + "a432.kbm"});
    ASSERT_TRUE(ZornaApplyTuningImport(*p, 4, r)) << r.message;
    EXPECT_STREQ(p->tuning(4)->name, "19tet");
    // The import only builds a result; applying it must put that table in the slot unchanged.
    EXPECT_TRUE(same_table(p->tuning(4)->table, r.table));

    const tuning_import_result_t m = tuning_import_files({kData + "a432.kbm"});
    ASSERT_TRUE(ZornaApplyTuningImport(*p, 5, m)) << m.message;
    EXPECT_STREQ(p->tuning(5)->name, "a432");
}

TEST(TuningSlot, BadFilesGiveTheirMessageAndLeaveSlotAndHistoryAlone) {
    TempDir dir;
    const std::string sparse = dir.file("huge.scl");
    {
        const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Extends the empty file to 2 GiB without writing any data. The cast comes before the
        // shift because 2 << 30 does not fit a 32-bit int.
        ASSERT_EQ(::ftruncate(fd, (off_t)2 << 30), 0);
        ::close(fd);
    }
    const std::string fifo = dir.file("pipe.syx");
    // Nothing ever writes to this pipe. An ordinary blocking open for reading would wait for a
    // writer, so the import has to refuse it without hanging.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string binary(std::string("\x00\x01\xFF\xFE\x7F\x80\n\x00\x13", 9) + std::string(300, '\xC3'));

    const std::string scl = std::string(TUNING_MSG_BAD_SCL) + "\n";
    const std::string kbm = std::string(TUNING_MSG_BAD_KBM) + "\n";
    struct Case {
        std::vector<std::string> files;  // written into the folder when content is given
        const char* content;
        std::string message;  // the message, or its first line and the start of the second
    };
    const std::string good_kbm = "0\n0\n127\n60\n69\n440.0\n0\n";
    const std::vector<Case> cases = {
        {{"empty.scl"}, "", TUNING_MSG_NO_SCALA},
        {{"zero.scl"}, "d\n0\n", scl + "Line 2:"},
        {{"negative.scl"}, "d\n-12\n", scl + "Line 2:"},
        {{"short.scl"}, "d\n3\n100.0\n200.0\n", scl + "At the end of the file:"},
        {{"p0.scl"}, "d\n2\n3/0\n2/1\n", scl + "Line 3:"},
        {{"garbage.scl"}, "this is\nnot a scale\n", scl + "Line 2:"},
        {{"bignum.scl"}, "d\n1\n1e999999.0\n", scl + "Line 3:"},
        {{"nan.scl"}, "d\n1\nnan.0\n", scl + "Line 3:"},
        {{"binary.scl"}, nullptr, scl + "Line 2:"},
        {{"out.kbm"}, "0\n0\n127\n60\n128\n440.0\n0\n", kbm + "Line 5:"},
        {{"freq.kbm"}, "0\n0\n127\n60\n69\n-1.0\n0\n", kbm + "Line 6:"},
        {{"size.kbm"}, "2000\n0\n127\n60\n69\n440.0\n0\n", kbm + "Line 1:"},
        {{"unmapped.kbm"}, "2\n0\n127\n60\n69\n440.0\n0\n0\nx\n", TUNING_MSG_CANNOT_COMBINE},
        {{"huge.scl"}, "", TUNING_MSG_TOO_LARGE},  // the sparse file made above
        {{"pipe.syx"}, "", TUNING_MSG_UNREADABLE},
        {{"missing.syx"}, "", TUNING_MSG_UNREADABLE},
        {{"patch.syx"}, "\xF0\x00\x21\x7F\x70\x10\x01\x11\x11\xF7", TUNING_MSG_NOT_TUNING},
        {{"a.txt"}, "", TUNING_MSG_NO_FILES},
        {{"a.scl", "b.scl"}, "", TUNING_MSG_TWO_SCL},
        {{"a.scl", "b.syx"}, "", TUNING_MSG_SYX_WITH_OTHERS},
    };
    auto p = make_processor();
    // Gives the target slot contents of its own, so that a failed import that cleared it would be
    // noticed.
    ZornaSetTuning(*p, 6, "Kept", preset("Fokker").definition());
    // Snapshots all slots, not just slot 6, so a write to the wrong slot shows as well.
    ZornaTuning_t before[ZORNA_TUNING_SLOTS];
    std::memcpy(before, p->state.tunings, sizeof before);
    const uint64_t position = p->undoHistory.position, newest = p->undoHistory.newest;

    for (const Case& c : cases) {
        std::vector<std::string> paths;
        for (const std::string& f : c.files) {
            const bool made = f == "huge.scl" || f == "pipe.syx";
            // These paths are passed on without writing a file. The rows with several names and
            // the .txt row are refused for their names alone, so their files need not exist.
            if (made || f == "missing.syx" || c.files.size() > 1 || f == "a.txt")
                paths.push_back(made ? (f == "huge.scl" ? sparse : fifo) : dir.file(f));
            else
                paths.push_back(dir.write(f, c.content ? std::string(c.content) : binary));
        }
        const tuning_import_result_t r = tuning_import_files(paths);
        EXPECT_FALSE(ZornaApplyTuningImport(*p, 6, r)) << c.files[0];
        EXPECT_EQ(r.message.substr(0, c.message.size()), c.message) << c.files[0] << ": " << r.message;
        EXPECT_EQ(std::memcmp(before, p->state.tunings, sizeof before), 0) << c.files[0];
        EXPECT_EQ(p->undoHistory.position, position) << c.files[0];
        EXPECT_EQ(p->undoHistory.newest, newest) << c.files[0];
    }
}

// Fundamental of a held note after the fade-in, at 48 kHz.
double played_pitch(ZornaProcessor& p, int note) {
    // Plays 150 blocks of 480 samples, 1.5 s at 48 kHz, and measures a window inside them.
    p.prepareToPlay(48000.0, 480);
    juce::AudioBuffer<float> buffer(2, 480);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), 0);
    std::vector<float> left;
    for (int k = 0; k < 150; ++k) {
        buffer.clear();
        p.processBlock(buffer, midi);
        // The note-on belongs to the first block only; left in the buffer, it would start the note
        // again every 10 ms.
        midi.clear();
        left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 480);
    }
    // The window starts at sample 28800, or 0.6 s, and is 24000 samples long. It ends at 52800,
    // within the 72000 rendered.
    const size_t from = 48000 * 6 / 10, n = 48000 / 2;
    // A pitch taken from near silence would mean nothing, so the level is checked first.
    EXPECT_GT(zorna_test::rms(left.data() + from, n), 0.01);
    return zorna_test::fundamental(left.data() + from, n, 48000.0);
}

TEST(TuningSlot, ANoteThroughASlotFromTheNineteenToneFileSoundsAtItsFrequency) {
    auto p = make_processor();
    const tuning_import_result_t r = tuning_import_files({kData + "19tet.scl"});
    ASSERT_TRUE(ZornaApplyTuningImport(*p, 3, r)) << r.message;
    p->state.currentPatch.sections[kTuningByte] = 4;  // slot 3
    p->publishState();
    // Degree 0 on middle C: note 70 is ten 19ths of an octave above it.
    const double expected = 261.62556530059874 * std::pow(2.0, 10.0 / 19.0);
    // About 376.8 Hz, against 466.2 Hz for note 70 in equal temperament, so half a hertz of
    // tolerance cannot confuse the two.
    EXPECT_NEAR(played_pitch(*p, 70), expected, 0.5);

    // The saved state carries the slot's name and table to another processor.
    juce::MemoryBlock saved;
    // Saved before the undo below, while slot 3 still holds the imported scale.
    p->getStateInformation(saved);
    auto q = make_processor();
    q->setStateInformation(saved.getData(), (int)saved.getSize());
    EXPECT_STREQ(q->tuning(3)->name, "19tet");
    EXPECT_TRUE(same_table(q->tuning(3)->table, r.table));

    // Undo brings back the slot as it was, and the note with it.
    p->undo();
    EXPECT_STREQ(p->tuning(3)->name, "");
    EXPECT_TRUE(same_table(p->tuning(3)->table, tuning_table_identity()));
    // With the identity table, note 70 is one semitone above A4, about 466.2 Hz. The patch was not
    // changed back; only the slot's contents moved the pitch.
    EXPECT_NEAR(played_pitch(*p, 70), 440.0 * std::pow(2.0, 1.0 / 12.0), 0.5);
}

TEST(TuningSlot, TheMenuFollowsTheProcessorAndItsExternalTuning) {
    FakeMts fake;
    ASSERT_TRUE(fake.bind());
    auto p = make_processor();
    // The processor gets the fake library as its MTS-ESP runtime, so the test can switch the
    // master on through `fake`.
    p->useMTSRuntime(zorna_mts_runtime::load(ZORNA_FAKE_MTS_LIBRARY));
    ZornaSetTuning(*p, 1, "WerckmeisterIII", preset("WerckmeisterIII").definition());
    p->setGlobalTuningIndex(3);
    p->state.currentPatch.sections[kTuningByte] = 2;  // slot 1 in use
    p->publishState();

    // Builds the menu state and items anew on each call, so every check sees the processor as it
    // is at that moment. A ticked item ends in " *".
    auto texts = [&] {
        std::vector<std::string> out;
        for (const tuning_menu_item_t& i : tuning_menu_items(ZornaTuningMenuState(*p)))
            out.push_back(i.kind == tuning_menu_item_t::separator ? "---" : i.text + (i.ticked ? " *" : ""));
        return out;
    };
    EXPECT_EQ(texts(), (std::vector<std::string>{"MTS-ESP Client", "---", "TUN1", "TUN2 WerckmeisterIII *", "TUN3",
                                                 "TUN4 (global)", "TUN5", "TUN6", "TUN7", "TUN8"}));
    // The patch follows the global slot: the global one is ticked.
    p->state.currentPatch.sections[kTuningByte] = 0;
    p->publishState();
    // Index 5 is slot 3, as the client item and the separator come first.
    EXPECT_EQ(texts()[5], "TUN4 (global) *");
    // The built-in table: nothing ticked.
    p->state.currentPatch.sections[kTuningByte] = 9;
    p->publishState();
    for (const std::string& t : texts()) EXPECT_EQ(t.find('*'), std::string::npos) << t;

    p->setMTSESPEnabled(true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"MTS-ESP Client *"}));
    // External tuning is already on here, so the only change is the master appearing, and that
    // adds the status line.
    fake.setMaster(true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"MTS-ESP Client *", "(connected)"}));
    p->setMTSESPEnabled(false);
    // Switching external tuning off brings back the client item, the separator and the eight
    // slots, even though the master is still there.
    EXPECT_EQ(texts().size(), 10u);
}

}  // namespace
