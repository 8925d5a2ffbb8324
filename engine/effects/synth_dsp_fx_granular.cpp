/*
 * Records each block into a ring and rebuilds the output from overlapping windowed pieces of it.
 * The previous block's output is high-passed, added to the input, saturated and recorded; the
 * player then starts and mixes grains, the diffuser smears them, and the soft-clipped result is
 * both the output and the next block's feedback. Recording must come before playing, because
 * grains are placed relative to the advanced write head. The ring memory must be bound by setup
 * before the first block.
 */
#include "engine/effects/synth_dsp_fx_granular.h"

#include "engine/effects/synth_dsp_fx_common.h"
#include "engine/kernels/dsp_math.h"
#include "engine/kernels/dsp_resonator_tables.h"
#include "engine/kernels/dsp_voice_fx_tables.h"
#include "patch/dsp_random.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace dsp_granular_processor_private {

namespace {

// Window slope and bias at the shape points 0, 1/3, 2/3 and 1 (hard square, ramp up, ramp
// down, triangle), each with the last point again as a guard for shape 1.
constexpr float kWindowSlope[5] = {1.3f, 1.0f, 1.0f, 1.0f, 1.0f};
// Stays strictly between 0 and 2, because the envelope divides by the bias and by 2 - bias.
constexpr float kWindowBias[5] = {1.0f, 1.998f, 0.002f, 1.0f, 1.0f};

// The window control at shape point i + t: it moves over the first 10/11 of each step and
// holds the next point for the rest.
float window_point(const float (&table)[5], int i, float t) {
    if (t < 0.9090909f) return table[i] + 1.1f * t * (table[i + 1] - table[i]);
    return table[i + 1];
}

// 1/sqrt(x) for x > 0: the bit-pattern estimate and one Newton step.
float fast_inverse_sqrt(float x) {
    const uint32_t bits = 0x5F3759DFu - (std::bit_cast<uint32_t>(x) >> 1);
    const float y = std::bit_cast<float>(bits);
    return y * (1.5f - 0.5f * x * y * y);
}

}  // namespace

// The offset of 128 keeps the coarse index non-negative and the fraction picks one of 256 fine
// steps: 7.5 semitones give s = 135.5, i = 135 and k = 128. A NaN ends up as s = 0.
float PitchRatio(float semitones) {
    float s = semitones + 128.0f;
    if (!(s >= 0.0f)) s = 0.0f;
    if (s > 255.0f) s = 255.0f;
    const int i = int(s);
    int k = int((s - float(i)) * 256.0f);
    if (k > 255) k = 255;
    return lut_pitch_ratio_high[i] * lut_pitch_ratio_low[k];
}

void Grain::OverlapAdd(const AudioBuffer& buffer, float* out) {
    if (!active) return;
    const int skip = pre_delay < int(kBlock) ? pre_delay : int(kBlock);
    pre_delay -= skip;
    const float* buf = buffer.samples;
    for (size_t n = size_t(skip); n < kBlock; ++n) {
        // The envelope phase runs from 0 to 2 with its peak at bias; a slope above 1 is cut to a
        // flat top.
        float env = envelope_phase <= bias ? envelope_phase * slope / bias
                                           : (2.0f - envelope_phase) * slope / (2.0f - bias);
        if (env > 1.0f) env = 1.0f;
        envelope_phase += envelope_increment;
        if (envelope_phase >= 2.0f) {
            active = false;
            return;
        }
        // A reversed grain whose envelope takes a sample longer than its size (rounding of
        // the envelope steps) reads its first sample again instead of before it.
        const int64_t ph = phase > 0 ? phase : 0;
        int index = first + int(ph >> 16);
        if (index >= kBufferSize) index -= kBufferSize;
        if (index >= kBufferSize) index = 0;
        const float frac = float(ph & 0xFFFF) * (1.0f / 65536.0f);
        // At the last recorded sample, index + 1 is the first guard copy, so the interpolation
        // needs no wrap of its own.
        const float s = buf[index] + (buf[index + 1] - buf[index]) * frac;
        out[n] += env * env * s;
        phase += increment;
    }
}

void Diffuser::Process(float* x, size_t n) {
    constexpr int mask = kRing - 1;
    for (size_t i = 0; i < n; ++i) {
        write = (write - 1) & mask;
        const float dry = x[i];
        float y = dry;
        for (int k = 0; k < 4; ++k) {
            const float d = ring[(write + kOffset[k] + kDelay[k]) & mask];
            const float w = y + 0.625f * d;
            ring[(write + kOffset[k]) & mask] = w;
            y = d - 0.625f * w;
        }
        x[i] = dry + (y - dry) * amount;
    }
}

