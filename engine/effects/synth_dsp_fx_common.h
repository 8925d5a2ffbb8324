// Pieces shared by the filter, level, tone and dynamics effects: the per-sample mix
// follower in closed form, the dry/wet stage of effects without a send, the guard on bus
// samples that enter a state, and reading a short curve given by its points.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/kernels/dsp_fx_slot.h"

#include <cmath>
#include <cstddef>

// A bus sample as it may enter a filter state, a follower or a square: a value that is not
// a finite number counts as 0 (a host can deliver one through the audio input), and a huge
// one is held to +-65536 (96 dB over full scale), so that no state overflows and every
// state recovers once the input is finite again.
inline float dsp_safe_sample(float x) {
    if (std::fabs(x) <= 65536.0f) return x;
    if (!std::isfinite(x)) return 0.0f;
    return x > 0.0f ? 65536.0f : -65536.0f;
}

// The effects' per-sample one-pole follower (coefficient 0.99856144) over n <= 48 samples
// in closed form: g[k] is the follower's value at sample k, updated before use.
inline void synth_dsp_fx_follow(float& state, float target, float* g, size_t n) {
    const float d = state - target;
    for (size_t k = 0; k < n; ++k) g[k] = target + d * dsp_fx_slot_detail::powers.p[k];
    if (n > 0) state = g[n - 1];
}

// The dry/wet stage of an effect without a send stage: bus[n] += (wet[n] - bus[n]) w with
// w the per-sample follower of `mix`; the follower starts at 0, so a new effect fades in.
struct synth_dsp_fx_dry_wet {
    float state = 0.0f;
    void process(float* bus, const float* wet, float mix) {
        float g[SYNTH_DSP_BLOCK_SIZE];
        synth_dsp_fx_follow(state, mix, g, SYNTH_DSP_BLOCK_SIZE);
        for (size_t i = 0; i < SYNTH_DSP_BLOCK_SIZE; ++i) bus[i] = bus[i] + (wet[i] - bus[i]) * g[i];
    }
};

// The per-block follower of a control value: state = (state - target) c + target.
inline float synth_dsp_fx_smooth(float& state, float target, float c) {
    state = (state - target) * c + target;
    return state;
}

// Linear interpolation through points[0..N-2] at position p (held to 0 .. N - 2). The
// last entry repeats the last point as a guard, so the end of the range reads it exactly.
template <size_t N>
inline float synth_dsp_fx_curve(const float (&points)[N], float p) {
    static_assert(N >= 3);
    if (!(p > 0.0f)) p = 0.0f;
    if (p > float(N - 2)) p = float(N - 2);
    size_t i = size_t(p);
    if (i > N - 2) i = N - 2;
    return points[i] + (p - float(i)) * (points[i + 1] - points[i]);
}
