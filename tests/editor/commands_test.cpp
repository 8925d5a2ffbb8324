// The editor window's commands, menu bar, settings setters and operations on the whole patch,
// over a real processor in both products: the command table as the framework sees it, the
// menus item by item, the shortcuts through the key mappings, one undo step per operation, and
// the system clipboard between the editors of two processors.
#include <gtest/gtest.h>

#include "editor/components/kul_popup_menus.h"
#include "editor/shell/kul_platform.h"
#include "editor/shell/patch_edit_operations.h"
#include "editor/shell/zorna_processor_editor.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "patch/patch_transaction.h"
#include "processor/zorna_settings.h"
#include "editor_window_fixture.h"
#include "test_window.h"

#include <cstring>
#include <string>
#include <vector>

using namespace zorna_test;

namespace {

using CommandID = ZornaProcessorEditor::CommandID;

enum class Mode { plugin, standalone };

// Makes a processor that believes it runs as the given product and starts from known settings. The
// scope object has to exist before the constructor runs, because the framework fixes the wrapper
// type while a processor is being created.
std::unique_ptr<ZornaProcessor> makeProcessor(Mode mode) {
    WrapperTypeScope scope(mode == Mode::standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                    : juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<ZornaProcessor>();
    auto* s = p->appProperties.getUserSettings();
    // User settings are kept between processors, so values left by an earlier test or case are
    // removed before the known ones are written.
    s->clear();
    s->setValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, true);
    // Speed 2 turns the feedback off, so no snapshot timer runs unless a test starts one.
    s->setValue(ZORNA_SETTING_FEEDBACK_SPEED, 2);
    // The first standalone run would open the settings dialog.
    s->setValue(ZORNA_SETTING_DID_FIRST_RUN, true);
    return p;
}

int cid(CommandID c) { return int(c); }

// Writes one parameter through a transaction, straight into the patch. The update it yields is
// dropped: no undo step is taken and no view is told, which keeps test preparation out of the
// counts.
void setParam(patch_t& patch, unsigned section, unsigned slot, unsigned param, unsigned char value) {
    patch_update_t u;
    patch_update_clear(u);
    const auto t = patch_transaction_set({(unsigned char)section, (unsigned char)slot, (unsigned char)param}, value);
    patch_transaction_process(patch.sections, &t, 1, u);
}

// Stops at the size of the field, so a name that fills it without a terminator is still read
// correctly.
std::string nameOf(const patch_t& p) { return std::string(p.name, strnlen(p.name, sizeof p.name)); }

// The field is zeroed and one byte is left out of the copy, so the result is terminated even when
// the name is too long.
void setName(patch_t& p, const char* name) {
    std::memset(p.name, 0, sizeof p.name);
    std::strncpy(p.name, name, sizeof p.name - 1);
}

// An editor in a window of the test display, so that dialogs, menus and keys have a peer.
class Commands : public EditorInWindow {
public:
    // Can be called again in the middle of a test: loops use it to begin each case with a new
    // processor, cleared settings and an empty undo history.
    void open(Mode mode) { openEditor(makeProcessor(mode), 0); }
    void SetUp() override { open(Mode::plugin); }
    // Menus are dismissed before the editor is closed, so none is left open over components that
    // are about to go.
    void TearDown() override {
        juce::PopupMenu::dismissAllActiveMenus();
        closeEditor();
    }

    // Asks the editor directly instead of the command manager, so the flags reflect the state at
    // this moment and not what was registered earlier.
    juce::ApplicationCommandInfo info(int commandId) {
        juce::ApplicationCommandInfo i(commandId);
        e->getCommandInfo(commandId, i);
        return i;
    }
    // The framework stores the opposite, a disabled flag, so a command is active when that bit is
    // absent.
    bool active(int commandId) { return (info(commandId).flags & juce::ApplicationCommandInfo::isDisabled) == 0; }
    bool ticked(int commandId) { return (info(commandId).flags & juce::ApplicationCommandInfo::isTicked) != 0; }
    // Goes past the command manager, which lets the tests perform ids that are not registered. The
    // result is the editor's own answer: whether it handled the command.
    bool perform(int commandId) { return e->perform(juce::ApplicationCommandTarget::InvocationInfo(commandId)); }
    juce::PropertiesFile& settings() { return *p->appProperties.getUserSettings(); }
    uint64_t undoPosition() const { return p->undoHistory.position; }

