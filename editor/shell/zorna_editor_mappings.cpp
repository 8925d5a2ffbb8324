// The editor window's MIDI mapping menus: the value-source popup, the MIDI Mappings menu and
// the controller and bend-range choices.
//
// The mapping lives in the processor's state, not in the patch: a choice writes its one field in
// place on the message thread after an undo step, and publishes the state so that the engine
// takes the new mapping from the published view at its next block. Every item action and menu
// callback holds the editor by a SafePointer: a host may close the editor with a menu open, and a
// choice that arrives after that changes nothing.

#include "editor/shell/zorna_processor_editor.h"

#include "editor/components/kul_popup_menus.h"
#include "editor/shell/kul_platform.h"
#include "patch/generated/metapatch_types.h"
#include "patch/metapatch.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"
#include "patch/patch_transaction.h"

namespace {

using EditorPointer = juce::Component::SafePointer<ZornaProcessorEditor>;

// Ids of the value-source popup: "Add mapping to..." carries the destination (module list
// identifier in bits 8-15, index into its mappable list in bits 0-7), "Go to..." the slot.
constexpr int kAddMappingBase = 0x10000;
constexpr int kGoToMappingBase = 0x40000;

// The MPE targets, by value source 0..5.
const char* const kMPETargetNames[6] = {"None", "Expression", "Control A", "Control B", "Control C", "Control D"};

juce::String mpeTargetName(int32_t target) {
    return target >= 0 && target < 6 ? kMPETargetNames[target] : kMPETargetNames[0];
}

juce::String controllerLabel(unsigned char controller) {
    if (controller == SYNTH_MAPPING_CC_PRESSURE) return "Aftertouch";
    if (controller > SYNTH_MAPPING_CC_PRESSURE) return "None";
    return "CC " + juce::String(int(controller));
}

// One mapping change: an undo step and the history shown, then the field, then the engine told.
// `field` points into the processor's state, which outlives every editor.
template <typename T>
void writeMappingField(EditorPointer const& editor, T* field, T value) {
    if (editor == nullptr) return;
    editor->processor->pushUndo();
    editor->historyRefresh();
    *field = value;
    editor->processor->publishState();
}

juce::PopupMenu::Item disabledTickedItem(juce::String text) {
    juce::PopupMenu::Item item(std::move(text));
    item.isEnabled = false;
    item.isTicked = true;
    return item;
}

}  // namespace

juce::PopupMenu ZornaProcessorEditor::mappingSubmenuForCC(unsigned char& controller) {
    juce::PopupMenu menu;
    EditorPointer self(this);
    unsigned char* field = &controller;
    const unsigned char current = controller;
    menu.addItem("None", true, current > SYNTH_MAPPING_CC_PRESSURE,
                 [self, field] { writeMappingField(self, field, SYNTH_MAPPING_CC_NONE); });
    menu.addItem("Aftertouch", true, current == SYNTH_MAPPING_CC_PRESSURE,
                 [self, field] { writeMappingField(self, field, SYNTH_MAPPING_CC_PRESSURE); });
    for (unsigned char i = 0; i < 120; ++i)
        menu.addItem(controllerLabel(i), true, current == i, [self, field, i] { writeMappingField(self, field, i); });
    return menu;
}

juce::PopupMenu ZornaProcessorEditor::mappingSubmenuForBendRange(unsigned char& range) {
    juce::PopupMenu menu;
    EditorPointer self(this);
    unsigned char* field = &range;
    const unsigned char current = range;
    for (unsigned char st = 0; st <= 96; ++st)
        menu.addItem(juce::String(int(st)) + " st", true, current == st,
                     [self, field, st] { writeMappingField(self, field, st); });
    return menu;
}

void ZornaProcessorEditor::populateMenuWithMappingSettingsForValueSource(juce::PopupMenu& menu,
                                                                         metapatch_type_value_source_t source,
                                                                         bool withHeader, juce::String title) {
    const bool controls = source >= 1 && source <= 5;
    if (!controls && source != 7) return;
    synth_mapping_t& mapping = processor->state.mapping;
    if (withHeader) {
        const juce::String name = KULText(metapatch_type_value_name(&metapatch_type_value_source, source));
        menu.addSectionHeader(title.isEmpty() ? name : title.replace("%N", name));
    }
    if (controls) {
        unsigned char* controllers = source == 1 ? mapping.exprCC : mapping.ctrlCC[source - 2];
        const int count = source == 1 ? 3 : 2;
        for (int i = 0; i < count; ++i)
            menu.addSubMenu(juce::String(i + 1) + ". " + controllerLabel(controllers[i]),
                            mappingSubmenuForCC(controllers[i]));
        if (mapping.mpePressure == int32_t(source)) menu.addItem(disabledTickedItem("MPE Pressure"));
        if (mapping.mpeSlide == int32_t(source)) menu.addItem(disabledTickedItem("MPE Slide"));
        return;
    }
    menu.addSubMenu("Global range (" + juce::String(int(mapping.bendRange)) + "st)",
                    mappingSubmenuForBendRange(mapping.bendRange));
    menu.addSubMenu("MPE range (" + juce::String(int(mapping.mpeBendRange)) + "st)",
                    mappingSubmenuForBendRange(mapping.mpeBendRange));
}