// Fixes a grain's length, start, pitch and window when it starts; later parameter changes do not
// reach it. pre_delay is the sample of the block at which it begins.
void GranularSamplePlayer::ScheduleGrain(Grain& g, const Parameters& p, int pre_delay, int head) {
    const float r = PitchRatio(p.pitch);
    float x = p.size * 128.0f;
    if (!(x > 0.0f)) x = 0.0f;
    if (x > 128.0f) x = 128.0f;
    const int i = int(x);
    float L = float(lut_grain_size[i]) + (float(lut_grain_size[i + 1]) - float(lut_grain_size[i])) * (x - float(i));
    if (r > 1.0f) {
        // Pitched up, a grain reads faster than the buffer fills: at most a quarter of the
        // buffer ahead.
        const float limit = 0.25f * float(kBufferSize) * PitchRatio(-p.pitch);
        if (L > limit) L = limit;
    }
    g.size = int(L) & ~1;
    g.pre_delay = pre_delay;
    g.reverse = p.reverse;
    float position = p.position;
    if (!(position > 0.0f)) position = 0.0f;
    if (position > 1.0f) position = 1.0f;
    // Distance from head back to the grain's first sample. Position 0 gives L * r, so a forward
    // grain finishes reading at head; position 1 gives kBufferSize - L, so the write head reaches
    // the start only as the grain ends. With L = 4800 and r = 1, position 0.5 gives 19199 + 4800 =
    // 23999.
    const int back = int((float(kBufferSize) - (L + L * r)) * position + L * r);
    int64_t first = (int64_t(head) + kBufferSize - back) % kBufferSize;
    if (first < 0) first += kBufferSize;
    g.first = int(first);
    const int64_t inc = int64_t(r * 65536.0f);
    if (g.reverse) {
        g.phase = int64_t(g.size) * inc;
        g.increment = -inc;
    } else {
        g.phase = 0;
        g.increment = inc;
    }
    g.envelope_phase = 0.0f;
    g.envelope_increment = 2.0f / float(g.size);
    float shape = p.shape;
    if (!(shape > 0.0f)) shape = 0.0f;
    if (shape > 1.0f) shape = 1.0f;
    const float s3 = 3.0f * shape;
    const int k = int(s3);
    const float t = s3 - float(k);
    // The power turns the 1.3 of shape 0 into about 1190, which makes nearly vertical edges, while
    // 1.0 stays 1.
    g.slope = std::pow(window_point(kWindowSlope, k, t), 27.0f);
    g.bias = window_point(kWindowBias, k, t);
    g.active = true;
    g.gain = 1.0f;
    smoothed_size += (L - smoothed_size) * 0.1f;
}

void GranularSamplePlayer::Play(const AudioBuffer& buffer, const Parameters& p, float* out) {
    const float d = p.density;
    // The wanted number of overlapping grains, so one starts every S / e samples: density 0.5
    // gives e = 2 and, with S = 4800, an interval of 2400.
    const float e = 16.0f * d * d * d;
    const float S = smoothed_size;
    float probability = -1.0f;
    if (p.random) {
        probability = e / S;
        // From -1000 the counter cannot reach an interval within this block, so random mode
        // triggers by probability alone; in periodic mode the probability of -1 shuts off the
        // random trigger instead.
        counter = -1000.0f;
    }
    int free_count = 0;
    for (int i = 0; i < grain_count; ++i)
        if (!grains[i].active) free_list[free_count++] = i;

    // Density 0 starts no grain: the periodic interval S / e would be infinite.
    const bool periodic = e > 0.0f;
    const float interval = periodic ? S / e : 0.0f;
    for (int t = 0; t < int(kBlock); ++t) {
        counter += 1.0f;
        // One word per sample in both modes, so that the pool advances the same either way.
        const float u = float(dsp_random()) * 2.3283064e-10f;
        const bool random_trigger = u < probability && e > busy;
        if (free_count > 0 && (random_trigger || (periodic && counter >= interval))) {
            // The whole block is already recorded, so the head is moved back to where it stood at
            // sample t; the result can be negative just after the ring wraps.
            ScheduleGrain(grains[free_list[--free_count]], p, t, buffer.write_head + t - int(kBlock));
            counter = 0.0f;
        }
    }

    for (size_t n = 0; n < kBlock; ++n) out[n] = 0.0f;
    for (Grain& g : grains) g.OverlapAdd(buffer, out);

    // Follows the slots in use, including grains started in this block. It rises fast and falls
    // slowly, so the level drops promptly when grains pile up and recovers gently.
    const float diff = float(kGrains - free_count) - busy;
    busy += diff * (diff > 0.0f ? 0.9f : 0.2f);
    // The level falls with the square root of the grain count: busy = 5 gives 1 / sqrt(4) = 0.5,
    // and the curve joins 1 at busy = 2.
    const float w = busy <= 2.0f ? 1.0f : fast_inverse_sqrt(busy - 1.0f);
    float spread = 2.0f * p.shape + 1.0f;
    if (!(spread > 1.0f)) spread = 1.0f;
    if (spread > 2.0f) spread = 2.0f;
    const float target = (1.0f + d * (spread - 1.0f)) * w;
    for (size_t n = 0; n < kBlock; ++n) {
        gain += (target - gain) * 0.01f;
        out[n] *= gain;
    }
}

