// The Vemor harmonic and FM oscillators: HARM (twelve harmonics under a movable peak of
// variable width, with a second peak that grows with the width) and FM (two sine operators
// in a classic, a feedback and a chaotic feedback topology). The engine applies the slot
// level.
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"
#include "engine/oscillators/vemor_core.h"

#include <cstddef>
#include <cstdint>

// Twelve harmonics whose amplitudes follow their targets by 1/256 per sample; a harmonic
// above a quarter of the sample rate has a target of 0.
struct dsp_vemor_harmonics {
    static constexpr int kCount = 12;

    uint32_t phase = 0;
    int32_t amplitude[kCount] = {};
    // 0: central frequency, 1: bandwidth, each 0..32767, set before every call.
    int16_t parameter[2] = {};

    void process(float* out, size_t count, float frequency);
};

class synth_dsp_osc_vemor_harm final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_harmonics kernel_;
    float frequency_ = 0.0f, bandwidth_ = 0.0f;
};

// State shared by the three FM kernels. `index` (0..32767) and `ratio_offset` (the
// modulator's pitch above the carrier in 1/128 semitone) are set before every call; the
// index ramps from `previous_index` across the call.
struct dsp_vemor_fm_state {
    int32_t previous_index = 0;
    uint32_t carrier_phase = 0;
    uint32_t modulator_phase = 0;
    int16_t index = 0;
    int16_t ratio_offset = 0;
};

// Classic: the modulator, at half its pitch's frequency, moves the carrier's phase.
struct dsp_vemor_fm : dsp_vemor_fm_state {
    void process(float* out, size_t count, float note);
};

// Feedback: the carrier's last sample moves the modulator's phase; the depth falls as the
// modulator goes up.
struct dsp_vemor_fbfm : dsp_vemor_fm_state {
    int32_t previous_sample = 0;
    void process(float* out, size_t count, float note);
};

// Chaotic feedback: the carrier's output also bends the modulator's speed.
struct dsp_vemor_wtfm : dsp_vemor_fm_state {
    void process(float* out, size_t count, float note);
};

// Operator topologies of FM (raw byte 6; any other byte is the classic one).
enum : uint8_t { VEMOR_FM_CLASSIC = 0, VEMOR_FM_FEEDBACK = 1, VEMOR_FM_CHAOTIC = 2 };

class synth_dsp_osc_vemor_fm final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    // Only the topology's kernel runs; the others keep their state for when it returns.
    dsp_vemor_fm fm_;
    dsp_vemor_fbfm fbfm_;
    dsp_vemor_wtfm wtfm_;
    float index_ = 0.0f, ratio_ = 0.0f, fine_ = 0.0f;
};
