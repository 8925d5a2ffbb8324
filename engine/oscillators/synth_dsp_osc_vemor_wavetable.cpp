/*
 * Plays single-cycle waves of 8-bit samples from a bank, addressed by a 32-bit phase. A setting is
 * split into a high part, which picks entries of an index table, and a low part, which becomes a
 * 16-bit fade weight; the chosen waves are then read at the same phase and faded. The shells store
 * the kernel's settings before calling process, and these hold for the whole block, while phases
 * carry over. Table reads are unchecked, so masks, clamps and spare last entries keep the indices
 * in range.
 */
#include "engine/oscillators/synth_dsp_osc_vemor_wavetable.h"

#include "engine/oscillators/vemor_wave_bank.h"

namespace {

constexpr float kScale = SYNTH_DSP_OSC_SAMPLE_SCALE;

const uint8_t* wave(unsigned w) { return dsp_vemor_wavetable_waves[w & 255u]; }

// Interpolated sample of a wave: the 24-bit fraction times a sample difference leaves 32
// bits, so the product is formed in 64.
int32_t read(const uint8_t* w, uint32_t phase) {
    // The top seven bits pick one of 128 samples and the next 24 are the fraction, so a wave needs
    // a 129th byte to close its cycle. Bytes 100 and 102 with a fraction of one half give v =
    // 25600 + 256 = 25856; flipping the top bit recentres that to -6912, and a byte of 128 to 0.
    const uint32_t i = phase >> 25;
    const int64_t f = int64_t((phase >> 1) & 0xFFFFFFu);
    const int32_t a = w[i], b = w[i + 1];
    const int32_t v = (a << 8) + int32_t((int64_t(b - a) * f) >> 16);
    return vemor_low16(uint32_t(v) ^ 0x8000u);
}
// Every other sample and every eighth sample, without interpolation.
int32_t read2(const uint8_t* w, uint32_t phase) { return vemor_low16((uint32_t(w[(phase >> 25) & ~1u]) << 8) ^ 0x8000u); }
int32_t read8(const uint8_t* w, uint32_t phase) { return vemor_low16((uint32_t(w[(phase >> 25) & ~7u]) << 8) ^ 0x8000u); }

// Crossfade of two 16-bit samples by a 16-bit weight.
int32_t fade(int32_t a, int32_t b, uint32_t t) { return vemor_low16(a + int32_t((int64_t(b - a) * t) >> 16)); }

}  // namespace

// A row holds its segment count and one wave more than that, because segment n fades from entry n
// to entry n + 1. Where the last two entries are equal, the last segment holds a single wave.
const vemor_wavetable_row dsp_vemor_wavetables[VEMOR_WAVETABLE_COUNT] = {
    {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}},
    {16, {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 31}},
    {16, {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 47}},
    {16, {48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 63}},
    {16, {64, 65, 66, 67, 68, 68, 69, 70, 71, 72, 73, 73, 74, 75, 75, 76, 76}},
    {16, {77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 92}},
    {16, {93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 108}},
    {16, {109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 124}},
    {16, {125, 126, 127, 128, 129, 130, 131, 132, 132, 132, 132, 132, 132, 132, 132, 132, 132}},
    {16, {133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 144, 144, 145, 145, 145}},
    {16, {146, 147, 148, 149, 150, 151, 151, 151, 152, 152, 152, 152, 153, 153, 153, 153, 153}},
    {8, {154, 154, 154, 154, 154, 154, 155, 156, 156}},
    {16, {176, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 171}},
    {16, {172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 187}},
    {16, {176, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 202}},
    {16, {203, 205, 204, 205, 212, 206, 207, 208, 208, 209, 210, 210, 211, 211, 212, 212, 212}},
    {8, {213, 213, 213, 214, 215, 216, 217, 218, 219}},
    {16, {220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 235}},
    {16, {236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 251}},
    {4, {252, 253, 254, 255, 254}},
};

