#include "engine/oscillators/synth_dsp_osc_va.h"

synth_dsp_osc_va::synth_dsp_osc_va() {
    va_.slope_high = true;
    va_.square_high = true;
}

void synth_dsp_osc_va::process(synth_dsp_osc_process_param_t& param) {
    float frequency = synth_dsp_osc_frequency(synth_dsp_osc_note(param));
    if (frequency > 1.0f) frequency = 1.0f;
    const float target = synth_dsp_osc_normalised(synth_dsp_osc_param(param, param.record, 4));

    // Pitch glides linearly across the block; the waveform follows per sample. The kernel
    // runs on a local copy, which the output writes cannot alias.
    const float step = (frequency - frequency_) * 0.020833334f;
    float f = frequency_;
    float s = waveform_;
    dsp_va va = va_;
    float* out = param.output;
    if ((s - target) * 0.99856144f + target == s) {
        // The follower has come to rest (within a unit in the last place of its target it
        // steps to where it already is), so every sample steps it to the same value: the
        // waveform is the same at every sample and no sample waits for the one before.
        va.process_fixed(f, step, dsp_va_waveform(s), out, SYNTH_DSP_OSC_BLOCK_SIZE);
    } else {
        for (size_t i = 0; i < SYNTH_DSP_OSC_BLOCK_SIZE; ++i) {
            f += step;
            s = (s - target) * 0.99856144f + target;
            out[i] = va.process<false>(f, dsp_va_waveform(s));
        }
    }
    va_ = va;
    waveform_ = s;
    frequency_ = frequency;
}
