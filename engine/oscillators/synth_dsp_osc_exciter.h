// The exciters: unpitched signals meant to drive resonators and effects placed after them.
// Bow makes bow friction noise (the engine applies the slot level); Wind reads breath noise
// from a recorded sample through a diffuser; Strike plays recorded mallet strikes, single
// impulses or bouncing particles. Wind and Strike apply the level themselves.
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"

#include <cstddef>
#include <cstdint>

// The two-pole low-pass of the bow and strike, at cutoff index (int)(256 x timbre).
struct dsp_exciter_elements_lowpass {
    float g = 0.0f, r = 0.0f, h = 0.0f, s1 = 0.0f, s2 = 0.0f;
    void set(float timbre);
    void process(float* block, size_t count);
};

struct dsp_exciter_elements_bow {
    dsp_exciter_elements_lowpass lowpass;
    float sign = 0.0f;

    void process(float* out, size_t count, bool trigger, float timbre, float pressure);
};

namespace dsp_exciter_elements_private {
// Four all-passes in series over one 1024-float line.
struct diffuser {
    int32_t write = 0;
    float* line = nullptr;
    void process(float* block, size_t count);
};
}  // namespace dsp_exciter_elements_private

struct dsp_exciter_elements_blow {
    dsp_exciter_elements_private::diffuser diffuser;
    float follower = 0.0f;
    uint32_t phase = 0;  // 15.17 fixed point into the noise sample

    // Binds the diffuser to its 1024-float line, zeroes it and rewinds it.
    void reset(unsigned char* line);
    void process(float* out, size_t count, float level, float timbre, float flow, float color);
};

struct dsp_exciter_elements_strike {
    dsp_exciter_elements_lowpass lowpass;
    float follower = 0.0f;
    float interval = 0.0f;
    float energy = 0.0f;
    uint32_t phase = 0;  // 16.16 fixed point into the mallet samples
    int32_t impulse_countdown = 0;
    int32_t particle_countdown = 0;

    void process(float* out, size_t count, bool gate, bool trigger, float level, float timbre, float mallet);
};

class synth_dsp_osc_bow final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_exciter_elements_bow kernel_;
};

class synth_dsp_osc_wind final : public synth_dsp_osc {
public:
    synth_dsp_osc_wind() { kernel_.reset(reinterpret_cast<unsigned char*>(line_)); }
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    float line_[1024] = {};
    dsp_exciter_elements_blow kernel_;
};

class synth_dsp_osc_strike final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

private:
    dsp_exciter_elements_strike kernel_;
};
