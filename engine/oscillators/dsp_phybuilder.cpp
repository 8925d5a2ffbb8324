/*
 * Renders a wind-like physical model one block at a time: a noisy, modulated breath signal drives
 * a nonlinear mouthpiece, whose output circulates through two delay lines. At block rate the
 * model's parameters are copied, offset by key scales and mappings, and clamped; the pitch
 * correction is then looked up from them, because it reads three of the final values. The sample
 * loop computes excitation, feedback, mouthpiece, all-pass and delay lines in that order, so the
 * line outputs act on the excitation one sample later. The block then passes through optional
 * biquads, the release gain and an optional edge voice that takes over outside the key range.
 * State lives in the core and in a caller-supplied buffer, which must be set up by a reset before
 * sound is produced.
 */
#include "engine/oscillators/dsp_phybuilder.h"

#include "engine/kernels/dsp_interpolate.h"
#include "engine/kernels/dsp_math.h"
#include "engine/oscillators/synth_dsp_osc.h"
#include "engine/synth_dsp_tables.h"
#include "patch/dsp_random.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr float kPi = 3.14159265358979f;
// About 347 samples bring the remaining distance down to 1/e; the slower kLevel below needs about
// 695.
constexpr float kControl = 0.99712497f;  // per-sample follower of the slower controls
constexpr float kLevel = 0.99856144f;    // per-sample follower of gains and blends
// Masking replaces a modulo, so the line size must be a power of two.
constexpr uint32_t kMask = DSP_PHYBUILDER_LINE_SIZE - 1;
// Blocks after a trigger in which the output stays silent while the bore settles.
constexpr uint32_t kSettleBlocks = 16;

// Held to 0..1; a value that is not a number reads 0.
inline float clamp01(float x) {
    if (!(x > 0.0f)) return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

inline float clamp(float x, float lo, float hi) {
    if (!(x > lo)) return lo;  // also NaN
    return x < hi ? x : hi;
}

inline float bipolar(float p) { return 2.0f * p - 1.0f; }

// The larger of x and a floor; a value that is not a number gives the floor. (std::fmax is a
// library call here, and these run per sample.)
inline float at_least(float x, float floor) { return x > floor ? x : floor; }

// Frequency of a fractional MIDI note in cycles per sample.
inline float note_frequency(float m) { return synth_dsp_osc_frequency(clamp(m, 0.0f, 127.0f)); }

// One-pole coefficient of a note: 2 pi f, held to 1/2400..1/3.
inline float one_pole(float m) { return clamp(2.0f * kPi * note_frequency(m), 1.0f / 2400.0f, 1.0f / 3.0f); }

// Position of t in a range; a range of zero width is a step at its value.
inline float unit_position(float x, float lo, float hi) {
    if (hi == lo) return x >= lo ? 1.0f : 0.0f;
    return clamp01((x - lo) / (hi - lo));
}

inline float sine1024(float phase) { return lut_sine_interpolate(phase); }

// The control LFOs' 128-step sine: every eighth point of lut_sine, read linearly between them.
inline float sine128(float phase) {
    float x = phase * 128.0f;
    // Holding x below 128 keeps k at 127 or less, so the second read ends at lut_sine[1024]. A
    // phase of 0.25 gives x = 32 and reads point 256 exactly.
    x = clamp(x, 0.0f, 127.999f);
    const int k = int(x);
    const float a = lut_sine[8 * k], b = lut_sine[8 * k + 8];
    return a + (b - a) * (x - float(k));
}

// Polynomial approximation of tan(x) for x in 0..pi/2 as the filter prewarping uses it.
inline float tan_approx(float x) {
    // The result is 1.0 at pi/4 and about 4.75 at pi/2, where the true tangent has no finite
    // value, so reciprocals taken from it stay well behaved there.
    const float x2 = x * x;
    return ((x2 * 0.2033f + 0.31755f) * x2 + 1.0f) * x;
}

// One subtraction is enough only while the step added is at most 1. A phase of exactly 1.0 is left
// as it is.
inline float wrap1(float phase) { return phase > 1.0f ? phase - 1.0f : phase; }

// Sample `delay` samples back (1 = the most recent write); outside the line it is 0.
inline float tap(const float* line, uint32_t write, int delay) {
    // A delay equal to the line size is the oldest sample, in the slot that the next write
    // replaces, so reads must come before the write.
    if (delay < 1 || delay > int(DSP_PHYBUILDER_LINE_SIZE)) return 0.0f;
    return line[(write - uint32_t(delay)) & kMask];
}

// Reads between samples, linearly or with a cubic. For a delay of 10.25 the linear form blends
// taps 10 and 11 by 0.25, and the cubic form also uses taps 9 and 12.
template <bool Linear>
[[gnu::always_inline]] inline float read_line(const float* line, uint32_t write, float delay) {
    // Held before the conversion; far beyond the line every tap reads 0 anyway.
    delay = clamp(delay, 0.0f, 8192.0f);
    const int d = int(delay);
    const float t = delay - float(d);
    if (Linear) {
        const float a = tap(line, write, d), b = tap(line, write, d + 1);
        return a + (b - a) * t;
    }
    // With these bounds the four taps are known to lie inside the line, so the range checks in tap
    // can be skipped.
    if (d >= 2 && d + 2 <= int(DSP_PHYBUILDER_LINE_SIZE)) {
        return dsp_interpolate_cubic(line[(write - uint32_t(d - 1)) & kMask], line[(write - uint32_t(d)) & kMask],
                                     line[(write - uint32_t(d + 1)) & kMask], line[(write - uint32_t(d + 2)) & kMask], t);
    }
    return dsp_interpolate_cubic(tap(line, write, d - 1), tap(line, write, d), tap(line, write, d + 1),
                                 tap(line, write, d + 2), t);
}

// Advances a rise-and-fall ramp by one call, which here means one block. With rise = 4 it returns
// 0, 0.25, 0.5, 0.75, 1, then 1 once more as it turns to falling. A trigger restarts it from 0
// even in mid-ramp, and an idle ramp returns 0. Both durations must be above zero because they
// divide the counter.
float ramp_step(dsp_phybuilder_core::ramp_t& r, bool trigger) {
    if (trigger) {
        r.active = true;
        r.rising = true;
        r.counter = 0.0f;
    }
    if (!r.active) return 0.0f;
    const float v = r.counter / (r.rising ? r.rise : r.fall);
    r.counter += 1.0f;
    if (v > 1.0f) {
        r.counter = 0.0f;
        if (r.rising) {
            r.rising = false;
            return 1.0f;
        }
        r.active = false;
        return 0.0f;
    }
    return r.rising ? v : 1.0f - v;
}

}  // namespace

