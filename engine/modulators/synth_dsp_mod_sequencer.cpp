#include "engine/modulators/synth_dsp_mod_sequencer.h"

#include "engine/oscillators/osc_tables.h"
#include "engine/synth_dsp_tables.h"

#include <bit>
#include <cmath>

const uint8_t synth_dsp_mod_automaton_rules[94] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  18,  19,  22,
    23,  24,  25,  26,  27,  28,  29,  30,  32,  33,  34,  35,  36,  37,  38,  40,  41,  42,  43,
    44,  45,  46,  50,  51,  54,  56,  57,  58,  60,  62,  72,  73,  74,  76,  77,  78,  90,  94,
    102, 104, 105, 106, 108, 110, 122, 126, 128, 130, 132, 134, 136, 138, 140, 142, 146, 150, 152,
    154, 156, 158, 160, 162, 164, 168, 170, 172, 178, 184, 188, 190, 200, 204, 220, 222, 232,
};

namespace {

// Growth rate r of the logistic map by P/16: the period doublings and the onset of chaos
// lie on the points, so a knob sweeps through the map's regimes.
constexpr float LOGISTIC_R[9] = {2.0f, 2.5f, 3.0f, 3.44949f, 3.54409f, 3.54409f, 3.56995f, 3.82843f, 3.9999f};
// Slope mu of the tent map by P/64.
constexpr float TENT_MU[3] = {1.0f, 1.4142135f, 1.999f};

// sin(2 pi f) for f in 0..1, from 128 points with linear interpolation: every eighth point
// of the shared sine table.
float circle_sine(float f) {
    float j = 128.0f * f;
    if (!(j > 0.0f)) j = 0.0f;
    if (j > 128.0f) j = 128.0f;
    const unsigned i = unsigned(j) < 128u ? unsigned(j) : 127u;
    const float a = lut_sine[8 * i], b = lut_sine[8 * i + 8];
    return a + (b - a) * (j - float(i));
}

}  // namespace

void synth_dsp_mod_sequencer::process(synth_dsp_mod_process_param_t& p) {
    // The step count is read raw: held to the 16 steps the record has.
    unsigned n = p.record[1];
    if (n < 1) n = 1;
    if (n > 16) n = 16;
    const bool step = trigger_fired(p, p.record[2], true);
    const bool reset = trigger_fired(p, p.record[3], true);
    if (!reset && started) {
        if (!step) {
            p.out = value;
            return;
        }
        // Reaching or passing the count wraps, so a count lowered mid-run stays inside it.
        position = position + 1 >= n ? 0 : position + 1;
    } else {
        started = true;
        position = 0;
        if (step) position = n <= 1 ? 0 : 1;
    }
    value = param_unit(p, 4 + unsigned(position));
    p.out = value;
}

void synth_dsp_mod_euclidean_sequencer::process(synth_dsp_mod_process_param_t& p) {
    if (trigger_fired(p, p.record[5])) {
        position = 0;
    } else if (!trigger_fired(p, p.record[3], true)) {
        p.out = last_beat ? 1.0f : 0.0f;
        return;
    }
    const float steps = param(p, 2);
    const int32_t N = steps >= 127.0f ? 64 : int32_t(0.484375f * steps + 2.0f);
    const int32_t K = int32_t(param_unit(p, 1) * float(N));
    const int32_t R = int32_t(param_unit(p, 4) * float(N));
    bool beat = true;
    if (K < N) {
        const int32_t s = N + position + R;
        beat = (K * s) % N < (K * (s - 1)) % N;
    }
    if (beat) fire_trigger(p, p.record[6]);
    last_beat = beat;
    position = (position + 1) % N;
    p.out = beat ? 1.0f : 0.0f;
}

void synth_dsp_mod_hexadecimal_sequencer::process(synth_dsp_mod_process_param_t& p) {
    static constexpr unsigned DIGIT_BYTES[8] = {1, 2, 4, 5, 8, 9, 10, 11};
    uint32_t h = 0;
    for (unsigned k = 0; k < 8; ++k) h |= (uint32_t(param(p, DIGIT_BYTES[k])) >> 3) << (4 * k);
    // Pattern length: the bit length read from the single-precision exponent, so a number
    // that rounds up to 2^32 counts 33 bits.
    int32_t B = 1;
    if (h != 0) B = int32_t((std::bit_cast<uint32_t>(float(h)) >> 23) & 0xFFu) - 127 + 1;
    int32_t q;
    if (trigger_fired(p, p.record[6], true)) {
        q = 1;
    } else {
        q = position;
        if (!trigger_fired(p, p.record[3], true)) {
            position = q % B;
            p.out = ((h >> (uint32_t(position) & 31u)) & 1u) != 0 ? 1.0f : 0.0f;
            return;
        }
        q += 1;
    }
    position = q % B;
    // Bit 32 of a 33-bit length is bit 0 again: a 32-bit number has no bit 32.
    const bool beat = ((h >> (uint32_t(position) & 31u)) & 1u) != 0;
    if (beat) fire_trigger(p, p.record[7]);
    p.out = beat ? 1.0f : 0.0f;
}

