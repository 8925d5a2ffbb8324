// Display texts of parameter values. Each formatter turns a stored byte into the text the
// editor shows; the arithmetic is single precision and reads the engine's own rate and
// time tables, so that the value shown is the value played.
#include "patch/metapatch_format.h"

#include "engine/kernels/dsp_tables.h"
#include "engine/oscillators/osc_tables.h"
#include "patch/generated/metapatch_types.h"

#include <cmath>
#include <cstdio>

namespace {

using coords_t = metapatch_param_coords_t;

// Bytes 128 to 255 act like 127. Formatters that use the result as an index into 128-step tables,
// such as the note frequencies, depend on this limit.
inline unsigned clamp_byte(unsigned char v) { return v > 127 ? 127u : v; }

// n(v): v/128, and 1.0 at 127.
inline float norm(unsigned v) { return v >= 127 ? 1.0f : float(v) * 0.0078125f; }

// Like the other helpers it hands back the snprintf result: the length the full text needs, which
// can be size or more when the text was cut to fit.
int percent(char* out, size_t size, float value) { return std::snprintf(out, size, "%.0f%%", double(value)); }

// Time text (t in seconds).
int time_text(char* out, size_t size, float t) {
    // The order of the tests matters, as each one relies on the larger times being gone. Times of
    // 2 ms or less fall through to the last line and read "0 ms".
    if (t >= 1.0f) return std::snprintf(out, size, "%.3f s", double(t));
    if (t > 0.002f) return std::snprintf(out, size, "%.0f ms", double(1000.0f * t));
    return std::snprintf(out, size, "%.0f ms", 0.0);
}

// Dynamics time text (tc in seconds).
int dynamics_time_text(char* out, size_t size, float tc) {
    // Precision grows as the time shrinks: 0.55 s reads "550 ms", 0.055 s "55.0 ms" and 0.0055 s
    // "5.50 ms".
    if (tc >= 1.0f) return std::snprintf(out, size, "%.1f s", double(tc));
    const float m = 1000.0f * tc;
    if (m >= 100.0f) return std::snprintf(out, size, "%.0f ms", double(m));
    if (m >= 10.0f) return std::snprintf(out, size, "%.1f ms", double(m));
    return std::snprintf(out, size, "%.2f ms", double(m));
}

// Short time text: x in seconds, m the same time in milliseconds.
int short_time_text(char* out, size_t size, float x, float m) {
    // x only chooses the number of decimals while m is what gets printed below one second, so
    // callers must derive both from the same byte with factors 1000 apart.
    if (x < 0.01f) return std::snprintf(out, size, "%.2f ms", double(m));
    if (x < 0.1f) return std::snprintf(out, size, "%.1f ms", double(m));
    if (x < 1.0f) return std::snprintf(out, size, "%.0f ms", double(m));
    return std::snprintf(out, size, "%.3f s", double(x));
}

// h is in Hz. The unit changes at exactly 1000, which reads "1.00 kHz".
int frequency_text(char* out, size_t size, float h) {
    if (h < 1000.0f) return std::snprintf(out, size, "%.2f Hz", double(h));
    return std::snprintf(out, size, "%.2f kHz", double(h / 1000.0f));
}

// Envelope time E(c, k): the duration of a segment whose table position is c.
float envelope_seconds(float c, float k) {
    // Written as a negated comparison so that a NaN also becomes 0; a plain c < 0 would let it
    // through to the integer conversion.
    if (!(c >= 0.0f)) c = 0.0f;
    if (c > 256.0f) c = 256.0f;
    const int i = int(c);
    const float f = c - float(i);
    // The table holds the progress per step, so the duration is the step length k divided by the
    // interpolated value: 0.01 per step at k = 0.001 gives 0.1 s. At c = 256 the code also reads
    // entry 257, with weight 0, so the table must reach that far.
    const float inc = dsp_lut_stage_time[i] + (dsp_lut_stage_time[i + 1] - dsp_lut_stage_time[i]) * f;
    return k / inc;
}

// Rate Z(v, m): the LFO rate table read at trunc(v x m), in Hz.
float rate_hz(unsigned v, float m) {
    // The multiplier sets how much of the table a control covers: at byte 127, 516.0236 leads to a
    // position of about 65535 and 361.21652 to 45874. The factor 2.3283064e-7 is 1000 / 2^32, so
    // the table value is a 32-bit phase increment applied 1000 times a second; about 4294967 means
    // 1 Hz.
    const uint32_t b = uint32_t(float(v) * m);
    return float(dsp_lut_rate_interpolate(dsp_lut_lfo_rate, b)) * 2.3283064e-7f;
}

// Dynamics table D.
constexpr float kD[66] = {
    1.0f, 1.5f, 2.0f, 5.0f, 64.0f, 64.0f, 0, 0,                      // 0: compressor ratio
    0.00001f, 0.001f, 0.01f, 1.0f, 1.0f, 0, 0, 0,                    // 8: compressor attack
    0.001f, 0.1f, 1.0f, 3.0f, 3.0f, 0, 0, 0,                         // 16: compressor release
    0.0001f, 0.05f, 0.1f, 0.15f, 0.15f, 0, 0, 0,                     // 24: gate attack
    0.001f, 0.01f, 0.1f, 1.0f, 0.0001f, 0.005f, 0.1f, 1.0f, 1.0f,    // 32: gate hold, 36: gate release
    0, 0, 0,
    2.0f, 2.5f, 3.0f, 3.44949f, 3.54409f, 3.54409f, 3.56995f, 3.82843f, 3.9999f, 3.9999f,  // 44: logistic r
    0, 0,
    1.0f, 1.414214f, 1.999f, 1.999f,                                 // 56: tent mu
    0.0f, 0.2f, 0.2f, 1.4f, 1.0f, 1.0f,                              // 60: chaotic map
};

// Interpolates linearly inside the block of kD that starts at base; b must not be negative or run
// past the block. lookup_d(16, 1.5) lies halfway between 0.1 and 1.0 and gives 0.55. Entry i + 1
// is read even when b is whole, which is why most blocks repeat their last value. The hold block
// at 32 instead runs into the release block, and only the zero fraction at index 3 keeps that
// neighbour out of the result.
float lookup_d(unsigned base, float b) {
    const int i = int(b);
    const float f = b - float(i);
    return kD[base + i] + (kD[base + i + 1] - kD[base + i]) * f;
}


// The order is the wavetable index, and the number in each text is that index plus one.
constexpr const char* kWavetableNames[20] = {
    "01. Male",   "02. Female",  "03. Choir",    "04. Space voice", "05. Tampura", "06. Shamus",  "07. Swept string",
    "08. Bowed",  "09. Cello",   "10. Vibes",    "11. Slap",        "12. Piano",   "13. Organ!",  "14. Waves!",
    "15. Digital", "16. Drone 1", "17. Drone 2", "18. Metallic",    "19. Fantasy", "20. Bell"};

// Rule numbers ascend with gaps, so an index is not a rule: index 15 is rule 15 but index 16 is
// rule 18. The length is tied to the scale 93/128 and the limit 93 in the rule formatter.
constexpr unsigned char kCellularRules[94] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  18,  19,  22,
    23,  24,  25,  26,  27,  28,  29,  30,  32,  33,  34,  35,  36,  37,  38,  40,  41,  42,  43,
    44,  45,  46,  50,  51,  54,  56,  57,  58,  60,  62,  72,  73,  74,  76,  77,  78,  90,  94,
    102, 104, 105, 106, 108, 110, 122, 126, 128, 130, 132, 134, 136, 138, 140, 142, 146, 150, 152,
    154, 156, 158, 160, 162, 164, 168, 170, 172, 178, 184, 188, 190, 200, 204, 220, 222, 232};

}  // namespace

