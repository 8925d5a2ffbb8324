#include "engine/modulators/synth_dsp_mod_transform.h"

#include "engine/modulators/synth_dsp_mod_tables.h"
#include "engine/synth_dsp_tables.h"

#include <cmath>

namespace {

constexpr float PER_127 = 0.007874016f;

// One of the 65-point curves at y in 0..1.
float curve_at(const float* table, float y) {
    const float pos = 63.0f * y;
    const int i = int(pos);  // 0..63; entry 64 repeats 1.0
    return table[i] + (table[i + 1] - table[i]) * (pos - float(i));
}

// One of the 129-entry tables indexed by a byte value, at q held to 0..127 and interpolated.
float byte_table_at(const float* table, float q) {
    if (!(q > 0.0f)) q = 0.0f;
    if (q > 127.0f) q = 127.0f;
    const int i = int(q);
    return table[i] + (table[i + 1] - table[i]) * (q - float(i));
}

// The interval of bytes 2 (minimum) and 3 (maximum) as P/127; a reversed interval mirrors x.
struct interval {
    float lo, hi;
};
interval mirrored_interval(float lo, float hi, float& x) {
    const float mn = lo < hi ? lo : hi, mx = lo < hi ? hi : lo;
    if (hi < lo) x = mx - x + mn;
    return {mn, mx};
}

// Wraps x into mn..mx. The remainder is formed in double precision, so that a large input
// neither loses the interval nor loops; `odd` tells whether x lay an odd number of interval
// widths away (for folding). A zero-width interval passes x through.
float wrap_into(float x, float mn, float mx, bool* odd) {
    if (odd != nullptr) *odd = false;
    const double w = double(mx) - double(mn);
    if (!(w > 0.0) || !std::isfinite(x)) return x;
    const double t = (double(x) - double(mn)) / w;
    const double q = std::floor(t);
    if (odd != nullptr) *odd = std::fmod(std::fabs(q), 2.0) == 1.0;
    double r = std::fmod(double(x) - double(mn), w);
    if (r < 0.0) r += w;
    float out = float(double(mn) + r);
    if (out < mn) out = mn;
    if (out > mx) out = mx;
    return out;
}

}  // namespace

float synth_dsp_mod_curve_value(unsigned type, float amount, float x) {
    float y = std::fabs(x);
    if (!(y <= 1.0f)) y = y > 1.0f ? 1.0f : 0.0f;
    const bool sigmoid = type == 1;
    float a, b, w;
    if (amount < 0.5f) {
        a = curve_at(sigmoid ? synth_dsp_lut_curve_sigmoid_h : synth_dsp_lut_curve_concave, y);
        b = curve_at(synth_dsp_lut_curve_linear, y);
        w = 2.0f * amount;
    } else {
        a = curve_at(synth_dsp_lut_curve_linear, y);
        b = curve_at(sigmoid ? synth_dsp_lut_curve_sigmoid_v : synth_dsp_lut_curve_convex, y);
        w = 2.0f * amount - 1.0f;
    }
    const float r = a + (b - a) * w;
    return x < 0.0f ? -r : r;
}

float synth_dsp_mod_wrap_down(float s) {
    if (!(s > 1.0f)) return s;
    // From 2^24 on every float is a whole number, which wraps to exactly 1. Below it the
    // units are counted in double precision, where the subtraction is exact as it is for
    // each single step of 1.
    if (s >= 16777216.0f) return 1.0f;
    const double t = double(s);
    return float(t - std::ceil(t - 1.0));
}

float synth_dsp_mod_glide::step(float x, float q) {
    if (q != rate || x != target) {
        rate = q;
        target = x;
        // The glide time in blocks (0..5000) as a whole number of steps.
        steps = uint64_t(byte_table_at(dsp_lut_glide_ms, q));
        increment = steps == 0 ? 0.0f : byte_table_at(synth_dsp_lut_smoothing_reciprocal, q) * (x - output);
    }
    if (steps > 0) {
        output += increment;
        --steps;
    } else {
        output = x;
    }
    return output;
}

