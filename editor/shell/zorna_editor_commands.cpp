// The editor window as command target and menu-bar model: the command table, the menus, the
// settings setters and the patch operations the commands and the toolbar start.

#include "editor/shell/zorna_processor_editor.h"

#include "editor/components/kul_popup_menus.h"
#include "editor/shell/kul_platform.h"
#include "editor/shell/patch_edit_operations.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"
#include "processor/zorna_settings.h"

#include <cstring>

namespace {

using CommandID = ZornaProcessorEditor::CommandID;

// These four ids share the switches of getCommandInfo and perform with the editor's own ids. A
// CommandID value equal to one of them would give duplicate case labels there, which does not
// compile.
constexpr int kCopy = juce::StandardApplicationCommandIDs::copy;    // 4100
constexpr int kPaste = juce::StandardApplicationCommandIDs::paste;  // 4101
constexpr int kUndo = juce::StandardApplicationCommandIDs::undo;    // 4104
constexpr int kRedo = juce::StandardApplicationCommandIDs::redo;    // 4105

// It has to be constexpr: the results serve as case labels and as initialisers of the command
// table.
constexpr int id(CommandID c) { return int(c); }

// Despite the name this is JUCE's platform modifier, Cmd on macOS and Ctrl elsewhere, so the
// shortcuts in the table follow the system without a second set of keys.
constexpr int kCtrl = juce::ModifierKeys::commandModifier;
constexpr int kCtrlShift = juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier;

// The names, descriptions, categories and default keys of the commands; key 0 means none.
struct CommandText {
    // Key of the lookup in commandText, which takes the first match, so each id may appear once.
    int id;
    const char* name;
    const char* description;
    const char* category;
    // A character or a juce::KeyPress key code. When it is 0, getCommandInfo adds no shortcut and
    // the modifiers are not read.
    int key;
    int modifiers;
};

// The order of the rows has no effect, since they are found by id, and a row alone does not
// register a command. A new command needs a row here, its id in getAllCommands and a case in
// perform; without the row getCommandInfo returns early and the command has no name. No two rows
// share a key with the same modifiers: 's' with kCtrl saves, with kCtrlShift exports.
const CommandText kCommandTexts[] = {
    {kCopy, "Copy", "Copy the selected module", "Edit", 'c', kCtrl},
    {kPaste, "Paste", "Paste the contents of module clipboard into the selected module", "Edit", 'v', kCtrl},
    {kUndo, "Undo", "Undo the last change", "Edit", 'z', kCtrl},
    {kRedo, "Redo", "Redo the last undo", "Edit", 'z', kCtrlShift},
    {id(CommandID::importBank), "Import Bank...", "Import a bank from a file", "File", 'i', kCtrlShift},
    {id(CommandID::exportBank), "Export Bank...", "Export the current bank to a file", "File", 'e', kCtrlShift},
    {id(CommandID::resetBank), "Reset Bank", "Reset the entire bank", "File", 0, 0},
    {id(CommandID::resetBankToFactory), "Reset Bank To Factory", "Reset the entire bank to the factory state", "File", 0, 0},
    {id(CommandID::importPatch), "Import Patch...", "Import a patch from a file, replacing the current patch", "File", 'o', kCtrl},
    {id(CommandID::exportPatch), "Export Patch...", "Export the currently edited patch to a file", "File", 's', kCtrlShift},
    {id(CommandID::closeWindow), "Close Window", "Close the editor window", "File", 'w', kCtrl},
    {id(CommandID::softwareRendering), "Software rendering", "Use software rendering (slower, but always supported)", "View", 0, 0},
    {id(CommandID::freezeFeedbackWhenInactive), "Freeze feedback when inactive",
     "Lightens the load when the editor is not in use", "View", 0, 0},
    {id(CommandID::showRealTimeFeedback), "Show real-time feedback", "Show real-time feedback from the synth", "View", 0, 0},
    {id(CommandID::slowDownFeedback), "Slow down feedback", "Slow down real-time feedback from the synth", "View", 0, 0},
    {id(CommandID::disableFeedback), "Disable feedback", "Disable real-time feedback from the synth", "View", 0, 0},
    {id(CommandID::appearanceAutomatic), "Automatic", "Change the appearance depending on operating system settings",
     "Appearance", 0, 0},
    {id(CommandID::appearanceLight), "Light", "Use a dark-on-white appearance", "Appearance", 0, 0},
    {id(CommandID::appearanceDark), "Dark", "Use a white-on-dark appearance", "Appearance", 0, 0},
    {id(CommandID::nextPatch), "Next patch", "Select the next patch in the bank", "View", juce::KeyPress::downKey, kCtrl},
    {id(CommandID::previousPatch), "Previous patch", "Select the previous patch in the bank", "View", juce::KeyPress::upKey, kCtrl},
    {id(CommandID::renamePatch), "Rename patch", "Change the name of the current patch", "File", 'r', kCtrl},
    {id(CommandID::copyPatch), "Copy Patch", "Copy the currently edited patch to the clipboard", "Edit", 'c', kCtrlShift},
    {id(CommandID::pastePatch), "Paste Patch",
     "Paste the contents of clipboard as a patch and replace the currently edited patch", "Edit", 'v', kCtrlShift},
    {id(CommandID::savePatch), "Save Patch", "Save the currently edited patch back into the bank", "File", 's', kCtrl},
    {id(CommandID::autofillMatrix), "Autofill Matrix", "Try to add missing matrix mappings", "Edit", 'l', kCtrlShift},
    {id(CommandID::randomizePatch), "Randomize Patch", "Reset the patch to a random state", "Edit", 'n', kCtrlShift},
    {id(CommandID::resetPatch), "Reset Patch", "Reset the patch to its initial state", "Edit", 'r', kCtrlShift},
    {id(CommandID::compactifyPatch), "Compactify Patch", "Remove all holes in the effects, modulators, and mappings",
     "Edit", 'y', kCtrlShift},
    {id(CommandID::unmapMatrix), "Unmap Matrix", "Remove all matrix mappings", "Edit", 'u', kCtrlShift},
    {id(CommandID::audioMIDISettings), "Audio/MIDI Settings...", "Setup audio and MIDI devices", "File", ',', kCtrl},
    {id(CommandID::about), "About Zorna Q", "", "Help", 0, 0},
    {id(CommandID::manual), "Zorna Q Manual", "Show the user manual", "Help", 0, 0},
    {id(CommandID::matrixView), "Matrix View", "Show the simpler matrix view of the patch", "View", 'i', kCtrl},
    {id(CommandID::editorView), "Editor View", "Show the advanced editor view of the patch", "View", 'e', kCtrl},
    {id(CommandID::scale100), "100%", "Restore the user interface to its original scale", "View", 0, 0},
    {id(CommandID::scale110), "110%", "Set the user interface 10% larger", "Scale", 0, 0},
    {id(CommandID::scale120), "120%", "Set the user interface 20% larger", "Scale", 0, 0},
    {id(CommandID::scale130), "130%", "Set the user interface 30% larger", "Scale", 0, 0},
    {id(CommandID::scale150), "150%", "Set the user interface 50% larger", "Scale", 0, 0},
};

// Linear search over the table. The pointer refers to static storage, so it stays valid for the
// life of the program; an id without a row gives nullptr.
const CommandText* commandText(int commandId) {
    for (auto const& t : kCommandTexts)
        if (t.id == commandId) return &t;
    return nullptr;
}

// The stored percentage each scale command sets and ticks on. The stored integer is compared
// as it is: a product with 0.01 in single precision never equals the constant 1.2.
int scalePercent(int commandId) {
    // 0 doubles as "not a scale command". The default branches of getCommandInfo and perform rely
    // on it to tell the scale ids from unknown ones, so no scale command may ever map to 0.
    switch (commandId) {
        case id(CommandID::scale100): return 100;
        case id(CommandID::scale110): return 110;
        case id(CommandID::scale120): return 120;
        case id(CommandID::scale130): return 130;
        case id(CommandID::scale150): return 150;
        default: return 0;
    }
}

// Reads the second byte of the raw patch, so the pointer must cover at least two bytes. The range
// is checked before the cast: a byte equal to kKULColourSchemeColorCount or above gives grey
// instead of an enum value that does not exist.
KULColourSchemeColor accentOf(const unsigned char* patch) {
    const unsigned char colour = patch[1];
    return colour < kKULColourSchemeColorCount ? KULColourSchemeColor(colour) : KULColourSchemeColorGrey;
}

// The characters a patch name may hold, as the rename dialog takes them.
const juce::String& renameCharacters() {
    // Built on the first call and kept, so later dialogs share one string. The degree sign is
    // added by its code point because a juce::String made from a plain char literal expects ASCII.
    // It takes two bytes in UTF-8, so a count of characters is not a count of bytes for these
    // names.
    static const juce::String allowed =
        juce::String("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_+()[]{}!.;,:=$*%@#&\"'") +
        juce::String::charToString(juce::juce_wchar(0x00B0)) + "/\\?|";
    return allowed;
}

// The menus of the menu bar open inside the editor window, as every other menu of the editor
// does: in a host's window at any scale, and on a display without a window manager.
class MenuBarLookAndFeel : public KULLookAndFeel {
public:
    using KULLookAndFeel::KULLookAndFeel;
    // Tried in order: a parent set explicitly in the options wins, then the editor that encloses
    // the target component. With neither, or with a target outside any editor, the result is null
    // and JUCE opens the menu as a desktop window of its own.
    juce::Component* getParentComponentForMenuOptions(juce::PopupMenu::Options const& options) override {
        if (auto* parent = options.getParentComponent()) return parent;
        if (auto* target = options.getTargetComponent())
            return target->findParentComponentOfClass<juce::AudioProcessorEditor>();
        return nullptr;
    }
};

}  // namespace