    // Gives null both when nothing is modal and when the modal component is of another type, so
    // callers assert on the result before using it.
    KULAlertWindow* modalAlert() {
        return dynamic_cast<KULAlertWindow*>(juce::Component::getCurrentlyModalComponent());
    }

};

// --- The command table ---------------------------------------------------------------------------

struct Row {
    int id;
    const char* name;
    const char* description;
    const char* category;
    juce::KeyPress key;  // invalid: no default key
};

// The framework's command modifier is Ctrl on Linux and Windows and Cmd on macOS, so the shortcuts
// are written once for all of them.
const int kCtrl = juce::ModifierKeys::commandModifier;
const int kCtrlShift = kCtrl | juce::ModifierKeys::shiftModifier;
// The text character is left at 0, which the framework treats as matching any character when it
// compares key presses. Letters are compared without regard to case, so 'n' in the table and 'N'
// in a test are the same key.
juce::KeyPress ctrl(int k) { return juce::KeyPress(k, juce::ModifierKeys(kCtrl), 0); }
juce::KeyPress ctrlShift(int k) { return juce::KeyPress(k, juce::ModifierKeys(kCtrlShift), 0); }

// In the order getAllCommands lists them in the standalone program.
std::vector<Row> expectedTable(Mode mode) {
    // Ids and texts are written out instead of being taken from the editor's enum, so a renumbered
    // or reworded command shows up as a failure.
    std::vector<Row> rows = {
        {4100, "Copy", "Copy the selected module", "Edit", ctrl('c')},
        {4101, "Paste", "Paste the contents of module clipboard into the selected module", "Edit", ctrl('v')},
        {8220, "Audio/MIDI Settings...", "Setup audio and MIDI devices", "File", ctrl(',')},
        {8221, "About Zorna Q", "", "Help", {}},
        {8222, "Zorna Q Manual", "Show the user manual", "Help", {}},
        {8198, "Close Window", "Close the editor window", "File", ctrl('w')},
        {8214, "Save Patch", "Save the currently edited patch back into the bank", "File", ctrl('s')},
        {8212, "Copy Patch", "Copy the currently edited patch to the clipboard", "Edit", ctrlShift('c')},
        {8213, "Paste Patch", "Paste the contents of clipboard as a patch and replace the currently edited patch",
         "Edit", ctrlShift('v')},
        {8211, "Rename patch", "Change the name of the current patch", "File", ctrl('r')},
        {8192, "Import Bank...", "Import a bank from a file", "File", ctrlShift('i')},
        {8193, "Export Bank...", "Export the current bank to a file", "File", ctrlShift('e')},
        {8194, "Reset Bank", "Reset the entire bank", "File", {}},
        {8195, "Reset Bank To Factory", "Reset the entire bank to the factory state", "File", {}},
        {8196, "Import Patch...", "Import a patch from a file, replacing the current patch", "File", ctrl('o')},
        {8197, "Export Patch...", "Export the currently edited patch to a file", "File", ctrlShift('s')},
        {8226, "100%", "Restore the user interface to its original scale", "View", {}},
        {8227, "110%", "Set the user interface 10% larger", "Scale", {}},
        {8228, "120%", "Set the user interface 20% larger", "Scale", {}},
        {8229, "130%", "Set the user interface 30% larger", "Scale", {}},
        {8230, "150%", "Set the user interface 50% larger", "Scale", {}},
        {8199, "Software rendering", "Use software rendering (slower, but always supported)", "View", {}},
        {8200, "Freeze feedback when inactive", "Lightens the load when the editor is not in use", "View", {}},
        {8201, "Show real-time feedback", "Show real-time feedback from the synth", "View", {}},
        {8202, "Slow down feedback", "Slow down real-time feedback from the synth", "View", {}},
        {8203, "Disable feedback", "Disable real-time feedback from the synth", "View", {}},
        // 8204 "Automatic" only where the platform reports a colour scheme: not on Linux.
        {8205, "Light", "Use a dark-on-white appearance", "Appearance", {}},
        {8206, "Dark", "Use a white-on-dark appearance", "Appearance", {}},
        {8209, "Next patch", "Select the next patch in the bank", "View", ctrl(juce::KeyPress::downKey)},
        {8210, "Previous patch", "Select the previous patch in the bank", "View", ctrl(juce::KeyPress::upKey)},
        {4104, "Undo", "Undo the last change", "Edit", ctrl('z')},
        {4105, "Redo", "Redo the last undo", "Edit", ctrlShift('z')},
        {8217, "Reset Patch", "Reset the patch to its initial state", "Edit", ctrlShift('r')},
        {8216, "Randomize Patch", "Reset the patch to a random state", "Edit", ctrlShift('n')},
        {8218, "Compactify Patch", "Remove all holes in the effects, modulators, and mappings", "Edit", ctrlShift('y')},
        {8215, "Autofill Matrix", "Try to add missing matrix mappings", "Edit", ctrlShift('l')},
        {8219, "Unmap Matrix", "Remove all matrix mappings", "Edit", ctrlShift('u')},
        {8223, "Matrix View", "Show the simpler matrix view of the patch", "View", ctrl('i')},
        {8224, "Editor View", "Show the advanced editor view of the patch", "View", ctrl('e')},
    };
    // Removes Audio/MIDI Settings, which the plug-in does not list. This goes by position, so a
    // row inserted above the third one needs a new index here.
    if (mode == Mode::plugin) rows.erase(rows.begin() + 2);
    return rows;
}

TEST_F(Commands, TheTableInBothProducts) {
    ASSERT_EQ(KULSupportsSystemColourSchemeMode(), 0) << "the table below is Linux's";
    for (const Mode mode : {Mode::plugin, Mode::standalone}) {
        SCOPED_TRACE(mode == Mode::plugin ? "plug-in" : "standalone");
        open(mode);
        const auto rows = expectedTable(mode);
        juce::Array<juce::CommandID> ids;
        e->getAllCommands(ids);
        // Asserted rather than expected, because the loop below indexes ids by the rows of the
        // table.
        ASSERT_EQ(ids.size(), int(rows.size()));
        auto* keys = e->commandManager.getKeyMappings();
        EXPECT_EQ(e->commandManager.getNumCommands(), int(rows.size())) << "registered once, all of them";
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            SCOPED_TRACE(r.name);
            // Compares by position, so the order of the list is checked as well as its contents.
            EXPECT_EQ(ids[int(i)], r.id);
            const auto got = info(r.id);
            EXPECT_EQ(got.shortName, r.name);
            EXPECT_EQ(got.description, r.description);
            EXPECT_EQ(got.categoryName, r.category);
            // The registered keys are the key mappings': what the menus print and the
            // keyboard reaches.
            const auto assigned = keys->getKeyPressesAssignedToCommand(r.id);
            if (r.key.isValid()) {
                ASSERT_EQ(assigned.size(), 1);
                EXPECT_EQ(assigned[0], r.key);
                // Looks the key up in the other direction too: if two commands shared a shortcut,
                // one of them would not be found from its own key.
                EXPECT_EQ(keys->findCommandForKeyPress(r.key), r.id);
            } else {
                EXPECT_TRUE(assigned.isEmpty());
            }
            EXPECT_EQ(e->commandManager.getFirstCommandTarget(r.id), e.get());
        }
        juce::ApplicationCommandInfo untouched(9999);
        untouched.shortName = "x";
        e->getCommandInfo(9999, untouched);
        EXPECT_EQ(untouched.shortName, "x") << "an id not in the table leaves the description alone";
        EXPECT_FALSE(perform(9999));
        // The editor is the end of the chain: a command it does not know is passed to nobody else.
        EXPECT_EQ(e->getNextCommandTarget(), nullptr);
    }
}