void synth_dsp_mod_xform::process(synth_dsp_mod_process_param_t& p) {
    float x = value_source(p, p.record[1]);
    const interval iv = mirrored_interval(param(p, 2) * PER_127, param(p, 3) * PER_127, x);
    if (!(x >= iv.lo)) x = iv.lo;
    if (x > iv.hi) x = iv.hi;
    const float y = synth_dsp_mod_curve_value(p.record[5], param_unit(p, 4), x);
    const float rate = glide.output <= y ? param(p, 6) : param(p, 7);
    p.out = glide.step(y, rate);
}

void synth_dsp_mod_curve::process(synth_dsp_mod_process_param_t& p) {
    p.out = synth_dsp_mod_curve_value(p.record[2], param_unit(p, 3), value_source(p, p.record[1]));
}

void synth_dsp_mod_quantize::process(synth_dsp_mod_process_param_t& p) {
    const float steps = param(p, 2);
    const float n = steps >= 3.0f ? std::floor(steps) : 2.0f;  // output levels from 0 to 1
    const float e = n - 1.0f;
    p.out = std::round(value_source(p, p.record[1]) * e) / e;
}

void synth_dsp_mod_polarize::process(synth_dsp_mod_process_param_t& p) {
    const float x = value_source(p, p.record[1]);
    p.out = p.record[2] != 0 ? 0.5f * x + 0.5f : 2.0f * x - 1.0f;
}

void synth_dsp_mod_smooth::process(synth_dsp_mod_process_param_t& p) {
    const float x = value_source(p, p.record[1]);
    const float rise = param_unit(p, 2);
    const float fall = p.record[5] != 0 ? rise : param_unit(p, 3);
    if (trigger_fired(p, p.record[6])) {
        linear.output = x;
        linear.steps = 0;
        exponential = x;
    }
    linear.step(x, 127.0f * (x >= linear.output ? rise : fall));
    const float c = byte_table_at(synth_dsp_lut_exp_glide, 127.0f * (x >= exponential ? rise : fall));
    exponential = (exponential - x) * c + x;
    p.out = p.record[4] != 0 ? linear.output : exponential;
}

void synth_dsp_mod_accumulate::process(synth_dsp_mod_process_param_t& p) {
    const float x = value_source(p, p.record[1]);
    const float g = param(p, 2), f = param(p, 3);
    // The low-pass that the increment is measured against: none (the increment is 0) at the
    // top of the filter range.
    const float h = f >= 127.0f ? 0.0f : 127.0f - f * 0.9921875f;
    const float c = byte_table_at(synth_dsp_lut_exp_glide, h);
    const float l = x * (g < 127.0f ? g * 0.001953125f : 0.25f);  // gain 0..25 %
    lowpassed = l + (lowpassed - l) * c;
    const float i = std::fabs(lowpassed - l);

    if (trigger_fired(p, p.record[5])) accumulator = 0.0f;
    const unsigned r = p.record[4];
    float s;
    if (r == 3 && falling) {
        s = accumulator - i;
        if (s < 0.0f) {
            falling = false;
            s = -s;
        }
    } else {
        if (r != 3) falling = false;
        s = accumulator + i;
    }
    if (s >= 1.0f && r <= 3) {
        bool fire = true;
        switch (r) {
            case 0:  // saturate: fires once on reaching the top
                fire = accumulator != 1.0f;
                s = 1.0f;
                break;
            case 1:  // reset
                s = 0.0f;
                break;
            case 2:  // wrap
                s = synth_dsp_mod_wrap_down(s);
                break;
            default:  // fold: turn back down
                falling = true;
                s = 2.0f - s;
                break;
        }
        if (fire) fire_trigger(p, p.record[6]);
    }
    accumulator = s;
    p.out = s;
}

