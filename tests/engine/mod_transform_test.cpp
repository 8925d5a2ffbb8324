// The value transform modulators through the factory and the modulator fixture: stateless
// results as a table of cases, then the followers, the accumulator and the guards.
#include "engine/modulators/synth_dsp_mod_tables.h"
#include "engine/modulators/synth_dsp_mod_transform.h"
#include "engine/synth_dsp_tables.h"
#include "mod_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using bytes = std::initializer_list<std::pair<unsigned, unsigned char>>;

constexpr float P127 = 0.007874016f;

// Value sources 1, 2 and 3 hold the inputs of a case.
struct transform_case {
    const char* what;
    unsigned type;
    std::vector<std::pair<unsigned, unsigned char>> record;
    float in1, in2, in3;
    float expected;
    float tolerance;
};

TEST(ModTransform, OneBlockResults) {
    const float concave_half = synth_dsp_lut_curve_concave[31] + 0.5f * (synth_dsp_lut_curve_concave[32] - synth_dsp_lut_curve_concave[31]);
    const transform_case cases[] = {
        // Xform: the interval, its mirror and the curve (rise time 0 follows at once).
        {"xform mirrors a reversed interval", METAPATCH_MOD_XFORM, {{1, 1}, {2, 100}, {3, 20}, {4, 64}}, 1.0f, 0, 0, 20 * P127, 1e-6f},
        {"xform clamps to its interval", METAPATCH_MOD_XFORM, {{1, 1}, {2, 0}, {3, 64}, {4, 64}}, 1.5f, 0, 0, 64 * P127, 1e-6f},
        {"xform below its interval", METAPATCH_MOD_XFORM, {{1, 1}, {2, 32}, {3, 127}, {4, 64}}, -3.0f, 0, 0, 32 * P127, 1e-6f},
        {"xform curves (concave)", METAPATCH_MOD_XFORM, {{1, 1}, {2, 0}, {3, 127}, {4, 0}}, 0.5f, 0, 0, concave_half, 1e-6f},
        // Curve: telling rows of the sigmoids at x = j/63, the sign kept.
        {"curve vertical sigmoid row 32", METAPATCH_MOD_CURVE, {{1, 1}, {2, 1}, {3, 127}}, 32.0f / 63.0f, 0, 0, 0.5332f, 1e-5f},
        {"curve vertical sigmoid row 8", METAPATCH_MOD_CURVE, {{1, 1}, {2, 1}, {3, 127}}, 8.0f / 63.0f, 0, 0, 0.0019f, 1e-6f},
        {"curve horizontal sigmoid row 60", METAPATCH_MOD_CURVE, {{1, 1}, {2, 1}, {3, 0}}, -60.0f / 63.0f, 0, 0, -0.8221f, 1e-5f},
        {"curve horizontal sigmoid middle", METAPATCH_MOD_CURVE, {{1, 1}, {2, 1}, {3, 0}}, 0.5f, 0, 0, 0.5f, 1e-6f},
        {"curve halfway to the sigmoid", METAPATCH_MOD_CURVE, {{1, 1}, {2, 1}, {3, 32}}, 28.0f / 63.0f, 0, 0, 0.5f * (0.5f + 28.0f / 63.0f), 1e-5f},
        {"curve convex", METAPATCH_MOD_CURVE, {{1, 1}, {2, 0}, {3, 127}}, 0.5f, 0, 0, 1.0f - concave_half, 1e-5f},
        {"curve amount 64 is the line", METAPATCH_MOD_CURVE, {{1, 1}, {2, 0}, {3, 64}}, -0.3f, 0, 0, -0.3f, 1e-6f},
        {"curve holds |x| to 1", METAPATCH_MOD_CURVE, {{1, 1}, {2, 7}, {3, 100}}, -40.0f, 0, 0, -1.0f, 0},
        // Quantize: steps 0, 1 and 2 give two levels; halves round away from zero.
        {"quantize 0 steps", METAPATCH_MOD_QUANTIZE, {{1, 1}, {2, 0}}, 0.6f, 0, 0, 1.0f, 0},
        {"quantize 1 step", METAPATCH_MOD_QUANTIZE, {{1, 1}, {2, 1}}, 0.4f, 0, 0, 0.0f, 0},
        {"quantize 5 levels", METAPATCH_MOD_QUANTIZE, {{1, 1}, {2, 5}}, 0.3f, 0, 0, 0.25f, 0},
        {"quantize half away from zero", METAPATCH_MOD_QUANTIZE, {{1, 1}, {2, 5}}, -0.375f, 0, 0, -0.5f, 0},
        // Change polarity.
        {"unipolar to bipolar", METAPATCH_MOD_POLARIZE, {{1, 1}, {2, 0}}, 0.25f, 0, 0, -0.5f, 0},
        {"bipolar to unipolar", METAPATCH_MOD_POLARIZE, {{1, 1}, {2, 1}}, 0.25f, 0, 0, 0.625f, 0},
        // Lookup table: size 1, 16, the interpolation and sizes outside 1..16 (held).
        {"lut size 1", METAPATCH_MOD_LUT16, {{1, 1}, {2, 1}, {3, 1}, {4, 10}, {5, 90}}, 0.9f, 0, 0, 10 / 128.0f, 0},
        {"lut size 16 at 1.0", METAPATCH_MOD_LUT16, {{1, 1}, {2, 16}, {3, 1}, {18, 50}, {19, 127}}, 1.0f, 0, 0, 1.0f, 0},
        {"lut interpolates", METAPATCH_MOD_LUT16, {{1, 1}, {2, 3}, {3, 1}, {4, 0}, {5, 64}}, 0.25f, 0, 0, 0.25f, 0},
        {"lut steps without interpolation", METAPATCH_MOD_LUT16, {{1, 1}, {2, 3}, {3, 0}, {4, 0}, {5, 64}}, 0.75f, 0, 0, 0.5f, 0},
        {"lut size 0 is 1", METAPATCH_MOD_LUT16, {{1, 1}, {2, 0}, {3, 1}, {4, 32}, {5, 96}}, 1.0f, 0, 0, 0.25f, 0},
        {"lut size 200 is 16", METAPATCH_MOD_LUT16, {{1, 1}, {2, 200}, {3, 1}, {19, 96}}, 1.0f, 0, 0, 0.75f, 0},
        {"lut input held to 0..1", METAPATCH_MOD_LUT16, {{1, 1}, {2, 4}, {3, 1}, {4, 32}}, -5.0f, 0, 0, 0.25f, 0},
        // Clamp, wrap, fold: the default interval 0..0, a real one, a mirrored one.
        {"clamp 0..0 gives 0", METAPATCH_MOD_CLAMP, {{1, 1}}, 0.7f, 0, 0, 0.0f, 0},
        {"wrap 0..0 passes", METAPATCH_MOD_WRAP, {{1, 1}}, 0.7f, 0, 0, 0.7f, 0},
        {"fold 0..0 passes", METAPATCH_MOD_FOLD, {{1, 1}}, -2.5f, 0, 0, -2.5f, 0},
        {"clamp above", METAPATCH_MOD_CLAMP, {{1, 1}, {2, 10}, {3, 64}}, 0.9f, 0, 0, 64 * P127, 0},
        {"clamp mirrored", METAPATCH_MOD_CLAMP, {{1, 1}, {2, 127}, {3, 0}}, 0.25f, 0, 0, 0.75f, 1e-6f},
        {"wrap once", METAPATCH_MOD_WRAP, {{1, 1}, {2, 0}, {3, 64}}, 0.75f, 0, 0, 0.75f - 64 * P127, 1e-6f},
        {"wrap below", METAPATCH_MOD_WRAP, {{1, 1}, {2, 0}, {3, 64}}, -0.25f, 0, 0, 64 * P127 - 0.25f, 1e-6f},
        {"fold once (odd)", METAPATCH_MOD_FOLD, {{1, 1}, {2, 0}, {3, 64}}, 0.75f, 0, 0, 64 * P127 - (0.75f - 64 * P127), 1e-6f},
        {"fold twice (even)", METAPATCH_MOD_FOLD, {{1, 1}, {2, 0}, {3, 64}}, 1.25f, 0, 0, 1.25f - 2 * 64 * P127, 1e-6f},
        // Interpolate: unclamped.
        {"lerp halfway", METAPATCH_MOD_LERP, {{1, 1}, {2, 2}, {3, 3}}, 0.2f, 0.6f, 0.5f, 0.4f, 1e-6f},
        {"lerp beyond", METAPATCH_MOD_LERP, {{1, 1}, {2, 2}, {3, 3}}, 0.2f, 0.6f, 2.0f, 1.0f, 1e-6f},
        // Interpolate (4-point): the default breakpoints 42 and 84, values 64..127.
        {"morph start", METAPATCH_MOD_MORPH, {{1, 42}, {2, 84}, {3, 3}, {4, 64}, {5, 85}, {6, 106}, {7, 127}}, 0, 0, 0.0f, 0.0f, 0},
        {"morph at P1", METAPATCH_MOD_MORPH, {{1, 42}, {2, 84}, {3, 3}, {4, 64}, {5, 85}, {6, 106}, {7, 127}}, 0, 0, 42 / 128.0f, 85 / 64.0f - 1, 1e-6f},
        {"morph end", METAPATCH_MOD_MORPH, {{1, 42}, {2, 84}, {3, 3}, {4, 64}, {5, 85}, {6, 106}, {7, 127}}, 0, 0, 1.0f, 1.0f, 1e-6f},
        {"morph breakpoints swapped", METAPATCH_MOD_MORPH, {{1, 84}, {2, 42}, {3, 3}, {4, 64}, {5, 85}, {6, 106}, {7, 127}}, 0, 0, 42 / 128.0f, 85 / 64.0f - 1, 1e-6f},
        {"morph P1 = P2 = 64: 0.49", METAPATCH_MOD_MORPH, {{1, 64}, {2, 64}, {3, 3}, {4, 0}, {5, 32}, {6, 96}, {7, 127}}, 0, 0, 0.49f, -0.5f, 1e-5f},
        {"morph P1 = P2 = 64: 0.5", METAPATCH_MOD_MORPH, {{1, 64}, {2, 64}, {3, 3}, {4, 0}, {5, 32}, {6, 96}, {7, 127}}, 0, 0, 0.5f, 0.5f, 1e-5f},
        // Calculate: the chain, its clamp and the None input.
        {"calculate multiply by None", METAPATCH_MOD_CALCULATE, {{1, 1}, {2, 2}, {3, 0}}, 0.8f, 0, 0, 0.0f, 0},
        {"calculate add, subtract, max", METAPATCH_MOD_CALCULATE, {{1, 1}, {2, 0}, {3, 2}, {4, 1}, {5, 3}, {6, 4}, {7, 1}}, 0.5f, 0.25f, 0.5f, 0.5f, 0},
        {"calculate min and unknown operation", METAPATCH_MOD_CALCULATE, {{1, 1}, {2, 3}, {3, 2}, {4, 9}, {5, 3}, {6, 1}, {7, 0}}, 0.5f, 0.25f, 0.5f, 0.25f, 0},
        {"calculate held to 1", METAPATCH_MOD_CALCULATE, {{1, 1}, {2, 0}, {3, 2}}, 0.8f, 0.7f, 0, 1.0f, 0},
        {"calculate held to -1", METAPATCH_MOD_CALCULATE, {{1, 1}, {2, 1}, {3, 2}}, -0.8f, 0.7f, 0, -1.0f, 0},
    };
    for (const transform_case& c : cases) {
        mod_fixture m;
        for (const auto& [i, v] : c.record) m.record[i] = v;
        ASSERT_NE(m.build(c.type), nullptr) << c.what;
        m.value_sources[1] = c.in1;
        m.value_sources[2] = c.in2;
        m.value_sources[3] = c.in3;
        EXPECT_NEAR(m.step(), c.expected, c.tolerance) << c.what;
    }
}

