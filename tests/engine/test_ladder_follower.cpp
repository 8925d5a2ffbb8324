// The multimode ladder filter and the envelope follower kernels.
#include "engine/kernels/dsp_envelope_follower.h"
#include "engine/kernels/dsp_filter_ladder_multimode.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Runs a constant input until the filter settles.
dsp_filter_ladder_multimode settle_dc(float cutoff, float resonance, float in, bool saturate = false) {
    dsp_filter_ladder_multimode f;
    f.set_coefficients(cutoff, resonance);
    for (int i = 0; i < 48000; ++i) f.process(in, saturate);
    return f;
}

}  // namespace

TEST(Ladder, DcGainAndTapsAtDc) {
    // Without resonance: unity gain at DC; with it the gain is (1 + k/2) / (1 + k).
    for (float res : {0.0f, 0.25f, 0.5f}) {
        SCOPED_TRACE(res);
        const dsp_filter_ladder_multimode f = settle_dc(0.01f, res, 1.0f);
        const float k = 4.01f * res;
        const float dc = (1 + 0.5f * k) / (1 + k);
        EXPECT_NEAR(f.lp4(), dc, 1e-4);
        EXPECT_NEAR(f.lp1(), dc, 1e-4);
        EXPECT_NEAR(f.bp1(), 0.0f, 1e-4);
        EXPECT_NEAR(f.bp2(), 0.0f, 1e-4);
        EXPECT_NEAR(f.hp1(), 0.0f, 1e-4);
        EXPECT_NEAR(f.hp4(), 0.0f, 1e-4);
        EXPECT_NEAR(f.notch(), f.x, 1e-4);  // 1 - 2 + 2 times the stage input
    }
    const dsp_filter_ladder_multimode plain = settle_dc(0.2f, 0.0f, 1.0f);
    EXPECT_NEAR(plain.notch(), 1.0f, 1e-5);
    EXPECT_NEAR(plain.phaser(), 1.0f, 1e-4);
    EXPECT_EQ(plain.tap(3), plain.lp4());
    EXPECT_EQ(plain.tap(10), plain.notch());
    EXPECT_EQ(plain.tap(11), plain.phaser());
    EXPECT_EQ(plain.tap(12), plain.lp4());
}

TEST(Ladder, CutoffLimitsAndCoefficientAccuracy) {
    // From cutoff 1 on the filter is fully open: every stage passes its input at once.
    for (float cutoff : {1.0f, 1.5f}) {
        dsp_filter_ladder_multimode f;
        f.set_coefficients(cutoff, 0.0f);
        EXPECT_EQ(f.c1, 0.0f);
        EXPECT_EQ(f.G, 1.0f);
        EXPECT_NEAR(f.process(0.7f, false), 0.7f, 1e-6f);
        EXPECT_NEAR(f.process(-0.3f, false), -0.3f, 1e-6f);
    }
    // Cutoff 0 (or not a number) closes it.
    for (float cutoff : {0.0f, -1.0f, NAN}) {
        dsp_filter_ladder_multimode f;
        f.set_coefficients(cutoff, 0.0f);
        EXPECT_EQ(f.c1, 1.0f);
        EXPECT_EQ(f.process(1.0f, false), 0.0f);
    }
    // The polynomial follows 1 / (1 + tan(pi/2 x cutoff)) on both halves of the range.
    for (int i = 1; i < 100; ++i) {
        const double c = i / 100.0;
        const double exact = 1.0 / (1.0 + std::tan(M_PI / 2 * c));
        EXPECT_NEAR(dsp_filter_ladder_c1(float(c)), exact, 0.01) << c;
    }
}

TEST(Ladder, SaturationLimitsTheStageInput) {
    dsp_filter_ladder_multimode f;
    f.set_coefficients(0.5f, 0.0f);
    f.process(10.0f, true);
    EXPECT_EQ(f.x, 1.0f);
    f.process(-10.0f, true);
    EXPECT_EQ(f.x, -1.0f);
    f.process(NAN, true);
    EXPECT_EQ(f.x, -1.0f);
    EXPECT_TRUE(std::isfinite(f.lp4()));
}

TEST(Ladder, FullResonanceStaysBoundedWhenSaturated) {
    dsp_filter_ladder_multimode f;
    f.set_coefficients(0.05f, 1.0f);
    float peak = 0;
    for (int i = 0; i < 48000; ++i) {
        const float y = f.process(i == 0 ? 1.0f : 0.0f, true);
        ASSERT_TRUE(std::isfinite(y));
        if (i > 24000) peak = std::max(peak, std::fabs(y));
    }
    EXPECT_LT(peak, 2.0f);
    EXPECT_GT(peak, 0.01f);  // it self-oscillates
}

TEST(EnvelopeFollower, SilenceReadsZeroAndTimbreFollowsTheBands) {
    // The drum trigger's bands: about 172.7 Hz and 1842.9 Hz, damping 1.
    auto make = [] {
        dsp_envelope_follower f;
        f.a.g = 0.011306921f;
        f.a.h = 0.977764f;
        f.a.r_g = 2.011307f;
        f.a.r = 2.0f;
        f.b.g = 0.12120319f;
        f.b.h = 0.7954839f;
        f.b.r_g = 2.1212032f;
        f.b.r = 2.0f;
        return f;
    };

    dsp_envelope_follower silent = make();
    float timbre = -1;
    for (int i = 0; i < 4800; ++i) {
        EXPECT_EQ(silent.process_with_timbre(0.0f, 0.9f, 0.999f, &timbre), 0.0f);
        ASSERT_EQ(timbre, 0.0f);
    }

    auto run_tone = [&](double hz, float* level) {
        dsp_envelope_follower f = make();
        float t = 0;
        for (int i = 0; i < 48000; ++i)
            *level = f.process_with_timbre(float(std::sin(2 * M_PI * hz * i / 48000)), 0.9f, 0.999f, &t);
        return t;
    };
    float low_level = 0, high_level = 0;
    const float low = run_tone(80, &low_level);
    const float high = run_tone(8000, &high_level);
    EXPECT_GT(low_level, 0.3f);
    EXPECT_GT(high_level, 0.3f);
    EXPECT_LT(low, 0.45f);  // the low and mid bands: about 1/3
    EXPECT_GT(high, 0.8f);  // the high band dominates: (2c + b) / (c + a + 1 + b) rises towards 2
}