// ---- Waveguide step ----------------------------------------------------------------------

struct dsp_phybuilder_waveguide {
    // One sample of the two lines: reads the current head at `period` and, during a
    // cross-fade, the old head at `old_period`, then writes the inputs.
    template <bool Linear>
    static void process(float* const lines[2], uint32_t& write, float in0, float in1, float period, float old_period,
                        float scale, float share1, float share0, float& out0, float& out1, bool& fading, float& x,
                        float fade_step, float& old_weight, float& new_weight) {
        // The cubic read needs a neighbour on the recent side, so its delay is held to 4 samples
        // or more. The linear read may go to 0, where the missing tap counts as silence.
        const float minimum = Linear ? 0.0f : 4.0f;
        const float d0 = at_least(share0 * period * scale, minimum);
        const float d1 = at_least(period * scale * share1, minimum);
        float r0 = read_line<Linear>(lines[0], write, d0);
        float r1 = read_line<Linear>(lines[1], write, d1);
        if (fading) {
            const float o0 = read_line<Linear>(lines[0], write, at_least(share0 * old_period * scale, minimum));
            const float o1 = read_line<Linear>(lines[1], write, at_least(old_period * scale * share1, minimum));
            // The weights run from 1 and 0 at x = 0 to 0 and 1 at x = 1, bending slightly below a
            // straight line: at x = 0.5 both are 0.4375. They are also handed back to the caller,
            // which uses the new weight to blend its two output filters.
            const float y = 1.0f - x;
            old_weight = (y * y - y) * 0.25f + y;
            new_weight = (x * x - x) * 0.25f + x;
            x += fade_step;
            if (!(x < 1.0f)) fading = false;
            r0 = o0 * old_weight + r0 * new_weight;
            r1 = o1 * old_weight + r1 * new_weight;
        } else {
            old_weight = 0.0f;
            new_weight = 1.0f;
        }
        // Both lines share one write index, so it may advance only after both inputs are stored.
        lines[0][write] = in0;
        lines[1][write] = in1;
        write = (write + 1) & kMask;
        out0 = r0;
        out1 = r1;
    }
};

// ---- Curves and pitch correction -------------------------------------------------------

float dsp_phybuilder_curve(float t, float c) {
    // The sign is dropped here, so callers that need it put it back themselves. A value that is
    // not finite reads as 0.
    float a = std::fabs(t);
    if (!std::isfinite(a)) a = 0.0f;
    const float x = (a < 1.0f ? a : 1.0f) * 63.0f;
    // An input of 1 gives i = 63 and still reads entry 64, so the curve tables need 65 points.
    const int i = int(x);
    const float f = x - float(i);
    auto at = [&](const float* curve) { return curve[i] + (curve[i + 1] - curve[i]) * f; };
    c = clamp01(c);
    const float lin = at(synth_dsp_lut_curve_linear);
    // At c = 0.25 the result is halfway between the concave curve and the line. At 0.5 the second
    // branch gives the line itself, so the two halves join without a jump.
    if (c < 0.5f) {
        const float cc = at(synth_dsp_lut_curve_concave);
        return cc + (lin - cc) * (2.0f * c);
    }
    const float cv = at(synth_dsp_lut_curve_convex);
    return lin + (cv - lin) * (2.0f * c - 1.0f);
}