TEST_F(Commands, ActiveAndTickedRules) {
    // A case changes the state of a fresh editor and lists ids for four properties. Ids that are
    // in none of the lists are not checked for that case.
    struct Case {
        const char* what;
        std::function<void(Commands&)> setUp;
        std::vector<int> activeOnes, inactiveOnes, tickedOnes, untickedOnes;
    };
    const std::vector<int> scales = {8226, 8227, 8228, 8229, 8230};
    // Takes the list by value, so `scales` stays whole for the cases after it.
    auto without = [](std::vector<int> v, int x) {
        v.erase(std::remove(v.begin(), v.end(), x), v.end());
        return v;
    };
    // Stored values outside the usual range have a defined result too. Scale 125 matches no step
    // and ticks none; feedback 9 counts as disabled, like 2; appearance 7 ticks Light, while 3 and
    // -1 tick neither Light nor Dark.
    const Case cases[] = {
        {"a fresh editor", [](Commands&) {}, {8209}, {4104, 4105, 8210}, {8205, 8226, 8203, 8223, 8199},
         {8206, 8224, 8200, 8201, 8202, 8227}},
        {"after an edit", [](Commands& t) { t.p->pushUndo(); }, {4104}, {4105}, {}, {}},
        {"after an undo", [](Commands& t) {
             // An undo needs a step to go back to. After it the position is at the start again, so
             // Redo becomes available and Undo does not.
             t.p->pushUndo();
             t.p->undo();
         }, {4105}, {4104}, {}, {}},
        {"at the last patch", [](Commands& t) { t.p->setPatchIndex(ZORNA_BANK_SIZE - 1); }, {8210}, {8209}, {}, {}},
        {"a general module focused", [](Commands& t) { t.e->focusedModule = {0, 0}; }, {}, {4100, 4101}, {}, {}},
        {"an effect focused, nothing copied", [](Commands& t) { t.e->focusedModule = {2, 0}; }, {4100}, {4101}, {}, {}},
        {"an effect copied", [](Commands& t) {
             // Paste needs both a module on the clipboard and a focused module that can take it,
             // so the focus is set as well as the copy made.
             t.e->focusedModule = {2, 0};
             t.e->copyModule({2, 0});
         }, {4100, 4101}, {}, {}, {}},
        {"scale 125", [](Commands& t) { t.settings().setValue(ZORNA_SETTING_SCALE_FACTOR, 125); }, {}, {}, {}, scales},
        {"scale 120", [](Commands& t) { t.settings().setValue(ZORNA_SETTING_SCALE_FACTOR, 120); }, {}, {}, {8228},
         without(scales, 8228)},
        {"scale 150", [](Commands& t) { t.settings().setValue(ZORNA_SETTING_SCALE_FACTOR, 150); }, {}, {}, {8230},
         without(scales, 8230)},
        {"appearance 3", [](Commands& t) { t.settings().setValue(ZORNA_SETTING_APPEARANCE, 3); }, {}, {}, {}, {8205, 8206}},
        {"appearance 2", [](Commands& t) { t.settings().setValue(ZORNA_SETTING_APPEARANCE, 2); }, {}, {}, {8206}, {8205}},
        {"appearance 7", [](Commands& t) { t.settings().setValue(ZORNA_SETTING_APPEARANCE, 7); }, {}, {}, {8205}, {8206}},
        {"appearance -1", [](Commands& t) { t.settings().setValue(ZORNA_SETTING_APPEARANCE, -1); }, {}, {}, {}, {8205, 8206}},
        {"feedback 1", [](Commands& t) { t.settings().setValue(ZORNA_SETTING_FEEDBACK_SPEED, 1); }, {}, {}, {8202},
         {8201, 8203}},
        {"feedback 0", [](Commands& t) { t.settings().setValue(ZORNA_SETTING_FEEDBACK_SPEED, 0); }, {}, {}, {8201},
         {8202, 8203}},
        {"feedback 9", [](Commands& t) { t.settings().setValue(ZORNA_SETTING_FEEDBACK_SPEED, 9); }, {}, {}, {8203},
         {8201, 8202}},
        {"renderer and freeze", [](Commands& t) {
             t.settings().setValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, false);
             t.settings().setValue(ZORNA_SETTING_FEEDBACK_FREEZE_WHEN_INACTIVE, true);
         }, {}, {}, {8200}, {8199}},
        {"the editor page", [](Commands& t) { t.p->state.inAdvancedView = true; }, {}, {}, {8224}, {8223}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened before setUp runs, since opening clears the settings and would wipe what the case
        // has set.
        open(Mode::plugin);
        c.setUp(*this);
        for (int id : c.activeOnes) EXPECT_TRUE(active(id)) << id;
        for (int id : c.inactiveOnes) EXPECT_FALSE(active(id)) << id;
        for (int id : c.tickedOnes) EXPECT_TRUE(ticked(id)) << id;
        for (int id : c.untickedOnes) EXPECT_FALSE(ticked(id)) << id;
    }
}

TEST_F(Commands, PerformAtTheBankEndsAndInEachProduct) {
    // Previous at the first patch, Next at the last: not performed, nothing selected.
    EXPECT_EQ(p->state.bankIndex, 0u);
    EXPECT_FALSE(perform(cid(CommandID::previousPatch)));
    EXPECT_EQ(p->state.bankIndex, 0u);
    // A refused command must not leave an empty undo step behind.
    EXPECT_EQ(undoPosition(), 0u);
    EXPECT_TRUE(perform(cid(CommandID::nextPatch)));
    EXPECT_EQ(p->state.bankIndex, 1u);
    EXPECT_EQ(undoPosition(), 1u) << "selecting is one undo step";
    EXPECT_TRUE(perform(cid(CommandID::previousPatch)));
    EXPECT_EQ(p->state.bankIndex, 0u);
    // One before the end, so that a single Next reaches the last patch and the one after it must
    // be refused.
    p->setPatchIndex(ZORNA_BANK_SIZE - 2);
    EXPECT_TRUE(perform(cid(CommandID::nextPatch)));
    EXPECT_EQ(p->state.bankIndex, ZORNA_BANK_SIZE - 1);
    const uint64_t before = undoPosition();
    EXPECT_FALSE(perform(cid(CommandID::nextPatch)));
    EXPECT_EQ(p->state.bankIndex, ZORNA_BANK_SIZE - 1);
    EXPECT_EQ(undoPosition(), before);

    // Undo and redo through the commands, the toolbar following.
    EXPECT_TRUE(perform(juce::StandardApplicationCommandIDs::undo));
    // Undo takes back the last selection, so the index returns from the last patch to the one
    // before it, and Redo goes forward again.
    EXPECT_EQ(p->state.bankIndex, ZORNA_BANK_SIZE - 2);
    EXPECT_TRUE(e->redoButton.isEnabled());
    EXPECT_TRUE(perform(juce::StandardApplicationCommandIDs::redo));
    EXPECT_EQ(p->state.bankIndex, ZORNA_BANK_SIZE - 1);
    EXPECT_FALSE(e->nextPatchButton.isEnabled());

    // The views.
    EXPECT_TRUE(perform(cid(CommandID::editorView)));
    EXPECT_TRUE(p->state.inAdvancedView);
    EXPECT_TRUE(e->advancedPage.isVisible());
    EXPECT_TRUE(perform(cid(CommandID::matrixView)));
    EXPECT_FALSE(p->state.inAdvancedView);
    EXPECT_TRUE(e->simplePage.isVisible());

    // The plug-in: Audio/MIDI Settings is not registered, performing it does nothing and Close
    // Window leaves the editor as it is.
    EXPECT_EQ(e->commandManager.getCommandForID(cid(CommandID::audioMIDISettings)), nullptr);
    // Returns true although nothing opens: the editor counts the command as handled, and the
    // overlay staying hidden shows that no dialog came up.
    EXPECT_TRUE(perform(cid(CommandID::audioMIDISettings)));
    EXPECT_FALSE(e->overlay.isShown());
    EXPECT_TRUE(perform(cid(CommandID::closeWindow)));
    // Gives a close that was merely posted the time to happen before the editor is checked.
    pumpMessages(30);
    EXPECT_TRUE(e->isShowing());
}

