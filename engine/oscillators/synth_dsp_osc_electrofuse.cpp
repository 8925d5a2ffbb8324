/*
 * Two sources, the sines and the string, are saturated in separate buffers and folded into the
 * output, which then passes in place through the howl, gain, ladder, drive and output stages. The
 * scratch buffer is reused along the way, so a stage may write to it only once the previous
 * contents have been mixed in. Control values are followed once per block and mostly ramped across
 * its 48 samples from the previous value, so the order of reading, following and ramping matters.
 */
#include "engine/oscillators/synth_dsp_osc_electrofuse.h"

#include "engine/kernels/dsp_math.h"
#include "engine/kernels/dsp_shaper_tables.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr float kFollow = 0.9332334f;
// The 48th power of this is kFollow, so the per-sample followers and the per-block ones move at
// the same speed; change both together.
constexpr float kSampleFollow = 0.99856144f;
constexpr float kHowlRatio1 = 2.251f;
constexpr float kHowlRatio2 = 3.007f;

inline float clamp01(float x) {
    if (!(x > 0.0f)) return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

inline float follow(float& state, float target) {
    state = state * kFollow + target * (1.0f - kFollow);
    return state;
}

// A frequency in Hz as a note, through the fast logarithm, held to note 1 and above.
inline float hz_note(float hz) {
    // The offset puts 440 Hz at about note 69. The floor also catches very low frequencies, whose
    // logarithm would give a negative note.
    const float n = 12.0f * dsp_electrofuse_log2(hz) - 36.376316f;
    return n > 1.0f ? n : 1.0f;
}

}  // namespace

float dsp_electrofuse_log2(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const int exponent = int((bits >> 23) & 0xFFu);
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    return float(exponent - 128) - 0.6748776f + (2.0246658f - 0.34484842f * m) * m;
}

void synth_dsp_osc_electrofuse::saturation::process(float* x, size_t count, float amount) {
    const dsp_drive_curve_t curve = dsp_drive_curve(amount);
    for (size_t i = 0; i < count; ++i) {
        drive = (drive - curve.gain) * kSampleFollow + curve.gain;
        makeup = (makeup - curve.makeup) * kSampleFollow + curve.makeup;
        x[i] = soft_clip(drive * x[i]) * makeup;
    }
}

void synth_dsp_osc_electrofuse::glide_sine::process(float* out, size_t count, float target) {
    const float step = (target - frequency) / float(count);
    for (size_t j = 0; j < count; ++j) {
        // The last sample uses exactly target, which is then stored as the start of the next
        // glide.
        phase += frequency + float(j + 1) * step;
        // At high notes with a high howl pitch the increment passes a cycle per sample.
        if (phase >= 1.0f) phase -= std::floor(phase);
        out[j] = lut_sine_interpolate(phase);
    }
    frequency = target;
}

synth_dsp_osc_electrofuse::synth_dsp_osc_electrofuse() {
    sines_.offset2 = 7.0f;
    sines_.offset3 = 7.0f;
    string_.offset = 0.661f;
    string_.feedback = 20013;
}