void ZornaProcessorEditor::onRightClickFromObjectRepresentingValueSource(metapatch_type_value_source_t source) {
    patch_t& patch = processor->state.currentPatch;
    const unsigned char freeSlot = metapatch_first_unassigned_mapping_slot(patch.sections);
    juce::PopupMenu menu;
    if (freeSlot < PATCH_MAPPINGS_SLOTS)
        menu.addSubMenu("Add mapping to...", KULPopupMenuForDestinationParam(255, 255, patch, kAddMappingBase));
    auto goTo = KULPopupMenuForMappingsImplyingValueSource(source, patch, kGoToMappingBase);
    if (goTo.getNumItems() > 0) menu.addSubMenu("Go to...", std::move(goTo));
    populateMenuWithMappingSettingsForValueSource(menu, source, true, "MIDI Mapping for %N");
    menu.setLookAndFeel(&getLookAndFeel());

    // At the pointer, inside the window, as the components' menus open.
    EditorPointer self(this);
    KULShowPopupMenu(std::move(menu), juce::PopupMenu::Options().withParentComponent(this),
                     [self, freeSlot, source](int r) {
                         if (self == nullptr || r <= 0) return;
                         if ((r & kAddMappingBase) != 0) {
                             self->addMappingFromValueSource(source, freeSlot, (unsigned char)((r >> 8) & 0xFF),
                                                             (unsigned char)(r & 0xFF));
                         } else if ((r & 0x400E0) == kGoToMappingBase) {
                             self->focusOnModule({(unsigned char)PATCH_SECTION_MAPPINGS, (unsigned char)(r & 0x1F)});
                         }
                     });
}

bool ZornaProcessorEditor::addMappingFromValueSource(metapatch_type_value_source_t source, unsigned char slot,
                                                     unsigned char destinationModule,
                                                     unsigned char destinationParam) {
    if (destinationParam > 128 || source == 0) return false;
    unsigned char const* p = currentPatch();
    auto assigned = [p](unsigned s) { return p[PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * s] != 0; };
    // The slot found when the menu was built may have been taken since (host automation, an
    // undo): the first free one now, and none when all are taken; a mapping is never replaced.
    if (slot >= PATCH_MAPPINGS_SLOTS || assigned(slot)) slot = metapatch_first_unassigned_mapping_slot(p);
    if (slot >= PATCH_MAPPINGS_SLOTS) return false;

    auto const& type = metapatch_section_mappings_module[0];
    unsigned char values[PATCH_MAPPINGS_STRIDE] = {};
    for (size_t i = 0; i < PATCH_MAPPINGS_STRIDE && i < type.param_count; ++i) values[i] = type.params[i].default_value;
    values[0] = source;
    values[1] = destinationModule;
    values[2] = destinationParam;
    values[3] = 127;

    const auto section = (unsigned char)PATCH_SECTION_MAPPINGS;
    // The source alone is one undo step; the rest joins it, so one Undo takes the mapping away.
    pushTransaction(patch_transaction_set({section, slot, 0}, values[0]));
    setTransactionCoalescence(true);
    for (unsigned char i = 1; i < PATCH_MAPPINGS_STRIDE; ++i)
        pushTransaction(patch_transaction_set({section, slot, i}, values[i]));
    setTransactionCoalescence(false);
    return true;
}

void ZornaProcessorEditor::onMappingsButtonClicked() {
    synth_mapping_t& mapping = processor->state.mapping;
    juce::PopupMenu menu;
    EditorPointer self(this);
    auto targetMenu = [&](char const* title, int32_t& target) {
        juce::PopupMenu sub;
        int32_t* field = &target;
        for (int32_t v = 0; v < 6; ++v)
            sub.addItem(kMPETargetNames[v], true, target == v, [self, field, v] { writeMappingField(self, field, v); });
        menu.addSubMenu(juce::String(title) + " (" + mpeTargetName(target) + ")", std::move(sub));
    };
    targetMenu("MPE Pressure", mapping.mpePressure);
    targetMenu("MPE Slide", mapping.mpeSlide);
    static const metapatch_type_value_source_t kSources[] = {7, 1, 2, 3, 4, 5};
    for (auto source : kSources) populateMenuWithMappingSettingsForValueSource(menu, source, true, {});
    showToolbarPopupMenu(menu, mappingsButton);
}