// --- Commands ------------------------------------------------------------------------------------

void ZornaProcessorEditor::getAllCommands(juce::Array<juce::CommandID>& ids) {
    // The command manager asks for this list when the target is registered and then calls
    // getCommandInfo for each id. The conditions below are therefore evaluated at registration; a
    // later change to one of them has no effect until the commands are registered again.
    ids.addArray({kCopy, kPaste});
    // Left out of a plug-in, where an unregistered command has neither a menu item nor a working
    // shortcut.
    if (standalone_) ids.add(id(CommandID::audioMIDISettings));
    ids.addArray({id(CommandID::about), id(CommandID::manual), id(CommandID::closeWindow), id(CommandID::savePatch),
                  id(CommandID::copyPatch), id(CommandID::pastePatch), id(CommandID::renamePatch),
                  id(CommandID::importBank), id(CommandID::exportBank), id(CommandID::resetBank),
                  id(CommandID::resetBankToFactory), id(CommandID::importPatch), id(CommandID::exportPatch),
                  id(CommandID::scale100), id(CommandID::scale110), id(CommandID::scale120), id(CommandID::scale130),
                  id(CommandID::scale150), id(CommandID::softwareRendering), id(CommandID::freezeFeedbackWhenInactive),
                  id(CommandID::showRealTimeFeedback), id(CommandID::slowDownFeedback), id(CommandID::disableFeedback)});
    // Where this id is missing, a stored appearance of 0 is ticked as "Light" instead, see
    // getCommandInfo.
    if (KULSupportsSystemColourSchemeMode()) ids.add(id(CommandID::appearanceAutomatic));
    ids.addArray({id(CommandID::appearanceLight), id(CommandID::appearanceDark), id(CommandID::nextPatch),
                  id(CommandID::previousPatch), kUndo, kRedo, id(CommandID::resetPatch), id(CommandID::randomizePatch),
                  id(CommandID::compactifyPatch), id(CommandID::autofillMatrix), id(CommandID::unmapMatrix),
                  id(CommandID::matrixView), id(CommandID::editorView)});
}

