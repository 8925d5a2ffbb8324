/*
 * Each block is worked in place in the output buffer: random words scaled by a smoothed amplitude,
 * two high-pass passes with the same settings, then a driven soft clip and an output gain. Level,
 * note and parameters become targets, and each stage moves towards its target from state kept
 * since the previous block. Blocks must therefore run in order, and an instance can carry only one
 * voice. The ramps count on blocks of 48 samples.
 */
#include "engine/oscillators/synth_dsp_osc_corroboree.h"

#include "engine/kernels/dsp_math.h"
#include "patch/dsp_random.h"

#include <bit>
#include <cstdint>

namespace {

constexpr size_t kBlock = SYNTH_DSP_OSC_BLOCK_SIZE;
constexpr float kStep = 1.0f / 48.0f;

// Noise amplitude and cutoff factor of a level, 16 points over 0..1 and a closing 0.
constexpr float kAmplitude[17] = {0.0f,     0.00039f, 0.00293f, 0.00947f, 0.02177f, 0.04154f,
                                  0.07043f, 0.11006f, 0.16201f, 0.22785f, 0.30912f, 0.40736f,
                                  0.52408f, 0.66077f, 0.81892f, 1.0f,     0.0f};
constexpr float kCutoff[17] = {0.0f,    0.1318f,  0.22141f, 0.29989f, 0.37192f, 0.43951f,
                               0.50376f, 0.56535f, 0.62476f, 0.68232f, 0.7383f,  0.79288f,
                               0.84622f, 0.89845f, 0.94968f, 1.0f,     0.0f};

// The curve at x (held to 0..1), linear between its 16 points.
inline float curve(const float* table, float x) {
    // At x = 1, p is 15 and the closing 0 is read with weight 0, so the 17th entry must exist. At
    // 0.5, p is 7.5 and kAmplitude gives 0.136, halfway between 0.11006 and 0.16201.
    float p = 15.0f * x;
    if (!(p > 0.0f)) p = 0.0f;
    if (p > 15.0f) p = 15.0f;
    const int i = int(p);
    return table[i] + (p - float(i)) * (table[i + 1] - table[i]);
}

// Fast base-2 logarithm of x/1046.5 (the exponent field and a quadratic in the mantissa):
// the filters' cutoff is about 0.0105 of the Nyquist frequency at 1046.5 Hz and moves with it.
inline float log2_scaled(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const int exponent = int((bits >> 23) & 0xFFu);
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    return float(exponent - 128) - 10.706234f + (2.0246658f - 0.34484842f * m) * m;
}

// Approximates the tangent from 0 to pi/4, where it reaches 1; set() takes steeper angles through
// the reciprocal, so the two halves meet at w = 0.5.
inline float g_of(float x) { return x * (1.0f + x * x * (0.31755f + 0.2033f * x * x)); }

}  // namespace

void synth_dsp_osc_corroboree::svf::set(float w, float d) {
    r = d;
    if (!(w < 1.0f)) {
        g = 1.0f;
        h = 0.0f;
        r_g = g + r;
        return;
    }
    if (w < 0.5f)
        g = g_of(1.5707964f * w);
    else
        g = 1.0f / g_of(1.5707964f - 1.5707964f * w);
    h = 1.0f / (1.0f + g * (g + r));
    r_g = g + r;
}

void synth_dsp_osc_corroboree::svf::process(float* x, size_t count, float w, float d) {
    for (size_t j = 0; j < count; ++j) {
        // k reaches 1 on the 48th sample, so the coefficients land on w and d only when count is
        // 48.
        const float k = float(j + 1) * kStep;
        set(cutoff + k * (w - cutoff), damping + k * (d - damping));
        hp = (x[j] - (r_g * s1 + s2)) * h;
        bp = s1 + g * hp;
        lp = s2 + g * bp;
        notch = x[j] - r * bp;
        s1 = bp + g * hp;
        s2 = lp + g * bp;
        x[j] = hp;
    }
    cutoff = w;
    damping = d;
}

void synth_dsp_osc_corroboree::process(synth_dsp_osc_process_param_t& param) {
    const unsigned char* rec = param.record;
    float L = param.level;
    if (!(L > 0.0f)) L = 0.0f;
    if (L > 1.0f) L = 1.0f;
    float n = synth_dsp_osc_note(param) + 24.0f;
    if (n > 127.0f) n = 127.0f;
    const float f = synth_dsp_osc_frequency(n);
    float* out = param.output;

    const float a = curve(kAmplitude, L);
    dsp_random_run random(kBlock);
    for (size_t i = 0; i < kBlock; ++i) {
        amplitude_ = (amplitude_ - a) * 0.9305503f + a;
        out[i] = amplitude_ * (float(random.next()) * 2.9802322e-10f - 0.64f);
    }

    // Full level raises the cutoff 1.54 times over that of level 0. Half level raises it only
    // about 1.07 times, because the fourth power leaves 0.0625 for the curve.
    float c = fast_pow2(log2_scaled(48000.0f * f)) *
              (0.0056510414f * curve(kCutoff, L * L * L * L) + 0.010494791f);
    if (!(c > 0.0f)) c = 0.0f;
    if (c > 1.0f) c = 1.0f;
    cutoff_ = (cutoff_ - c) * 0.7078663f + c;

    const float P5 = synth_dsp_osc_param(param, rec, 5);
    // The top value 127 counts as 128, giving 0.9767. The damping r then runs from 0.089 down to
    // 0.0075, still above 0, and less damping means a sharper resonance.
    const float e = P5 >= 127.0f ? 0.9767089f : 0.93670887f + 0.0003125f * P5;
    const float r = 2.0f * (1.0f - 1.02f * e);
    filter1_.process(out, kBlock, cutoff_, r);
    filter2_.process(out, kBlock, cutoff_, r);

    // Drive 1 .. 51 over the drive byte (t is 1.0 at 127).
    const float t = synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, 4));
    const float t3 = 50.0f * t * t * t;
    drive_ = synth_dsp_osc_smooth(drive_, 1.0f + t3);
    // The gain falls from 0.464 to 0.1566 while t3 climbs to 1, at t of about 0.27; beyond that,
    // more drive adds clipping without a further cut.
    const float o = 0.464f - 0.3074f * (t3 < 1.0f ? t3 : 1.0f);
    gain_ = synth_dsp_osc_smooth(gain_, o);
    for (size_t j = 0; j < kBlock; ++j) {
        const float k = float(j + 1) * kStep;
        const float x = soft_clip(out[j] * (drive_previous_ + k * (drive_ - drive_previous_)));
        out[j] = x * (gain_previous_ + k * (gain_ - gain_previous_));
    }
    drive_previous_ = drive_;
    gain_previous_ = gain_;
}
