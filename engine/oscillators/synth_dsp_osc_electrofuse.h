// Overdrive guitar: a distorted guitar with a feedback howl. Three sines and a comb-filtered
// sawtooth (the string) are saturated and folded together; two pitched sines cross-fade in as
// the howl once the feedback is high enough; a clipping gain stage, a ladder low-pass, a drive
// in a dry/wet slot and a level-cubed output follow. The vibrato deepens with the feedback.
// The voice level sets the picking strength: the oscillator applies it itself.
#pragma once

#include "engine/kernels/dsp_filter_ladder_multimode.h"
#include "engine/kernels/dsp_fx_slot.h"
#include "engine/kernels/dsp_lfo.h"
#include "engine/oscillators/synth_dsp_osc.h"
#include "engine/oscillators/synth_dsp_osc_vemor_shapes.h"
#include "engine/oscillators/synth_dsp_osc_vemor_swarm.h"

// Approximate log2 of a positive float from its exponent field and a quadratic in its mantissa.
float dsp_electrofuse_log2(float x);

class synth_dsp_osc_electrofuse final : public synth_dsp_osc {
public:
    synth_dsp_osc_electrofuse();
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    // A saturation stage: per-sample followers of the drive into a soft clip and of the
    // make-up after it.
    struct saturation {
        float drive = 0.0f;
        float makeup = 0.0f;
        void process(float* x, size_t count, float amount);
    };
    // A sine whose frequency glides across the block from the previous one's.
    struct glide_sine {
        float frequency = 0.001f;
        float phase = 0.0f;
        void process(float* out, size_t count, float target);
    };

    dsp_vemor_sawcomb string_;
    dsp_vemor_x3<dsp_vemor_x3_shape::sine> sines_;
    dsp_filter_ladder_multimode ladder_;
    float ladder_cutoff_ = 0.0f;
    float ladder_resonance_ = 0.0f;
    dsp_lfo vibrato_;
    glide_sine howl1_, howl2_;
    float howl1_amount_ = 0.0f, howl2_amount_ = 0.0f;
    saturation sine_saturation_, string_saturation_;
    float drive_amount_ = 0.0f;
    float drive_gain_ = 0.0f;
    dsp_fx_slot slot_;
    float output_gain_ = 0.0f;
    float cutoff_ = 0.0f;
    float wet_ = 0.0f;
    float sine_drive_ = 0.0f;
    float string_drive_ = 0.0f;
    float gain_ = 0.0f;
};
