// Decoding of module parameter bytes, shared by effects and modulators.
//
// During a block the engine marks a mapped parameter byte as 0x80 plus the index of one of
// the block's 32 mapping values; a module reads such a byte as that value held to 0..127.
// The bytes come from the patch, which the editor writes while the engine reads it, so a
// marked byte whose index lies beyond the 32 mapping values (or a value that is not a
// number) reads as 0 instead of reaching past the table.
#pragma once

#include <cstdint>

inline constexpr unsigned SYNTH_DSP_MAPPING_VALUE_COUNT = 32;

// Value 0..127 of parameter byte `b`; `modulation` holds the block's mapping values.
inline float synth_dsp_param_value(unsigned char b, const float* modulation) {
    if (b < 128) return float(b);
    const unsigned index = b & 0x7Fu;
    if (index >= SYNTH_DSP_MAPPING_VALUE_COUNT || modulation == nullptr) return 0.0f;
    float v = modulation[index];
    if (!(v >= 0.0f)) v = 0.0f;  // below the range, or not a number
    if (v > 127.0f) v = 127.0f;
    return v;
}

// Unit value of a decoded parameter: v/128, and exactly 1.0 from 127 on, so that both ends
// of the range are reachable.
inline float synth_dsp_unit(float v) { return v >= 127.0f ? 1.0f : v * 0.0078125f; }

// Bipolar value: v/64 - 1 (64 gives 0), and exactly 1.0 from 127 on.
inline float synth_dsp_bipolar(float v) { return v >= 127.0f ? 1.0f : v * 0.015625f - 1.0f; }
