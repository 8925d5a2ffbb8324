/*
 * Runs the bus through a resonant filter and mixes the result with the dry signal. For a block,
 * the effect turns the cutoff byte and keyfollow into a frequency, smooths it against the previous
 * block and hands it to a block kernel. The kernel picks a loop for the mode, then recomputes the
 * coefficients for each sample along a glide from the last block's values. The filter states and
 * those last values persist between calls, so blocks must be processed in order.
 */
#include "engine/effects/synth_dsp_fx_filters.h"

#include "engine/oscillators/osc_tables.h"

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr size_t kControllerPitch = 1;  // the pitch source that keyfollow reads

// tan(w) / w for the odd polynomial that both filters use in place of the tangent.
inline float tan_factor(float w) {
    // Multiplied by w this gives w + 0.31755 w^3 + 0.2033 w^5, which is very close to tan(w) up to
    // pi/4, where it yields 1.000.
    const float w2 = w * w;
    return 1.0f + w2 * (0.31755f + 0.2033f * w2);
}

// Value of a linear glide at sample i of n, landing exactly on `to` at the last sample.
inline float glide(float from, float to, size_t i, size_t n) {
    // Returning the target itself avoids rounding error, so the next block starts its glide
    // exactly where this one ended. With n = 48, sample 0 has moved 1/48 of the way.
    if (i + 1 >= n) return to;
    return from + float(i + 1) / float(n) * (to - from);
}

template <unsigned M>
inline float svf_tap(const dsp_filter_svf_multimode& f) {
    if constexpr (M == DSP_SVF_HP2) return f.hp2();
    else if constexpr (M == DSP_SVF_BP2) return f.bp2();
    else if constexpr (M == DSP_SVF_NOTCH) return f.notch();
    else return f.lp2();
}

// The tap is resolved at compile time, so the sample loop carries no mode test. Values not listed,
// 3 among them, read the four-pole low-pass.
template <unsigned M>
inline float ladder_tap(const dsp_filter_ladder_multimode& f) {
    if constexpr (M == 0) return f.lp1();
    else if constexpr (M == 1) return f.lp2();
    else if constexpr (M == 2) return f.lp3();
    else if constexpr (M == 4) return f.hp1();
    else if constexpr (M == 5) return f.hp2();
    else if constexpr (M == 6) return f.hp3();
    else if constexpr (M == 7) return f.hp4();
    else if constexpr (M == 8) return f.bp1();
    else if constexpr (M == 9) return f.bp2();
    else if constexpr (M == 10) return f.notch();
    else if constexpr (M == 11) return f.phaser();
    else return f.lp4();
}

// The response is chosen once per block: each mode gets its own loop.
template <unsigned M>
void svf_block(dsp_filter_svf& k, const float* in, float* out, size_t n, float c, float r, bool clip) {
    for (size_t i = 0; i < n; ++i) {
        k.f.set_coefficients(glide(k.previous_cutoff, c, i, n), glide(k.previous_resonance, r, i, n));
        // The input is sanitised first because a value that is not finite would stay in the
        // integrators and spoil later samples. Reading in[i] before writing out[i] also lets both
        // be one buffer.
        k.f.process(dsp_safe_sample(in[i]), clip);
        out[i] = svf_tap<M>(k.f);
    }
}

template <unsigned M>
void ladder_block(dsp_filter_ladder& k, const float* in, float* out, size_t n, float c, float r, bool clip) {
    for (size_t i = 0; i < n; ++i) {
        k.f.set_coefficients(glide(k.previous_cutoff, c, i, n), glide(k.previous_resonance, r, i, n));
        k.f.process(dsp_safe_sample(in[i]), clip);
        out[i] = ladder_tap<M>(k.f);
    }
}


}  // namespace

void dsp_filter_svf_multimode::set_coefficients(float cutoff, float resonance) {
    // Damping is 2 at resonance 0 and crosses zero at about 0.98, where self-oscillation begins.
    k = 2.0f * (1.0f - 1.02f * resonance);
    // Written as a negated comparison so that a NaN cutoff becomes 0 as well as a negative one.
    if (!(cutoff >= 0.0f)) cutoff = 0.0f;
    if (cutoff < 0.5f) {
        const float w = cutoff * kHalfPi;
        g = w * tan_factor(w);
        h = 1.0f / (1.0f + g * (g + k));
    } else if (cutoff < 1.0f) {
        // The upper half uses tan(x) = 1 / tan(pi/2 - x), so the polynomial is not asked for
        // angles above pi/4. Both halves meet at cutoff 0.5 with g = 1.
        const float w = kHalfPi - cutoff * kHalfPi;
        g = 1.0f / (w * tan_factor(w));
        h = 1.0f / (1.0f + g * (g + k));
    } else {
        // The tangent has no finite value at cutoff 1, so fixed numbers stand in; h = 0 forces the
        // high-pass output to 0.
        g = 1.0f;
        h = 0.0f;
    }
    // Comes last because it needs both g and k. Together with h it lets process solve the feedback
    // loop for hp_ directly, without a one-sample delay.
    g_k = g + k;
}

