/*
 * Finds the schema entry for a patch slot: metapatch_module_type works out the type and
 * metapatch_module uses it to index the section's modules. Value names are looked up separately.
 */
#include "patch/metapatch.h"

unsigned metapatch_module_type(const unsigned char* patch, unsigned section, unsigned slot) {
    if (section >= PATCH_SECTION_COUNT) return 0xFFFF;
    const metapatch_section_t& s = metapatch_section[section];
    if (slot >= s.slot_count) return 0xFFFF;
    if (s.typed) return patch[patch_section_offset(section) + size_t(s.stride) * slot];
    return s.type_count >= 2 ? slot : 0;
}

const metapatch_module_t* metapatch_module(const unsigned char* patch, unsigned section, unsigned slot) {
    const unsigned type = metapatch_module_type(patch, section, slot);
    // The section test must come first, as it guards the table index. Bad slots arrive as type
    // 0xFFFF, which exceeds any one-byte type_count and so gives null.
    if (section >= PATCH_SECTION_COUNT || type >= metapatch_section[section].type_count) return nullptr;
    return &metapatch_section[section].modules[type];
}

const char* metapatch_type_value_name(const metapatch_type_t* type, unsigned value) {
    if (type == nullptr || type->values == nullptr || value >= type->value_count) return nullptr;
    return type->values[value].name;
}
