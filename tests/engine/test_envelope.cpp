// The multi-stage envelope: stage times, skipping, sustain and release, restarts, curves,
// loops and time scaling.
#include "engine/kernels/dsp_envelope.h"
#include "engine/kernels/dsp_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

dsp_envelope make_envelope(std::initializer_list<dsp_envelope_stage_t> stages, uint64_t sustain, float end_level,
                           bool hard_reset) {
    dsp_envelope env;
    uint64_t n = 0;
    for (const auto& s : stages) env.desc.stages[n++] = s;
    env.desc.count = n;
    env.desc.sustain = sustain;
    env.desc.end_level = end_level;
    env.desc.hard_reset = hard_reset;
    return env;
}

// Steps with the gate held until the envelope is done; returns the number of steps that
// produced segment output.
int steps_until_done(dsp_envelope& env, bool gate, const float* scale = nullptr, int limit = 200000) {
    int steps = 0;
    env.process(gate, true, scale);
    ++steps;
    while (!env.done && steps < limit) {
        env.process(gate, false, scale);
        if (!env.done) ++steps;
    }
    return steps;
}

}  // namespace

TEST(Envelope, SegmentDurationsFollowTheStageTimeRows) {
    struct Row {
        int index;
        float ms;
    };
    const Row rows[] = {{0, 2},      {16, 5.79f},  {32, 14.17f}, {64, 60.7f},  {96, 193.6f},
                        {128, 507.2f}, {160, 1156}, {192, 2375},  {224, 4502},  {256, 8000}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        dsp_envelope env = make_envelope({{0.0f, r.index / 256.0f, 0.5f}}, 0, 1.0f, true);
        const int steps = steps_until_done(env, false);
        EXPECT_NEAR(steps, r.ms, 1.0f + r.ms * 0.002f);
        EXPECT_EQ(env.value, 1.0f);
    }
}

TEST(Envelope, TimeScaleStretchesEverySegment) {
    const float scale[8] = {0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f};
    dsp_envelope env = make_envelope({{0.0f, 64 / 256.0f, 0.5f}}, 0, 1.0f, true);
    EXPECT_NEAR(steps_until_done(env, false, scale), 8 * 60.7f, 4.0f);
}

TEST(Envelope, IdleEnvelopeGivesItsEndLevel) {
    dsp_envelope env = make_envelope({{0.0f, 0.5f, 0.5f}}, 0, 0.75f, true);
    EXPECT_EQ(env.process(false, false, nullptr), 0.75f);
    EXPECT_TRUE(env.done);
    // A zeroed envelope has never started either.
    env.reset_run_state();
    EXPECT_EQ(env.process(false, false, nullptr), 0.75f);
}

