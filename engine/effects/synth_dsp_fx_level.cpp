#include "engine/effects/synth_dsp_fx_level.h"

#include "engine/kernels/dsp_shaper_tables.h"

#include <cmath>

namespace {

// 0.999^1 .. 0.999^192: the makeup follower over a block at up to 4x, in closed form, so
// that the samples do not wait for each other.
struct makeup_powers_t {
    float p[4 * SYNTH_DSP_BLOCK_SIZE];
};
constexpr makeup_powers_t make_makeup_powers() {
    makeup_powers_t r{};
    float x = 1.0f;
    for (size_t n = 0; n < 4 * SYNTH_DSP_BLOCK_SIZE; ++n) {
        x *= 0.999f;
        r.p[n] = x;
    }
    return r;
}
constexpr makeup_powers_t kMakeupPowers = make_makeup_powers();

}  // namespace

void synth_dsp_fx_vca::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    float g[SYNTH_DSP_BLOCK_SIZE];
    synth_dsp_fx_follow(level, param_unit(p, 2), g, SYNTH_DSP_BLOCK_SIZE);
    for (size_t i = 0; i < SYNTH_DSP_BLOCK_SIZE; ++i) bus[i] *= g[i];
}

void synth_dsp_fx_drive::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    float* wet = p.scratch[0];
    const float d = synth_dsp_fx_smooth(drive, param_unit(p, 3), SYNTH_DSP_FX_DRIVE_COEFFICIENT);
    const float g = 20.0f * d;
    // The makeup f = 0.999 f + 0.001 M per processed sample settles at M = 10^(-d/2), about
    // -10 dB per unit of drive. The curve's squares stay finite because every sample is held
    // to +-65536 first (the converters' overshoot keeps it within a few times that).
    const float target = fast_pow2(-1.660964f * d);
    auto curve = [&](float* x, size_t n) {
        if (n > 4 * SYNTH_DSP_BLOCK_SIZE) n = 4 * SYNTH_DSP_BLOCK_SIZE;
        const float distance = makeup - target;
        for (size_t i = 0; i < n; ++i) {
            const float f = target + distance * kMakeupPowers.p[i];
            const float a = std::fabs(x[i]);
            x[i] = f * x[i] * (a + g) / (x[i] * x[i] + 1.0f + a * (g - 1.0f));
        }
        makeup = target + distance * kMakeupPowers.p[n - 1];
    };
    for (size_t i = 0; i < SYNTH_DSP_BLOCK_SIZE; ++i) wet[i] = dsp_safe_sample(bus[i]);
    switch (p.record[4]) {
        case 1: oversampler2.process(wet, wet, curve); break;
        case 2: oversampler4.process(wet, wet, curve); break;
        default: curve(wet, SYNTH_DSP_BLOCK_SIZE); break;
    }
    mix.process(bus, wet, param_unit(p, 2));
}

void synth_dsp_fx_crossfader::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    const float* other = other_bus(p);
    const dsp_crossfade_gains_t target = dsp_crossfade_gains(param_unit(p, 2));
    float go[SYNTH_DSP_BLOCK_SIZE], gt[SYNTH_DSP_BLOCK_SIZE];
    synth_dsp_fx_follow(gain_other, target.other, go, SYNTH_DSP_BLOCK_SIZE);
    synth_dsp_fx_follow(gain_this, target.self, gt, SYNTH_DSP_BLOCK_SIZE);
    for (size_t i = 0; i < SYNTH_DSP_BLOCK_SIZE; ++i) bus[i] = gt[i] * bus[i] + go[i] * other[i];
}