// The two exported functions give other source files access to the helpers above, which have
// internal linkage.
float metapatch_format_envelope_seconds(float c, float k) { return envelope_seconds(c, k); }
float metapatch_format_rate_hz(unsigned v, float m) { return rate_hz(v, m); }

// Bytes count in 128ths of the range, so 126 at a scale of 0.78125 shows 98%, and 127 is set to
// the top value directly because the product would stop short of it. The id is pasted into the
// middle of the function name, which is why one that begins with a digit works.
#define PERCENT_FORMAT(id, scale, top)                                                                        \
    int metapatch_type_##id##_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) { \
        const unsigned v = clamp_byte(value);                                                                 \
        return percent(out, size, v == 127 ? float(top) : float(v) * (scale));                                \
    }

// Each scale is top / 128 and the two have to change together. With 3.125 and 400, byte 32 shows
// 100%; with 1.5625 and 200, byte 64 does.
PERCENT_FORMAT(default, 0.78125f, 100)
PERCENT_FORMAT(volume, 0.78125f, 100)
PERCENT_FORMAT(fx_dry_wet, 0.78125f, 100)
PERCENT_FORMAT(macro, 0.78125f, 100)
PERCENT_FORMAT(arpeggiator_swing, 0.78125f, 100)
PERCENT_FORMAT(compressor_makeup_gain, 0.78125f, 100)
PERCENT_FORMAT(25percent, 0.1953125f, 25)
PERCENT_FORMAT(gain, 3.125f, 400)
PERCENT_FORMAT(arpeggiator_gate, 1.5625f, 200)

