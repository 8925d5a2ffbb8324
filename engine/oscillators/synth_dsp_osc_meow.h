// Saw FM: a sawtooth modulator at the note's frequency sweeps the frequency of a sawtooth
// carrier at four to five times the note; a crossfade blends a plain sawtooth at the note
// with the modulated carrier. All three operators are band-limited sawtooths.
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"

#include <cstddef>

struct dsp_meow {
    float carrier_phase = 0.0f;
    float carrier_value = 0.0f;
    float modulator_phase = 0.0f;
    float modulator_value = 0.0f;
    float saw_phase = 0.0f;
    float saw_value = 0.0f;
    // Controls, followed per sample.
    float frequency = 0.0f;
    float ratio = 0.0f;
    float depth = 0.0f;
    float crossfade = 0.0f;

    // Renders `size` samples: `frequency` in cycles per sample, the other controls 0..1.
    void process(float* out, size_t size, float frequency, float index, float feedback, float crossfade);
};

class synth_dsp_osc_meow final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_meow meow_;
};
