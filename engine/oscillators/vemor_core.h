// Integer machinery of the Vemor oscillator kernels: 32-bit unsigned phases, 16-bit signed
// samples, band-limited steps placed to 1/65536 of a sample, and the phase cores that every
// classic-shape kernel is built from. All arithmetic is on unsigned 32-bit values or on
// signed values that cannot overflow; a product of two values up to 65535 is unsigned.
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"
#include "engine/oscillators/vemor_tables.h"

#include <cstddef>
#include <cstdint>

// ---- Conversions ------------------------------------------------------------------------

// Low 32 bits of trunc(f x 2^32): the phase increment per sample of a frequency in cycles
// per sample. Negative and non-numbers give 0; frequencies of 2^31 cycles and more are held.
inline uint32_t vemor_increment(float f) {
    const float x = f * 4294967296.0f;  // exact: a power of two
    if (!(x > 0.0f)) return 0u;
    if (x >= 9.2e18f) return 0xFFFFFFFFu;
    return uint32_t(uint64_t(int64_t(x)) & 0xFFFFFFFFu);
}

// trunc(x) of a value that should lie in -32768..32767 (a normalised parameter times 32767),
// through a 64-bit integer, held to that range first (NaN reads 0).
inline int32_t vemor_to_int(float x) {
    if (!(x == x)) return 0;
    if (x < -32768.0f) x = -32768.0f;
    if (x > 32767.0f) x = 32767.0f;
    return int32_t(int64_t(x));
}

// trunc(x) of a general float, held to the int32 range first (NaN reads 0).
inline int32_t vemor_trunc(float x) {
    if (!(x == x)) return 0;
    if (x < -2147483648.0f) return INT32_MIN;
    if (x >= 2147483647.0f) return INT32_MAX;
    return int32_t(int64_t(x));
}

// The low 16 bits of x, read as signed.
inline int32_t vemor_low16(int32_t x) { return int16_t(uint16_t(uint32_t(x) & 0xFFFFu)); }
inline int32_t vemor_low16(uint32_t x) { return int16_t(uint16_t(x & 0xFFFFu)); }

// A core's 16-bit sample: the low 16 bits of (2 x this) XOR 0x8000, read as signed. A core
// keeps `this` in 0..32767 (plus step corrections), which maps to -32768..32766.
inline int32_t vemor_s16(int32_t value) { return vemor_low16((uint32_t(value) * 2u) ^ 0x8000u); }

// Held to -32767..32767.
inline int32_t vemor_clip16(int32_t x) { return x < -32767 ? -32767 : (x > 32767 ? 32767 : x); }

// ---- Band-limited steps -----------------------------------------------------------------

// Position of an edge the phase crossed during the sample: t = min(overshoot / (i >> 16),
// 65535) sixty-five-thousandths of a sample before the sample's end.
inline uint32_t vemor_step_position(uint32_t overshoot, uint32_t increment) {
    const uint32_t h = increment >> 16;
    if (h == 0) return 65535u;  // the cores are not run with such increments
    const uint32_t t = overshoot / h;
    return t < 65535u ? t : 65535u;
}
// The step's correction of the current sample, a(t), and of the next one, b(t): 0..16383.
inline uint32_t vemor_step_a(uint32_t t) { return (t * t) >> 18; }
inline uint32_t vemor_step_b(uint32_t t) { return ((65535u - t) * (65535u - t)) >> 18; }

// ---- Table reads ------------------------------------------------------------------------

// A 257-entry table at the top 8 bits of a 32-bit phase, interpolated by its next 16 bits.
inline int32_t vemor_read_phase(const int16_t* table, uint32_t phase) {
    const uint32_t i = phase >> 24;
    const int32_t f = int32_t((phase >> 8) & 0xFFFFu);
    const int32_t a = table[i], b = table[i + 1];
    return vemor_low16(a + int32_t((int64_t(f) * (b - a)) >> 16));
}
// The kernels' sine at a 32-bit phase (0 at the trough).
inline int32_t vemor_sine(uint32_t phase) { return vemor_read_phase(lut_vemor_sine, phase); }