TEST_F(Commands, ScaleCommandsStoreTheirPercentage) {
    // The global scale belongs to the whole process, so it is remembered here and put back at the
    // end for the tests that follow.
    const float before = juce::Desktop::getInstance().getGlobalScaleFactor();
    const std::pair<int, int> scales[] = {{8226, 100}, {8227, 110}, {8228, 120}, {8229, 130}, {8230, 150}};
    for (auto [commandId, percent] : scales) {
        SCOPED_TRACE(percent);
        EXPECT_TRUE(perform(commandId));
        EXPECT_EQ(settings().getIntValue(ZORNA_SETTING_SCALE_FACTOR), percent);
        // The ticks are exclusive: after each command all five are checked, and just the one
        // performed may be ticked.
        for (auto [other, unused] : scales) EXPECT_EQ(ticked(other), other == commandId) << other;
    }
    EXPECT_TRUE(perform(8226));
    juce::Desktop::getInstance().setGlobalScaleFactor(before);
}

// --- The settings setters -------------------------------------------------------------------------

struct StatusCounter : juce::ApplicationCommandManagerListener {
    int changes = 0;
    // Invocations are left out of the count, so that performing a command does not by itself look
    // like a refresh.
    void applicationCommandInvoked(const juce::ApplicationCommandTarget::InvocationInfo&) override {}
    void applicationCommandListChanged() override { ++changes; }
};

TEST_F(Commands, SettingsSettersWriteRefreshAndApply) {
    StatusCounter counter;
    e->commandManager.addListener(&counter);
    // The framework reports command changes asynchronously, so messages are pumped before the
    // counter is read. It is then set back to zero, so that each call answers for the steps since
    // the one before.
    auto refreshed = [&] {
        pumpMessages(30);
        const bool r = counter.changes > 0;
        counter.changes = 0;
        return r;
    };
    pumpMessages(30);
    // Opening the editor may have left notifications pending. They are pumped and forgotten here,
    // otherwise the first check could pass without the setter doing anything.
    counter.changes = 0;

    e->setFeedbackFreezesWhenInactive(true);
    EXPECT_TRUE(settings().getBoolValue(ZORNA_SETTING_FEEDBACK_FREEZE_WHEN_INACTIVE, false));
    EXPECT_TRUE(refreshed());
    // The command toggles: the setter has just stored true, so performing it must store false.
    EXPECT_TRUE(perform(cid(CommandID::freezeFeedbackWhenInactive)));
    // The fallback is the opposite of the expected value, so a missing key fails the check instead
    // of passing for a stored false.
    EXPECT_FALSE(settings().getBoolValue(ZORNA_SETTING_FEEDBACK_FREEZE_WHEN_INACTIVE, true));

    // Feedback: the snapshot timer follows the speed.
    EXPECT_FALSE(e->snapshotTimer.isTimerRunning());
    // Speed 1 runs the timer every 100 milliseconds, speed 0 every 30, and speed 2 stops it. The
    // steps go through 1, 0 and 2, so the running timer has to change its interval before it is
    // stopped.
    EXPECT_TRUE(perform(cid(CommandID::slowDownFeedback)));
    EXPECT_EQ(settings().getIntValue(ZORNA_SETTING_FEEDBACK_SPEED), 1);
    EXPECT_TRUE(e->snapshotTimer.isTimerRunning());
    EXPECT_EQ(e->snapshotTimer.getTimerInterval(), 100);
    EXPECT_TRUE(refreshed());
    EXPECT_TRUE(perform(cid(CommandID::showRealTimeFeedback)));
    EXPECT_EQ(e->snapshotTimer.getTimerInterval(), 30);
    EXPECT_TRUE(perform(cid(CommandID::disableFeedback)));
    EXPECT_EQ(settings().getIntValue(ZORNA_SETTING_FEEDBACK_SPEED), 2);
    EXPECT_FALSE(e->snapshotTimer.isTimerRunning());

    // Appearance: the look-and-feel changes mode.
    EXPECT_TRUE(perform(cid(CommandID::appearanceDark)));
    EXPECT_EQ(settings().getIntValue(ZORNA_SETTING_APPEARANCE), 2);
    EXPECT_EQ(e->lookAndFeel->getScheme().mode, KULColourSchemeModeFromAppearance(KULAppearanceDark));
    EXPECT_TRUE(refreshed());
    EXPECT_TRUE(perform(cid(CommandID::appearanceLight)));
    EXPECT_EQ(settings().getIntValue(ZORNA_SETTING_APPEARANCE), 1);
    EXPECT_EQ(e->lookAndFeel->getScheme().mode, KULColourSchemeModeLight);
    // The counter lives on this function's stack while the editor lives until TearDown, so the
    // command manager must let go of it here.
    e->commandManager.removeListener(&counter);
}

// The framework's OpenGL attachment on X11 never frees the visual it asks the display for, so
// the sanitized build, which reports leaks, leaves the OpenGL renderer out.
#ifndef ZORNA_SANITIZED
TEST_F(Commands, SoftwareRenderingTogglesTheRenderer) {
    StatusCounter counter;
    e->commandManager.addListener(&counter);
    pumpMessages(30);
    counter.changes = 0;
    // Off: the OpenGL context is attached; on again: detached, as the tests draw.
    ASSERT_TRUE(settings().getBoolValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER));
    // Flips the stored flag and applies it at once: the context exists when the call returns, with
    // no messages pumped in between.
    EXPECT_TRUE(perform(cid(CommandID::softwareRendering)));
    EXPECT_FALSE(settings().getBoolValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, true));
    EXPECT_NE(e->openGLContext, nullptr);
    EXPECT_FALSE(ticked(cid(CommandID::softwareRendering)));
    pumpMessages(30);
    EXPECT_GT(counter.changes, 0) << "the menus are told";
    EXPECT_TRUE(perform(cid(CommandID::softwareRendering)));
    EXPECT_TRUE(settings().getBoolValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, false));
    EXPECT_EQ(e->openGLContext, nullptr);
    EXPECT_TRUE(ticked(cid(CommandID::softwareRendering)));
    e->commandManager.removeListener(&counter);
}
#endif

// --- The menu bar ---------------------------------------------------------------------------------

// A menu as text: item names, "|" for separators, "Name>[...]" for submenus; a "-" marks a
// disabled item, a "*" a ticked one, and a shortcut follows after "=".
std::string describe(juce::PopupMenu const& menu, bool marks) {
    std::string out;
    // The iterator stays on one level, so submenus are described by the recursive call at the end
    // of the loop.
    juce::PopupMenu::MenuItemIterator it(menu);
    while (it.next()) {
        const auto& item = it.getItem();
        // The comma goes in front of separators as well, which is why the expected texts read
        // "Redo, |, Copy".
        if (!out.empty()) out += ", ";
        if (item.isSeparator) {
            out += "|";
            continue;
        }
        // The disabled mark comes before the tick, and the label after the name: a disabled Undo
        // on Ctrl+Z reads "-Undo=ctrl + Z".
        if (marks && !item.isEnabled) out += "-";
        if (marks && item.isTicked) out += "*";
        out += item.text.toStdString();
        // The label a command item shows: its key presses, read from the key mappings when
        // the menu is drawn.
        juce::String label = item.shortcutKeyDescription;
        // A label set on the item itself wins. Otherwise the assigned keys are joined with ", ",
        // so a command with several shortcuts shows them all.
        if (label.isEmpty() && item.commandManager != nullptr)
            for (auto const& k : item.commandManager->getKeyMappings()->getKeyPressesAssignedToCommand(item.itemID))
                label << (label.isEmpty() ? "" : ", ") << k.getTextDescriptionWithIcons();
        // Labels are left out without marks, so the item-by-item texts do not depend on shortcuts.
        if (marks && label.isNotEmpty()) out += "=" + label.toStdString();
        if (item.subMenu != nullptr) out += ">[" + describe(*item.subMenu, marks) + "]";
    }
    return out;
}

