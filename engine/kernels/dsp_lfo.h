// Five-shape low-frequency oscillator on a 32-bit fixed-point phase, stepped once per block
// (1000 steps a second): 0 the sine family (variation morphs a 7th-power triangle, the sine
// and a folded sine), 1 triangle to sawtooth, 2 square with variable pulse width, 3 stepped
// triangle with 2..16 levels, 4 interpolated or stepped noise. Output -1..1.
#pragma once

#include <cstdint>

struct dsp_lfo {
    float rate = 0.5f;         // 0..1 through the LFO rate table: 1/15 Hz .. 150 Hz
    int shape = 0;             // 0..4; other values give 0
    float variation = 0.5f;    // 0..1
    float reset_phase = 0.0f;  // 0..1, the phase a reset restarts at
    uint32_t phase = 0;
    uint32_t increment = 0;
    // Triangle cache.
    uint32_t bp = 0;
    int32_t fall_factor = 0;
    int32_t rise_factor = 0;
    int32_t cached_key = 0x8000;
    // Noise state.
    float previous = 0.0f;
    float next;
    uint32_t last_phase2 = 0xFFFFFFFFu;

    // Draws the first noise target from the shared random pool.
    dsp_lfo();

    // One step. `cycle_out` (nullable) is set to true when a cycle starts (reset or phase
    // wrap) and never cleared here; `increment_override` (nullable) replaces the rate table.
    float process(bool reset, bool* cycle_out, const unsigned* increment_override);
};

// A random value in [-1, 1) from the shared pool.
float dsp_lfo_random_bipolar();
