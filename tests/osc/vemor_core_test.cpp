// The tables and the integer machinery shared by the Vemor kernels.
#include "engine/oscillators/vemor_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::pair<int, int>>;

Rows every_eighth(std::initializer_list<int> values) {
    Rows rows;
    int k = 0;
    for (int v : values) rows.emplace_back(k, v), k += 8;
    return rows;
}

Rows run(int first, std::initializer_list<int> values) {
    Rows rows;
    for (int v : values) rows.emplace_back(first++, v);
    return rows;
}

Rows join(Rows a, const Rows& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

double note_hz(double n) { return 440.0 * std::pow(2.0, (n - 69.0) / 12.0); }

}  // namespace

TEST(VemorTables, EveryGivenRowIsInTheTable) {
    const struct {
        const char* name;
        int (*at)(int);
        Rows rows;
    } cases[] = {
        {"lut_vemor_sine", [](int k) { return int(lut_vemor_sine[k]); },
         {{0, -32512}, {1, -32502}, {2, -32473}, {64, 126}, {128, 32766}, {192, 126}, {256, -32512}}},
        {"lut_svf_cutoff", [](int k) { return int(lut_svf_cutoff[k]); },
         join(every_eighth({35, 55, 88, 140, 222, 353, 561, 890, 1413, 2243, 3560, 5648, 8949, 14138, 22174}),
              {{1, 37}, {114, 24761}, {115, 25078}, {200, 25078}, {256, 25078}})},
        {"lut_ws_soft", [](int k) { return int(lut_ws_soft[k]); },
         join(join(run(0, {-32766, -32728, -32689, -32648, -32607, -32564}), {{64, -25886}, {192, 25886}}),
              join(run(126, {-1062, -531, 0, 531, 1062}),
                   run(250, {32520, 32564, 32607, 32648, 32689, 32728, 32728})))},
        {"lut_ws_moderate", [](int k) { return int(lut_ws_moderate[k]); },
         join(every_eighth({-32766, -32766, -32766, -32766, -32766, -32765, -32763, -32758, -32744, -32706, -32604,
                            -32327, -31587, -29658, -24954, -15142, 0,      15142,  24954,  29658,  31587, 32327,
                            32604,  32706,  32744,  32758,  32763,  32765,  32766,  32766,  32766,  32766, 32766}),
              run(126, {-4075, -2045, 0, 2045, 4075}))},
        {"lut_ws_sine_fold", [](int k) { return int(lut_ws_sine_fold[k]); },
         join(every_eighth({-32766, -32025, -31416, -30980, -29273, -26167, -25696, -27099, -20079, -8176, -12652,
                            -23420, -5292,  18734,  -844,   -25802, 0,      25802,  844,    -18734, 5292,  23420,
                            12652,  8176,   20079,  27099,  25696,  26167,  29273,  30980,  31416,  32025, 32682}),
              run(126, {-10051, -5129, 0, 5129, 10051}))},
        {"lut_ws_tri_fold", [](int k) { return int(lut_ws_tri_fold[k]); },
         join(every_eighth({-78,    31144,  1526,   -24698, 30122,  -28618, 16727,  11123, -32766, 1726,  32257,
                            17579,  -12587, -30647, -30855, -18405, -78,    18249,  30700, 30492,  12431, -17735,
                            -32412, -1882,  32610,  -11279, -16883, 28462,  -30278, 24543, -1682,  -31300, 19915}),
              join(run(0, {-78, -20070, -31636, -30481, -17545, 1825}), {{255, 19915}, {256, 19915}}))},
        {"lut_delays", [](int k) { return int(lut_delays[k] >> 8); },
         {{0, int(969536791u >> 8)}, {96, int(484768395u >> 8)}}},
    };
    for (const auto& c : cases)
        for (const auto& [k, v] : c.rows) EXPECT_EQ(c.at(k), v) << c.name << "[" << k << "]";
}

TEST(VemorTables, EntriesFollowTheirFormulas) {
    for (int k = 0; k <= 256; ++k) {
        EXPECT_NEAR(lut_vemor_sine[k], 127.0 - 32640.0 * std::cos(2.0 * M_PI * k / 256.0), 3.0) << k;
        if (k < 256)
            EXPECT_NEAR(lut_ws_soft[k], 32766.0 * std::tanh(2.0 * (k - 128) / 128.0) / std::tanh(2.0), 1.0) << k;
        EXPECT_NEAR(lut_ws_moderate[k], 32766.0 * std::tanh((k - 128) / 16.0), 0.5) << k;
        // The exact coefficient of a one-pole at note k, bending just below it near the top.
        const double exact = 32768.0 * 2.0 * std::sin(M_PI * note_hz(k) / 48000.0);
        if (k < 115) EXPECT_NEAR(lut_svf_cutoff[k], exact, std::max(1.0, exact * 3e-4)) << k;
        if (k > 0) EXPECT_GE(lut_svf_cutoff[k], lut_svf_cutoff[k - 1]) << k;
    }
    EXPECT_EQ(lut_ws_soft[256], lut_ws_soft[255]);
    for (int k = 1; k < 128; ++k) {
        EXPECT_NEAR(lut_ws_soft[128 + k], -lut_ws_soft[128 - k], 1) << k;
        EXPECT_EQ(lut_ws_sine_fold[128 + k], -lut_ws_sine_fold[128 - k]) << k;
        // The triangle's fold swings symmetrically about -78.
        EXPECT_NEAR(lut_ws_tri_fold[128 + k] + 78, -(lut_ws_tri_fold[128 - k] + 78), 1) << k;
    }
    for (int k = 0; k <= 96; ++k)
        EXPECT_EQ(lut_delays[k], uint32_t(std::floor(std::ldexp(48000.0, 27) / note_hz(116.0 + k / 8.0)))) << k;
}

