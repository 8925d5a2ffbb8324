/*
 * Runs the reverb in place on the slot's wet block, with controls read once per block; setup must
 * give it its memory before the first process call.
 */
#include "engine/effects/synth_dsp_fx_reverb.h"

void synth_dsp_fx_reverb::setup(unsigned char* data) { reverb.reset(data); }

void synth_dsp_fx_reverb::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    const float time = param_unit(p, 4);
    const float diffusion = param_unit(p, 5);
    const float damping = param_unit(p, 6);
    slot.process(bus, p.scratch[0], bus, SYNTH_DSP_BLOCK_SIZE, param_unit(p, 2), param_unit(p, 3),
                 [&](float* wet) { reverb.process(wet, wet, SYNTH_DSP_BLOCK_SIZE, time, diffusion, damping); });
}
