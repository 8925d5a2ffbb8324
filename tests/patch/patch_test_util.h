// Small helpers shared by the patch tests.
#pragma once

#include "patch/patch.h"
#include "patch/patch_operations.h"
#include "patch/patch_transaction.h"

#include <cstring>

// Applies one transaction to `p` with a fresh change mask and returns the mask.
inline patch_update_t apply(patch_t& p, const patch_transaction_t& t) {
    patch_update_t u;
    patch_update_clear(u);
    patch_transaction_process(p.sections, &t, 1, u);
    return u;
}

inline patch_update_t set(patch_t& p, unsigned char s, unsigned char j, unsigned char k, unsigned char v) {
    return apply(p, patch_transaction_set({s, j, k}, v));
}

inline unsigned char* slot_of(patch_t& p, unsigned s, unsigned j) {
    return p.sections + patch_section_offset(s) + patch_section_stride(s) * j;
}

inline unsigned char* mapping_of(patch_t& p, unsigned k) { return slot_of(p, PATCH_SECTION_MAPPINGS, k); }

// A patch with all section bytes from metapatch_init and an empty name.
inline patch_t init_patch() {
    patch_t p;
    std::memset(&p, 0, sizeof p);
    metapatch_init(p.sections);
    return p;
}

// Number of mask entries that differ from "unchanged".
inline int changed_count(const patch_update_t& u) {
    int n = 0;
    for (unsigned char m : u.modules) n += m != PATCH_UPDATE_UNCHANGED;
    return n;
}

inline bool same_patch(const patch_t& a, const patch_t& b) {
    return std::memcmp(a.sections, b.sections, PATCH_SECTIONS_SIZE) == 0 &&
           std::memcmp(a.name, b.name, PATCH_NAME_SIZE) == 0;
}
