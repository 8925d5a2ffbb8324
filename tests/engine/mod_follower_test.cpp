// Audio follower and physical simulation modulators through the factory and the modulator
// fixture: the followers' coefficient tables, levels, floors and gains, what they make of
// samples that are not finite, the drum trigger's one trigger per hit, the balls' bounces and
// rests, and the spring's jump to a new source.
#include "engine/modulators/synth_dsp_mod_follower.h"
#include "engine/synth_dsp_tables.h"
#include "mod_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr unsigned TC1 = 20, TC2 = 21;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void fill(mod_fixture& m, unsigned source, float v) {
    for (float& x : m.audio[source]) x = v;
}
// A sine of `cycles` per sample, continuing from block b.
void sine(mod_fixture& m, unsigned source, float amplitude, float cycles, unsigned b) {
    for (unsigned i = 0; i < 48; ++i)
        m.audio[source][i] = amplitude * std::sin(6.2831853f * cycles * float(b * 48 + i));
}

TEST(ModFollowerTables, PerSampleAndDrumCoefficients) {
    // 0.001^(1/(48 G(i))), with ln 1000 taken as 6.91 as in the per-block table.
    EXPECT_EQ(synth_dsp_lut_follower_coefficient[0], 0.0f);
    EXPECT_NEAR(synth_dsp_lut_follower_coefficient[1], 0.955322f, 1e-6f);
    EXPECT_NEAR(synth_dsp_lut_follower_coefficient[127], 0.9999712f, 1e-7f);
    EXPECT_EQ(synth_dsp_lut_follower_coefficient[128], synth_dsp_lut_follower_coefficient[127]);
    for (unsigned i = 1; i < 128; ++i) {
        EXPECT_GT(synth_dsp_lut_follower_coefficient[i], synth_dsp_lut_follower_coefficient[i - 1]) << i;
        // The per-sample coefficient over a block is the per-block one.
        EXPECT_NEAR(std::pow(double(synth_dsp_lut_follower_coefficient[i]), 48.0), synth_dsp_lut_exp_glide[i], 2e-5) << i;
    }
    const float drum[4] = {0.9793821573f, 0.9995834231f, 0.9997916818f, 0.9998611212f};
    for (unsigned i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(synth_dsp_lut_drum_coefficient[i], drum[i]) << i;
}

TEST(ModEnvelopeFollower, LevelFloorAndGainOfTheSquareRoot) {
    struct Case {
        float sample;
        unsigned char floor, gain;
        float out;
    };
    const Case cases[] = {
        {0.25f, 0, 32, 0.5f},                                   // sqrt(0.25), unity gain
        {-0.25f, 0, 32, 0.5f},                                  // the magnitude
        {0.25f, 0, 16, 0.25f},                                  // half gain
        {0.25f, 0, 127, 1.0f},                                  // 400 %, held to 1
        {0.25f, 6, 32, (0.5f - 0.0468281256f) / (1.0f - 0.0468281256f)},
        {0.25f, 127, 32, 0.0f},                                 // a floor of 0.999
        {1.0f, 127, 32, 1.0f},
        {0.0f, 0, 32, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sample << " floor " << int(c.floor) << " gain " << int(c.gain));
        // Rise time 0: the level follows at once.
        mod_fixture m(METAPATCH_MOD_ENVELOPE_FOLLOWER, {{1, 2}, {2, 0}, {3, 95}, {4, c.floor}, {5, c.gain}});
        fill(m, 2, c.sample);
        EXPECT_NEAR(m.step(), c.out, 1e-4f);
    }
}

TEST(ModEnvelopeFollower, FallsWithTheFallTimeAndTakesBadSamplesAsSilence) {
    mod_fixture m(METAPATCH_MOD_ENVELOPE_FOLLOWER, {{1, 1}, {2, 0}, {3, 95}, {4, 0}, {5, 32}});
    fill(m, 1, 1.0f);
    EXPECT_FLOAT_EQ(m.step(), 1.0f);
    const float c = synth_dsp_lut_amount(synth_dsp_lut_follower_coefficient, 95.0f / 128.0f);
    fill(m, 1, 0.0f);
    const float silent = m.step();
    EXPECT_NEAR(silent, std::pow(c, 48.0f), 1e-5f);
    // A block that is not a number, or infinite, counts as silence.
    for (float bad : {kNaN, HUGE_VALF, -HUGE_VALF}) {
        mod_fixture b(METAPATCH_MOD_ENVELOPE_FOLLOWER, {{1, 1}, {2, 0}, {3, 95}, {4, 0}, {5, 32}});
        fill(b, 1, 1.0f);
        b.step();
        fill(b, 1, bad);
        EXPECT_EQ(b.step(), silent) << bad;
        fill(b, 1, 1.0f);
        EXPECT_FLOAT_EQ(b.step(), 1.0f) << bad;
    }
    // A huge sample is held at 1e6: the level stays finite and falls again.
    fill(m, 1, 3.0e38f);
    EXPECT_EQ(m.step(), 1.0f);
    fill(m, 1, 0.0f);
    for (int b = 0; b < 5000; ++b) ASSERT_TRUE(std::isfinite(m.step()));
    EXPECT_LT(m.step(), 1e-6f);
    EXPECT_TRUE(std::isfinite(static_cast<synth_dsp_mod_envelope_follower*>(m.mod)->level));
}

TEST(ModAudioFollowers, SourcesAboveTheBusesGiveNothing) {
    for (unsigned type : {METAPATCH_MOD_ENVELOPE_FOLLOWER, METAPATCH_MOD_TIMBRE_FOLLOWER, METAPATCH_MOD_DRUM_TRIGGER})
        for (unsigned char source : {5, 6, 127, 200}) {
            SCOPED_TRACE(testing::Message() << type << " source " << int(source));
            mod_fixture m(type, {{1, source}, {2, 0}, {3, 0}, {4, 0}, {5, 127}, {6, 1}});
            for (unsigned s = 1; s < 5; ++s) fill(m, s, 0.9f);
            for (int b = 0; b < 10; ++b) {
                EXPECT_EQ(m.step(), 0.0f);
                EXPECT_EQ(m.fired[TC1], 0);
            }
        }
}

TEST(ModTimbreFollower, BrightSoundsReadHighDullOnesLowAndTheGateShutsQuietOnes) {
    struct Case {
        float cycles;  // per sample
        float amplitude;
        unsigned char gate;
        bool bright;
    };
    const Case cases[] = {
        {8000.0f / 48000.0f, 0.5f, 0, true},
        {100.0f / 48000.0f, 0.5f, 0, false},
        {8000.0f / 48000.0f, 0.5f, 127, false},  // every sample below the gate
        {8000.0f / 48000.0f, 0.0f, 0, false},    // silence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cycles * 48000.0f << " Hz, gate " << int(c.gate));
        mod_fixture m(METAPATCH_MOD_TIMBRE_FOLLOWER, {{1, 3}, {2, 0}, {3, 0}, {4, c.gate}, {5, 32}, {6, 64}});
        float out = 0.0f;
        for (unsigned b = 0; b < 500; ++b) {
            sine(m, 3, c.amplitude, c.cycles, b);
            out = m.step();
        }
        if (c.bright)
            EXPECT_GT(out, 0.9f);
        else
            EXPECT_LT(out, 0.01f);
    }
    // A bad block leaves no state that is not finite: the follower reads the same again.
    mod_fixture m(METAPATCH_MOD_TIMBRE_FOLLOWER, {{1, 1}, {2, 40}, {3, 40}, {4, 0}, {5, 4}, {6, 64}});
    for (unsigned b = 0; b < 300; ++b) {
        sine(m, 1, 0.5f, 3000.0f / 48000.0f, b);
        if (b == 100) fill(m, 1, kNaN);
        if (b == 101) fill(m, 1, 3.0e38f);
        if (b == 102) fill(m, 1, -HUGE_VALF);
        ASSERT_TRUE(std::isfinite(m.step())) << b;
    }
    const auto* t = static_cast<synth_dsp_mod_timbre_follower*>(m.mod);
    EXPECT_TRUE(std::isfinite(t->input_power) && std::isfinite(t->high_power) && std::isfinite(t->level));
    EXPECT_GT(m.step(), 0.0f);
}

TEST(ModDrumTrigger, OneTriggerPerHitAndTheLevelWhileItFalls) {
    mod_fixture m(METAPATCH_MOD_DRUM_TRIGGER, {{1, 1}, {2, 0}, {3, 95}, {4, 6}, {5, 32}, {6, 1}});
    unsigned fired = 0;
    for (unsigned hit = 0; hit < 3; ++hit) {
        bool falling = false;
        float last = 0.0f;
        for (unsigned b = 0; b < 300; ++b) {
            // A decaying 150 Hz burst, then silence.
            for (unsigned i = 0; i < 48; ++i) {
                const float n = float(b * 48 + i);
                m.audio[1][i] = 0.8f * std::exp(-n / 1440.0f) * std::sin(0.02f * n);
            }
            const float out = m.step();
            fired += m.fired[TC1];
            if (b == 0) {
                EXPECT_EQ(m.fired[TC1], 1) << hit;  // the hit's first block
                EXPECT_EQ(out, 0.0f);
            } else {
                EXPECT_EQ(m.fired[TC1], 0) << hit << " " << b;
            }
            if (out > 0.0f) {
                if (falling) EXPECT_LE(out, last) << b;  // it follows the falling level
                falling = true;
                last = out;
            }
        }
        EXPECT_TRUE(falling) << hit;
    }
    EXPECT_EQ(fired, 3u);
    // At unity gain a threshold of 1 leaves no level to rise; bad samples are silence.
    mod_fixture high(METAPATCH_MOD_DRUM_TRIGGER, {{1, 1}, {2, 0}, {3, 95}, {4, 127}, {5, 32}, {6, 1}});
    for (unsigned b = 0; b < 50; ++b) {
        fill(high, 1, b % 5 == 0 ? kNaN : (b % 2 ? 0.5f : -0.5f));
        EXPECT_EQ(high.step(), 0.0f);
        EXPECT_EQ(high.fired[TC1], 0);
    }
    const auto* d = static_cast<synth_dsp_mod_drum_trigger*>(high.mod);
    EXPECT_TRUE(std::isfinite(d->detector.smoothed[0] + d->detector.smoothed[1] + d->detector.smoothed[2]));
}

TEST(ModBouncingBall, BouncesComeToRestAndFireTheirTrigger) {
    struct Case {
        unsigned char height, force, bounciness;
        std::vector<unsigned> bounces;  // blocks in which the ball bounces
    };
    // Speed 64: a time step of 0.01. From height 1 the ball lands when 1 - 0.0001 n(n + 1)/2
    // falls below 0.001: at the 141st step.
    const Case cases[] = {
        {0, 0, 64, {0, 1}},       // from the floor without force: two bounces, then rest
        {127, 0, 0, {140, 141}},  // bounciness 0: it lands, bounces once more and rests
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << int(c.height) << " force " << int(c.force));
        mod_fixture m(METAPATCH_MOD_BOUNCING_BALL, {{1, 64}, {2, c.bounciness}, {3, 3}, {4, c.height}, {5, c.force}, {6, 2}});
        EXPECT_EQ(m.step(), 0.0f);  // at rest before the first trigger
        EXPECT_EQ(m.fired[TC2], 0);
        std::vector<unsigned> bounces;
        for (unsigned b = 0; b < 400; ++b) {
            m.trigger_flags[3] = b == 0;
            const float out = m.step();
            if (m.fired[TC2]) bounces.push_back(b);
            if (c.height == 127 && b <= 140) {
                const float expected = 1.0f - 0.0001f * float(b) * float(b + 1) / 2.0f;
                ASSERT_NEAR(out, expected, 1e-4f) << b;
            }
        }
        EXPECT_EQ(bounces, c.bounces);
        EXPECT_EQ(m.step(), 0.0f);
    }
    // Bounciness 0.7: the bounces come ever closer until the ball rests; a new trigger
    // throws it again (force 127: 1.41 upwards from the floor).
    mod_fixture m(METAPATCH_MOD_BOUNCING_BALL, {{1, 64}, {2, 64}, {3, 3}, {4, 127}, {5, 0}, {6, 1}});
    std::vector<unsigned> bounces;
    for (unsigned b = 0; b < 2000; ++b) {
        m.trigger_flags[3] = b == 0;
        const float out = m.step();
        ASSERT_TRUE(out >= 0.0f && out <= 1.0f) << b;
        if (m.fired[TC1]) bounces.push_back(b);
    }
    ASSERT_GT(bounces.size(), 4u);
    EXPECT_EQ(bounces[0], 140u);
    for (size_t k = 2; k + 1 < bounces.size(); ++k) EXPECT_LT(bounces[k] - bounces[k - 1], bounces[k - 1] - bounces[k - 2] + 1);
    EXPECT_EQ(bounces.back() - bounces[bounces.size() - 2], 1u);  // the last two in a row
    m.set({{4, 0}, {5, 127}});
    m.trigger_flags[3] = 1;
    m.step();
    EXPECT_GT(m.step(), 0.0f);
}

