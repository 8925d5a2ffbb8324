// The shared tables of the saturating stages and their read functions.
#include "engine/kernels/dsp_shaper_tables.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ShaperTables, CrossfadeGainsKeepEqualPowerWithFlatEnds) {
    // Rows computed from the formula at full precision.
    const struct {
        int i;
        float other;
    } rows[] = {{4, 0.0f}, {5, 0.000259312f}, {6, 0.00475402f}, {64, 0.259258f}, {128, 0.498408f},
                {192, 0.656203f}, {251, 0.707091f}, {253, 0.70710677f}, {256, 0.70710677f}};
    for (const auto& r : rows) EXPECT_NEAR(crossfade_gain_other[r.i], r.other, 5e-7f) << r.i;
    // The plateau of the other bus starts at entry 253; the bus itself ends at the double
    // cosine's remainder there, not at 0.
    EXPECT_LT(crossfade_gain_other[252], crossfade_gain_other[253]);
    EXPECT_EQ(crossfade_gain_this[253], 4.3297803e-17f);
    EXPECT_EQ(crossfade_gain_this[0], 0.70710677f);
    for (size_t i = 0; i < DSP_CROSSFADE_TABLE_SIZE; ++i) {
        const double a = crossfade_gain_other[i], b = crossfade_gain_this[i];
        EXPECT_NEAR(a * a + b * b, 0.5, 1e-7) << i;
        if (i > 0) EXPECT_GE(crossfade_gain_other[i], crossfade_gain_other[i - 1]) << i;
    }
}

TEST(ShaperTables, ReadFunctionsInterpolateAndHoldTheirEnds) {
    const struct {
        float x;
        float other, self;
    } fades[] = {
        {-0.5f, 0.0f, 0.70710677f},        {NAN, 0.0f, 0.70710677f},
        {0.5f, 0.49680914f, 0.50316560f},  // position 127.5, between entries 127 and 128
        {1.0f, 0.70710677f, 4.3297803e-17f}, {40.0f, 0.70710677f, 4.3297803e-17f},
    };
    for (const auto& f : fades) {
        const dsp_crossfade_gains_t g = dsp_crossfade_gains(f.x);
        EXPECT_NEAR(g.other, f.other, 1e-6f) << f.x;
        EXPECT_NEAR(g.self, f.self, 1e-6f) << f.x;
    }
    const struct {
        float x;
        float gain, makeup;
    } drives[] = {
        {-1.0f, 0.0f, 3.1395125f}, {NAN, 0.0f, 3.1395125f}, {0.0f, 0.0f, 3.13951f},
        {9.0f / 62, 0.07f, 3.91773f},                                  // an entry exactly
        {9.5f / 62, 0.5f * (0.07f + 0.0774264f), 0.5f * (3.91773f + 3.9885f)},  // halfway
        {53.0f / 62, 7.28039f, 1.0f},                                  // makeup at unity
        // Just below the end the curve reads entries 61 and 62: entry 63 is the value at 1 only.
        {0.999f, 19.1788f + 0.938f * (21.4725f - 19.1788f), 1.0f},
        {1.0f, 24.0f, 1.0f}, {1e30f, 24.0f, 1.0f},
    };
    for (const auto& d : drives) {
        const dsp_drive_curve_t c = dsp_drive_curve(d.x);
        EXPECT_NEAR(c.gain, d.gain, 2e-3f * (1.0f + d.gain)) << d.x;
        EXPECT_NEAR(c.makeup, d.makeup, 1e-5f) << d.x;
    }
    // The curve rises without a step from entry to entry.
    float previous = -1.0f;
    for (int k = 0; k <= 1000; ++k) {
        const float g = dsp_drive_curve(float(k) / 1000.0f).gain;
        EXPECT_GT(g, previous) << k;
        previous = g;
    }
}
