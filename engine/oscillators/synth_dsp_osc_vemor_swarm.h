// The Vemor oscillators built from many partials or from a tuned delay: SAWSWARM (seven
// detuned sawtooths through a high-pass filter), SAWCOMB (a sawtooth through a comb filter
// tuned relative to the note) and BUZZ (two band-limited sums of equal harmonics, from many
// to a single sine, the second detuned). Their kernels take the note; the engine applies the
// slot level.
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"
#include "engine/oscillators/vemor_core.h"

#include <cstddef>
#include <cstdint>

// Seven sawtooths above the note, the first most detuned, through a two-integrator
// high-pass whose cutoff follows the note. Their phases start wherever the constructor's
// seven draws of the random pool put them.
struct dsp_vemor_sawswarm {
    vemor_core_state saw[7];
    int32_t cutoff_offset = 0;
    float detune = 0.0f;
    int32_t lowpass = 0, bandpass = 0;

    dsp_vemor_sawswarm();
    // `detune` is the detune amount (0.0015 and up), `cutoff_offset` the high-pass cutoff
    // relative to the note in 1/128 semitone.
    void process(float* out, size_t count, float note, float detune, int32_t cutoff_offset);
};

class synth_dsp_osc_vemor_sawswarm final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_sawswarm kernel_;
    float detune_ = 0.0f, filter_ = 0.0f;
};

// A sawtooth into a comb filter: an 8192-sample line read at the period of the comb pitch
// (the note plus `offset` semitones, followed per block with a one-pole of 15/16), fed back
// with `feedback` (16-bit, negative inverts). Set `offset` and `feedback` before each block.
struct dsp_vemor_sawcomb {
    static constexpr size_t kLength = 8192;

    int16_t buffer[kLength] = {};
    float frequency = 0.001f;
    vemor_core_state saw;
    uint32_t write = 0;
    float offset = 1.0f;
    int32_t comb_pitch = 0;
    int32_t feedback = 0;

    void process(float* out, size_t count, float note);
};

class synth_dsp_osc_vemor_sawcomb final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_sawcomb kernel_;
    float tuning_ = 0.0f, feedback_ = 0.0f;
};

// Two band-limited harmonic sums read from lut_buzz_waves, the densest the pitch allows at
// the waveform's top, a sine at its bottom; the second up to a semitone above the first.
struct dsp_vemor_buzz {
    uint32_t phase1 = 0, phase2 = 0;

    // `waveform` and `detune` normalised 0..1.
    void process(float* out, size_t count, float note, float waveform, float detune);
};

class synth_dsp_osc_vemor_buzz final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_buzz kernel_;
    float waveform_ = 0.0f, detune_ = 0.0f;
};