// A huge input still wraps and folds into the interval: the parity is not taken from a
// float converted to an integer.
TEST(ModTransform, WrapAndFoldStayInsideTheirIntervalForAnyInput) {
    for (unsigned type : {METAPATCH_MOD_WRAP, METAPATCH_MOD_FOLD}) {
        for (float x : {1.0e9f, -1.0e9f, 3.0e38f, -3.0e38f, 12345.678f, 0.5039f}) {
            mod_fixture m(type, {{1, 1}, {2, 3}, {3, 64}});
            m.value_sources[1] = x;
            const float out = m.step();
            EXPECT_GE(out, 3 * P127) << type << " " << x;
            EXPECT_LE(out, 64 * P127) << type << " " << x;
        }
    }
}

// The glide follower: a constant target in G(rate) blocks on a straight line; rate 0 at
// once; a rise and a fall time in Xform.
TEST(ModTransform, XformGlidesToItsTargetInTheGlideTime) {
    mod_fixture m(METAPATCH_MOD_XFORM, {{1, 1}, {2, 0}, {3, 127}, {4, 64}, {6, 64}, {7, 0}});
    const float g = dsp_lut_glide_ms[64];  // 253.9 ms
    ASSERT_NEAR(g, 253.9f, 0.1f);
    m.value_sources[1] = 1.0f;
    std::vector<float> rise = m.run(254);
    EXPECT_NEAR(rise[99], 100.0f / g, 1e-4f);
    EXPECT_LT(rise[252], 1.0f);
    EXPECT_EQ(rise[253], 1.0f);
    m.value_sources[1] = 0.25f;  // the fall time is 0: at once
    EXPECT_EQ(m.step(), 0.25f);
}