void synth_dsp_mod_lut16::process(synth_dsp_mod_process_param_t& p) {
    float x = value_source(p, p.record[1]);
    if (!(x > 0.0f)) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    // The table size is a raw byte: a stored 0 or anything above 16 is held to 1..16.
    unsigned n = p.record[2];
    if (n < 1) n = 1;
    if (n > 16) n = 16;
    const float pos = x * float(n - 1);
    const unsigned i = unsigned(pos);  // 0..15
    const float vi = param_unit(p, 4 + i);
    if (p.record[3] == 1 && i <= 14)
        p.out = vi + (param_unit(p, 5 + i) - vi) * (pos - float(i));
    else
        p.out = vi;
}

void synth_dsp_mod_clamp::process(synth_dsp_mod_process_param_t& p) {
    float x = value_source(p, p.record[1]);
    const interval iv = mirrored_interval(param(p, 2) * PER_127, param(p, 3) * PER_127, x);
    p.out = !(x >= iv.lo) ? iv.lo : (x < iv.hi ? x : iv.hi);
}

void synth_dsp_mod_wrap::process(synth_dsp_mod_process_param_t& p) {
    float x = value_source(p, p.record[1]);
    const interval iv = mirrored_interval(param(p, 2) * PER_127, param(p, 3) * PER_127, x);
    p.out = wrap_into(x, iv.lo, iv.hi, nullptr);
}

void synth_dsp_mod_fold::process(synth_dsp_mod_process_param_t& p) {
    float x = value_source(p, p.record[1]);
    const interval iv = mirrored_interval(param(p, 2) * PER_127, param(p, 3) * PER_127, x);
    bool odd = false;
    const float w = wrap_into(x, iv.lo, iv.hi, &odd);
    p.out = odd ? iv.lo + iv.hi - w : w;
}

void synth_dsp_mod_lerp::process(synth_dsp_mod_process_param_t& p) {
    const float a = value_source(p, p.record[1]), b = value_source(p, p.record[2]);
    const float t = value_source(p, p.record[3]);
    p.out = a + (b - a) * t;
}

void synth_dsp_mod_morph::process(synth_dsp_mod_process_param_t& p) {
    float p1 = param_unit(p, 1), p2 = param_unit(p, 2);
    p1 = p1 < 0.001f ? 0.001f : (p1 > 0.998f ? 0.998f : p1);
    p2 = p2 < 0.002f ? 0.002f : (p2 > 0.999f ? 0.999f : p2);
    if (p1 == p2) p1 = p2 - 0.01f;
    const float lo = p1 < p2 ? p1 : p2, hi = p1 < p2 ? p2 : p1;
    const float m1 = param_bipolar(p, 4), m2 = param_bipolar(p, 5), m3 = param_bipolar(p, 6), m4 = param_bipolar(p, 7);
    const float t = value_source(p, p.record[3]);
    if (t < lo)
        p.out = m1 + (m2 - m1) * t / lo;
    else if (t < hi)
        p.out = m2 + (m3 - m2) * (t - lo) / (hi - lo);
    else
        p.out = m3 + (m4 - m3) * (t - hi) / (1.0f - hi);
}

void synth_dsp_mod_calculate::process(synth_dsp_mod_process_param_t& p) {
    float a = value_source(p, p.record[1]);
    for (unsigned k = 2; k <= 6; k += 2) {
        const float x = value_source(p, p.record[k + 1]);
        switch (p.record[k]) {
            case 0: a += x; break;
            case 1: a -= x; break;
            case 2: a *= x; break;
            case 3: a = x < a ? x : a; break;
            case 4: a = x > a ? x : a; break;
            default: break;
        }
    }
    // Held to -1..1; an overflow that leaves no number gives 0.
    p.out = std::isnan(a) ? 0.0f : (a < -1.0f ? -1.0f : (a > 1.0f ? 1.0f : a));
}
