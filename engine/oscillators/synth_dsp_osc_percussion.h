// The struck percussion oscillators of the Vemor family: an additive bell, an additive metal
// drum with filtered noise, and analog-style kick, cymbal and snare built from resonant
// 16-bit filters struck by timed pulses. The bell, drum, kick and snare take the slot level
// at the moment of a strike as its strength and scale their own output; the cymbal sounds
// continuously and the engine applies the level to it.
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"

#include <cstddef>
#include <cstdint>

// A pulse that a strike starts after a delay and that then decays exponentially (per 4096
// a sample); its output carries the sign of its level.
struct dsp_braids_timed_pulse {
    uint32_t delay = 0;
    uint32_t decay = 0;
    uint32_t counter = 0;
    uint32_t state = 0;
    int32_t level = 0;

    void strike(int32_t new_level) {
        level = new_level;
        counter = delay + 1u;
    }
    bool counting() const { return counter > 0; }
    int32_t step() {
        state = uint32_t((uint64_t(decay) * state) >> 12);
        if (counter > 0 && --counter == 0) state += uint32_t(level < 0 ? -int64_t(level) : int64_t(level));
        return level < 0 ? -int32_t(state) : int32_t(state);
    }
};

struct dsp_braids_bell {
    uint32_t phases[11] = {};
    int32_t amplitudes[11] = {};
    uint32_t increments[11] = {};
    int16_t inharmonicity = 0;  // 0..255
    int16_t damping = 0;
    uint8_t refresh_index = 0;
    uint8_t refresh_end = 0;
    uint8_t strike = 0;

    void process(float* out, size_t count, float note);
};

class synth_dsp_osc_vemor_bell final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    dsp_braids_bell kernel_;
    float damping_ = 0.0f;
    float inharmonicity_ = 0.0f;
};

struct dsp_braids_drum {
    uint32_t phases[6] = {};
    int32_t current[6] = {};
    int32_t target[6] = {};
    uint32_t increments[6] = {};
    int32_t noise[3] = {};
    int16_t brightness = 0;
    int16_t damping = 0;
    uint8_t strike = 0;

    void process(float* out, size_t count, float note);
};

class synth_dsp_osc_vemor_drum final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    dsp_braids_drum kernel_;
    float damping_ = 0.0f;
    float brightness_ = 0.0f;
};

struct dsp_braids_kick {
    dsp_braids_timed_pulse body, gate, pitch;
    int16_t lp = 0;
    int16_t bp = 0;
    int16_t decay = 0;
    int16_t tone = 0;
    int32_t accent = 64;
    int32_t output = 0;
    uint8_t set_up = 0;

    // Sets the pulses' delays and decays once.
    void set_up_pulses();
    void process(float* out, size_t count, float note);
};

class synth_dsp_osc_vemor_kick final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    dsp_braids_kick kernel_;
    float decay_ = 0.0f;
    float tone_ = 0.0f;
};

struct dsp_braids_cymbal {
    int16_t lp1 = 0, bp1 = 0, lp2 = 0, bp2 = 0;
    int32_t damping1 = 0, damping2 = 0;
    uint32_t phases[6] = {};
    uint32_t noise_phase = 0;
    uint32_t noise_generator = 33;
    int16_t tone = 0;
    int32_t cutoff = 0;
    uint8_t set_up = 0;

    void process(float* out, size_t count, float note);
};

class synth_dsp_osc_vemor_cymb final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_braids_cymbal kernel_;
    float filter_ = 0.0f;
    float tone_ = 0.0f;
};

struct dsp_braids_snare {
    dsp_braids_timed_pulse pulses[5];
    int16_t lp[3] = {}, bp[3] = {};
    int16_t damping1 = 0, damping2 = 0;
    int32_t damping3 = 0;
    int16_t tone = 0;
    int16_t snappy = 0;
    uint8_t set_up = 0;

    // strength: the strike's level, 0 for no strike.
    void process(float* out, size_t count, float note, float strength);
};

class synth_dsp_osc_vemor_snar final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    dsp_braids_snare kernel_;
    float tone_ = 0.0f;
    float snappy_ = 0.0f;
};
