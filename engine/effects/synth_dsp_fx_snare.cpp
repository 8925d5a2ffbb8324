#include "engine/effects/synth_dsp_fx_snare.h"

#include "engine/effects/synth_dsp_fx_common.h"
#include "engine/oscillators/osc_tables.h"
#include "patch/dsp_random.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr float kTwoPi = 6.2831855f;

// Sine and cosine of a phase in turns, linearly interpolated over 128 points a period (every
// eighth point of the shared sine table).
inline float frac_turns(float phi) {
    float f = phi - float(int32_t(phi));
    if (f < 0.0f) f += 1.0f;
    return f;
}
inline float sine128(float phi) {
    const float x = 128.0f * frac_turns(phi);
    int i = int(x);
    if (i > 127) i = 127;
    const float a = lut_sine[8 * i];
    return a + (lut_sine[8 * i + 8] - a) * (x - float(i));
}
inline float cosine128(float phi) { return sine128(phi + 0.25f); }

inline float clampf(float x, float lo, float hi) {
    if (!(x > lo)) return lo;  // NaN goes to the low end
    return x > hi ? hi : x;
}

}  // namespace

float dsp_snare_sqrt(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const int e = int((bits >> 23) & 0xFFu) - 127;
    const float m = float(bits & 0x7FFFFFu) * (1.0f / 8388608.0f);
    const float m2 = m * m;
    const float m4 = m2 * m2;
    float r = 1.0f + 0.49959806f * m - 0.12047308f * m2 + 0.04585425f * m4 - 0.010765647f * (m4 * m4);
    const int odd = e & 1;  // of the two's-complement value: -1 counts as odd
    if (odd) r *= 1.4142135f;
    return std::ldexp(r, (e - odd) / 2);
}

inline float dsp_snare_drum::line_t::read(float delay) const {
    float p = float(write) - delay;
    if (p < 0.0f) p += float(length);
    if (p >= float(length)) p -= float(length);
    if (!(p >= 0.0f)) p = 0.0f;
    uint64_t i = uint64_t(p);
    const float t = p - float(i);
    if (i >= length) i = 0;
    uint64_t j = i + 1;
    if (j >= length) j = 0;
    return data[i] + (data[j] - data[i]) * t;
}

void dsp_snare_drum::setup(unsigned char* block) {
    line_t* lines[4] = {&a, &b, &c, &d};
    for (size_t k = 0; k < 4; ++k) {
        lines[k]->data = reinterpret_cast<float*>(block + kLineOffset[k]);
        lines[k]->length = kLineLength;
        lines[k]->write = 0;
        std::memset(lines[k]->data, 0, kLineLength * sizeof(float));
    }
}

