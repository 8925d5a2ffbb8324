#include "engine/kernels/dsp_phaser.h"

#include "engine/kernels/dsp_delay.h"
#include "engine/kernels/dsp_fx_slot.h"

namespace {

constexpr size_t kChunk = dsp_fx_slot_detail::chunk;
constexpr dsp_fx_slot_detail::powers_t kCoefficientPowers = dsp_fx_slot_detail::make_powers(0.99985605f);
static_assert(dsp_fx_slot_detail::coefficient == 0.99856144f);

// The six all-pass stages over a block, with the coefficient f[k] and the feedback gain q[k]
// of each sample. Without feedback no sample waits for the one before to leave the chain,
// so successive samples overlap; the results are the same as with a gain of 0.
template <bool feedback>
float allpass_chain(float* s, float y, const float* in, const float* f, const float* q, float* out, size_t m) {
    float s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3], s4 = s[4], s5 = s[5];
    for (size_t k = 0; k < m; ++k) {
        const float fk = f[k];
        // The loop's input is held like a delay line's, so no state takes a value that is
        // not finite or grows past what the loop can carry.
        const float dry = dsp_delay_input(in[k]);
        float x = dsp_delay_line_value(feedback ? q[k] * y + dry : dry);
        y = s0 - fk * x; s0 = x + fk * y; x = y;
        y = s1 - fk * x; s1 = x + fk * y; x = y;
        y = s2 - fk * x; s2 = x + fk * y; x = y;
        y = s3 - fk * x; s3 = x + fk * y; x = y;
        y = s4 - fk * x; s4 = x + fk * y; x = y;
        y = s5 - fk * x; s5 = x + fk * y;
        out[k] = y;
    }
    s[0] = s0; s[1] = s1; s[2] = s2; s[3] = s3; s[4] = s4; s[5] = s5;
    return y;
}

}  // namespace

void dsp_phaser::process(const float* in, float* out, size_t n, float rate, float feedback) {
    lfo.rate = 0.7f * dsp_delay_unit(rate);
    const float c = lfo.process(false, nullptr, nullptr);
    const float a = 0.02416667f * c + 0.042500004f;
    const float g = 0.995f * dsp_delay_unit(feedback);
    const float q = g * g;
    for (size_t k0 = 0; k0 < n; k0 += kChunk) {
        const size_t m = n - k0 < kChunk ? n - k0 : kChunk;
        // The followers in closed form: the distance to the target shrinks by c^(k+1) at
        // sample k.
        float f[kChunk], qk[kChunk];
        const float da = coefficient_state - a, dq = feedback_state - q;
        for (size_t k = 0; k < m; ++k) {
            const float as = a + da * kCoefficientPowers.p[k];
            f[k] = (1.0f - as) / (1.0f + as);
            qk[k] = q + dq * dsp_fx_slot_detail::powers.p[k];
        }
        coefficient_state = a + da * kCoefficientPowers.p[m - 1];
        feedback_state = q + dq * dsp_fx_slot_detail::powers.p[m - 1];
        const bool no_feedback = q == 0.0f && dq == 0.0f;
        last = no_feedback ? allpass_chain<false>(stages, last, in + k0, f, qk, out + k0, m)
                           : allpass_chain<true>(stages, last, in + k0, f, qk, out + k0, m);
    }
}
