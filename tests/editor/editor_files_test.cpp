// Patch and bank files through the editor window: the file corpus a person may hand the
// imports, each giving its patch or bank with one undo step or its message box and no change
// at all; the exports and their failures; the choosers answered as a person does, by typing
// into the framework's dialog; the drop rules of the window and of the pages; the manual and
// the About box.
#include <gtest/gtest.h>

#include "editor/components/kul_markup_display.h"
#include "editor/shell/patch_files.h"
#include "editor/shell/zorna_manual.h"
#include "editor/shell/zorna_processor_editor.h"
#include "patch/patch_bank.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"
#include "patch/patch_name.h"
#include "patch/patch_sysex.h"
#include "processor/zorna_settings.h"
#include "probes.h"
#include "editor_window_fixture.h"
#include "test_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

using namespace zorna_test;

namespace {

// The wrapper type scope is declared before the processor and lives to the end of the function, so
// it covers the whole constructor. The settings are written here, before the caller builds an
// editor on the processor.
std::unique_ptr<ZornaProcessor> makeProcessor(bool standalone = false) {
    WrapperTypeScope scope(standalone ? juce::AudioProcessor::wrapperType_Standalone : juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<ZornaProcessor>();
    auto* s = p->appProperties.getUserSettings();
    s->setValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, true);
    s->setValue(ZORNA_SETTING_FEEDBACK_SPEED, 2);
    s->setValue(ZORNA_SETTING_DID_FIRST_RUN, true);
    // The About box test stores an appearance under this key, so it is removed to have every
    // processor start without a stored choice.
    s->removeValue(ZORNA_SETTING_APPEARANCE);
    return p;
}

// The string is built from the iterator pair and not from a C string, so zero bytes inside the
// data are kept.
std::string str(std::vector<unsigned char> const& v) { return std::string(v.begin(), v.end()); }

// Collects the offset of each 0xF0, the MIDI byte that opens a system exclusive message. Data
// bytes inside such a message stay below 0x80, so they cannot be taken for a start. For the bytes
// F0 01 F7 F0 02 F7 the result is {0, 3}. The cast matters where char is signed: 0xF0 would
// otherwise compare as -16 and never match.
std::vector<size_t> messageStarts(std::string const& bytes) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < bytes.size(); ++i)
        if ((unsigned char)bytes[i] == 0xF0) starts.push_back(i);
    return starts;
}

// The whole name buffer is compared, including what follows the terminating zero. Two names that
// read the same but differ in those trailing bytes count as different patches.
bool samePatch(patch_t const& a, patch_t const& b) {
    return std::memcmp(a.sections, b.sections, PATCH_SECTIONS_SIZE) == 0 && std::memcmp(a.name, b.name, PATCH_NAME_SIZE) == 0;
}

// Both pointers must lead to ZORNA_BANK_SIZE patches, since no length is passed. The comparison
// stops at the first slot that differs.
bool sameBank(patch_t const* a, patch_t const* b) {
    for (size_t i = 0; i < ZORNA_BANK_SIZE; ++i)
        if (!samePatch(a[i], b[i])) return false;
    return true;
}

// What a failure must leave alone.
struct Observed {
    // Copies and not references, so they keep the old contents while the processor's own bank is
    // overwritten.
    std::vector<patch_t> bank;
    patch_t current;
    uint64_t bankIndex, undoPosition, undoNewest;

    // Takes the state at the moment of construction. A test must first finish its own preparation,
    // such as choosing a slot or resetting the bank, or those changes would be reported as caused
    // by the step under test.
    explicit Observed(ZornaProcessor const& p)
        : bank(p.state.bank, p.state.bank + ZORNA_BANK_SIZE),
          current(p.state.currentPatch),
          bankIndex(p.state.bankIndex),
          undoPosition(p.undoHistory.position),
          undoNewest(p.undoHistory.newest) {}

    // After an undo the step undone stays as the redo step: `newest` is not compared.
    void expectUnchanged(ZornaProcessor const& p, bool redoAdded = false) const {
        // The checks are EXPECTs, so one failure still lets the others report, and a broken case
        // shows everything that moved.
        EXPECT_TRUE(samePatch(p.state.currentPatch, current)) << "the current patch changed";
        EXPECT_TRUE(sameBank(p.state.bank, bank.data())) << "the bank changed";
        EXPECT_EQ(p.state.bankIndex, bankIndex);
        EXPECT_EQ(p.undoHistory.position, undoPosition) << "an undo step was recorded";
        // With position 3 before an import, the import brings it to 4 and the undo back to 3,
        // while `newest` still counts the step undone. Callers that have just called undo
        // therefore pass true; after a failed or cancelled action the default holds both numbers
        // to their old values.
        if (!redoAdded) EXPECT_EQ(p.undoHistory.newest, undoNewest);
    }
};

// A folder of the test's own, removed with everything in it.
struct Folder {
    // createTempFile only makes up an unused name that ends in this text. Nothing exists on disk
    // until the constructor creates the directory.
    juce::File dir = juce::File::createTempFile("zorna-files");
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
    // Writes the bytes as they are, replacing a file of the same name, and returns the full path
    // in the form the editor's import methods take.
    std::string write(juce::String const& name, std::string const& bytes) const {
        // Not juce::File::replaceWithData, which deletes the file for no bytes.
        const std::string path = dir.getChildFile(name).getFullPathName().toStdString();
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Gives the full path without creating anything, which serves both for files that must be
    // missing and for export targets.
    std::string path(juce::String const& name) const { return dir.getChildFile(name).getFullPathName().toStdString(); }
};

// The shared ground of most tests here: a fresh processor with its editor in a window for each
// test, and helpers that read or close whatever dialog is modal.
class EditorFiles : public EditorInWindow {
protected:
    void SetUp() override { openEditor(makeProcessor()); }
    // Dialogs go first. A test that stopped at a failed ASSERT may leave one open, and it should
    // not stay modal while the editor is taken down.
    void TearDown() override {
        closeAlerts();
        closeEditor();
    }