TEST(Envelope, ZeroTimeStagesAreSkippedButTheSustainStageIsNot) {
    // Delay, attack, hold and decay of 0: the gate's rise jumps to the sustain level.
    dsp_envelope env = make_envelope(
        {{0, 0, 0.5f}, {0, 0, 0.5f}, {1, 0, 0.5f}, {1, 0, 0.5f}, {0.6f, 0, 0.5f}}, 4, 0.0f, false);
    EXPECT_FLOAT_EQ(env.process(true, false, nullptr), 0.6f);
    EXPECT_EQ(env.stage, 4u);
    for (int i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(env.process(true, false, nullptr), 0.6f);
    // A release of time 0 still runs: two steps (increment 0.5), then the end level.
    EXPECT_FLOAT_EQ(env.process(false, false, nullptr), 0.6f);
    EXPECT_FLOAT_EQ(env.process(false, false, nullptr), 0.3f);
    EXPECT_FLOAT_EQ(env.process(false, false, nullptr), 0.0f);
    EXPECT_TRUE(env.done);

    // A zero-time first stage is skipped on the way to the next stage with a time.
    dsp_envelope skip = make_envelope({{0.2f, 0, 0.5f}, {0.4f, 0.1f, 0.5f}, {1.0f, 0.1f, 0.5f}}, 0, 0.0f, true);
    EXPECT_FLOAT_EQ(skip.process(true, false, nullptr), 0.4f);
    EXPECT_EQ(skip.stage, 1u);
}

TEST(Envelope, GateFallDuringAttackReleasesFromTheCurrentValue) {
    // Attack, decay, release (sustain stage 2).
    dsp_envelope env = make_envelope({{0, 0.5f, 0.5f}, {1, 0.3f, 0.5f}, {0.5f, 0.3f, 0.5f}}, 2, 0.0f, true);
    float v = 0;
    for (int i = 0; i < 100; ++i) v = env.process(true, false, nullptr);
    ASSERT_EQ(env.stage, 0u);
    ASSERT_GT(v, 0.1f);
    ASSERT_LT(v, 0.3f);
    // The release starts exactly at the last output, then falls towards the end level.
    const float first = env.process(false, false, nullptr);
    EXPECT_FLOAT_EQ(first, v);
    EXPECT_EQ(env.stage, 2u);
    float prev = first;
    while (!env.done) {
        const float x = env.process(false, false, nullptr);
        EXPECT_LE(x, prev);
        prev = x;
    }
    EXPECT_EQ(prev, 0.0f);
}

TEST(Envelope, WithoutSustainTheGateFallIsIgnored) {
    auto run = [](bool release_early) {
        dsp_envelope env = make_envelope({{0, 0.3f, 0.5f}, {1, 0.3f, 0.5f}}, 0, 0.0f, true);
        std::vector<float> out;
        for (int i = 0; i < 400; ++i) out.push_back(env.process(release_early ? i < 20 : true, false, nullptr));
        return out;
    };
    EXPECT_EQ(run(true), run(false));
}

TEST(Envelope, SoftRestartContinuesAndHardRestartJumps) {
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard);
        // Stage 0 starts at 0.25 so that a hard restart is visible as a jump.
        dsp_envelope env = make_envelope({{0.25f, 0.2f, 0.5f}, {1, 0.3f, 0.5f}, {0.5f, 0.3f, 0.5f}}, 2, 0.0f, hard);
        float v = 0;
        for (int i = 0; i < 60; ++i) v = env.process(true, false, nullptr);  // well into the decay
        ASSERT_EQ(env.stage, 1u);
        const float restarted = env.process(true, true, nullptr);
        EXPECT_EQ(env.stage, 0u);
        if (hard) {
            EXPECT_FLOAT_EQ(restarted, 0.25f);
        } else {
            EXPECT_FLOAT_EQ(restarted, v);
            // ... and heads for stage 1's level from there.
            float next = 0;
            for (int i = 0; i < 5; ++i) next = env.process(true, false, nullptr);
            EXPECT_GT(next, v);
        }
    }
}

TEST(Envelope, SegmentShapes) {
    // A time-0 segment takes two steps; the second shows the curve at phase 0.5.
    struct Case {
        float shape;
        double expected;
    };
    const double x = 0.5;
    const double ex = std::pow(x, 3.32);
    const double rv = (1 - std::exp(-4 * x)) / (1 - std::exp(-4.0));
    const Case cases[] = {{0.0f, ex}, {0.25f, (ex + x) / 2}, {0.5f, x}, {0.75f, (x + rv) / 2}, {1.0f, rv}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        dsp_envelope env = make_envelope({{0.0f, 0.0f, c.shape}}, 0, 1.0f, true);
        EXPECT_EQ(env.process(false, true, nullptr), 0.0f);
        EXPECT_NEAR(env.process(false, false, nullptr), c.expected, 1e-6);
        EXPECT_EQ(env.process(false, false, nullptr), 1.0f);
    }
}

TEST(Envelope, LoopJumpsBackOncePerAdvance) {
    dsp_envelope env = make_envelope({{0, 0.3f, 0.5f}, {1, 0.3f, 0.5f}, {0.5f, 0.3f, 0.5f}}, 0, 0.0f, true);
    env.desc.loop_from = 2;
    env.desc.loop_to = 0;
    float lo = 1, hi = 0;
    env.process(true, false, nullptr);
    for (int i = 0; i < 3000; ++i) {
        const float v = env.process(true, false, nullptr);
        ASSERT_FALSE(env.done);
        ASSERT_NE(env.stage, 2u);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(lo, 0.05f);
    EXPECT_GT(hi, 0.95f);
}

TEST(Envelope, OutOfRangeDescriptorValuesStayInsideTheStages) {
    // A count above eight and times or shapes outside 0..1 or not a number are held.
    dsp_envelope env = make_envelope({{0, NAN, NAN}, {1, 2.0f, -1.0f}, {0.5f, -3.0f, 5.0f}}, 2, 0.0f, true);
    env.desc.count = 1000;
    for (int i = 0; i < 20000 && !env.done; ++i) {
        const float v = env.process(i < 100, false, nullptr);
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LT(env.stage, 9u);
    }
}
