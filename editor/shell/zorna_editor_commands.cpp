// The editor window as command target and menu-bar model: the command table, the menus, the
// settings setters and the patch operations the commands and the toolbar start.

#include "editor/shell/zorna_processor_editor.h"

#include "editor/components/kul_popup_menus.h"
#include "editor/shell/kul_platform.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"

// --- Commands and menu bar ------------------------------------------------------------------------
// The commands and the menus are added with the work on commands and the menu bar; until then
// the editor registers none and the menu bar is empty.

void ZornaProcessorEditor::getAllCommands(juce::Array<juce::CommandID>&) {}

void ZornaProcessorEditor::getCommandInfo(juce::CommandID, juce::ApplicationCommandInfo&) {}

bool ZornaProcessorEditor::perform(InvocationInfo const&) { return false; }

juce::StringArray ZornaProcessorEditor::getMenuBarNames() { return {}; }

juce::PopupMenu ZornaProcessorEditor::getMenuForIndex(int, juce::String const&) { return {}; }

void ZornaProcessorEditor::menuItemSelected(int, int) {}


// --- Patch operations ------------------------------------------------------------------------

void ZornaProcessorEditor::copyCurrentPatchToClipboard() {
    unsigned char record[1024] = {};
    const size_t n = patch_write(processor->state.currentPatch, record);
    juce::SystemClipboard::copyTextToClipboard(juce::Base64::toBase64(record, n));
}

// Placeholders until the patch operations land.
void ZornaProcessorEditor::save() {}
void ZornaProcessorEditor::renameCurrentPatch() {}
void ZornaProcessorEditor::pasteToCurrentPatch() {}
void ZornaProcessorEditor::compactCurrentPatch() {}
void ZornaProcessorEditor::randomizeCurrentPatch() {}
void ZornaProcessorEditor::autofillMatrix() {}
void ZornaProcessorEditor::unmapMatrix() {}

void ZornaProcessorEditor::bankShowPopupMenuForPatch(int, juce::MouseEvent const& event) {
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    menu.addItem(1, "Rename...");
    menu.addItem(2, "Save");
    menu.addSeparator();
    menu.addItem(3, "Reset");
    menu.addItem(4, "Import...");
    menu.addItem(5, "Export...");
    juce::Component::SafePointer<ZornaProcessorEditor> self(this);
    // At the pointer, inside the window.
    const auto at = juce::Rectangle<int>(1, 1).withPosition(event.getScreenPosition());
    KULShowPopupMenu(std::move(menu), juce::PopupMenu::Options().withParentComponent(this).withTargetScreenArea(at),
                     [self](int result) {
                         if (self == nullptr) return;
                         // Renaming, saving, importing and exporting come with the patch-file
                         // work; resetting is the processor's.
                         if (result == 3) self->processor->resetCurrentPatch(patch_default());
                     });
}