TEST(ModBallImpact, ImpactsShowOneBlockLaterAsTheirReboundAndFall) {
    mod_fixture m(METAPATCH_MOD_BOUNCING_BALLS, {{1, 64}, {2, 64}, {3, 3}, {4, 127}, {5, 0}, {6, 32}, {7, 1}});
    std::vector<float> out;
    std::vector<unsigned> fired;
    for (unsigned b = 0; b < 160; ++b) {
        m.trigger_flags[3] = b == 0;
        out.push_back(m.step());
        if (m.fired[TC1]) fired.push_back(b);
    }
    // The ball lands in block 140 at 1.41 and rebounds at 0.987; block 141 shows it.
    EXPECT_EQ(out[140], 0.0f);
    EXPECT_NEAR(out[141], 0.7f * 1.41f, 1e-3f);
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired[0], 141u);
    const float c = synth_dsp_lut_amount(synth_dsp_lut_exp_glide, 32.0f / 128.0f);
    for (unsigned b = 142; b < 150; ++b) EXPECT_NEAR(out[b], out[b - 1] * c, 1e-6f) << b;

    // Two balls landing in the same block add their rebounds: the first dropped from 1 in
    // block 0, the second from 125/128 in block 1; both land in block 140, at 1.41 and 1.40,
    // and rebound with bounciness 0.234375. The ninth throw takes the first ball again.
    mod_fixture two(METAPATCH_MOD_BOUNCING_BALLS, {{1, 64}, {2, 10}, {3, 3}, {4, 127}, {5, 0}, {6, 32}, {7, 1}});
    two.trigger_flags[3] = 1;
    two.step();
    two.set({{4, 125}});
    two.trigger_flags[3] = 1;
    two.step();
    for (unsigned b = 2; b < 141; ++b) two.step();
    EXPECT_NEAR(two.step(), 0.234375f * (1.41f + 1.40f), 1e-4f);
    const auto* balls = static_cast<synth_dsp_mod_bouncing_balls*>(two.mod);
    EXPECT_EQ(balls->next, 2u);
    for (int k = 0; k < 7; ++k) {
        two.trigger_flags[3] = 1;
        two.step();
    }
    EXPECT_EQ(balls->next, 1u);
}