void dsp_filter_svf::process(const float* in, float* out, size_t n, unsigned mode, float cutoff, float resonance,
                             bool clip) {
    switch (mode) {
        case DSP_SVF_HP2: svf_block<DSP_SVF_HP2>(*this, in, out, n, cutoff, resonance, clip); break;
        case DSP_SVF_BP2: svf_block<DSP_SVF_BP2>(*this, in, out, n, cutoff, resonance, clip); break;
        case DSP_SVF_NOTCH: svf_block<DSP_SVF_NOTCH>(*this, in, out, n, cutoff, resonance, clip); break;
        default: svf_block<DSP_SVF_LP2>(*this, in, out, n, cutoff, resonance, clip); break;
    }
    // Updated only after the loop, which reads the old values for its glide at every sample.
    previous_cutoff = cutoff;
    previous_resonance = resonance;
}

void dsp_filter_ladder::process(const float* in, float* out, size_t n, unsigned mode, float cutoff, float resonance,
                                bool clip) {
    switch (mode) {
        case 0: ladder_block<0>(*this, in, out, n, cutoff, resonance, clip); break;
        case 1: ladder_block<1>(*this, in, out, n, cutoff, resonance, clip); break;
        case 2: ladder_block<2>(*this, in, out, n, cutoff, resonance, clip); break;
        case 4: ladder_block<4>(*this, in, out, n, cutoff, resonance, clip); break;
        case 5: ladder_block<5>(*this, in, out, n, cutoff, resonance, clip); break;
        case 6: ladder_block<6>(*this, in, out, n, cutoff, resonance, clip); break;
        case 7: ladder_block<7>(*this, in, out, n, cutoff, resonance, clip); break;
        case 8: ladder_block<8>(*this, in, out, n, cutoff, resonance, clip); break;
        case 9: ladder_block<9>(*this, in, out, n, cutoff, resonance, clip); break;
        case 10: ladder_block<10>(*this, in, out, n, cutoff, resonance, clip); break;
        case 11: ladder_block<11>(*this, in, out, n, cutoff, resonance, clip); break;
        // Mode 3 and unknown modes share the four-pole low-pass.
        default: ladder_block<3>(*this, in, out, n, cutoff, resonance, clip); break;
    }
    previous_cutoff = cutoff;
    previous_resonance = resonance;
}

float synth_dsp_fx_filter_cutoff(const synth_dsp_fx_process_param_t& p) {
    // Keyfollow 64 is neutral, 127 moves the cutoff one semitone step (127/128) per semitone
    // of the controller's pitch, 0 the other way.
    const float keyfollow = synth_dsp_bipolar(synth_dsp_param_value(p.record[6], p.modulation));
    // With full keyfollow, a pitch 12 semitones above the reference adds 12/128 = 0.09375, which
    // is 11.9 steps on the 127-step scale.
    float x = synth_dsp_unit(synth_dsp_param_value(p.record[4], p.modulation)) +
              keyfollow * (p.pitch_sources[kControllerPitch] - p.keyfollow_reference) * 0.0078125f;
    // Also turns a NaN pitch source into 0, since converting NaN to an index would be undefined.
    if (!(x >= 0.0f)) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    // Splits the position into a table note and 1/256ths of a semitone: x = 0.5 gives 63.5, so
    // note 63 and fraction 128. Only x = 1 reaches note 127.
    const float y = 127.0f * x;
    const int note = int(y);
    int fraction = int((y - float(note)) * 256.0f);
    if (fraction > 255) fraction = 255;
    // The note table is in cycles per sample; of the factor 3, 2 converts to units of Nyquist and
    // 1.5 raises the frequency.
    return lut_note_frequency[note] * 3.0f * lut_semitone_fraction[fraction];
}

void synth_dsp_fx_filter_svf::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    // Smoothing works once per block and the kernel then glides between the smoothed values, so a
    // cutoff jump is spread over several blocks.
    synth_dsp_fx_smooth(cutoff, synth_dsp_fx_filter_cutoff(p), SYNTH_DSP_FX_CUTOFF_COEFFICIENT);
    const unsigned mode = p.record[3] < DSP_FILTER_SVF_MODES ? p.record[3] : 0;
    // Resonance is passed unsmoothed and relies on the kernel's glide alone. Clipping is on, which
    // keeps self-oscillation bounded.
    filter.process(bus, p.scratch[0], SYNTH_DSP_BLOCK_SIZE, mode, cutoff, param_unit(p, 5), true);
    mix.process(bus, p.scratch[0], param_unit(p, 2));
}

void synth_dsp_fx_filter_ladder::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    synth_dsp_fx_smooth(cutoff, synth_dsp_fx_filter_cutoff(p), SYNTH_DSP_FX_CUTOFF_COEFFICIENT);
    // The effect offers lp1 .. notch; the phaser response and anything beyond read lp1.
    const unsigned mode = p.record[3] <= 10 ? p.record[3] : 0;
    // Filtering into scratch keeps the bus intact as the dry input of the mix that follows.
    filter.process(bus, p.scratch[0], SYNTH_DSP_BLOCK_SIZE, mode, cutoff, param_unit(p, 5), true);
    mix.process(bus, p.scratch[0], param_unit(p, 2));
}
