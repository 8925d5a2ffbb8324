// Band-limited virtual-analog waveforms: a slope (triangle-like) generator and a morphing
// oscillator (sine, triangle, sawtooth, square, narrow pulse). Both correct their
// discontinuities with polynomial band-limited steps and ramps, applied one sample late.
// Each is a template on whether the phase may run backwards (negative frequencies, as
// through-zero FM produces); the forward-only instances wrap the phase from above only.
#pragma once

#include "engine/oscillators/osc_tables.h"

// One sample of a band-limited slope: the phase advances by `frequency`; the segment value
// rises as phase x rise below the width `pw` and falls as (pw - phase) x fall + 1 above it.
// `next_sample` and `high` (in the rising segment) carry the correction between calls.
// Returns 2 x (previous segment value, corrected) - 1.
template <bool through_zero>
inline float dsp_plaits_slope_process(float& phase, float& next_sample, bool& high, float frequency, float pw,
                                      float rise, float fall) {
    const float h = (rise + fall) * frequency;
    float out = next_sample;
    float n = 0.0f;
    phase += frequency;

    const bool low = phase - pw < 0.0f;
    if (low != high) {
        high = low;
        const float m = 0.5f * (phase - pw) / frequency;
        const float o = (0.5f - m) * (0.5f - m);
        const float s = (through_zero && frequency < 0.0f) ? -h : h;
        out += (0.3125f - m + (o - 1.5f) * o) * s;
        n = (m - 0.1875f + m * m * (m * m - 1.5f)) * s;
    }

    float value;
    if (phase >= 1.0f) {
        phase -= 1.0f;
        high = true;
        const float m = 0.5f * phase / frequency;
        const float o = (0.5f - m) * (0.5f - m);
        out += (m - 0.3125f + (1.5f - o) * o) * h;
        n += (0.1875f - m + m * m * (1.5f - m * m)) * h;
        value = phase * rise;
    } else if (through_zero && phase < 0.0f) {
        high = false;
        const float m = 0.5f * phase / frequency;
        const float o = (0.5f - m) * (0.5f - m);
        out += (0.3125f - m + (o - 1.5f) * o) * h;
        n += (m - 0.1875f + m * m * (m * m - 1.5f)) * h;
        phase += 1.0f;
        value = (pw - phase) * fall + 1.0f;
    } else {
        value = phase < pw ? phase * rise : (pw - phase) * fall + 1.0f;
    }
    next_sample = n + value;
    return 2.0f * out - 1.0f;
}

// Waveform of the morphing oscillator: shape 0 sine towards triangle, 1 triangle towards
// sawtooth, 2 sawtooth towards square, 3 pulse narrowing from square (width 0.5 - 0.49
// morph), 4 narrow pulse (width 0.01); morph in 0..1.
struct dsp_va_waveform_t {
    int shape;
    float morph;
};

// Forms the waveform of a continuous 0..1 control: shape (int)(4v), morph its fraction.
inline dsp_va_waveform_t dsp_va_waveform(float v) {
    float w = 4.0f * v;
    if (!(w > 0.0f)) w = 0.0f;
    if (w > 4.0f) w = 4.0f;
    const int shape = int(w);
    return {shape, w - float(shape)};
}

// One morphing oscillator. All state starts at zero; callers that want both corrections to
// start from the high segment set the flags.
struct dsp_va {
    float phase = 0.0f;
    float slope_next_sample = 0.0f;
    float saw_next_sample = 0.0f;
    float square_next_sample = 0.0f;
    bool slope_high = false;
    bool square_high = false;

    // Advances by one sample of `frequency` cycles per sample (|frequency| < 0.5; the
    // forward-only instance takes positive frequencies only) and returns it.
    template <bool through_zero>
    float process(float frequency, dsp_va_waveform_t waveform);
};

// Always inlined into the callers' sample loops, where the state then stays in registers
// rather than going through memory at every sample.
template <bool through_zero>
[[gnu::always_inline]] inline float dsp_va::process(float frequency, dsp_va_waveform_t waveform) {
    const float x = frequency;
    const float t = waveform.morph;

    const float a = phase;
    float b = a + x;
    if (b > 1.0f) b -= 1.0f;
    if (through_zero && b < 0.0f) b += 1.0f;
    phase = b;

    // The triangle, sawtooth and square run half a period ahead of the sine.
    float f = a + 0.5f < 1.0f ? a + 0.5f : a - 0.5f;
    float slope_phase = f;
    const float tri = dsp_plaits_slope_process<through_zero>(slope_phase, slope_next_sample, slope_high, x, 0.5f,
                                                             2.0f, 2.0f);

    float saw = saw_next_sample;
    f += x;
    const float l = f - 1.0f;
    float u = 0.0f;
    if (f >= 1.0f) {
        u = l / x;
        saw -= 0.5f * u * u;
        saw_next_sample = 0.5f * (1.0f - u) * (1.0f - u) + l;
    } else if (!through_zero || f >= 0.0f) {
        saw_next_sample = f;
    } else {
        const float r = f / x;
        saw += 0.5f * r * r;
        saw_next_sample = (1.0f + f) - 0.5f * (1.0f - r) * (1.0f - r);
    }

    float square = square_next_sample;
    float pw = waveform.shape == 3 ? 0.5f - 0.49f * t : waveform.shape == 4 ? 0.01f : 0.5f;
    const float ax = x < 0.0f ? -x : x;
    if (pw < 2.0f * ax) pw = 2.0f * ax;
    if (pw > 1.0f - 2.0f * ax) pw = 1.0f - 2.0f * ax;
    float n = 0.0f;
    const bool above = f - pw >= 0.0f;
    if (above != square_high) {
        square_high = above;
        // The phase crosses the width within this sample: upwards when running forwards,
        // downwards when running backwards. When instead the width moved across the phase
        // (it follows the waveform and the frequency), the step goes the way the flag went and
        // its position is only known to lie within the sample.
        const float g = above ? 1.0f : -1.0f;
        float r = (f - pw) / x;
        if (!(r > 0.0f)) r = 0.0f;
        if (r > 1.0f) r = 1.0f;
        square += g * 0.5f * r * r;
        n = -g * 0.5f * (1.0f - r) * (1.0f - r);
    }
    if (f >= 1.0f) {
        square_high = false;
        square -= 0.5f * u * u;
        n += 0.5f * (1.0f - u) * (1.0f - u);
        f = l;
    } else if (through_zero && f < 0.0f) {
        square_high = true;
        const float r = f / x;
        square += 0.5f * r * r;
        n -= 0.5f * (1.0f - r) * (1.0f - r);
        f += 1.0f;
    }
    square_next_sample = (f < pw ? 0.0f : 1.0f) + n;

    switch (waveform.shape) {
        case 3:
        case 4:
            return 2.0f * square - 1.0f;
        case 1:
            return (2.0f * saw - 1.0f - tri) * t + tri;
        case 2:
            return (2.0f * square - 2.0f * saw) * t + (2.0f * saw - 1.0f);
        default: {
            // Only this waveform hears the sine, which keeps no state of its own.
            const float sine = lut_sine_interpolate(b);
            return (tri - sine) * t + sine;
        }
    }
}