TEST(VemorTables, BuzzWavesAreBandLimitedPulsesOfEqualHarmonics) {
    const int harmonics[15] = {2075, 1307, 823, 518, 326, 205, 129, 81, 51, 32, 20, 12, 8, 5, 1};
    for (int w = 0; w < 15; ++w) {
        const int n = harmonics[w];
        for (int k = 0; k <= 256; ++k) {
            double sum = 0.0;
            for (int h = 1; h <= n; ++h) sum += std::cos(2.0 * M_PI * h * (k - 64) / 256.0);
            EXPECT_NEAR(lut_buzz_waves[w][k], 32767.0 / n * sum, w < 5 ? 130.0 : 2.0) << w << " " << k;
        }
        EXPECT_EQ(lut_buzz_waves[w][64], 32767) << w;
    }
}

TEST(VemorCore, SampleRuleTriangleAndSineEnds) {
    // s16: 0 is the bottom code, 32767 one code short of the top; the rule wraps.
    const struct { int32_t in, out; } s16[] = {{0, -32768}, {16384, 0}, {32767, 32766}, {-1, 32766}, {32768, -32768}};
    for (const auto& c : s16) EXPECT_EQ(vemor_s16(c.in), c.out) << c.in;
    // The triangle core reads -32768 at phase 0, 0 at a quarter and 32766 at a half.
    const struct { uint32_t phase; int32_t out; } tri[] = {{0, -32768}, {0x40000000u, 0}, {0x80000000u, 32766},
};
    for (const auto& c : tri) {
        uint32_t p = c.phase;
        EXPECT_EQ(vemor_triangle_core(p, 0), c.out) << c.phase;
    }
    EXPECT_EQ(vemor_sine(0), -32512);
    EXPECT_EQ(vemor_sine(0x80000000u), 32766);
    EXPECT_EQ(vemor_sine(0x00800000u), (-32512 + -32502) / 2);
}

TEST(VemorCore, StepCorrectionsFollowTheEdgePosition) {
    // An edge t/65536 of a sample back splits its step between this sample and the next: all
    // of it in the next at t = 0, all in this one at the end of the range. An increment too
    // small to place an edge puts it at the end.
    const struct { uint32_t overshoot, increment, t, a, b; } cases[] = {
        {0, 1u << 20, 0, 0, 16383}, {0xFFFFFFFFu, 1u << 20, 65535, 16383, 0},
        {1u << 19, 1u << 20, 32768, 4096, 4095}, {5, 0x00010000u, 5, 0, 16381}, {5, 0xFFFFu, 65535, 16383, 0},
    };
    for (const auto& c : cases) {
        const uint32_t t = vemor_step_position(c.overshoot, c.increment);
        EXPECT_EQ(t, c.t) << c.overshoot;
        EXPECT_EQ(vemor_step_a(t), c.a) << c.overshoot;
        EXPECT_EQ(vemor_step_b(t), c.b) << c.overshoot;
    }
}

TEST(VemorCore, DelayPeriodIsThePeriodOfThePitch) {
    // Over the keyboard the period in samples (16.16) is 48000 / f within the table's
    // resolution, one octave doubling it.
    for (int32_t p = 0; p < 16384; p += 37) {
        const double exact = 48000.0 / note_hz(p / 128.0) * 65536.0;
        EXPECT_NEAR(double(dsp_vemor_delay_period(p)), exact, exact * 2e-5 + 2.0) << p;
    }
    // From 128 semitones on, the shortest period (about 3.6 samples).
    EXPECT_EQ(dsp_vemor_delay_period(16384), lut_delays[0] >> 12);
    EXPECT_EQ(dsp_vemor_delay_period(30000), lut_delays[0] >> 12);
    EXPECT_NEAR(dsp_vemor_delay_period(16384) / 65536.0, 3.6, 0.1);
    // Far below the keyboard the octave shift wraps modulo 32 instead of shifting by 32 or
    // more: the period of pitch -32768 is the table's row read at that wrapped shift.
    EXPECT_EQ(dsp_vemor_delay_period(-32768), lut_delays[0] >> ((11 - 31) & 31));
}
