// Drawbar organ: 91 sine tonewheels, nine drawbars that pick wheels per key, a key click on
// the 1 1/3' drawbar, a decaying percussion on the 4' or 2 2/3' drawbar, odd harmonics on the
// lowest wheels, and a saturating output gain. The drawbars blend a preset registration with
// nine custom drawbar parameters. The voice level is the organ's swell: the oscillator
// applies it itself.
#pragma once

#include "engine/oscillators/organ_tables.h"
#include "engine/oscillators/synth_dsp_osc.h"

#include <cstddef>

struct dsp_tonewheel_organ {
    // Per wheel slot of the key (slot order, not wheel number): a new key continues them.
    float phase[ORGAN_DRAWBARS] = {};
    float amplitude[ORGAN_DRAWBARS] = {};
    float increment[ORGAN_DRAWBARS] = {};
    // Third and fifth harmonics of the first two low wheels (wheels 0..11) of the key.
    float low_phase3[2] = {};
    float low_phase5[2] = {};
    float low_increment[2] = {};
    float low_amplitude3[2] = {};
    float low_amplitude5[2] = {};
    // Output gain into the soft clipper and make-up after it, followed per sample.
    float gain_state = 0.0f;
    float makeup_state = 0.0f;
    float click_envelope = 0.0f;
    float percussion_envelope = 0.0f;
    int last_note = 0;

    // Renders `count` samples of key `note` (fractional). `drawbars` are the nine drawbar
    // levels 0..1; `third` picks the 2 2/3' drawbar for the percussion, else the 4'.
    void process(float* out, size_t count, float note, bool gate_rising, float level, float gain, float click,
                 float percussion, bool third, const float* drawbars);
};

class synth_dsp_osc_tonewheel_organ final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    dsp_tonewheel_organ organ_;
    float drawbar_[ORGAN_DRAWBARS] = {};
    float gain_ = 0.0f;
    float click_ = 0.0f;
    float percussion_ = 0.0f;
    float preset_ = 0.0f;
    float mix_ = 0.0f;
};
