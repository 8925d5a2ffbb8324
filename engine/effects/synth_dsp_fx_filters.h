// Resonant filter effects: "State-variable filter" (two poles; low-pass, high-pass,
// band-pass, notch) and "Ladder filter" (four stages, eleven responses). Each wraps a block
// kernel that glides cutoff and resonance linearly across the block, so a sudden change
// reaches its new value at the block's last sample without a step.
// Parameters of both: 2 dry/wet, 3 mode (raw), 4 cutoff, 5 resonance, 6 keyfollow.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/effects/synth_dsp_fx_common.h"
#include "engine/kernels/dsp_filter_ladder_multimode.h"

#include <cstddef>

// One sample of the tangent-warped two-pole state-variable filter. The first integrator
// can pass through soft_clip, which bounds its self-oscillation.
struct dsp_filter_svf_multimode {
    float s1 = 0.0f, s2 = 0.0f;  // integrator states
    float g = 0.0f, h = 0.0f, g_k = 0.0f, k = 0.0f;
    float lp_ = 0.0f, hp_ = 0.0f, bp_ = 0.0f, notch_ = 0.0f;

    // g = tan(pi/2 cutoff) by an odd polynomial on either half of the range, damping
    // k = 2 (1 - 1.02 resonance): resonance 1 gives slightly negative damping, so the filter
    // oscillates on its own.
    void set_coefficients(float cutoff, float resonance);

    float process(float x, bool clip) {
        hp_ = (x - g_k * s1 - s2) * h;
        const float v = g * hp_;
        bp_ = s1 + v;
        lp_ = s2 + g * bp_;
        notch_ = x - k * bp_;
        s1 = bp_ + v;
        if (clip) s1 = soft_clip(s1);
        s2 = lp_ + g * bp_;
        return lp_;
    }

    float lp2() const { return lp_; }
    float hp2() const { return hp_; }
    float bp2() const { return bp_; }
    float notch() const { return notch_; }
};

enum dsp_filter_svf_mode_t : unsigned { DSP_SVF_LP2 = 0, DSP_SVF_HP2 = 1, DSP_SVF_BP2 = 2, DSP_SVF_NOTCH = 3 };
inline constexpr unsigned DSP_FILTER_SVF_MODES = 4;

// The block kernels: sample i of n uses the cutoff and resonance a fraction (i + 1)/n of
// the way from the previous call's values to this call's. Cutoff is a frequency in units
// of the Nyquist frequency, resonance 0..1. A mode outside the list reads the low-pass.
struct dsp_filter_svf {
    dsp_filter_svf_multimode f;
    float previous_cutoff = 0.0f, previous_resonance = 0.0f;
    void process(const float* in, float* out, size_t n, unsigned mode, float cutoff, float resonance, bool clip);
};

struct dsp_filter_ladder {
    dsp_filter_ladder_multimode f;
    float previous_cutoff = 0.0f, previous_resonance = 0.0f;
    void process(const float* in, float* out, size_t n, unsigned mode, float cutoff, float resonance, bool clip);
};

// The cutoff both effects give their kernel for one block, before smoothing: the cutoff
// byte plus keyfollow times the controller's pitch, as a semitone index 0..127 whose
// frequency is 1.5 times that MIDI note's, in units of the Nyquist frequency (0 .. 0.784).
float synth_dsp_fx_filter_cutoff(const synth_dsp_fx_process_param_t& p);

class synth_dsp_fx_filter_svf final : public synth_dsp_fx {
public:
    synth_dsp_fx_filter_svf() { filter.f.g = 1.0f; }
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_filter_svf filter;
    float cutoff = 0.0f;  // per-block follower
    synth_dsp_fx_dry_wet mix;
};

class synth_dsp_fx_filter_ladder final : public synth_dsp_fx {
public:
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_filter_ladder filter;
    float cutoff = 0.0f;  // per-block follower
    synth_dsp_fx_dry_wet mix;
};