// Returns the tuning offset in semitones for a pitch and a level. The table has one row per key
// counted from low_key and three columns for three levels; the result blends two columns within
// two neighbouring rows. Without a table the offset is 0.
float dsp_phybuilder_pitch_correction(const dsp_phybuilder_model_t& model, float pitch, float level,
                                      const float* params) {
    if (!model.pitch_table) return 0.0f;
    float e;
    if (pitch < float(model.low_key)) e = 0.0f;
    else if (pitch > float(model.high_key)) e = float(model.high_key) - float(model.low_key);
    else e = pitch - float(model.low_key);
    e = clamp(e, 0.0f, float(DSP_PHYBUILDER_KEY_POSITIONS - 1));
    const float z[3] = {params[49], params[50], params[51]};
    unsigned lo, hi;
    // Params 49 to 51 hold the levels of the three columns. With levels 0.2, 0.5 and 0.9, an input
    // level of 0.35 picks columns 0 and 1 and u = 0.5. Above the third level both columns are 2,
    // so u no longer matters; below the first, u is held at 0.
    if (level <= z[0] || level <= z[1]) lo = 0, hi = 1;
    else if (level > z[2]) lo = 2, hi = 2;
    else lo = 1, hi = 2;
    const float u = unit_position(level, z[lo], z[hi]);
    const unsigned i = unsigned(e);
    // The upper row stops at 83, so a position on the last row blends that row with itself.
    const unsigned i2 = (i < 82 ? i : 82) + 1;
    const dsp_phybuilder_pitch_row_t* rows = model.pitch_table;
    const float a = float(rows[i][lo]) + float(rows[i][hi] - rows[i][lo]) * u;
    const float b = float(rows[i2][lo]) + float(rows[i2][hi] - rows[i2][lo]) * u;
    // The table counts hundredths of a semitone: an entry of 50 raises the pitch by 0.5.
    return (a + (b - a) * (e - float(i))) * 0.01f;
}

// ---- Handle ------------------------------------------------------------------------------

void dsp_phybuilder::reset(unsigned char* core, unsigned char* buffer) {
    // The core is built inside the caller's memory and the handle keeps only a pointer, so both
    // memory blocks must stay alive and suitably aligned for as long as the handle is used.
    core_ = new (core) dsp_phybuilder_core();
    core_->init(buffer);
}

void dsp_phybuilder::process(const dsp_phybuilder_model_t& model, const dsp_phybuilder_in_t& in,
                             const dsp_phybuilder_macros_t& macros, float* out) {
    // Until a reset has supplied a core, the block is filled with silence.
    if (!core_) {
        std::memset(out, 0, SYNTH_DSP_OSC_BLOCK_SIZE * sizeof(float));
        return;
    }
    core_->process(model, in, macros, out);
}

// ---- Core --------------------------------------------------------------------------------

void dsp_phybuilder_core::init(unsigned char* buffer) {
    // This clears the whole object, including any defaults set at construction, so the non-zero
    // starting values must be assigned after it.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    std::memset(buffer, 0, DSP_PHYBUILDER_BUFFER_BYTES);
    lines[0] = reinterpret_cast<float*>(buffer);
    lines[1] = reinterpret_cast<float*>(buffer) + DSP_PHYBUILDER_LINE_SIZE;
    // The first block steps the ramps before their durations are computed, so these must not be
    // zero.
    for (ramp_t& r : ramps) r.rise = r.fall = 1.0f;
    release_duration = 1.0f;
    edge_frequency = 0.001f;
    // Starting at the ceiling means that no settling period runs until the first trigger.
    blocks_since_trigger = 65535;
    new_weight = 1.0f;
}

void dsp_phybuilder_core::process(const dsp_phybuilder_model_t& model, const dsp_phybuilder_in_t& in,
                                  const dsp_phybuilder_macros_t& macros, float* out) {
    // A trigger is the step from no gate to gate. A note change while level and pitch stay above
    // zero therefore moves the pitch without restarting the ramps or the settling period.
    const bool gate = in.level > 0.0f && in.pitch > 0.0f;
    const bool trigger = gate && !previous_gate;
    previous_gate = gate;
    float params[DSP_PHYBUILDER_PARAM_COUNT];
    apply_keyscales_mappings(model, in, trigger, macros, params);
    const float correction = dsp_phybuilder_pitch_correction(model, in.pitch, in.level, params);
    process(model, in, trigger, correction, params, out);
}