    // The message box the last failure posted: its title and message, then closed.
    std::string takeAlert() {
        // The box is looked for only after messages have run, so that one posted asynchronously
        // has time to appear.
        pumpMessages(40);
        auto* modal = dynamic_cast<KULAlertWindow*>(juce::Component::getCurrentlyModalComponent());
        // A plain text stands in for the missing box, so the caller's comparison fails with a
        // readable message and no null pointer is followed.
        if (modal == nullptr) return "(no message box)";
        // The text is copied out before the box is dismissed, because the box may be deleted once
        // its modal state ends.
        const std::string text = modal->getDescription().toStdString();
        modal->exitModalState(1);
        pumpMessages(40);
        return text;
    }
    // Dismisses one modal component per pass, so up to five stacked ones are closed, the topmost
    // first. The fixed count ends the loop even if a dialog refuses to go, and passes with nothing
    // modal do nothing.
    void closeAlerts() {
        for (int i = 0; i < 5; ++i)
            if (auto* m = juce::Component::getCurrentlyModalComponent()) {
                m->exitModalState(0);
                pumpMessages(30);
            }
    }

    // A patch different from the current one, as an import gives it back.
    patch_t otherPatch(unsigned slot) const { return p->state.bank[slot]; }

};

// The current patch's stored name, as a file or the clipboard could have set it.
void setCurrentName(ZornaProcessor& p, const char* name) {
    // Clearing the whole buffer first leaves no remains of a longer old name. The copy then takes
    // at most one byte less than the buffer, so the last byte stays zero and an overlong name is
    // cut.
    std::memset(p.state.currentPatch.name, 0, sizeof p.state.currentPatch.name);
    std::memcpy(p.state.currentPatch.name, name, std::min(std::strlen(name), sizeof p.state.currentPatch.name - 1));
}

// Joins the two parts the way KULAlertWindow's description gives them, \"title. message\", so that
// the result can be compared with takeAlert().
std::string alertText(const char* title, const char* message) { return std::string(title) + ". " + message; }

// --- Imports ---------------------------------------------------------------------------------------------

TEST_F(EditorFiles, PatchFilesThatImportAreOneUndoStep) {
    Folder folder;
    const patch_t lead = otherPatch(5);
    // Without this difference the import could do nothing at all and still appear to succeed.
    ASSERT_FALSE(samePatch(lead, p->state.currentPatch));
    const std::string exported = str(KULDataFromPatch(lead));
    unsigned char record[1024];
    // The other accepted form: the bare 1024-byte record, with no system exclusive messages around
    // it.
    patch_write(lead, record);
    const std::string raw(reinterpret_cast<const char*>(record), sizeof record);
    std::string withClock;
    // Puts F8 and FE after every byte, so F0 00 becomes F0 F8 FE 00 F8 FE. Both are MIDI real-time
    // bytes, which may arrive in the middle of a system exclusive message, and the import has to
    // skip them.
    for (char c : exported) withClock += std::string(1, c) + "\xF8\xFE";
    std::string model71 = exported, model72 = exported;
    // Changes the fifth byte of every message, at offset 4 from its F0. The values 0x71 and 0x72
    // must import like the original, while 0x73 in the same place is refused in the next test. The
    // offsets found in `exported` fit both copies because no byte is added or removed.
    for (size_t s : messageStarts(exported)) model71[s + 4] = 0x71, model72[s + 4] = 0x72;

    const struct {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"exported.zornakez-patch", exported},   {"raw.zornakez-patch", raw}, {"raw.zornakez-patch.syx", raw},
        {"RAW.SYX", raw},                        {"clock.syx", withClock},    {"m71.syx", model71},
        {"m72.zornakez-patch", model72},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case starts from another slot, so that the import is seen to change something.
        p->setPatchIndex(9);
        pumpMessages(30);
        // Taken after the move to slot 9, so the undo below is expected to return to slot 9 with
        // its own patch.
        const Observed before(*p);
        EXPECT_TRUE(e->importPatchFromFilename(folder.write(c.file, c.bytes)));
        pumpMessages(30);
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr) << "no message box";
        EXPECT_TRUE(samePatch(p->state.currentPatch, lead));
        EXPECT_TRUE(samePatch(p->state.bank[9], lead)) << "the slot of the current index takes the patch";
        // Exactly one step, although both the current patch and its slot in the bank have changed.
        EXPECT_EQ(p->undoHistory.position, before.undoPosition + 1);
        EXPECT_TRUE(e->undoButton.isEnabled());
        p->undo();
        pumpMessages(30);
        // This also proves slot 9 restored in the bank, so the next case starts from the same
        // contents.
        before.expectUnchanged(*p, true);
    }
}

