#include "engine/effects/synth_dsp_fx_cross.h"

#include "engine/kernels/dsp_shaper_tables.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr size_t kMaxSamples = 4 * SYNTH_DSP_BLOCK_SIZE;

// The per-sample follower state = (state - target) c + target over n samples (up to 192
// at 4x), in closed form a block of 48 at a time: g[i] is its value at sample i.
inline void follow(float& state, float target, float* g, size_t n) {
    for (size_t at = 0; at < n; at += SYNTH_DSP_BLOCK_SIZE) {
        const size_t m = n - at < SYNTH_DSP_BLOCK_SIZE ? n - at : SYNTH_DSP_BLOCK_SIZE;
        synth_dsp_fx_follow(state, target, g + at, m);
    }
}

// The comparisons below work on the float bit patterns: integer compares and selects
// compile to conditional moves, where the float ones would branch on the signal (and
// mispredict on every other sample of a noisy one).
inline int32_t bits_of(float x) { return std::bit_cast<int32_t>(x); }
inline float float_of(int32_t b) { return std::bit_cast<float>(b); }

// max(x, 0): negative values (and -0) give +0.
inline float positive_part(float x) {
    const int32_t b = bits_of(x);
    return float_of(b > 0 ? b : 0);
}

// A value held to 0..1; a value that is not a number reads 0 or 1 by its sign bit.
inline float unit_clamp(float x) {
    const int32_t b = bits_of(positive_part(x));
    constexpr int32_t one = 0x3f800000;
    return float_of(b < one ? b : one);
}

// a where c holds, else b, by masks (compilers keep a select on a compare of the signal
// as a branch more often than not).
inline int32_t select_bits(bool c, int32_t a, int32_t b) {
    const int32_t m = -int32_t(c);
    return (a & m) | (b & ~m);
}

// A key that orders floats as their values do (-0 just below +0), for the lower of two.
inline int32_t order_key(float x) {
    const int32_t b = bits_of(x);
    return b ^ ((b >> 31) & 0x7fffffff);
}

// The diode ring's branch: 0.04324766 (2 max(|u| - 0.667, 0))^2 with the sign of u.
inline float diode(float u) {
    const float e = positive_part(std::fabs(u) - 0.667f);
    return std::copysign(0.04324766f * (4.0f * e * e), u);
}

}  // namespace

void synth_dsp_fx_cross_drive::process(float* x, size_t n, float unit) {
    const dsp_drive_curve_t target = dsp_drive_curve(unit);
    float g[kMaxSamples], m[kMaxSamples];
    follow(gain, target.gain, g, n);
    follow(makeup, target.makeup, m, n);
    for (size_t i = 0; i < n; ++i) x[i] = m[i] * soft_clip(g[i] * x[i]);
}

template <class Combine>
void synth_dsp_fx_cross::run(synth_dsp_fx_process_param_t& p, layout_t layout, Combine&& combine) {
    float* bus = this_bus(p);
    const float* other = other_bus(p);
    float* a = p.scratch[0];
    float* b = p.scratch[1];
    // Non-numbers and huge values are held before they reach the converters' histories.
    for (size_t i = 0; i < SYNTH_DSP_BLOCK_SIZE; ++i) {
        a[i] = dsp_safe_sample(bus[i]);
        b[i] = dsp_safe_sample(other[i]);
    }
    const float gain = param_unit(p, layout.gain);
    const float gain2 = param_unit(p, layout.gain2);
    auto kernel = [&](float* x, float* y, size_t n) {
        if (n > kMaxSamples) n = kMaxSamples;
        drive_this.process(x, n, gain);
        drive_other.process(y, n, gain2);
        combine(x, y, n);
    };
    switch (p.record[layout.oversampling]) {
        case 1: oversampler2.process(a, b, a, kernel); break;
        case 2: oversampler4.process(a, b, a, kernel); break;
        default: kernel(a, b, SYNTH_DSP_BLOCK_SIZE); break;
    }
    mix.process(bus, a, param_unit(p, layout.dry_wet));
}

