// "FM Operator": replaces its bus with a pitched morphing oscillator whose phase increment
// the bus modulates (and, optionally, the operator's own previous output), so several
// slots chained on one bus build FM stacks. The level follows the operator's "Expression"
// mapping destination, or the patch expression when nothing is mapped to it.
// Parameters: 2 modulation index, 3 modulation scale, 4 waveform, 5 pitch source (raw),
// 6 semitones, 7 fine, 8 self-modulation, 9 damping, 10 through-zero (raw), 11
// oversampling (raw: 1 2x, 2 4x).
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/kernels/dsp_sample_rate_converter.h"
#include "engine/kernels/dsp_va.h"

#include <cstddef>

// The oscillator of the operator with its control followers.
struct dsp_fm_operator {
    dsp_va va{0.0f, 0.0f, 0.0f, 0.0f, true, true};
    float waveform = 0.0f;
    float index = 0.0f;
    float damping = 0.0f;
    float selfmod = 0.0f;
    float previous_frequency = 1.0f;
    float previous_index_factor = 1.0f;
    float previous_output = 0.0f;

    // Runs `count` samples: in[] modulates the increment, out[] (may be in[]) takes the
    // soft-clipped oscillator. `pitch` (semitones, 1..127) sets the frequency and the
    // damping's index reduction; the oscillator runs at that frequency divided by
    // `rate_divisor` (the oversampling factor), so every rate plays the same note. The
    // controls are 0..1 except index (0..100). in[] must be finite.
    void process(const float* in, float* out, size_t count, float pitch, float rate_divisor, float waveform,
                 float index, float selfmod, float damping, bool through_zero);
};

class synth_dsp_fx_fm_operator final : public synth_dsp_fx {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_sample_rate_converter_fx<2> oversampler2;
    dsp_sample_rate_converter_fx<4> oversampler4;
    dsp_fm_operator op;
    float level = 0.0f;  // per-sample follower of the level
};