void synth_dsp_osc_electrofuse::process(synth_dsp_osc_process_param_t& param) {
    constexpr size_t n = SYNTH_DSP_OSC_BLOCK_SIZE;
    const float note = synth_dsp_osc_note(param);
    const unsigned char* rec = param.record;
    const float T = synth_dsp_osc_param(param, rec, 4) * 0.0078125f;
    const float Q = synth_dsp_osc_param(param, rec, 5) * 0.0078125f;
    const float B = synth_dsp_osc_param(param, rec, 6) * 0.0078125f;
    const float r = synth_dsp_osc_param(param, rec, 7);
    float V = param.level;
    if (!(V > 0.0f)) V = 0.0f;
    if (V > 1.0f) V = 1.0f;
    float* out = param.output;
    float* scratch = param.scratch1;

    // Note factors: l rises over notes 66..74, u over 73..85.
    const float l = clamp01(0.125f * note - 8.25f);
    const float u = clamp01(0.0905f * note - 6.61374f);
    const float f = synth_dsp_osc_frequency(note);
    // Stays 0 until B passes 0.26, so parameter values up to 33 give no howl; 127 gives about
    // 0.99.
    const float m = clamp01(1.3513514f * B - 0.35135135f);

    vibrato_.rate = 0.68504f - 0.19686002f * B;
    const float s = vibrato_.process(false, nullptr, nullptr);
    // The vibrato fades out over notes 66 to 74 through l. Only the sines and the string use g;
    // the howl is pitched from the steady f.
    const float g = f * (1.0f + s * B * 0.016095078f * (1.0f - l));

    // Sine source.
    sines_.offset2 = 7.0f;
    sines_.offset3 = 7.0f;
    sines_.process(out, n, hz_note(48000.0f * g));
    // Settles at 0.020497352 / (1 - kFollow), about 0.307, whatever the level or note.
    sine_drive_ = sine_drive_ * kFollow + 0.020497352f;
    sine_saturation_.process(out, n, sine_drive_);

    // String source, tuned a hair sharp.
    string_.offset = 0.661f;
    string_.feedback = 20013;
    // The higher factor in place of 48000 raises the string by about 2.4 cents, so it beats slowly
    // against the sines.
    string_.process(scratch, n, hz_note(48065.54f * g));
    string_saturation_.process(scratch, n, follow(string_drive_, (0.512f - 0.355f * l) * V));

    for (size_t i = 0; i < n; ++i) {
        const float a = out[i], b = scratch[i];
        out[i] = dsp_crossfold(17.847494f * (a + b + 0.25f * a * b));
    }

    // The howl: two sines cross-faded in over the block.
    const float howl_pitch = r >= 127.0f ? 1.5f : 1.0f + r * 0.00390625f;
    // Taken before follow() overwrites the state, since the ramp below needs both ends.
    const float previous1 = howl1_amount_;
    const float amount1 = follow(howl1_amount_, (1.0f - u) * clamp01(0.906f * m));
    howl1_.process(scratch, n, kHowlRatio1 * f);
    for (size_t j = 0; j < n; ++j) {
        const float c = previous1 + float(j + 1) * (1.0f / 48.0f) * (amount1 - previous1);
        out[j] += (scratch[j] - out[j]) * c;
    }
    const float previous2 = howl2_amount_;
    const float amount2 = follow(howl2_amount_, clamp01(0.835f * m));
    howl2_.process(scratch, n, kHowlRatio2 * f * howl_pitch);
    for (size_t j = 0; j < n; ++j) {
        const float c = previous2 + float(j + 1) * (1.0f / 48.0f) * (amount2 - previous2);
        // This fades the whole mix, first howl included. With feedback at 127 on a low note the
        // settled shares are about 0.90 and 0.83, which leaves some 2 percent of the folded
        // sources.
        out[j] += (scratch[j] - out[j]) * c;
    }

    // Gain stage into a clip at +-2.26.
    const float previous_gain = gain_;
    const float gain = follow(gain_, (5.65f - 2.14f * l) * V);
    for (size_t j = 0; j < n; ++j) {
        const float x = out[j] * (previous_gain + float(j + 1) * (1.0f / 48.0f) * (gain - previous_gain));
        out[j] = 2.26f * soft_clip(x);
    }

    // Ladder low-pass, first pole.
    const float target_cutoff = fast_pow2(10.380822f * clamp01(0.622f + 0.086f * V - 0.228f * Q)) * 0.000625f;
    cutoff_ = (cutoff_ - target_cutoff) * SYNTH_DSP_OSC_BLOCK_SMOOTHING + target_cutoff;
    // The resonance ramps only in the first block, as ladder_resonance_ starts at 0 and holds this
    // value afterwards.
    constexpr float kResonance = 0.433f;
    for (size_t j = 0; j < n; ++j) {
        const float w = float(j + 1) * (1.0f / 48.0f);
        ladder_.set_coefficients(ladder_cutoff_ + w * (cutoff_ - ladder_cutoff_),
                                 ladder_resonance_ + w * (kResonance - ladder_resonance_));
        ladder_.process(out[j], true);
        out[j] = ladder_.lp1();
    }
    ladder_cutoff_ = cutoff_;
    ladder_resonance_ = kResonance;

    // Drive in a dry/wet slot.
    const float wet = follow(wet_, clamp01(0.701f - Q));
    const float e = follow(drive_amount_, 0.346f * T);
    const float k_target = fast_pow2(-1.660964f * e);
    slot_.process(out, scratch, out, n, 1.0f, (1.0f - T) * wet, [&](float* x) {
        for (size_t j = 0; j < n; ++j) {
            drive_gain_ = 0.999f * drive_gain_ + 0.001f * k_target;
            const float v = x[j];
            const float a = std::fabs(v);
            // With the gain left aside, an input of 1 maps to 1 for any e, while e sets the slope
            // near zero (20 * e). The denominator is at least 0.75 because e is not negative, so
            // the division needs no guard.
            x[j] = drive_gain_ * v * (a + 20.0f * e) / (v * v + 1.0f + a * (20.0f * e - 1.0f));
        }
    });

    const float previous_output = output_gain_;
    // The cube makes soft playing much quieter: level 0.5 leaves 0.125 of the full output.
    const float output_gain = follow(output_gain_, V * V * V);
    for (size_t j = 0; j < n; ++j)
        out[j] *= 0.32f * (previous_output + float(j + 1) * (1.0f / 48.0f) * (output_gain - previous_output));
}
