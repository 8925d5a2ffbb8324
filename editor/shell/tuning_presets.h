// The built-in tunings of a slot's menu: 32 scales and 6 equal divisions of the octave, in
// menu order under their section headers. Every one uses the reference 440 Hz at note 69 and
// the scale base note 60.
#pragma once

#include "editor/shell/tuning_definition.h"

#include <cstddef>
#include <cstdint>

inline constexpr size_t TUNING_PRESET_MAX_STEPS = 22;

struct tuning_preset_t {
    const char* header;     // the menu section the preset is listed under
    const char* menu_text;  // the item's text
    const char* name;       // the name stored in the slot (at most 15 characters)
    uint8_t kind;           // TUNING_KIND_SCALE or TUNING_KIND_EDO
    uint32_t divisions;     // kind 5
    uint8_t count;          // kind 4: steps used
    tuning_scale_step_t steps[TUNING_PRESET_MAX_STEPS];

    tuning_definition_t definition() const;
};

inline constexpr size_t TUNING_PRESET_COUNT = 38;
extern const tuning_preset_t tuning_presets[TUNING_PRESET_COUNT];

// The section headers in menu order.
inline constexpr const char* TUNING_PRESET_HEADERS[] = {"Non-Western", "Well Temperament", "Meantone",
                                                        "Just Intonation", "Non-Octave", "Equal Temperament"};
