// Compressor, noise gate and dynamics booster: the compressor's static curve, knee and
// makeup, attack, the look-ahead delays, the gate's hold and closed gain, and the booster.
#include "engine/effects/synth_dsp_fx_dynamics.h"
#include "fx_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

TEST(FxDynamics, LevelAndGainConversions) {
    for (float x : {0.0011f, 0.01f, 0.1f, 0.5f, 1.0f, 3.0f, 100.0f})
        EXPECT_NEAR(dsp_level_db(x), 20 * std::log10(x), 0.05) << x;
    // Below -60 dB, and what is not a number, reads as -60 dB.
    for (float x : {0.001f, 0.0f, -1.0f, 1e-30f, NAN}) EXPECT_NEAR(dsp_level_db(x), -60.0f, 0.05f) << x;
    EXPECT_EQ(dsp_db_gain(-60.0f), 0.0f);
    EXPECT_EQ(dsp_db_gain(-1000.0f), 0.0f);
    EXPECT_GT(dsp_db_gain(-59.9f), 0.0f);
    EXPECT_NEAR(dsp_db_gain(-6.0206f), 0.5f, 1e-4f);
    EXPECT_NEAR(dsp_db_gain(20.0f), 10.0f, 2e-3f);
}

TEST(FxCompressor, SettlesOnItsStaticCurve) {
    // Expected from the curve in true decibels: threshold -h dB with h = 60 (1 - t)^2,
    // slope 1/R above it, a quadratic knee of 18 k^2 dB around it, makeup (h - h/R) m.
    const struct {
        unsigned char threshold, ratio, knee, makeup;
        double a;
        double r;  // the ratio the ratio byte gives (0 for a limiter)
    } cases[] = {
        {64, 64, 0, 0, 0.5, 2},     {64, 64, 0, 0, 0.05, 2},   // above and below the threshold
        {64, 96, 0, 0, 0.5, 5},     {64, 0, 0, 0, 0.5, 1},     // 5:1, and 1:1 (no compression)
        {64, 127, 0, 0, 0.5, 0},    {64, 127, 0, 0, 0.9, 0},   // a limiter at -15 dB
        {64, 127, 0, 127, 0.5, 0},  {64, 64, 0, 127, 0.5, 2},  // makeup
        {64, 64, 127, 0, 0.17783, 2}, {64, 64, 127, 0, 0.6, 2},  // in and above the knee
        {0, 64, 0, 0, 0.5, 2},      {110, 16, 64, 64, 0.8, 1.25},
    };
    for (const auto& c : cases) {
        fx_player f(METAPATCH_FX_COMPRESSOR, {{4, c.threshold}, {5, c.ratio}, {8, c.knee}, {9, c.makeup}});
        const double a = c.a;
        const auto out = f.play(400, [a](long) { return float(a); });
        auto unit = [](unsigned char b) { return b >= 127 ? 1.0 : b / 128.0; };
        const double h = 60 * std::pow(1 - unit(c.threshold), 2);
        const double s = c.r == 0 ? 0 : 1 / c.r;
        const double width = 18 * std::pow(unit(c.knee), 2);
        const double u = 20 * std::log10(a), v = u + h;
        double w;
        if (2 * v <= -width)
            w = u;
        else if (2 * v > width)
            w = v * s - h;
        else
            w = u + (s - 1) / (2 * width) * std::pow(v + width / 2, 2);
        const double makeup = (h - s * h) * unit(c.makeup);
        const double expected = soft_clip(float(a * std::pow(10.0, (w - u + makeup) / 20)));
        EXPECT_NEAR(out.back() / expected, 1.0, 0.012)
            << int(c.threshold) << " " << int(c.ratio) << " " << int(c.knee) << " " << int(c.makeup) << " " << a;
    }
}

TEST(FxCompressor, AttackZeroActsAtOnceAndLongerAttacksTakeTheirTime) {
    auto first_sample_of_step = [](unsigned char attack) {
        fx_player f(METAPATCH_FX_COMPRESSOR, {{4, 64}, {5, 127}, {6, attack}});
        const auto out = f.play(400, [](long n) { return n >= 48 * 300 ? 0.5f : 0.0f; });
        return std::vector<float>(out.begin() + 48 * 300, out.end());
    };
    const auto instant = first_sample_of_step(0), slow = first_sample_of_step(127);
    EXPECT_NEAR(instant[0], soft_clip(0.17783f), 0.003f);  // limited from the first sample on
    EXPECT_NEAR(slow[0], soft_clip(0.5f), 0.003f);          // still the full step
    EXPECT_GT(slow[2400], instant[2400] * 1.2f);            // and for a while after
}

