// The parameter schema: constant tables that give every byte of a patch its meaning.
// The tables themselves are generated from the descriptions in tools/schema (see
// tools/gen_schema.py) into patch/generated/metapatch_tables.cpp.
#pragma once

#include "patch/patch.h"

#include <cstddef>
#include <cstdint>

struct metapatch_type_t;
struct metapatch_module_t;
struct metapatch_type_ordinal_value_format_data_t;

// Value formatter: writes the display text of `value` into `out` and returns what the
// C library's snprintf returned (the length of the full text).
using metapatch_format_fn = int (*)(char* out, size_t size, unsigned char value,
                                    metapatch_param_coords_t coords, const unsigned char* patch);
// Ordinal label formatter (value sources only): decides the label, detail and visibility
// of one value of an ordinal type in a menu.
using metapatch_label_format_fn = void (*)(metapatch_type_ordinal_value_format_data_t& data,
                                           unsigned char value, const metapatch_type_t* type,
                                           const unsigned char* patch);
// Processing-cost estimator of a module type whose cost depends on its settings.
using metapatch_cpu_load_fn = float (*)(const unsigned char* slot, const metapatch_module_t* module);

// Parameter tags: the role of a parameter type.
enum : unsigned char {
    METAPATCH_TAG_PLAIN = 0,
    METAPATCH_TAG_MODULE_TYPE = 1,
    METAPATCH_TAG_MODULE_LIST_OR_BOOLEAN = 2,
    METAPATCH_TAG_PARAM_OR_BUS = 3,
    METAPATCH_TAG_COLOR = 4,
    METAPATCH_TAG_BUS_WITH_BOTH = 5,
    METAPATCH_TAG_TRIGGER_SOURCE = 10,
    METAPATCH_TAG_VALUE_SOURCE = 11,
    METAPATCH_TAG_PITCH_SOURCE = 12,
    METAPATCH_TAG_GATE_SOURCE = 13,
    METAPATCH_TAG_DRY_WET = 19,
    METAPATCH_TAG_MACRO = 20,
    METAPATCH_TAG_POLYPHONY_MODE = 21,
};

// Parameter kinds.
enum : unsigned char {
    METAPATCH_KIND_CONTINUOUS = 0,
    METAPATCH_KIND_STEPPED = 1,
    METAPATCH_KIND_ORDINAL = 2,
};

// What a menu shows for one value of an ordinal type. Callers set both bytes to 1 and both
// texts empty; the label formatter may hide the value or give it another label.
struct metapatch_type_ordinal_value_format_data_t {
    char label[64];
    char detail[64];
    unsigned char use_value_name;
    unsigned char visible;
};

struct metapatch_type_ordinal_value_t {
    const char* id;
    const char* name;
    const char* short_name;
    const char* description;
    unsigned char group;            // menu group, 0xFF = top level
    unsigned char separator_after;  // 1 only on the "None" entries of the module type lists
    unsigned char separator_before;
    unsigned char index;
    uint32_t source;                // byte 0 section, 1 slot, 2 param, 3 kind (0x10 output, 0x01 param)
    uint64_t stable_id;
};

struct metapatch_type_ordinal_group_t {
    const char* id;
    const char* name;
    const char* description;  // may be null
    unsigned char members[128];
    uint64_t count;
};

struct metapatch_type_t {
    const char* id;
    metapatch_format_fn format;
    const metapatch_type_ordinal_group_t* groups;
    uint64_t group_count;
    metapatch_label_format_fn label_format;
    unsigned char continuous;
    unsigned char bipolar;
    unsigned char min;
    unsigned char max;
    unsigned char tag;
    unsigned char kind;
    const metapatch_type_ordinal_value_t* values;
    uint64_t value_count;
    const unsigned char* stable_to_index;  // 128 entries, 0x80 where no value has that id
    uint64_t neutral;
};

struct metapatch_param_t {
    const char* id;
    const char* name;
    const char* short_name;
    const char* description;
    unsigned char main;
    unsigned char display_position;
    unsigned char module_type;
    unsigned char storage;
    const metapatch_type_t* type;
    unsigned char default_value;
};

