// Operations on patches through the schema: coordinate lookups, initial values, the name
// and colour shown in bank lists, the test for an untouched bank slot, the bus each effect
// slot works on, and adding mappings.
#pragma once

#include "patch/metapatch.h"
#include "patch/patch.h"

#include <cstdint>

// Pointer to the byte that holds the parameter at `c`, or null when the section, slot,
// module type or parameter index is invalid.
unsigned char* patch_param(unsigned char* patch, metapatch_param_coords_t c);
const unsigned char* patch_param(const unsigned char* patch, metapatch_param_coords_t c);

// The descriptor of the parameter at `c`, or null under the same conditions.
const metapatch_param_t* metapatch_param(const unsigned char* patch, metapatch_param_coords_t c);

// First byte of the slot at `c`. Callers pass valid module coordinates.
unsigned char* metapatch_module_param(unsigned char* patch, metapatch_module_coords_t c);
const unsigned char* metapatch_module_param(const unsigned char* patch, metapatch_module_coords_t c);

// Writes the default of every parameter of every slot; typed slots become empty.
void metapatch_init(unsigned char* patch);

// The empty patch: a sine oscillator, a simple LFO and the three standard mappings
// (expression, Control A to the Matrix morph, Control B to the fine pitch), named "(empty)".
patch_t patch_default();

// What a bank list shows of a patch.
struct patch_metadata_t {
    char name[PATCH_NAME_SIZE];  // at most 15 characters and a NUL
    unsigned char color;         // index of the `color` value list
};
patch_metadata_t patch_metadata(const patch_t& patch);

// True for a bank slot that still holds the telling bytes of `patch_default()`.
bool patch_is_empty(const patch_t& patch);

// The bus that effect slot `slot` (only the low byte counts) works on.
enum : unsigned char {
    METAPATCH_FX_BUS_BOTH = 0,
    METAPATCH_FX_BUS_MAIN = 1,
    METAPATCH_FX_BUS_AUX = 2,
    METAPATCH_FX_BUS_NONE = 3,  // no module, or no such slot
};
unsigned char metapatch_fx_universal_bus_type(const unsigned char* patch, uint64_t slot);

// Index 0..31 of the first mapping slot whose source is 0, or 32 when all are in use.
unsigned char metapatch_first_unassigned_mapping_slot(const unsigned char* patch);

// What metapatch_add_mapping did.
enum class metapatch_add_mapping_result : unsigned char {
    added,    // a mapping now routes `source` to the destination
    skipped,  // nothing changed: no source, or a destination a mapping cannot aim at
    full,     // nothing changed: all 32 mapping slots are in use
};

// Adds a mapping from `source` to the parameter at `destination` with `amount` (and, when
// `sidechain` is not 0, a sidechain with `sidechain_amount`) in the first free mapping slot,
// through set-parameter transactions on `patch` (the 960 section bytes). When `update` is
// given, the changes are merged into it.
metapatch_add_mapping_result metapatch_add_mapping(unsigned char* patch, unsigned char source,
                                                   const metapatch_param_coords_t* destination,
                                                   unsigned char amount, unsigned char sidechain,
                                                   unsigned char sidechain_amount,
                                                   patch_update_t* update = nullptr);