const uint8_t dsp_vemor_wavetable_map[256] = {
    176, 255, 202, 193, 121, 122, 124, 123, 95,  197, 3,   8,   9,   35,  34,  32,
    177, 30,  201, 185, 186, 83,  80,  54,  195, 196, 42,  41,  36,  37,  38,  33,
    178, 31,  199, 184, 165, 82,  79,  86,  78,  45,  46,  47,  43,  44,  40,  39,
    192, 198, 200, 183, 164, 81,  25,  26,  126, 125, 0,   1,   2,   6,   23,  22,
    191, 179, 227, 228, 166, 84,  85,  14,  127, 128, 129, 130, 131, 132, 7,   209,
    190, 134, 226, 229, 253, 204, 55,  12,  15,  10,  11,  163, 162, 167, 171, 208,
    189, 133, 225, 230, 254, 216, 215, 214, 157, 158, 159, 160, 161, 168, 169, 170,
    174, 234, 233, 231, 218, 217, 206, 205, 213, 56,  244, 242, 116, 115, 114, 243,
    188, 235, 238, 232, 219, 207, 210, 211, 194, 145, 203, 245, 111, 112, 113, 108,
    63,  27,  156, 237, 5,   149, 148, 246, 143, 144, 212, 52,  110, 109, 104, 172,
    187, 28,  17,  236, 120, 150, 147, 50,  142, 141, 62,  60,  59,  102, 103, 57,
    182, 29,  13,  239, 119, 151, 135, 138, 139, 140, 248, 99,  98,  100, 101, 61,
    21,  19,  4,   240, 118, 152, 136, 137, 250, 251, 249, 247, 96,  53,  105, 106,
    175, 24,  16,  241, 117, 153, 154, 155, 146, 51,  94,  93,  49,  97,  58,  107,
    181, 252, 18,  220, 221, 64,  89,  90,  92,  91,  88,  87,  65,  66,  67,  68,
    173, 20,  224, 223, 222, 48,  180, 77,  76,  75,  74,  73,  72,  71,  70,  69,
};

const uint8_t dsp_vemor_wave_line[64] = {
    187, 179, 154, 155, 135, 134, 137, 19,  24,  3,   8,   66,  79,  25,  180, 174,
    64,  127, 198, 15,  10,  7,   11,  0,   191, 192, 115, 238, 237, 236, 241, 47,
    70,  76,  235, 26,  133, 208, 34,  175, 183, 146, 147, 148, 150, 151, 152, 153,
    117, 138, 32,  33,  35,  125, 199, 201, 30,  31,  193, 27,  29,  21,  18,  182,
};

// The 33rd entry is the end point of the last of 32 fades.
const uint8_t dsp_vemor_wtx4_line[33] = {
    157, 161, 171, 188, 189, 191, 192, 193, 196, 198, 201, 234, 232, 229, 226, 224, 1,
    2,   3,   4,   5,   8,   12,  32,  36,  42,  47,  252, 254, 141, 139, 135, 174,
};

// Offsets of the second to fourth voices from the note in 1/128 semitone: 512, 896 and 1536 are 4,
// 7 and 12 semitones. The 17th row serves only as the fade target of row 15 and repeats it, so the
// last chord does not move.
const int16_t dsp_vemor_wtx4_chords[17][3] = {
    {2, 4, 6},       {16, 32, 48},     {256, 896, 1536}, {384, 896, 1280}, {384, 896, 1536}, {384, 896, 1792},
    {384, 896, 2176}, {896, 1536, 2432}, {896, 1539, 2437}, {512, 896, 2176}, {512, 896, 1792}, {512, 896, 1536},
    {512, 896, 1408}, {640, 896, 1536}, {4, 896, 1536},   {4, 1540, 1536},  {4, 1540, 1536},
};

// ---- WTBL -----------------------------------------------------------------------------------

void dsp_vemor_wtbl::process(float* out, size_t count, float frequency) {
    if (count == 0) return;
    const vemor_wavetable_row& row = dsp_vemor_wavetables[unsigned(wavetable) % VEMOR_WAVETABLE_COUNT];
    // The high half is the segment and the low half the fade: 16 segments at a sweep of 34816 give
    // 557056, which is segment 8 with t = 32768. The clamp keeps segment + 1 inside the row should
    // the sweep lie outside 0..65535.
    const uint32_t b = uint32_t(row.segments) * uint32_t(sweep);
    uint32_t segment = b >> 16;
    if (segment >= row.segments) segment = row.segments - 1u;
    const uint32_t t = b & 0xFFFFu;
    const uint8_t* wa = wave(row.waves[segment]);
    const uint8_t* wb = wave(row.waves[segment + 1]);

    const uint32_t inc = vemor_increment(frequency);
    const uint32_t half = inc >> 1;
    // Each output sample is the mean of two reads half an increment apart, which weakens aliasing.
    // Both positions advance by 2 * half, so an odd increment loses its lowest bit and the two
    // stay in step.
    uint32_t p1 = phase + half, p2 = phase + (inc & ~1u);
    for (size_t n = 0; n < count; ++n) {
        const int32_t y1 = fade(read(wa, p2), read(wb, p2), t);
        const int32_t y2 = fade(read(wa, p1), read(wb, p1), t);
        out[n] = float((y1 >> 1) + (y2 >> 1)) * kScale;
        phase = p2;
        p1 += 2u * half;
        p2 += 2u * half;
    }
}

