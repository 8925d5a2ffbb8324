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

float synth_dsp_fx_sine_lfo::step(float depth_target, float speed_target) {
    constexpr float c = SYNTH_DSP_FX_MIX_COEFFICIENT;
    depth = (depth - depth_target) * c + depth_target;
    speed = (speed - speed_target) * c + speed_target;
    phase += speed;
    if (phase > 1.0f) phase -= 1.0f;
    return lut_sine_interpolate(phase) * depth;
}

void synth_dsp_fx_tremolo::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    const float v = param(p, 2);
    // 0.1 Hz to 7 Hz.
    const float speed = v < 127.0f ? 1.1230468e-6f * v + 2.0833334e-6f : 0.00014583333f;
    const float depth = param_unit(p, 3);
    for (size_t n = 0; n < SYNTH_DSP_BLOCK_SIZE; ++n) {
        const float m = lfo.step(depth, speed);
        const float x = bus[n];
        bus[n] = x - std::fabs(m) * x;
    }
}
