#include "engine/kernels/dsp_lfo.h"

#include "engine/kernels/dsp_tables.h"
#include "patch/dsp_random.h"

namespace {

// 0..65535 from a control value 0..1 (not-a-number gives 0).
uint32_t to_u16(float x) {
    float v = x * 65535.0f;
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 65535.0f) v = 65535.0f;
    return uint32_t(v);
}

// A 1025-entry int16 wave read at a 32-bit phase: entry phase >> 22, interpolated by bits
// 6..21 of the phase.
int32_t read_wave(const int16_t* table, uint32_t phase) {
    const uint32_t k = phase >> 22;
    const int32_t fraction = int32_t((phase >> 6) & 0xFFFFu);
    const int32_t a = table[k], b = table[k + 1];
    return a + ((fraction * (b - a)) >> 16);
}

}  // namespace

float dsp_lfo_random_bipolar() { return float(dsp_random()) * 4.656612873077393e-10f - 1.0f; }

dsp_lfo::dsp_lfo() : next(dsp_lfo_random_bipolar()) {}

float dsp_lfo::process(bool reset, bool* cycle_out, const unsigned* increment_override) {
    if (reset) {
        double p = double(reset_phase) * 4294967296.0;
        if (!(p >= 0.0)) p = 0.0;
        if (p >= 4294967296.0) p = 0.0;  // a full cycle is phase 0
        phase = uint32_t(uint64_t(p));
        if (cycle_out != nullptr) *cycle_out = true;
    }

    // The rate table is interpolated in 64-bit arithmetic (shared with the rate formatter),
    // so the increment keeps rising up to the last entry.
    const uint32_t inc = increment_override != nullptr ? uint32_t(*increment_override)
                                                       : dsp_lut_rate_interpolate(dsp_lut_lfo_rate, to_u16(rate));
    increment = inc;
    phase += inc;
    if (phase < inc && cycle_out != nullptr) *cycle_out = true;

    if (shape < 0 || shape > 4) return 0.0f;
    const uint32_t d = to_u16(variation);
    const int32_t f = int16_t(uint16_t(d ^ 0x8000u));  // signed variation -32768..32767
    const uint32_t e = phase * 2u;

    int32_t sample = 0;
    switch (shape) {
        case 1: {  // triangle to sawtooth
            if (f != cached_key) {
                if (d > 1) {
                    rise_factor = int32_t((1u << 27) / d);
                    fall_factor = int32_t((1u << 27) / (65536u - d));
                } else {
                    rise_factor = 1 << 27;
                    fall_factor = 2048;
                }
                bp = d << 16;
                cached_key = f;
            }
            const uint32_t u = phase < bp ? (phase >> 12) * uint32_t(rise_factor)
                                          : ((phase - bp) >> 12) * uint32_t(fall_factor) + 0x80000000u;
            if (u < 0x80000000u)
                sample = int32_t(u >> 15) - 32768;
            else
                sample = int16_t(uint16_t(32767u - (u >> 15)));
            break;
        }
        case 2: {  // square, pulse width = variation, never narrower than two steps
            uint32_t threshold = d << 16;
            const uint32_t two_inc = inc * 2u;
            if (threshold < two_inc) threshold = two_inc;
            if (~threshold < two_inc) threshold = ~two_inc;
            sample = phase < threshold ? 32767 : -32767;
            break;
        }
        case 3: {  // stepped triangle, n + 2 levels
            const uint32_t n = (d * 15u) >> 16;
            const uint32_t tri = e ^ (phase >= 0x80000000u ? 0xFFFFFFFFu : 0u);
            const uint32_t level = ((n + 2u) * (tri >> 16)) >> 16;
            sample = int16_t(uint16_t(((65535u / (n + 1u)) * level) ^ 0x8000u));
            break;
        }
        case 4: {  // noise, gliding (variation 1), stepped (0.5) or reversed slope (below 0.5)
            if (e < last_phase2) {
                previous = next;
                next = dsp_lfo_random_bipolar();
            }
            last_phase2 = e;
            float m = float(f) * (32769.0f / 1073741824.0f);
            if (m < -1.0f) m = -1.0f;
            if (m > 1.0f) m = 1.0f;
            float out = previous + float(e) * 2.3283064e-10f * (next - previous) * m;
            if (!(out >= -1.0f)) out = -1.0f;
            if (out > 1.0f) out = 1.0f;
            return out;
        }
        default: {  // sine family
            const int32_t h = read_wave(dsp_lut_lfo_wave, phase);
            if (d <= 32768u) {
                // Towards the 7th-power triangle, in phase with the sine.
                const uint32_t tri = (e - 0x80000000u) ^ (((phase + 0x40000000u) & 0x80000000u) ? 0xFFFFFFFFu : 0u);
                const int32_t l = read_wave(dsp_lut_lfo_fold_power, tri);
                sample = h + ((f * (h - l)) >> 15);
            } else {
                // Towards the folded sine. The fold index is taken from the 32-bit pattern
                // with a logical shift, so it stays within the table.
                const int32_t gain = ((f * 63487) >> 15) + 2048;
                const uint32_t o = uint32_t(gain) * uint32_t(h);
                const uint32_t k = (o >> 22) ^ 512u;
                const int32_t fraction = int32_t((o >> 6) & 0xFFFFu);
                const int32_t a = dsp_lut_lfo_fold_sine[k], b = dsp_lut_lfo_fold_sine[k + 1];
                const int32_t m = a + ((fraction * (b - a)) >> 16);
                sample = h + ((f * (m - h)) >> 15);
            }
            break;
        }
    }
    return float(sample) * (32769.0f / 1073741824.0f);
}