void synth_dsp_osc_vemor_wtbl::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float s = vemor_smoothed(param, sweep_, 4);
    kernel_.sweep = 2 * vemor_low16(vemor_to16(s));
    if (kernel_.sweep < 0) kernel_.sweep = 0;
    // The wavetable changes only when its value moves by more than 64.
    const float v = synth_dsp_osc_param(param, param.record, 5);
    // The factor is 32767/128 and would take 127 only to 32511, so the top value is set directly.
    const int32_t w = v < 127.0f ? vemor_low16(vemor_trunc(v * 255.9921875f)) : 32767;
    // The comparison is with the last accepted value, not the previous block's, so a slow drift
    // still gets through once it adds up to more than 64, about a quarter of a parameter step.
    if (w > last_ + 64 || w < last_ - 64) {
        last_ = int16_t(w);
        kernel_.wavetable = int32_t(vemor_wavetable_of(w));
    }
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, synth_dsp_osc_frequency(note));
}

// ---- WMAP -----------------------------------------------------------------------------------

void dsp_vemor_wmap::process(float* out, size_t count, float frequency) {
    // The corners are a at (x, y), b one column on, c one row on and d both. The shell keeps both
    // cells within 0..14, so k + 17 is at most 255 and no neighbour wraps to the opposite edge.
    const uint32_t k = (uint32_t(x_cell) * 16u + uint32_t(y_cell)) & 0xFFFFu;
    const uint8_t* wa = wave(dsp_vemor_wavetable_map[k & 255u]);
    const uint8_t* wb = wave(dsp_vemor_wavetable_map[(k + 1u) & 255u]);
    const uint8_t* wc = wave(dsp_vemor_wavetable_map[(k + 16u) & 255u]);
    const uint8_t* wd = wave(dsp_vemor_wavetable_map[(k + 17u) & 255u]);
    const uint32_t step = vemor_increment(frequency) & ~1u;
    const int64_t xf = x_fraction;
    for (size_t n = 0; n < count; ++n) {
        phase += step;
        const int32_t ya = fade(read(wa, phase), read(wb, phase), y_fraction);
        const int32_t yc = fade(read(wc, phase), read(wd, phase), y_fraction);
        // Shifting by 17 rather than 16 also halves the level, so h stays within -16384..16383.
        const int32_t h = int32_t(((65535 - xf) * ya + xf * yc) >> 17);
        out[n] = float(h) * kScale;
    }
}

void synth_dsp_osc_vemor_wmap::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const int32_t x = vemor_low16(vemor_to16(vemor_smoothed(param, x_, 4))) * 15;
    const int32_t y = vemor_low16(vemor_to16(vemor_smoothed(param, y_, 5))) * 15;
    // The range covers fifteen cells: a 16-bit value of 16384 gives x = 245760, which is cell 7
    // with a fraction of 32768. The fraction's low five bits are dropped.
    kernel_.x_cell = int16_t((x >> 15) & 31);
    kernel_.y_cell = int16_t((y >> 15) & 31);
    kernel_.x_fraction = uint16_t((2 * x) & 0xFFE0);
    kernel_.y_fraction = uint16_t((2 * y) & 0xFFE0);
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, synth_dsp_osc_frequency(note));
}

// ---- WLIN -----------------------------------------------------------------------------------

