// Corroboree: a breathy blown-noise instrument. White noise whose amplitude follows the level
// is high-passed twice by state-variable filters whose cutoff follows the note and opens with
// the level, then driven into a soft clip. The level shapes loudness and brightness: the
// oscillator applies it itself.
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"

class synth_dsp_osc_corroboree final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    // Trapezoidal state-variable filter, high-pass output; cutoff (in units of the Nyquist
    // frequency) and damping ramp across the block from the previous block's values.
    struct svf {
        float s1 = 0.0f, s2 = 0.0f;
        float g = 1.0f, h = 0.0f, r_g = 0.0f, r = 0.0f;
        float lp = 0.0f, hp = 0.0f, bp = 0.0f, notch = 0.0f;
        float cutoff = 0.0f, damping = 0.0f;
        void set(float w, float damping);
        void process(float* x, size_t count, float w, float damping);
    };

    svf filter1_, filter2_;
    float amplitude_ = 0.0f;
    float drive_previous_ = 0.0f, drive_ = 0.0f;
    float gain_previous_ = 0.0f, gain_ = 0.0f;
    float cutoff_ = 0.0f;
};
