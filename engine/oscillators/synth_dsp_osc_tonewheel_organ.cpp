#include "engine/oscillators/synth_dsp_osc_tonewheel_organ.h"

#include "engine/kernels/dsp_math.h"
#include "engine/kernels/dsp_shaper_tables.h"

#include <cmath>

namespace {

constexpr float kSlotGlide = 0.97161883f;
constexpr float kEnvelopeGlide = 0.99856144f;
constexpr float kClickDecay = 0.75850946f;
constexpr float kPercussionDecay = 0.8709245f;
// Wheel amplitude of a key that reaches the lowest octave of wheels, and of any other key.
constexpr float kLowKeyScale = 0.14147106f;
constexpr float kKeyScale = 0.11111111f;
constexpr float kThirdHarmonic = 0.04715702f;
constexpr float kFifthHarmonic = 0.028294213f;
// Sum of drawbar amplitudes below which the registration counts as silent (-120 dB).
constexpr float kSilentDrawbars = 1e-6f;

inline float wrap_once(float phase) { return phase > 1.0f ? phase - 1.0f : phase; }

// lut_sine at phase x 1024, linearly interpolated, for a phase the wheels keep in 0..1 (the
// increments come from the tables and stay below a cycle per sample, so no clamp is needed).
inline float wheel_sine(float phase) {
    const float x = phase * 1024.0f;
    const int k = int(x);
    return lut_sine[k] + (lut_sine[k + 1] - lut_sine[k]) * (x - float(k));
}

// Drawbar amplitude of a level 0..1 (8 drawbar steps), linear between the steps.
inline float drawbar_amplitude(float level) {
    float x = 8.0f * level;
    if (!(x > 0.0f)) x = 0.0f;
    if (x > 8.0f) x = 8.0f;
    const int i = int(x);
    return organ_drawbar_levels[i] + (x - float(i)) * (organ_drawbar_levels[i + 1] - organ_drawbar_levels[i]);
}

}  // namespace