TEST_F(Commands, TheFourMenusItemByItem) {
    const std::string fileCommon =
        "Rename patch, Save Patch, |, Import Patch..., Export Patch..., |, Import Bank..., Export Bank..., Reset "
        "Bank, Reset Bank To Factory";
    const std::string edit =
        "Undo, Redo, |, Copy, Paste, |, Copy Patch, Paste Patch, |, Autofill Matrix, Unmap Matrix, Compactify "
        "Patch, Randomize Patch, Reset Patch";
    const std::string view =
        "Previous patch, Next patch, |, Matrix View, Editor View, |, Appearance>[Light, Dark], Scale>[100%, 110%, "
        "120%, 130%, 150%], Software rendering, Freeze feedback when inactive, |, Show real-time feedback, Slow "
        "down feedback, Disable feedback";
    const std::string help = "About Zorna Q, Zorna Q Manual";
    for (const Mode mode : {Mode::plugin, Mode::standalone}) {
        SCOPED_TRACE(mode == Mode::plugin ? "plug-in" : "standalone");
        open(mode);
        // The order of the names fixes the indices used below: 0 is File, 1 Edit, 2 View and 3
        // Help.
        EXPECT_EQ(e->getMenuBarNames(), juce::StringArray({"File", "Edit", "View", "Help"}));
        EXPECT_EQ(describe(e->getMenuForIndex(0, "File"), false),
                  mode == Mode::plugin ? fileCommon : fileCommon + ", |, Audio/MIDI Settings..., |, Close Window");
        EXPECT_EQ(describe(e->getMenuForIndex(1, "Edit"), false), edit);
        EXPECT_EQ(describe(e->getMenuForIndex(2, "View"), false), view);
        EXPECT_EQ(describe(e->getMenuForIndex(3, "Help"), false), help);
        // The index decides, not the name: 4 and -1 both give an empty menu, even though the
        // second call passes "File".
        EXPECT_EQ(describe(e->getMenuForIndex(4, "More"), false), "");
        EXPECT_EQ(describe(e->getMenuForIndex(-1, "File"), false), "");
        EXPECT_EQ(e->menuBar.getModel(), e.get());
    }
}

TEST_F(Commands, MenusShowStatesTicksAndShortcuts) {
    settings().setValue(ZORNA_SETTING_FEEDBACK_SPEED, 1);
    // A fresh instance at the first patch: Undo, Redo and Previous disabled; the shortcut labels
    // in the framework's key description format.
    const std::string edit = describe(e->getMenuForIndex(1, "Edit"), true);
    // Cuts the text at the first separator, so just the Undo and Redo group is compared, with its
    // marks and labels.
    EXPECT_EQ(edit.substr(0, edit.find(", |")), "-Undo=" + ctrl('z').getTextDescription().toStdString() + ", -Redo=" +
                                                    ctrlShift('z').getTextDescription().toStdString());
    const std::string file = describe(e->getMenuForIndex(0, "File"), true);
    EXPECT_NE(file.find("Save Patch=" + ctrl('s').getTextDescription().toStdString()), std::string::npos) << file;
    EXPECT_NE(file.find("Export Bank...=" + ctrlShift('e').getTextDescription().toStdString()), std::string::npos);
    // The other expectations take their labels from the framework itself, so this one pins the
    // format to a literal text.
    EXPECT_EQ(ctrl('s').getTextDescription(), "ctrl + S");
    const std::string view = describe(e->getMenuForIndex(2, "View"), true);
    EXPECT_NE(view.find("-Previous patch="), std::string::npos) << view;
    // The ", " directly before the name shows that no disabled mark stands there, unlike Previous
    // at the first patch.
    EXPECT_NE(view.find(", Next patch="), std::string::npos);
    // All three items are searched for as one piece, so a second tick among the feedback commands
    // would break the match.
    EXPECT_NE(view.find("Show real-time feedback, *Slow down feedback, Disable feedback"), std::string::npos) << view;
    EXPECT_NE(view.find("Appearance>[*Light, Dark]"), std::string::npos) << view;

    // Chosen through the command manager, as a menu item is.
    EXPECT_TRUE(e->commandManager.invokeDirectly(cid(CommandID::disableFeedback), false));
    EXPECT_NE(describe(e->getMenuForIndex(2, "View"), true).find("Show real-time feedback, Slow down feedback, *Disable feedback"),
              std::string::npos);
    p->setPatchIndex(ZORNA_BANK_SIZE - 1);
    const std::string last = describe(e->getMenuForIndex(2, "View"), true);
    EXPECT_NE(last.find(", -Next patch="), std::string::npos) << last;
    // At the last patch the two have changed places: Next is disabled and Previous must have lost
    // its mark.
    EXPECT_EQ(last.find("-Previous patch"), std::string::npos);
}

TEST_F(Commands, TheMenuBarOpensItsMenusInsideTheWindow) {
    // The two counts tell where the menu opens: a menu inside the editor adds a child to it, while
    // one with its own window would add a component to the desktop.
    const int desktopBefore = juce::Desktop::getInstance().getNumComponents();
    const int childrenBefore = e->getNumChildComponents();
    window->click(e->menuBar, {20, 12});
    pumpMessages(100);
    EXPECT_EQ(e->getNumChildComponents(), childrenBefore + 1) << "the File menu is a child of the editor";
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), desktopBefore) << "no window of its own";
    // The menu was added last, so it is the last child.
    auto* menuWindow = e->getChildComponent(e->getNumChildComponents() - 1);
    ASSERT_NE(menuWindow, nullptr);
    EXPECT_EQ(menuWindow->getY(), 24) << "just below the bar";
    EXPECT_EQ(menuWindow->getLookAndFeel().findColour(juce::PopupMenu::backgroundColourId),
              e->getLookAndFeel().findColour(juce::PopupMenu::backgroundColourId));
    // Returns true when there was a menu to dismiss, so this also confirms that the menu was still
    // open.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    // The menu's component is removed through messages, so they are pumped before the fixture
    // takes the editor down.
    pumpMessages(100);
}