// A 129-entry table at q, interpolated as the followers read it.
float table_at(const float* t, float q) {
    const int i = int(q);
    return t[i] + (t[i + 1] - t[i]) * (q - float(i));
}

TEST(ModTransform, SmoothFollowsLinearlyOrExponentiallyAndJumpsOnItsReset) {
    // Linear (shape 1); rise byte 32 is 0.25 of the range: glide byte 31.75.
    mod_fixture lin(METAPATCH_MOD_SMOOTH, {{1, 1}, {2, 32}, {3, 0}, {4, 1}, {6, 3}});
    lin.value_sources[1] = 1.0f;
    const unsigned steps = unsigned(table_at(dsp_lut_glide_ms, 31.75f));
    const float d = table_at(synth_dsp_lut_smoothing_reciprocal, 31.75f);
    ASSERT_EQ(steps, 100u);  // between G(31) = 97.6 and G(32) = 101.2
    const std::vector<float> up = lin.run(steps + 1);
    EXPECT_NEAR(up[49], 50.0f * d, 1e-5f);
    EXPECT_LT(up[steps - 1], 1.0f);
    EXPECT_EQ(up[steps], 1.0f);
    lin.value_sources[1] = 0.0f;  // fall 0: at once
    EXPECT_EQ(lin.step(), 0.0f);

    // Exponential (shape 0): the one-pole coefficient of glide byte 63.5, within 1/1000 of
    // the target after the glide time.
    mod_fixture ex(METAPATCH_MOD_SMOOTH, {{1, 1}, {2, 64}, {3, 64}, {4, 0}, {6, 3}});
    ex.value_sources[1] = 1.0f;
    const float c = table_at(synth_dsp_lut_exp_glide, 63.5f);
    const std::vector<float> e = ex.run(unsigned(table_at(dsp_lut_glide_ms, 63.5f)) + 1);
    EXPECT_NEAR(e[9], 1.0f - std::pow(c, 10.0f), 1e-4f);
    EXPECT_NEAR(e.back(), 1.0f, 1.0e-3f);
    // The reset trigger jumps both branches to the input.
    ex.value_sources[1] = -0.4f;
    ex.trigger_flags[3] = 1;
    EXPECT_EQ(ex.step(), -0.4f);
    ex.record[4] = 1;
    EXPECT_EQ(ex.step(), -0.4f);
    // Linked times: the fall follows the rise byte.
    mod_fixture linked(METAPATCH_MOD_SMOOTH, {{1, 1}, {2, 64}, {3, 0}, {4, 1}, {5, 1}});
    linked.value_sources[1] = 1.0f;
    linked.run(300);
    linked.value_sources[1] = 0.0f;
    EXPECT_GT(linked.step(), 0.99f);
}

