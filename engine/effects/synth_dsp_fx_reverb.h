// Reverb effect: the plate reverberator on one bus, between a send stage and a dry/wet
// stage. Parameters: 2 send, 3 dry/wet, 4 time, 5 diffusion, 6 damping.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/kernels/dsp_fx_slot.h"
#include "engine/kernels/dsp_reverb_elements.h"

class synth_dsp_fx_reverb final : public synth_dsp_fx {
public:
    // Binds and clears the reverb memory at the start of the data block.
    void setup(unsigned char* data) override;
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_reverb_elements reverb;
    dsp_fx_slot slot;  // the send and dry/wet followers
};

static_assert(DSP_REVERB_BUFFER_BYTES <= SYNTH_DSP_FX_DATA_SIZE);
