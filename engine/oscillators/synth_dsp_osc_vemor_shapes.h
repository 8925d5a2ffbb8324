// The Vemor classic-shape oscillators: SUB (square or sawtooth with a sub-oscillator), CSAW
// (sawtooth with a notch and a step at its rising edge), MORPH (triangle - sawtooth - square -
// pulse with tone and overdrive), SAWSQR (dephased sawtooth against a pulse), FOLD (folded
// sine and triangle), SYNC (hard-synced slave) and X3 (three oscillators of one waveform).
// Each class is a thin shell around an integer kernel that renders band-limited shapes from
// 32-bit phases and 16-bit samples; the kernels are separate structs because other
// oscillators drive them with settings of their own. The engine applies the slot level.
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"
#include "engine/oscillators/vemor_core.h"

#include <cstddef>
#include <cstdint>

// Square (pulse width) or dephased sawtooth with a square sub-oscillator one or two octaves
// down, mixed by a 16-bit level.
struct dsp_vemor_sub {
    float frequency = 0.001f;  // of the previous block
    vemor_core_state main, sub;

    // `width` is the pulse width (square) or the dephasing (sawtooth); the sub runs `shift`
    // octaves down (1 or 2) and has weight `level` of 65535.
    void process(float* out, size_t count, float frequency, bool saw, uint32_t width, uint32_t shift, uint32_t level);
};

class synth_dsp_osc_vemor_sub final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_sub square_, saw_;
    float pwm_ = 0.0f, sub_ = 0.0f;  // smoothed
};

// Sawtooth that holds at its floor for the notch width after each reset, then jumps to the
// ramp; the floor reached at each reset is set by the discontinuity depth.
struct dsp_vemor_csaw {
    uint32_t phase = 0;
    float frequency = 0.001f;
    int32_t next = 0;
    uint32_t notch_width = 0;
    int32_t floor = 0;
    int32_t depth = 0;
    int32_t shift = 0;
    bool high = false;

    // `notch` as a signed 16-bit value (0..32767), `depth` 16-bit 0..32767.
    void process(float* out, size_t count, float frequency, int32_t notch, int32_t depth);
};

class synth_dsp_osc_vemor_csaw final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_csaw kernel_;
    float notch_ = 0.0f, depth_ = 0.0f;
};

// Crossfade of two cores (triangle or square, and sawtooth) through a one-pole low-pass and
// an overdrive.
struct dsp_vemor_morph {
    int32_t pitch = 128;  // of the previous block, 1/128 semitone
    bool first_is_square = false;
    vemor_core_state first, second;
    int32_t filter = 0;
    uint32_t balance = 0;
    uint32_t pulse_width = 0;
    int32_t cutoff_offset = 0;
    int32_t tone = 0;

    // `waveform` and `tone` as 16-bit values 0..32767.
    void process(float* out, size_t count, float note, int32_t waveform, int32_t tone);
};

class synth_dsp_osc_vemor_morph final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_morph kernel_;
    float waveform_ = 0.0f, tone_ = 0.0f;
};

// Blend of a dephased sawtooth and a pulse at 0.578 of full scale; frequency and blend glide
// across the block.
struct dsp_vemor_sawsqr {
    float frequency = 0.001f;
    float waveform = 0.0f;  // of the previous block: 0 sawtooth .. 1 pulse
    vemor_core_state saw, square;

    void process(float* out, size_t count, float frequency, float waveform, uint32_t dephasing, uint32_t pulse_width);
};

class synth_dsp_osc_vemor_sawsqr final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_sawsqr kernel_;
    float timbre_ = 0.0f, waveform_ = 0.0f;
};

// A sine and a triangle at twice the rate, each amplified and sent through its folding
// curve, crossfaded. The gains fall at high notes so that the folds do not alias.
struct dsp_vemor_fold {
    float frequency = 0.001f;
    int32_t sine_gain = 0, triangle_gain = 0;  // of the previous block
    uint32_t sine_phase = 0, triangle_phase = 0;

    // `fold` 16-bit 0..32767; `balance` 0..65535 from sine to triangle.
    void process(float* out, size_t count, float note, int32_t fold, uint32_t balance);
};

class synth_dsp_osc_vemor_fold final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_fold kernel_;
    float fold_ = 0.0f, waveform_ = 0.0f;
};

// A master and a slave core of one waveform (square or dephased sawtooth); the slave is reset
// at every wrap of the master, the reset placed to 1/128 of a sample and band-limited.
struct dsp_vemor_sync {
    vemor_core_state master, slave;
    float frequency = 0.001f;
    float ratio = 0.5f;
    float balance = 0.0f;
    uint32_t master_width = 0, slave_width = 0;

    void process(float* out, size_t count, float frequency, bool saw, float ratio, float balance, uint32_t width);
};

class synth_dsp_osc_vemor_sync final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_sync square_, saw_;
    float sync_ = 0.0f, balance_ = 0.0f, pwm_ = 0.0f;
};

// Waveforms of the three-voice kernel.
enum class dsp_vemor_x3_shape { square, sawtooth, triangle, sine };

// Three voices of one waveform: the note and two offsets in semitones (set before each block).
// The note glides from the previous block's across the block.
template <dsp_vemor_x3_shape Shape>
struct dsp_vemor_x3 {
    float note = 1.0f;  // of the previous block
    vemor_core_state voice[3];
    float offset2 = 0.0f, offset3 = 0.0f;

    void process(float* out, size_t count, float note);
};

// Three sines multiplied together and softly clipped; no glide.
struct dsp_vemor_x3_ring {
    uint32_t phase1 = 0, phase2 = 0, phase3 = 0;
    float offset2 = 0.0f, offset3 = 0.0f;

    void process(float* out, size_t count, float note);
};

class synth_dsp_osc_vemor_x3 final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_x3<dsp_vemor_x3_shape::square> square_;
    dsp_vemor_x3<dsp_vemor_x3_shape::sawtooth> saw_;
    dsp_vemor_x3<dsp_vemor_x3_shape::triangle> triangle_;
    dsp_vemor_x3<dsp_vemor_x3_shape::sine> sine_;
    dsp_vemor_x3_ring ring_;
    float pitch2_ = 0.0f, pitch3_ = 0.0f, detune_ = 0.0f;
};

// 32-bit phase increment of a note (1..127) from the note tables, per sample.
uint32_t dsp_vemor_note_increment(float note);