#define BIPOLAR_PERCENT_FORMAT(id)                                                                            \
    int metapatch_type_##id##_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) { \
        const unsigned v = clamp_byte(value);                                                                 \
        return percent(out, size, v == 127 ? 100.0f : float(v) * 1.5625f - 100.0f);                           \
    }

BIPOLAR_PERCENT_FORMAT(bidirectional)
BIPOLAR_PERCENT_FORMAT(keyfollow)
BIPOLAR_PERCENT_FORMAT(mapping_amount)
BIPOLAR_PERCENT_FORMAT(envelope_shape)
BIPOLAR_PERCENT_FORMAT(curve_amount)
BIPOLAR_PERCENT_FORMAT(booster_amount)

int metapatch_type_pan_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    const float p = v == 127 ? 100.0f : float(v) * 1.5625f - 100.0f;
    if (p > 0.0f) return std::snprintf(out, size, "R %.0f%%", double(p));
    // The comparison with 0 is exact: 1.5625 has an exact binary form, so byte 64 gives precisely
    // 100 - 100. Byte 0 reads "L 100%" and 127 "R 100%".
    if (p == 0.0f) return std::snprintf(out, size, "Center");
    return std::snprintf(out, size, "L %.0f%%", double(-p));
}

int metapatch_type_pitch_semitone_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const int v = int(clamp_byte(value));
    return std::snprintf(out, size, "%d st", v == 127 ? 63 : v - 64);
}

int metapatch_type_pitch_fine_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    return std::snprintf(out, size, "%.0f cents", double(v == 127 ? 100.0f : float(v) * 1.5625f - 100.0f));
}

int metapatch_type_pitch_octave_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    // One octave down to one octave up in steps of 0.1875 semitones, with byte 64 at 0.0 and 127
    // lifted from 11.8125 to 12.
    return std::snprintf(out, size, "%.1f st", double(v == 127 ? 12.0f : float(v) * 0.1875f - 12.0f));
}

int metapatch_type_vemor_x3_detune_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    return std::snprintf(out, size, "%.0f cents", double(v == 127 ? 50.0f : float(v) * 0.78125f - 50.0f));
}

int metapatch_type_counter_steps_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const int v = int(clamp_byte(value));
    // Bytes 0, 1 and 2 all show 2, the smallest step count; from 3 on the byte is the count
    // itself.
    return std::snprintf(out, size, "%d", v < 3 ? 2 : v);
}

int metapatch_type_fm_operator_scale_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    // 0.7734375 is 99/128, which together with the added 1 spans 1 to 100.
    return std::snprintf(out, size, "%.0f", double(v == 127 ? 100.0f : float(v) * 0.7734375f + 1.0f));
}

int metapatch_type_tonewheel_organ_drawbar_format(char* out, size_t size, unsigned char value, coords_t,
                                                  const unsigned char*) {
    const unsigned v = clamp_byte(value);
    return std::snprintf(out, size, "%.1f", double(v == 127 ? 8.0f : float(v) * 0.0625f));
}

int metapatch_type_cellular_automaton_cell_format(char* out, size_t size, unsigned char value, coords_t,
                                                  const unsigned char*) {
    const unsigned v = clamp_byte(value);
    // 0.2421875 is 31/128. The text is rounded, not truncated, so byte 3 at 0.73 already shows 1.
    return std::snprintf(out, size, "%.0f", double(v == 127 ? 31.0f : float(v) * 0.2421875f));
}