// Called at registration and again whenever the manager needs the present state of a command.
// Nothing is cached: ticks and enabled states come from the settings, the history and the
// processor state at the moment of the call.
void ZornaProcessorEditor::getCommandInfo(juce::CommandID commandId, juce::ApplicationCommandInfo& info) {
    const CommandText* text = commandText(commandId);
    if (text == nullptr) return;
    // This has to come before the switch, because setInfo overwrites the flags that setActive and
    // setTicked change. Flags of 0 mean enabled and unticked, which is what commands without a
    // case keep.
    info.setInfo(text->name, text->description, text->category, 0);
    if (text->key != 0) info.addDefaultKeypress(text->key, juce::ModifierKeys(text->modifiers));

    auto* s = settings();
    // Without a settings object every read gives its fallback. The fallbacks used below tick
    // real-time feedback, the automatic or light appearance and 100%, the same as for a settings
    // file that lacks these keys.
    auto setting = [s](const char* key, int fallback) { return s != nullptr ? s->getIntValue(key, fallback) : fallback; };
    auto flag = [s](const char* key) { return s != nullptr && s->getBoolValue(key, false); };
    const auto& history = processor->undoHistory;
    const uint64_t bankIndex = processor->state.bankIndex;

    switch (commandId) {
        case kCopy: info.setActive(canCopyModule(focusedModule)); break;
        case kPaste: info.setActive(canPasteToModule(focusedModule)); break;
        // Position counts the steps that can be taken back, newest is the upper end. At position 2
        // with newest 3 both commands are active; at position 3 only undo is, and at 0 only redo.
        case kUndo: info.setActive(history.position > 0); break;
        case kRedo: info.setActive(history.position < history.newest); break;
        // The first and last slots are the ends; the selection does not wrap around. perform
        // applies the same limits again before it selects.
        case id(CommandID::nextPatch): info.setActive(bankIndex < ZORNA_BANK_SIZE - 1); break;
        case id(CommandID::previousPatch): info.setActive(bankIndex > 0); break;
        case id(CommandID::softwareRendering): info.setTicked(flag(ZORNA_SETTING_USE_SOFTWARE_RENDERER)); break;
        case id(CommandID::freezeFeedbackWhenInactive):
            info.setTicked(flag(ZORNA_SETTING_FEEDBACK_FREEZE_WHEN_INACTIVE));
            break;
        // The three feedback items act as a radio group over one stored integer: 0, 1, and 2 or
        // more. A stored 7 therefore ticks "Disable feedback".
        case id(CommandID::showRealTimeFeedback): info.setTicked(setting(ZORNA_SETTING_FEEDBACK_SPEED, 0) == 0); break;
        case id(CommandID::slowDownFeedback): info.setTicked(setting(ZORNA_SETTING_FEEDBACK_SPEED, 0) == 1); break;
        case id(CommandID::disableFeedback): info.setTicked(setting(ZORNA_SETTING_FEEDBACK_SPEED, 0) >= 2); break;
        case id(CommandID::appearanceAutomatic): info.setTicked(setting(ZORNA_SETTING_APPEARANCE, 0) == 0); break;
        case id(CommandID::appearanceLight): {
            // Values beyond the known appearances, and "Automatic" where the platform has no
            // colour scheme of its own, are drawn light.
            const int v = setting(ZORNA_SETTING_APPEARANCE, 0);
            // For example 1 and 9 tick "Light", and so does 0 on a platform without a system
            // scheme. The values 3 and 4 tick none of the three appearance items.
            info.setTicked(v == 1 || v >= 5 || (v == 0 && !KULSupportsSystemColourSchemeMode()));
            break;
        }
        case id(CommandID::appearanceDark): info.setTicked(setting(ZORNA_SETTING_APPEARANCE, 0) == 2); break;
        // Both view items read one flag, so exactly one of them is ticked.
        case id(CommandID::matrixView): info.setTicked(!processor->state.inAdvancedView); break;
        case id(CommandID::editorView): info.setTicked(processor->state.inAdvancedView); break;
        default:
            // Non-scale ids yield 0 and stay unticked here. A stored percentage without a command
            // of its own, such as 140, ticks no scale item.
            if (const int percent = scalePercent(commandId); percent != 0)
                info.setTicked(setting(ZORNA_SETTING_SCALE_FACTOR, 100) == percent);
            break;
    }
}

