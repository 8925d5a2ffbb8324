#include "engine/effects/synth_dsp_fx_tone.h"

#include "engine/kernels/dsp_shaper_tables.h"

#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831855f;

// c^1 .. c^192 of the per-sample followers (c = 0.99856144): the amplifier's drive and
// output gain over a block at up to 4x, in closed form, so that the samples do not wait for
// each other.
struct follower_powers_t {
    float p[4 * SYNTH_DSP_BLOCK_SIZE];
};
constexpr follower_powers_t make_follower_powers() {
    follower_powers_t r{};
    float x = 1.0f;
    for (size_t n = 0; n < 4 * SYNTH_DSP_BLOCK_SIZE; ++n) {
        x *= SYNTH_DSP_FX_MIX_COEFFICIENT;
        r.p[n] = x;
    }
    return r;
}
constexpr follower_powers_t kFollowerPowers = make_follower_powers();

// A one-pole coefficient 2 pi f held to f = 1 Hz .. 7100 Hz (f in cycles per sample).
inline float one_pole(float f) {
    if (!(f >= 2.0833333e-5f)) f = 2.0833333e-5f;
    if (f > 0.14791666f) f = 0.14791666f;
    return kTwoPi * f;
}

inline float unit_range(float x) {
    if (!(x >= 0.0f)) return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

// Fades the wet signal in after construction: f = f c + (1 - c) per sample, rising from 0
// to 1 and staying there, here in the closed form of the mix follower.
void input_follower(float& f, const float* bus, float* wet) {
    float g[SYNTH_DSP_BLOCK_SIZE];
    synth_dsp_fx_follow(f, 1.0f, g, SYNTH_DSP_BLOCK_SIZE);
    for (size_t i = 0; i < SYNTH_DSP_BLOCK_SIZE; ++i) wet[i] = dsp_safe_sample(bus[i]) * g[i];
}

}  // namespace

void dsp_phy_simple_eq::process(const float* in, float* out, size_t count, float lowpass, float highpass, float peak,
                                float boost, float q) {
    c_lp = one_pole(0.13333334f * lowpass * lowpass + 0.004166667f);
    c_hp = one_pole(0.025f * highpass * highpass + 0.0016666667f);
    g = 0.8115781f * peak * peak + 0.010471976f;
    damping = (1.1f - 0.99f * q) * (23.76f * q + 1.0f) / (0.99f * q * (37.125f * q + 63.68f) + 1.0f);
    scale = 2.0f * std::sqrt(damping);
    // The state in locals for the loop: the output is written through a pointer, which would
    // make every member a load and a store on each sample's chain of dependencies.
    const float gain = g, d = damping, sc = scale, cl = c_lp, ch = c_hp;
    float z1 = s1, z2 = s2, lo = o, yo = y;
    for (size_t i = 0; i < count; ++i) {
        const float x = dsp_safe_sample(in[i]);
        z2 = z2 + gain * z1;
        const float hp = sc * x - (d * z1 + z2);
        z1 = z1 + gain * hp;
        const float v = x + boost * z1;
        lo = lo + (v - lo) * ch;
        yo = yo + ((v - lo) - yo) * cl;
        out[i] = yo;
    }
    s1 = z1;
    s2 = z2;
    o = lo;
    y = yo;
}

