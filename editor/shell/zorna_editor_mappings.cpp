// The editor window's MIDI mapping menus: the value-source popup, the MIDI Mappings menu and
// the controller and bend-range choices.

#include "editor/shell/zorna_processor_editor.h"

#include "editor/components/kul_popup_menus.h"
#include "editor/shell/kul_platform.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"

// The mapping entries of a value source come with the MIDI-mapping menus.
void ZornaProcessorEditor::populateMenuWithMappingSettingsForValueSource(juce::PopupMenu&, metapatch_type_value_source_t,
                                                                         bool, juce::String) {}


// Placeholders until the mapping menus land.
juce::PopupMenu ZornaProcessorEditor::mappingSubmenuForCC(unsigned char&) { return {}; }
juce::PopupMenu ZornaProcessorEditor::mappingSubmenuForBendRange(unsigned char&) { return {}; }
void ZornaProcessorEditor::onRightClickFromObjectRepresentingValueSource(metapatch_type_value_source_t) {}
void ZornaProcessorEditor::onMappingsButtonClicked() {}
