// Free Reed: a free-reed voice from one sine phase shaped by two soft-clipping polynomials,
// blown by a smoothed breath (the voice level, which the oscillator applies itself). A note
// trigger holds the pitch for a moment and, during a long breath, dips the amplitude, as a
// player's tongue would. It runs at 96 kHz and is decimated to the engine rate unless its
// oversampling is switched off.
#pragma once

#include "engine/kernels/dsp_sample_rate_converter.h"
#include "engine/oscillators/synth_dsp_osc.h"

#include <cstddef>
#include <cstdint>

struct dsp_melodica {
    float phase = 0.0f;
    float amplitude1 = 0.0f;
    float amplitude2 = 0.0f;
    float timbre = 0.0f;
    float color = 0.0f;
    // Phase increment per sample, followed per sample.
    float frequency = 0.0f;
    float articulation = 0.0f;
    // Blocks since the level became non-zero, and since the last note trigger.
    uint32_t level_blocks = 0;
    uint32_t trigger_blocks = 0;

    // Renders `count` samples (48) at the engine rate, or with `oversampling` twice as many at
    // 96 kHz through `converter` and decimated into `out`. `frequency` is in cycles per sample
    // at 48 kHz, `level` the breath 0..1, `timbre` 0..1, `color` 0..0.5.
    void process(float* out, size_t count, float frequency, float level, float timbre, float color, bool trigger,
                 bool oversampling, dsp_sample_rate_converter_osc<2>& converter);

private:
    float process_(float frequency, float gain, float timbre, float color, float amplitude_coefficient,
                   float tone_coefficient, float frequency_coefficient);
};

class synth_dsp_osc_melodica final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    dsp_sample_rate_converter_osc<2> converter_;
    dsp_melodica melodica_;
};