// A 257-entry waveshaper at a 16-bit signed value x: entry ((x >> 8) AND 0xFF) XOR 0x80,
// interpolated by (x AND 0xFF) / 256.
inline int32_t vemor_shape16(const int16_t* table, int32_t x) {
    const uint32_t u = uint32_t(x);
    const uint32_t i = ((u >> 8) & 0xFFu) ^ 0x80u;
    const int32_t f = int32_t(u & 0xFFu);
    const int32_t a = table[i], b = table[i + 1];
    return a + ((f * (b - a)) >> 8);
}

// A waveshaper at a 32-bit product v: entry ((v >> 23) AND 0xFF) XOR 0x80, interpolated by
// ((v >> 15) AND 0xFF) / 256 (the shaper applied to v >> 15).
inline int32_t vemor_shape32(const int16_t* table, int32_t v) {
    const uint32_t u = uint32_t(v);
    const uint32_t i = ((u >> 23) & 0xFFu) ^ 0x80u;
    const int32_t f = int32_t((u >> 15) & 0xFFu);
    const int32_t a = table[i], b = table[i + 1];
    return a + ((f * (b - a)) >> 8);
}

// lut_svf_cutoff at a pitch-like index x (0..32767): entry x >> 7, interpolated by the low 7
// bits (as (x AND 0x7F) x 512 / 65536).
inline int32_t vemor_cutoff(int32_t x) {
    if (x < 0) x = 0;
    if (x > 32767) x = 32767;
    const uint32_t i = uint32_t(x) >> 7;
    const int32_t f = int32_t((uint32_t(x) & 0x7Fu) * 512u);
    const int32_t a = lut_svf_cutoff[i], b = lut_svf_cutoff[i + 1];
    return a + int32_t((int64_t(f) * (b - a)) >> 16);
}

// Period of a pitch in 1/128 semitone as a 16.16 number of samples, from lut_delays. Pitches
// from 16384 on play the shortest period; below the table's octave each octave doubles the
// period. The octave shift is taken modulo 32, so pitches far below the keyboard (only a
// comb tuned many octaves down reaches them) give a short odd period instead of a shift of
// 32 or more.
inline uint32_t dsp_vemor_delay_period(int32_t pitch) {
    uint32_t r, shift;
    if (pitch >= 16384) {
        r = 0;
        shift = 12;
    } else {
        const int32_t e = pitch > 14848 ? pitch : 14848;
        const int32_t z = e != pitch ? 1 : 0;
        const int32_t f = z + (e - pitch - z) / 1536;
        r = uint32_t(1536 * f + pitch - 14848);
        shift = uint32_t(11 - f) & 31u;
    }
    // The table falls, so the interpolation step is a signed difference.
    const uint32_t a = lut_delays[r >> 4];
    const int32_t diff = int32_t(lut_delays[(r >> 4) + 1]) - int32_t(a);
    return (a + uint32_t((int32_t(r & 15u) * diff) >> 4)) >> shift;
}

// ---- Phase cores --------------------------------------------------------------------------
// Each core keeps its phase P, the next sample's accumulator N and, where it has an edge
// inside the period, a high flag H. One call advances one sample at increment i (i >> 16 > 0)
// and returns the 16-bit sample.

struct vemor_core_state {
    uint32_t phase = 0;
    int32_t next = 0;
    bool high = false;
};

// Pulse: low below the width W, high above it.
inline int32_t vemor_square_core(vemor_core_state& s, uint32_t i, uint32_t width) {
    int32_t value = s.next;
    s.phase += i;
    const uint32_t p = s.phase;
    const uint32_t d = p - width;
    int32_t n = 0;
    if (!s.high) {
        if (p < width) {
            s.next = 0;
            return vemor_s16(value);
        }
        s.high = true;
        const uint32_t t = vemor_step_position(d, i);
        value += int32_t(vemor_step_a(t));
        n = -int32_t(vemor_step_b(t));
    }
    if (p < i) {
        s.high = false;
        uint32_t t = vemor_step_position(p, i);
        value -= int32_t(vemor_step_a(t));
        n += int32_t(vemor_step_b(t));
        if (p >= width) {
            s.high = true;
            t = vemor_step_position(d, i);
            value += int32_t(vemor_step_a(t));
            n -= int32_t(vemor_step_b(t));
        }
    }
    s.next = p < width ? n : n + 32767;
    return vemor_s16(value);
}