void GranularProcessor::Init(unsigned char*& data) {
    diffuser.ring = reinterpret_cast<float*>(data);
    std::memset(diffuser.ring, 0, Diffuser::kRing * sizeof(float));
    data += Diffuser::kRing * sizeof(float);
    buffer.samples = reinterpret_cast<float*>(data);
    std::memset(buffer.samples, 0, (kBufferSize + kGuard) * sizeof(float));
    data += (kBufferSize + kGuard) * sizeof(float);
    buffer.write_head = 0;
}

// in and out may be the same block, since all of in is recorded before the player clears out.
void GranularProcessor::Process(const float* in, float* out, const Parameters& p) {
    // The feedback path's high-pass (20 Hz, up to 120 Hz at full feedback) on the previous
    // block's output.
    const float fb = p.feedback;
    const float f = fb * fb * 0.0020833332f + 0.00041666668f;
    const float f2 = f * f;
    const float g = f * (3.14159265f + f2 * (10.108047f + 55.787395f * f2));
    const float k = 1.0f;
    const float h = 1.0f / (1.0f + g * (g + k));
    for (float& x : feedback_block) {
        // h solves the filter loop without a delay in it, and hp_s1 and hp_s2 carry its state
        // across blocks. Without this high-pass an offset could build up through the feedback.
        const float hp = (x - (k + g) * hp_s1 - hp_s2) * h;
        const float v = g * hp;
        const float bp = hp_s1 + v;
        hp_s1 = v + bp;
        hp_s2 = hp_s2 + 2.0f * g * bp;
        x = hp;
    }

    float* rec = buffer.samples;
    for (size_t n = 0; n < kBlock; ++n) {
        float x = dsp_safe_sample(in[n]) + fb * feedback_block[n];
        // Rational approximation of tanh that reaches 1 at x = 3 (3 * 36 / 108) and keeps growing
        // beyond it, hence the clamp.
        x = x * (x * x + 27.0f) / (9.0f * x * x + 27.0f);
        if (!(x > -1.0f)) x = -1.0f;
        if (x > 1.0f) x = 1.0f;
        const int w = buffer.write_head;
        rec[w] = x;
        if (w < kGuard) rec[kBufferSize + w] = x;
        buffer.write_head = w + 1 < kBufferSize ? w + 1 : 0;
    }

    player.Play(buffer, p, out);
    diffuser.amount = p.diffusion;
    diffuser.Process(out, kBlock);
    for (size_t n = 0; n < kBlock; ++n) {
        out[n] = soft_clip(out[n]);
        feedback_block[n] = out[n];
    }
}

}  // namespace dsp_granular_processor_private

void synth_dsp_fx_granular_processor::setup(unsigned char* data) { kernel.Init(data); }

void synth_dsp_fx_granular_processor::process(synth_dsp_fx_process_param_t& p) {
    dsp_granular_processor_private::Parameters q;
    q.position = param_unit(p, 4);
    q.size = param_unit(p, 5);
    q.density = param_unit(p, 6);
    q.feedback = param_unit(p, 12);
    const float pitch = param(p, 11);
    // A raw 64 gives 0 semitones; 127 would reach only 11.8125, so the top value is set to 12.
    q.pitch = pitch < 127.0f ? 0.1875f * pitch - 12.0f : 12.0f;
    q.shape = synth_dsp_fx_smooth(shape, param_unit(p, 8), SYNTH_DSP_FX_CUTOFF_COEFFICIENT);
    q.diffusion = synth_dsp_fx_smooth(diffusion, param_unit(p, 9), SYNTH_DSP_FX_DRIVE_COEFFICIENT);
    q.reverse = p.record[10] != 0;
    q.random = p.record[7] != 0;
    float* bus = this_bus(p);
    // The kernel takes no sample count and works on kBlock samples, so SYNTH_DSP_BLOCK_SIZE has to
    // equal kBlock.
    slot.process(bus, p.scratch[0], bus, SYNTH_DSP_BLOCK_SIZE, param_unit(p, 2), param_unit(p, 3),
                 [&](float* wet) { kernel.Process(wet, wet, q); });
}