int metapatch_type_bitcrusher_depth_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    // Runs downwards: byte 0 keeps 16 bits and 127 leaves 1. The plural starts at 2.0, so byte 126
    // reads "1.23 bit".
    const float bits = v == 127 ? 1.0f : 16.0f - float(v) * 0.1171875f;
    return std::snprintf(out, size, "%.2f bit%s", double(bits), bits >= 2.0f ? "s" : "");
}

int metapatch_type_bitcrusher_reduction_format(char* out, size_t size, unsigned char value, coords_t,
                                               const unsigned char*) {
    const unsigned v = clamp_byte(value);
    // 47/128 per step on top of 1, so the factor runs from 1.00x to 48.00x.
    return std::snprintf(out, size, "%.2fx", double(v == 127 ? 48.0f : float(v) * 0.3671875f + 1.0f));
}

int metapatch_type_filter_cutoff_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    // The scaled table value is in kHz, while frequency_text expects Hz.
    const float khz = lut_note_frequency[v] * 72.00001f;
    return frequency_text(out, size, khz * 1000.0f);
}

int metapatch_type_envelope_time_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    // 2.015748 is 256/127, which spreads the 127 byte steps over the table's 256 positions. The
    // second argument is the step length, 1 ms here; the slow variant below passes 8 ms and so
    // gives times eight times as long for the same byte.
    return time_text(out, size, envelope_seconds(float(clamp_byte(value)) * 2.015748f, 0.001f));
}

int metapatch_type_slow_envelope_time_format(char* out, size_t size, unsigned char value, coords_t,
                                             const unsigned char*) {
    return time_text(out, size, envelope_seconds(float(clamp_byte(value)) * 2.015748f, 0.008f));
}

int metapatch_type_lfo_fade_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    // Byte 64 is the centre and counts as a fade-in of the shortest time. Distance from it sets
    // the length on either side: byte 96 gives b = 0.5, hence 64 x 2.015748, a table position of
    // about 129. Bytes 0 and 127 reach 1.0 and go straight to position 256.
    const float b = v == 127 ? 1.0f : float(v) / 64.0f - 1.0f;
    const bool in = b >= 0.0f;
    const float a = in ? b : -b;
    const float c = a >= 0.9921875f ? 256.0f : float(unsigned(128.0f * a) & 255u) * 2.015748f;
    char t[32];
    time_text(t, sizeof t, envelope_seconds(c, 0.001f));
    return std::snprintf(out, size, "%s%s", in ? "Fade-in " : "Fade-out ", t);
}

int metapatch_type_delay_time_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const float v = float(clamp_byte(value));
    // The factors are 1/127 s and its value in milliseconds, so the range ends at about one
    // second. Byte 12 reads "94.5 ms" and byte 13 "102 ms", as the decimals drop at 0.1 s.
    return short_time_text(out, size, v * 0.007874016f, v * 7.874016f);
}

int metapatch_type_chorus_time_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const float v = float(clamp_byte(value));
    // The top byte gives 26.5 ms. Byte 47 reads "9.81 ms" and 48 "10.0 ms".
    return short_time_text(out, size, v * 0.00020866141f, v * 0.2086614f);
}

int metapatch_type_pitch_shifter_time_format(char* out, size_t size, unsigned char value, coords_t,
                                             const unsigned char*) {
    // The range starts at 20 ms instead of 0 and adds 0.98 s over the 127 steps.
    const float t = float(clamp_byte(value)) * 0.0077165356f + 0.02f;
    if (t >= 1.0f) return std::snprintf(out, size, "%.3f s", double(t));
    return std::snprintf(out, size, "%.0f ms", double(1000.0f * t));
}

int metapatch_type_glide_time_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    const float ms = dsp_lut_glide_ms[v];
    // The unit is chosen by the byte and not by the time, so this limit must be kept in step with
    // the contents of dsp_lut_glide_ms.
    if (v < 99) return std::snprintf(out, size, "%.0f ms", double(ms));
    return std::snprintf(out, size, "%.3f s", double(ms / 1000.0f));
}

int metapatch_type_chorus_rate_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    return frequency_text(out, size, rate_hz(clamp_byte(value), 361.21652f));
}

int metapatch_type_lfo_rate_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    return frequency_text(out, size, rate_hz(clamp_byte(value), 516.0236f));
}