void synth_dsp_mod_logistic_map::process(synth_dsp_mod_process_param_t& p) {
    if (trigger_fired(p, p.record[1])) x = 0.5f;
    const float v = param(p, 2);
    const float r = synth_dsp_lut_points(LOGISTIC_R, 9, v >= 127.0f ? 8.0f : v * 0.0625f);
    if (trigger_fired(p, p.record[3], true)) x = r * x * (1.0f - x);
    // Centred on the map's fixed point.
    p.out = p.record[4] != 0 ? x - (r - 1.0f) / r : x;
}

void synth_dsp_mod_tent_map::process(synth_dsp_mod_process_param_t& p) {
    if (trigger_fired(p, p.record[1])) x = 0.5f;
    const float v = param(p, 2);
    const float mu = synth_dsp_lut_points(TENT_MU, 3, v >= 127.0f ? 2.0f : v * 0.015625f);
    if (trigger_fired(p, p.record[3], true)) x = mu * (x < 0.5f ? x : 1.0f - x);
    p.out = p.record[4] != 0 ? x - mu / (1.0f + mu) : x;
}

void synth_dsp_mod_circle_map::process(synth_dsp_mod_process_param_t& p) {
    if (trigger_fired(p, p.record[1])) x = 0.5f;
    if (trigger_fired(p, p.record[3], true)) {
        float f = x - std::trunc(x);
        if (f < 0.0f) f += 1.0f;
        x = x + param_unit(p, 4) + circle_sine(f) * param_unit(p, 2);
        // The step is below 2 in size, so these run at most twice.
        while (x >= 1.0f) x -= 1.0f;
        while (x < 0.0f) x += 1.0f;
    }
    p.out = x;
}

void synth_dsp_mod_chaotic_map::process(synth_dsp_mod_process_param_t& p) {
    if (trigger_fired(p, p.record[1], true) || x < 0.0f) x = previous = param_unit(p, 4);
    if (trigger_fired(p, p.record[3], true)) {
        const float e = param(p, 2);
        const float m = e >= 127.0f ? 5.0f : 0.0390625f * e;
        const unsigned j = unsigned(m);
        const float t = m - float(j);
        const float y = previous;
        const float e0 = x * (2.75f - x * x);
        const float e1 = e0 - 0.2f * y;
        const float e2 = 1.0f + std::fabs(x) - y;
        const float e3 = x > 0.25f ? 4.0f * x - 1.0f : 4.0f * x;
        const float e4 = 1.0f - 1.4f * x * x + 0.3f * y;
        float v;
        switch (j) {
            case 0: v = e0 - 0.2f * t * y; break;
            case 1: v = e1 + t * (e2 - e1); break;
            case 2: v = e2 + t * (e3 - e2); break;
            case 3: v = e3 + t * (e4 - e3); break;
            default: v = 1.0f - (1.4f - 0.4f * t) * x * x + 0.3f * y; break;
        }
        // Folded into 0..1: every other unit interval runs backwards.
        const float w = std::floor(v);
        v -= w;
        if (std::fmod(w, 2.0f) != 0.0f) v = 1.0f - v;
        previous = x;
        x = v;
    }
    p.out = x;
}

void synth_dsp_mod_cellular_automaton::process(synth_dsp_mod_process_param_t& p) {
    if (trigger_fired(p, p.record[1], true) || !initialised) {
        initialised = true;
        const float s = param(p, 4);
        if (s >= 32.0f) {
            // A seeded random ring: the same state byte always gives the same ring.
            uint32_t seed = uint32_t(s);
            for (unsigned j = 0; j < 32; ++j) {
                seed = 1664525u * seed + 1013904223u;
                cells[j] = (seed & 4u) == 0 ? 1 : 0;
            }
        } else {
            for (uint8_t& c : cells) c = 0;
            cells[unsigned(s)] = 1;
        }
    }
    if (trigger_fired(p, p.record[3], true)) {
        unsigned watched[3];
        uint8_t before[3];
        for (unsigned k = 0; k < 3; ++k) {
            const unsigned i = unsigned(param(p, 5 + 2 * k) * 0.24409449f);
            watched[k] = i < 32 ? i : 31;
            before[k] = cells[watched[k]];
        }
        const float r = param(p, 2);
        unsigned index = r >= 127.0f ? 93u : unsigned(r * 0.7265625f);
        if (index > 93) index = 93;
        const unsigned rule = synth_dsp_mod_automaton_rules[index];
        uint8_t next[32];
        for (unsigned i = 0; i < 32; ++i) {
            const unsigned left = cells[(i + 31) & 31], right = cells[(i + 1) & 31];
            next[i] = uint8_t((rule >> (4 * left + 2 * cells[i] + right)) & 1u);
        }
        for (unsigned i = 0; i < 32; ++i) cells[i] = next[i];
        for (unsigned k = 0; k < 3; ++k)
            if (cells[watched[k]] != before[k]) fire_trigger(p, p.record[6 + 2 * k]);
    }
    uint32_t bits = 0;
    for (unsigned i = 0; i < 32; ++i) bits |= uint32_t(cells[i]) << i;
    p.out = float(bits) * 0x1p-32f;
}
