// Level effects: "VCA" scales this bus, "Overdrive" saturates it with level compensation
// (optionally at 2x or 4x the engine rate), and "Cross-fader" mixes this bus with the other
// bus by an equal-power law.
// Parameters: VCA 2 level; Overdrive 2 dry/wet, 3 drive, 4 oversampling (raw); Cross-fader
// 2 mix.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/effects/synth_dsp_fx_common.h"
#include "engine/kernels/dsp_sample_rate_converter.h"

class synth_dsp_fx_vca final : public synth_dsp_fx {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    float level = 0.0f;  // per-sample follower
};

class synth_dsp_fx_drive final : public synth_dsp_fx {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_sample_rate_converter_fx<2> oversampler2;
    dsp_sample_rate_converter_fx<4> oversampler4;
    float drive = 0.0f;   // per-block follower of the drive amount
    float makeup = 0.0f;  // per processed sample, towards 10^(-drive/2)
    synth_dsp_fx_dry_wet mix;
};

class synth_dsp_fx_crossfader final : public synth_dsp_fx {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    float gain_other = 0.0f;
    float gain_this = 1.0f;  // a new cross-fader starts from the unattenuated bus
};
