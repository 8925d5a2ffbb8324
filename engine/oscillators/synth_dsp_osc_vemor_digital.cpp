/*
 * Renders filter-like and speech-like tones, mostly by restarting short sine bursts in step with
 * the pitch. Once per block each oscillator reads the note, smooths its parameters and hands them
 * to its kernel, which writes the output and keeps its phases for the next block. Controls must
 * reach a kernel before it renders, because they hold for that whole block. The integer kernels
 * count one cycle as 2^32, so unsigned wrap-around is what ends a period.
 */
#include "engine/oscillators/synth_dsp_osc_vemor_digital.h"

#include "patch/dsp_random.h"

#include <array>

namespace {

constexpr float kScale = SYNTH_DSP_OSC_SAMPLE_SCALE;

// ---- ZPDF ---------------------------------------------------------------------------------

// Phase of the resonance oscillator at each period start, by mode; entries 2 and 3 are also
// the second oscillator's phase at each half period (by mode AND 1).
constexpr uint32_t kZpdfResets[4] = {0u, 0x80000000u, 0x40000000u, 0x80000000u};

// ---- VOWL ---------------------------------------------------------------------------------

// Formant 1..3 frequency factors, then their levels (0..15).
constexpr uint8_t kVowels[9][6] = {
    {27, 40, 89, 15, 13, 1}, {18, 51, 62, 13, 12, 6}, {15, 69, 93, 14, 12, 7},
    {10, 84, 110, 13, 10, 8}, {23, 44, 87, 15, 12, 1}, {13, 29, 80, 13, 8, 0},
    {6, 46, 81, 12, 3, 0},   {9, 51, 95, 15, 3, 0},   {6, 73, 99, 7, 3, 14},
};
// Same columns as the vowel table. load_consonant adds noise to rows 6 and 7.
constexpr uint8_t kConsonants[8][6] = {
    {6, 54, 121, 9, 9, 0},  {18, 50, 51, 12, 10, 5}, {11, 24, 70, 13, 8, 0}, {15, 69, 74, 14, 12, 7},
    {16, 37, 111, 14, 8, 1}, {18, 51, 62, 14, 12, 6}, {6, 26, 81, 5, 5, 5},  {6, 73, 99, 7, 10, 14},
};

// A 16-step sine scaled by a level: rows are the top four bits of a phase, columns the level.
constexpr int8_t kSineQuarter[4][16] = {
    {0, 2, 2, 3, 3, 4, 5, 6, 7, 8, 10, 12, 14, 17, 20, 24},
    {0, 3, 4, 5, 6, 7, 9, 10, 12, 15, 18, 21, 26, 31, 37, 45},
    {0, 4, 5, 6, 8, 9, 11, 13, 16, 19, 23, 28, 34, 40, 49, 58},
    {0, 5, 6, 7, 8, 10, 12, 15, 17, 21, 25, 30, 36, 44, 53, 63},
};
constexpr std::array<std::array<int8_t, 16>, 16> make_vowl_sine() {
    std::array<std::array<int8_t, 16>, 16> t{};
    for (int r = 0; r < 16; ++r) {
        const int q = r & 7;                   // position within the half period
        // Folds a half period onto the quarter table, which has no row for zero: r = 5 gives row
        // 3, and r = 13 gives the same row negated.
        const int row = q <= 4 ? q : 8 - q;   // 0..4 rising, then falling back
        for (int a = 0; a < 16; ++a) {
            const int v = row == 0 ? 0 : kSineQuarter[row - 1][a];
            t[size_t(r)][size_t(a)] = int8_t(r < 8 ? v : -v);
        }
    }
    return t;
}
constexpr auto kVowlSine = make_vowl_sine();
constexpr int8_t kSquareLevel[16] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 8, 9, 11, 13, 16};

// ---- VOSM ---------------------------------------------------------------------------------

constexpr float kVosmRates[6] = {0.0f, 0.98627508f, 0.99311382f, 0.99655098f, 0.99861896f, 0.99861896f};
// Share of the distance to the target that is left after each block; about half remains after ten
// blocks.
constexpr float kFormantSmoothing = 0.9332334f;