void synth_dsp_fx_crossfader_drive::process(synth_dsp_fx_process_param_t& p) {
    const dsp_crossfade_gains_t target = dsp_crossfade_gains(param_unit(p, 5));
    run(p, {4, 2, 3, 6}, [&](float* x, const float* y, size_t n) {
        float go[kMaxSamples], gt[kMaxSamples];
        follow(gain_other, target.other, go, n);
        follow(gain_this, target.self, gt, n);
        for (size_t i = 0; i < n; ++i) x[i] = gt[i] * x[i] + go[i] * y[i];
    });
}

void synth_dsp_fx_crossfolder::process(synth_dsp_fx_process_param_t& p) {
    const float c = param_unit(p, 5);
    run(p, {2, 3, 4, 6}, [&](float* x, const float* y, size_t n) {
        float k[kMaxSamples];
        follow(fold, c * c, k, n);
        for (size_t i = 0; i < n; ++i) {
            const float s = x[i] + y[i] + 0.25f * x[i] * y[i];
            x[i] = dsp_crossfold((892.3747f * k[i] + 17.847494f) * s);
        }
    });
}

void synth_dsp_fx_ringmod::process(synth_dsp_fx_process_param_t& p) {
    const float c = param_unit(p, 5);
    if (p.record[6] != 0) {
        run(p, {2, 3, 4, 7}, [&](float* x, const float* y, size_t n) {
            float k[kMaxSamples];
            follow(boost, (2.0f * c - 1.0f) * c, k, n);
            for (size_t i = 0; i < n; ++i) {
                const float u1 = 2.0f * x[i] + y[i];
                const float u2 = y[i] - 2.0f * x[i];
                x[i] = soft_clip((24.0f * k[i] + 4.0f) * (diode(u1) + diode(u2)));
            }
        });
    } else {
        run(p, {2, 3, 4, 7}, [&](float* x, const float* y, size_t n) {
            float k[kMaxSamples];
            follow(boost, (3.0f * c - 2.0f) * c, k, n);
            for (size_t i = 0; i < n; ++i) {
                const float v = (8.0f * k[i] + 1.0f) * (4.0f * x[i] * y[i]);
                x[i] = v / (std::fabs(v) + 1.0f);
            }
        });
    }
}

void synth_dsp_fx_xormod::process(synth_dsp_fx_process_param_t& p) {
    const float c = param_unit(p, 5);
    run(p, {2, 3, 4, 6}, [&](float* x, const float* y, size_t n) {
        float k[kMaxSamples];
        follow(amount, (4.0f * c - 3.0f) * c, k, n);
        for (size_t i = 0; i < n; ++i) {
            const float o = 0.7f * (x[i] + y[i]);
            // Only the positive halves take part in the bit operation: 0..32767 each.
            const int32_t ia = int32_t(unit_clamp(x[i]) * 32767.0f);
            const int32_t ib = int32_t(unit_clamp(y[i]) * 32767.0f);
            const float bits = float(ia ^ ib) * 3.051851e-05f;
            x[i] = o + k[i] * (bits - o);
        }
    });
}

void synth_dsp_fx_cmpmod::process(synth_dsp_fx_process_param_t& p) {
    const float c = param_unit(p, 5);
    run(p, {2, 3, 4, 6}, [&](float* x, const float* y, size_t n) {
        float k[kMaxSamples];
        follow(oper, c, k, n);
        for (size_t i = 0; i < n; ++i) {
            const float a = x[i], b = y[i];
            const float fa = std::fabs(a), fb = std::fabs(b);
            // Magnitudes order as their bit patterns do.
            const int32_t ma = bits_of(fa), mb = bits_of(fb);
            const float e[4] = {
                float_of(select_bits(order_key(a) < order_key(b), bits_of(a), bits_of(b))),  // the lower
                float_of(select_bits(ma > mb, ma, mb)),  // the larger magnitude
                // ... negative where it is this bus's
                float_of(select_bits(mb > ma, mb, int32_t(uint32_t(ma) | 0x80000000u))),
                // this bus's magnitude, the other's where this bus is quiet
                float_of(select_bits(ma > bits_of(0.05f), ma, mb)),
            };
            // The operator blends between neighbouring comparisons: 0..2.995, index 0..2.
            float position = 2.995f * k[i];
            if (!(position > 0.0f)) position = 0.0f;
            if (position > 2.995f) position = 2.995f;
            int j = int(position);
            if (j > 2) j = 2;
            const float t = position - float(j);
            x[i] = e[j] + t * (e[j + 1] - e[j]);
        }
    });
}