TEST_F(EditorFiles, FilesThatFailChangeNothing) {
    Folder folder;
    const std::string exported = str(KULDataFromPatch(otherPatch(5)));
    std::string model73 = exported;
    // The only difference from a valid export is this one byte per message, so a refusal can come
    // from nothing else.
    for (size_t s : messageStarts(exported)) model73[s + 4] = 0x73;
    // Cuts just before the last F0. Every message that remains is whole, and the last one is
    // missing altogether.
    const std::string truncated = exported.substr(0, messageStarts(exported).back());

    const std::string sparse = folder.path("huge.zornakez-bank");
    {
        const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Sets a length of 2 x 2^30 = 2147483648 bytes without writing any data, so the file is
        // huge by its size but takes almost no disk space. The shift is done in off_t because the
        // result does not fit a 32-bit int.
        ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
        ::close(fd);
    }
    const std::string sparsePatch = folder.path("huge.syx");
    // The same huge file under a patch extension. The link itself is tiny, so the \"too large\"
    // answer shows that the size of its target is what counts.
    ASSERT_EQ(::symlink(sparse.c_str(), sparsePatch.c_str()), 0);
    const std::string fifo = folder.path("fifo.syx");
    // An ordinary open for reading on a FIFO waits until some process opens it for writing, and
    // none does here. An import that opened it that way would hang the test instead of giving its
    // message.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = folder.path("folder.zornakez-bank");
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);

    enum Kind { patch, bank };
    // Each entry names the import to call, the path and the one message expected. The extension
    // alone does not make a file valid: an exported patch named as a bank is still refused. An
    // empty file counts as wrong content, while a missing file, a folder and a FIFO count as
    // unreadable.
    const struct {
        Kind kind;
        std::string path;
        const char* message;
    } cases[] = {
        {patch, folder.write("m73.syx", model73), PATCH_FILES_MSG_NOT_PATCH},
        {patch, folder.write("truncated.syx", truncated), PATCH_FILES_MSG_NOT_PATCH},
        {patch, folder.write("text.syx", "F0 00 20 29 70 10 ... not bytes\n"), PATCH_FILES_MSG_NOT_PATCH},
        {patch, folder.write("empty.zornakez-patch", ""), PATCH_FILES_MSG_NOT_PATCH},
        {patch, sparsePatch, PATCH_FILES_MSG_TOO_LARGE},
        {patch, fifo, PATCH_FILES_MSG_UNREADABLE},
        {patch, directory, PATCH_FILES_MSG_UNREADABLE},
        {patch, folder.path("missing.syx"), PATCH_FILES_MSG_UNREADABLE},
        {bank, folder.write("short.zornakez-bank", std::string(199, 'b')), PATCH_FILES_MSG_NOT_BANK},
        {bank, folder.write("empty.zornakez-bank", ""), PATCH_FILES_MSG_NOT_BANK},
        {bank, folder.write("patch.zornakez-bank", exported), PATCH_FILES_MSG_NOT_BANK},
        {bank, sparse, PATCH_FILES_MSG_TOO_LARGE},
        {bank, fifo, PATCH_FILES_MSG_UNREADABLE},
        {bank, directory, PATCH_FILES_MSG_UNREADABLE},
    };
    // Set once for the whole table. No case may change anything, so no case needs a fresh start.
    p->setPatchIndex(3);
    pumpMessages(30);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        // Taken anew for each case, so a change is reported under the path that caused it and not
        // again under the ones that follow.
        const Observed before(*p);
        const bool ok = c.kind == patch ? e->importPatchFromFilename(c.path) : e->importBankFromFilename(c.path);
        EXPECT_FALSE(ok);
        // Closes the box as well as reading it, which the next import and the check for an enabled
        // editor depend on.
        EXPECT_EQ(takeAlert(), alertText(PATCH_FILES_IMPORT_FAILED, c.message));
        before.expectUnchanged(*p);
        EXPECT_TRUE(e->isEnabled()) << "usable again once the message box is closed";
    }
}

TEST_F(EditorFiles, AnExportedBankReadsBackAndUndoBringsTheOldBankBack) {
    Folder folder;
    // A copy of the bank before anything is changed, used both to check the file and to check the
    // import.
    const std::vector<patch_t> factory(p->state.bank, p->state.bank + ZORNA_BANK_SIZE);
    const std::string path = folder.path("all.zornakez-bank");
    ASSERT_TRUE(e->exportBankToFile(path));
    // The file is the bank image of the 200 patches.
    std::vector<patch_t> read(ZORNA_BANK_SIZE);
    // Reads the file into a separate buffer without going through the editor, so the export is
    // proved on its own before the import relies on it.
    EXPECT_TRUE(bank_file_import(path, read.data()).ok);
    EXPECT_TRUE(sameBank(read.data(), factory.data()));

    p->resetBank();  // every slot the default patch
    p->setPatchIndex(4);
    pumpMessages(30);
    const Observed before(*p);
    // Makes sure the reset really changed the bank; otherwise the import below could pass without
    // doing anything.
    ASSERT_FALSE(sameBank(p->state.bank, factory.data()));
    EXPECT_TRUE(e->importBankFromFilename(path));
    pumpMessages(30);
    EXPECT_TRUE(sameBank(p->state.bank, factory.data()));
    // A bank import moves from slot 4 to slot 0 and makes the first imported patch the current
    // one. The undo must take back all three: bank, index and current patch.
    EXPECT_EQ(p->state.bankIndex, 0u);
    EXPECT_TRUE(samePatch(p->state.currentPatch, factory[0]));
    EXPECT_EQ(p->undoHistory.position, before.undoPosition + 1);
    p->undo();
    pumpMessages(30);
    before.expectUnchanged(*p, true);
}

// --- Exports ---------------------------------------------------------------------------------------------