// Accumulate with a steady input, gain 25 % and the heaviest low-pass: about a quarter
// added per block. Saturate fires once on reaching 1; reset, wrap and fold fire on every
// overflow and stay within 0..1.
TEST(ModTransform, AccumulateOverflowBehaviours) {
    for (unsigned char behaviour : {0, 1, 2, 3}) {
        mod_fixture m(METAPATCH_MOD_ACCUMULATE, {{1, 1}, {2, 127}, {3, 0}, {4, behaviour}, {5, 4}, {6, 1}});
        m.value_sources[1] = 1.0f;
        unsigned fires = 0;
        float last = 0.0f, top = 0.0f;
        for (unsigned b = 0; b < 100; ++b) {
            last = m.step();
            top = std::max(top, last);
            fires += m.fired[20];
            ASSERT_LE(last, 1.0f) << int(behaviour);
            ASSERT_GE(last, 0.0f) << int(behaviour);
        }
        if (behaviour == 0) {
            EXPECT_EQ(fires, 1u);
            EXPECT_EQ(last, 1.0f);
            // The reset trigger empties it: one increment is left.
            m.trigger_flags[4] = 1;
            EXPECT_LT(m.step(), 0.25f);
        } else {
            EXPECT_GE(fires, 10u) << int(behaviour);
            EXPECT_LT(top, behaviour == 1 ? 1.0f : 1.0001f) << int(behaviour);
        }
    }
    // Another behaviour: no limit and no trigger.
    mod_fixture m(METAPATCH_MOD_ACCUMULATE, {{1, 1}, {2, 127}, {3, 0}, {4, 9}, {6, 1}});
    m.value_sources[1] = 1.0f;
    float last = 0.0f;
    for (unsigned b = 0; b < 100; ++b) {
        last = m.step();
        ASSERT_EQ(m.fired[20], 0);
    }
    EXPECT_GT(last, 5.0f);
    // No filtering at the top of the range: no increment.
    mod_fixture flat(METAPATCH_MOD_ACCUMULATE, {{1, 1}, {2, 127}, {3, 127}});
    flat.value_sources[1] = 1.0f;
    EXPECT_EQ(flat.run(10).back(), 0.0f);
}