void dsp_phybuilder_core::apply_keyscales_mappings(const dsp_phybuilder_model_t& model, const dsp_phybuilder_in_t& in,
                                                   bool trigger, const dsp_phybuilder_macros_t& macros, float* params) {
    // The model is left untouched: key scales and mappings add to this copy, and the sums may
    // leave 0..1 until the clamp at the end. For example 0.8 + 0.5 - 0.4 gives 0.9, which clamping
    // after each step would turn into 0.6.
    std::memcpy(params, model.params, DSP_PHYBUILDER_PARAM_COUNT * sizeof(float));

    if (model.key_scales) {
        // The pitch is bounded before the integer conversion, which is undefined for values that
        // do not fit.
        const float pitch = clamp(in.pitch, -1.0f, 256.0f);
        const int k = int(pitch);
        for (size_t r = 0; r < model.key_scale_count; ++r) {
            const dsp_phybuilder_key_scale_t& ks = model.key_scales[r];
            if (ks.count == 0 || ks.target >= DSP_PHYBUILDER_PARAM_COUNT) continue;
            const unsigned count = ks.count < 8 ? ks.count : 8;
            unsigned j = 0;
            // Finds the last breakpoint at or below the key, which relies on ascending keys. With
            // breakpoints at 40 and 60, a pitch of 45 lies a quarter of the way between their
            // values. Below the first or above the last breakpoint the end value is held.
            if (k >= int(ks.keys[0])) {
                for (unsigned n = 0; n < count; ++n) {
                    if (int(ks.keys[n]) > k) break;
                    j = n;
                }
            }
            const unsigned ja = j < count - 1 ? j : count - 1;
            const unsigned jb = j + 1 < count - 1 ? j + 1 : count - 1;
            float value;
            // Equal keys, which include the held last breakpoint, would divide by zero in the
            // interpolation.
            if (ks.keys[ja] == ks.keys[jb]) {
                value = ks.values[ja];
            } else {
                const float t = clamp01((pitch - float(ks.keys[ja])) / (float(ks.keys[jb]) - float(ks.keys[ja])));
                value = ks.values[ja] + (ks.values[jb] - ks.values[ja]) * t;
            }
            params[ks.target] += value;
        }
    }

    // Control sources of this block.
    float sources[21];
    sources[0] = 0.0f;
    sources[1] = in.level;
    sources[2] = in.pitch;
    sources[3] = in.bend;
    sources[4] = std::fabs(in.bend);
    sources[5] = std::fmax(in.bend, 0.0f);
    sources[6] = std::fmax(-in.bend, 0.0f);
    // The ramps and LFOs advance with durations and rates computed in the previous block, because
    // the new ones depend on parameters that these sources modulate.
    sources[7] = ramp_step(ramps[0], trigger);
    sources[8] = ramp_step(ramps[1], trigger);
    for (unsigned l = 0; l < 2; ++l) {
        lfo_phase[l] += lfo_rate[l];
        lfo_phase[l] -= std::floor(lfo_phase[l]);
        // Catches a phase that is not a number, and one that rounds up to exactly 1.
        if (!(lfo_phase[l] >= 0.0f && lfo_phase[l] < 1.0f)) lfo_phase[l] = 0.0f;
    }
    sources[9] = sine128(lfo_phase[0]);
    sources[10] = std::fabs(sources[9]);
    sources[11] = sine128(lfo_phase[1]);
    sources[12] = std::fabs(sources[11]);
    for (unsigned m = 0; m < 8; ++m) sources[13 + m] = macros.values[m];
    auto source = [&](unsigned s) { return s < 21 ? sources[s] : 0.0f; };

    if (model.mappings) {
        for (size_t r = 0; r < model.mapping_count; ++r) {
            const dsp_phybuilder_mapping_t& mp = model.mappings[r];
            if (mp.source == 0 || mp.target >= DSP_PHYBUILDER_PARAM_COUNT) continue;
            const float s = source(mp.source);
            const float lo = std::fmin(mp.in_a, mp.in_b), hi = std::fmax(mp.in_a, mp.in_b);
            // The input range applies to the magnitude, and the sign returns after the curve. With
            // in_a = 1 and in_b = 0, a source of 0.25 becomes 0.75 through the reversal below.
            float t = unit_position(std::fabs(s), lo, hi);
            if (mp.in_b < mp.in_a) t = 1.0f - t;
            float y = dsp_phybuilder_curve(t, mp.curve);
            if (s < 0.0f) y = -y;
            // Source 0 reads as 0, so a mapping with scale_source 0 has a constant amount equal to
            // its offset.
            const float amount = clamp(mp.scale * source(mp.scale_source) + mp.offset, -1.0f, 1.0f);
            params[mp.target] += amount * y;
        }
    }

    for (size_t i = 0; i < DSP_PHYBUILDER_PARAM_COUNT; ++i) params[i] = clamp01(params[i]);

    // Durations are in blocks and grow exponentially from about 2 at 0 to about 8193 at 1. The
    // added 1 keeps the divisor in ramp_step above zero.
    ramps[0].rise = fast_pow2(13.0f * params[31]) + 1.0f;
    ramps[0].fall = fast_pow2(13.0f * params[32]) + 1.0f;
    ramps[1].rise = fast_pow2(13.0f * params[33]) + 1.0f;
    ramps[1].fall = fast_pow2(13.0f * params[34]) + 1.0f;
    // Rates are in cycles per block, from 2^-13.013 to 2^-0.013, so even the fastest stays just
    // below one cycle per block.
    lfo_rate[0] = fast_pow2(13.0f * params[35] - 13.013f);
    lfo_rate[1] = fast_pow2(13.0f * params[36] - 13.013f);
}

