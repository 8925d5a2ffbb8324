// The fixed-point LFO: increments, cycles, resets and the five shapes.
#include "engine/kernels/dsp_lfo.h"
#include "engine/kernels/dsp_tables.h"
#include "patch/dsp_random_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The output of an LFO with the given shape and variation at phase `phase` (0..1).
float at_phase(int shape, float variation, double phase) {
    dsp_lfo lfo;
    lfo.shape = shape;
    lfo.variation = variation;
    lfo.reset_phase = float(phase);
    const unsigned zero = 0;
    return lfo.process(true, nullptr, &zero);
}

double hz(uint32_t increment) { return increment * 1000.0 / 4294967296.0; }

}  // namespace

TEST(Lfo, RateIncrements) {
    struct Case {
        float rate;
        double lo_hz, hi_hz;
    };
    const Case cases[] = {{0.0f, 1.0 / 15 - 1e-4, 1.0 / 15 + 1e-4}, {0.5f, 3.13, 3.163}, {1.0f, 145.0, 150.0}};
    for (const Case& c : cases) {
        dsp_lfo lfo;
        lfo.rate = c.rate;
        lfo.process(false, nullptr, nullptr);
        EXPECT_GE(hz(lfo.increment), c.lo_hz) << c.rate;
        EXPECT_LE(hz(lfo.increment), c.hi_hz) << c.rate;
        EXPECT_EQ(lfo.phase, lfo.increment);
    }
    dsp_lfo lfo;
    lfo.rate = 0.0f;
    EXPECT_EQ((lfo.process(false, nullptr, nullptr), lfo.increment), 286331u);
    // Rates that are not numbers or lie outside 0..1 are held to the table's ends.
    lfo.rate = NAN;
    EXPECT_EQ((lfo.process(false, nullptr, nullptr), lfo.increment), 286331u);
    lfo.rate = 7.0f;
    lfo.process(false, nullptr, nullptr);
    EXPECT_EQ(lfo.increment, dsp_lut_rate_interpolate(dsp_lut_lfo_rate, 65535));
}

TEST(Lfo, CycleFlagOnWrapAndOnReset) {
    dsp_lfo lfo;
    const unsigned tenth = 429496730u;  // a cycle every ten steps
    int cycles = 0;
    for (int i = 0; i < 100; ++i) {
        bool cycle = false;
        lfo.process(false, &cycle, &tenth);
        cycles += cycle;
    }
    EXPECT_EQ(cycles, 10);

    // A reset restarts at the reset phase: 0.25 is the sine's crest.
    lfo.reset_phase = 0.25f;
    bool cycle = false;
    const unsigned zero = 0;
    EXPECT_NEAR(lfo.process(true, &cycle, &zero), 1.0, 1e-3);
    EXPECT_TRUE(cycle);
    EXPECT_EQ(lfo.phase, 0x40000000u);
    // A reset phase of 1.0 is a whole cycle: phase 0.
    lfo.reset_phase = 1.0f;
    lfo.process(true, nullptr, &zero);
    EXPECT_EQ(lfo.phase, 0u);
}

TEST(Lfo, SineFamily) {
    for (int i = 0; i < 64; ++i) {
        const double ph = i / 64.0;
        SCOPED_TRACE(ph);
        // Variation 0.5: the table sine.
        EXPECT_NEAR(at_phase(0, 0.5f, ph), std::sin(kTwoPi * ph), 1e-4);
        // Variation 0: the 7th power of a triangle in phase with the sine.
        // (The table's last entry repeats the one before it, so the crest reads (511/512)^7.)
        const double tri = ph < 0.25 ? 4 * ph : ph < 0.75 ? 2 - 4 * ph : 4 * ph - 4;
        EXPECT_NEAR(at_phase(0, 0.0f, ph), std::pow(std::min(tri, 511.0 / 512), 7), 2e-3);
        // Variation 1: the folded sine, within range.
        EXPECT_LE(std::fabs(at_phase(0, 1.0f, ph)), 1.0f);
    }
    // Fully folded, the crest reads the end of the folding curve.
    EXPECT_NEAR(at_phase(0, 1.0f, 0.25), 32746.0 / 32767.0, 1e-3);
    EXPECT_NEAR(at_phase(0, 1.0f, 0.0), 0.0, 1e-3);
}

TEST(Lfo, TriangleToSawtooth) {
    for (int i = 0; i < 64; ++i) {
        const double ph = i / 64.0 + 1.0 / 128;
        SCOPED_TRACE(ph);
        EXPECT_NEAR(at_phase(1, 0.5f, ph), ph < 0.5 ? 4 * ph - 1 : 3 - 4 * ph, 1e-3);  // symmetric
        EXPECT_NEAR(at_phase(1, 1.0f, ph), 2 * ph - 1, 1e-3);                         // rising
        EXPECT_NEAR(at_phase(1, 0.0f, ph), 1 - 2 * ph, 1e-3);                         // falling
    }
}

