/*
 * Finds, initialises and inspects parameters inside the flat section bytes of a patch. Lookups ask
 * the schema which module a slot holds, because that decides how many parameters are valid, and
 * then compute a byte address from section offset, stride and slot. The default patch is schema
 * defaults with fixed bytes written over them. Adding a mapping checks everything first and then
 * writes through set transactions, so the destination rules there apply to it as well.
 */
#include "patch/patch_operations.h"

#include "patch/generated/metapatch_types.h"
#include "patch/patch_name.h"
#include "patch/patch_transaction.h"

#include <cstring>

namespace {

const metapatch_module_t* module_at(const unsigned char* patch, metapatch_param_coords_t c) {
    return metapatch_module(patch, c.section, c.slot);
}

// Plain arithmetic without a range check; coordinates have to be valid before they get here.
size_t slot_offset(metapatch_module_coords_t c) {
    return patch_section_offset(c.section) + patch_section_stride(c.section) * c.slot;
}

}  // namespace

const unsigned char* patch_param(const unsigned char* patch, metapatch_param_coords_t c) {
    const metapatch_module_t* m = module_at(patch, c);
    // The limit is the parameter count of the module now in the slot, so the same coordinates can
    // be valid for one module type and null for another.
    if (m == nullptr || c.param >= m->param_count) return nullptr;
    return patch + slot_offset({c.section, c.slot}) + c.param;
}

unsigned char* patch_param(unsigned char* patch, metapatch_param_coords_t c) {
    // Dropping const is allowed here because the caller handed in a writable patch.
    return const_cast<unsigned char*>(patch_param(static_cast<const unsigned char*>(patch), c));
}

const metapatch_param_t* metapatch_param(const unsigned char* patch, metapatch_param_coords_t c) {
    const metapatch_module_t* m = module_at(patch, c);
    if (m == nullptr || c.param >= m->param_count) return nullptr;
    return &m->params[c.param];
}

const unsigned char* metapatch_module_param(const unsigned char* patch, metapatch_module_coords_t c) {
    return patch + slot_offset(c);
}

unsigned char* metapatch_module_param(unsigned char* patch, metapatch_module_coords_t c) {
    return patch + slot_offset(c);
}

void metapatch_init(unsigned char* patch) {
    for (unsigned s = 0; s < PATCH_SECTION_COUNT; ++s) {
        const metapatch_section_t& sec = metapatch_section[s];
        for (unsigned j = 0; j < sec.slot_count; ++j) {
            unsigned char* slot = patch + slot_offset({(unsigned char)s, (unsigned char)j});
            // The row comes from the bytes already in the slot. patch_default clears the patch
            // before calling, so there each typed slot starts from type 0.
            const metapatch_module_t* m = metapatch_module(patch, s, j);
            if (m == nullptr) continue;
            slot[0] = m->params[0].default_value;
            // In a typed section the byte just written selects the module, so the row is looked up
            // again before its defaults are used. Bytes past param_count are left as they were.
            m = metapatch_module(patch, s, j);
            if (m == nullptr) continue;
            for (uint64_t k = 0; k < m->param_count; ++k) slot[k] = m->params[k].default_value;
        }
    }
}

patch_t patch_default() {
    patch_t p;
    // Clearing first supplies the NUL after the 7 copied name bytes and zeros the bytes that
    // metapatch_init does not write.
    std::memset(&p, 0, sizeof p);
    std::memcpy(p.name, "(empty)", 7);
    unsigned char* b = p.sections;
    // Has to run before the fixed bytes below, which it would otherwise overwrite.
    metapatch_init(b);
    // A sine oscillator on the controller's pitch.
    b[128] = METAPATCH_OSC_SINE;
    b[129] = 1;
    b[130] = 64;
    b[131] = 64;
    // A simple LFO in the first modulator slot.
    b[288] = 1;
    b[289] = 64;
    // Expression to the oscillators' expression.
    b[608] = 1;
    // A mapping takes 11 bytes, so the three start at 608, 619 and 630. Within each, byte 0 is the
    // source, byte 1 the destination module, byte 2 a position in that module's mappable list and
    // byte 3 the amount.
    b[609] = 0;
    b[610] = 0;
    b[611] = 127;
    // Control A to the Matrix morph.
    b[619] = 2;
    b[620] = 5;
    b[621] = 0;
    b[622] = 127;
    // Control B to the fine pitch, with MOD1 as its sidechain.
    b[630] = 3;
    b[631] = 0;
    b[632] = 3;
    b[633] = 64;
    // Bytes 9 and 10 of the third mapping (630 + 9 and 630 + 10) hold the sidechain and its
    // amount; value source 12 is the first modulator output.
    b[639] = 12;
    b[640] = 70;
    return p;
}

patch_metadata_t patch_metadata(const patch_t& patch) {
    patch_metadata_t m;
    patch_name_copy(m.name, sizeof m.name, patch.name, sizeof patch.name);
    m.color = patch.sections[1];
    return m;
}

