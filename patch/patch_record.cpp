/*
 * Translates a patch between its in-memory bytes and the stored record, slot by slot. Both
 * directions walk the sections in the same order and keep each parameter at the same relative
 * place; what changes is the value, between an index in memory and a stable id in the record. The
 * type of a slot picks the schema row for its other bytes, so it is settled before them. Reading
 * tests the header before it touches the patch.
 */
#include "patch/patch_record.h"

#include "patch/metapatch.h"
#include "patch/patch_name.h"

#include <cstring>

namespace {

bool is_stable_ordinal(const metapatch_type_t* type) {
    return type->kind == METAPATCH_KIND_ORDINAL && type->values != nullptr;
}

void encode_slot(unsigned char* out, const unsigned char* slot, unsigned section, unsigned j) {
    const size_t stride = patch_section_stride(section);
    const metapatch_section_t& sec = metapatch_section[section];
    // A typed slot names its row in byte 0. In an untyped section with several rows the slot
    // number picks the row, so slot 2 uses row 2; with a single row every slot shares it.
    const unsigned type = sec.typed ? slot[0] : (sec.type_count >= 2 ? j : 0);
    // No row describes this slot, so the whole slot becomes fill, type byte included, and reads
    // back as the default type.
    if (type >= sec.type_count) {
        std::memset(out, PATCH_RECORD_FILL, stride);
        return;
    }
    const metapatch_module_t& m = sec.modules[type];
    for (size_t k = 0; k < stride; ++k) {
        if (k >= m.param_count) {
            out[k] = PATCH_RECORD_FILL;
            continue;
        }
        const metapatch_type_t* t = m.params[k].type;
        if (is_stable_ordinal(t)) {
            // The range test guards the table access: index 3 of a 10-value type is written as
            // values[3].stable_id.
            if (slot[k] < t->value_count)
                out[k] = (unsigned char)t->values[slot[k]].stable_id;
            else if (t->stable_to_index == nullptr && slot[k] < PATCH_RECORD_FILL)
                // The reader keeps a value of a type without a table of stable ids as it
                // stands (a mapping aimed past the module list aims at no module), so it is
                // written as it stands: 0x80 would read back as the default, another meaning.
                out[k] = slot[k];
            else
                out[k] = PATCH_RECORD_FILL;
        } else
            out[k] = slot[k];
    }
}

// Index of stable id `v` of `type` (tables hold 0x80 for unknown ids), or the default.
unsigned char decode_ordinal(unsigned char v, const metapatch_type_t* type, unsigned char default_value) {
    // Applies to every kind of type, not just ordinals, and also keeps the table index below
    // within 0..127.
    if (v >= 0x80) return default_value;
    if (type->kind != METAPATCH_KIND_ORDINAL || type->stable_to_index == nullptr) return v;
    const unsigned char index = type->stable_to_index[v];
    return index >= 0x80 ? default_value : index;
}

void decode_slot(unsigned char* slot, const unsigned char* in, unsigned section, unsigned j) {
    const size_t stride = patch_section_stride(section);
    const metapatch_section_t& sec = metapatch_section[section];
    size_t first = 0;
    unsigned type;
    if (sec.typed) {
        const metapatch_param_t& p0 = sec.modules[0].params[0];  // `type`: the same in every row
        // Byte 0 is decoded ahead of the loop because the translated type, not the stored id,
        // selects the row for the remaining bytes.
        slot[0] = decode_ordinal(in[0], p0.type, p0.default_value);
        type = slot[0];
        first = 1;
    } else {
        type = sec.type_count >= 2 ? j : 0;
    }
    const metapatch_module_t* m = type < sec.type_count ? &sec.modules[type] : nullptr;
    // With no matching row, count is 1 for a typed slot and 0 for an untyped one, so everything
    // after the type byte, or the whole slot, is zeroed.
    const size_t count = m ? size_t(m->param_count) : first;
    for (size_t k = first; k < stride; ++k) {
        if (k >= count) {
            // Bytes without a parameter become 0 in memory; the 0x80 fill stays confined to the
            // record.
            slot[k] = 0;
            continue;
        }
        const metapatch_param_t& p = m->params[k];
        slot[k] = decode_ordinal(in[k], p.type, p.default_value);
    }
}

}  // namespace

size_t patch_write(const patch_t& patch, unsigned char* out) {
    out[0] = PATCH_RECORD_MAGIC;
    out[1] = PATCH_RECORD_VERSION;
    patch_name_copy(out + 2, PATCH_NAME_SIZE, patch.name, sizeof patch.name);
    for (unsigned s = 0; s < PATCH_SECTION_COUNT; ++s) {
        // Record offset 19 is the 2 header bytes plus the 17-byte name field, so patch byte 128
        // lands at record byte 147.
        const size_t offset = patch_section_offset(s), stride = patch_section_stride(s);
        for (unsigned j = 0; j < patch_section_slot_count(s); ++j)
            encode_slot(out + 19 + offset + stride * j, patch.sections + offset + stride * j, s, j);
    }
    // Fills the tail, bytes 979..1023 (45 bytes), so the record has no uninitialised bytes.
    std::memset(out + 19 + PATCH_SECTIONS_SIZE, PATCH_RECORD_FILL, PATCH_RECORD_SIZE - 19 - PATCH_SECTIONS_SIZE);
    return PATCH_RECORD_SIZE;
}

bool patch_record_accepted(const unsigned char* record, size_t length) {
    // The null and length tests come first, so the two header bytes are read only when they exist.
    return record != nullptr && length >= PATCH_RECORD_MIN_SIZE && record[0] == PATCH_RECORD_MAGIC &&
           record[1] <= PATCH_RECORD_VERSION;
}

bool patch_read(patch_t& patch, const unsigned char* record, size_t length) {
    if (!patch_record_accepted(record, length)) return false;
    patch_read_body(patch, record + PATCH_RECORD_BODY_OFFSET);
    return true;
}

size_t patch_read_body(patch_t& patch, const unsigned char* body) {
    // Overwrites the patch as it goes and has no failure path, so acceptance has to be settled
    // before the call.
    patch_name_copy(patch.name, sizeof patch.name, body, PATCH_NAME_SIZE);
    const unsigned char* in = body + PATCH_NAME_SIZE;
    for (unsigned s = 0; s < PATCH_SECTION_COUNT; ++s) {
        const size_t offset = patch_section_offset(s), stride = patch_section_stride(s);
        for (unsigned j = 0; j < patch_section_slot_count(s); ++j)
            decode_slot(patch.sections + offset + stride * j, in + offset + stride * j, s, j);
    }
    return PATCH_RECORD_BODY_SIZE;
}