struct metapatch_param_group_t {
    const char* title;
    unsigned char first;
    unsigned char count;
};

struct metapatch_virtual_param_t {
    const char* id;
    const char* name;
    const char* short_name;
    const char* description;
    const metapatch_type_t* type;
};

struct metapatch_module_t {
    const char* id;
    const char* name;
    const char* short_name;
    const char* description;
    const metapatch_param_group_t* groups;
    uint64_t group_count;
    uint64_t lfo_like;
    float cpu_load;
    metapatch_cpu_load_fn cpu_load_function;
    const unsigned char* param_order;  // 32 entries, 0x20 beyond the parameter count
    unsigned char section;
    unsigned char type_index;
    unsigned char type_stable_id;  // 0xFF in the untyped sections
    const metapatch_param_t* params;
    uint64_t param_count;
    const unsigned char* mappable;  // < 32: parameter index; >= 32: virtual destination - 32
    uint64_t mappable_count;
    const metapatch_virtual_param_t* virtual_params;
    uint64_t virtual_param_count;
};

struct metapatch_section_t {
    const char* id;
    const char* name;
    const metapatch_module_t* modules;
    unsigned char type_count;
    unsigned char slot_count;
    unsigned char stride;
    unsigned char typed;
    unsigned char movable;
};

struct metapatch_presentation_section_t {
    const char* title;
    metapatch_module_coords_t modules[8];
    uint64_t count;
};

struct metapatch_page_position_t {
    unsigned char page;
    unsigned char position;
};

struct metapatch_t {
    uint64_t version;
    const metapatch_section_t* sections;
    metapatch_module_coords_t module_order[64];       // global index -> (section, slot)
    unsigned char module_index[5][32];                // (section, slot) -> global index
    const metapatch_presentation_section_t* presentation;
    metapatch_page_position_t page_position[5][32];   // (section, slot) -> (page, position)
    const metapatch_type_ordinal_value_t* module_list_values;
    const metapatch_module_coords_t* display_order;   // module list identifier -> (section, slot)
    unsigned char module_list_id[5][32];              // (section, slot) -> module list identifier
};

extern const metapatch_t metapatch;
extern const metapatch_section_t metapatch_section[5];
extern const metapatch_presentation_section_t metapatch_presentation_section[8];

extern const metapatch_module_t metapatch_section_general_module[8];
extern const metapatch_module_t metapatch_section_osc_module[61];
extern const metapatch_module_t metapatch_section_fx_module[36];
extern const metapatch_module_t metapatch_section_mod_module[48];
extern const metapatch_module_t metapatch_section_mappings_module[1];

// All 108 parameter types, in table order.
inline constexpr size_t METAPATCH_TYPE_COUNT = 108;
extern const metapatch_type_t* const metapatch_types[METAPATCH_TYPE_COUNT];
// The type with identifier `id`, or null.
const metapatch_type_t* metapatch_type_by_id(const char* id);

// Module type counts of the typed sections.
inline constexpr unsigned METAPATCH_OSC_TYPE_COUNT = 61;
inline constexpr unsigned METAPATCH_FX_TYPE_COUNT = 36;
inline constexpr unsigned METAPATCH_MOD_TYPE_COUNT = 48;
inline constexpr unsigned char METAPATCH_OSC_TYPE_REPLICANT = 60;

// Module type of slot `slot` of section `section` in `patch` by the slot rule (typed:
// byte 0; untyped: the slot index when the section has two or more types, else 0). The
// result may be invalid (not below the section's type count); check with
// metapatch_module_type_valid or use metapatch_module.
unsigned metapatch_module_type(const unsigned char* patch, unsigned section, unsigned slot);
// The schema row of the module in that slot, or null when the coordinates or the type are invalid.
const metapatch_module_t* metapatch_module(const unsigned char* patch, unsigned section, unsigned slot);
// Text helpers: the display name of ordinal value `value` of `type`, or null.
const char* metapatch_type_value_name(const metapatch_type_t* type, unsigned value);
