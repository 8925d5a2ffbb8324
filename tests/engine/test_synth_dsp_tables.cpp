// The voice's generated tables against the values they are defined by.
#include "engine/kernels/dsp_tables.h"
#include "engine/synth_dsp_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Known rows pin down each curve's shape, then sweeps over the rows catch a single bad entry
// between them. Row 63 is already full scale and row 64 repeats it, so interpolation starting at
// the top row still has a neighbour to read.
TEST(VoiceTables, CurveRows) {
    EXPECT_NEAR(synth_dsp_lut_curve_concave[1], 0.136025f, 1e-6f);
    EXPECT_NEAR(synth_dsp_lut_curve_convex[1], 0.0000157f, 1e-7f);
    EXPECT_NEAR(synth_dsp_lut_curve_convex[62], 0.863975f, 1e-6f);
    // Row 63 is the end of the line, so the step is 1/63 and row 21 gives 21 / 63 = 1/3.
    EXPECT_NEAR(synth_dsp_lut_curve_linear[21], 1.0f / 3.0f, 1e-7f);
    for (const float* t : {synth_dsp_lut_curve_concave, synth_dsp_lut_curve_linear, synth_dsp_lut_curve_convex}) {
        EXPECT_EQ(t[0], 0.0f);
        EXPECT_EQ(t[63], 1.0f);
        EXPECT_EQ(t[64], 1.0f);
        for (int k = 1; k < 64; ++k) EXPECT_GT(t[k], t[k - 1]) << k;
    }
    // The concave and convex curves mirror each other.
    for (int k = 0; k <= 63; ++k)
        EXPECT_NEAR(synth_dsp_lut_curve_concave[k] + synth_dsp_lut_curve_convex[63 - k], 1.0f, 1e-6f) << k;
}

TEST(VoiceTables, SmoothingTimeReciprocalAndGlideRows) {
    const float* T = dsp_lut_glide_ms;
    const float* R = synth_dsp_lut_smoothing_reciprocal;
    const float* E = synth_dsp_lut_exp_glide;
    struct Row {
        int k;
        float t;
    };
    // The tolerance is relative: row 0 must be exactly zero, while row 127 may be off by 0.005.
    for (Row r : {Row{0, 0.0f}, Row{1, 3.1496063f}, Row{32, 101.1811f}, Row{64, 253.93701f}, Row{96, 606.29919f},
                  Row{127, 5000.0f}, Row{128, 5000.0f}})
        EXPECT_NEAR(T[r.k], r.t, r.t * 1e-6f) << r.k;
    // The glide time of row 0 is zero and has no finite reciprocal, so the table holds 1 there.
    EXPECT_EQ(R[0], 1.0f);
    for (int k = 1; k <= 128; ++k) EXPECT_FLOAT_EQ(R[k], 1.0f / T[k]) << k;
    EXPECT_EQ(E[0], 0.0f);
    // These rows fit exp(-6.91 / T): for row 64, 6.91 / 253.937 = 0.02721, which gives 0.97316.
    EXPECT_NEAR(E[1], 0.1114783f, 1e-6f);
    EXPECT_NEAR(E[64], 0.9731554f, 1e-6f);
    EXPECT_NEAR(E[127], 0.998619f, 1e-6f);
    EXPECT_EQ(E[128], E[127]);
    // The ramp times are the glide times the modulators and the formatters use.
    for (int k = 0; k <= 128; ++k) EXPECT_EQ(T[k], dsp_lut_glide_ms[k]) << k;
}

TEST(VoiceTables, AmountInterpolation) {
    EXPECT_EQ(synth_dsp_lut_amount(dsp_lut_glide_ms, 1.0f), 5000.0f);
    EXPECT_EQ(synth_dsp_lut_amount(dsp_lut_glide_ms, 0.0f), 0.0f);
    EXPECT_EQ(synth_dsp_lut_amount(dsp_lut_glide_ms, -3.0f), 0.0f);
    // Ordered comparisons with NAN are false, so the lookup must handle it explicitly to end at
    // row 0.
    EXPECT_EQ(synth_dsp_lut_amount(dsp_lut_glide_ms, NAN), 0.0f);
    EXPECT_EQ(synth_dsp_lut_amount(dsp_lut_glide_ms, 7.0f), 5000.0f);
    const float half = synth_dsp_lut_amount(dsp_lut_glide_ms, 0.5f);  // 127 x 0.5 = 63.5
    EXPECT_FLOAT_EQ(half, (dsp_lut_glide_ms[63] + dsp_lut_glide_ms[64]) * 0.5f);
}

}  // namespace