TEST_F(Commands, ShortcutsWorkWhileTheEditorHasTheFocus) {
    ASSERT_TRUE(window->focus(*e));
    const patch_t before = p->state.currentPatch;
    EXPECT_TRUE(window->key(ctrlShift('N')));
    // Compares the sections alone, because randomizing keeps the patch's name.
    EXPECT_NE(std::memcmp(before.sections, p->state.currentPatch.sections, sizeof before.sections), 0);
    EXPECT_EQ(undoPosition(), 1u);
    EXPECT_TRUE(window->key(ctrl('z')));
    EXPECT_EQ(std::memcmp(before.sections, p->state.currentPatch.sections, sizeof before.sections), 0);
    EXPECT_TRUE(window->key(ctrl(juce::KeyPress::downKey)));
    EXPECT_EQ(p->state.bankIndex, 1u);
    // From a part of the editor the key climbs to the editor's key mappings.
    ASSERT_TRUE(window->focus(e->bankList));
    EXPECT_TRUE(window->key(ctrlShift('N')));
    // The position went to 1 with the first randomize, back to 0 with Undo, to 1 with the next
    // patch, and to 2 with this randomize.
    EXPECT_EQ(undoPosition(), 2u);
    // The bank list, focused by a click on a row, leaves Ctrl+Up and Ctrl+Down to the editor.
    ASSERT_TRUE(window->focus(e->bankList.getList()));
    // The index is read instead of assumed, so the two keys are checked by their steps of +1 and
    // -1.
    const uint64_t index = p->state.bankIndex;
    EXPECT_TRUE(window->key(ctrl(juce::KeyPress::downKey)));
    EXPECT_EQ(p->state.bankIndex, index + 1);
    EXPECT_TRUE(window->key(ctrl(juce::KeyPress::upKey)));
    EXPECT_EQ(p->state.bankIndex, index);
}

// --- Patch operations -----------------------------------------------------------------------------

TEST_F(Commands, SaveNamesAFreshPatchAndIsOneUndoStep) {
    // A fresh patch is recognised by its exact name and is stored under its slot counted from one:
    // index 5 becomes "User6" and 199 becomes "User200". A trailing space or a capital letter
    // makes it an ordinary name that is kept.
    struct Case {
        const char* name;
        uint64_t index;
        const char* stored;
    };
    const Case cases[] = {
        {"(empty)", 5, "User6"},       {"(random)", 199, "User200"}, {"(empty) ", 5, "(empty) "},
        {"(Empty)", 0, "(Empty)"},     {"Warm Pad", 7, "Warm Pad"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        open(Mode::plugin);
        p->setPatchIndex(c.index);
        // A copy, because save() overwrites the slot that the pointer leads to.
        const patch_t oldSlot = *p->bankPatch(c.index);
        setName(p->state.currentPatch, c.name);
        // Changes a parameter as well as the name, so the comparison with the slot shows that the
        // sound was saved too.
        setParam(p->state.currentPatch, 0, 0, 2, 77);
        // Read after setPatchIndex, which takes an undo step of its own.
        const uint64_t position = undoPosition();
        e->save();
        EXPECT_EQ(undoPosition(), position + 1);
        EXPECT_EQ(nameOf(p->state.currentPatch), c.stored);
        EXPECT_EQ(nameOf(*p->bankPatch(c.index)), c.stored);
        EXPECT_EQ(std::memcmp(p->bankPatch(c.index), &p->state.currentPatch, sizeof(patch_t)), 0);
        EXPECT_TRUE(e->undoButton.isEnabled());
        // Undo restores the bank; the current patch keeps the new name.
        EXPECT_TRUE(perform(juce::StandardApplicationCommandIDs::undo));
        // Compares the whole slot with the copy from before the save, so Undo must bring back
        // parameters as well as the name.
        EXPECT_EQ(std::memcmp(p->bankPatch(c.index), &oldSlot, sizeof(patch_t)), 0);
        EXPECT_EQ(nameOf(p->state.currentPatch), c.stored);
    }
}

TEST_F(Commands, RenameThroughItsDialog) {
    struct Case {
        // `stored` is the name expected in both the current patch and the bank. Null stands for a
        // dialog without effect: cancelled, or a name shorter than two characters, so "A" and an
        // empty text change nothing even with the Rename button.
        const char* typed;
        int button;  // 1 Rename, 0 Cancel
        const char* stored;  // null: nothing changes
    };
    const Case cases[] = {
        {"Glass Bells", 1, "Glass Bells"},
        {"Ab", 1, "Ab"},
        {"A", 1, nullptr},
        {"", 1, nullptr},
        {"Glass Bells", 0, nullptr},
        // Sixteen characters typed: a name holds fifteen bytes.
        {"ABCDEFGHIJKLMNOP", 1, "ABCDEFGHIJKLMNO"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.typed);
        open(Mode::plugin);
        // Index 5 is shown to the user counted from one, hence "#6" in the title below.
        p->setPatchIndex(5);
        const uint64_t position = undoPosition();
        const std::string before = nameOf(p->state.currentPatch);
        e->renameCurrentPatch();
        pumpMessages(50);
        auto* w = modalAlert();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getName(), "Rename Patch #6");
        auto* field = w->getTextEditor("name");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getText().toStdString(), before);
        EXPECT_TRUE(field->hasKeyboardFocus(false)) << "the name is focused once the dialog shows";
        EXPECT_EQ(field->getHeight(), 24);
        // setText puts the text in without asking the field's input filter, so all sixteen letters
        // reach the code that stores the name.
        field->setText(juce::String::fromUTF8(c.typed), false);
        EXPECT_TRUE(e->overlay.isShown());
        // While the dialog is open the overlay covers the editor and the editor is disabled; both
        // are undone after the dialog closes.
        EXPECT_FALSE(e->isEnabled());
        // Stands for a press of the button with this result. The answer is delivered through the
        // message queue, so messages are pumped before anything is checked.
        w->exitModalState(c.button);
        pumpMessages(50);
        EXPECT_TRUE(e->isEnabled());
        if (c.stored == nullptr) {
            EXPECT_EQ(undoPosition(), position);
            EXPECT_EQ(nameOf(p->state.currentPatch), before);
        } else {
            EXPECT_EQ(undoPosition(), position + 1);
            EXPECT_EQ(nameOf(p->state.currentPatch), c.stored);
            EXPECT_EQ(nameOf(*p->bankPatch(5)), c.stored);
            EXPECT_TRUE(perform(juce::StandardApplicationCommandIDs::undo));
            // Undo has to bring the old name back into the bank slot, since renaming writes there
            // as well as into the current patch.
            EXPECT_EQ(nameOf(*p->bankPatch(5)), before);
        }
    }
}

