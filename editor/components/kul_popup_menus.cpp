/*
 * Turns the parameter schema and the bytes of a patch into menus whose item ids encode the choice,
 * and shows menus on behalf of the components. Each builder walks a table or the mapping slots,
 * filters out what does not apply and adds rows through addCustom(), which pairs a menu item with
 * its custom drawing. Nested menus are filled first and then moved into their parent row.
 * KULShowPopupMenu() settles where the menu opens, then passes it to the hook if one is set or
 * shows it asynchronously, so the result arrives after the caller has returned.
 */
#include "editor/components/kul_popup_menus.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/components/kul_param_component.h"
#include "editor/components/kul_popup_menu_item.h"
#include "patch/generated/metapatch_types.h"
#include "patch/patch_operations.h"

#include <cstring>

namespace {


// A C string written by a formatter into a fixed field, read no further than the field.
juce::String fieldText(char const* field, size_t size) {
    return juce::String::fromUTF8(field, int(strnlen(field, size)));
}

// Adds one row and, given a submenu, moves its contents out, leaving the caller's menu not to be
// used again. The item takes ownership of the new component by reference counting.
void addCustom(juce::PopupMenu& menu, int id, bool ticked, juce::String title, juce::String secondary,
               juce::String detail, int colourIndex, juce::PopupMenu* subMenu = nullptr) {
    juce::PopupMenu::Item item;
    item.itemID = id;
    item.isTicked = ticked;
    item.text = title;
    if (subMenu != nullptr) item.subMenu = std::make_unique<juce::PopupMenu>(std::move(*subMenu));
    item.customComponent = new KULPopupMenuItem(title, secondary, detail, colourIndex);
    menu.addItem(std::move(item));
}

// The position in the type's value list of the value whose ordinal number is `ordinal`.
int valuePosition(metapatch_type_t const& type, unsigned ordinal) {
    if (type.values == nullptr) return -1;
    for (uint64_t i = 0; i < type.value_count; ++i)
        if (type.values[i].index == ordinal) return int(i);
    // Ordinals need not match positions in the list, so callers have to test for -1 before
    // indexing.
    return -1;
}

// A parameter can be a mapping destination only if its type is continuous and has a continuous
// description.
bool continuousTarget(metapatch_type_t const* type) {
    return type != nullptr && type->kind == METAPATCH_KIND_CONTINUOUS && type->continuous != 0;
}

// Tells whether a slot is in use. The section must already be in range, as it indexes the section
// table here. module is set even when the answer is false, so it may be null or the empty slot's
// module.
bool slotHoldsModule(unsigned char const* p, unsigned section, unsigned slot, metapatch_module_t const*& module) {
    module = metapatch_module(p, section, slot);
    if (module == nullptr) return false;
    if (metapatch_section[section].typed && module->param_count == 1) return false;  // the empty slot
    // A mapping slot always has a module, so its first byte, the source, decides: 0 means unused.
    if (section == PATCH_SECTION_MAPPINGS &&
        p[PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * slot] == 0)
        return false;
    return true;
}

juce::String moduleListName(unsigned listId) {
    auto const* values = metapatch.module_list_values;
    return listId < PATCH_MODULE_COUNT && values != nullptr ? KULText(values[listId].name) : juce::String();
}

KULPopupMenuHook& hook() {
    // Being local, the hook is constructed on first use and does not depend on the order of static
    // initialisation.
    static KULPopupMenuHook h;
    return h;
}

}  // namespace

// Adds the value's row, or returns false and leaves the menu alone when the type's formatter hides
// it. The id is an OR, so idBase must not share bits with the ordinals, and it must be nonzero if
// ordinal 0 is offered, since 0 means dismissed.
bool KULPopupMenuAddItemFromOrdinalValueIfAvailable(juce::PopupMenu& menu, metapatch_type_ordinal_value_t const& value,
                                                    metapatch_type_t const& type, unsigned char currentValue,
                                                    patch_t& patch, unsigned int idBase, char const* overrideText) {
    juce::String title = KULText(value.name), detail = KULText(value.description), secondary;
    if (type.label_format != nullptr) {
        metapatch_type_ordinal_value_format_data_t data{};
        data.use_value_name = 1;
        data.visible = 1;
        type.label_format(data, value.index, &type, patch.sections);
        // Visibility is settled before overrideText is looked at, so a hidden value stays out even
        // with an override.
        if (data.visible != 1) return false;
        auto const label = fieldText(data.label, sizeof data.label);
        auto const more = fieldText(data.detail, sizeof data.detail);
        // The formatter's text counts only if it cleared use_value_name, and each field
        // separately: a label with an empty detail replaces the title but keeps the value's
        // description.
        if (data.use_value_name == 0 && label.isNotEmpty()) title = label;
        if (data.use_value_name == 0 && more.isNotEmpty()) detail = more;
    }
    if (overrideText != nullptr) {
        title = KULText(overrideText);
        detail = {};
    } else {
        secondary = KULText(value.short_name);
    }
    // 9 means no swatch; only the first nine values of a colour type get one.
    const int colour = type.tag == METAPATCH_TAG_COLOR && value.index <= 8 ? int(value.index) : 9;
    addCustom(menu, int(idBase | value.index), value.index == currentValue, title, secondary, detail, colour);
    return true;
}

