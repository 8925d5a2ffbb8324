// The patch record and the coordinate, change-mask and edit-operation records that every
// layer uses to address patch bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Sections of a patch, in storage order.
enum : unsigned char {
    PATCH_SECTION_GENERAL = 0,
    PATCH_SECTION_OSC = 1,
    PATCH_SECTION_FX = 2,
    PATCH_SECTION_MOD = 3,
    PATCH_SECTION_MAPPINGS = 4,
    PATCH_SECTION_COUNT = 5,
};

// Fixed geometry of the record.
inline constexpr size_t PATCH_SECTIONS_SIZE = 960;
inline constexpr size_t PATCH_NAME_OFFSET = 961;
inline constexpr size_t PATCH_NAME_SIZE = 17;
inline constexpr size_t PATCH_NAME_MAX_CHARS = 15;
inline constexpr size_t PATCH_SIZE = 978;

inline constexpr size_t PATCH_GENERAL_OFFSET = 0, PATCH_GENERAL_SLOTS = 8, PATCH_GENERAL_STRIDE = 16;
inline constexpr size_t PATCH_OSC_OFFSET = 128, PATCH_OSC_SLOTS = 3, PATCH_OSC_STRIDE = 20;
inline constexpr size_t PATCH_FX_OFFSET = 188, PATCH_FX_SLOTS = 5, PATCH_FX_STRIDE = 20;
inline constexpr size_t PATCH_MOD_OFFSET = 288, PATCH_MOD_SLOTS = 16, PATCH_MOD_STRIDE = 20;
inline constexpr size_t PATCH_MAPPINGS_OFFSET = 608, PATCH_MAPPINGS_SLOTS = 32, PATCH_MAPPINGS_STRIDE = 11;

// Number of module slots of a patch, and the first global module index of each section.
inline constexpr size_t PATCH_MODULE_COUNT = 64;
inline constexpr unsigned char PATCH_MODULE_FIRST_GENERAL = 0;
inline constexpr unsigned char PATCH_MODULE_FIRST_OSC = 8;
inline constexpr unsigned char PATCH_MODULE_FIRST_FX = 11;
inline constexpr unsigned char PATCH_MODULE_FIRST_MOD = 16;
inline constexpr unsigned char PATCH_MODULE_FIRST_MAPPING = 32;

// The patch: 960 section bytes, a spare byte that is always 0, and a 17-byte name field
// holding at most 15 characters, NUL-terminated, the bytes after the NUL 0.
struct patch_t {
    unsigned char sections[PATCH_SECTIONS_SIZE];
    unsigned char spare;
    char name[PATCH_NAME_SIZE];
};
static_assert(sizeof(patch_t) == PATCH_SIZE);
static_assert(offsetof(patch_t, spare) == 960);
static_assert(offsetof(patch_t, name) == PATCH_NAME_OFFSET);
static_assert(alignof(patch_t) == 1);

// One parameter: section, slot, parameter index.
struct metapatch_param_coords_t {
    unsigned char section;
    unsigned char slot;
    unsigned char param;
};
static_assert(sizeof(metapatch_param_coords_t) == 3);

// One module slot: section, slot.
struct metapatch_module_coords_t {
    unsigned char section;
    unsigned char slot;
};
static_assert(sizeof(metapatch_module_coords_t) == 2);

// Change mask: one byte per global module index.
inline constexpr unsigned char PATCH_UPDATE_UNCHANGED = 0x20;
inline constexpr unsigned char PATCH_UPDATE_SEVERAL = 0x21;

struct patch_update_t {
    unsigned char modules[PATCH_MODULE_COUNT];
};
static_assert(sizeof(patch_update_t) == 64);

// Fills every entry with "unchanged"; whoever starts an edit calls it first.
void patch_update_clear(patch_update_t& update);
// Merges a change of parameter `param` of global module `module` into the mask.
void patch_update_merge_param(patch_update_t& update, unsigned module, unsigned param);
// Marks global module `module` as changed as a whole.
void patch_update_merge_module(patch_update_t& update, unsigned module);
// Merges every entry of `other` into `update` by the same rule.
void patch_update_merge(patch_update_t& update, const patch_update_t& other);

// One edit operation.
enum : unsigned char {
    PATCH_TRANSACTION_LOAD = 1,
    PATCH_TRANSACTION_SET = 2,
    PATCH_TRANSACTION_RESET = 3,
    PATCH_TRANSACTION_MOVE = 4,
    PATCH_TRANSACTION_SWAP = 5,
};

struct patch_transaction_t {
    unsigned char kind;
    union {
        // Kind 1: the 960 section bytes to load.
        const unsigned char* sections;
        // Kinds 2..5. Move and swap use `slot` as the source and `param` as the target slot.
        struct {
            unsigned char section;
            unsigned char slot;
            unsigned char param;
            unsigned char value;
        };
    };
};
static_assert(sizeof(patch_transaction_t) == 16);

// Byte offset of section `section` in the patch; its stride and slot count.
size_t patch_section_offset(unsigned section);
size_t patch_section_stride(unsigned section);
size_t patch_section_slot_count(unsigned section);

// Global module index (0..63) of (section, slot), or 0xFF for invalid coordinates.
unsigned char patch_module_index(unsigned section, unsigned slot);
// (section, slot) of a global module index; {0xFF, 0xFF} when out of range.
metapatch_module_coords_t patch_module_coords(unsigned module_index);
// Module list identifier (display order, 0..63) of (section, slot), or 0xFF.
unsigned char patch_module_list_id(unsigned section, unsigned slot);
// (section, slot) of a module list identifier; {0xFF, 0xFF} when out of range.
metapatch_module_coords_t patch_module_list_coords(unsigned list_id);

// Editor page (0..7) and position (0..7) of a module slot.
struct patch_page_position_t {
    unsigned char page;
    unsigned char position;
};
patch_page_position_t patch_page_position(unsigned section, unsigned slot);

// Normalised value of a continuous parameter byte: v/128, and exactly 1.0 at 127.
inline float patch_normalised(unsigned v) { return v >= 127 ? 1.0f : float(v) * 0.0078125f; }
// Bipolar value: v/64 - 1, exactly 1.0 at 127.
inline float patch_bipolar(unsigned v) { return v >= 127 ? 1.0f : float(v) * 0.015625f - 1.0f; }
