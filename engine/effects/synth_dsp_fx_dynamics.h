// Dynamics effects that work in decibels on a per-sample level: "Compressor", "Noise gate"
// and "Dynamics booster" (the compressor kernel with attack and release times taken from
// the signal's crest factor).
// Parameters: Compressor 2 dry/wet, 3 sidechain (raw), 4 threshold, 5 ratio, 6 attack,
// 7 release, 8 knee width, 9 makeup, 10 look-ahead (raw); Noise gate 2 dry/wet,
// 3 sidechain (raw), 4 threshold, 5 attack, 6 hold, 7 release, 8 hysteresis,
// 9 attenuation, 10 invert (raw), 11 look-ahead (raw); Dynamics booster 2 sensitivity,
// 3 boost.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/effects/synth_dsp_fx_common.h"

#include <bit>
#include <cstddef>
#include <cstdint>

// Level in decibels from the float's exponent and a quadratic in its mantissa; levels
// below 0.001 (and values that are not numbers) read as about -60 dB.
inline float dsp_level_db(float x) {
    const uint32_t t = std::bit_cast<uint32_t>(x > 0.001f ? x : 0.001f);
    const float m = std::bit_cast<float>((t & 0x007FFFFFu) | 0x3F800000u);  // 1 <= m < 2
    return (float(t >> 23) - 128.0f - 0.6748776f + (2.0246658f - 0.34484842f * m) * m) * 6.0206f;
}

// Decibels back to a gain; anything at or below -60 dB is exactly 0.
inline float dsp_db_gain(float db) { return db > -60.0f ? fast_pow2(db * 0.1660964f) : 0.0f; }

// Look-ahead line of the compressor and the gate: 1920 floats (40 ms) in the data block.
inline constexpr size_t DSP_LOOKAHEAD_LENGTH = 1920;
inline constexpr size_t DSP_LOOKAHEAD_BYTES = DSP_LOOKAHEAD_LENGTH * sizeof(float);

struct dsp_lookahead_line {
    float* line = nullptr;
    uint64_t write = 0;
    // Binds and clears the line at the start of `data`.
    void setup(unsigned char* data);
    // delayed[i] = in[i - delay] (0 < delay < 1920), through the line.
    void process(const float* in, float* delayed, size_t count, size_t delay);
};

struct dsp_compressor {
    dsp_lookahead_line lookahead_line;  // unbound for the booster
    float reduction = 0.0f;             // gain reduction in dB

    // threshold, ratio, knee and makeup 0..1; attack and release are one-pole coefficients
    // per sample; lookahead 0 none, 1 one ms (48 samples), 2 ten ms (480). `delayed` takes
    // the delayed input (unused without look-ahead); `out` may be `in` without look-ahead.
    // At most one block (48 samples) a call; samples beyond it are left alone.
    void process_with_time_constants(const float* in, const float* detector, float* delayed, float* out, size_t count,
                                     float threshold, float ratio, float knee, float makeup, float attack,
                                     float release, unsigned lookahead, bool clip, bool auto_makeup);
};

struct dsp_noise_gate {
    dsp_lookahead_line lookahead_line;
    float level = 0.0f;     // follower of the detector's magnitude
    float envelope = 0.0f;  // 0 closed .. 1 open
    int32_t hold = 0;       // samples the gate stays open at least
    bool open = false;

    // threshold, hysteresis, attenuation, attack, hold and release 0..1; lookahead 0 none,
    // 1 one and a half ms (72 samples), 2 ten ms (480). At most one block (48 samples) a
    // call; samples beyond it are left alone.
    void process(const float* in, const float* detector, float* delayed, float* out, size_t count, float threshold,
                 float hysteresis, float attenuation, float attack, float hold_time, float release,
                 unsigned lookahead, bool inverted);
};

struct dsp_compressor_autotime {
    float attack = 0.0f, release = 0.0f;  // coefficients from the last block
    float peak = 0.0f, mean = 0.0f;       // of the squared signal
    void process(const float* in, size_t count);
};

class synth_dsp_fx_compressor final : public synth_dsp_fx {
public:
    void setup(unsigned char* data) override { compressor.lookahead_line.setup(data); }
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_compressor compressor;
    synth_dsp_fx_dry_wet mix;
    float makeup = 0.0f, threshold = 0.0f, ratio = 0.0f;  // per block
};

class synth_dsp_fx_noise_gate final : public synth_dsp_fx {
public:
    void setup(unsigned char* data) override { gate.lookahead_line.setup(data); }
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_noise_gate gate;
    synth_dsp_fx_dry_wet mix;
    float threshold = 0.0f, hysteresis = 0.0f, attenuation = 0.0f;  // per block
};

class synth_dsp_fx_booster final : public synth_dsp_fx {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_compressor compressor;
    dsp_compressor_autotime autotime;
    float boost = 0.0f, sensitivity = 0.0f;  // per block
};

static_assert(DSP_LOOKAHEAD_BYTES <= SYNTH_DSP_FX_DATA_SIZE);
