// Virtual analog: one band-limited oscillator whose waveform morphs continuously from sine
// through triangle, sawtooth and square to a narrow pulse.
#pragma once

#include "engine/kernels/dsp_va.h"
#include "engine/oscillators/synth_dsp_osc.h"

class synth_dsp_osc_va final : public synth_dsp_osc {
public:
    synth_dsp_osc_va();
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_va va_;
    float waveform_ = 0.0f;     // followed per sample
    float frequency_ = 0.001f;  // of the previous block
};