// Returns true when the id was handled, even if the action had nothing to do, and false for an
// unknown id or a step past either end of the bank. Actions that open a dialog return at once;
// their result arrives later in a callback.
bool ZornaProcessorEditor::perform(InvocationInfo const& invocation) {
    const int commandId = invocation.commandID;
    auto* s = settings();
    switch (commandId) {
        case kCopy: copyModule(focusedModule); return true;
        case kPaste: pasteToModule(focusedModule); return true;
        case kUndo:
            processor->undo();
            // The refresh follows the move through the history, so that it sees the new position.
            // The patch operations below keep the same order after pushUndo.
            historyRefresh();
            return true;
        case kRedo:
            processor->redo();
            historyRefresh();
            return true;
        case id(CommandID::importBank): importBank(); return true;
        case id(CommandID::exportBank): exportBank(); return true;
        case id(CommandID::resetBank): processor->resetBank(); return true;
        case id(CommandID::resetBankToFactory): processor->resetBankToFactory(); return true;
        case id(CommandID::importPatch): importToCurrentPatch(); return true;
        case id(CommandID::exportPatch): exportCurrentPatch(); return true;
        case id(CommandID::closeWindow): KULCloseWindow(); return true;
        case id(CommandID::softwareRendering):
            // A toggle: the stored value is read and its opposite passed on. Missing settings
            // count as off, so the request is then to switch on.
            setUsesSoftwareRenderer(!(s != nullptr && s->getBoolValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, false)));
            return true;
        case id(CommandID::freezeFeedbackWhenInactive):
            setFeedbackFreezesWhenInactive(
                !(s != nullptr && s->getBoolValue(ZORNA_SETTING_FEEDBACK_FREEZE_WHEN_INACTIVE, false)));
            return true;
        case id(CommandID::showRealTimeFeedback): setFeedbackSpeed(KULFeedbackSpeedRealTime); return true;
        case id(CommandID::slowDownFeedback): setFeedbackSpeed(KULFeedbackSpeedSlowedDown); return true;
        case id(CommandID::disableFeedback): setFeedbackSpeed(KULFeedbackSpeedDisabled); return true;
        case id(CommandID::appearanceAutomatic): setAppearance(KULAppearanceAutomatic); return true;
        case id(CommandID::appearanceLight): setAppearance(KULAppearanceLight); return true;
        case id(CommandID::appearanceDark): setAppearance(KULAppearanceDark); return true;
        case id(CommandID::nextPatch):
            // bankIndex is unsigned. The test refuses the last slot, ZORNA_BANK_SIZE - 1, and any
            // index beyond it, so the index passed on is at most ZORNA_BANK_SIZE - 1.
            if (processor->state.bankIndex > ZORNA_BANK_SIZE - 2) return false;
            bankSelectPatch(int(processor->state.bankIndex) + 1);
            return true;
        case id(CommandID::previousPatch):
            // Index 0 has to be stopped here, since the subtraction after the cast to int would
            // select -1. An index outside the bank is refused too.
            if (processor->state.bankIndex < 1 || processor->state.bankIndex >= ZORNA_BANK_SIZE) return false;
            bankSelectPatch(int(processor->state.bankIndex) - 1);
            return true;
        case id(CommandID::renamePatch): renameCurrentPatch(); return true;
        case id(CommandID::copyPatch): copyCurrentPatchToClipboard(); return true;
        case id(CommandID::pastePatch): pasteToCurrentPatch(); return true;
        case id(CommandID::savePatch): save(); return true;
        case id(CommandID::autofillMatrix): autofillMatrix(); return true;
        case id(CommandID::randomizePatch): randomizeCurrentPatch(); return true;
        case id(CommandID::resetPatch): processor->resetCurrentPatch(patch_default()); return true;
        case id(CommandID::compactifyPatch): compactCurrentPatch(); return true;
        case id(CommandID::unmapMatrix): unmapMatrix(); return true;
        case id(CommandID::audioMIDISettings):
            // In a plug-in the command does nothing but still counts as handled.
            if (standalone_) openSettings(false);
            return true;
        case id(CommandID::about): showAboutDialog(); return true;
        case id(CommandID::manual): showManual(); return true;
        case id(CommandID::matrixView):
            // The flag belongs to the processor's state, not to the window. It is set before
            // onViewChanged, which takes no argument and so cannot be told the new view directly.
            // No undo step is made for a change of view.
            processor->state.inAdvancedView = false;
            onViewChanged();
            return true;
        case id(CommandID::editorView):
            processor->state.inAdvancedView = true;
            onViewChanged();
            return true;
        default:
            if (const int percent = scalePercent(commandId); percent != 0) {
                // The percentage becomes a factor, 150 giving 1.5f. The tick in getCommandInfo
                // works from the stored integer and not from this float.
                setUIScaleFactor(float(percent) / 100.0f);
                return true;
            }
            return false;
    }
}