void dsp_bitcrusher::process(float* block, float depth, float reduction) {
    depth = unit_range(depth);
    reduction = unit_range(reduction);
    const float a = 16.0f - 15.0f * depth;  // bits, 16 down to 1
    const int ia = int(a);
    const float b = 47.0f * reduction + 1.0f;  // hold length, 1 to 48 samples
    const uint64_t ib = uint64_t(b);
    const uint64_t hold_b = ib < 46 ? ib : 46;
    const float hold_fraction = b - float(ib);
    // The held and cross-faded samples as 32-bit offsets from -1: in double and held below
    // 2^32, since full scale (every overload) would wrap to 0, a full-scale spike of the
    // other sign.
    uint32_t r[SYNTH_DSP_BLOCK_SIZE];
    for (size_t i = 0; i < SYNTH_DSP_BLOCK_SIZE; ++i) {
        float x = block[i];
        if (x != x) x = 0.0f;
        if (x < -1.0f) x = -1.0f;
        if (x > 1.0f) x = 1.0f;
        if (countdown_a > 0) {
            --countdown_a;
        } else {
            held_a = x;
            countdown_a = ib - 1;
        }
        if (countdown_b > 0) {
            --countdown_b;
        } else {
            held_b = x;
            countdown_b = hold_b;
        }
        const float h = held_a + (held_b - held_a) * hold_fraction;
        double v = double(h) * 2147483648.0 + 2147483648.0;
        if (!(v >= 0.0)) v = 0.0;
        if (v > 4294967295.0) v = 4294967295.0;
        r[i] = uint32_t(v);
    }
    // The resolution crossfades between ia and ia + 1 bits (at most 16) by the fraction of a.
    const uint32_t keep_more = ~uint32_t(0) << (32 - (ia < 16 ? ia + 1 : 16));
    if (ia == 1) {
        // One bit: the lower level is the sign of the sample, with a middle level for an
        // exact 0 that sits 2^-31 below it; in double, where that step is kept.
        const double fraction = double(a) - 1.0;
        for (size_t i = 0; i < SYNTH_DSP_BLOCK_SIZE; ++i) {
            const uint32_t t = r[i] < 0x7FFFFFFFu ? 0u : r[i] <= 0x80000000u ? 0x7FFFFFFFu : 0xFFFFFFFFu;
            const double high = double(r[i] & keep_more), low = double(t);
            double out = (high - low) * 4.656612873077393e-10 * fraction + low * 4.656612873077393e-10 - 1.0;
            if (out < -1.0) out = -1.0;
            if (out > 1.0) out = 1.0;
            block[i] = float(out);
        }
        return;
    }
    // At least two bits: both levels have at most 16 significant bits, so float holds them
    // exactly.
    const uint32_t keep = ~uint32_t(0) << (32 - ia);
    const float fraction = a - float(ia);
    for (size_t i = 0; i < SYNTH_DSP_BLOCK_SIZE; ++i) {
        const float low = float(r[i] & keep) * 4.656613e-10f - 1.0f;
        const float step = float((r[i] & keep_more) - (r[i] & keep)) * 4.656613e-10f;
        float out = step * fraction + low;
        if (out > 1.0f) out = 1.0f;
        block[i] = out;
    }
}

void synth_dsp_fx_simple_eq::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    constexpr float c = SYNTH_DSP_FX_CUTOFF_COEFFICIENT;
    synth_dsp_fx_smooth(lowpass, param_unit(p, 4), c);
    synth_dsp_fx_smooth(highpass, param_unit(p, 5), c);
    synth_dsp_fx_smooth(peak, param_unit(p, 6), c);
    synth_dsp_fx_smooth(peak_level, param_unit(p, 7), c);
    synth_dsp_fx_smooth(peak_width, param_unit(p, 8), c);
    // Byte 7 scales the band and byte 8 sets its width, whatever their names say.
    slot.process(bus, p.scratch[0], bus, SYNTH_DSP_BLOCK_SIZE, param_unit(p, 2), param_unit(p, 3), [&](float* wet) {
        eq.process(wet, wet, SYNTH_DSP_BLOCK_SIZE, lowpass, highpass, peak, peak_level, peak_width);
    });
}

void synth_dsp_fx_saturating_amplifier::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    float* wet = p.scratch[0];
    input_follower(input, bus, wet);
    const dsp_drive_curve_t target = dsp_drive_curve(param_unit(p, 3));
    auto stage = [&](float* x, size_t n) {
        if (n > 4 * SYNTH_DSP_BLOCK_SIZE) n = 4 * SYNTH_DSP_BLOCK_SIZE;
        const float to_drive = drive - target.gain, to_gain = output_gain - target.makeup;
        for (size_t i = 0; i < n; ++i) {
            const float d = target.gain + to_drive * kFollowerPowers.p[i];
            const float k = target.makeup + to_gain * kFollowerPowers.p[i];
            x[i] = k * soft_clip(d * x[i]);
        }
        drive = target.gain + to_drive * kFollowerPowers.p[n - 1];
        output_gain = target.makeup + to_gain * kFollowerPowers.p[n - 1];
    };
    switch (p.record[4]) {
        case 1: oversampler2.process(wet, wet, stage); break;
        case 2: oversampler4.process(wet, wet, stage); break;
        default: stage(wet, SYNTH_DSP_BLOCK_SIZE); break;
    }
    mix.process(bus, wet, param_unit(p, 2));
}

void synth_dsp_fx_bitcrusher::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    float* wet = p.scratch[0];
    synth_dsp_fx_smooth(depth, param_unit(p, 3), SYNTH_DSP_FX_CUTOFF_COEFFICIENT);
    synth_dsp_fx_smooth(reduction, param_unit(p, 4), SYNTH_DSP_FX_CUTOFF_COEFFICIENT);
    input_follower(input, bus, wet);
    crusher.process(wet, depth, reduction);
    mix.process(bus, wet, param_unit(p, 2));
}
