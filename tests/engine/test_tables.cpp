// The control-rate tables against the rows and formulas they are defined by.
#include "engine/kernels/dsp_tables.h"

#include <gtest/gtest.h>

#include <cmath>

// Checks the stage time, segment curve and LFO tables at chosen rows, against closed formulas
// where one exists, and for direction over whole ranges. Stage times are stored as increments per
// millisecond, so a stage lasts the reciprocal: 1 / 0.5 = 2 ms. Most tables carry an extra entry
// past the top for interpolation, and its value is checked separately because it need not follow
// the formula.
TEST(ControlTables, StageTimeHitsItsRowsAndIsMonotone) {
    struct Row {
        int index;
        float increment;
        float ms;
    };
    const Row rows[] = {{0, 0.5f, 2.0f},           {16, 0.17280635f, 5.79f},     {32, 0.07057262f, 14.17f},
                        {64, 0.016462097f, 60.7f}, {96, 0.005165474f, 193.6f},   {128, 0.001971611f, 507.2f},
                        {160, 0.00086490926f, 1156.0f}, {192, 0.00042099552f, 2375.0f}, {224, 0.00022213222f, 4502.0f},
                        {256, 0.000125f, 8000.0f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_FLOAT_EQ(dsp_lut_stage_time[r.index], r.increment);
        EXPECT_NEAR(1.0f / dsp_lut_stage_time[r.index], r.ms, r.ms * 0.001f);
    }
    EXPECT_EQ(dsp_lut_stage_time[257], dsp_lut_stage_time[256]);
    // The strict fall ends at row 256, since row 257 is a copy.
    for (int i = 0; i < 256; ++i) EXPECT_GT(dsp_lut_stage_time[i], dsp_lut_stage_time[i + 1]) << i;
}

TEST(ControlTables, SegmentCurvesFollowTheirFormulas) {
    // Every eighth row is sampled; halfway, at row 128, the two formulas give about 0.100 and
    // 0.881.
    for (int i = 0; i <= 256; i += 8) {
        const double x = i / 256.0;
        EXPECT_NEAR(dsp_lut_curve_exp[i], std::pow(x, 3.32), 1e-6) << i;
        EXPECT_NEAR(dsp_lut_curve_rev[i], (1 - std::exp(-4 * x)) / (1 - std::exp(-4.0)), 1e-6) << i;
    }
    EXPECT_EQ(dsp_lut_curve_exp[256], 1.0f);
    EXPECT_EQ(dsp_lut_curve_rev[256], 1.0f);
    EXPECT_EQ(dsp_lut_curve_exp[257], 1.0f);
    EXPECT_EQ(dsp_lut_curve_rev[257], 1.0f);
}

TEST(ControlTables, LfoRateRowsAndInterpolationRiseToTheTop) {
    // A full cycle is 2^32 and the rate is per millisecond, so 1/15 Hz is 2^32 / 15000 = 286331.
    EXPECT_EQ(dsp_lut_lfo_rate[0], 286331u);      // 1/15 Hz
    EXPECT_EQ(dsp_lut_lfo_rate[128], 13581879u);  // 3.162 Hz
    EXPECT_EQ(dsp_lut_lfo_rate[256], 644245094u); // 150 Hz
    // This entry is zero, not a copy of the top, so blending row 256 towards it would make the
    // rate fall and fail the sweep below.
    EXPECT_EQ(dsp_lut_lfo_rate[257], 0u);
    // The interpolated rate never falls over the whole control range, up to the very top
    // (rate bytes 126 and 127 read from the top of the table).
    uint32_t last = 0;
    for (uint32_t b = 0; b <= 65535; ++b) {
        const uint32_t inc = dsp_lut_rate_interpolate(dsp_lut_lfo_rate, b);
        ASSERT_GE(inc, last) << b;
        last = inc;
    }
    const double top_hz = last * 1000.0 / 4294967296.0;
    EXPECT_GT(top_hz, 145.0);
    EXPECT_LE(top_hz, 150.0);
}

TEST(ControlTables, SlowLfoRows) {
    // Each 64 rows multiply the increment by about 17.1; the top row, 2^32 / 1000, completes a
    // cycle in 1000 steps.
    EXPECT_EQ(dsp_lut_slow_lfo_rate[0], 49u);
    EXPECT_EQ(dsp_lut_slow_lfo_rate[64], 852u);
    EXPECT_EQ(dsp_lut_slow_lfo_rate[128], 14611u);
    EXPECT_EQ(dsp_lut_slow_lfo_rate[192], 250513u);
    EXPECT_EQ(dsp_lut_slow_lfo_rate[256], 4294967u);
}

TEST(ControlTables, LfoWaves) {
    for (int i = 0; i <= 1024; ++i)
        ASSERT_EQ(dsp_lut_lfo_wave[i], int(std::lround(32767 * std::sin(2 * M_PI * i / 1024)))) << i;
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(dsp_lut_lfo_fold_power[i], int(std::lround(32767 * std::pow((i - 512) / 512.0, 7)))) << i;
    // The formula would reach 32767 here, but the table repeats row 1023, about 32322.
    EXPECT_EQ(dsp_lut_lfo_fold_power[1024], dsp_lut_lfo_fold_power[1023]);

    const int fold_rows[] = {0,     25803, 844,   -18735, 5292,  23420, 12652, 8177, 20079,
                             27100, 25697, 26168, 29274,  30981, 31417, 32025, 32746};
    for (int k = 0; k <= 16; ++k) EXPECT_EQ(dsp_lut_lfo_fold_sine[512 + 32 * k], fold_rows[k]) << k;
    EXPECT_EQ(dsp_lut_lfo_fold_sine[1023], dsp_lut_lfo_fold_sine[1024]);
    EXPECT_EQ(dsp_lut_lfo_fold_sine[0], -32767);
    // The mirror about row 512 stops at j = 511: row 0 is -32767 while row 1024 is 32746, so that
    // pair does not match.
    for (int j = 1; j < 512; ++j) ASSERT_EQ(dsp_lut_lfo_fold_sine[512 - j], -dsp_lut_lfo_fold_sine[512 + j]) << j;
}