// --- Settings ------------------------------------------------------------------------------------

void ZornaProcessorEditor::setUsesSoftwareRenderer(bool on) {
    // The setters store first, then announce, then apply: getCommandInfo reads the tick from the
    // settings, and updateRenderer receives no value. Without a settings object nothing is stored
    // and the tick stays as it was, yet the remaining steps still run.
    if (auto* s = settings()) s->setValue(ZORNA_SETTING_USE_SOFTWARE_RENDERER, on);
    commandManager.commandStatusChanged();
    updateRenderer();
}

void ZornaProcessorEditor::setFeedbackFreezesWhenInactive(bool on) {
    // Unlike the other setters this one ends after the announcement; no update step is started
    // here.
    if (auto* s = settings()) s->setValue(ZORNA_SETTING_FEEDBACK_FREEZE_WHEN_INACTIVE, on);
    commandManager.commandStatusChanged();
}

void ZornaProcessorEditor::setFeedbackSpeed(KULFeedbackSpeed speed) {
    // The numeric value of the enum is what is saved, and getCommandInfo compares it with 0, 1 and
    // 2. Renumbering KULFeedbackSpeed would change the meaning of settings already on disk.
    if (auto* s = settings()) s->setValue(ZORNA_SETTING_FEEDBACK_SPEED, int(speed));
    commandManager.commandStatusChanged();
    updateFeedbackSpeed();
}

