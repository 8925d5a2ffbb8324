/*
 * Sets the filter coefficients and weights from two-way interpolation in the formant tables, then
 * runs five two-integrator sections per sample with integer arithmetic. Both render paths continue
 * from the same stored filter state, copy it to locals for the block and write it back at the end.
 * Coefficients stay zero until they have been set, and with zero coefficients the integrators do
 * not move.
 */
#include "engine/oscillators/dsp_braids_vfof.h"

#include "engine/kernels/dsp_math.h"
#include "engine/oscillators/vemor_core.h"
#include "engine/oscillators/vemor_tables.h"

namespace {

// A normalised value as a 16-bit position 0..32767.
int32_t position16(float x) {
    const int32_t v = vemor_to_int(x * 32767.0f);
    return v < 0 ? 0 : v;
}

// Bilinear read of a formant table (age h, vowel e, formant k) by the fractions fa and fv
// (0..65535), in 16-bit arithmetic.
int32_t bilinear(const int16_t* table, int32_t h, int32_t e, int32_t k, int32_t fa, int32_t fv) {
    // The layout is age first, then vowel, then formant, five of each. The read also touches h + 1
    // and e + 1, so both indices must be at most 3.
    const auto t = [&](int32_t age, int32_t vowel) { return int32_t(table[(age * 5 + vowel) * 5 + k]); };
    const int32_t x = vemor_low16(t(h, e) + (((t(h + 1, e) - t(h, e)) * fa) >> 16));
    const int32_t y = vemor_low16(t(h, e + 1) + (((t(h + 1, e + 1) - t(h, e + 1)) * fa) >> 16));
    return vemor_low16(x + (((y - x) * fv) >> 16));
}

}  // namespace

void dsp_braids_vfof::set(float vowel, float age) {
    const int32_t a = position16(vowel);
    const int32_t g = position16(age);
    // The top two bits pick the table cell and the low 13 bits, times 8, become the 16-bit
    // fraction. Position 32767 gives cell 3 and fraction 65528, so the last table point is
    // approached but the index stays in range.
    const int32_t e = a >> 13, fv = (a & 0x1FFF) * 8;
    const int32_t h = g >> 13, fa = (g & 0x1FFF) * 8;
    for (int32_t k = 0; k < 5; ++k) {
        const int32_t t = vemor_low16(bilinear(lut_vfof_frequencies, h, e, k, fa, fv) + 1536);
        coefficient[k] = int16_t(vemor_cutoff(t));
        amplitude[k] = int16_t(bilinear(lut_vfof_amplitudes, h, e, k, fa, fv));
    }
}

void dsp_braids_vfof::process_fx(float* samples, size_t count) {
    int32_t low[5], band[5], c[5], amp[5];
    for (int k = 0; k < 5; ++k) {
        low[k] = state[2 * k];
        band[k] = state[2 * k + 1];
        c[k] = coefficient[k];
        amp[k] = amplitude[k];
    }
    for (size_t n = 0; n < count; ++n) {
        // A non-number reads 0 and a huge value is held before its low 16 bits are taken, so
        // that moderate overs wrap as 16-bit samples do.
        const int32_t in = vemor_low16(vemor_trunc(samples[n] * 32767.0f));
        int32_t sum = 0;
#pragma GCC unroll 5
        for (int k = 0; k < 5; ++k) {
            // The low-pass moves first and the band-pass then uses its new value; swapping the two
            // changes the filter. The band[k] >> 6 term is the damping, 1/64 of the band-pass
            // output.
            low[k] = vemor_clip16(low[k] + ((c[k] * band[k]) >> 15));
            band[k] = vemor_clip16(band[k] + ((c[k] * (in - low[k] - (band[k] >> 6))) >> 15));
            sum += (amp[k] * band[k]) >> 15;
        }
        samples[n] = soft_clip(float(vemor_low16(sum)) * 3.0518509e-05f);
    }
    for (int k = 0; k < 5; ++k) {
        state[2 * k] = int16_t(low[k]);
        state[2 * k + 1] = int16_t(band[k]);
    }
}

void dsp_braids_vfof::process(float* out, size_t count, float frequency) {
    const uint32_t i = vemor_increment(frequency);
    vemor_core_state saw;
    saw.phase = phase;
    saw.next = next_sample;
    int32_t low[5], band[5], c[5];
    for (int k = 0; k < 5; ++k) {
        low[k] = state[2 * k];
        band[k] = state[2 * k + 1];
        c[k] = coefficient[k];
    }
    for (size_t n = 0; n < count; ++n) {
        // An increment too small for the step corrections feeds silence.
        const int32_t u = (i >> 16) == 0 ? 0 : vemor_saw_core(saw, i);
        int32_t sum = 0;
#pragma GCC unroll 5
        for (int k = 0; k < 5; ++k) {
            low[k] = vemor_clip16(low[k] + ((c[k] * band[k]) >> 15));
            band[k] = vemor_clip16(band[k] + ((c[k] * (u - low[k] - (band[k] >> 6))) >> 15));
            sum += band[k];
        }
        // The unweighted sum is clipped to 16 bits here, whereas the effect path wraps its
        // weighted sum and then soft-clips it.
        out[n] = float(vemor_clip16(sum)) * 3.0518509e-05f;
    }
    for (int k = 0; k < 5; ++k) {
        state[2 * k] = int16_t(low[k]);
        state[2 * k + 1] = int16_t(band[k]);
    }
    phase = saw.phase;
    next_sample = uint16_t(saw.next);
}