int metapatch_type_slow_lfo_period_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    // The table is read backwards, with byte 127 at position 0.
    const uint32_t b = uint32_t(float(127 - v) * 516.0236f);
    const uint32_t x = dsp_lut_rate_interpolate(dsp_lut_slow_lfo_rate, b);
    const float h = float(x) * 2.3283064e-7f;
    // A zero rate has to leave here, before the period is computed by dividing by x.
    if (h <= 0.0f) return std::snprintf(out, size, "(disabled)");
    if (h >= 0.992126f) return std::snprintf(out, size, "Every second");
    // 2^32 / 1000 divided by the phase increment is the period in seconds. A period of 5400 gives
    // d = 1 and e = 30, "Every 1h30m"; 90 gives "Every 1m30s".
    const float p = 4294967.5f / float(x);
    const int d = int(p / 3600.0f);
    // Periods from 24 up to just under 25 hours all read as a day, without their minutes.
    if (d == 24) return std::snprintf(out, size, "Every day");
    const int e = int(p / 60.0f) % 60;
    const float s = p - 3600.0f * float(d) - 60.0f * float(e);
    if (d > 0) return std::snprintf(out, size, "Every %dh%dm", d, e);
    // Whole hours have already returned, so e == 0 means less than a minute, the one case with
    // decimals.
    if (e == 0) return std::snprintf(out, size, "Every %.2fs", double(s));
    return std::snprintf(out, size, "Every %dm%ds", e, int(s));
}

int metapatch_type_compressor_ratio_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    const float b = v == 127 ? 4.0f : float(v) * 0.03125f;
    float c = lookup_d(0, b);
    // 64 is the table's marker for an infinite ratio and only byte 127 reaches it; 126 still gives
    // about 60. Byte 104 gives b = 3.25, which is 19.75 and reads "20:1", since ratios from 10 up
    // lose their decimals.
    if (c == 64.0f) c = 0.0f;
    if (c == 0.0f) return std::snprintf(out, size, "inf:1");
    if (c >= 1.01f) return std::snprintf(out, size, c < 10.0f ? "%.2f:1" : "%.0f:1", double(c));
    return std::snprintf(out, size, "1:1");
}

int metapatch_type_compressor_threshold_format(char* out, size_t size, unsigned char value, coords_t,
                                               const unsigned char*) {
    const float r = 1.0f - norm(clamp_byte(value));
    // Squaring gives finer steps near 0 dB: byte 64 is 60 x 0.25, "-15 dB", and 96 is 60 x 0.0625,
    // "-3.75 dB". Byte 0 is the full 60 and is shown as minus infinity.
    const float c = 60.0f * r * r;
    if (c == 0.0f) return std::snprintf(out, size, "0 dB");
    if (c >= 60.0f) return std::snprintf(out, size, "-inf dB");
    if (c >= 10.0f) return std::snprintf(out, size, "-%.0f dB", double(c));
    return std::snprintf(out, size, "-%.2f dB", double(c));
}

int metapatch_type_compressor_knee_width_format(char* out, size_t size, unsigned char value, coords_t,
                                                const unsigned char*) {
    const float n = norm(clamp_byte(value));
    // The square spends more of the range on narrow knees: half way, at byte 64, the width is 4.5
    // dB of 18. The hysteresis below follows the same curve up to 24 dB.
    return std::snprintf(out, size, "%.1f dB", double(18.0f * n * n));
}

int metapatch_type_noise_gate_hysteresis_format(char* out, size_t size, unsigned char value, coords_t,
                                                const unsigned char*) {
    const float n = norm(clamp_byte(value));
    return std::snprintf(out, size, "%.1f dB", double(24.0f * n * n));
}

int metapatch_type_compressor_attack_time_format(char* out, size_t size, unsigned char value, coords_t,
                                                 const unsigned char*) {
    const unsigned v = clamp_byte(value);
    // Byte 0 bypasses the table, whose first entry of 0.00001 s would read "0.01 ms", and shows
    // "0.00 ms".
    return dynamics_time_text(out, size, v == 0 ? 0.0f : lookup_d(8, 3.0f * norm(v)));
}

namespace {
// Spreads a byte over the three intervals between a block's four values: 64 gives 1.5 and 127
// exactly 3. With that index, byte 64 shows 550 ms for the compressor release, 55.0 ms for the
// gate hold and 52.5 ms for the gate release.
inline float dynamics_index(unsigned v) { return v == 127 ? 3.0f : float(v) * 0.0234375f; }
}  // namespace

