#include "engine/effects/synth_dsp_fx_rotary.h"

namespace {

// 0.5 Hz to 7 Hz, in cycles per sample.
float rotary_speed(float v) { return v < 127.0f ? 1.0579427e-6f * v + 1.0416667e-5f : 0.00014583333f; }

}  // namespace

void synth_dsp_fx_rotary_speaker::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    const float speed = rotary_speed(param(p, 2));
    const float depth = param_unit(p, 3);
    float m[SYNTH_DSP_BLOCK_SIZE];
    lfo.block(depth, speed, m);
    float discard[SYNTH_DSP_BLOCK_SIZE];
    speaker.process(bus, bus, m, bus, discard, SYNTH_DSP_BLOCK_SIZE);
}

void synth_dsp_fx_rotary_speaker_stereo::process(synth_dsp_fx_process_param_t& p) {
    const unsigned input = p.record[1];
    const float* in1 = input == 2 ? p.aux_bus : p.main_bus;
    const float* in2 = input == 1 ? p.main_bus : p.aux_bus;
    const float speed = rotary_speed(param(p, 2));
    const float depth = param_unit(p, 3);
    float m[SYNTH_DSP_BLOCK_SIZE];
    lfo.block(depth, speed, m);
    // Each sample reads both inputs before it writes either bus: with one bus as both
    // inputs the other bus is overwritten, not read.
    speaker.process(in1, in2, m, p.main_bus, p.aux_bus, SYNTH_DSP_BLOCK_SIZE);
}