TEST(ModTransform, AccumulateWrapTakesWholeUnitsAwayInClosedForm) {
    const struct {
        float s, expected;
    } cases[] = {{1.0f, 1.0f}, {1.5f, 0.5f}, {2.0f, 1.0f}, {3.25f, 0.25f}, {1.0e9f, 1.0f}, {16777217.5f, 1.0f},
                 {4194304.5f, 0.5f}, {3.0e38f, 1.0f}, {0.25f, 0.25f}};
    for (const auto& c : cases) {
        // What subtracting 1 while s > 1 gives, where that loop ends in float arithmetic.
        float loop = c.s;
        if (c.s < 65536.0f)
            while (loop > 1.0f) loop -= 1.0f;
        else
            loop = c.expected;
        EXPECT_EQ(synth_dsp_mod_wrap_down(c.s), loop) << c.s;
        EXPECT_EQ(synth_dsp_mod_wrap_down(c.s), c.expected) << c.s;
    }
}

// The sigmoid tables: their telling rows at every fourth point, monotone, 1.0 at the end.
TEST(ModTransform, SigmoidTablesHoldTheirRows) {
    const float v_rows[] = {0, 0.0007f, 0.0019f, 0.0056f, 0.0159f, 0.0449f, 0.1198f, 0.2828f,
                            0.5332f, 0.768f, 0.9056f, 0.9653f, 0.9877f, 0.9957f, 0.9985f, 0.9995f};
    const float h_rows[] = {0, 0.2306f, 0.3772f, 0.4517f, 0.4847f, 0.4966f, 0.4996f, 0.5f,
                            0.5f, 0.5f, 0.5008f, 0.5052f, 0.5209f, 0.562f, 0.6512f, 0.8221f};
    for (unsigned k = 0; k < 16; ++k) {
        EXPECT_EQ(synth_dsp_lut_curve_sigmoid_v[4 * k], v_rows[k]) << k;
        EXPECT_EQ(synth_dsp_lut_curve_sigmoid_h[4 * k], h_rows[k]) << k;
    }
    for (unsigned j = 0; j < 64; ++j) {
        EXPECT_LE(synth_dsp_lut_curve_sigmoid_v[j], synth_dsp_lut_curve_sigmoid_v[j + 1]) << j;
        EXPECT_LE(synth_dsp_lut_curve_sigmoid_h[j], synth_dsp_lut_curve_sigmoid_h[j + 1]) << j;
    }
    EXPECT_EQ(synth_dsp_lut_curve_sigmoid_v[63], 1.0f);
    EXPECT_EQ(synth_dsp_lut_curve_sigmoid_h[64], 1.0f);
}

// Interpolate reading its own output runs away; the slot's stored value falls back to 0
// instead of carrying infinity, and the type gives finite output for finite input.
TEST(ModTransform, RunawayInterpolationIsStoredAsZero) {
    mod_fixture m(METAPATCH_MOD_LERP, {{1, 12}, {2, 1}, {3, 12}});  // a = self, b = source 1, t = self
    m.value_sources[1] = 1.0e6f;
    m.value_sources[12] = 2.0f;
    bool ran_away = false;
    for (unsigned b = 0; b < 20; ++b) {
        const float out = m.step();
        if (!std::isfinite(out)) {
            ran_away = true;
            EXPECT_EQ(m.value_sources[12], 0.0f);
        } else {
            EXPECT_EQ(m.value_sources[12], out);
        }
    }
    EXPECT_TRUE(ran_away);
}

// Mapped parameters read their mapping value held to 0..127, and not a number as 0.
TEST(ModTransform, MappedParametersAreHeld) {
    mod_fixture m(METAPATCH_MOD_CLAMP, {{1, 1}});
    m.value_sources[1] = 0.9f;
    m.map(2, 5, -20.0f);  // minimum 0
    m.map(3, 6, 500.0f);  // maximum 127 = 1.0
    EXPECT_NEAR(m.step(), 0.9f, 1e-6f);
    m.modulation[6] = std::nanf("");
    EXPECT_EQ(m.step(), 0.0f);  // 0..0
    m.record[3] = 0x80 + 40;  // not a mapping index
    EXPECT_EQ(m.step(), 0.0f);
}

}  // namespace