// Interpolates between neighbouring entries, so position must be at least 0 and below 5. Position
// 0.88 gives 0.88 * 0.98627508, about 0.868.
float vosm_rate(float position) {
    const int i = int(position);
    return kVosmRates[i] + (kVosmRates[i + 1] - kVosmRates[i]) * (position - float(i));
}

float frac(float x) { return x - float(int(x)); }

}  // namespace

// ---- ZPDF ---------------------------------------------------------------------------------

void dsp_vemor_zpdf::process(float* out, size_t count, float note, float cutoff, float waveform, uint8_t mode) {
    int32_t p = synth_dsp_osc_pitch_128(note);
    if (p > 16382) p = 16383;
    // In units of 1/128 semitone, the resonance runs from 8 semitones below the note at cutoff 0
    // to 56 above it at cutoff 1.
    int32_t r = vemor_low16(vemor_trunc((note - 8.0f + 64.0f * cutoff) * 128.0f));
    if (r <= 128) r = 128;
    if (r > 16382) r = 16383;
    const uint32_t i = dsp_braids_phase_increment(p);
    const uint32_t j = dsp_braids_phase_increment(r);

    // The resonance glides to its new increment across the block.
    uint32_t m = resonance_increment;
    uint32_t step;
    if (m < j) {
        step = j - m < 48u ? 0u : (j - m) / 48u;
    } else {
        // A downward step is ~q, which is -q - 1 modulo 2^32. A distance of 480 gives q = 10 and a
        // step of -11. Equal increments also land here and fall by 1 per sample.
        const uint32_t q = m - j < 48u ? 0u : (m - j) / 48u;
        step = ~q;
    }

    const int32_t t = vemor_to16(waveform);
    const uint32_t t16 = uint32_t(t) & 0xFFFFu;
    const bool upper = vemor_low16(t16) > 16383;
    // The blend weight rises from 0 to 65532 over the lower half of the waveform range and falls
    // back over the upper half. The window shape switches at the middle, where its signal has
    // almost no weight, so the switch makes no jump.
    const int64_t k = int64_t(((t16 ^ (upper ? 0xFFFFu : 0u)) & 0x3FFFu) * 4u);
    const bool triangle = !(vemor_low16(t16) < 16384);
    const uint32_t reset = kZpdfResets[mode & 3u];
    const uint32_t half_reset = kZpdfResets[2u + (mode & 1u)];

    for (size_t n = 0; n < count; ++n) {
        m += step;
        phase += i;
        if (phase < i) {
            resonance_phase = reset;
        } else {
            resonance_phase += m;
        }
        // Dropping the top bit makes this true just after each half period as well as each full
        // one. Flipping the polarity there gives successive bursts opposite signs.
        if ((phase & 0x7FFFFFFFu) < i) {
            polarity = !polarity;
            second_phase = half_reset;
        } else {
            second_phase += m;
        }
        const int32_t x = vemor_sine(resonance_phase);
        const int32_t y = vemor_sine(second_phase);
        // The burst is loudest at the start of the half period and fades to nothing at its end,
        // which hides the restart of the second oscillator.
        int32_t h = int32_t((int64_t(65535u - ((phase >> 15) & 0xFFFFu)) * y) >> 16);
        if (polarity) h = -h;
        // Integrating a sine gives a level inversely proportional to its frequency. Scaling by the
        // increment cancels that, so the low-pass level does not collapse as the cutoff rises.
        integrator += int32_t((int64_t((m >> 14) & 0xFFFFu) * h) >> 16);
        integrator = vemor_clip16(integrator);

        // The triangle rises over the first half period and falls over the second; the other
        // window falls from 65535 to 0 over the whole period.
        const uint32_t e = triangle ? (((phase >> 15) & 0xFFFFu) ^ ((phase & 0x80000000u) ? 0xFFFFu : 0u))
                                    : (~phase >> 16);
        int32_t a, key;
        if (mode < VEMOR_ZPDF_BANDPASS) {
            // The sine is shifted to be non-negative before windowing, and toggling bit 15 shifts
            // the product back down by 32768. A closed window therefore rests at -32768 instead of
            // at zero.
            a = vemor_low16(uint32_t((int64_t(x + 32768) * e) >> 16) ^ 0x8000u);
            key = mode == VEMOR_ZPDF_PEAKING ? vemor_low16((h + integrator) >> 1) : integrator;
        } else {
            a = vemor_low16(int32_t((int64_t(e) * x) >> 16));
            key = h;
        }
        out[n] = float(int32_t((int64_t(key) * k + int64_t(a) * (65535 - k)) >> 16)) * kScale;
    }
    resonance_increment = m;
}