TEST(ModSpringDamper, JumpsToANewSourceAndSwingsTowardAChangedInput) {
    mod_fixture m(METAPATCH_MOD_SPRING_DAMPER, {{1, 5}, {2, 0}, {3, 64}});
    m.value_sources[5] = 0.3f;
    m.value_sources[6] = 0.7f;
    for (int b = 0; b < 20; ++b) EXPECT_FLOAT_EQ(m.step(), 0.3f) << b;  // no swing
    // The input moves: the spring follows one block late, overshoots without damping and
    // comes back.
    m.value_sources[5] = 0.6f;
    float peak = 0.0f, out = 0.0f;
    EXPECT_FLOAT_EQ(m.step(), 0.3f);
    for (int b = 0; b < 3000; ++b) {
        out = m.step();
        peak = std::max(peak, out);
    }
    EXPECT_GT(peak, 0.6f);
    // Another source: a jump without a swing.
    m.set({{1, 6}});
    for (int b = 0; b < 20; ++b) EXPECT_FLOAT_EQ(m.step(), 0.7f) << b;
    // Strong damping settles on the input.
    mod_fixture d(METAPATCH_MOD_SPRING_DAMPER, {{1, 5}, {2, 127}, {3, 127}});
    d.value_sources[5] = 0.2f;
    d.step();
    d.value_sources[5] = 0.8f;
    for (int b = 0; b < 2000; ++b) out = d.step();
    EXPECT_NEAR(out, 0.8f, 1e-3f);
    // A source beyond the list pulls toward 0 and resets nothing.
    d.set({{1, 47}});
    for (int b = 0; b < 2000; ++b) out = d.step();
    EXPECT_NEAR(out, 0.0f, 1e-3f);
}

}  // namespace
