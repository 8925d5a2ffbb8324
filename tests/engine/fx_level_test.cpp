// VCA, overdrive and cross-fader: the level glide, the equal-power law, the drive curve
// with its makeup, and the delay the oversampling paths add.
#include "engine/effects/synth_dsp_fx_level.h"
#include "fx_player.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
constexpr double kC = 0.99856144;  // the per-sample mix follower
}

TEST(FxVca, LevelGlidesEverySampleToItsTarget) {
    const struct {
        unsigned char level;
        long sample;
        double gain;
    } cases[] = {
        {127, 0, 1 - kC},                            // the follower moves before the first sample
        {127, 47, 1 - std::pow(kC, 48)},
        {64, 300, 0.5 * (1 - std::pow(kC, 301))},
        {127, 48 * 400 - 1, 1.0},                    // converges to unity
        {0, 1000, 0.0},                              // and to silence
    };
    for (const auto& c : cases) {
        fx_player f(METAPATCH_FX_VCA, {{2, c.level}});
        const auto out = f.play(int(c.sample / 48 + 1), [](long) { return 1.0f; });
        EXPECT_NEAR(out[size_t(c.sample)], c.gain, 2e-6) << int(c.level) << " at " << c.sample;
    }
    // A step down glides too.
    fx_player f(METAPATCH_FX_VCA, {{2, 127}});
    f.play(400, [](long) { return 1.0f; });
    f.fx.record[2] = 0;
    const auto down = f.play(1, [](long) { return 1.0f; });
    EXPECT_NEAR(down[0], kC, 1e-6);
    EXPECT_NEAR(down[47], std::pow(kC, 48), 1e-6);
}

TEST(FxCrossfader, MixesByTheEqualPowerLaw) {
    // The law, computed here from its formula: position 255 x, u = clamp(1.04 p / 257 - 0.02).
    auto law = [](double x, bool other) {
        const double u = std::clamp(1.04 * 255 * x / 257 - 0.02, 0.0, 1.0);
        return (other ? std::sin(M_PI / 2 * u) : std::cos(M_PI / 2 * u)) / std::sqrt(2.0);
    };
    const struct {
        unsigned char mix;
        double other, self;
    } cases[] = {
        {0, 0.0, 0.70710677},
        {64, 0.49681, 0.50317},  // position 127.5
        {16, law(0.125, true), law(0.125, false)},
        {100, law(100 / 128.0, true), law(100 / 128.0, false)},
        {127, 0.70710677, 4.3297803e-17},
    };
    for (const auto& c : cases) {
        fx_player self(METAPATCH_FX_CROSSFADER, {{2, c.mix}}), other(METAPATCH_FX_CROSSFADER, {{2, c.mix}, {1, 1}});
        const auto a = self.play(300, [](long) { return 1.0f; }, [](long) { return 0.0f; });
        const auto b = other.play(300, [](long) { return 0.0f; }, [](long) { return 1.0f; });
        EXPECT_NEAR(a.back(), c.self, 2e-5) << int(c.mix);
        EXPECT_NEAR(b.back(), c.other, 2e-5) << int(c.mix);
        EXPECT_NEAR(a.back() * a.back() + b.back() * b.back(), 0.5, 1e-4) << int(c.mix);
    }
    // A new cross-fader starts from the bus itself, unattenuated, and fades from there.
    fx_player fresh(METAPATCH_FX_CROSSFADER, {{2, 127}});
    const auto first = fresh.play(1, [](long) { return 1.0f; }, [](long) { return 0.0f; });
    EXPECT_NEAR(first[0], 1.0 - (1.0 - 4.3297803e-17) * (1 - kC), 1e-6);
    EXPECT_GT(first[0], first[47]);
}

TEST(FxOverdrive, CurveAndMakeupSettleOnTheirFormulas) {
    auto curve = [](double d, double x) {
        const double g = 20 * d, f = std::pow(10.0, -d / 2), a = std::fabs(x);
        return f * x * (a + g) / (x * x + 1 + a * (g - 1));
    };
    const struct {
        unsigned char drive;
        float x;
    } cases[] = {{0, 0.5f}, {0, -0.5f}, {0, 2.0f}, {0, 0.05f}, {64, 0.1f}, {64, 1.0f},
                 {64, -0.7f}, {127, 0.05f}, {127, 0.5f}, {127, -3.0f}};
    for (const auto& c : cases) {
        fx_player f(METAPATCH_FX_DRIVE, {{2, 127}, {3, c.drive}});
        const float x = c.x;
        const auto out = f.play(2000, [x](long) { return x; });
        const double d = c.drive >= 127 ? 1.0 : c.drive / 128.0;
        EXPECT_NEAR(out.back(), curve(d, c.x), 4e-4 * std::fabs(curve(d, c.x)) + 1e-6)
            << int(c.drive) << " " << c.x;
    }
    // Drive 0 is not a bypass: an odd curve that lowers quiet levels more than loud ones.
    EXPECT_LT(curve(0, 0.05) / 0.05, curve(0, 0.5) / 0.5);
}

TEST(FxOverdrive, OversamplingDelaysByTheConvertersAndKeepsTheLevel) {
    // A quiet 500 Hz tone at full drive, where the curve is all but linear (gain 20 x 0.316).
    auto run = [](unsigned char oversampling, double* phase) {
        fx_player f(METAPATCH_FX_DRIVE, {{2, 127}, {3, 127}, {4, oversampling}});
        const auto out = f.play(1500, [](long n) { return float(1e-5 * std::sin(2 * M_PI * 500 * double(n) / 48000)); });
        return fx_amplitude_at(out, 1000 * 48, 500, phase);
    };
    const struct {
        unsigned char oversampling;
        double delay;  // samples at 48 kHz
    } cases[] = {{0, 0.0}, {1, 23.0}, {2, 11.0}, {3, 0.0}, {127, 0.0}};
    double base_phase;
    const double base = run(0, &base_phase);
    EXPECT_NEAR(base / (1e-5 * 20 * std::pow(10.0, -0.5)), 1.0, 1e-3);
    for (const auto& c : cases) {
        double phase;
        const double level = run(c.oversampling, &phase);
        double lag = (base_phase - phase) / (2 * M_PI * 500 / 48000);
        while (lag < -48) lag += 96;
        EXPECT_NEAR(lag, c.delay, 0.05) << int(c.oversampling);
        EXPECT_NEAR(20 * std::log10(level / base), 0.0, 0.05) << int(c.oversampling);
    }
}
