/*
 * Keeps the change mask of an edit and answers where a module slot lies in the record and in the
 * editor. A mask entry starts as unchanged, holds one parameter number after a single change and
 * turns to "several" when a different one follows, so it must be cleared before merging. The
 * lookups check their coordinates and then read constant arrays or the shared metapatch tables.
 */
#include "patch/patch.h"

#include "patch/metapatch.h"

#include <cstring>

void patch_update_clear(patch_update_t& update) {
    std::memset(update.modules, PATCH_UPDATE_UNCHANGED, sizeof update.modules);
}

void patch_update_merge_param(patch_update_t& update, unsigned module, unsigned param) {
    if (module >= PATCH_MODULE_COUNT) return;
    unsigned char& m = update.modules[module];
    // Numbers from 0x20 up would collide with the two marker values, so they are recorded as
    // "several".
    if (m == PATCH_UPDATE_UNCHANGED)
        m = param < 0x20 ? (unsigned char)param : PATCH_UPDATE_SEVERAL;
    else if (m != param)
        m = PATCH_UPDATE_SEVERAL;
}

void patch_update_merge_module(patch_update_t& update, unsigned module) {
    if (module < PATCH_MODULE_COUNT) update.modules[module] = PATCH_UPDATE_SEVERAL;
}

void patch_update_merge(patch_update_t& update, const patch_update_t& other) {
    for (unsigned i = 0; i < PATCH_MODULE_COUNT; ++i) {
        const unsigned char o = other.modules[i];
        if (o == PATCH_UPDATE_UNCHANGED) continue;
        // The marker is not a parameter number, so it is passed on as a change of the whole
        // module.
        if (o == PATCH_UPDATE_SEVERAL)
            patch_update_merge_module(update, i);
        else
            patch_update_merge_param(update, i, o);
    }
}

static constexpr size_t kOffsets[PATCH_SECTION_COUNT] = {PATCH_GENERAL_OFFSET, PATCH_OSC_OFFSET, PATCH_FX_OFFSET,
                                                          PATCH_MOD_OFFSET, PATCH_MAPPINGS_OFFSET};
static constexpr size_t kStrides[PATCH_SECTION_COUNT] = {PATCH_GENERAL_STRIDE, PATCH_OSC_STRIDE, PATCH_FX_STRIDE,
                                                          PATCH_MOD_STRIDE, PATCH_MAPPINGS_STRIDE};
static constexpr size_t kSlots[PATCH_SECTION_COUNT] = {PATCH_GENERAL_SLOTS, PATCH_OSC_SLOTS, PATCH_FX_SLOTS,
                                                        PATCH_MOD_SLOTS, PATCH_MAPPINGS_SLOTS};

// An invalid section also gives 0, the same as the first section, so the offset alone cannot
// reveal an error.
size_t patch_section_offset(unsigned section) { return section < PATCH_SECTION_COUNT ? kOffsets[section] : 0; }
size_t patch_section_stride(unsigned section) { return section < PATCH_SECTION_COUNT ? kStrides[section] : 0; }
size_t patch_section_slot_count(unsigned section) { return section < PATCH_SECTION_COUNT ? kSlots[section] : 0; }

// Slot counts differ by section, so the section has to be tested before its count is read.
static bool valid_slot(unsigned section, unsigned slot) {
    return section < PATCH_SECTION_COUNT && slot < kSlots[section];
}

unsigned char patch_module_index(unsigned section, unsigned slot) {
    return valid_slot(section, slot) ? metapatch.module_index[section][slot] : 0xFF;
}

metapatch_module_coords_t patch_module_coords(unsigned module_index) {
    if (module_index >= PATCH_MODULE_COUNT) return {0xFF, 0xFF};
    return metapatch.module_order[module_index];
}

unsigned char patch_module_list_id(unsigned section, unsigned slot) {
    return valid_slot(section, slot) ? metapatch.module_list_id[section][slot] : 0xFF;
}

metapatch_module_coords_t patch_module_list_coords(unsigned list_id) {
    if (list_id >= PATCH_MODULE_COUNT) return {0xFF, 0xFF};
    return metapatch.display_order[list_id];
}

patch_page_position_t patch_page_position(unsigned section, unsigned slot) {
    if (!valid_slot(section, slot)) return {0xFF, 0xFF};
    const metapatch_page_position_t& p = metapatch.page_position[section][slot];
    return {p.page, p.position};
}