int metapatch_type_compressor_release_time_format(char* out, size_t size, unsigned char value, coords_t,
                                                  const unsigned char*) {
    return dynamics_time_text(out, size, lookup_d(16, dynamics_index(clamp_byte(value))));
}

int metapatch_type_noise_gate_attack_time_format(char* out, size_t size, unsigned char value, coords_t,
                                                 const unsigned char*) {
    return dynamics_time_text(out, size, lookup_d(24, dynamics_index(clamp_byte(value))));
}

int metapatch_type_noise_gate_hold_time_format(char* out, size_t size, unsigned char value, coords_t,
                                               const unsigned char*) {
    return dynamics_time_text(out, size, lookup_d(32, dynamics_index(clamp_byte(value))));
}

int metapatch_type_noise_gate_release_time_format(char* out, size_t size, unsigned char value, coords_t,
                                                  const unsigned char*) {
    return dynamics_time_text(out, size, lookup_d(36, dynamics_index(clamp_byte(value))));
}

int metapatch_type_logistic_map_r_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    // Sixteen byte steps lead from one table value to the next, though the values are unevenly
    // spaced. Two neighbouring entries are equal, so bytes 64 to 80 all show 3.54409.
    return std::snprintf(out, size, "%.5f", double(lookup_d(44, v == 127 ? 8.0f : float(v) * 0.0625f)));
}

int metapatch_type_tent_map_mu_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    return std::snprintf(out, size, "%.3f", double(lookup_d(56, v == 127 ? 2.0f : float(v) * 0.015625f)));
}

int metapatch_type_chaotic_map_equation_format(char* out, size_t size, unsigned char value, coords_t,
                                               const unsigned char*) {
    const unsigned v = clamp_byte(value);
    // The whole part of a selects a pair of equations and the fraction f is the mix. Byte 38 gives
    // 1.484, shown as "Duff./Ggbr. 52/48".
    const float a = v == 127 ? 5.0f : float(v) * 0.0390625f;
    const float f = a - float(int(a));
    if (v <= 25) return std::snprintf(out, size, "Duffing (b=%.2f)", double(0.2f * f));
    if (v >= 102) return std::snprintf(out, size, "Henon (a=%.2f)", double(1.4f - 0.4f * f));
    // Bytes 51 and 76 sit at 1.99 and 2.97, just short of a whole number. Without these two lines
    // byte 51 would read as a 01/99 mix.
    if (v == 51) return std::snprintf(out, size, "Gingerbreadman");
    if (v == 76) return std::snprintf(out, size, "Bernoulli");
    static constexpr const char* kNames[4][2] = {{"", ""}, {"Duff.", "Ggbr."}, {"Ggbr.", "Bern."}, {"Bern.", "Henon"}};
    int k = int(a);
    if (k < 1) k = 1;
    if (k > 3) k = 3;
    return std::snprintf(out, size, "%s/%s %02.0f/%02.0f", kNames[k][0], kNames[k][1], double(100.0f - 100.0f * f),
                         double(100.0f * f));
}

int metapatch_type_cellular_automaton_rule_format(char* out, size_t size, unsigned char value, coords_t,
                                                  const unsigned char*) {
    const unsigned v = clamp_byte(value);
    // Truncation picks the list entry: byte 22 gives 15.98 and so index 15, byte 23 gives 16.7 and
    // so index 16.
    unsigned i = v == 127 ? 93u : unsigned(float(v) * 0.7265625f);
    if (i > 93) i = 93;
    return std::snprintf(out, size, "%u", unsigned(kCellularRules[i]));
}

int metapatch_type_cellular_automaton_initial_state_format(char* out, size_t size, unsigned char value, coords_t,
                                                           const unsigned char*) {
    const unsigned v = clamp_byte(value);
    // Bytes 0 to 31 name a single cell; 32 to 127 become seeds 0 to 95.
    if (v > 31) return std::snprintf(out, size, "Random (seed %u)", v - 32);
    return std::snprintf(out, size, "Cell %u only", v);
}

namespace {
// 62/128 per byte on top of 2, truncated, gives 2 to 64 steps; byte 64 gives 33.
unsigned euclidean_steps(unsigned v) { return v >= 127 ? 64u : unsigned(float(v) * 0.484375f + 2.0f); }
}  // namespace

