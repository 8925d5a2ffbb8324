// The shared tables of the saturating stages and their read functions.
#include "engine/kernels/dsp_shaper_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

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

TEST(ShaperTables, FoldCurvePassesEveryFixedPointWithNoOtherExtremum) {
    auto at = [](int p) { return int(crossfold_table[p + DSP_CROSSFOLD_HALF]); };
    const struct {
        int position, value;
    } values[] = {{0, 156},        {1, -1915},       {-1, 2216},        {500, 20916},  {-500, -24535},
                  {1000, 26753},   {-1000, -27476},  {2048, 28431},     {-2048, -28435}};
    for (const auto& v : values) EXPECT_EQ(at(v.position), v.value) << v.position;
    const struct {
        int position, value;
    } peaks[] = {{-257, 16535}, {-157, -20578}, {-99, 18368}, {-53, -20151}, {-16, 19490},
                 {16, -19492},  {55, 20125},    {108, -18351}, {176, 20592}, {312, -16579}};
    for (const auto& pk : peaks) {
        EXPECT_EQ(at(pk.position), pk.value) << pk.position;
        // A maximum where the value is positive, a minimum where it is negative.
        const int s = pk.value > 0 ? 1 : -1;
        EXPECT_GT(s * (pk.value - at(pk.position - 1)), 0) << pk.position;
        EXPECT_GE(s * (pk.value - at(pk.position + 1)), 0) << pk.position;
    }
    // A sign change within one position of every listed crossing (and between 0 and 1).
    for (int z : {-303, -216, -123, -78, -33, 33, 82, 134, 253, 375})
        EXPECT_TRUE(at(z) == 0 || (at(z - 1) < 0) != (at(z + 1) < 0)) << z;
    EXPECT_GT(at(0), 0);
    EXPECT_LT(at(1), 0);
    // The slope turns only at the peaks, so the curve is monotone out to both ends.
    int turns = 0, last = 0;
    for (int p = -DSP_CROSSFOLD_HALF; p < DSP_CROSSFOLD_HALF; ++p) {
        const int step = at(p + 1) - at(p);
        if (step == 0) continue;
        const int sign = step > 0 ? 1 : -1;
        if (last != 0 && sign != last) {
            ++turns;
            bool at_peak = false;
            for (const auto& pk : peaks) at_peak |= pk.position == p;
            EXPECT_TRUE(at_peak) << "the slope turns at " << p;
        }
        last = sign;
    }
    EXPECT_EQ(turns, int(std::size(peaks)));
}

TEST(ShaperTables, FoldReadIsHeldToTheTable) {
    const float scale = 3.051851e-05f;
    const float inf = INFINITY;
    auto entry = [](int p) { return float(crossfold_table[p + DSP_CROSSFOLD_HALF]); };
    const struct {
        float position;
        float value;
    } cases[] = {
        {0.0f, 156 * scale},
        {0.5f, (156 + 0.5f * (-1915 - 156)) * scale},
        // Toward zero: -0.5 truncates to entry 0 and reads along the step from 0 to 1.
        {-0.5f, (156 - 0.5f * (-1915 - 156)) * scale},
        {2047.5f, (entry(2047) + 0.5f * (entry(2048) - entry(2047))) * scale},
        {2048.0f, 28431 * scale},  // the last entry, with no read past it
        {2048.25f, 28431 * scale},
        {12000.0f, 28431 * scale},  // loud buses at a high make-up
        {inf, 28431 * scale},
        {-2048.0f, -28435 * scale},
        {-12000.0f, -28435 * scale},
        {-inf, -28435 * scale},
        {NAN, 156 * scale},  // not a number reads position 0
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(dsp_crossfold(c.position), c.value) << c.position;
}
