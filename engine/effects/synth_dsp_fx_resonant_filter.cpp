/*
 * Filters a bus with a tuned feedback comb, four tuned band-passes or a vowel filter. Each effect
 * first moves its stored controls one step per block toward the parameters, then filters the block
 * with the smoothed values. The comb and the vowel filter run between the send and dry/wet stages
 * of their slot, while the filter bank does its own mix. The comb needs setup to bind its delay
 * line before the first block.
 */
#include "engine/effects/synth_dsp_fx_resonant_filter.h"

#include "engine/effects/synth_dsp_fx_comb_tables.h"
#include "engine/effects/synth_dsp_fx_resonator.h"
#include "engine/kernels/dsp_math.h"
#include "engine/kernels/dsp_resonator_tables.h"
#include "engine/oscillators/synth_dsp_osc.h"
#include "engine/oscillators/vemor_core.h"
#include "engine/oscillators/vemor_tables.h"

#include <cstring>

namespace {

constexpr float kBlock = SYNTH_DSP_FX_CUTOFF_COEFFICIENT;  // 0.8709245 per block
// Share of the distance left after each block: a jump of 12 semitones is still 3.01 away after one
// block and 0.76 after two.
constexpr float kPitch = 0.2510759f;

int32_t clamp_sample(int32_t x) { return x < -32767 ? -32767 : (x > 32767 ? 32767 : x); }

}  // namespace

// ---- Comb -----------------------------------------------------------------------------------

void dsp_comb_filter::process(int16_t* line, const float* in, float* out, size_t count, float pitch) {
    // 1/128 semitone as 16 bits, through a held integer (the pitch is 0..127 here).
    const int32_t a = vemor_low16(vemor_trunc(128.0f * pitch));
    uint32_t d = dsp_vemor_delay_period(a);
    // The delay is in 16.16 samples and is held to the 8192 of the line. At that limit the read
    // lands on w itself, which still holds the oldest value because each sample reads before it
    // writes.
    if (d > 0x20000000u) d = 0x20000000u;
    const uint32_t hi = d >> 16;
    // The fraction keeps 15 bits: d = 0x00648000 is 100.5 samples, so hi = 100 and frac = 16384.
    const int32_t frac = int32_t((d >> 1) & 0x7FFFu);
    const int32_t fb = feedback;
    uint32_t w = write;
    for (size_t n = 0; n < count; ++n) {
        int32_t g = line[(w - hi) & 8191u];
        g += ((line[(w - hi - 1u) & 8191u] - g) * frac) >> 15;
        const int32_t h = vemor_low16(vemor_trunc(in[n] * 32767.0f));
        // The input enters the line at half level, and the output is likewise g + h / 2, which
        // leaves headroom for the recirculating signal.
        line[w] = int16_t(clamp_sample(((g * fb) >> 15) + (h >> 1)));
        const int32_t m = clamp_sample((2 * g + h) >> 1);
        out[n] = float(m) * 3.051851e-5f;
        w = (w + 1u) & 8191u;
    }
    write = uint16_t(w);
}

void synth_dsp_fx_comb_filter::setup(unsigned char* data) {
    line = reinterpret_cast<int16_t*>(data);
    std::memset(line, 0, dsp_comb_filter::line_length * sizeof(int16_t));
}

void synth_dsp_fx_comb_filter::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    const float target = synth_dsp_fx_pitch(p, 5, 6, 7);
    pitch = (pitch - target) * kPitch + target;

    const float raw = param(p, 4);
    // Maps 0..127 onto 0..63 with the top value pinned: raw 64 gives 31.5, halfway between curve
    // points 31 and 32.
    const float v = raw >= 127.0f ? 63.0f : 0.4921875f * raw;
    const int i = int(v);
    const float* k = synth_dsp_fx_comb_feedback_curve;
    const float e = k[i] + (v - float(i)) * (k[i + 1] - k[i]);
    feedback = (feedback - e) * kBlock + e;
    int32_t g = vemor_trunc(feedback * 32767.0f);
    if (g < 0) g = 0;
    if (g > 32767) g = 32767;
    // The upper 8 bits pick the table entry and the lower 7, doubled, the blend toward the next: g
    // = 16383 gives j = 127 and a weight of 254 / 256.
    const int32_t j = (g >> 7) & 255;
    const int32_t b0 = lut_ws_soft[j], b1 = lut_ws_soft[j + 1];
    comb.feedback = int16_t(b0 + ((((2 * g) & 255) * (b1 - b0)) >> 8));

    slot.process(bus, p.scratch[0], bus, SYNTH_DSP_BLOCK_SIZE, param_unit(p, 2), param_unit(p, 3),
                 [&](float* wet) { comb.process(line, wet, wet, SYNTH_DSP_BLOCK_SIZE, pitch); });
}

// ---- Filter bank ------------------------------------------------------------------------------

void synth_dsp_fx_filter_bank::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    float q[4];
    for (unsigned i = 0; i < 4; ++i) {
        const float f = synth_dsp_osc_frequency(synth_dsp_fx_pitch(p, 2, 4 + i, 8 + i));
        // The glide runs on the frequency, not on the semitones as in the comb.
        frequency[i] = (frequency[i] - f) * kPitch + f;
        const float r = param(p, 12 + i);
        const float x = r >= 127.0f ? 256.0f : 2.0f * r;
        const int n = int(x);
        const float* t = dsp_resonator_modal_lut_4_decades;
        q[i] = 10.0f * (t[n] + (x - float(n)) * (t[n + 1] - t[n]));
        const float level = param_unit(p, 16 + i);
        gain[i] = (gain[i] - level) * kBlock + level;
    }
    // The filters get their input in a separate block, because the bus is still needed as the dry
    // signal in the mix below.
    float* input = p.scratch[1];
    float* wet = p.scratch[0];
    synth_dsp_fx_sanitize(bus, input, SYNTH_DSP_BLOCK_SIZE);
    std::memset(wet, 0, SYNTH_DSP_BLOCK_SIZE * sizeof(float));
    filters.process(input, wet, SYNTH_DSP_BLOCK_SIZE, frequency, q, gain);
    // No send stage: the dry/wet follower alone.
    const float mix = param_unit(p, 3);
    for (size_t n = 0; n < SYNTH_DSP_BLOCK_SIZE; ++n) {
        dry_wet = (dry_wet - mix) * SYNTH_DSP_FX_MIX_COEFFICIENT + mix;
        bus[n] = bus[n] + (soft_clip(wet[n]) - bus[n]) * dry_wet;
    }
}

// ---- Formant filter ---------------------------------------------------------------------------

void synth_dsp_fx_formant_filter::process(synth_dsp_fx_process_param_t& p) {
    float* bus = this_bus(p);
    const float v = param_unit(p, 4), a = param_unit(p, 5);
    vowel = (vowel - v) * kBlock + v;
    age = (age - a) * kBlock + a;
    // Must follow both smoothing steps and precede the slot, so that this block is filtered with
    // the updated vowel and age.
    formants.set(vowel, age);
    slot.process(bus, p.scratch[0], bus, SYNTH_DSP_BLOCK_SIZE, param_unit(p, 2), param_unit(p, 3),
                 [&](float* wet) { formants.process_fx(wet, SYNTH_DSP_BLOCK_SIZE); });
}
