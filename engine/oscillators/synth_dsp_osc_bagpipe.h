// Bagpipe: a chanter (a saw-square blend) and a drone (three sawtooths an octave and a fifth
// apart), each saturated, folded together and shaped by three ladder filters, two of which
// follow the chanter. Notes from C4 up play the chanter; lower notes set the drone's pitch
// class (and, with the drone level at 0, its level). A new chanter note with its trigger bends
// up briefly; the drone slides up two semitones when it starts. The voice level blows the
// chanter (and, in that mode, the drone): the oscillator applies it itself.
#pragma once

#include "engine/kernels/dsp_envelope.h"
#include "engine/kernels/dsp_filter_ladder_multimode.h"
#include "engine/oscillators/synth_dsp_osc.h"
#include "engine/oscillators/synth_dsp_osc_vemor_shapes.h"

class synth_dsp_osc_bagpipe final : public synth_dsp_osc {
public:
    synth_dsp_osc_bagpipe();
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    // A ladder whose cutoff and resonance ramp across the block from the previous block's.
    struct ramped_ladder {
        dsp_filter_ladder_multimode filter;
        float cutoff = 0.0f;
        float resonance = 0.0f;
        void set(size_t j, float new_cutoff, float new_resonance);
        void done(float new_cutoff, float new_resonance);
    };

    dsp_vemor_sawsqr chanter_;
    dsp_vemor_x3<dsp_vemor_x3_shape::sawtooth> drone_;
    float chanter_drive_ = 0.0f, chanter_makeup_ = 0.0f;
    float drone_drive_ = 0.0f, drone_makeup_ = 0.0f;
    float crossfade_ = 0.0f;
    ramped_ladder ladder1_, ladder2_, ladder3_;
    dsp_envelope blip_;
    dsp_envelope slide_;
    float last_chanter_note_ = 60.0f;
    float drone_pitch_ = 0.0f;
    float held_drone_level_ = 0.0f;
    bool drone_on_ = false;
    float chanter_level_ = 0.0f;
    float drone_level_ = 0.0f;
    float ladder2_cutoff_ = 0.0f;
    float ladder3_cutoff_ = 0.0f;
    float output_gain_previous_ = 0.0f;
    float output_gain_ = 0.0f;
};