// Lists the ungrouped values first and then one submenu per group, whatever their order in the
// value list. firstItemText replaces the name of the value at position 0, provided that value is
// ungrouped.
juce::PopupMenu KULPopupMenuFromOrdinalType(metapatch_type_t const& type, unsigned char currentValue, patch_t& patch,
                                            unsigned int idBase, char const* firstItemText) {
    juce::PopupMenu menu;
    if (type.values == nullptr) return menu;
    const uint64_t groups = type.groups != nullptr ? type.group_count : 0;
    for (uint64_t i = 0; i < type.value_count; ++i) {
        auto const& v = type.values[i];
        // A group number below the group count means the value belongs in a submenu; any other
        // number leaves it at the top level.
        if (v.group < groups) continue;
        if (v.separator_before == 1) menu.addSeparator();
        KULPopupMenuAddItemFromOrdinalValueIfAvailable(menu, v, type, currentValue, patch, idBase,
                                                       i == 0 ? firstItemText : nullptr);
    }
    const int current = currentValue < type.value_count ? valuePosition(type, currentValue) : -1;
    for (uint64_t g = 0; g < groups; ++g) {
        auto const& group = type.groups[g];
        const uint64_t count = std::min<uint64_t>(group.count, sizeof group.members);
        if (count == 0) continue;
        juce::PopupMenu sub;
        for (uint64_t m = 0; m < count; ++m) {
            const int at = valuePosition(type, group.members[m]);
            if (at < 0) continue;  // a member the value list does not hold
            auto const& v = type.values[at];
            if (v.separator_before == 1) sub.addSeparator();
            KULPopupMenuAddItemFromOrdinalValueIfAvailable(sub, v, type, currentValue, patch, idBase, nullptr);
        }
        // The tick on the submenu row comes from the value's group field but the contents come
        // from the group's members, so the two tables have to agree.
        const bool ticked = current >= 0 && type.values[current].group == g;
        addCustom(menu, -1, ticked, KULText(group.name), {}, KULText(group.description), 9, &sub);
    }
    return menu;
}

// Builds three levels: section, module, parameter. Modules without a usable destination and
// sections without such modules are left out, and the path to the current destination is ticked on
// each level.
juce::PopupMenu KULPopupMenuForDestinationParam(unsigned char currentModule, unsigned char currentParam,
                                                patch_t& patch, unsigned int idBase) {
    juce::PopupMenu menu;
    unsigned char const* p = patch.sections;
    for (unsigned section = 0; section < PATCH_SECTION_COUNT; ++section) {
        auto const& sec = metapatch_section[section];
        juce::PopupMenu sectionMenu;
        bool sectionTicked = false;
        for (unsigned slot = 0; slot < sec.slot_count; ++slot) {
            metapatch_module_t const* module = nullptr;
            if (!slotHoldsModule(p, section, slot, module)) continue;
            const unsigned listId = patch_module_list_id(section, slot);
            if (listId >= PATCH_MODULE_COUNT) continue;
            const bool isCurrent = listId == currentModule;
            sectionTicked = sectionTicked || isCurrent;
            juce::PopupMenu moduleMenu;
            // The bound of 256 keeps j inside the low byte of the id; list identifier 5 with j = 3
            // gives (5 << 8) | 3 = 1283 on top of idBase.
            for (uint64_t j = 0; j < module->mappable_count && j < 256; ++j) {
                const unsigned entry = module->mappable[j];
                juce::String name, shortName, description;
                // Entries from 32 up refer to virtual parameters: 35 is virtual_params[3]. Lower
                // entries are real parameters and must be continuous.
                if (entry >= 32) {
                    if (entry - 32 >= module->virtual_param_count) continue;
                    auto const& vp = module->virtual_params[entry - 32];
                    name = KULText(vp.name), shortName = KULText(vp.short_name), description = KULText(vp.description);
                } else {
                    if (entry >= module->param_count || !continuousTarget(module->params[entry].type)) continue;
                    auto const& param = module->params[entry];
                    name = KULText(param.name), shortName = KULText(param.short_name), description = KULText(param.description);
                }
                // The id carries the position j in the mappable list, not the parameter number, so
                // skipped entries leave gaps instead of shifting later ids.
                addCustom(moduleMenu, int(idBase | (listId << 8) | unsigned(j)), isCurrent && j == currentParam, name,
                          shortName, description, 9);
            }
            if (moduleMenu.getNumItems() == 0) continue;
            juce::String title = moduleListName(listId);
            // In these sections the name of the module held by the slot is added after the slot's
            // list name.
            if (section == PATCH_SECTION_OSC || section == PATCH_SECTION_FX || section == PATCH_SECTION_MOD)
                title << " (" << KULText(module->name) << ")";
            addCustom(sectionMenu, -1, isCurrent, title, {}, {}, 9, &moduleMenu);
        }
        if (sectionMenu.getNumItems() == 0) continue;
        addCustom(menu, -1, sectionTicked, KULText(sec.name), {}, {}, 9, &sectionMenu);
    }
    return menu;
}

