// Send / process / mix stage of an effect: the dry block is scaled into a wet block with a
// smoothed send gain, an inner function processes the wet block in place, and the output
// crossfades from dry to wet with a smoothed mix gain. Both gains are per-sample one-pole
// followers that start at 0 with their owner, so a new effect fades in.
#pragma once

#include <cstddef>
#include <cstring>

namespace dsp_fx_slot_detail {
inline constexpr size_t chunk = 48;
struct powers_t {
    float p[chunk];
};
// c^1 .. c^48 of the followers' coefficient.
constexpr powers_t make_powers(float c) {
    powers_t r{};
    float x = 1.0f;
    for (size_t n = 0; n < chunk; ++n) {
        x *= c;
        r.p[n] = x;
    }
    return r;
}
inline constexpr float coefficient = 0.99856144f;
inline constexpr powers_t powers = make_powers(coefficient);
}  // namespace dsp_fx_slot_detail

struct dsp_fx_slot {
    static constexpr float coefficient = dsp_fx_slot_detail::coefficient;

    float send_state = 0.0f;
    float mix_state = 0.0f;

    // `out` may be `dry`; `wet` must be distinct from both. `fn(wet)` processes the wet
    // block in place.
    template <class F>
    void process(const float* dry, float* wet, float* out, size_t count, float send, float mix, F&& fn) {
        float g[chunk];
        if (count == chunk) {
            // The voice's block: the same loops with a length known here, made in a block of
            // their own that nothing aliases, so that they run four samples at a time.
            float t[chunk];
            follow(send_state, send, g, chunk);
            for (size_t i = 0; i < chunk; ++i) t[i] = dry[i] * g[i];
            std::memcpy(wet, t, sizeof t);
            fn(wet);
            follow(mix_state, mix, g, chunk);
            for (size_t i = 0; i < chunk; ++i) t[i] = dry[i] + (wet[i] - dry[i]) * g[i];
            std::memcpy(out, t, sizeof t);
            return;
        }
        for (size_t i0 = 0; i0 < count; i0 += chunk) {
            const size_t n = count - i0 < chunk ? count - i0 : chunk;
            follow(send_state, send, g, n);
            for (size_t i = 0; i < n; ++i) wet[i0 + i] = dry[i0 + i] * g[i];
        }
        fn(wet);
        for (size_t i0 = 0; i0 < count; i0 += chunk) {
            const size_t n = count - i0 < chunk ? count - i0 : chunk;
            follow(mix_state, mix, g, n);
            for (size_t i = 0; i < n; ++i) out[i0 + i] = dry[i0 + i] + (wet[i0 + i] - dry[i0 + i]) * g[i];
        }
    }

private:
    static constexpr size_t chunk = dsp_fx_slot_detail::chunk;

    // The follower over n <= 48 samples in closed form: the distance to the target shrinks by
    // c^(k+1) at sample k. The samples no longer wait for each other, so the loops run at the
    // speed of their arithmetic instead of the follower's latency.
    static inline __attribute__((always_inline)) void follow(float& state, float target, float* g, size_t n) {
        const float d = state - target;
        for (size_t k = 0; k < n; ++k) g[k] = target + d * dsp_fx_slot_detail::powers.p[k];
        state = g[n - 1];
    }
};