void synth_dsp_osc_vemor_zpdf::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float b = vemor_smoothed(param, cutoff_, 4);
    const float c = vemor_smoothed(param, waveform_, 5);
    const uint8_t raw = param.record[6];
    const uint8_t mode = raw >= 1 && raw <= 3 ? raw : uint8_t(VEMOR_ZPDF_LOWPASS);
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note, b, c, mode);
}

// ---- VOSM ---------------------------------------------------------------------------------

void dsp_vemor_vosim::process(float* out, size_t count, float f0, float f1, float f2, float q) {
    vemor_ramp rf0(frequency, f0, count), rf1(formant1, f1, count), rf2(formant2, f2, count), rq(shape, q, count);
    for (size_t n = 0; n < count; ++n) {
        const float f = rf0.next(), g1 = rf1.next(), g2 = rf2.next(), s = rq.next();
        carrier_phase += f;
        if (carrier_phase >= 1.0f) {
            carrier_phase -= 1.0f;
            // Fraction of a sample since the carrier wrapped, so the formants restart at the exact
            // moment and not on the sample grid. With f = 0.01 and a phase of 0.004 left over, 0.4
            // sample has passed and phase1 becomes 0.4 * g1.
            const float since = carrier_phase / f;
            phase1 = since * g1;
            phase2 = since * g2;
        } else {
            phase1 += g1;
            if (phase1 > 1.0f) phase1 -= 1.0f;
            phase2 += g2;
            if (phase2 > 1.0f) phase2 -= 1.0f;
        }
        // Start phase of both formants: 0.75 (sine at -1) for shape 0, 0.5 (sine at 0) for shape
        // 1.
        const float o = 0.75f - 0.25f * s;
        const float j = lut_sine_interpolate(frac(o));
        const float s1 = lut_sine_interpolate(frac(o + phase1));
        const float s2 = lut_sine_interpolate(frac(o + phase2));
        const float w = 1.0f + lut_sine_interpolate(frac(0.5f * carrier_phase + 0.25f));
        // Both sines equal j at a restart and w is 0 at the end of the period, so the output meets
        // at j on both sides of the wrap. For shape 0, j is -1 and the peak is 2 * 0.25 * 4 - 1 =
        // 1.
        out[n] = w * 0.25f * (s1 + s2 - 2.0f * j) + j;
    }
    frequency = f0;
    formant1 = f1;
    formant2 = f2;
    shape = q;
}

void synth_dsp_osc_vemor_vosm::process(synth_dsp_osc_process_param_t& param) {
    // The level rises quickly and falls slowly; the engine applies the followed value.
    float target = param.level;
    if (!(target > 0.0f)) target = 0.0f;
    if (target > 1.0f) target = 1.0f;
    // Both positions lie in the first table segment: rising keeps about 0.868 of the distance per
    // block, falling about 0.974.
    const float rate = vosm_rate(target >= level_ ? 0.88f : 0.988f);
    level_ = (level_ - target) * rate + target;
    param.level = level_;

    const float note = synth_dsp_osc_note(param);
    const auto formant = [&](unsigned index, float& state) {
        float v = synth_dsp_osc_param(param, param.record, index);
        if (v < 1.0f) v = 1.0f;
        const float f = synth_dsp_osc_frequency(v);
        state = (state - f) * kFormantSmoothing + f;
        return state;
    };
    const float f1 = formant(4, formant1_);
    const float f2 = formant(5, formant2_);
    const float q = vemor_smoothed(param, shape_, 6);
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, synth_dsp_osc_frequency(note), f1, f2, q);
}

// ---- VOWL ---------------------------------------------------------------------------------

void dsp_vemor_vowl::load_consonant(unsigned k) {
    k &= 7u;
    for (int n = 0; n < 3; ++n) {
        // The shift by 12 matches the vowel path, whose two blend weights sum to 4096. The age
        // scale is taken at load time, so later age changes do not move a sounding consonant.
        increment[n] = uint32_t(kConsonants[k][n]) * (uint32_t(age_scale) << 12);
        amplitude[n] = kConsonants[k][n + 3];
    }
    noise = k >= 6 ? 4095 : 0;
}

