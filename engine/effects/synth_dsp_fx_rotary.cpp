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
    for (size_t n = 0; n < SYNTH_DSP_BLOCK_SIZE; ++n) {
        const float x = bus[n];
        float discard;
        speaker.process(x, x, m[n], bus[n], discard);
    }
}

void synth_dsp_fx_rotary_speaker_stereo::process(synth_dsp_fx_process_param_t& p) {
    const unsigned input = p.record[1];
    const float* in1 = input == 2 ? p.aux_bus : p.main_bus;
    const float* in2 = input == 1 ? p.main_bus : p.aux_bus;
    const float speed = rotary_speed(param(p, 2));
    const float depth = param_unit(p, 3);
    float m[SYNTH_DSP_BLOCK_SIZE];
    lfo.block(depth, speed, m);
    for (size_t n = 0; n < SYNTH_DSP_BLOCK_SIZE; ++n) {
        // Both inputs are read before either bus is written: with one bus as both inputs
        // the other bus is overwritten, not read.
        const float x1 = in1[n], x2 = in2[n];
        speaker.process(x1, x2, m[n], p.main_bus[n], p.aux_bus[n]);
    }
}
