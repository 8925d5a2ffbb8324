// Pitched and vowel filters: the 16-bit feedback comb (type 5; 2 send, 3 dry/wet,
// 4 feedback, 5 pitch source, 6 semitone, 7 fine), four tuned band-passes (type 6; 2 pitch
// source, 3 dry/wet, 4..7 semitones, 8..11 fines, 12..15 resonances, 16..19 gains) and the
// five-formant vowel filter (type 4; 2 send, 3 dry/wet, 4 vowel, 5 age).
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/kernels/dsp_fx_slot.h"
#include "engine/kernels/dsp_resonator.h"
#include "engine/oscillators/dsp_braids_vfof.h"

// Feedback comb in 16-bit fixed point on an 8192-sample line: the delay is the period of a
// pitch, read with linear interpolation, and the line stores clamped 16-bit values, so even
// full feedback cannot run away.
struct dsp_comb_filter {
    static constexpr size_t line_length = 8192;
    uint16_t write = 0;
    int16_t feedback = 0;  // Q15

    // pitch in semitones (MIDI note numbers). in and out may be the same block.
    void process(int16_t* line, const float* in, float* out, size_t count, float pitch);
};

class synth_dsp_fx_comb_filter final : public synth_dsp_fx {
public:
    // Binds and zeroes the line at the start of the data block.
    void setup(unsigned char* data) override;
    void process(synth_dsp_fx_process_param_t& param) override;

    int16_t* line = nullptr;
    dsp_comb_filter comb;
    dsp_fx_slot slot;
    float feedback = 0.0f;
    float pitch = 0.0f;
};

class synth_dsp_fx_filter_bank final : public synth_dsp_fx {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_resonator_modal_batch_svf filters;
    float frequency[4] = {};
    float gain[4] = {};
    float dry_wet = 0.0f;
};

class synth_dsp_fx_formant_filter final : public synth_dsp_fx {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_braids_vfof formants;
    dsp_fx_slot slot;
    float vowel = 0.0f;
    float age = 0.0f;
};

static_assert(dsp_comb_filter::line_length * sizeof(int16_t) <= SYNTH_DSP_FX_DATA_SIZE);
