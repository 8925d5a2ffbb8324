/*
 * Turns a tuning description into a 128-note table of whole semitones and 14-bit fractions. The
 * definition's kind picks the route: offset and equal-division tunings compute each note directly
 * from the reference, a scale is walked outward from the reference note, and an explicit table is
 * returned as it stands. Pitches computed here all pass through tuning_table_store_pitch, which
 * does the clamping, so the formulas may run out of range or to infinity. Tuning dump data takes a
 * separate path, laid over the identity table.
 */
#include "editor/shell/tuning_definition.h"

#include "engine/synth_midi.h"

#include <cmath>
#include <cstring>

namespace {

// 12 log2(F / 440 Hz), with F in millihertz scaled by the single-precision 1/440000, so that
// 440000 gives exactly 0.
float semitones_from_a440(uint32_t frequency_mhz) {
    const float k = 1.0f / 440000.0f;
    // A frequency of 0 gives minus infinity, which ends up stored as the lower bound.
    return 12.0f * std::log2((float)frequency_mhz * k);
}

unsigned clamped_note(uint8_t note) { return note > 127 ? 127u : note; }

tuning_table_t zero_table() {
    tuning_table_t t;
    std::memset(&t, 0, sizeof t);
    return t;
}

}  // namespace

void tuning_table_store_pitch(tuning_table_t& table, unsigned note, float pitch, float lowest) {
    float p = pitch;
    if (!(p >= lowest)) p = lowest;  // also NaN
    if (p > 127.0f) p = 127.0f;
    const unsigned semitone = (unsigned)p;
    // The fraction counts 1/16384 semitone: pitch 69.5 stores semitone 69 and fraction 8192.
    float f = (p - (float)semitone) * 16384.0f;
    if (!(f >= 0.0f)) f = 0.0f;
    unsigned fraction = (unsigned)f;
    if (fraction > 16383) fraction = 16383;
    table.semitones[note & 0x7F] = (uint8_t)semitone;
    table.fractions[note & 0x7F] = (uint16_t)fraction;
}

float tuning_scale_step_t::semitones() const {
    if (is_ratio == 1) {
        if (numerator == 0 || denominator == 0) return 0.0f;
        return 12.0f * std::log2((float)numerator / (float)denominator);
    }
    return (float)pitch / 16384.0f;
}

tuning_table_t tuning_scale_t::tuning_table(tuning_reference_t reference, tuning_scale_base_t base) const {
    tuning_table_t t = zero_table();
    const unsigned n = count > TUNING_SCALE_MAX_STEPS ? TUNING_SCALE_MAX_STEPS : count;
    if (n == 0) return t;

    // d[k] leads up into degree k; d[0] runs from the last degree up to the period.
    float s[TUNING_SCALE_MAX_STEPS + 1];
    s[0] = 0.0f;
    for (unsigned k = 1; k <= n; ++k) s[k] = steps[k - 1].semitones();
    float d[TUNING_SCALE_MAX_STEPS];
    for (unsigned k = 1; k < n; ++k) d[k] = s[k] - s[k - 1];
    d[0] = s[n] - s[n - 1];

    const float P = 69.0f + semitones_from_a440(reference.frequency_mhz);
    const int r = (int)clamped_note(reference.note);
    // The degree the reference note falls on. C++ remainders keep the dividend's sign, hence the
    // second n: with 7 steps, note 60 and base 69 give -9 % 7 = -2, then 5.
    const int i0 = ((r - (int)base) % (int)n + (int)n) % (int)n;

    // The walks accumulate the unclamped pitch, so a clamped note does not shift the next.
    float g = P;
    unsigned i = (unsigned)i0;
    for (int m = r; m <= 127; ++m) {
        tuning_table_store_pitch(t, (unsigned)m, g);
        // Going up, the index moves first because d[i] leads into degree i; going down, d[i] is
        // subtracted before the index moves.
        i = (i + 1) % n;
        g = g + d[i];
    }
    g = P;
    i = (unsigned)i0;
    for (int m = r; m >= 0; --m) {
        tuning_table_store_pitch(t, (unsigned)m, g);
        g = g - d[i];
        i = i == 0 ? n - 1 : i - 1;
    }
    return t;
}

tuning_table_t tuning_definition_t::tuning_table() const {
    tuning_table_t t = tuning_table_identity();
    const float r = (float)clamped_note(reference.note);
    switch (kind) {
    case TUNING_KIND_REFERENCE:
    case TUNING_KIND_CENTS: {
        const float c = (69.0f - r) + semitones_from_a440(reference.frequency_mhz);
        for (unsigned n = 0; n < 128; ++n) {
            float p = (float)n + c;
            // The offset also applies to the reference note, which therefore keeps its exact
            // frequency only if its own pitch class has 0 cents.
            if (kind == TUNING_KIND_CENTS) p = p + (float)payload.cents[n % 12] * 0.01f;
            tuning_table_store_pitch(t, n, p);
        }
        return t;
    }
    case TUNING_KIND_TABLE:
        return payload.table;
    case TUNING_KIND_SCALE:
        return payload.scale.tuning_table(reference, base);
    case TUNING_KIND_EDO: {
        // No division at all would be 0 x infinity per note: every note sits at 0.
        if (payload.divisions == 0) return zero_table();
        const float step = 12.0f / (float)payload.divisions;
        // Chosen so that note r lands on the reference pitch: with 24 divisions and 440 Hz at note
        // 69, note 70 gets 69.5.
        const float c = 69.0f + semitones_from_a440(reference.frequency_mhz) - r * step;
        for (unsigned n = 0; n < 128; ++n) tuning_table_store_pitch(t, n, c + (float)n * step);
        return t;
    }
    default:
        return t;
    }
}

tuning_table_t tuning_table_from_mts_dump_data(const unsigned char* data) {
    unsigned char masked[MIDI_TUNING_DUMP_BYTES];
    for (unsigned i = 0; i < MIDI_TUNING_DUMP_BYTES; ++i) masked[i] = data[i] & 0x7F;
    tuning_table_t t = tuning_table_identity();
    midi_tuning_apply_dump(t, masked);
    return t;
}

tuning_definition_t tuning_definition_make(uint8_t kind) {
    tuning_definition_t d;
    // With the payload left at zero, a scale has no steps and an equal division no divisions, so
    // both give an all-zero table until filled in.
    std::memset(&d, 0, sizeof d);
    d.reference = {440000, 69};
    d.base = 60;
    d.kind = kind;
    return d;
}
