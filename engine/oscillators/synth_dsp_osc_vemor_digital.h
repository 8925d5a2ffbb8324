// The Vemor digital and formant oscillators: ZPDF (phase distortion that imitates a resonant
// filter in four modes), VOSM (two formant sines restarted every pitch period under a
// decaying window), VOWL (an early speech synthesizer: vowels, age and triggered consonants)
// and VFOF (a sawtooth through five band-passes tuned by vowel and age). The engine applies
// the slot level; VOSM first replaces it with a followed level.
#pragma once

#include "engine/oscillators/dsp_braids_vfof.h"
#include "engine/oscillators/synth_dsp_osc.h"
#include "engine/oscillators/vemor_core.h"

#include <cstddef>
#include <cstdint>

// Filter modes of ZPDF (raw byte 6; any other byte is the low-pass).
enum : uint8_t { VEMOR_ZPDF_LOWPASS = 0, VEMOR_ZPDF_PEAKING = 1, VEMOR_ZPDF_BANDPASS = 2, VEMOR_ZPDF_HIGHPASS = 3 };

// A resonance oscillator restarted at every pitch period (and a second one at every half
// period) under a decaying envelope, integrated for the low-pass modes.
struct dsp_vemor_zpdf {
    uint32_t phase = 0;
    uint32_t resonance_phase = 0;
    uint32_t resonance_increment = 0;
    uint32_t second_phase = 0;
    int32_t integrator = 0;
    bool polarity = true;

    // `cutoff` and `waveform` normalised 0..1; `mode` 0..3.
    void process(float* out, size_t count, float note, float cutoff, float waveform, uint8_t mode);
};

class synth_dsp_osc_vemor_zpdf final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_zpdf kernel_;
    float cutoff_ = 0.0f, waveform_ = 0.0f;
};

// Two formant sines restarted at the carrier's period under a window that falls from 2 to 0.
// Frequencies in cycles per sample; all four inputs glide across the call.
struct dsp_vemor_vosim {
    float frequency = 0.001f, formant1 = 0.001f, formant2 = 0.001f, shape = 0.0f;
    float carrier_phase = 0.0f, phase1 = 0.0f, phase2 = 0.0f;

    void process(float* out, size_t count, float frequency, float formant1, float formant2, float shape);
};

class synth_dsp_osc_vemor_vosm final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    float formant1_ = 0.0f, formant2_ = 0.0f, shape_ = 0.0f;
    float level_ = 0.0f;
    dsp_vemor_vosim kernel_;
};

// Three formants (two sines and a square) restarted at every carrier period, or at random
// for the noisy consonants, through the soft clipper.
struct dsp_vemor_vowl {
    uint32_t increment[3] = {};
    uint32_t amplitude[3] = {};
    uint32_t phase[3] = {};
    uint32_t carrier_phase = 0;
    uint16_t blend = 0;
    uint16_t age_scale = 200;
    uint16_t countdown = 320;
    uint16_t noise = 0;
    uint8_t vowel = 0;

    // Loads consonant row `k` (0..7) at the current age scale.
    void load_consonant(unsigned k);
    // Once per block: counts the consonant down, or follows the vowels once it has ended.
    void update();
    void process(float* out, size_t count, float frequency);
};

class synth_dsp_osc_vemor_vowl final : public synth_dsp_osc {
public:
    synth_dsp_osc_vemor_vowl();
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_vowl kernel_;
    float vowel_ = 0.0f, age_ = 0.0f;
};

class synth_dsp_osc_vemor_vfof final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_braids_vfof kernel_;
    float vowel_ = 0.0f, age_ = 0.0f;
};