TEST_F(EditorFiles, ExportsWriteTheFileOrSayWhyNot) {
    Folder folder;
    p->setPatchIndex(6);
    pumpMessages(30);
    const std::string patchPath = folder.path("six.zornakez-patch");
    ASSERT_TRUE(e->exportCurrentPatchToFile(patchPath));
    std::string written;
    {
        // The file is read back as raw bytes, zeros included, for an exact comparison with the
        // data made from the current patch.
        juce::MemoryBlock block;
        ASSERT_TRUE(juce::File(patchPath).loadFileAsData(block));
        written.assign(static_cast<const char*>(block.getData()), block.getSize());
    }
    EXPECT_EQ(written, str(KULDataFromPatch(p->state.currentPatch)));

    // The buffer starts at the capacity needed for a full bank and is then cut to the length
    // patch_bank_write returns. That length is what the error text below quotes.
    std::vector<unsigned char> image(patch_bank_image_capacity(ZORNA_BANK_SIZE));
    image.resize(patch_bank_write(p->state.bank, ZORNA_BANK_SIZE, image.data()));
    const std::string bankWriteFailed = "Unable to write the file contents (" + std::to_string(image.size()) + " bytes).";

    const Observed before(*p);
    // Two different failures for each kind of export. A path inside a folder that does not exist
    // cannot be opened. The Linux device /dev/full opens normally and then fails each write as if
    // the disk were full. For a bank, the write failure names the number of bytes, so that message
    // is built at run time.
    const struct {
        bool bank;
        std::string path;
        std::string message;
    } cases[] = {
        {false, folder.path("missing/x.zornakez-patch"), PATCH_FILES_MSG_CANNOT_OPEN},
        {true, folder.path("missing/x.zornakez-bank"), PATCH_FILES_MSG_CANNOT_OPEN},
        {false, "/dev/full", PATCH_FILES_MSG_CANNOT_WRITE},
        {true, "/dev/full", bankWriteFailed},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(c.bank ? e->exportBankToFile(c.path) : e->exportCurrentPatchToFile(c.path));
        EXPECT_EQ(takeAlert(), alertText(PATCH_FILES_EXPORT_FAILED, c.message.c_str()));
        before.expectUnchanged(*p);
    }
}

TEST_F(EditorFiles, TheDefaultExportNames) {
    // The colon and the slash are dropped and not replaced, while the space stays: \"Lead: A/B\"
    // gives \"Lead AB\".
    setCurrentName(*p, "Lead: A/B");
    EXPECT_EQ(e->defaultPatchExportName(), "Lead AB.zornakez-patch");

    p->setPatchIndex(11);
    // Set after the slot is chosen, so that the change of slot cannot replace it. Nothing of this
    // name is usable in the file name, which forces the fallback name.
    setCurrentName(*p, "()()");
    const std::string name = e->defaultPatchExportName().toStdString();
    // The fallback counts slots from one, so index 11 gives 12, followed by the date and the time.
    // The clock is not fixed here, so only the shape is checked; a name ending in 14h05 before the
    // extension would match.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(ZornaQPatch12-\d{4}-\d\d-\d\d-\d\dh\d\d\.zornakez-patch)"))) << name;
}

// --- The choosers, answered through the framework's dialog ----------------------------------------------

