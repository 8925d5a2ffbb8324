// The live state of one voice that the editor is shown: written by the voice renderer after
// the snapshot voice's block, read by the editor's components through the processor's copy.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t PATCH_SNAPSHOT_MAPPING_ENTRIES = 32;
inline constexpr size_t PATCH_SNAPSHOT_VALUE_SOURCES = 47;
inline constexpr size_t PATCH_SNAPSHOT_TRIGGER_SOURCES = 26;
inline constexpr size_t PATCH_SNAPSHOT_GATE_SOURCES = 11;

struct patch_snapshot_t {
    // Per mapping entry: byte offset 0..959 of the mapped parameter, -1 for a virtual or
    // free entry, and the parameter's modulated value 0..127 in the block.
    int16_t target_offsets[PATCH_SNAPSHOT_MAPPING_ENTRIES];
    uint8_t target_values[PATCH_SNAPSHOT_MAPPING_ENTRIES];
    // The renderer's 32 mapping output values and 27 meter values, or null.
    float* mapping_values;
    float* meter_values;
    // Indexed by value source; entry 0 stays 0.
    float value_sources[PATCH_SNAPSHOT_VALUE_SOURCES];
    // The Matrix's "CC Out 1".."CC Out 4" values, 0..1.
    float cc_out[4];
    // Per trigger source: the block time in ms of its last firing.
    uint32_t trigger_times[PATCH_SNAPSHOT_TRIGGER_SOURCES];
    // Per gate source.
    uint8_t gate_flags[PATCH_SNAPSHOT_GATE_SOURCES];
    // Time in ms of the last processed block.
    uint32_t block_time;
};
static_assert(sizeof(patch_snapshot_t) == 440);
static_assert(offsetof(patch_snapshot_t, mapping_values) == 96);
static_assert(offsetof(patch_snapshot_t, value_sources) == 112);
static_assert(offsetof(patch_snapshot_t, block_time) == 432);