TEST_F(Commands, TheRenameFieldTakesOnlyNameCharacters) {
    e->renameCurrentPatch();
    pumpMessages(50);
    auto* w = modalAlert();
    ASSERT_NE(w, nullptr);
    auto* field = w->getTextEditor("name");
    ASSERT_NE(field, nullptr);
    field->setText({}, false);
    // Inserting at the caret passes through the input filter, as typing does. The filter drops ~,
    // <, >, ^ and the backtick but keeps the bar and the degree sign, which takes two bytes in
    // UTF-8.
    field->insertTextAtCaret(juce::String::fromUTF8("a~b<c>d^e`f\xC2\xB0g|h"));
    EXPECT_EQ(field->getText(), juce::String::fromUTF8("abcdef\xC2\xB0g|h"));
    // Return is the Rename button.
    EXPECT_TRUE(static_cast<juce::Component*>(w)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    pumpMessages(50);
    // The name is 11 bytes long with the two-byte sign, within the 15 a name holds, so nothing is
    // cut and the sign arrives whole.
    EXPECT_EQ(nameOf(p->state.currentPatch), "abcdef\xC2\xB0g|h");
}

// The operations that deliver a change mask: one undo step each, taken before the change,
// and what Undo brings back.
TEST_F(Commands, WholePatchOperationsAreOneUndoStepEach) {
    struct Case {
        const char* what;
        // `prepare` writes straight into the current patch, `run` performs the operation on the
        // editor, and `check` gets the patch from before and after it.
        std::function<void(patch_t&)> prepare;
        std::function<void(ZornaProcessorEditor&)> run;
        std::function<void(const patch_t&, const patch_t&)> check;  // before, after
    };
    auto type = [](const patch_t& pt, unsigned section, unsigned slot) {
        return metapatch_module_type(pt.sections, section, slot);
    };
    // Reads the raw byte from the sections: the offset of the mappings, then one stride for each
    // slot, then the parameter within the slot.
    auto mapping = [](const patch_t& pt, unsigned slot, unsigned param) {
        return pt.sections[PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * slot + param];
    };
    auto clearMappings = [](patch_t& pt) {
        // Parameter 0 of a mapping slot at 0 marks it as free, so the 32 slots are emptied without
        // touching their other parameters.
        for (unsigned s = 0; s < 32; ++s) setParam(pt, 4, s, 0, 0);
    };
    const Case cases[] = {
        {"compact: effects in slots 2 and 4",
         [&](patch_t& pt) {
             // Empties all five effect slots, then fills 2 and 4. Compacting must close the gaps
             // and keep the order, so type 7 lands in slot 0 and type 9 in slot 1.
             for (unsigned s = 0; s < 5; ++s) setParam(pt, 2, s, 0, 0);
             setParam(pt, 2, 2, 0, 7);
             setParam(pt, 2, 4, 0, 9);
         },
         [](ZornaProcessorEditor& ed) { ed.compactCurrentPatch(); },
         [&](const patch_t&, const patch_t& a) {
             EXPECT_EQ(type(a, 2, 0), 7u);
             EXPECT_EQ(type(a, 2, 1), 9u);
             for (unsigned s = 2; s < 5; ++s) EXPECT_EQ(type(a, 2, s), 0u);
         }},
        {"compact: no holes",
         [&](patch_t& pt) {
             // With the effects, modulators and mappings all empty there is no gap to close, so
             // the patch must come out byte for byte the same. The shared checks still expect an
             // undo step and a delivery.
             for (unsigned s = 0; s < 5; ++s) setParam(pt, 2, s, 0, 0);
             for (unsigned s = 0; s < 16; ++s) setParam(pt, 3, s, 0, 0);
             clearMappings(pt);
         },
         [](ZornaProcessorEditor& ed) { ed.compactCurrentPatch(); },
         [](const patch_t& b, const patch_t& a) { EXPECT_EQ(std::memcmp(&b, &a, sizeof b), 0); }},
        {"unmap: a macro as sidechain",
         [&](patch_t& pt) {
             // Slots 5 and 6 have the same parameter 0 and differ in parameter 9, so slot 5 is
             // unmapped because of its 28 and slot 6 must stay. Slot 7 is unmapped for the 41 in
             // parameter 0.
             clearMappings(pt);
             setParam(pt, 4, 5, 0, 12);
             setParam(pt, 4, 5, 9, 28);
             setParam(pt, 4, 6, 0, 12);
             setParam(pt, 4, 7, 0, 41);
         },
         [](ZornaProcessorEditor& ed) { ed.unmapMatrix(); },
         [&](const patch_t&, const patch_t& a) {
             EXPECT_EQ(mapping(a, 5, 0), 0u);
             EXPECT_EQ(mapping(a, 5, 9), 28u) << "the rest of the slot stays";
             EXPECT_EQ(mapping(a, 6, 0), 12u);
             EXPECT_EQ(mapping(a, 7, 0), 0u);
         }},
        {"randomize", [](patch_t& pt) { setName(pt, "Keep Me"); }, [](ZornaProcessorEditor& ed) { ed.randomizeCurrentPatch(); },
         [](const patch_t& b, const patch_t& a) {
             EXPECT_NE(std::memcmp(b.sections, a.sections, sizeof b.sections), 0);
             EXPECT_EQ(nameOf(a), "Keep Me");
         }},
        {"autofill: every mapping slot taken",
         [&](patch_t& pt) {
             // Fills all 32 mapping slots, so autofill has nowhere to put a new one and must not
             // overwrite any.
             for (unsigned s = 0; s < 32; ++s) setParam(pt, 4, s, 0, 12);
         },
         [](ZornaProcessorEditor& ed) { ed.autofillMatrix(); },
         [](const patch_t& b, const patch_t& a) { EXPECT_EQ(std::memcmp(&b, &a, sizeof b), 0); }},
        {"autofill: free slots",
         [&](patch_t& pt) { clearMappings(pt); },
         [](ZornaProcessorEditor& ed) { ed.autofillMatrix(); },
         [&](const patch_t&, const patch_t& a) {
             // At least the reverb's send from "Space" goes in.
             bool space = false;
             // Accepts the mapping in any slot, since the test does not prescribe where autofill
             // puts it.
             for (unsigned s = 0; s < 32; ++s) space = space || mapping(a, s, 0) == 38;
             EXPECT_TRUE(space);
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        open(Mode::plugin);
        c.prepare(p->state.currentPatch);
        // The direct edit is published before the reference copy and the counts are taken, so they
        // describe the prepared patch and not the preparation itself.
        p->publishState();
        const patch_t before = p->state.currentPatch;
        const patch_t bankBefore = *p->bankPatch(0);
        const uint64_t position = undoPosition();
        const int deliveries = e->deliveryCount;
        c.run(*e);
        // Holds for the cases that leave the patch unchanged too: the step is taken before the
        // operation knows whether it will find anything to do.
        EXPECT_EQ(undoPosition(), position + 1);
        EXPECT_EQ(e->deliveryCount, deliveries + 1) << "the change is delivered to the views";
        EXPECT_TRUE(e->undoButton.isEnabled());
        c.check(before, p->state.currentPatch);
        EXPECT_EQ(std::memcmp(p->bankPatch(0), &bankBefore, sizeof bankBefore), 0) << "the bank slot waits for a save";
        EXPECT_TRUE(perform(juce::StandardApplicationCommandIDs::undo));
        // Compares the whole patch including its name, so an operation that changed something
        // after taking its undo step would still be restored in full.
        EXPECT_EQ(std::memcmp(&p->state.currentPatch, &before, sizeof before), 0);
    }
}

// --- The system clipboard -------------------------------------------------------------------------

TEST_F(Commands, CopyInOneEditorPasteInAnother) {
    setName(p->state.currentPatch, "Copied");
    setParam(p->state.currentPatch, 0, 0, 2, 91);
    // Parameter 1 of the first section is the accent colour, so the pasted patch must also
    // recolour the second editor, which is checked below as colour 3.
    setParam(p->state.currentPatch, 0, 0, 1, 3);  // an accent colour
    const patch_t copied = p->state.currentPatch;
    EXPECT_TRUE(perform(cid(CommandID::copyPatch)));
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard().toStdString(), patch_clipboard_text(copied));

    // A second processor with its own state and undo history, so the patch can reach it just
    // through the system clipboard.
    auto p2 = makeProcessor(Mode::plugin);
    auto e2 = makeEditor(*p2);
    TestWindow window2(1250, 720, nullptr);
    window2.place(*e2, {0, 0, 1250, 720});
    window2.settle();
    const patch_t slot = *p2->bankPatch(0);
    e2->pasteToCurrentPatch();
    EXPECT_EQ(std::memcmp(&p2->state.currentPatch, &copied, sizeof copied), 0);
    // The history of the new processor was empty, so position 1 means that the paste took exactly
    // one step.
    EXPECT_EQ(p2->undoHistory.position, 1u);
    EXPECT_EQ(std::memcmp(p2->bankPatch(0), &slot, sizeof slot), 0) << "the slot keeps its patch until a save";
    EXPECT_EQ(e2->accentColour, KULColourSchemeColor(3));
    EXPECT_TRUE(e2->bankTimer.isTimerRunning());
    pumpMessages(50);
    // A failed paste would open a dialog, so none being open confirms that the text was accepted.
    EXPECT_EQ(e2->openDialogCount(), 0);

    // A copy from a terminal ends in a newline: still a patch.
    juce::SystemClipboard::copyTextToClipboard(juce::String(patch_clipboard_text(copied)) + "\n");
    // The editor already holds the copied patch, so it is changed first; otherwise a second paste
    // that did nothing would pass as well.
    e2->randomizeCurrentPatch();
    e2->pasteToCurrentPatch();
    EXPECT_EQ(std::memcmp(&p2->state.currentPatch, &copied, sizeof copied), 0);
    // Destroys the editor while its window and processor still exist. Left to the end of the
    // scope, the window, declared later, would go first.
    e2.reset();
}

TEST_F(Commands, AFailedPasteChangesNothingAndSaysSo) {
    const std::string full = patch_clipboard_text(p->state.currentPatch);
    // Text that is no patch, an empty clipboard, a real patch text cut to 400 characters, one with
    // three characters too many, and one whose letters A are replaced by a character that does not
    // belong there.
    const juce::String texts[] = {"not a patch", "", juce::String(full.substr(0, 400)), juce::String(full) + "A==",
                                  juce::String(full).replaceCharacter('A', '*')};
    for (auto const& text : texts) {
        // Twenty characters are enough to tell the cases apart in a failure message without
        // printing a whole patch.
        SCOPED_TRACE(text.substring(0, 20));
        juce::SystemClipboard::copyTextToClipboard(text);
        const patch_t before = p->state.currentPatch;
        const uint64_t position = undoPosition();
        const int deliveries = e->deliveryCount;
        e->pasteToCurrentPatch();
        EXPECT_EQ(std::memcmp(&p->state.currentPatch, &before, sizeof before), 0);
        // The undo step may be taken only after the text has been accepted, so a failure leaves
        // the history as it was and delivers nothing to the views.
        EXPECT_EQ(undoPosition(), position);
        EXPECT_EQ(e->deliveryCount, deliveries);
        pumpMessages(50);
        auto* w = modalAlert();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getName(), "Paste failed");
        EXPECT_EQ(w->getDescription(), "Paste failed. The clipboard does not hold a patch.");
        // Closes the dialog before the next text, so that the modal window found in the next round
        // is that round's own.
        w->exitModalState(1);
        pumpMessages(50);
        EXPECT_EQ(e->openDialogCount(), 0);
    }
}

// --- The bank list's patch menu -----------------------------------------------------------------

TEST_F(Commands, ThePatchMenuActs) {
    std::function<void(int)> answer;
    std::string items;
    // The hook takes the place of showing the menu: it keeps the items as text and the callback
    // that waits for a choice. The test then plays the user by calling `answer` with an item's id.
    KULSetPopupMenuHook([&](juce::PopupMenu const& menu, juce::PopupMenu::Options const&, std::function<void(int)> done) {
        items = describe(menu, false);
        answer = std::move(done);
    });
    // The handler wants a mouse event, so one is built by hand without a real click. The assertion
    // returns from this lambda alone, not from the test.
    auto openMenu = [&] {
        const auto ev = juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                         juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                         &e->bankList, &e->bankList, juce::Time(), {}, juce::Time(), 1, false);
        e->bankShowPopupMenuForPatch(0, ev);
        ASSERT_TRUE(bool(answer));
    };

    openMenu();
    EXPECT_EQ(items, "Rename..., Save, |, Reset, Import..., Export...");
    // Save.
    setName(p->state.currentPatch, "(empty)");
    // The choices are 1 for Rename, 2 for Save and 3 for Reset; 0 means that the menu was
    // dismissed.
    answer(2);
    EXPECT_EQ(nameOf(*p->bankPatch(0)), "User1");
    EXPECT_EQ(undoPosition(), 1u);
    // Reset.
    openMenu();
    // Changes the patch after the save, so the reset has something to take back.
    setParam(p->state.currentPatch, 0, 0, 2, 5);
    answer(3);
    // Reset is compared with a default patch as a whole, so the name has to return to its default
    // too.
    const patch_t fresh = patch_default();
    EXPECT_EQ(std::memcmp(&p->state.currentPatch, &fresh, sizeof(patch_t)), 0);
    EXPECT_EQ(undoPosition(), 2u);
    // Rename... opens the dialog.
    openMenu();
    answer(1);
    pumpMessages(50);
    auto* w = modalAlert();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getName(), "Rename Patch #1");
    // Cancelled, so the rename adds no undo step, and the position is still 2 at the end.
    w->exitModalState(0);
    pumpMessages(50);
    // Dismissed: nothing.
    openMenu();
    answer(0);
    EXPECT_EQ(undoPosition(), 2u);
    // The hook refers to local variables of this test and would outlive them, so it is removed
    // before they go.
    KULSetPopupMenuHook({});
}

}  // namespace