namespace {

// Searches depth first, starting with the component itself and taking children in order, and
// returns the first match or null. The result still belongs to the component tree and is valid
// only while the dialog exists.
template <typename T>
T* findChild(juce::Component& c) {
    if (auto* t = dynamic_cast<T*>(&c)) return t;
    for (auto* child : c.getChildren())
        if (auto* t = findChild<T>(*child)) return t;
    return nullptr;
}

// Same search order as findChild, but only a TextButton whose label equals the text exactly is
// accepted, so \"cancel\" would not find \"Cancel\".
juce::Button* findButton(juce::Component& c, juce::String const& text) {
    if (auto* b = dynamic_cast<juce::TextButton*>(&c); b != nullptr && b->getButtonText() == text) return b;
    for (auto* child : c.getChildren())
        if (auto* b = findButton(*child, text)) return b;
    return nullptr;
}

// Types `text` into the chooser's file name box key by key and presses Return. The keys go to
// the box itself: the dialog's window gets the display's focus asynchronously and hands it to
// a component of its own choice, which would make the test depend on timing.
void typeIntoChooser(juce::FileBrowserComponent& browser, juce::String const& text) {
    // Only direct children of the browser are considered, and if several visible text boxes
    // existed the last would be taken.
    juce::TextEditor* box = nullptr;
    for (auto* child : browser.getChildren())
        if (auto* t = dynamic_cast<juce::TextEditor*>(child); t != nullptr && t->isVisible()) box = t;
    // A failed ASSERT leaves this helper only; the calling test goes on after it.
    ASSERT_NE(box, nullptr);
    // Whatever the box proposed goes first, as a person selects it and types over it.
    box->selectAll();
    // Key code 0 with no modifiers leaves the character alone to carry the input. The text must
    // not be empty: with nothing typed, the selected proposal would remain and the check below
    // would fail. The export test therefore uses the Save button for its untyped case.
    for (auto ch : text) EXPECT_TRUE(box->keyPressed(juce::KeyPress(0, {}, ch)));
    pumpMessages(20);
    // Checked before Return, so a character the box filters out is reported here and not as a
    // puzzling wrong file later.
    EXPECT_EQ(box->getText(), text);
    EXPECT_TRUE(box->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    pumpMessages(40);
}

}  // namespace

TEST_F(EditorFiles, ThePatchImportChooserTakesATypedPath) {
    Folder folder;
    const patch_t lead = otherPatch(8);
    // The name holds a colon, a space and an upper-case extension, all of which must survive
    // typing and still lead to this file.
    const std::string path = folder.write("Typed: Lead.SYX", str(KULDataFromPatch(lead)));
    // Of these, the first two count as patch files. With the typed one that makes the three rows
    // expected below; the bank and the text file must be filtered out.
    for (const char* other : {"b.zornakez-patch", "C.ZornaKez-Patch.syx", "d.zornakez-bank", "e.txt"})
        folder.write(other, "x");
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Returns while the dialog is still open; the import itself happens later, when the dialog is
    // answered and messages are pumped.
    e->importToCurrentPatch();
    pumpMessages(100);
    EXPECT_FALSE(e->isEnabled());
    EXPECT_TRUE(e->overlay.isShown());
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(dialog, nullptr) << "the framework's own dialog";
    EXPECT_EQ(dialog->getName(), "Import patch");
    EXPECT_TRUE(dialog->isOnDesktop()) << "a window of its own, not a child of the disabled editor";
    auto* browser = findChild<juce::FileBrowserComponent>(*dialog);
    ASSERT_NE(browser, nullptr);
    // The path goes in, Return moves to its folder and keeps the name, Return again opens it.
    typeIntoChooser(*browser, juce::String(path));
    // The first Return may already have opened the file and closed the dialog. The folder and the
    // list can be checked only if it is still there.
    if (juce::Component::getCurrentlyModalComponent() == dialog) {
        EXPECT_EQ(browser->getRoot(), folder.dir);
        // The list shows the patch files of the folder in any case, and nothing else.
        auto* list = findChild<juce::FileListComponent>(*browser);
        ASSERT_NE(list, nullptr);
        // The framework fills the list in the background, so the row count is polled, for at most
        // 100 rounds, instead of being read once.
        for (int i = 0; i < 100 && list->getModel()->getNumRows() < 3; ++i) pumpMessages(20);
        EXPECT_EQ(list->getModel()->getNumRows(), 3);
        auto* box = findChild<juce::TextEditor>(*browser);
        ASSERT_NE(box, nullptr);
        box->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    }
    pumpMessages(150);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_TRUE(e->isEnabled());
    EXPECT_FALSE(e->overlay.isShown());
    EXPECT_TRUE(samePatch(p->state.currentPatch, lead));
    // The current directory belongs to the whole process, and a plug-in shares that process with
    // its host, so browsing to another folder must not move it.
    EXPECT_EQ(juce::File::getCurrentWorkingDirectory(), cwd);
}

// The clicks the console host's test makes, in the editor's coordinates: File > Import
// Patch..., the path typed, then Edit > Undo.
TEST_F(EditorFiles, ImportPatchFromTheFileMenuAndUndoFromTheEditMenu) {
    Folder folder;
    const patch_t lead = otherPatch(12);
    const std::string path = folder.write("menu.syx", str(KULDataFromPatch(lead)));
    // Taken before the menu is touched, so the undo at the end has to bring back everything the
    // import changed.
    const Observed before(*p);
    window->click(*e, {20, 12});
    pumpMessages(100);
    // The menu highlights the item under the pointer on its own timer, then takes the click.
    window->moveTo(*e, {40, 24 + 2 + 22 + 22 + 11 + 11});
    pumpMessages(150);
    window->click(*e, {40, 24 + 2 + 22 + 22 + 11 + 11});
    pumpMessages(150);
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Import patch");
    // The size is pinned because the console host's test clicks at fixed coordinates inside this
    // dialog; another size would move the file name box away from them.
    EXPECT_EQ(dialog->getBounds().getWidth(), 600);
    EXPECT_EQ(dialog->getBounds().getHeight(), 500);
    auto* browser = findChild<juce::FileBrowserComponent>(*dialog);
    ASSERT_NE(browser, nullptr);
    auto* box = findChild<juce::TextEditor>(*browser);
    ASSERT_NE(box, nullptr);
    // getLocalArea turns the box's own rectangle into the dialog's coordinates, in which the point
    // (300, 437) is given.
    EXPECT_TRUE(dialog->getLocalArea(box, box->getLocalBounds()).contains(300, 437)) << "where the host test clicks";
    typeIntoChooser(*browser, juce::String(path));
    // The second Return: the first one moved to the file's folder and kept the name, this one
    // opens it.
    box->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pumpMessages(150);
    EXPECT_TRUE(samePatch(p->state.currentPatch, lead));
    // The chooser's window had the display's focus: the editor's window gets it back, as a
    // window manager gives it to the window clicked (menus close in an inactive process).
    ASSERT_TRUE(window->focus(*e));
    window->click(*e, {80, 12});
    pumpMessages(100);
    // The sum is y = 37, the place of Undo. As with the File menu, the pointer rests there first
    // so that the item is highlighted before the click.
    window->moveTo(*e, {100, 24 + 2 + 11});
    pumpMessages(150);
    window->click(*e, {100, 24 + 2 + 11});
    pumpMessages(150);
    before.expectUnchanged(*p, true);
}

TEST_F(EditorFiles, TheImportChooserAsAPersonSeesIt) {
    // A fixed folder, so that the path box shows the same text in every checkout; files with
    // fixed sizes and times.
    const juce::File shown("/tmp/zorna-chooser-reference");
    ASSERT_TRUE(shown.createDirectory());
    // juce::Time counts months from 0, so the 2 stands for March. The last argument takes the time
    // as local, so the list shows the same hour in every time zone.
    const juce::Time when(2024, 2, 7, 14, 5, 0, 0, true);
    for (auto const& [name, size] : {std::pair<const char*, int>{"Glass Lead.syx", 433}, {"Warm Pads.zornakez-patch", 1024},
                                     {"Strings.ZORNAKEZ-PATCH", 1024}, {"notes.txt", 12}}) {
        const juce::File f = shown.getChildFile(name);
        // The folder is not removed after the test, so a file is rewritten only when its size is
        // wrong. Each \"x\" is one byte, which makes the repeat count the file size.
        if (f.getSize() != size) f.replaceWithText(juce::String::repeatedString("x", size));
        // Set after the contents, since writing the file would give it the current time.
        f.setLastModificationTime(when);
    }
    e->importToCurrentPatch();
    pumpMessages(100);
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(dialog, nullptr);
    auto* browser = findChild<juce::FileBrowserComponent>(*dialog);
    ASSERT_NE(browser, nullptr);
    // Typing the folder and Return moves there.
    typeIntoChooser(*browser, shown.getFullPathName() + "/");
    EXPECT_EQ(browser->getRoot(), shown);
    auto* list = findChild<juce::FileListComponent>(*browser);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 100 && list->getModel()->getNumRows() < 3; ++i) pumpMessages(20);
    EXPECT_EQ(list->getModel()->getNumRows(), 3) << "the three patch files, not the text";
    // The framework's badge on a new window shows for two seconds and fades out for two.
    pumpMessages(4500);
    window->settle();
    // An empty result means the picture matches; otherwise the text says what differs and becomes
    // the failure message.
    const auto mismatch = compareWithReference(window->snapshot(*dialog), "import_chooser_light");
    EXPECT_TRUE(mismatch.empty()) << mismatch;
}