TEST(Lfo, SquarePulseWidthNeverBelowTwoIncrements) {
    for (int i = 0; i < 64; ++i) {
        const double ph = i / 64.0 + 1.0 / 128;
        EXPECT_FLOAT_EQ(at_phase(2, 0.25f, ph), ph < 0.25 ? 1.0f : -1.0f) << ph;
    }
    // Variation 0: the pulse still lasts two increments.
    dsp_lfo lfo;
    lfo.shape = 2;
    lfo.variation = 0.0f;
    const unsigned inc = 1u << 24;  // 256 steps a cycle
    int high = 0;
    for (int i = 0; i < 256; ++i) high += lfo.process(false, nullptr, &inc) > 0;
    EXPECT_EQ(high, 2);  // phases 0 and inc
    // Variation 1: the pulse leaves two increments low.
    lfo.variation = 1.0f;
    int low = 0;
    for (int i = 0; i < 256; ++i) low += lfo.process(false, nullptr, &inc) < 0;
    EXPECT_EQ(low, 2);
}

TEST(Lfo, SteppedTriangleLevels) {
    struct Case {
        float variation;
        size_t levels;
    };
    for (const Case& c : {Case{0.0f, 2}, Case{0.5f, 9}, Case{1.0f, 16}}) {
        std::set<float> seen;
        for (int i = 0; i < 4096; ++i) seen.insert(at_phase(3, c.variation, i / 4096.0));
        EXPECT_EQ(seen.size(), c.levels) << c.variation;
        EXPECT_NEAR(*seen.begin(), -1.0f, 3e-4);
        EXPECT_NEAR(*seen.rbegin(), 1.0f, 3e-4);
    }
}

TEST(Lfo, NoiseHoldsOrGlidesBetweenRandomValues) {
    uint32_t words[768];
    for (uint32_t i = 0; i < 768; ++i) words[i] = i * 2654435761u;
    auto random_value = [&](int i) { return float(words[i]) * 4.656612873077393e-10f - 1.0f; };

    const unsigned inc = 1u << 26;  // 64 steps a cycle, a new value every 32 steps
    // Variation 1: linear glides from one value to the next.
    dsp_random_test_fill(words);
    dsp_lfo glide;
    glide.shape = 4;
    glide.variation = 1.0f;
    // The first value is drawn at construction (word 0), the next at the first step (word 1).
    float first = glide.process(false, nullptr, &inc);
    EXPECT_NEAR(first, random_value(0) + (random_value(1) - random_value(0)) / 32.0f, 1e-4);
    float v = first;
    for (int i = 1; i < 31; ++i) v = glide.process(false, nullptr, &inc);
    EXPECT_NEAR(v, random_value(1), std::fabs(random_value(1) - random_value(0)) / 32.0f + 1e-4);

    // Variation 0.5: held steps.
    dsp_random_test_fill(words);
    dsp_lfo steps;
    steps.shape = 4;
    steps.variation = 0.5f;
    for (int i = 0; i < 31; ++i) EXPECT_NEAR(steps.process(false, nullptr, &inc), random_value(0), 1e-4) << i;
    // Values stay in range whatever the variation.
    for (float var : {0.0f, 0.3f, 0.7f, 1.0f}) {
        steps.variation = var;
        for (int i = 0; i < 500; ++i) {
            const float x = steps.process(false, nullptr, &inc);
            ASSERT_GE(x, -1.0f);
            ASSERT_LE(x, 1.0f);
        }
    }
    dsp_random_test_deterministic(12345);
}

TEST(Lfo, ShapesOutsideTheListGiveSilenceButKeepRunning) {
    for (int shape : {5, 127, -1}) {
        dsp_lfo lfo;
        lfo.shape = shape;
        EXPECT_EQ(lfo.process(false, nullptr, nullptr), 0.0f);
        EXPECT_NE(lfo.phase, 0u);
    }
}

TEST(Lfo, EveryShapeStaysInRangeOverTheWholeControlSpace) {
    const unsigned inc = 0x01234567u;
    for (int shape = 0; shape <= 4; ++shape) {
        for (int v = 0; v <= 64; ++v) {
            dsp_lfo lfo;
            lfo.shape = shape;
            lfo.variation = v / 64.0f;
            for (int i = 0; i < 300; ++i) {
                const float x = lfo.process(false, nullptr, &inc);
                ASSERT_TRUE(x >= -1.0001f && x <= 1.0001f) << shape << " " << v << " " << x;
            }
        }
    }
}
