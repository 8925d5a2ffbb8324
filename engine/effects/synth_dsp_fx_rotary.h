// Rotary speakers: "Rotary speaker" on one bus, and "Rotary speaker (stereo)", which takes
// both buses, or one of them twice, and always writes both. No send or dry/wet stage: the
// amount is the depth of the rotation.
//
// Mono: 1 bus, 2 speed, 3 amount. Stereo: 1 input bus (0 both buses, 1 Main, 2 Aux;
// anything above reads as both), 2 speed, 3 amount.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/effects/synth_dsp_fx_modulation.h"
#include "engine/kernels/dsp_rotary_speaker.h"

class synth_dsp_fx_rotary_speaker final : public synth_dsp_fx {
public:
    void setup(unsigned char* data) override { speaker.setup(data); }
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_rotary_speaker speaker;
    synth_dsp_fx_sine_lfo lfo;
};

class synth_dsp_fx_rotary_speaker_stereo final : public synth_dsp_fx {
public:
    void setup(unsigned char* data) override { speaker.setup(data); }
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_rotary_speaker speaker;
    synth_dsp_fx_sine_lfo lfo;
};

static_assert(DSP_ROTARY_BUFFER_BYTES <= SYNTH_DSP_FX_DATA_SIZE);