TEST_F(EditorFiles, ACancelledChooserChangesNothing) {
    // One snapshot serves all four choosers, because none of the cancelled ones may leave a trace.
    const Observed before(*p);
    // The four are called through member pointers in a single list, so they must keep the same
    // signature.
    for (auto open : {&ZornaProcessorEditor::importToCurrentPatch, &ZornaProcessorEditor::importBank,
                      &ZornaProcessorEditor::exportCurrentPatch, &ZornaProcessorEditor::exportBank}) {
        (e.get()->*open)();
        pumpMessages(100);
        auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
        ASSERT_NE(dialog, nullptr);
        auto* cancel = findButton(*dialog, "Cancel");
        ASSERT_NE(cancel, nullptr);
        // triggerClick only posts the click. The dialog closes when messages are pumped, which is
        // why the checks wait for that.
        cancel->triggerClick();
        pumpMessages(100);
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
        EXPECT_TRUE(e->isEnabled());
        EXPECT_FALSE(e->overlay.isShown());
        before.expectUnchanged(*p);
    }
}

TEST_F(EditorFiles, ThePatchExportChooserStartsInTheDocumentsAndAppendsTheExtension) {
    Folder folder;
    const char* oldHome = std::getenv("HOME");
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // after setenv changes the variable.
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv("HOME", folder.dir.getFullPathName().toRawUTF8(), 1);
    // Puts HOME back on every way out, including the early return of a failed ASSERT. It is
    // declared after `folder` and so destroyed first, which means HOME no longer points into the
    // folder when that is deleted.
    struct Restore {
        std::string home;
        ~Restore() { ::setenv("HOME", home.c_str(), 1); }
    } restore{savedHome};
    // The dialog has to propose this name without its colon, as \"Brass Soft.zornakez-patch\".
    setCurrentName(*p, "Brass: Soft");

    struct Case {
        bool documents;      // whether ~/Documents exists
        juce::String typed;  // typed over the proposed name
        juce::String written;
    };
    // The order matters: Documents is created by the second case and never removed, so the case
    // without it must come first. A typed name keeps its colon, unlike the proposed one, and gains
    // the extension. \"Upper.ZORNAKEZ-PATCH\" already has it in another case and must not get a
    // second.
    const Case cases[] = {
        {false, "", "Brass Soft.zornakez-patch"},
        {true, "Mine: A", "Mine: A.zornakez-patch"},
        {true, "Upper.ZORNAKEZ-PATCH", "Upper.ZORNAKEZ-PATCH"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.written);
        const juce::File documents = folder.dir.getChildFile("Documents");
        if (c.documents) documents.createDirectory();
        // The chooser starts in Documents when that folder exists and in the home folder
        // otherwise.
        const juce::File start = c.documents ? documents : folder.dir;
        e->exportCurrentPatch();
        pumpMessages(100);
        auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getName(), "Export patch");
        auto* browser = findChild<juce::FileBrowserComponent>(*dialog);
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->getRoot(), start);
        EXPECT_EQ(browser->getSelectedFile(0), start.getChildFile("Brass Soft.zornakez-patch"));
        if (c.typed.isNotEmpty()) {
            typeIntoChooser(*browser, c.typed);
        } else {
            // With nothing typed, the proposal is accepted as it stands, through the button.
            auto* save = findButton(*dialog, "Save");
            ASSERT_NE(save, nullptr);
            save->triggerClick();
        }
        pumpMessages(100);
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
        const juce::File written = start.getChildFile(c.written);
        EXPECT_TRUE(written.existsAsFile()) << written.getFullPathName();
        juce::MemoryBlock block;
        written.loadFileAsData(block);
        EXPECT_EQ(std::string(static_cast<const char*>(block.getData()), block.getSize()),
                  str(KULDataFromPatch(p->state.currentPatch)));
        EXPECT_TRUE(e->isEnabled());
    }
}

TEST_F(EditorFiles, AnAppendedExtensionDoesNotOverwriteUnasked) {
    Folder folder;
    // The existing file has the name that \"Keep\" gets once the extension is appended.
    const std::string existing = folder.write("Keep.zornakez-bank", "precious");
    struct Case {
        int answer;
        std::string left;
    };
    std::vector<unsigned char> image(patch_bank_image_capacity(ZORNA_BANK_SIZE));
    image.resize(patch_bank_write(p->state.bank, ZORNA_BANK_SIZE, image.data()));
    // Answer 0 must leave the old contents and comes first, so the file is still there to ask
    // about when answer 1 replaces it with the bank image.
    for (auto const& c : {Case{0, "precious"}, Case{1, str(image)}}) {
        bool wrote = false;
        // Called directly with a name lacking the extension, as if the chooser had just returned
        // it. The callback receives the file finally settled on and must run only after a yes. It
        // refers to `wrote`, which stays in scope while messages are pumped.
        e->exportToChosenFile(folder.dir.getChildFile("Keep"), BANK_FILE_EXTENSION, [&](juce::File const& f) {
            wrote = true;
            e->exportBankToFile(f.getFullPathName());
        });
        pumpMessages(40);
        auto* ask = dynamic_cast<KULAlertWindow*>(juce::Component::getCurrentlyModalComponent());
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->getName(), "File already exists");
        ask->exitModalState(c.answer);
        pumpMessages(40);
        EXPECT_EQ(wrote, c.answer == 1);
        juce::MemoryBlock block;
        juce::File(existing).loadFileAsData(block);
        EXPECT_EQ(std::string(static_cast<const char*>(block.getData()), block.getSize()), c.left);
    }
}