TEST(FxDynamics, LookAheadDelaysTheWetSignalByItsNamedTime) {
    const struct {
        metapatch_type_fx_type_t type;
        unsigned char byte, code;
        long delay;
    } cases[] = {
        {METAPATCH_FX_COMPRESSOR, 10, 0, 0},   {METAPATCH_FX_COMPRESSOR, 10, 1, 48},
        {METAPATCH_FX_COMPRESSOR, 10, 2, 480}, {METAPATCH_FX_COMPRESSOR, 10, 3, 0},
        {METAPATCH_FX_NOISE_GATE, 11, 0, 0},   {METAPATCH_FX_NOISE_GATE, 11, 1, 72},
        {METAPATCH_FX_NOISE_GATE, 11, 2, 480}, {METAPATCH_FX_NOISE_GATE, 11, 77, 0},
    };
    const long click = 48 * 400 + 17;
    for (const auto& c : cases)
        for (unsigned char dry_wet : {127, 64}) {
            SCOPED_TRACE(testing::Message() << int(c.type) << " code " << int(c.code) << " dry/wet " << int(dry_wet));
            // No compression (ratio 1:1) and a gate that does not attenuate: only the delay.
            fx_player f(c.type, {{2, dry_wet}, {c.byte, c.code}, {c.type == METAPATCH_FX_COMPRESSOR ? 5u : 9u, 
                                                                  (unsigned char)(c.type == METAPATCH_FX_COMPRESSOR ? 0 : 127)}});
            const auto out = f.play(420, [&](long n) { return n == click ? 0.5f : 0.0f; });
            const float wet = c.type == METAPATCH_FX_COMPRESSOR ? soft_clip(0.5f) : 0.5f;
            if (dry_wet == 127) {
                const auto at = std::max_element(out.begin(), out.end(),
                                                 [](float x, float y) { return std::fabs(x) < std::fabs(y); });
                EXPECT_EQ(at - out.begin(), click + c.delay);
                EXPECT_NEAR(*at, wet, 1e-3f);
            } else if (c.delay > 0) {
                // The dry half is not delayed; the wet half is.
                EXPECT_NEAR(out[size_t(click)], 0.25f, 1e-3f);
                EXPECT_NEAR(out[size_t(click + c.delay)], 0.5f * wet, 1e-3f);
            }
        }
}

TEST(FxNoiseGate, StaysOpenForItsHoldTimeAfterOpening) {
    // The other bus opens the gate with one loud sample; this bus carries a steady 1.0, so
    // the output shows the gate's gain. Hysteresis 0 lets the level close it at once.
    const struct {
        unsigned char hold;
        long samples;
    } cases[] = {{0, 48}, {64, 2640}, {127, 48000}};
    for (const auto& c : cases) {
        fx_player f(METAPATCH_FX_NOISE_GATE, {{3, 1}, {4, 64}, {6, c.hold}, {8, 0}, {9, 0}});
        const long burst = 48 * 300 + 5;  // once the dry/wet follower has faded the dry part out
        const auto out = f.play(300 + int(c.samples / 48) + 100, [](long) { return 1.0f; },
                                [&](long n) { return n == burst ? 20.0f : 0.0f; });
        long opened = -1, closed = -1;
        for (size_t i = 48 * 250; i < out.size(); ++i) {
            if (opened < 0 && out[i] > 1e-3f) opened = long(i);
            // The gain's power approximation wobbles by about 1e-4 while it settles; the
            // release moves it by about 1 % per sample.
            if (opened >= 0 && out[i] < out[i - 1] - 2e-3f) {
                closed = long(i);
                break;
            }
        }
        EXPECT_EQ(opened, burst) << int(c.hold);
        EXPECT_EQ(closed - opened, c.samples) << int(c.hold);
    }
}

TEST(FxNoiseGate, ClosedGainFollowsTheAttenuationLevel) {
    const struct {
        unsigned char attenuation;
        double db;
    } cases[] = {{64, -15.0}, {96, -3.75}, {127, 0.0}, {32, -60 * 0.75 * 0.75}};
    for (const auto& c : cases) {
        fx_player f(METAPATCH_FX_NOISE_GATE, {{9, c.attenuation}});
        const auto out = f.play(300, [](long n) { return (n / 24) % 2 ? 0.01f : -0.01f; });  // -40 dB, below -15
        EXPECT_NEAR(20 * std::log10(std::fabs(out.back()) / 0.01), c.db, 0.05) << int(c.attenuation);
    }
    // Attenuation 0 closes it completely: exactly 0 from the kernel.
    dsp_noise_gate gate;
    float in[48], out[48];
    for (int b = 0; b < 100; ++b) {
        for (int i = 0; i < 48; ++i) in[i] = 0.01f * float((i % 7) - 3);
        gate.process(in, in, nullptr, out, 48, 0.5f, 0.5f, 0.0f, 0.03f, 0.5f, 0.7f, 0, false);
        for (float y : out) ASSERT_EQ(y, 0.0f);
    }
    // Inverted, the same quiet signal opens it.
    fx_player inverted(METAPATCH_FX_NOISE_GATE, {{10, 1}});
    const auto open = inverted.play(300, [](long) { return 0.01f; });
    EXPECT_NEAR(open.back(), 0.01f, 1e-5f);
}

TEST(FxBooster, DefaultOnlySoftClipsWhileTheEndsTameOrBoost) {
    auto sine = [](double a) { return [a](long n) { return float(a * std::sin(2 * M_PI * 500 * double(n) / 48000)); }; };
    // Boost 64: no compression and no makeup, the soft clip alone.
    fx_player plain(METAPATCH_FX_BOOSTER);
    const auto p = plain.play(300, sine(0.8));
    for (size_t i = 200 * 48; i < p.size(); ++i) ASSERT_NEAR(p[i], soft_clip(sine(0.8)(long(i))), 1e-4f) << i;
    // Boost 127: a limiter at -15 dB with 15 dB of makeup, so a quiet signal below the
    // threshold comes out 15 dB louder.
    fx_player up(METAPATCH_FX_BOOSTER, {{3, 127}});
    const auto u = up.play(300, sine(0.05));
    EXPECT_NEAR(fx_peak(u, 200 * 48), soft_clip(0.05f * 5.6234f), 0.01f);
    // Boost 0: the same limiter without makeup tames a loud signal.
    fx_player down(METAPATCH_FX_BOOSTER, {{3, 0}});
    const auto d = down.play(2000, sine(0.9));
    EXPECT_LT(fx_peak(d, 1900 * 48), 0.5f * soft_clip(0.9f));
}