void dsp_snare_drum::process(const float* in, float* out, size_t count, float tuning, float buzz, float damping,
                             float position) {
    const float x_low = 2.0f * clampf(damping, 0.0f, 0.5f);
    const float f_low = x_low == 0.0f ? 2000.0f / 48000.0f
                                      : clampf(2000.0f + 7000.0f * dsp_snare_sqrt(x_low), 1.0f, 10000.0f) / 48000.0f;
    const float y = 2.0f * clampf(damping, 0.5f, 1.0f) - 1.0f;
    const float f_high = clampf(200.0f * y * y, 1.0f, 10000.0f) / 48000.0f;
    const float b2 = buzz * buzz;
    const float g_target = 0.975f - 0.275f * (b2 * b2);
    const float z_base = 0.0025f * damping * damping * damping;
    // Held to 1: for some settings the factor exceeds it, and the envelope would grow in
    // silence until it overflowed.
    float decay = (3.0f * tuning + 5.0f + 2.0f * position - 5.0f * buzz) * 1.4516e-5f + 0.999928f;
    if (decay > 1.0f) decay = 1.0f;

    // The state in locals for the loop (the same names, hiding the members): the lines and
    // the output are written through pointers, which would make every member a load and a
    // store on each sample's chain of dependencies.
    float h1 = this->h1;
    float h2 = this->h2;
    float h3 = this->h3;
    float h4 = this->h4;
    float q = this->q;
    float envelope = this->envelope;
    float delay_a = this->delay_a;
    float delay_d = this->delay_d;
    float rattle = this->rattle;
    float c1 = this->c1;
    float wobble = this->wobble;
    float c2 = this->c2;
    float k1 = this->k1;
    float k2 = this->k2;
    float l1 = this->l1;
    float l2 = this->l2;
    float buzz_gain = this->buzz_gain;
    line_t a = this->a, b = this->b, c = this->c, d = this->d;

    // Three random words a sample, drawn from the pool a chunk of samples at once.
    constexpr size_t kChunk = 64;
    uint32_t words[3 * kChunk];
    size_t word = 3 * kChunk;
    for (size_t n = 0; n < count; ++n) {
        if (word == 3 * kChunk) {
            const size_t left = count - n;
            dsp_random_fill(words, 3 * (left < kChunk ? left : kChunk));
            word = 0;
        }
        const float x = dsp_safe_sample(in[n]);
        const float a1 = (h1 - x) * 0.99942434f;
        h1 = a1 + x;
        const float a2 = (h2 + a1) * 0.99942434f;
        h2 = a2 - a1;
        const float a3 = (h3 + a2) * 0.99942434f;
        h3 = a3 - a2;
        const float a4 = (h4 + a3) * 0.99942434f;
        h4 = a4 - a3;
        q = (q + x + a4) * 0.9857073f - (x + a4);

        envelope = std::fabs(a4) > 0.0001f ? 1.0f : envelope * decay;

        const float r = float(words[word++]);
        const float ta = clampf((r * 2.3283064e-10f + 10.0f * tuning - 0.5f) * 48.0f, 1.0f, 2400.0f);
        const float td = clampf((5.0f * q + position + 2.0f) * 48.0f, 1.0f, 2400.0f);
        delay_a = (delay_a - ta) * 0.8659238f + ta;
        delay_d = (delay_d - td) * 0.99712497f + td;

        const float u_r = float(words[word++]) * 3.4924597e-10f;
        rattle = (rattle - u_r) * 0.9857073f + u_r;
        c1 = cosine128(rattle);
        const float s1 = sine128(rattle);

        const float t = z_base + 0.995f + (float(words[word++]) * 4.656613e-10f - 1.0f) * (0.005f - z_base);
        wobble = (wobble - t) * 0.9305503f + t;
        c2 = cosine128(wobble);
        const float s2 = sine128(wobble);

        const float e_low = envelope * f_low;
        k1 = (k1 - e_low) * 0.99712497f + e_low;
        const float c1coef = kTwoPi * clampf(k1, 2.0833333e-5f, 0.14791666f);
        k2 = (k2 - f_high) * 0.99712497f + f_high;
        const float c2coef = kTwoPi * clampf(k2, 2.0833333e-5f, 0.14791666f);

        const float yd = d.read(delay_d);
        const float ya = a.read(delay_a);
        a.write_sample(yd * s1 + ya * c1);
        const float u = ya * s1 - yd * c1;
        const float yb = b.read(120.0f);
        b.write_sample(0.6373666f * yb + 0.7704457f * u);
        const float v = 0.6373666f * u - 0.7704457f * yb;
        const float yc = c.read(120.0f);
        c.write_sample(v * s2 + yc * c2);
        l1 += (v * c2 - s2 * yc - l1) * c1coef;
        l2 += (l1 - l2) * c2coef;
        buzz_gain = (buzz_gain - g_target) * 0.99712497f + g_target;
        float yo = buzz_gain * (l2 - l1);
        if (std::fabs(yo) < 1e-20f) yo = 0.0f;  // see below
        d.write_sample(yo - a4);
        out[n] = yo;
    }
    // Near zero the low-passes' steps fall below the smallest float and flush, so they
    // would stall at a tiny value and feed it round the loop for good: 400 dB below full
    // scale they, and the drum's output, count as silent, and what is left in the lines
    // drains through the band-pass until it flushes.
    if (std::fabs(l1) < 1e-20f) l1 = 0.0f;
    if (std::fabs(l2) < 1e-20f) l2 = 0.0f;
    this->h1 = h1;
    this->h2 = h2;
    this->h3 = h3;
    this->h4 = h4;
    this->q = q;
    this->envelope = envelope;
    this->delay_a = delay_a;
    this->delay_d = delay_d;
    this->rattle = rattle;
    this->c1 = c1;
    this->wobble = wobble;
    this->c2 = c2;
    this->k1 = k1;
    this->k2 = k2;
    this->l1 = l1;
    this->l2 = l2;
    this->buzz_gain = buzz_gain;
    this->a = a;
    this->b = b;
    this->c = c;
    this->d = d;
}

void synth_dsp_fx_snare_drum::process(synth_dsp_fx_process_param_t& p) {
    const float tuning = 1.0f - param_unit(p, 4);
    const float buzz = 1.0f - param_unit(p, 5);
    const float damping = param_unit(p, 6);
    const float position = param_unit(p, 7);
    float* bus = this_bus(p);
    slot.process(bus, p.scratch[0], bus, SYNTH_DSP_BLOCK_SIZE, param_unit(p, 2), param_unit(p, 3), [&](float* wet) {
        drum.process(wet, wet, SYNTH_DSP_BLOCK_SIZE, tuning, buzz, damping, position);
    });
}