void dsp_phybuilder_core::process(const dsp_phybuilder_model_t& model, const dsp_phybuilder_in_t& in, bool trigger,
                                  float correction, const float* p, float* out) {
    // ---- Block setup ----
    const float pitch = clamp(in.pitch, 0.0f, 127.0f);
    const float level = clamp(in.level, 0.0f, 1.0f);
    // Both parameters are neutral at 0.5. With p[8] = 0.75 and p[9] = 0.5 the offset is 24
    // semitones; the extremes together reach 96 in either direction.
    const float offset = (bipolar(p[9]) * level + bipolar(p[8])) * 48.0f;
    const float q = clamp(correction + pitch + offset, 1.0f, 127.0f);
    const float f = std::fmax(note_frequency(q), 1.0f / 8192.0f);
    // The test uses the note, not the bent pitch. Outside the range L is 0, so the breath stops
    // and the release further down begins.
    const bool in_range = model.low_key <= in.note && in.note <= model.high_key;
    const float L = in_range ? level : 0.0f;

    const float w6 = one_pole(103.0f * p[6] + 24.0f), w7 = one_pole(103.0f * p[7] + 24.0f);
    const float w23 = one_pole(103.0f * p[23] + 24.0f), w24 = one_pole(103.0f * p[24] + 24.0f);
    const float w26 = one_pole(127.0f * p[26]);
    const float f2 = note_frequency(clamp(q - 48.0f + 96.0f * p[43], 1.0f, 127.0f));
    const unsigned ratio = model.sub_ratio_index < DSP_PHYBUILDER_SUB_RATIO_COUNT ? model.sub_ratio_index
                                                                                  : DSP_PHYBUILDER_SUB_RATIO_COUNT - 1;
    // At p[12] = 0 the second oscillator follows the note by a ratio; above 0 it has a fixed
    // frequency of its own.
    const float sub_step = p[12] <= 0.0f ? dsp_phybuilder_sub_ratios[ratio] * f : note_frequency(127.0f * p[12]);
    // One sample less than the period, because a line output re-enters the loop in the following
    // sample: f = 0.01 gives 99, not 100.
    const float P = 1.0f / f - 1.0f;
    const float target_share1 = p[27];
    // In mode 1 the two line shares are independent; otherwise they add up to 1 and divide the
    // period between the lines.
    const float target_share0 = model.line_ratio_mode == 1 ? p[28] : 1.0f - p[27];

    if (trigger) blocks_since_trigger = 0;
    // B keeps this block's count, so the triggered block is number 0 and settling covers blocks 0
    // to 15. The counter stops at 65535 rather than wrapping into a new settling period.
    const uint32_t B = blocks_since_trigger;
    if (blocks_since_trigger < 65535) ++blocks_since_trigger;

    bool changed = false;
    if (in.voice_flag == 0 && (in.note != previous_note || pending)) {
        // A second fade cannot start while one is running, as the lines have only one old read
        // head. The change is remembered in pending and taken up at a later block, with the pitch
        // valid by then.
        if (fading) {
            pending = true;
        } else {
            pending = false;
            changed = true;
            // The first note has no earlier length to fade from, so it takes its period directly.
            if (previous_note != 0) {
                fading = true;
                fade_x = 0.0f;
                // The old head keeps the period reached so far, so this must be stored before
                // period jumps to the new value.
                old_length = period;
                current_filter ^= 1u;
            }
            period = P;
        }
    } else if (B < kSettleBlocks) {
        period = P;
    }
    previous_note = in.note;

    // The filter of the current head aims at this note, the other at the note before.
    float filter_target[2];
    // The stored frequency is read before it is replaced, so in the block of a note change the
    // other filter still aims at the value saved at the previous change.
    filter_target[current_filter] = f2;
    filter_target[current_filter ^ 1u] = stored_filter_frequency;
    if (changed) stored_filter_frequency = f2;

    // At 48 kHz the fade lasts from 1 ms, or 48 samples, at 0 to 100 ms, or 4800 samples, at 1.
    // Settling blocks use p[42] and later ones p[41].
    const float fade_step = (1.0f / 48000.0f) / (0.001f + 0.099f * (B < kSettleBlocks ? p[42] : p[41]));
    float env_target = dsp_phybuilder_curve(L, p[1]);
    if (L < 0.0f) env_target = -env_target;

    const float noise_depth = p[4], noise_curve = p[5];
    const float sine_depth = p[10];
    const float sub_target = p[11] * p[11];
    const float offset2 = bipolar(p[2]);
    const float fb_cutoff_target = note_frequency(103.0f * p[15] + 24.0f);
    const float fb_share = p[16];
    const float fb1_gain = bipolar(p[13]), fb2_gain = bipolar(p[14]);
    const float bias = bipolar(p[19]), mgain = bipolar(p[20]);
    const float t17 = bipolar(p[17]), t18 = bipolar(p[18]);
    // As p[22] rises from 0 to 1, the factor before the clipper grows from 0.641 to 1.199 while
    // the one after it falls from 1.759 to 1.201.
    const float drive = (p[21] + 1.0f) * (0.641f + 0.558f * p[22]);
    const float clip_out = 1.759f - 0.558f * p[22];
    const float g25_target = p[25];
    // At exactly 1 or -1 the all-pass scaling would divide by zero.
    const float allpass_target = clamp(bipolar(p[29]), -0.999f, 0.999f);
    const float balance_target = bipolar(p[30]);
    float weight_target[4];
    for (unsigned k = 0; k < 4; ++k) {
        const float b = bipolar(p[45 + k]);
        // Squares the weight but keeps its sign: a parameter of 0.25 becomes -0.5 and then -0.25.
        weight_target[k] = b * std::fabs(b);
    }
    const bool reed = model.mouthpiece_kind == 1;
    const bool linear = model.waveguide_variant == 1;
    const bool with_filter = model.output_filter == 1;
    const unsigned sel_a = model.select_out_a, sel_b = model.select_out_b, sel_lm = model.select_length_mod;

    dsp_random_run random(SYNTH_DSP_OSC_BLOCK_SIZE);
    for (size_t n = 0; n < SYNTH_DSP_OSC_BLOCK_SIZE; ++n) {
        env = (env - env_target) * 0.9857073f + env_target;

        const float r = float(random.next()) * 4.656612873077393e-10f - 1.0f;
        // Two low-passes in series, with the second subtracted from the first, leave a band of
        // noise between their cutoffs.
        noise_a += (r - noise_a) * w6;
        noise_b += (noise_a - noise_b) * w7;
        const float noise = noise_a - noise_b;
        float shaped = 0.0f;  // only scales the noise depth
        if (noise_depth != 0.0f) {
            const float magnitude = std::fabs(noise);
            shaped = dsp_phybuilder_curve(magnitude < 1.0f ? magnitude : 1.0f, noise_curve);
            if (noise < 0.0f) shaped = -shaped;
        }

        sub_depth = (sub_depth - sub_target) * kControl + sub_target;
        sub_phase = wrap1(sub_phase + sub_step);
        note_phase = wrap1(note_phase + f);
        const float s_sub = sine1024(sub_phase), s_note = sine1024(note_phase);

        feedback_cutoff = (feedback_cutoff - fb_cutoff_target) * kControl + fb_cutoff_target;
        const float g = clamp(feedback_cutoff, 1.0f / 2400.0f, 1.0f / 3.0f);
        // Builds a first-order low-pass as the average of the input and an all-pass of it. A
        // constant input passes unchanged, and fb_share sets how much of the filtered signal
        // replaces the direct one.
        const float tk = tan_approx(kPi * g);
        const float k = (tk - 1.0f) / (tk + 1.0f);
        const float o0 = line_out[0];
        const float v = o0 - k * feedback_z;
        const float lowpassed = (feedback_z + o0 + k * v) * 0.5f;
        feedback_z = v;
        const float filtered = o0 + (lowpassed - o0) * fb_share;

        // The breath level is scaled by both oscillators and gains noise in proportion to itself,
        // so no noise is added at zero breath. The constant offset2 is added last and does not
        // follow the breath.
        const float e = (1.0f + sine_depth * s_note) * (1.0f + sub_depth * s_sub) *
                            (env + noise_depth * env * shaped) + offset2;

        // A high-pass that removes constant offsets, which could otherwise build up as they
        // circulate through this feedback path.
        dc_h = 0.99540627f * dc_h + (filtered - previous_filtered);
        previous_filtered = filtered;
        const float fb1 = dc_h * fb1_gain;
        const float fb2 = line_out[1] * fb2_gain;
        const float d = e - (fb1 + fb2);

        w17 = (w17 - t17) * kControl + t17;
        w18 = (w18 - t18) * kControl + t18;
        float y = 0.0f;
        // The mouthpiece is silent without breath, but its two smoothed gains above keep moving so
        // that they do not jump when the breath returns.
        if (env > 0.0f) {
            float t;
            if (reed) {
                // The opening falls with the fourth power of a: a = 2 gives 0.0625, while at d +
                // bias = 0, a is 0.75 and the result is held at 0.98. The clamp also catches the
                // infinity from a = 0.
                const float a = (d + bias) * (4.0f * mgain + 1.0f) + 0.75f;
                const float r4 = a * a;
                t = clamp(1.0f / (r4 * r4), 0.01f, 0.98f);
            } else {
                const float u = clamp(d * mgain + bias, -1.0f, 1.0f);
                t = (soft_clip(2.0f * u + 0.5f) + u) * 0.5f;
            }
            y = t * d * w18 + e * w17;
        }

        const float c = soft_clip(y * drive);
        // The same band-pass scheme as for the noise: the difference of two chained low-passes
        // keeps what lies between their cutoffs.
        band1 += (c * clip_out - band1) * w23;
        band2 += (band1 - band2) * w24;
        const float bs = band1 - band2;

        float allpass_in, second_in;
        if (reed) {
            // The model kinds feed the lines differently: the reed adds the mouthpiece signal to
            // both lines, the other kind only to the first, with fb1 inverted there.
            allpass_in = fb2 + bs;
            second_in = bs + fb1;
        } else {
            allpass_in = bs - fb1;
            second_in = fb1;
        }

        allpass_a = (allpass_a - allpass_target) * kControl + allpass_target;
        const float a = clamp(allpass_a, -0.999f, 0.999f);
        // sqrt((1 - a)/(1 + a)) on the way in and its inverse on the way out.
        const float norm = 1.0f / std::sqrt(1.0f - a * a);
        const float x = allpass_in * ((1.0f - a) * norm);
        const float ta = (x - allpass_s) * a;
        const float allpass_out = (ta + allpass_s) * ((1.0f + a) * norm);
        allpass_s = x + ta;

        // Entry 0 is never filled, so selectors must be checked for 1 to 8 before use. Entries 5
        // and 8 hold the previous line outputs here and are refreshed after the delay lines have
        // run.
        float signals[9];
        signals[1] = d;
        signals[2] = bs;
        signals[3] = y;
        signals[4] = allpass_out;
        signals[5] = line_out[0];
        signals[6] = fb1;
        signals[7] = second_in;
        signals[8] = line_out[1];

        const float sel = sel_lm >= 1 && sel_lm <= 8 ? signals[sel_lm] : soft_clip(std::fabs(2.5f * d));
        lm_smooth += (sel - lm_smooth) * w26;
        g25 = (g25 - g25_target) * kControl + g25_target;
        const float vm = g25 * lm_smooth;
        // The high-pass lets changes in the modulation bend the line length, while a steady value
        // dies away and leaves the tuning where it was.
        lm = 0.981625f * lm + (vm - previous_v);
        previous_v = vm;
        // The length factor must stay positive however deep the modulation is.
        const float scale = at_least(lm + 1.0f, 0.001f);

        // Between note changes this glides the length towards the current pitch. After a note
        // change period already equals P, so the move is made by the cross-fade instead.
        period = (period - P) * kControl + P;
        share1 = (share1 - target_share1) * kControl + target_share1;
        share0 = (share0 - target_share0) * kControl + target_share0;

        // The interpolation is a template argument so that its choice is not tested again inside
        // each read.
        if (linear)
            dsp_phybuilder_waveguide::process<true>(lines, write, allpass_out, second_in, period, old_length, scale,
                                                    share1, share0, line_out[0], line_out[1], fading, fade_x, fade_step,
                                                    old_weight, new_weight);
        else
            dsp_phybuilder_waveguide::process<false>(lines, write, allpass_out, second_in, period, old_length, scale,
                                                     share1, share0, line_out[0], line_out[1], fading, fade_x,
                                                     fade_step, old_weight, new_weight);
        signals[5] = line_out[0];
        signals[8] = line_out[1];
        const float fb_sum = fb1 + fb2;
        const float va = sel_a >= 1 && sel_a <= 8 ? signals[sel_a] : fb_sum;
        const float vb = sel_b >= 1 && sel_b <= 8 ? signals[sel_b] : fb_sum;
        balance = (balance - balance_target) * kControl + balance_target;
        // Balance 0 gives half of va, 1 gives va plus half of vb, and -1 gives minus half of vb.
        const float o = (balance * (va + vb) + va) * 0.5f;

        if (with_filter) {
            damping = (damping - p[44]) * kControl + p[44];
            // At full damping value R reaches -0.02, which adds energy instead of removing it; the
            // soft clip on the first integrator below then bounds the oscillation.
            const float R = 1.0f - 1.02f * damping;
            float lp[2], hp[2], bp[2];
            // Both filters run on every sample, so the one that is fading in or out has a
            // continuous state.
            for (unsigned fi = 0; fi < 2; ++fi) {
                svf_t& s = filters[fi];
                s.frequency = (s.frequency - filter_target[fi]) * 0.9942582f + filter_target[fi];
                const float fr = s.frequency;
                float gc;
                bool high = true;
                // The two branches meet at fr = 0.5, where tan_approx gives 1. The upper one uses
                // the reciprocal of the complementary angle, which avoids the range where the
                // approximation falls short.
                if (fr < 0.5f) gc = tan_approx(fr * kPi * 0.5f);
                else if (fr < 1.0f) gc = 1.0f / tan_approx((1.0f - fr) * kPi * 0.5f);
                else gc = 1.0f, high = false;
                if (!std::isfinite(gc)) gc = 1.0f;
                // Solves the feedback of the two integrators within the same sample, so the
                // high-pass is known before the other outputs are derived from it.
                const float h = 1.0f / ((gc + 2.0f * R) * gc + 1.0f);
                const float hpv = (o - (gc + 2.0f * R) * s.s1 - s.s2) * h;
                const float bpv = s.s1 + gc * hpv;
                const float lpv = s.s2 + gc * bpv;
                s.s1 = soft_clip(bpv + gc * hpv);
                s.s2 = lpv + gc * bpv;
                lp[fi] = lpv;
                hp[fi] = high ? hpv : 0.0f;
                bp[fi] = bpv;
            }
            const unsigned cur = current_filter, oth = current_filter ^ 1u;
            // The weight comes from this sample's line cross-fade, so tone and length change
            // together. Outside a fade it is 1 and only the current filter is heard.
            const float lpo = lp[oth] + new_weight * (lp[cur] - lp[oth]);
            const float hpo = hp[oth] + new_weight * (hp[cur] - hp[oth]);
            const float bpo = bp[oth] + new_weight * (bp[cur] - bp[oth]);
            for (unsigned kk = 0; kk < 4; ++kk)
                weights[kk] = (weights[kk] - weight_target[kk]) * kControl + weight_target[kk];
            out[n] = o * weights[0] + lpo * weights[1] + hpo * weights[2] + bpo * weights[3];
        } else {
            out[n] = o;
        }
    }

    // ---- After the samples ----
    if (model.biquads && model.biquad_count > 0) {
        // The count is held to the number of sections that have stored state.
        const size_t sections = model.biquad_count < DSP_PHYBUILDER_MAX_BIQUADS ? model.biquad_count
                                                                                : DSP_PHYBUILDER_MAX_BIQUADS;
        const float wet_target = p[3];
        for (size_t n = 0; n < SYNTH_DSP_OSC_BLOCK_SIZE; ++n) {
            const float dry = out[n];
            float x = dry;
            // Each section feeds the next and keeps two state values. The chain runs even when wet
            // is 0, so raising wet later brings in a filter that is already moving.
            for (size_t s = 0; s < sections; ++s) {
                const dsp_phybuilder_biquad_t& bq = model.biquads[s];
                float* st = biquad_state[s];
                const float yv = bq.b0 * x + st[0];
                st[0] = bq.b1 * x - bq.a1 * yv + st[1];
                st[1] = bq.b2 * x - bq.a2 * yv;
                x = yv;
            }
            wet = (wet - wet_target) * 0.99856144f + wet_target;
            out[n] = dry + (x - dry) * wet;
        }
    }

    // The release time is counted in blocks, from about 2 to about 8193. With a duration of 100,
    // 50 blocks after L reached 0 the gain target has dropped from 4 to 2 times p[0].
    release_duration = fast_pow2(13.0f * p[40]) + 1.0f;
    float rel = 0.0f;
    if (L > 0.0f) {
        release_counter = 0;
    } else {
        rel = std::fmin(float(release_counter) / release_duration, 1.0f) * 4.0f;
        // Counting stops short of the integer limit, since a wrap to 0 would bring the gain back
        // up.
        if (release_counter < 0xFFFFFFF0u) ++release_counter;
    }
    float gain_target = (4.0f - rel) * p[0];
    // Only the target is set to zero; the follower below still fades the sound out rather than
    // cutting it.
    if (B < kSettleBlocks || P > 4096.0f) gain_target = 0.0f;
    for (size_t n = 0; n < SYNTH_DSP_OSC_BLOCK_SIZE; ++n) {
        gain = (gain - gain_target) * kLevel + gain_target;
        out[n] *= gain;
    }

    if (model.edge_voice != 0) {
        const bool sine = model.edge_voice == 2;
        const float edge_target_frequency = note_frequency(clamp(pitch + offset, 1.0f, 127.0f));
        // The step reaches its target after 48 samples, so this factor has to match the block
        // size.
        const float df = (edge_target_frequency - edge_frequency) * (1.0f / 48.0f);
        const float amp_target = level * p[39];
        // Outside the key range the edge voice replaces the model entirely; inside, it appears
        // only near the ends, and p[37] = 0 turns off both.
        float blend_target = 1.0f;
        if (in_range) {
            blend_target = 0.0f;
            if (p[37] > 0.0f) {
                const float x = unit_position(pitch, float(model.low_key), float(model.high_key));
                // With keys 40 to 80 and p[37] = 0.5 the low zone covers a quarter of the range,
                // so pitch 45 lies at x = 0.125 and blends by 0.5. Where the zones overlap, the
                // larger blend wins.
                const float low_width = p[37] * 0.5f, high_width = p[38] * 0.5f;
                if (x < low_width) blend_target = 1.0f - x / low_width;
                // Mirrored at the top of the range, over its own width.
                if (high_width > 0.0f && x > 1.0f - high_width)
                    blend_target = std::fmax(blend_target, (x - (1.0f - high_width)) / high_width);
            }
        }
        for (size_t n = 0; n < SYNTH_DSP_OSC_BLOCK_SIZE; ++n) {
            // In modes other than the sine E stays 0, so the same cross-fade takes the model to
            // silence at the edges.
            float E = 0.0f;
            if (sine) {
                edge_frequency += df;
                edge_phase = wrap1(edge_phase + edge_frequency);
                edge_amplitude = (edge_amplitude - amp_target) * kLevel + amp_target;
                E = sine1024(edge_phase) * edge_amplitude;
            }
            edge_blend = (edge_blend - blend_target) * kLevel + blend_target;
            out[n] += (E - out[n]) * edge_blend;
        }
        // Sets the exact value, so that rounding in the 48 small steps is not carried into the
        // next block.
        if (sine) edge_frequency = edge_target_frequency;
    }
}