void dsp_tonewheel_organ::process(float* out, size_t count, float note, bool gate_rising, float level, float gain,
                                  float click, float percussion, bool third, const float* drawbars) {
    if (gate_rising) {
        last_note = 0;
        percussion_envelope = 3.0f * percussion * percussion;
    }
    bool in_range = true;
    if (!(note >= float(ORGAN_FIRST_KEY))) {
        note = float(ORGAN_FIRST_KEY);
        in_range = false;
    } else if (note > float(ORGAN_LAST_KEY)) {
        note = float(ORGAN_LAST_KEY);
        in_range = false;
    }
    const int n = int(note);
    int k = int((note - float(n)) * 256.0f);
    if (k > 255) k = 255;
    const float q = lut_semitone_fraction[k];
    if (n != last_note) {
        click_envelope = 3.0f * click * click;
        last_note = n;
    }
    for (size_t i = 0; i < count; ++i) out[i] = 0.0f;

    float a[ORGAN_DRAWBARS];
    float sum = 0.0f;
    for (size_t d = 0; d < ORGAN_DRAWBARS; ++d) {
        a[d] = in_range ? drawbar_amplitude(drawbars[d]) : 0.0f;
        sum += a[d];
    }
    click_envelope *= kClickDecay;
    percussion_envelope *= kPercussionDecay;
    // The block smoothing of the mix stops a hair short of 1 (float rounding), so a fully
    // custom registration with every drawbar at 0 keeps a trace of the preset a hundred and
    // more dB down. That trace is silence, and must not let the click or the percussion in.
    if (in_range && sum > kSilentDrawbars) {
        a[7] += click_envelope;
        a[third ? 4 : 3] += percussion_envelope;
    }

    const size_t key = size_t(n - ORGAN_FIRST_KEY);
    const size_t slots = organ_key_slot_count[key];
    const uint8_t* wheel = organ_key_wheel + key * ORGAN_DRAWBARS;
    const uint16_t* mask = organ_key_mask + key * ORGAN_DRAWBARS;
    float p[ORGAN_DRAWBARS] = {};
    float low_p[2] = {};
    size_t lows = 0;
    for (size_t j = 0; j < slots; ++j) {
        for (size_t d = 0; d < ORGAN_DRAWBARS; ++d)
            if (mask[j] & (1u << d)) p[j] += a[d];
        increment[j] = organ_wheel_frequencies[wheel[j]] * q;
        if (wheel[j] < 12 && lows < 2) {
            low_increment[lows] = increment[j];
            low_p[lows] = p[j];
            ++lows;
        }
    }
    const float scale = (lows > 0 ? kLowKeyScale : kKeyScale) * level;

    // Every slot of the key runs, sounding or not, so that its phase does not depend on what
    // the drawbars did before. Slots past the key's count glide out at their last pitch (their
    // target stays 0), so that a move to a key with fewer wheels does not cut them off.
    for (size_t j = 0; j < ORGAN_DRAWBARS; ++j) {
        const float target = scale * p[j];
        const float inc = increment[j];
        float ph = phase[j];
        float amp = amplitude[j];
        if (j >= slots && amp == 0.0f) continue;
        for (size_t i = 0; i < count; ++i) {
            ph = wrap_once(ph + inc);
            amp = (amp - target) * kSlotGlide + target;
            out[i] += amp * wheel_sine(ph);
        }
        phase[j] = ph;
        amplitude[j] = amp;
    }
    for (size_t j = 0; j < 2; ++j) {
        const float t3 = kThirdHarmonic * level * low_p[j];
        const float t5 = kFifthHarmonic * level * low_p[j];
        if (j >= lows && low_amplitude3[j] == 0.0f && low_amplitude5[j] == 0.0f) continue;
        const float inc3 = 3.0f * low_increment[j];
        const float inc5 = 5.0f * low_increment[j];
        for (size_t i = 0; i < count; ++i) {
            low_phase3[j] = wrap_once(low_phase3[j] + inc3);
            low_phase5[j] = wrap_once(low_phase5[j] + inc5);
            low_amplitude3[j] = (low_amplitude3[j] - t3) * kSlotGlide + t3;
            low_amplitude5[j] = (low_amplitude5[j] - t5) * kSlotGlide + t5;
            out[i] += low_amplitude3[j] * wheel_sine(low_phase3[j]) +
                      low_amplitude5[j] * wheel_sine(low_phase5[j]);
        }
    }

    const float g = 0.9f - 0.9f * (1.0f - gain) * (1.0f - gain);
    const dsp_drive_curve_t curve = dsp_drive_curve(g);
    for (size_t i = 0; i < count; ++i) {
        gain_state = (gain_state - curve.gain) * kEnvelopeGlide + curve.gain;
        makeup_state = (makeup_state - curve.makeup) * kEnvelopeGlide + curve.makeup;
        out[i] = makeup_state * soft_clip(gain_state * out[i]);
    }
}

void synth_dsp_osc_tonewheel_organ::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const unsigned char* rec = param.record;
    const float preset = synth_dsp_osc_smooth(preset_, synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, 7)));
    const float mix = synth_dsp_osc_smooth(mix_, synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, 8)));
    // The smoothed preset stays within 0..1, so the row is 0..75 and row + 1 at most the
    // silent row 76, read with weight 0 at preset 1.
    float x = float(ORGAN_PRESETS - 1) * preset;
    if (!(x > 0.0f)) x = 0.0f;
    if (x > float(ORGAN_PRESETS - 1)) x = float(ORGAN_PRESETS - 1);
    const int row = int(x);
    const float t = x - float(row);
    const uint8_t* r0 = organ_presets + size_t(row) * ORGAN_DRAWBARS;
    const uint8_t* r1 = r0 + ORGAN_DRAWBARS;
    for (size_t k = 0; k < ORGAN_DRAWBARS; ++k) {
        const float v = (float(r0[k]) + t * (float(r1[k]) - float(r0[k]))) * 0.125f;
        const float custom = synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, unsigned(9 + k)));
        synth_dsp_osc_smooth(drawbar_[k], v + (custom - v) * mix);
    }
    const float gain = synth_dsp_osc_smooth(gain_, synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, 4)));
    const float click = synth_dsp_osc_smooth(click_, synth_dsp_osc_normalised(synth_dsp_osc_param(param, rec, 5)));
    const float b = synth_dsp_osc_param(param, rec, 6);
    const float amount = b < 127.0f ? std::fabs(b * 0.015625f - 1.0f) : 1.0f;
    const float percussion = synth_dsp_osc_smooth(percussion_, amount);
    float level = param.level;
    if (!(level > 0.0f)) level = 0.0f;
    if (level > 1.0f) level = 1.0f;
    organ_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note, param.gate_rising, level, gain, click,
                   percussion, b < 64.0f, drawbar_);
}
