// The editor window's tuning menus: the TUNING menu of the eight slots, each slot's menu of
// definitions, presets and imports, and their dialogs.

#include "editor/shell/zorna_processor_editor.h"

#include "editor/components/kul_popup_menus.h"
#include "editor/shell/kul_platform.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"

// Placeholders until the tuning menus land.
juce::PopupMenu ZornaProcessorEditor::tuningsSubMenu() { return {}; }
juce::PopupMenu ZornaProcessorEditor::specificTuningSubMenu(int) { return {}; }
void ZornaProcessorEditor::onTuningButtonClicked() {}
