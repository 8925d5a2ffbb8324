// Band-limited virtual-analog waveforms: a slope (triangle-like) generator and a morphing
// oscillator (sine, triangle, sawtooth, square, narrow pulse). Both correct their
// discontinuities with polynomial band-limited steps and ramps, applied one sample late.
// Each is a template on whether the phase may run backwards (negative frequencies, as
// through-zero FM produces); the forward-only instances wrap the phase from above only.
#pragma once

#include "engine/oscillators/osc_tables.h"

#include <cstddef>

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

    // Forward only: `count` samples of one waveform, the frequency moving by `step` before
    // each (f is left at the last sample's). The samples and the state are exactly those of
    // process<false>. Only the parts of the oscillator that the waveform plays are worked out
    // at every sample: the others keep no state but what their last two samples leave (a
    // correction and a flag), so they are worked out for those two only.
    void process_fixed(float& f, float step, dsp_va_waveform_t waveform, float* out, size_t count);

    // The parts of one sample. `h` is the phase half a period ahead of the sine, before
    // (slope) and after (saw, square) this sample's advance; u is where within the sample the
    // saw wrapped (0 when it did not).
    template <bool through_zero>
    float slope_step(float h, float x);
    template <bool through_zero>
    float saw_step(float h, float x, float& u);
    template <bool through_zero>
    float square_step(float h, float x, float u, dsp_va_waveform_t waveform);
    static float mix(dsp_va_waveform_t waveform, float b, float tri, float saw, float square);

private:
    template <int kShape>
    void fixed_run(float& f, float step, dsp_va_waveform_t waveform, float* out, size_t count);
};

template <bool through_zero>
[[gnu::always_inline]] inline float dsp_va::slope_step(float h, float x) {
    float slope_phase = h;
    return dsp_plaits_slope_process<through_zero>(slope_phase, slope_next_sample, slope_high, x, 0.5f, 2.0f, 2.0f);
}

template <bool through_zero>
[[gnu::always_inline]] inline float dsp_va::saw_step(float f, float x, float& u) {
    float saw = saw_next_sample;
    const float l = f - 1.0f;
    u = 0.0f;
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
    return saw;
}

template <bool through_zero>
[[gnu::always_inline]] inline float dsp_va::square_step(float f, float x, float u, dsp_va_waveform_t waveform) {
    const float t = waveform.morph;
    const float l = f - 1.0f;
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
    return square;
}

[[gnu::always_inline]] inline float dsp_va::mix(dsp_va_waveform_t waveform, float b, float tri, float saw,
                                                float square) {
    const float t = waveform.morph;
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

// Always inlined into the callers' sample loops, where the state then stays in registers
// rather than going through memory at every sample.
template <bool through_zero>
[[gnu::always_inline]] inline float dsp_va::process(float frequency, dsp_va_waveform_t waveform) {
    const float x = frequency;
    const float a = phase;
    float b = a + x;
    if (b > 1.0f) b -= 1.0f;
    if (through_zero && b < 0.0f) b += 1.0f;
    phase = b;

    // The triangle, sawtooth and square run half a period ahead of the sine.
    const float h = a + 0.5f < 1.0f ? a + 0.5f : a - 0.5f;
    const float tri = slope_step<through_zero>(h, x);
    float u;
    const float saw = saw_step<through_zero>(h + x, x, u);
    const float square = square_step<through_zero>(h + x, x, u, waveform);
    return mix(waveform, b, tri, saw, square);
}

template <int kShape>
inline void dsp_va::fixed_run(float& f, float step, dsp_va_waveform_t waveform, float* out, size_t count) {
    constexpr bool kTri = kShape <= 1, kSaw = kShape == 1 || kShape == 2, kSquare = kShape >= 2;
    // The slope, the saw and the square each leave after a sample a flag set from that sample
    // alone and a correction made from it and the flag of the sample before, so the parts the
    // waveform does not play catch up exactly over the last two samples.
    const size_t fixed = count >= 2 ? count - 2 : 0;
    for (size_t i = 0; i < fixed; ++i) {
        f += step;
        const float x = f;
        const float a = phase;
        float b = a + x;
        if (b > 1.0f) b -= 1.0f;
        phase = b;
        const float h = a + 0.5f < 1.0f ? a + 0.5f : a - 0.5f;
        float tri = 0.0f, saw = 0.0f, square = 0.0f, u = 0.0f;
        (void)tri;
        if constexpr (kTri) tri = slope_step<false>(h, x);
        const float g = h + x;
        if constexpr (kSaw) {
            saw = saw_step<false>(g, x, u);
        } else if constexpr (kSquare) {
            if (g >= 1.0f) u = (g - 1.0f) / x;
        }
        if constexpr (kSquare) square = square_step<false>(g, x, u, waveform);
        const float t = waveform.morph;
        if constexpr (kShape == 3) {
            out[i] = 2.0f * square - 1.0f;
        } else if constexpr (kShape == 1) {
            out[i] = (2.0f * saw - 1.0f - tri) * t + tri;
        } else if constexpr (kShape == 2) {
            out[i] = (2.0f * square - 2.0f * saw) * t + (2.0f * saw - 1.0f);
        } else {
            (void)saw;
            (void)square;
            out[i] = mix(waveform, b, tri, saw, square);
        }
    }
    for (size_t i = fixed; i < count; ++i) {
        f += step;
        out[i] = process<false>(f, waveform);
    }
}

inline void dsp_va::process_fixed(float& f, float step, dsp_va_waveform_t waveform, float* out, size_t count) {
    switch (waveform.shape) {
        case 1: fixed_run<1>(f, step, waveform, out, count); break;
        case 2: fixed_run<2>(f, step, waveform, out, count); break;
        case 3:
        case 4: fixed_run<3>(f, step, waveform, out, count); break;
        default: fixed_run<0>(f, step, waveform, out, count); break;
    }
}
