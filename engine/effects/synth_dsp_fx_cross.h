// Two-input drive and cross-modulation effects: each drives this bus and the other bus
// through its own saturating gain stage (a soft clipper with a level-keeping makeup), then
// combines the two: "Cross-fader with drive" mixes them by an equal-power law,
// "Cross-folder" folds their sum through a fold curve, "Ring modulator" multiplies them
// (digitally, or as a diode ring in analog mode), "XOR modulator" combines the bits of
// their positive halves and "CMP modulator" blends between comparisons of the two. Every
// one can run at 2x or 4x the engine rate.
// Parameters: Cross-fader with drive 2 gain, 3 gain 2, 4 dry/wet, 5 mix, 6 oversampling
// (raw); the others 2 dry/wet, 3 gain, 4 gain 2, 5 the combining control (fold amount,
// gain boost, bits to XOR, operator), 6 oversampling (raw); the ring modulator reads its
// analog switch raw at 6 and oversampling at 7.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/effects/synth_dsp_fx_common.h"
#include "engine/kernels/dsp_sample_rate_converter.h"

#include <cstddef>

// One bus's saturating gain stage: gain g into the soft clipper and makeup m after it, both
// per-sample followers of the drive curve at the bus's gain parameter.
struct synth_dsp_fx_cross_drive {
    float gain = 0.0f;
    float makeup = 0.0f;
    // Shapes x[0..n) in place (n at most 192) towards the curve at normalised gain `unit`.
    void process(float* x, size_t n, float unit);
};

// What the five share: the two-input converters, one gain stage per bus, the dry/wet
// follower, and the block that runs them.
class synth_dsp_fx_cross : public synth_dsp_fx {
public:
    dsp_sample_rate_converter_fx2<2> oversampler2;
    dsp_sample_rate_converter_fx2<4> oversampler4;
    synth_dsp_fx_cross_drive drive_this;
    synth_dsp_fx_cross_drive drive_other;
    synth_dsp_fx_dry_wet mix;

protected:
    // Record bytes of a type's parameters.
    struct layout_t {
        unsigned dry_wet, gain, gain2, oversampling;
    };
    // Shapes both buses in work blocks of their own (this bus first), at the rate the
    // oversampling byte picks, calls combine(a, b, n) to leave the result in a, and mixes
    // it into this bus. The other bus is only read.
    template <class Combine>
    void run(synth_dsp_fx_process_param_t& p, layout_t layout, Combine&& combine);
};

class synth_dsp_fx_crossfader_drive final : public synth_dsp_fx_cross {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    float gain_other = 0.0f;
    float gain_this = 1.0f;  // a new one starts from this bus alone
};

class synth_dsp_fx_crossfolder final : public synth_dsp_fx_cross {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    float fold = 0.0f;  // per-sample follower of the fold amount squared
};

class synth_dsp_fx_ringmod final : public synth_dsp_fx_cross {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    float boost = 0.0f;  // per-sample follower of the boost curve
};

class synth_dsp_fx_xormod final : public synth_dsp_fx_cross {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    float amount = 0.0f;  // per-sample follower of the blend towards the XOR term
};

class synth_dsp_fx_cmpmod final : public synth_dsp_fx_cross {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    float oper = 0.0f;  // per-sample follower of the operator
};