// --- Drops -----------------------------------------------------------------------------------------------

TEST_F(EditorFiles, TheWindowTakesOneBankFileAndThePagesOnePatchFile) {
    // None of these paths needs to exist: during a drag the decision rests on the names alone. The
    // window wants exactly one bank file and the pages one patch file, whatever the case of the
    // extension. \"/b/zornakez-bank\" has no dot, so it has no extension and is refused by both.
    const struct {
        juce::StringArray files;
        bool window, pages;
    } cases[] = {
        {{"/b/one.zornakez-bank"}, true, false},
        {{"/b/BANK.ZORNAKEZ-BANK"}, true, false},
        {{"/b/one.zornakez-bank", "/b/two.zornakez-bank"}, false, false},
        {{"/b/one.zornakez-patch"}, false, true},
        {{"/b/one.syx"}, false, true},
        {{"/b/zornakez-bank"}, false, false},
        {{}, false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.files.joinIntoString(","));
        EXPECT_EQ(e->isInterestedInFileDrag(c.files), c.window);
        EXPECT_EQ(e->pageContainer.isInterestedInFileDrag(c.files), c.pages);
        // Called for refused lists too, so the overlay must stay hidden by the editor's own check
        // and not because the framework held the call back.
        e->fileDragEnter(c.files, 100, 100);
        EXPECT_EQ(e->overlay.isShown(), c.window);
        if (c.window) {
            EXPECT_EQ(e->overlay.title(), "Import bank");
            EXPECT_EQ(e->overlay.message(), "Release the mouse button to replace the current bank");
        }
        e->fileDragExit(c.files);
        EXPECT_FALSE(e->overlay.isShown());
    }

    // A real drop replaces the bank; two files, or a drop while a dialog is open, drop nothing.
    Folder folder;
    const std::vector<patch_t> factory(p->state.bank, p->state.bank + ZORNA_BANK_SIZE);
    const std::string bankPath = folder.path("Dropped.ZornaKez-Bank");
    ASSERT_TRUE(e->exportBankToFile(bankPath));
    p->resetBank();
    pumpMessages(30);
    const Observed before(*p);
    // The drop is delivered without asking first whether it is wanted, so filesDropped has to
    // refuse two files by itself.
    e->filesDropped({bankPath, bankPath}, 100, 100);
    before.expectUnchanged(*p);

    e->showAboutDialog();
    pumpMessages(40);
    EXPECT_FALSE(e->isInterestedInFileDrag({bankPath}));
    // Again delivered directly: an open dialog must block the drop itself and not only the
    // interest in it.
    e->filesDropped({bankPath}, 100, 100);
    before.expectUnchanged(*p);
    closeAlerts();
    EXPECT_TRUE(e->isEnabled());

    e->fileDragEnter({bankPath}, 100, 100);
    e->filesDropped({bankPath}, 100, 100);
    pumpMessages(30);
    // No fileDragExit comes after a drop here, so the drop has to remove the overlay that
    // fileDragEnter showed.
    EXPECT_FALSE(e->overlay.isShown());
    EXPECT_TRUE(sameBank(p->state.bank, factory.data()));
    EXPECT_EQ(p->undoHistory.position, before.undoPosition + 1);

    // A dropped file that is no bank gives its message and changes nothing.
    const Observed now(*p);
    const std::string notBank = folder.write("bad.zornakez-bank", std::string(300, 'x'));
    e->filesDropped({notBank}, 100, 100);
    EXPECT_EQ(takeAlert(), alertText(PATCH_FILES_IMPORT_FAILED, PATCH_FILES_MSG_NOT_BANK));
    now.expectUnchanged(*p);
}

// --- Manual ----------------------------------------------------------------------------------------------

TEST(EditorManual, EachProductOpensItsOwnCopyElseTheAddress) {
    Folder folder;
    const std::string shipped = folder.write("zornaq-v1.3.1-manual.pdf", "%PDF-1.4\n");
    struct Case {
        bool standalone;
        std::string located;  // what the product's own place holds
        std::string opened;
    };
    // An empty location means that the product has no manual of its own, and the web address is
    // opened in its place. Both products are tried with and without a copy.
    const Case cases[] = {
        {true, shipped, shipped},
        {false, shipped, shipped},
        {true, "", zorna_manual_web_address()},
        {false, "", zorna_manual_web_address()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.standalone ? "standalone " : "plug-in ") + c.located);
        // The processor is declared before the editor, so the editor, which refers to it, is
        // destroyed first.
        auto p = makeProcessor(c.standalone);
        auto e = makeEditor(*p);
        std::vector<std::vector<std::string>> launched;
        std::vector<bool> askedFor;
        // Replaces the real search and records which product asked. The launcher below likewise
        // records its arguments, so no viewer is started.
        e->manualLocator = [&](bool standalone) {
            askedFor.push_back(standalone);
            return c.located;
        };
        e->manualLauncher = [&](std::vector<std::string> const& argv) {
            launched.push_back(argv);
            return true;
        };
        EXPECT_TRUE(e->showManual());
        // One entry with the right value: the place was looked up once, for this product.
        EXPECT_EQ(askedFor, std::vector<bool>{c.standalone}) << "each product looks in its own place";
        ASSERT_EQ(launched.size(), 1u);
        // The program and its argument are separate entries, so a path with spaces needs no
        // quoting.
        EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", c.opened}));
        // The toolbar's Manual button does the same.
        e->manualButton.onClick();
        // The count goes from 1 to 2, so the button launches once and not more.
        EXPECT_EQ(launched.size(), 2u);
        // A launcher that cannot start reports it.
        e->manualLauncher = [](std::vector<std::string> const&) { return false; };
        // The launcher's failure has to reach the caller as the return value of showManual.
        EXPECT_FALSE(e->showManual());
    }
}

