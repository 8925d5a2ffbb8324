// The noise oscillators: plain white noise and the integer noise kernels of the Vemor family
// (filtered, resonant, clocked, granular, particle, data and circuit-bent noise). They draw
// their randomness from the shared pool (patch/dsp_random.h); none uses the slot level, the
// engine applies it. Each kernel works on 16-bit samples and 32-bit phases and is held by
// value as the first member of its class, followed by the class's two smoothing floats.
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"

#include <cstddef>
#include <cstdint>

class synth_dsp_osc_noise final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;
};

// Filtered noise: a 16-bit state-variable filter at the note, cross-faded from low-pass
// through band-pass to high-pass, then soft-clipped.
struct dsp_braids_nois {
    int32_t bp = 0;
    int32_t lp = 0;
    int16_t resonance = 0;
    int16_t mode = 0;

    void process(float* out, size_t count, float note);
};

class synth_dsp_osc_vemor_nois final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_braids_nois kernel_;
    float resonance_ = 0.0f;
    float mode_ = 0.0f;
};

// Resonant noise: two two-pole resonators, one at the note and one moved by the peak
// distance, driven and soft-clipped.
struct dsp_braids_twnq {
    int32_t y[2] = {0, 0};
    int32_t y_previous[2] = {0, 0};
    int16_t resonance = 0;
    int16_t peak_distance = 0;

    void process(float* out, size_t count, float note);
};

class synth_dsp_osc_vemor_twnq final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_braids_twnq kernel_;
    float resonance_ = 0.0f;
    float peak_distance_ = 0.0f;
};

// Clocked random samples: a linear congruential sequence restarted from a seed every cycle,
// so that the same values repeat until a trigger picks a new seed.
struct dsp_braids_clkn {
    uint32_t clock_phase = 0;
    uint32_t seed = 33;
    uint32_t cycle_counter = 0;
    uint32_t cycle_increment = 0;
    uint32_t generator = 0;
    int16_t held_sample = 0;
    int16_t cycle_length = 0;   // 16383..28507 (a pitch plus 16384)
    int16_t quantization = 0;   // 0..32767

    void process(float* out, size_t count, float frequency);
};

class synth_dsp_osc_vemor_clkn final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_braids_clkn kernel_;
    float cycle_length_ = 0.0f;
    float quantization_ = 0.0f;
};

// Particles: random clicks with a fast decay, each retuning three resonators around the note.
struct dsp_braids_prtc {
    struct resonator {
        int32_t y = 0;
        int32_t y_previous = 0;
    };
    resonator resonators[3];
    int32_t cosine[3] = {0, 0, 0};
    int32_t gain[3] = {0, 0, 0};
    uint16_t amplitude = 0;
    int32_t density = 1024;
    int32_t randomization = 0;

    void process(float* out, size_t count, float note);
};

class synth_dsp_osc_vemor_prtc final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_braids_prtc kernel_;
    float density_ = 0.0f;
    float randomization_ = 0.0f;
};

// Circuit-bent toy: a sawtooth sampled by a slow clock at four sub-steps a sample, with its
// bits crossed and masked.
struct dsp_braids_toy {
    uint32_t phase = 0;
    uint16_t hold_counter = 0;
    uint16_t hold_period = 0;  // 1..512 once set
    uint8_t held_value = 0;
    uint8_t crush_mask = 0;    // 0..127

    void process(float* out, size_t count, float frequency);
};

class synth_dsp_osc_vemor_toy final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_braids_toy kernel_;
    float clock_rate_ = 0.0f;
    float bit_crushing_ = 0.0f;
};

// Granular cloud: four sine grains under a Hann window, started at random once a block.
struct dsp_braids_clou {
    struct grain {
        uint32_t phase = 0;
        uint32_t phase_increment = 0;
        uint32_t window_phase = 0;
        uint32_t window_increment = 0;  // 0: the grain is free
    };
    grain grains[4];
    int16_t density = 0;
    int16_t randomization = 0;

    void process(float* out, size_t count, float frequency);
};

class synth_dsp_osc_vemor_clou final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_braids_clou kernel_;
    float density_ = 0.0f;
    float randomization_ = 0.0f;
};

// Data signal: a frame of bytes (preamble, sync patterns, then data that follows the
// modulation) keyed two bits a symbol onto a carrier at the note.
struct dsp_braids_qpsk {
    uint32_t carrier_phase = 0;
    uint32_t symbol_phase = 0;
    uint16_t symbol_counter = 0;
    int32_t data_smoother = 0;
    uint8_t current_byte = 0;
    int16_t baud = 0;
    int16_t modulation = 0;

    void process(float* out, size_t count, float note);
};

class synth_dsp_osc_vemor_qpsk final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;
    // The frame state, for inspection.
    const dsp_braids_qpsk& kernel() const { return kernel_; }

private:
    dsp_braids_qpsk kernel_;
    float baud_ = 0.0f;
    float modulation_ = 0.0f;
};
