// Phaser: six first-order all-pass stages in series with feedback from the last one, their
// common coefficient swept by an LFO stepped once per block. The wet output is the all-pass
// chain alone, which keeps the level of every frequency; the notches appear where the
// owner mixes it with the dry signal.
#pragma once

#include "engine/kernels/dsp_lfo.h"

#include <cstddef>

struct dsp_phaser {
    dsp_lfo lfo;
    float coefficient_state = 0.0f;  // smoothed, starts at 0 and glides to its target
    float feedback_state = 0.0f;
    float stages[6] = {};
    float last = 0.0f;

    // rate and feedback 0..1. `out` may be `in`.
    void process(const float* in, float* out, size_t n, float rate, float feedback);
};
