/*
 * Applies a list of edits in order, in place, to the section bytes of a patch and merges what
 * changed into an update. Setting a value clamps it to its type. Changing a module type also
 * resets parameters that no longer fit and re-aims the mappings that point at the module. Moves
 * and swaps carry whole slots and then renumber everything that refers to them by position. Each
 * edit sees the result of those before it.
 */
#include "patch/patch_transaction.h"

#include "patch/metapatch.h"

#include <cstring>

namespace {

constexpr unsigned kValueSourceFirstModulator = 12;  // value sources 12..27: modulator outputs 0..15
// Byte positions inside one mapping slot.
constexpr unsigned char kMappingSource = 0, kMappingDestModule = 1, kMappingDestParam = 2, kMappingSidechain = 9;
// Stored as the destination parameter when a new module type offers no match for the old
// destination.
constexpr unsigned char kDestinationGone = 127;

// Does no range check; section and slot are verified before the edits reach it.
unsigned char* slot_bytes(unsigned char* patch, unsigned section, unsigned slot) {
    return patch + patch_section_offset(section) + patch_section_stride(section) * slot;
}

unsigned char* mapping_bytes(unsigned char* patch, unsigned slot) {
    return patch + PATCH_MAPPINGS_OFFSET + PATCH_MAPPINGS_STRIDE * slot;
}

// The schema row of module type `type` of `section`, or null when the type is invalid.
const metapatch_module_t* module_row(unsigned section, unsigned type) {
    // Takes the type as a number rather than from the patch, so the row of the old type can still
    // be found after its byte has been overwritten.
    const metapatch_section_t& s = metapatch_section[section];
    return type < s.type_count ? &s.modules[type] : nullptr;
}

unsigned char clamp_to_type(unsigned v, const metapatch_type_t* type) {
    // Every value is first capped at 127, whatever its type. An ordinal with 5 values then turns 9
    // into 4, a stepped type applies its own minimum and maximum, and other kinds keep the capped
    // value. An ordinal without values gives 0.
    unsigned n = v < 127 ? v : 127;
    if (type->kind == METAPATCH_KIND_ORDINAL) {
        const unsigned last = type->value_count > 0 ? unsigned(type->value_count - 1) : 0;
        if (n > last) n = last;
    } else if (type->kind == METAPATCH_KIND_STEPPED) {
        if (n < type->min) n = type->min;
        if (n > type->max) n = type->max;
    }
    return (unsigned char)n;
}

// Position of `entry` in the module's mappable list, or -1.
int mappable_position(const metapatch_module_t* m, unsigned entry) {
    // A null module has no list, so nothing is found.
    if (m == nullptr) return -1;
    for (uint64_t i = 0; i < m->mappable_count; ++i)
        if (m->mappable[i] == entry) return int(i);
    return -1;
}

// A mapping's destination-parameter byte after its module changed from type `from` to `to`
// (either may be null: a type without parameters and without mappable entries).
unsigned char reresolve_destination(unsigned d, const metapatch_module_t* from, const metapatch_module_t* to) {
    // d is a position in a mappable list, not a parameter index. The counts of a null row are 0,
    // which sends every d past the first branch.
    const uint64_t old_count = from ? from->mappable_count : 0;
    const uint64_t new_count = to ? to->mappable_count : 0;
    if (d < old_count) {
        const unsigned e = from->mappable[d];
        // Entries from 32 up are virtual parameters, numbered from 0 after subtracting 32. If
        // entry 33 sat at position 4 in the old list and sits at 2 in the new one, the mapping
        // changes from 4 to 2.
        if (e >= 32) {
            // A virtual destination follows its identity into the new type.
            const int pos = (to != nullptr && e - 32 < to->virtual_param_count) ? mappable_position(to, e) : -1;
            return pos >= 0 ? (unsigned char)pos : kDestinationGone;
        }
        // A stored parameter keeps its position, not its identity: position 3 stays 3 as long as
        // the new list has a stored parameter there, even a different one.
        return (d < new_count && to->mappable[d] < to->param_count) ? (unsigned char)d : kDestinationGone;
    }
    // A position the old list did not cover is kept if the new list reaches it.
    return d < new_count ? (unsigned char)d : kDestinationGone;
}

void set_param(unsigned char* patch, unsigned s, unsigned j, unsigned p, unsigned v, patch_update_t& update) {
    const metapatch_section_t& sec = metapatch_section[s];
    // Read before the write below, since that write may replace the type itself.
    const unsigned type = metapatch_module_type(patch, s, j);
    const metapatch_module_t* module = module_row(s, type);
    if (module == nullptr || p >= module->param_count) return;

    unsigned char* slot = slot_bytes(patch, s, j);
    const unsigned old = slot[p];
    // Setting the current value does nothing at all, so choosing the same module type again resets
    // no parameters. The comparison uses the unclamped value: with 4 as the last allowed value and
    // already stored, a request for 9 still goes on and is reported as a change.
    if (v == old) return;
    const unsigned char n = clamp_to_type(v, module->params[p].type);
    slot[p] = n;

    // Two numberings are in use: updates name modules by this index, while mappings store the list
    // id fetched further down. They are not interchangeable.
    const unsigned module_index = patch_module_index(s, j);
    if (p == 0 && sec.typed) {
        // Module type change: keep the bytes whose parameter types agree, reset the others.
        const metapatch_module_t* from = module_row(s, old);
        const metapatch_module_t* to = module_row(s, n);  // valid: n was clamped to the type list
        const uint64_t to_count = to ? to->param_count : 0;
        // Starts at 1 because byte 0 is the new type. Parameters count as compatible when both
        // rows point to the same type descriptor at the same position; the old value is then
        // already in range for the new module and is kept.
        for (uint64_t i = 1; i < to_count; ++i) {
            if (from == nullptr || from->param_count < i + 1 || from->params[i].type != to->params[i].type)
                slot[i] = to->params[i].default_value;
        }
        patch_update_merge_module(update, module_index);
        const unsigned list_id = patch_module_list_id(s, j);
        for (unsigned k = 0; k < PATCH_MAPPINGS_SLOTS; ++k) {
            unsigned char* map = mapping_bytes(patch, k);
            // Mappings without a source route nothing and are passed over, so their destination
            // bytes stay as they are.
            if (map[kMappingSource] == 0 || map[kMappingDestModule] != list_id) continue;
            patch_update_merge_module(update, PATCH_MODULE_FIRST_MAPPING + k);
            map[kMappingDestParam] = reresolve_destination(map[kMappingDestParam], from, to);
        }
    } else if (s == PATCH_SECTION_MAPPINGS && p <= kMappingDestParam) {
        // A change of source or destination reports the whole mapping, since the clamping below
        // may alter more than the byte that was set.
        patch_update_merge_module(update, module_index);
        if (p == kMappingDestModule || p == kMappingDestParam) {
            // Keep the destination parameter inside the target module's mappable list.
            const unsigned m = slot[kMappingDestModule];
            const metapatch_module_coords_t c = patch_module_list_coords(m);
            const metapatch_module_t* target = m < PATCH_MODULE_COUNT ? metapatch_module(patch, c.section, c.slot) : nullptr;
            if (target != nullptr) {
                // The list belongs to the module the destination slot holds now. With 5 entries, a
                // position of 9, or a 127 left by a type change, becomes 4.
                const uint64_t count = target->mappable_count;
                if (count == 0)
                    slot[kMappingDestParam] = 0;
                else if (slot[kMappingDestParam] > count - 1)
                    slot[kMappingDestParam] = (unsigned char)(count - 1);
            } else {
                // No module at the destination, so the mapping falls back to module 0, position 0.
                slot[kMappingDestModule] = 0;
                slot[kMappingDestParam] = 0;
            }
        }
    } else {
        // Other parameters affect nothing else, so reporting the single parameter is enough.
        patch_update_merge_param(update, module_index, p);
    }
}

void reset_param(unsigned char* patch, unsigned s, unsigned j, unsigned p, patch_update_t& update) {
    const metapatch_module_t* module = metapatch_module(patch, s, j);
    if (module == nullptr || p >= module->param_count) return;
    // Going through set_param gives a reset the same side effects as a set: resetting byte 0 of a
    // typed slot is a module type change.
    set_param(patch, s, j, p, module->params[p].default_value, update);
}

// After a move or swap of section `s`, the module now at position x came from position
// from[x]; new_position[] is the inverse. Renumbers what names those modules.
void follow_modules(unsigned char* patch, unsigned s, const unsigned char* from, const unsigned char* new_position,
                    unsigned slot_count, patch_update_t& update) {
    // Mapping destinations follow their modules; a mapping's own parameter bytes stay.
    unsigned char id_map[PATCH_MODULE_COUNT];
    // The full translation table is built before any mapping is touched, so each destination is
    // translated once. Renaming in steps during a swap would turn 2 into 3 and then straight back
    // into 2.
    for (unsigned i = 0; i < PATCH_MODULE_COUNT; ++i) id_map[i] = (unsigned char)i;
    for (unsigned x = 0; x < slot_count; ++x)
        if (from[x] != x) id_map[patch_module_list_id(s, from[x])] = patch_module_list_id(s, x);
    for (unsigned k = 0; k < PATCH_MAPPINGS_SLOTS; ++k) {
        unsigned char* map = mapping_bytes(patch, k);
        const unsigned char dest = map[kMappingDestModule];
        // Ids outside the module list name no module and are left alone. Mappings without a source
        // are translated too.
        if (dest < PATCH_MODULE_COUNT && id_map[dest] != dest) {
            map[kMappingDestModule] = id_map[dest];
            patch_update_merge_module(update, PATCH_MODULE_FIRST_MAPPING + k);
        }
    }
    // Value sources name modulators by position, so the other sections have no more references to
    // renumber.
    if (s != PATCH_SECTION_MOD) return;

    // Modulator outputs are value sources 12..27 and follow their modulators.
    auto renumber = [&](unsigned char v) -> unsigned char {
        // Sources outside the modulator range do not depend on the slot order. Inside it, if
        // modulator 1 now sits at position 3, source 13 becomes 15.
        if (v < kValueSourceFirstModulator || v >= kValueSourceFirstModulator + PATCH_MOD_SLOTS) return v;
        return (unsigned char)(kValueSourceFirstModulator + new_position[v - kValueSourceFirstModulator]);
    };
    for (unsigned j = 0; j < PATCH_MOD_SLOTS; ++j) {
        const metapatch_module_t* m = metapatch_module(patch, PATCH_SECTION_MOD, j);
        if (m == nullptr) continue;
        unsigned char* slot = slot_bytes(patch, PATCH_SECTION_MOD, j);
        // The slots have already been moved, so j is the new position and the update names the
        // modulator where it now is. Byte 0 is the module type and holds no source.
        for (uint64_t k = 1; k < m->param_count; ++k) {
            if (m->params[k].type->tag != METAPATCH_TAG_VALUE_SOURCE) continue;
            const unsigned char v = renumber(slot[k]);
            if (v != slot[k]) {
                slot[k] = v;
                patch_update_merge_param(update, PATCH_MODULE_FIRST_MOD + j, unsigned(k));
            }
        }
    }
    for (unsigned k = 0; k < PATCH_MAPPINGS_SLOTS; ++k) {
        unsigned char* map = mapping_bytes(patch, k);
        const unsigned char source = renumber(map[kMappingSource]);
        const unsigned char sidechain = renumber(map[kMappingSidechain]);
        // Source and sidechain are translated together so that one report covers both.
        if (source != map[kMappingSource] || sidechain != map[kMappingSidechain]) {
            map[kMappingSource] = source;
            map[kMappingSidechain] = sidechain;
            patch_update_merge_module(update, PATCH_MODULE_FIRST_MAPPING + k);
        }
    }
}

bool movable_pair(unsigned s, unsigned a, unsigned b) {
    // The section is checked before it indexes the schema table. Equal positions are refused
    // because there is nothing to do.
    if (s >= PATCH_SECTION_COUNT || a == b) return false;
    const metapatch_section_t& sec = metapatch_section[s];
    return sec.movable && a < sec.slot_count && b < sec.slot_count;
}

void move_slot(unsigned char* patch, unsigned s, unsigned a, unsigned b, patch_update_t& update) {
    if (!movable_pair(s, a, b)) return;
    const unsigned slot_count = metapatch_section[s].slot_count;
    const size_t stride = patch_section_stride(s);
    // The stride of a movable section must not exceed 32 bytes; the position tables below set the
    // same limit on its slot count.
    unsigned char kept[32];
    std::memcpy(kept, slot_bytes(patch, s, a), stride);
    const int d = b > a ? 1 : -1;
    // Walks from a towards b and copies each neighbour one step back, so a slot is read before it
    // is overwritten. The slot at a is lost in the first step, which is why it was saved.
    for (unsigned x = a; x != b; x = unsigned(int(x) + d))
        std::memcpy(slot_bytes(patch, s, x), slot_bytes(patch, s, unsigned(int(x) + d)), stride);
    std::memcpy(slot_bytes(patch, s, b), kept, stride);

    // Moving 1 to 3 among four slots gives from = 0, 2, 3, 1 and new_position = 0, 3, 1, 2: old
    // slot 1 is now at 3, and old slots 2 and 3 each moved down by one.
    unsigned char from[32], new_position[32];
    for (unsigned x = 0; x < slot_count; ++x) from[x] = (unsigned char)x;
    for (unsigned x = a; x != b; x = unsigned(int(x) + d)) from[x] = (unsigned char)(int(x) + d);
    from[b] = (unsigned char)a;
    for (unsigned x = 0; x < slot_count; ++x) new_position[from[x]] = (unsigned char)x;
    // Slots outside a..b keep their contents, so only this span is reported.
    const unsigned lo = a < b ? a : b, hi = a < b ? b : a;
    for (unsigned x = lo; x <= hi; ++x) patch_update_merge_module(update, patch_module_index(s, x));
    follow_modules(patch, s, from, new_position, slot_count, update);
}

void swap_slots(unsigned char* patch, unsigned s, unsigned a, unsigned b, patch_update_t& update) {
    if (!movable_pair(s, a, b)) return;
    const unsigned slot_count = metapatch_section[s].slot_count;
    const size_t stride = patch_section_stride(s);
    unsigned char kept[32];
    std::memcpy(kept, slot_bytes(patch, s, a), stride);
    std::memcpy(slot_bytes(patch, s, a), slot_bytes(patch, s, b), stride);
    std::memcpy(slot_bytes(patch, s, b), kept, stride);

    // Starts as the identity so that slots not taking part map to themselves.
    unsigned char from[32];
    for (unsigned x = 0; x < slot_count; ++x) from[x] = (unsigned char)x;
    from[a] = (unsigned char)b;
    from[b] = (unsigned char)a;
    patch_update_merge_module(update, patch_module_index(s, a));
    patch_update_merge_module(update, patch_module_index(s, b));
    follow_modules(patch, s, from, from, slot_count, update);  // a swap is its own inverse
}

}  // namespace