void ZornaProcessorEditor::setAppearance(KULAppearance appearance) {
    // Saved as the enum's number, like the feedback speed: getCommandInfo expects 0 for automatic,
    // 1 for light and 2 for dark.
    if (auto* s = settings()) s->setValue(ZORNA_SETTING_APPEARANCE, int(appearance));
    commandManager.commandStatusChanged();
    appearanceDidUpdate();
}

// --- Menu bar --------------------------------------------------------------------------------------

juce::StringArray ZornaProcessorEditor::getMenuBarNames() { return {"File", "Edit", "View", "Help"}; }

// Builds the menu anew on each request. The index is the position in getMenuBarNames, so the cases
// must keep the order of that list; the name is ignored, and an index outside 0..3 gives an empty
// menu.
juce::PopupMenu ZornaProcessorEditor::getMenuForIndex(int index, juce::String const&) {
    juce::PopupMenu menu;
    auto* cm = &commandManager;
    auto add = [cm](juce::PopupMenu& m, std::initializer_list<int> ids) {
        // The manager supplies the text, shortcut, tick and enabled state of each item through
        // getCommandInfo, so none of these are set here.
        for (const int commandId : ids) m.addCommandItem(cm, commandId);
    };
    switch (index) {
        case 0:
            add(menu, {id(CommandID::renamePatch), id(CommandID::savePatch)});
            menu.addSeparator();
            add(menu, {id(CommandID::importPatch), id(CommandID::exportPatch)});
            menu.addSeparator();
            add(menu, {id(CommandID::importBank), id(CommandID::exportBank), id(CommandID::resetBank),
                       id(CommandID::resetBankToFactory)});
            // closeWindow is registered in a plug-in as well, with its shortcut; there it is only
            // left out of the menu.
            if (standalone_) {
                menu.addSeparator();
                add(menu, {id(CommandID::audioMIDISettings)});
                menu.addSeparator();
                add(menu, {id(CommandID::closeWindow)});
            }
            break;
        case 1:
            add(menu, {kUndo, kRedo});
            menu.addSeparator();
            add(menu, {kCopy, kPaste});
            menu.addSeparator();
            add(menu, {id(CommandID::copyPatch), id(CommandID::pastePatch)});
            menu.addSeparator();
            add(menu, {id(CommandID::autofillMatrix), id(CommandID::unmapMatrix), id(CommandID::compactifyPatch),
                       id(CommandID::randomizePatch), id(CommandID::resetPatch)});
            break;
        case 2: {
            add(menu, {id(CommandID::previousPatch), id(CommandID::nextPatch)});
            menu.addSeparator();
            add(menu, {id(CommandID::matrixView), id(CommandID::editorView)});
            menu.addSeparator();
            juce::PopupMenu appearance, scale;
            // "Automatic" is registered only where the platform has a colour scheme of its
            // own; an id the command manager does not know adds no item.
            add(appearance, {id(CommandID::appearanceAutomatic), id(CommandID::appearanceLight),
                             id(CommandID::appearanceDark)});
            add(scale, {id(CommandID::scale100), id(CommandID::scale110), id(CommandID::scale120),
                        id(CommandID::scale130), id(CommandID::scale150)});
            // The submenu is passed by value, so it has to be filled completely before this call.
            menu.addSubMenu("Appearance", appearance, true);
            menu.addSubMenu("Scale", scale, true);
            add(menu, {id(CommandID::softwareRendering), id(CommandID::freezeFeedbackWhenInactive)});
            menu.addSeparator();
            add(menu, {id(CommandID::showRealTimeFeedback), id(CommandID::slowDownFeedback),
                       id(CommandID::disableFeedback)});
            break;
        }
        case 3: add(menu, {id(CommandID::about), id(CommandID::manual)}); break;
        default: return menu;
    }
    // The look-and-feel is a member because the menu does not own it and is shown after this
    // function has returned. It is created once, and afterwards takes the current scheme on each
    // request, so a change of appearance reaches the next menu opened. Without lookAndFeel the
    // menu keeps JUCE's default.
    if (lookAndFeel != nullptr) {
        if (menuBarLookAndFeel_ == nullptr)
            menuBarLookAndFeel_ = std::make_unique<MenuBarLookAndFeel>(lookAndFeel->getScheme());
        else
            menuBarLookAndFeel_->setScheme(lookAndFeel->getScheme());
        menu.setLookAndFeel(menuBarLookAndFeel_.get());
    }
    return menu;
}

