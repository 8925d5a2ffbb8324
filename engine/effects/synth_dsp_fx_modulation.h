// Modulation effects on one bus: "Chorus", "Phaser" and "Pitch-shifter" between a send
// stage and a dry/wet stage, and "Tremolo", which scales the bus itself.
//
// Chorus: 2 send, 3 dry/wet, 4 time, 5 feedback, 6 modulation rate, 7 modulation amount.
// Phaser: 2 send, 3 dry/wet, 4 rate, 5 feedback. Pitch-shifter: 2 send, 3 dry/wet, 4 pitch,
// 5 window time. Tremolo: 2 speed, 3 amount.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/kernels/dsp_chorus.h"
#include "engine/kernels/dsp_fx_slot.h"
#include "engine/kernels/dsp_phaser.h"
#include "engine/kernels/dsp_pitch_shifter.h"

class synth_dsp_fx_chorus final : public synth_dsp_fx {
public:
    void setup(unsigned char* data) override { chorus.setup(data); }
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_chorus chorus;
    dsp_fx_slot slot;
};

class synth_dsp_fx_phaser final : public synth_dsp_fx {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_phaser phaser;
    dsp_fx_slot slot;
};

class synth_dsp_fx_pitch_shifter final : public synth_dsp_fx {
public:
    void setup(unsigned char* data) override { shifter.setup(data); }
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_pitch_shifter shifter;
    dsp_fx_slot slot;
};

// The sine LFO of the tremolo and the rotary speakers: per-sample followers of the depth
// and of the speed (cycles per sample), a phase in 0..1 and the sine read from lut_sine.
struct synth_dsp_fx_sine_lfo {
    float depth = 0.0f;
    float speed = 0.0f;
    float phase = 0.0f;

    // One block: for every sample the followers move toward their targets (in closed form,
    // the distance shrinking by c^(n+1) at sample n), the phase advances, and m[n] is the
    // sine times the depth.
    void block(float depth_target, float speed_target, float* m);
};

class synth_dsp_fx_tremolo final : public synth_dsp_fx {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    synth_dsp_fx_sine_lfo lfo;
};

static_assert(DSP_CHORUS_BUFFER_BYTES <= SYNTH_DSP_FX_DATA_SIZE);
static_assert(DSP_PITCH_SHIFTER_BUFFER_BYTES <= SYNTH_DSP_FX_DATA_SIZE);