// Rising sawtooth, as the core's value before the sample rule: 0..32767 over the period.
inline int32_t vemor_saw_value(vemor_core_state& s, uint32_t i) {
    int32_t value = s.next;
    s.phase += i;
    const uint32_t p = s.phase;
    int32_t n = 0;
    if (p < i) {
        const uint32_t t = vemor_step_position(p, i);
        value -= int32_t(vemor_step_a(t));
        n = int32_t(vemor_step_b(t));
    }
    s.next = n + int32_t(p >> 17);
    return value;
}
inline int32_t vemor_saw_core(vemor_core_state& s, uint32_t i) { return vemor_s16(vemor_saw_value(s, i)); }

// Two sawtooths half as loud, the second `dephasing` behind the first.
inline int32_t vemor_dephased_saw_core(vemor_core_state& s, uint32_t i, uint32_t dephasing) {
    int32_t value = s.next;
    s.phase += i;
    const uint32_t p = s.phase;
    const uint32_t d = p - dephasing;
    int32_t e = 0;
    const auto half_b = [](uint32_t t) { return int32_t((vemor_step_b(t) + 1u) >> 1); };
    if (!s.high) {
        if (p < dephasing) {
            s.next = int32_t(p >> 18) + int32_t(d >> 18);
            return vemor_s16(value);
        }
        s.high = true;
        const uint32_t t = vemor_step_position(d, i);
        value -= int32_t((t * t) >> 19);
        e = half_b(t);
    }
    if (p < i) {
        s.high = false;
        uint32_t t = vemor_step_position(p, i);
        e += half_b(t);
        value -= int32_t((t * t) >> 19);
        if (p >= dephasing) {
            s.high = true;
            t = vemor_step_position(d, i);
            e += half_b(t);
            value -= int32_t((t * t) >> 19);
        }
    }
    s.next = e + int32_t(p >> 18) + int32_t(d >> 18);
    return vemor_s16(value);
}

// Square of fixed half width at the top bit of the phase: below the half period the top bit
// is clear, and the overshoot past it is the phase without its top bit, exactly the square
// core's tests at a width of 2^31.
inline int32_t vemor_sub_core(vemor_core_state& s, uint32_t i) { return vemor_square_core(s, i, 0x80000000u); }

// One half of the two-point triangle: -16384 at phase 0, 0 at a quarter, 16383 at a half.
inline int32_t vemor_tri_half(uint32_t x) {
    uint32_t v = x >> 15;
    if (x >= 0x80000000u) v = ~v;
    const int32_t h = vemor_low16(v) >> 1;
    return vemor_low16(h ^ 0xC000);
}

// Triangle read at the sample's end and middle (no flag): -32768 at phase 0, 0 at a quarter,
// 32766 at a half.
inline int32_t vemor_triangle_core(uint32_t& phase, uint32_t i) {
    const uint32_t q = phase;
    phase = q + (i & ~1u);
    return vemor_low16(vemor_tri_half(phase) + vemor_tri_half(q + (i >> 1)));
}

// ---- Parameters and pitch ---------------------------------------------------------------

// Normalised, block-smoothed parameter `index` of the slot record.
inline float vemor_smoothed(const synth_dsp_osc_process_param_t& param, float& state, unsigned index) {
    return synth_dsp_osc_smooth(state, synth_dsp_osc_normalised(synth_dsp_osc_param(param, param.record, index)));
}

// A 16-bit value of a normalised parameter: trunc(x x 32767).
inline int32_t vemor_to16(float x) { return vemor_to_int(x * 32767.0f); }

// Note held to 1..127.
inline float vemor_held_note(float n) {
    if (!(n > 1.0f)) return 1.0f;
    return n < 127.0f ? n : 127.0f;
}

// Phase increment of a note (held to 1..127) from the note tables, x 2^32, before truncation:
// lut_note_frequency[trunc(n)] x 2^32 x lut_semitone_fraction[trunc(frac(n) x 256)].
inline float vemor_note_increment_float(float note) {
    note = vemor_held_note(note);
    const int n = int(note);
    int k = int((note - float(n)) * 256.0f);
    if (k > 255) k = 255;
    return lut_note_frequency[n] * 4294967296.0f * lut_semitone_fraction[k];
}

// ---- Ramps ----------------------------------------------------------------------------------

// A float that goes linearly from the previous block's value to the new one, one step before
// each sample.
struct vemor_ramp {
    float value, step;
    vemor_ramp(float from, float to, size_t count) : value(from), step((to - from) / float(count)) {}
    float next() { return value += step; }
};
