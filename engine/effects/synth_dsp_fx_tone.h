// Tone effects on one bus: "Simple EQ" (a band-pass peak added to the signal, then a
// one-pole high-pass and a one-pole low-pass), "Amplifier" (a saturating gain stage on the
// shared drive curve, optionally at 2x or 4x the engine rate) and "Bitcrusher" (fewer bits
// and held samples, each cross-faded between whole steps).
// Parameters: Simple EQ 2 send, 3 dry/wet, 4 low-pass, 5 high-pass, 6 peak frequency,
// 7 peak level, 8 peak width; Amplifier 2 dry/wet, 3 gain, 4 oversampling (raw);
// Bitcrusher 2 dry/wet, 3 depth, 4 sample rate reduction.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/effects/synth_dsp_fx_common.h"
#include "engine/kernels/dsp_fx_slot.h"
#include "engine/kernels/dsp_sample_rate_converter.h"

#include <cstddef>
#include <cstdint>

struct dsp_phy_simple_eq {
    float o = 0.0f;     // high-pass: the low part it removes
    float c_hp = 0.0f;
    float y = 0.0f;     // low-pass output
    float c_lp = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;  // band filter: band-pass and low-pass states
    float scale = 0.0f;  // input scale of the band, 2 sqrt(damping)
    float damping = 0.0f;
    float g = 0.0f;

    // All controls 0..1: the low-pass from 200 Hz to 6600 Hz and the high-pass from 80 Hz to
    // 1280 Hz (both rising with the square of their control), the peak from 80 Hz to
    // 6280 Hz, `boost` the level of the band added, `q` its narrowness (damping 1.1 at 0,
    // about 0.027 at 1).
    void process(const float* in, float* out, size_t count, float lowpass, float highpass, float peak, float boost,
                 float q);
};

struct dsp_bitcrusher {
    float held_a = 0.0f, held_b = 0.0f;
    uint64_t countdown_a = 0, countdown_b = 0;

    // 48 samples in place; depth 0..1 takes 16 bits down to 1, reduction 0..1 holds each
    // value for 1 to 48 samples.
    void process(float* block, float depth, float reduction);
};

class synth_dsp_fx_simple_eq final : public synth_dsp_fx {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_phy_simple_eq eq;
    dsp_fx_slot slot;  // send and dry/wet followers
    float lowpass = 0.0f, highpass = 0.0f, peak = 0.0f, peak_level = 0.0f, peak_width = 0.0f;  // per block
};

class synth_dsp_fx_saturating_amplifier final : public synth_dsp_fx {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_sample_rate_converter_fx<2> oversampler2;
    dsp_sample_rate_converter_fx<4> oversampler4;
    float drive = 0.0f;        // per processed sample
    float output_gain = 0.0f;  // per processed sample
    float input = 0.0f;        // rises from 0 to 1 after construction
    synth_dsp_fx_dry_wet mix;
};

class synth_dsp_fx_bitcrusher final : public synth_dsp_fx {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    float input = 0.0f;  // rises from 0 to 1 after construction
    synth_dsp_fx_dry_wet mix;
    dsp_bitcrusher crusher;
    float depth = 0.0f, reduction = 0.0f;  // per block
};