int metapatch_type_euclidean_sequencer_steps_format(char* out, size_t size, unsigned char value, coords_t,
                                                    const unsigned char*) {
    return std::snprintf(out, size, "%u", euclidean_steps(clamp_byte(value)));
}

int metapatch_type_euclidean_sequencer_proportion_format(char* out, size_t size, unsigned char value,
                                                         coords_t coords, const unsigned char* patch) {
    // The proportion is shown as a number of steps of the same slot's step count.
    unsigned steps_byte = 0;
    // These checks must pass before the patch is read: the slot has to exist and its stride must
    // include byte 2, where the step count is. Otherwise steps_byte stays 0, which counts as 2
    // steps.
    if (patch != nullptr && coords.section < PATCH_SECTION_COUNT &&
        coords.slot < patch_section_slot_count(coords.section) && patch_section_stride(coords.section) > 2)
        steps_byte = patch[patch_section_offset(coords.section) + patch_section_stride(coords.section) * coords.slot + 2];
    const unsigned s = euclidean_steps(steps_byte & 0x7Fu);
    // Truncated to whole steps: 33 steps at byte 64 give 16.5, shown as 16.
    return std::snprintf(out, size, "%u", unsigned(float(s) * norm(clamp_byte(value))));
}

int metapatch_type_hexadecimal_sequencer_digit_format(char* out, size_t size, unsigned char value, coords_t,
                                                      const unsigned char*) {
    // Eight neighbouring byte values share a digit, so the clamped range gives 0x0 to 0xF.
    return std::snprintf(out, size, "0x%X", (clamp_byte(value) >> 3) & 31u);
}

int metapatch_type_bouncing_ball_initial_height_format(char* out, size_t size, unsigned char value, coords_t,
                                                       const unsigned char*) {
    const unsigned v = clamp_byte(value);
    if (v == 0) return std::snprintf(out, size, "Current");
    return percent(out, size, v == 127 ? 100.0f : float(v) * 0.78125f);
}

int metapatch_type_bus_balance_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    const float b = v == 127 ? 1.0f : float(v) / 64.0f - 1.0f;
    // The two parts are not complementary. At the centre both are 100; moving towards Aux lowers
    // only Main, and moving towards Main lowers only Aux. Byte 96 reads "Main 50 / 100 Aux".
    const float main_part = 100.0f - 100.0f * std::fmin(std::fmax(b, 0.0f), 1.0f);
    const float aux_part = 100.0f * std::fmin(std::fmax(b + 1.0f, 0.0f), 1.0f);
    return std::snprintf(out, size, "Main %.0f / %.0f Aux", double(main_part), double(aux_part));
}

int metapatch_type_arpeggiator_offset_format(char* out, size_t size, unsigned char value, coords_t,
                                             const unsigned char*) {
    const unsigned v = clamp_byte(value);
    const float x = v == 127 ? 8.0f : float(v) * 0.125f - 8.0f;
    // Offsets smaller than one step, bytes 57 to 71, all show 0. Formatting them directly would
    // round some to 1 or -1 and print small negative ones as "-0".
    if (std::fabs(x) >= 1.0f) return std::snprintf(out, size, "%.0f", double(x));
    return std::snprintf(out, size, "0");
}

int metapatch_type_vemor_wtbl_wavetable_format(char* out, size_t size, unsigned char value, coords_t,
                                               const unsigned char*) {
    const unsigned v = clamp_byte(value);
    // The small subtraction pushes exact multiples down to the entry before: byte 32 would be 5.0
    // but becomes 4.99 and selects index 4, while 33 selects index 5.
    int i = v == 127 ? 19 : int(float(v) * 0.15625f - 0.007874016f);
    if (i < 0) i = 0;
    if (i > 19) i = 19;
    return std::snprintf(out, size, "%s", kWavetableNames[i]);
}