void patch_transaction_process(unsigned char* patch, const patch_transaction_t* transactions, uint64_t count,
                               patch_update_t& update) {
    // Null arguments leave both patch and update unchanged.
    if (patch == nullptr || transactions == nullptr) return;
    for (uint64_t i = 0; i < count; ++i) {
        const patch_transaction_t& t = transactions[i];
        switch (t.kind) {
            case PATCH_TRANSACTION_LOAD:
                if (t.sections == nullptr) break;
                // Loaded bytes are taken as they stand, without clamping. memmove permits a source
                // that overlaps the patch, including the patch itself.
                std::memmove(patch, t.sections, PATCH_SECTIONS_SIZE);
                for (unsigned m = 0; m < PATCH_MODULE_COUNT; ++m) patch_update_merge_module(update, m);
                break;
            case PATCH_TRANSACTION_SET:
                // The coordinates are checked here because set_param indexes the schema and the
                // patch with them directly. The parameter index is checked later, against the
                // module found in the slot.
                if (t.section < PATCH_SECTION_COUNT && t.slot < patch_section_slot_count(t.section))
                    set_param(patch, t.section, t.slot, t.param, t.value, update);
                break;
            case PATCH_TRANSACTION_RESET:
                if (t.section < PATCH_SECTION_COUNT && t.slot < patch_section_slot_count(t.section))
                    reset_param(patch, t.section, t.slot, t.param, update);
                break;
            // For moves and swaps, param carries the second slot position; movable_pair checks it.
            case PATCH_TRANSACTION_MOVE: move_slot(patch, t.section, t.slot, t.param, update); break;
            case PATCH_TRANSACTION_SWAP: swap_slots(patch, t.section, t.slot, t.param, update); break;
            default: break;
        }
    }
}