juce::PopupMenu KULPopupMenuForMappingsToParam(metapatch_param_coords_t coords, patch_t& patch, unsigned int idBase) {
    juce::PopupMenu menu;
    unsigned char const* p = patch.sections;
    if (coords.section >= PATCH_SECTION_COUNT || coords.slot >= metapatch_section[coords.section].slot_count)
        return menu;
    auto const* module = metapatch_module(p, coords.section, coords.slot);
    if (module == nullptr || coords.param >= module->param_count || !continuousTarget(module->params[coords.param].type))
        return menu;
    const unsigned listId = patch_module_list_id(coords.section, coords.slot);
    for (unsigned slot = 0; slot < PATCH_MAPPINGS_SLOTS; ++slot) {
        unsigned char const* m = p + PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * slot;
        // Byte 2 is a position in the mappable list, checked before it is used. With mappable {4,
        // 7, 35} and parameter 7, a mapping matches if the byte is 1; a 7 there is out of range
        // and skipped.
        if (m[0] == 0 || m[1] != listId || m[2] >= module->mappable_count || module->mappable[m[2]] != coords.param)
            continue;
        // Titles count from 1 but ids from 0: slot 0 reads "Mapping 1" and has the id idBase
        // itself.
        addCustom(menu, int(idBase | slot), false, "Mapping " + juce::String(slot + 1), {},
                  KULText(metapatch_type_value_name(&metapatch_type_value_source, m[0])), 9);
    }
    return menu;
}

juce::PopupMenu KULPopupMenuForMappingsImplyingValueSource(metapatch_type_value_source_t source, patch_t& patch,
                                                           unsigned int idBase) {
    juce::PopupMenu menu;
    if (source >= 47) return menu;
    unsigned char const* p = patch.sections;
    for (unsigned slot = 0; slot < PATCH_MAPPINGS_SLOTS; ++slot) {
        unsigned char const* m = p + PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * slot;
        // Bytes 0 and 9 both name a source; a slot that uses it in both places still gets a single
        // row.
        if (m[0] != source && m[9] != source) continue;
        addCustom(menu, int(idBase | slot), false, "Mapping " + juce::String(slot + 1), {}, moduleListName(m[1]), 9);
    }
    return menu;
}

// An empty function removes the hook and brings back normal display.
void KULSetPopupMenuHook(KULPopupMenuHook h) { hook() = std::move(h); }

void KULShowPopupMenu(juce::PopupMenu menu, juce::PopupMenu::Options const& options, std::function<void(int)> done) {
    // Menus open inside the editor window that holds their target, so that they sit right in
    // an editor embedded in a host's window at any scale, also without a window manager.
    auto shown = options;
    // A parent chosen by the caller is kept. Without a target, or with one outside an editor, the
    // options pass through unchanged.
    if (shown.getParentComponent() == nullptr) {
        if (auto* target = options.getTargetComponent()) {
            if (auto* editor = target->findParentComponentOfClass<juce::AudioProcessorEditor>())
                shown = shown.withParentComponent(editor);
        }
    }
    // Inside the window a menu taller than the window (the 122 controller choices) keeps one
    // column and scrolls, rather than spreading over the window in columns.
    if (shown.getParentComponent() != nullptr && shown.getMaximumNumColumns() == 0)
        shown = shown.withMaximumNumColumns(1);
    // The hook sees the final options and takes over done, so it has to call done itself if the
    // choice is to be delivered.
    if (hook()) {
        hook()(menu, shown, std::move(done));
        return;
    }
    // The callback owns done and runs later, when whatever done refers to may be gone; callers
    // have to guard for that.
    menu.showMenuAsync(shown, [done = std::move(done)](int result) {
        if (done) done(result);
    });
}