bool patch_is_empty(const patch_t& patch) {
    const unsigned char* b = patch.sections;
    // Comparing 8 bytes includes the NUL, so a longer name that begins with "(empty)" does not
    // match. Byte 641 is the source of the fourth mapping, the slot a mapping added to the default
    // patch goes to. Bytes not listed here, such as 130, can change without affecting the result.
    return std::memcmp(patch.name, "(empty)", 8) == 0 && b[1] == 0 && b[128] == METAPATCH_OSC_SINE &&
           b[148] == 0 && b[188] == 0 && b[308] == 0 && (b[288] == 0 || b[288] == 1) &&
           (b[619] == 0 || b[619] == 2 || b[619] == 3) && b[641] == 0;
}

unsigned char metapatch_fx_universal_bus_type(const unsigned char* patch, uint64_t slot) {
    // Slot numbers wrap at 256: 257 asks for slot 1.
    const unsigned j = unsigned(slot & 0xFF);
    if (j >= PATCH_FX_SLOTS) return METAPATCH_FX_BUS_NONE;
    const unsigned char* b = patch + PATCH_FX_OFFSET + PATCH_FX_STRIDE * j;
    if (b[0] >= METAPATCH_FX_TYPE_COUNT) return METAPATCH_FX_BUS_NONE;
    const metapatch_module_t& m = metapatch_section_fx_module[b[0]];
    // Without a second parameter there is no params[1] to inspect below.
    if (m.param_count < 2) return METAPATCH_FX_BUS_BOTH;
    switch (m.params[1].type->tag) {
        case METAPATCH_TAG_PARAM_OR_BUS:  // `bus`: 0 Main, 1 Aux
            return b[1] == 0 ? METAPATCH_FX_BUS_MAIN : METAPATCH_FX_BUS_AUX;
        case METAPATCH_TAG_BUS_WITH_BOTH:  // 0 both, 1 Main, 2 Aux
            // The stored values 0, 1 and 2 equal the returned constants, so they pass through; a
            // larger value such as 7 counts as Aux.
            return b[1] <= METAPATCH_FX_BUS_AUX ? b[1] : (unsigned char)METAPATCH_FX_BUS_AUX;
        default: return METAPATCH_FX_BUS_BOTH;
    }
}

unsigned char metapatch_first_unassigned_mapping_slot(const unsigned char* patch) {
    for (unsigned k = 0; k < PATCH_MAPPINGS_SLOTS; ++k)
        if (patch[PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * k] == 0) return (unsigned char)k;
    // The slot count serves as the "none free" result, so callers compare before using it as an
    // index.
    return (unsigned char)PATCH_MAPPINGS_SLOTS;
}

metapatch_add_mapping_result metapatch_add_mapping(unsigned char* patch, unsigned char source,
                                                   const metapatch_param_coords_t* destination,
                                                   unsigned char amount, unsigned char sidechain,
                                                   unsigned char sidechain_amount,
                                                   patch_update_t* update) {
    const unsigned char slot = metapatch_first_unassigned_mapping_slot(patch);
    // Tested before the arguments, so a patch without a free slot reports full even when the
    // source is 0.
    if (slot >= PATCH_MAPPINGS_SLOTS) return metapatch_add_mapping_result::full;
    // A mapping without a source routes nothing, and the slot would stay free.
    if (source == 0 || destination == nullptr) return metapatch_add_mapping_result::skipped;

    const metapatch_module_t& mapping = metapatch_section_mappings_module[0];
    unsigned char bytes[PATCH_MAPPINGS_STRIDE];
    // Start from the schema defaults, so the bytes not set below do not keep what an earlier
    // mapping left in the slot.
    for (unsigned k = 0; k < PATCH_MAPPINGS_STRIDE; ++k) bytes[k] = mapping.params[k].default_value;
    bytes[0] = source;
    const unsigned char list_id = patch_module_list_id(destination->section, destination->slot);
    const metapatch_module_t* target = metapatch_module(patch, destination->section, destination->slot);
    if (list_id >= PATCH_MODULE_COUNT || target == nullptr) return metapatch_add_mapping_result::skipped;
    bytes[1] = list_id;
    // Entries are compared as they stand, so only stored parameters can be found.
    int position = -1;
    for (uint64_t i = 0; i < target->mappable_count; ++i)
        if (target->mappable[i] == destination->param) {
            // The position in the list is stored, not the parameter index. With a list of 1, 4, 6,
            // parameter 4 gives position 1.
            position = int(i);
            break;
        }
    if (position < 0) return metapatch_add_mapping_result::skipped;
    bytes[2] = (unsigned char)position;
    bytes[3] = amount;
    // With no sidechain both bytes keep their defaults and sidechain_amount is ignored.
    if (sidechain != 0) {
        bytes[9] = sidechain;
        bytes[10] = sidechain_amount;
    }
    // Byte by byte through the transaction rules: setting the destination module re-clamps
    // the destination parameter before it is set itself.
    for (unsigned char k = 0; k < PATCH_MAPPINGS_STRIDE; ++k) {
        patch_update_t discarded;
        patch_update_clear(discarded);
        // All refusals lie above, so the patch is first written here. Byte 1 goes before byte 2,
        // which lets the position be checked against the list of the new destination.
        const patch_transaction_t t = patch_transaction_set({PATCH_SECTION_MAPPINGS, slot, k}, bytes[k]);
        patch_transaction_process(patch, &t, 1, update != nullptr ? *update : discarded);
    }
    return metapatch_add_mapping_result::added;
}
