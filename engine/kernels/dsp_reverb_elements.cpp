#include "engine/kernels/dsp_reverb_elements.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kMask = DSP_REVERB_BUFFER_FLOATS - 1;
constexpr float kControlCoefficient = 0.9727385f;

float clamp01(float x) {
    if (!(x >= 0.0f)) return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

// Integer part of a delay offset that is meant to lie in lo..hi; held there first.
float clamp_offset(float t, float lo, float hi) {
    if (!(t >= lo)) return lo;
    return t > hi ? hi : t;
}

}  // namespace

void dsp_reverb_elements::reset(unsigned char* data) {
    buffer = data != nullptr ? ::new (static_cast<void*>(data)) float[DSP_REVERB_BUFFER_FLOATS] : nullptr;
    reset();
}

void dsp_reverb_elements::reset() {
    if (buffer != nullptr) std::memset(buffer, 0, DSP_REVERB_BUFFER_BYTES);
    write_position = 0;
    // Sine oscillators advanced every 32 samples: about 0.4515 Hz and 0.2734 Hz.
    lfo1 = {0.4999991f, 0.5f, 1.9999964f, 0.4999991f};
    lfo2 = {0.4999997f, 0.5f, 1.9999987f, 0.4999997f};
    diffusion_state = lowpass_state = feedback_state = 0.0f;
    lowpass = 0.0f;
    silent_tank = buffer != nullptr;
    silent_writes = 0;
}

namespace {

// The two LFOs' step, every 32 samples.
inline void step_lfos(dsp_reverb_elements::lfo_t& a, dsp_reverb_elements::lfo_t& b) {
    const float n1 = a.coefficient * a.y0 - a.y1;
    a.y1 = a.y0;
    a.y0 = n1;
    const float n2 = b.coefficient * b.y0 - b.y1;
    b.y1 = b.y0;
    b.y0 = n2;
}

uint32_t float_bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

}  // namespace

void dsp_reverb_elements::advance_silent(float* out, size_t count) {
    uint32_t w = write_position;
    for (size_t i = 0; i < count; ++i) {
        w = (w - 1u) & kMask;
        if ((w & 31u) == 0) step_lfos(lfo1, lfo2);
        out[i] = 0.0f;
    }
    write_position = w;
}

void dsp_reverb_elements::process(const float* in, float* out, size_t count, float time, float diffusion,
                                  float damping) {
    if (buffer == nullptr) {
        for (size_t i = 0; i < count; ++i) out[i] = 0.0f;
        return;
    }
    uint32_t in_bits = 0;
    for (size_t i = 0; i < count; ++i) in_bits |= float_bits(in[i]);
    const bool silent_in = in_bits == 0;
    const float dif_target = 0.625f * clamp01(diffusion);
    const float lp_target = 1.0f - clamp01(damping);
    const float fb_target = 0.95f * clamp01(time);
    diffusion_state = (diffusion_state - dif_target) * kControlCoefficient + dif_target;
    lowpass_state = (lowpass_state - lp_target) * kControlCoefficient + lp_target;
    feedback_state = (feedback_state - fb_target) * kControlCoefficient + fb_target;
    const float g = diffusion_state;
    const float k = lowpass_state > DSP_REVERB_MIN_LOWPASS ? lowpass_state : DSP_REVERB_MIN_LOWPASS;
    const float T = feedback_state;
    if (silent_in && silent_tank) {
        advance_silent(out, count);
        return;
    }
    silent_tank = false;
    if (silent_in)
        run<true>(in, out, count, g, k, T);
    else {
        silent_writes = 0;
        run<false>(in, out, count, g, k, T);
    }
}

template <bool kWatch>
void dsp_reverb_elements::run(const float* in, float* out, size_t count, float g, float k, float T) {

    float* const b = buffer;
    uint32_t w = write_position;
    float e = lowpass;
    auto at = [b](uint32_t index) -> float& { return b[index & kMask]; };
    uint32_t written = 0;  // the bits of every value written, while watching
    auto put = [&](uint32_t index, float x) {
        b[index & kMask] = x;
        if constexpr (kWatch) written |= float_bits(x);
    };

    for (size_t i = 0; i < count; ++i) {
        w = (w - 1u) & kMask;
        if ((w & 31u) == 0) step_lfos(lfo1, lfo2);

        // Smear: a copy from inside the first all-pass at a slowly moving distance.
        const float t = clamp_offset(50.0f + 80.0f * lfo1.y1, 0.0f, 148.0f);
        const uint32_t ti = uint32_t(t);
        const float tf = t - float(ti);
        const float s0 = at(w + ti), s1 = at(w + ti + 1);
        put(w + 100, s0 + (s1 - s0) * tf);

        // Input diffusers.
        float y = in[i];
        {
            float a = at(w + 149);
            float v = y + g * a;
            put(w, v);
            y = a - g * v;

            a = at(w + 364);
            v = y + g * a;
            put(w + 151, v);
            y = a - g * v;

            a = at(w + 684);
            v = y + g * a;
            put(w + 366, v);
            y = a - g * v;

            a = at(w + 1212);
            v = y + g * a;
            put(w + 686, v);
            y = a - g * v;
        }

        // Tank: the modulated delay feeds back through the damping low-pass.
        const float B = clamp_offset(6261.0f + 100.0f * lfo2.y1, 6161.0f, 6361.0f);
        const uint32_t bi = uint32_t(B);
        const float bf = B - float(bi);
        const float d0 = at(w + 6088 + bi), d1 = at(w + 6088 + bi + 1);
        const float d = d0 + (d1 - d0) * bf;
        e += ((y + T * d) - e) * k;

        float a = at(w + 3395);
        float v = e - g * a;
        put(w + 1214, v);
        y = a + g * v;

        a = at(w + 6086);
        v = y + g * a;
        put(w + 3397, v);
        y = a - g * v;

        put(w + 6088, y);
        out[i] = 2.0f * y;
    }
    write_position = w;
    lowpass = e;
    if constexpr (kWatch) {
        written |= float_bits(e);
        if (written != 0) {
            silent_writes = 0;
        } else {
            silent_writes += (uint32_t)count;
            if (silent_writes >= DSP_REVERB_BUFFER_FLOATS) silent_tank = true;
        }
    }
}

template void dsp_reverb_elements::run<true>(const float*, float*, size_t, float, float, float);
template void dsp_reverb_elements::run<false>(const float*, float*, size_t, float, float, float);