// Nothing to do: every item is a command item, and JUCE invokes those through the command manager,
// which ends in perform.
void ZornaProcessorEditor::menuItemSelected(int, int) {}

// --- Patch operations ------------------------------------------------------------------------

void ZornaProcessorEditor::copyCurrentPatchToClipboard() {
    // Takes the patch as it is being edited, including changes not yet saved to the bank. The
    // length is passed explicitly and the bytes are read as UTF-8, so the conversion does not
    // depend on a terminator.
    const std::string text = patch_clipboard_text(processor->state.currentPatch);
    juce::SystemClipboard::copyTextToClipboard(juce::String::fromUTF8(text.data(), int(text.size())));
}

void ZornaProcessorEditor::save() {
    // The automatic name goes in before the undo step, so undoing a save restores the bank
    // and keeps the new name.
    patch_edit_save_name(processor->state.currentPatch, processor->state.bankIndex);
    // The undo step must precede the commit, or it would already hold the new bank contents.
    processor->pushUndo();
    historyRefresh();
    processor->commitCurrentPatch();
}

void ZornaProcessorEditor::renameCurrentPatch() {
    const auto& patch = processor->state.currentPatch;
    // strnlen stops at the size of the array, so a name that fills it without a terminating zero
    // is not read past its end.
    const juce::String current = juce::String::fromUTF8(patch.name, int(strnlen(patch.name, sizeof patch.name)));
    // The number shown counts from 1: bankIndex 0 is titled "Rename Patch #1".
    auto* window = new KULAlertWindow("Rename Patch #" + juce::String(processor->state.bankIndex + 1), {}, this);
    window->addTextEditor("name", current);
    auto* field = window->getTextEditor("name");
    // A stored name holds at most 15 bytes; the filter of the rename keeps whole characters.
    field->setInputRestrictions(int(PATCH_NAME_SIZE) - 1, renameCharacters());
    // The second argument is the result handed to the callback below, which takes 0 as cancelled.
    // Return and Escape press the two buttons.
    window->addButton("Rename", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    // Focused, and given its height, once the window is on screen and laid out.
    juce::Component::SafePointer<juce::TextEditor> focus(field);
    // Runs on a later pass of the message loop. The dialog may be gone by then, in which case the
    // weak pointer is null and nothing is touched.
    juce::MessageManager::callAsync([focus] {
        if (focus == nullptr || !focus->isShowing()) return;
        focus->setSize(focus->getWidth(), 24);
        focus->grabKeyboardFocus();
    });
    // The callback runs when the dialog closes, possibly after the editor itself has been
    // destroyed, so it holds a weak pointer instead of this.
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    showModalAboveOverlay(window, [self](KULAlertWindow& w, int result) {
        if (self == nullptr || result == 0) return;
        auto& state = self->processor->state;
        // The rename is tried on a copy. If patch_edit_rename refuses the text, the function
        // leaves before the undo step, and both the live patch and the history are unchanged.
        patch_t renamed = state.currentPatch;
        const std::string text = w.getTextEditorContents("name").toStdString();
        if (!patch_edit_rename(renamed, text).done) return;
        // Pushed while currentPatch still has the old name, so that undo can bring it back.
        self->processor->pushUndo();
        self->historyRefresh();
        // Only the name goes back into the live patch. The commit after it is the same call that
        // ends save(), so a rename does not wait for a separate save.
        std::memcpy(state.currentPatch.name, renamed.name, sizeof renamed.name);
        self->processor->commitCurrentPatch();
    });
}

void ZornaProcessorEditor::pasteToCurrentPatch() {
    // The text is applied to a copy of the live patch. A clipboard that does not hold a patch then
    // costs nothing: the failure branch returns with no undo step and no change to the sound.
    patch_t pasted = processor->state.currentPatch;
    const std::string text = juce::SystemClipboard::getTextFromClipboard().toStdString();
    const patch_edit_result_t r = patch_edit_paste(pasted, text);
    if (!r.done) {
        // The alert sound is silent on many Linux desktops: the message says it too.
        getLookAndFeel().playAlertSound();
        showModalAboveOverlay(PATCH_EDIT_PASTE_FAILED, PATCH_EDIT_MSG_NOT_A_PATCH);
        return;
    }
    // The order matters: the undo step takes the old patch, the copy then replaces it,
    // publishState passes the new state on, and only then are the views updated, with the extent
    // of the change reported in r.update. The other operations on a copy follow the same sequence.
    processor->pushUndo();
    historyRefresh();
    processor->state.currentPatch = pasted;
    processor->publishState();
    propagateUpdate(r.update);
    // Read after the replacement, so the window takes the accent of the pasted patch and not of
    // the previous one.
    setColourSchemeColor(accentOf(currentPatch()));
    bankList.update();
    // Stopping first makes the full interval start over when the timer is already running from an
    // earlier change.
    bankTimer.stopTimer();
    bankTimer.start(200);
}

void ZornaProcessorEditor::compactCurrentPatch() {
    patch_t compacted = processor->state.currentPatch;
    // Only the sections are handed over, so fields outside them, such as the name, cannot change.
    // The result's done flag is not consulted, so each call adds an undo step, even when there
    // were no holes to remove.
    const patch_edit_result_t r = patch_edit_compact(compacted.sections);
    processor->pushUndo();
    historyRefresh();
    processor->state.currentPatch = compacted;
    processor->publishState();
    propagateUpdate(r.update);
}

void ZornaProcessorEditor::randomizeCurrentPatch() {
    patch_t randomized = processor->state.currentPatch;
    // Works on the sections of a copy, so the patch keeps its name and the previous sound can be
    // brought back by undo.
    const patch_edit_result_t r = patch_edit_randomize(randomized.sections);
    processor->pushUndo();
    historyRefresh();
    processor->state.currentPatch = randomized;
    processor->publishState();
    propagateUpdate(r.update);
    bankList.update();
    // Taken from the live patch after the replacement, as in pasteToCurrentPatch.
    setColourSchemeColor(accentOf(currentPatch()));
    bankList.update();
    updateToolbar();
}

void ZornaProcessorEditor::autofillMatrix() {
    patch_t filled = processor->state.currentPatch;
    // Starts from the existing sections, in contrast to a reset, and works on a copy so that the
    // undo step below still finds the old mappings in the live patch.
    const patch_edit_result_t r = patch_edit_autofill_matrix(filled.sections);
    processor->pushUndo();
    historyRefresh();
    processor->state.currentPatch = filled;
    processor->publishState();
    propagateUpdate(r.update);
    updateToolbar();
}

void ZornaProcessorEditor::unmapMatrix() {
    patch_t unmapped = processor->state.currentPatch;
    // The counterpart of autofillMatrix, with the same sequence. The toolbar is refreshed last in
    // both, once the new mappings are in the live patch.
    const patch_edit_result_t r = patch_edit_unmap_matrix(unmapped.sections);
    processor->pushUndo();
    historyRefresh();
    processor->state.currentPatch = unmapped;
    processor->publishState();
    propagateUpdate(r.update);
    updateToolbar();
}

// The patch index is ignored: every item acts on the patch being edited, whichever row was
// clicked.
void ZornaProcessorEditor::bankShowPopupMenuForPatch(int, juce::MouseEvent const& event) {
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    // The item numbers are the results tested in the callback below, so the two lists must be
    // changed together. 0 is not usable as an item number, since JUCE returns it when the menu is
    // dismissed.
    menu.addItem(1, "Rename...");
    menu.addItem(2, "Save");
    menu.addSeparator();
    menu.addItem(3, "Reset");
    menu.addItem(4, "Import...");
    menu.addItem(5, "Export...");
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    // At the pointer, inside the window.
    const auto at = juce::Rectangle<int>(1, 1).withPosition(event.getScreenPosition());
    // The menu is shown asynchronously and this function returns before a choice is made. That is
    // why the menu is moved into the call and the callback holds only a weak pointer to the
    // editor.
    KULShowPopupMenu(std::move(menu), juce::PopupMenu::Options().withParentComponent(this).withTargetScreenArea(at),
                     [self](int result) {
                         if (self == nullptr) return;
                         switch (result) {
                             case 1: self->renameCurrentPatch(); break;
                             case 2: self->save(); break;
                             // Goes straight to the processor, exactly as the Reset Patch command
                             // does in perform.
                             case 3: self->processor->resetCurrentPatch(patch_default()); break;
                             case 4: self->importToCurrentPatch(); break;
                             case 5: self->exportCurrentPatch(); break;
                             default: break;
                         }
                     });
}