void dsp_vemor_wlin::process(float* out, size_t count, float frequency, float w) {
    // A three-quarter integer low-pass that settles at twice the 16-bit position.
    const int32_t c = 3 * position + 2 * vemor_low16(vemor_to16(w));
    // Since c is about four times the new position, the c >> 3 stored at the end of the block is
    // half of it; hence the old index shifts by 9 and the new one by 10.
    position = c >> 2;
    const uint8_t* wp = wave(dsp_vemor_wave_line[(previous_position >> 9) & 63]);
    const uint8_t* wq = wave(dsp_vemor_wave_line[(position >> 10) & 63]);
    const uint32_t g = (uint32_t(position) << 6) & 0xFFFFu;

    const int32_t d = interpolation;
    // The interpolation range has four quarters, and e is the place within one: d = 12288 lies in
    // the second, with e = 32768 and f = 32767.
    const int64_t e = (d * 8) & 0xFFF8;
    const int64_t f = e ^ 0xFFFF;
    const uint32_t inc = vemor_increment(frequency);
    const uint32_t half = inc >> 1;

    const auto sub = [&](uint32_t p, uint32_t r) -> int32_t {
        int64_t lo, hi;
        // In each quarter hi is the same reading as lo in the next, so the sound does not jump at
        // a boundary. Going up, the readings are coarse and then full with the weight r ramped
        // across the block, followed by full, coarse and coarsest with the fixed weight g.
        if (d <= 8191) {
            lo = fade(read2(wp, p), read2(wq, p), r);
            hi = fade(read(wp, p), read(wq, p), r);
        } else if (d <= 16383) {
            lo = fade(read(wp, p), read(wq, p), r);
            hi = fade(read(wp, p), read(wq, p), g);
        } else if (d <= 24575) {
            lo = fade(read(wp, p), read(wq, p), g);
            hi = fade(read2(wp, p), read2(wq, p), g);
        } else {
            lo = fade(read2(wp, p), read2(wq, p), g);
            hi = fade(read8(wp, p), read8(wq, p), g);
        }
        return int32_t((f * lo + e * hi) >> 16);
    };

    // The ramp from the previous block's wave to the new one restarts here: 48 samples of 1364
    // bring h to 65472, just under full weight. The second read lies half a step on, hence 682.
    uint32_t h = 0;
    for (size_t n = 0; n < count; ++n) {
        const uint32_t p1 = phase, p2 = phase + half;
        const int32_t z1 = sub(p1, h & 0xFFFFu);
        const int32_t z2 = sub(p2, (h + 682u) & 0xFFFFu);
        out[n] = float((z1 + z2) >> 1) * kScale;
        phase = p1 + 2u * half;
        h += 1364u;
    }
    // This must come after wp has been picked, as the next block fades from the wave of this one.
    previous_position = c >> 3;
}

void synth_dsp_osc_vemor_wlin::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float w = vemor_smoothed(param, position_, 4);
    const float l = vemor_smoothed(param, interpolation_, 5);
    kernel_.interpolation = vemor_low16(vemor_to16(l));
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, synth_dsp_osc_frequency(note), w);
}

// ---- WTx4 -----------------------------------------------------------------------------------

void dsp_vemor_wtx4::process(float* out, size_t count, float note) {
    const int32_t p = vemor_low16(synth_dsp_osc_pitch_128(note));
    uint32_t inc[4];
    inc[0] = dsp_braids_phase_increment(p < 16383 ? p : 16383);
    const unsigned row = unsigned(chord) & 15u;
    for (int j = 1; j < 4; ++j) {
        const int32_t a = dsp_vemor_wtx4_chords[row][j - 1], b = dsp_vemor_wtx4_chords[row + 1][j - 1];
        // Chords slide in pitch instead of crossfading in sound: halfway from row 9 to row 10 the
        // third offset is 1984, between 2176 and 1792.
        const int32_t o = a + int32_t((int64_t(b - a) * crossfade) >> 16);
        int32_t pj = vemor_low16(p + o);
        if (pj < 129) pj = 128;
        if (pj > 16383) pj = 16383;
        inc[j] = dsp_braids_phase_increment(pj);
    }
    const uint32_t m = uint32_t(morph < 0 ? 0 : morph);
    // Each entry spans 1024 of morph: 16896 fades entries 16 and 17 with t = 32768.
    const uint8_t* wa = wave(dsp_vemor_wtx4_line[(m >> 10) & 31u]);
    const uint8_t* wb = wave(dsp_vemor_wtx4_line[((m >> 10) & 31u) + 1u]);
    const uint32_t t = (m << 6) & 0xFFFFu;
    for (size_t n = 0; n < count; ++n) {
        int32_t s = 0;
        for (int j = 0; j < 4; ++j) {
            phase[j] += inc[j];
            s += fade(read(wa, phase[j]), read(wb, phase[j]), t);
        }
        out[n] = float(s >> 2) * kScale;
    }
}

void synth_dsp_osc_vemor_wtx4::process(synth_dsp_osc_process_param_t& param) {
    const float note = synth_dsp_osc_note(param);
    const float m = vemor_smoothed(param, morph_, 4);
    const float u = vemor_smoothed(param, chord_, 5);
    kernel_.morph = int16_t(vemor_low16(vemor_to16(m)));
    const int32_t v = vemor_low16(vemor_to16(u));
    kernel_.chord = int16_t((v >> 11) & 15);
    const int32_t z = v & 2047;
    // A chord holds for the first 960 of its 2048 steps, slides over the next 128 (1024 gives
    // 32768) and then rests on the following chord, so crossing into the next row moves an offset
    // by at most one step.
    kernel_.crossfade = uint16_t(z <= 959 ? 0 : (z >= 1088 ? 65535 : (z - 960) * 512));
    kernel_.process(param.output, SYNTH_DSP_OSC_BLOCK_SIZE, note);
}