int metapatch_type_va_waveform_format(char* out, size_t size, unsigned char value, coords_t, const unsigned char*) {
    const unsigned v = clamp_byte(value);
    switch (v) {
        case 0: return std::snprintf(out, size, "Sine");
        case 32: return std::snprintf(out, size, "Tri.");
        case 64: return std::snprintf(out, size, "Saw");
        case 96: return std::snprintf(out, size, "Sqr.");
        case 127: return std::snprintf(out, size, "Pulse");
        default: break;
    }
    static constexpr const char* kNames[5] = {"Sine", "Tri.", "Saw", "Sqr.", "Pulse"};
    // Each 32 bytes blend one waveform into the next: byte 40 gives 1.25, "Tri./Saw 75/25". With
    // 127 handled above, k is at most 3 and k + 1 stays inside kNames.
    const float b = float(v) * 0.03125f;
    const int k = int(b);
    const float c = 100.0f * (b - float(k));
    return std::snprintf(out, size, "%s/%s %02.0f/%02.0f", kNames[k], kNames[k + 1], double(100.0f - c), double(c));
}

void metapatch_type_value_source_ordinal_value_format(metapatch_type_ordinal_value_format_data_t& data,
                                                      unsigned char value, const metapatch_type_t* type,
                                                      const unsigned char* patch) {
    // Values 12 to 27 stand for the outputs of modulator slots 0 to 15. Returning here leaves data
    // untouched, so the caller's defaults apply.
    if (value < 12 || value > 27) return;  // not a modulator output: shown under its own name
    // Cleared first so that the early returns below leave the entry hidden; it becomes visible
    // once a module is found in the slot.
    data.visible = 0;
    if (patch == nullptr) return;
    const unsigned slot = value - 12u;
    const metapatch_module_t* mod = metapatch_module(patch, PATCH_SECTION_MOD, slot);
    if (mod == nullptr || mod->type_index == 0) return;  // an empty modulator's output is not offered
    data.visible = 1;
    data.use_value_name = 0;
    // The cases below write a detail only when the module has a usable source, so this empty text
    // is what remains otherwise.
    data.detail[0] = 0;
    const metapatch_type_t* vs = type != nullptr ? type : &metapatch_type_value_source;
    std::snprintf(data.label, sizeof data.label, "%s (%s)", vs->values[value].name, mod->name);

    const unsigned char* rec = patch + PATCH_MOD_OFFSET + PATCH_MOD_STRIDE * slot;
    const auto source_name = [&](unsigned char s) -> const char* {
        // Yields null for 0 and for values above 46, and the callers then leave out the detail.
        return s >= 1 && s <= 46 ? metapatch_type_value_source.values[s].name : nullptr;
    };
    const uint64_t n = mod->param_count;
    switch (mod->type_index) {
        case METAPATCH_MOD_LFO:
            // The parameter count is tested before the byte, so a byte of the record is read only
            // if the module has that parameter. The other cases follow the same order.
            if (n > 2 && rec[2] <= 4)
                std::snprintf(data.detail, sizeof data.detail, "%s", metapatch_type_trigger_source.values[rec[2]].name);
            break;
        case METAPATCH_MOD_XFORM: case METAPATCH_MOD_CURVE: case METAPATCH_MOD_QUANTIZE: case METAPATCH_MOD_SMOOTH:
        case METAPATCH_MOD_LATCH: case METAPATCH_MOD_MIN: case METAPATCH_MOD_MAX: case METAPATCH_MOD_CLAMP:
        case METAPATCH_MOD_WRAP: case METAPATCH_MOD_FOLD:
            if (n > 1 && source_name(rec[1]))
                std::snprintf(data.detail, sizeof data.detail, "Using %s", source_name(rec[1]));
            break;
        case METAPATCH_MOD_COUNT: case METAPATCH_MOD_TIME:
            if (n > 1 && rec[1] >= 1 && rec[1] <= 25)
                std::snprintf(data.detail, sizeof data.detail, "On %s", metapatch_type_trigger_source.values[rec[1]].name);
            break;
        case METAPATCH_MOD_LERP:
            // Inputs from 47 up are shown as "0". When both are, the detail stays empty rather
            // than reading "0 <> 0".
            if (n > 2 && !(rec[1] >= 47 && rec[2] >= 47)) {
                const auto name_or_zero = [&](unsigned char s) -> const char* {
                    return s >= 47 ? "0" : metapatch_type_value_source.values[s].name;
                };
                std::snprintf(data.detail, sizeof data.detail, "%s <> %s", name_or_zero(rec[1]), name_or_zero(rec[2]));
            }
            break;
        case METAPATCH_MOD_MORPH:
            if (n > 3 && source_name(rec[3]))
                std::snprintf(data.detail, sizeof data.detail, "Using %s", source_name(rec[3]));
            break;
        default: break;
    }
}
