#include "engine/oscillators/synth_dsp_osc_basic.h"

#include "engine/kernels/dsp_va.h"

namespace {

// The increment glides linearly from the previous block's value to this block's, so that a
// pitch change never steps inside a block.
inline float increment_step(float from, float to) { return (to - from) * 0.020833334f; }

// Position of a step within the sample, held to 0..1 (NaN reads 0).
inline float band_limit_fraction(float t) {
    if (!(t > 0.0f)) return 0.0f;
    return t < 1.0f ? t : 1.0f;
}

}  // namespace

void synth_dsp_osc_sine::process(synth_dsp_osc_process_param_t& param) {
    const float frequency = synth_dsp_osc_frequency(synth_dsp_osc_note(param));
    const float step = increment_step(increment_, frequency);
    float increment = increment_;
    float phase = phase_;
    float* out = param.output;
    // The phases first (the one chain from sample to sample), then the table reads, which
    // do not depend on each other.
    for (size_t i = 0; i < SYNTH_DSP_OSC_BLOCK_SIZE; ++i) {
        increment += step;
        phase += increment;
        if (phase > 1.0f) phase -= 1.0f;
        out[i] = phase;
    }
    lut_sine_interpolate_block<SYNTH_DSP_OSC_BLOCK_SIZE>(out);
    phase_ = phase;
    increment_ = frequency;
}

bool synth_dsp_osc_sine::process_unheard(synth_dsp_osc_process_param_t& param) {
    const float frequency = synth_dsp_osc_frequency(synth_dsp_osc_note(param));
    const float step = increment_step(increment_, frequency);
    float increment = increment_;
    float phase = phase_;
    for (size_t i = 0; i < SYNTH_DSP_OSC_BLOCK_SIZE; ++i) {
        increment += step;
        phase += increment;
        if (phase > 1.0f) phase -= 1.0f;
    }
    phase_ = phase;
    increment_ = frequency;
    return true;
}

void synth_dsp_osc_triangle::process(synth_dsp_osc_process_param_t& param) {
    const float frequency = synth_dsp_osc_frequency(synth_dsp_osc_note(param));
    const float step = increment_step(increment_, frequency);
    float increment = increment_;
    float* out = param.output;
    for (size_t i = 0; i < SYNTH_DSP_OSC_BLOCK_SIZE; ++i) {
        increment += step;
        out[i] = dsp_plaits_slope_process<false>(phase_, next_sample_, rising_, increment, 0.5f, 2.0f, 2.0f);
    }
    increment_ = frequency;
}

void dsp_plaits_square::process(float* out, size_t size, float target_frequency, float target_width) {
    // The narrowest pulse keeps both edges at least two samples' worth of phase apart.
    float pw = target_width;
    if (pw < 2.0f * target_frequency) pw = 2.0f * target_frequency;
    if (pw > 1.0f - 2.0f * target_frequency) pw = 1.0f - 2.0f * target_frequency;

    const float frequency_step = (target_frequency - frequency) / float(size);
    const float width_step = (pw - pulse_width) / float(size);
    float f = frequency;
    float p = pulse_width;
    for (size_t i = 0; i < size; ++i) {
        f += frequency_step;
        p += width_step;
        phase += f;
        float value = next_sample;
        float correction = 0.0f;
        const bool now_high = phase - p >= 0.0f;
        if (now_high != high) {
            high = now_high;
            // The phase crosses the width upwards within this sample, unless the width itself
            // moved across the phase (a fast width or pitch change): then the step may go
            // either way and its position is only known to lie within the sample.
            const float sign = now_high ? 1.0f : -1.0f;
            const float t = band_limit_fraction((phase - p) / f);
            value += sign * t * t * 0.5f;
            correction = sign * (1.0f - t) * (1.0f - t) * -0.5f;
        }
        if (phase >= 1.0f) {
            phase -= 1.0f;
            high = false;
            const float t = phase / f;
            value -= t * t * 0.5f;
            correction += (1.0f - t) * (1.0f - t) * 0.5f;
        }
        next_sample = (phase < p ? 0.0f : 1.0f) + correction;
        out[i] = value + value - 1.0f;
    }
    frequency = target_frequency;
    pulse_width = pw;
}

void synth_dsp_osc_square::process(synth_dsp_osc_process_param_t& param) {
    const float frequency = synth_dsp_osc_frequency(synth_dsp_osc_note(param));
    const float width = synth_dsp_osc_normalised(synth_dsp_osc_param(param, param.record, 4));
    square_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, frequency, synth_dsp_osc_smooth(pulse_width_, width));
}

void synth_dsp_osc_sawtooth::process(synth_dsp_osc_process_param_t& param) {
    const float frequency = synth_dsp_osc_frequency(synth_dsp_osc_note(param));
    const float step = increment_step(increment_, frequency);
    float increment = increment_;
    float phase = phase_;
    float next = next_sample_;
    float* out = param.output;
    for (size_t i = 0; i < SYNTH_DSP_OSC_BLOCK_SIZE; ++i) {
        increment += step;
        phase += increment;
        float value = next;
        next = phase;
        if (phase >= 1.0f) {
            phase -= 1.0f;
            const float t = phase / increment;
            value -= t * t * 0.5f;
            next = phase + (1.0f - t) * (1.0f - t) * 0.5f;
        }
        out[i] = value + value - 1.0f;
    }
    phase_ = phase;
    next_sample_ = next;
    increment_ = frequency;
}