patch_transaction_t patch_transaction_load(const unsigned char* sections) {
    patch_transaction_t t{};
    t.kind = PATCH_TRANSACTION_LOAD;
    // Just the pointer is stored, so the section bytes must remain valid until the transaction has
    // been processed.
    t.sections = sections;
    return t;
}

static patch_transaction_t make(unsigned char kind, unsigned char section, unsigned char slot, unsigned char param,
                                unsigned char value) {
    // Zero-initialising leaves sections null for the kinds that do not use it.
    patch_transaction_t t{};
    t.kind = kind;
    t.section = section;
    t.slot = slot;
    t.param = param;
    t.value = value;
    return t;
}

// Nothing is checked or clamped while building; that happens during processing, when the module in
// the slot is known.
patch_transaction_t patch_transaction_set(metapatch_param_coords_t c, unsigned char value) {
    return make(PATCH_TRANSACTION_SET, c.section, c.slot, c.param, value);
}
patch_transaction_t patch_transaction_reset(metapatch_param_coords_t c) {
    // The 0 is a filler: the default is looked up during processing, so it follows any type change
    // made earlier in the same list.
    return make(PATCH_TRANSACTION_RESET, c.section, c.slot, c.param, 0);
}
patch_transaction_t patch_transaction_move(unsigned char section, unsigned char from, unsigned char to) {
    // The target position travels in the param field.
    return make(PATCH_TRANSACTION_MOVE, section, from, to, 0);
}
patch_transaction_t patch_transaction_swap(unsigned char section, unsigned char a, unsigned char b) {
    return make(PATCH_TRANSACTION_SWAP, section, a, b, 0);
}
