// Value transform modulators: each block they turn one or more value sources into a new
// value: limit and curve (Xform, Curve), quantize, change polarity, smooth, accumulate, look
// up, clamp, wrap, fold, interpolate and calculate.
//
// Input bytes name value sources (raw, never mapped); a reversed min/max interval mirrors
// the input. Interpolate and Interpolate (4-point) are unclamped by design: a slot that reads
// its own output through them can run away, and the voice stores a non-finite output as 0.
#pragma once

#include "engine/modulators/synth_dsp_mod.h"

#include <cstdint>

// Curve rule of the transforms: `type` 1 bends |x| (held to 1) between the horizontal
// sigmoid, the line and the vertical sigmoid, any other type between the concave curve, the
// line and the convex curve; `amount` 0..1 (0.5 the line). The sign of x is kept.
float synth_dsp_mod_curve_value(unsigned type, float amount, float x);

// Accumulate's wrap of a sum s >= 1: whole units taken away until it is at most 1 (so 1.0
// stays 1.0), in closed form however large s is.
float synth_dsp_mod_wrap_down(float s);

// A target follower over the glide tables: a constant target is reached on a straight line
// in the glide time of the rate byte (in blocks), and a target that moves every block is
// approached by 1/time of the remaining distance per block. Rate 0 follows at once.
struct synth_dsp_mod_glide {
    float output = 0.0f;
    float rate = 0.0f;       // the rate byte the steps were counted for
    uint64_t steps = 0;      // steps left
    float increment = 0.0f;  // per step
    float target = 0.0f;

    // One step towards `target` at rate byte `rate` (0..127, fractions interpolate).
    float step(float target, float rate);
};

class synth_dsp_mod_xform final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
    synth_dsp_mod_glide glide;
};

class synth_dsp_mod_curve final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
};

class synth_dsp_mod_quantize final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
};

class synth_dsp_mod_polarize final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
};

class synth_dsp_mod_smooth final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
    synth_dsp_mod_glide linear;  // the linear branch
    float exponential = 0.0f;    // the one-pole branch
};

class synth_dsp_mod_accumulate final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
    float lowpassed = 0.0f;  // the low-passed, scaled input
    float accumulator = 0.0f;
    bool falling = false;    // folding back down
};

class synth_dsp_mod_lut16 final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
};

class synth_dsp_mod_clamp final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
};

class synth_dsp_mod_wrap final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
};

class synth_dsp_mod_fold final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
};

class synth_dsp_mod_lerp final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
};

class synth_dsp_mod_morph final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
};

class synth_dsp_mod_calculate final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t& p) override;
};
