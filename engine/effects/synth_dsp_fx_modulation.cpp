#include "engine/effects/synth_dsp_fx_modulation.h"

#include "engine/oscillators/osc_tables.h"

#include <cmath>

void synth_dsp_fx_chorus::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    const float time = param_unit(p, 4), feedback = param_unit(p, 5);
    const float rate = param_unit(p, 6), amount = param_unit(p, 7);
    slot.process(bus, p.scratch[0], bus, SYNTH_DSP_BLOCK_SIZE, param_unit(p, 2), param_unit(p, 3), [&](float* wet) {
        chorus.process(wet, wet, SYNTH_DSP_BLOCK_SIZE, time, feedback, rate, amount);
    });
}

void synth_dsp_fx_phaser::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    const float rate = param_unit(p, 4), feedback = param_unit(p, 5);
    slot.process(bus, p.scratch[0], bus, SYNTH_DSP_BLOCK_SIZE, param_unit(p, 2), param_unit(p, 3),
                 [&](float* wet) { phaser.process(wet, wet, SYNTH_DSP_BLOCK_SIZE, rate, feedback); });
}

void synth_dsp_fx_pitch_shifter::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    const float pitch = param_unit(p, 4), time = param_unit(p, 5);
    slot.process(bus, p.scratch[0], bus, SYNTH_DSP_BLOCK_SIZE, param_unit(p, 2), param_unit(p, 3),
                 [&](float* wet) { shifter.process(wet, wet, SYNTH_DSP_BLOCK_SIZE, pitch, time); });
}

namespace {

// sum of c^1 .. c^(n+1) of the followers' coefficient, for n = 0..47: how far a follower that
// starts one unit from its target has moved the phase after sample n, beyond the target.
constexpr dsp_fx_slot_detail::powers_t make_power_sums() {
    dsp_fx_slot_detail::powers_t r{};
    float sum = 0.0f;
    for (size_t n = 0; n < dsp_fx_slot_detail::chunk; ++n) {
        sum += dsp_fx_slot_detail::powers.p[n];
        r.p[n] = sum;
    }
    return r;
}
constexpr dsp_fx_slot_detail::powers_t kPowerSums = make_power_sums();

}  // namespace

void synth_dsp_fx_sine_lfo::block(float depth_target, float speed_target, float* m) {
    const auto& c = dsp_fx_slot_detail::powers;
    static_assert(dsp_fx_slot_detail::coefficient == SYNTH_DSP_FX_MIX_COEFFICIENT);
    static_assert(dsp_fx_slot_detail::chunk == SYNTH_DSP_BLOCK_SIZE);
    const float dd = depth - depth_target, ds = speed - speed_target;
    // The phase in closed form as well: the speed is at most 7 Hz, so a block advances it by
    // far less than a cycle and it wraps at most once.
    const float ph = phase;
    for (size_t n = 0; n < SYNTH_DSP_BLOCK_SIZE; ++n) {
        const float raw = ph + (float(n + 1) * speed_target + ds * kPowerSums.p[n]);
        m[n] = raw > 1.0f ? raw - 1.0f : raw;
    }
    phase = m[SYNTH_DSP_BLOCK_SIZE - 1];
    for (size_t n = 0; n < SYNTH_DSP_BLOCK_SIZE; ++n) m[n] = lut_sine_interpolate(m[n]) * (depth_target + dd * c.p[n]);
    depth = depth_target + dd * c.p[SYNTH_DSP_BLOCK_SIZE - 1];
    speed = speed_target + ds * c.p[SYNTH_DSP_BLOCK_SIZE - 1];
}

void synth_dsp_fx_tremolo::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    const float v = param(p, 2);
    // 0.1 Hz to 7 Hz.
    const float speed = v < 127.0f ? 1.1230468e-6f * v + 2.0833334e-6f : 0.00014583333f;
    const float depth = param_unit(p, 3);
    float m[SYNTH_DSP_BLOCK_SIZE];
    lfo.block(depth, speed, m);
    for (size_t n = 0; n < SYNTH_DSP_BLOCK_SIZE; ++n) bus[n] -= std::fabs(m[n]) * bus[n];
}
