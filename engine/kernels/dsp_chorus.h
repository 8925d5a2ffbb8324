// Chorus: a short delay line (up to 26.5 ms) whose time an LFO sways once per block, with
// feedback. The wet output is the delayed signal alone; the owner mixes it with the dry one.
#pragma once

#include "engine/kernels/dsp_lfo.h"

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t DSP_CHORUS_LENGTH = 1272;
inline constexpr size_t DSP_CHORUS_BUFFER_BYTES = DSP_CHORUS_LENGTH * sizeof(float);

struct dsp_chorus {
    dsp_lfo lfo;
    float* buffer = nullptr;  // DSP_CHORUS_LENGTH floats
    float delay_state = 0.0f;     // samples; starts at 0 and glides to its target
    float feedback_state = 0.0f;
    uint32_t write_index = 0;

    // Binds and clears the line at `data` (DSP_CHORUS_BUFFER_BYTES).
    void setup(unsigned char* data);
    // time, feedback, rate and amount 0..1. `out` may be `in`.
    void process(const float* in, float* out, size_t n, float time, float feedback, float rate, float amount);
};