void dsp_vemor_vowl::update() {
    if (countdown > 0) {
        --countdown;
        return;
    }
    const uint8_t* a = kVowels[vowel];
    // vowel is at most 7, so the row after it is still inside the nine-row table.
    const uint8_t* b = kVowels[vowel + 1];
    const uint32_t c = blend, d = 4096u - c, s = age_scale;
    for (int n = 0; n < 3; ++n) {
        increment[n] = a[n] * s * d + c * s * b[n];
        amplitude[n] = (a[n + 3] * d + c * b[n + 3]) >> 12;
    }
    noise = 0;
}

void dsp_vemor_vowl::process(float* out, size_t count, float frequency) {
    const uint32_t c = vemor_increment(frequency);
    dsp_random_run random(count);
    for (size_t n = 0; n < count; ++n) {
        carrier_phase += c;
        for (int k = 0; k < 3; ++k) phase[k] += 2u * increment[k];
        const int32_t y1 = kVowlSine[phase[0] >> 28][amplitude[0] & 15u];
        const int32_t y2 = kVowlSine[phase[1] >> 28][amplitude[1] & 15u];
        const int32_t q = kSquareLevel[amplitude[2] & 15u];
        const int32_t y3 = (phase[2] >> 28) < 8u ? q : -q;
        const uint32_t r = random.next();
        int32_t h;
        // Without noise this is true just when the carrier wraps. With noise 4095 the random term
        // reaches about one sixteenth of 2^32, so restarts scatter over roughly the last sixteenth
        // of the period.
        if ((r >> 16) * noise + carrier_phase < c) {
            phase[0] = phase[1] = phase[2] = 0;
            h = 0;
        } else {
            // The loudest table row has levels 15, 13 and 1, which sum to 63 + 44 + 1 = 108; times
            // 255 that is 27540, within 16 bits.
            h = vemor_low16((y1 + y2 + y3) * int32_t(255u - (carrier_phase >> 24)));
        }
        out[n] = float(vemor_low16(vemor_shape16(lut_ws_soft, h))) * kScale;
    }
}

// The kernel starts with its countdown at 320, so this random consonant sounds first unless a
// trigger replaces it.
synth_dsp_osc_vemor_vowl::synth_dsp_osc_vemor_vowl() { kernel_.load_consonant((dsp_random() >> 16) + 1u); }

void synth_dsp_osc_vemor_vowl::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float m = vemor_smoothed(param, vowel_, 4);
    const float u = vemor_smoothed(param, age_, 5);
    const int32_t v = vemor_to16(m);
    // The top three bits pick the vowel and the low twelve the blend towards the next: 10240 gives
    // vowel 2, blend 2048, halfway to vowel 3.
    kernel_.vowel = uint8_t((v >> 12) & 7);
    kernel_.blend = uint16_t(v & 0xFFF);
    kernel_.age_scale = uint16_t((vemor_low16(vemor_to16(u)) >> 6) + 200);

    // The countdown step comes first, so that a consonant of length 0 still sounds for the
    // block it was triggered in.
    kernel_.update();
    if (synth_dsp_osc_trigger(param, 8)) {
        kernel_.countdown = uint16_t(vemor_trunc(320.0f * synth_dsp_osc_normalised(
                                                               synth_dsp_osc_param(param, param.record, 7))));
        const float g = synth_dsp_osc_normalised(synth_dsp_osc_param(param, param.record, 6));
        // A setting of exactly 0 draws a random row. Otherwise 7 * g is truncated, so row 7 needs
        // the full setting, while a tiny non-zero one gives row 0.
        kernel_.load_consonant(g != 0.0f ? unsigned(vemor_trunc(7.0f * g)) : (dsp_random() >> 16) + 1u);
    }
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, synth_dsp_osc_frequency(note));
}

// ---- VFOF ---------------------------------------------------------------------------------

void synth_dsp_osc_vemor_vfof::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float vowel = vemor_smoothed(param, vowel_, 4);
    const float age = vemor_smoothed(param, age_, 5);
    kernel_.set(vowel, age);
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, synth_dsp_osc_frequency(note));
}
