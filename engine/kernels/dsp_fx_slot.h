// Send / process / mix stage of an effect: the dry block is scaled into a wet block with a
// smoothed send gain, an inner function processes the wet block in place, and the output
// crossfades from dry to wet with a smoothed mix gain. Both gains are per-sample one-pole
// followers that start at 0 with their owner, so a new effect fades in.
#pragma once

#include <cstddef>

struct dsp_fx_slot {
    static constexpr float coefficient = 0.99856144f;

    float send_state = 0.0f;
    float mix_state = 0.0f;

    // `out` may be `dry`; `wet` must be distinct from both. `fn(wet)` processes the wet
    // block in place.
    template <class F>
    void process(const float* dry, float* wet, float* out, size_t count, float send, float mix, F&& fn) {
        float s = send_state;
        for (size_t i = 0; i < count; ++i) {
            s = (s - send) * coefficient + send;
            wet[i] = dry[i] * s;
        }
        send_state = s;
        fn(wet);
        float m = mix_state;
        for (size_t i = 0; i < count; ++i) {
            m = (m - mix) * coefficient + mix;
            out[i] = dry[i] + (wet[i] - dry[i]) * m;
        }
        mix_state = m;
    }
};