TEST(EditorManual, TheRealLocatorFindsNoManualBesideTheTestProgram) {
    // The test program is neither the standalone program nor inside a bundle: the web address.
    auto p = makeProcessor(false);
    auto e = makeEditor(*p);
    std::vector<std::string> opened;
    // Only the launcher is replaced here; the locator stays the real one, and its result shows in
    // the recorded arguments.
    e->manualLauncher = [&](std::vector<std::string> const& argv) {
        opened = argv;
        return true;
    };
    EXPECT_TRUE(e->showManual());
    EXPECT_EQ(opened, (std::vector<std::string>{"xdg-open", zorna_manual_web_address()}));
}

// Within an anti-aliased edge's reach of `c`.
bool nearColour(juce::Colour a, juce::Colour c) {
    // Each channel may be off by up to 48: 20 against 60 passes, 20 against 70 does not. The
    // channels widen to int before the subtraction, so a negative difference is handled by abs and
    // does not wrap round.
    return std::abs(a.getRed() - c.getRed()) <= 48 && std::abs(a.getGreen() - c.getGreen()) <= 48 &&
           std::abs(a.getBlue() - c.getBlue()) <= 48 && a.getAlpha() > 200;
}

// --- About box -------------------------------------------------------------------------------------------

TEST_F(EditorFiles, TheAboutBoxClosesByReturnAndByAClickOutside) {
    // The box is opened again on the second pass, which also shows that closing it once leaves the
    // editor able to show it again.
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "Return" : "click outside");
        e->showAboutDialog();
        pumpMessages(60);
        auto* about = dynamic_cast<KULAlertWindow*>(juce::Component::getCurrentlyModalComponent());
        ASSERT_NE(about, nullptr);
        EXPECT_FALSE(e->isEnabled());
        EXPECT_TRUE(e->overlay.isShown());
        EXPECT_EQ(about->ownedComponentCount(), 3) << "logo, wordmark and text";
        auto* text = findChild<KULMarkupDisplay>(*about);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->getBounds().getWidth(), 400);
        EXPECT_EQ(text->getBounds().getHeight(), 220);
        ASSERT_FALSE(text->blocks().empty());
        EXPECT_EQ(text->blocks()[0].runs.at(0).text, "Version 1.3.1");
        if (how == 0) {
            // Called through the base class; keyPressed is virtual, so the box's own handling
            // still runs.
            EXPECT_TRUE(static_cast<juce::Component*>(about)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
        } else {
            // The click lands on the bank list of the disabled editor. It has to close the box
            // even though it falls outside it.
            window->click(e->bankList, {20, 20});
        }
        pumpMessages(60);
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
        EXPECT_TRUE(e->isEnabled());
        EXPECT_FALSE(e->overlay.isShown());
    }
    // Usable again: a click selects another patch.
    window->click(e->nextPatchButton, {16, 16});
    pumpMessages(120);
    // One step on from slot 0, where the test started, so neither way of closing the box has moved
    // the selection.
    EXPECT_EQ(p->state.bankIndex, 1u);
}

TEST_F(EditorFiles, TheAboutBoxDrawsItsImagesInTheSchemesTextColour) {
    for (auto appearance : {KULAppearanceLight, KULAppearanceDark}) {
        SCOPED_TRACE(int(appearance));
        // What the Appearance menu does.
        p->appProperties.getUserSettings()->setValue(ZORNA_SETTING_APPEARANCE, int(appearance));
        e->appearanceDidUpdate();
        pumpMessages(40);
        // Looked up after the update and again on each pass, because the expected colour differs
        // between the schemes.
        const juce::Colour ink = e->findColour(mainTextColourId);
        e->showAboutDialog();
        pumpMessages(60);
        auto* about = dynamic_cast<KULAlertWindow*>(juce::Component::getCurrentlyModalComponent());
        ASSERT_NE(about, nullptr);
        juce::Drawable* logo = nullptr;
        // Takes the first drawable among the box's direct children as the logo, so the check
        // depends on it being added before any other drawable.
        for (auto* child : about->getChildren())
            if (auto* d = dynamic_cast<juce::Drawable*>(child); d != nullptr && logo == nullptr) logo = d;
        ASSERT_NE(logo, nullptr);
        // The window is not opaque: it is seen over the editor's panel colour.
        const juce::Image drawn = window->snapshot(*about);
        // This image has no alpha channel, so each of its pixels reads as fully opaque and passes
        // nearColour's alpha test. It need not be cleared, since the fill below covers all of it.
        juce::Image shot(juce::Image::RGB, drawn.getWidth(), drawn.getHeight(), false);
        {
            // The block ends the Graphics object, and with it the drawing, before any pixel is
            // read.
            juce::Graphics g(shot);
            g.fillAll(e->findColour(panelBackgroundColourId));
            g.drawImageAt(drawn, 0, 0);
        }
        // The logo's drawing is fitted into the place the window's layout gave it.
        const auto area = logo->getBounds().getIntersection(about->getLocalBounds());
        ASSERT_FALSE(area.isEmpty());
        int inked = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (nearColour(shot.getPixelAt(x, y), ink)) ++inked;
        // A count and not an exact shape: enough pixels near the text colour show that the logo
        // follows the scheme, while its blended edges may vary.
        EXPECT_GT(inked, 40) << "the logo is drawn in " << hex(ink.getARGB());
        // Only the light scheme is compared with a stored picture; for the dark one the pixel
        // count is the whole check.
        if (appearance == KULAppearanceLight) {
            const auto mismatch = compareWithReference(shot, "about_box_light");
            EXPECT_TRUE(mismatch.empty()) << mismatch;
        }
        // The box must be gone before the next pass changes the appearance and opens another.
        closeAlerts();
    }
}

}  // namespace
