// The plain band-limited waveforms: sine, triangle, square (with pulse width) and
// sawtooth. Each follows one pitch; the engine applies the slot level to their output.
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"

#include <cstddef>

class synth_dsp_osc_sine final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;
    // Only the phases: a table read is finite whatever the phase.
    bool process_unheard(synth_dsp_osc_process_param_t& param) override;

private:
    float increment_ = 0.001f;  // of the previous block
    float phase_ = 0.0f;        // 0..1
};

class synth_dsp_osc_triangle final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    float phase_ = 0.5f;
    float increment_ = 0.001f;
    float next_sample_ = 0.0f;
    bool rising_ = true;
};

// Band-limited pulse: low below the pulse width, high above it, both edges corrected by a
// two-sample polynomial step. Frequency and width glide linearly across each block.
struct dsp_plaits_square {
    float phase = 0.5f;
    float frequency = 0.001f;    // of the previous block
    float pulse_width = 0.5f;    // of the previous block, as clamped
    float next_sample = 0.0f;
    bool high = true;

    void process(float* out, size_t size, float frequency, float pulse_width);
};

class synth_dsp_osc_square final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_plaits_square square_;
    float pulse_width_ = 0.0f;  // smoothed
};

class synth_dsp_osc_sawtooth final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    float phase_ = 0.5f;
    float increment_ = 0.001f;
    float next_sample_ = 0.0f;
};
