// Resonator effects: the bus excites a modal structure (type 1) or up to three strings
// (type 2) tuned to a pitch source. Each time the voice's pitch changes the excitation
// moves to the next resonator voice, so earlier notes ring on. Parameters: 2 send,
// 3 dry/wet, 4 structure, 5 brightness, 6 damping, 7 position, 8 voice count, 9 pitch
// source, 10 semitone, 11 fine; the modal type also 12 quality (number of modes).
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/kernels/dsp_fx_slot.h"
#include "engine/kernels/dsp_resonator.h"

// The pitch of a pitched effect in semitones, formed like an oscillator's and held to
// 1..127: pitch source (raw byte `source`; 10 and above read "Fixed") - 64 + semitone +
// fine (-1..1). synth_dsp_osc_frequency turns it into a frequency.
float synth_dsp_fx_pitch(const synth_dsp_fx_process_param_t& p, unsigned source, unsigned semitone, unsigned fine);
// Copies n samples of a bus into a kernel's input: a non-number reads 0 and values are held
// to +-1000, so no filter state or line takes in something it cannot ring down from.
void synth_dsp_fx_sanitize(const float* in, float* out, size_t n);

class synth_dsp_fx_modal_resonator final : public synth_dsp_fx {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_resonator_modals resonator;
    dsp_fx_slot slot;
    float structure = 0.0f, brightness = 0.0f, damping = 0.0f, position = 0.0f;
    uint64_t trigger_count = 0;
};

class synth_dsp_fx_string_resonator final : public synth_dsp_fx {
public:
    // Lays out and zeroes the three voices' lines at the start of the data block.
    void setup(unsigned char* data) override;
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_resonator_strings resonator;
    dsp_fx_slot slot;
    float structure = 0.0f, brightness = 0.0f, damping = 0.0f, position = 0.0f;
    uint64_t trigger_count = 0;
};

static_assert(DSP_RESONATOR_STRINGS_DATA_BYTES <= SYNTH_DSP_FX_DATA_SIZE);
