// Simple EQ, amplifier and bitcrusher: the EQ's response at its defaults and its peak, the
// amplifier's ends, and the bitcrusher's grid, overload and holds.
#include "engine/effects/synth_dsp_fx_tone.h"
#include "engine/kernels/dsp_shaper_tables.h"
#include "fx_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

using cplx = std::complex<double>;

// A one-pole low-pass y += (x - y) c at hz.
cplx one_pole(double c, double hz) {
    const cplx z1 = std::polar(1.0, -2 * M_PI * hz / 48000);
    return c / (1.0 - (1.0 - c) * z1);
}

double tone_db(const fx_settings& settings, double hz) {
    fx_player f(METAPATCH_FX_SIMPLE_EQ, settings);
    const double a = 0.1;
    const auto out = f.play(500, [&](long n) { return float(a * std::sin(2 * M_PI * hz * double(n) / 48000)); });
    return 20 * std::log10(fx_amplitude_at(out, 250 * 48, hz) / a);
}

}  // namespace

TEST(FxSimpleEq, AtItsDefaultsHalfTheSignalIsBandLimitedTo1280To6600Hz) {
    // Defaults: the band adds nothing, the high-pass sits at 1280 Hz and the low-pass at
    // 6600 Hz, and dry/wet 64 mixes that half and half with the dry signal.
    const double c_hp = 6.2831855 * (0.025 + 0.0016666667), c_lp = 6.2831855 * (0.13333334 + 0.004166667);
    for (double hz : {50.0, 300.0, 1280.0, 3000.0, 6600.0, 15000.0}) {
        const cplx wet = (1.0 - one_pole(c_hp, hz)) * one_pole(c_lp, hz);
        const double expected = 20 * std::log10(std::abs(0.5 + 0.5 * wet));
        EXPECT_NEAR(tone_db({}, hz), expected, 0.05) << hz;
    }
}

TEST(FxSimpleEq, LevelByteRaisesANarrowBandAtThePeakFrequency) {
    // Peak byte 64: g = 0.8115781/4 + 0.010471976, about 1630 Hz; byte 7 scales the band,
    // byte 8 narrows it. Low-pass and high-pass wide open and closed to the bottom.
    const fx_settings wide = {{3, 127}, {4, 127}, {5, 0}, {6, 64}, {7, 0}};
    fx_settings peak = wide;
    peak.push_back({7, 127});
    peak.push_back({8, 127});
    const double band = (0.8115781 / 4 + 0.010471976) / (2 * M_PI) * 48000;
    const double flat = tone_db(wide, band), raised = tone_db(peak, band);
    EXPECT_GT(raised - flat, 12.0);
    EXPECT_LT(tone_db(peak, band / 3) - tone_db(wide, band / 3), 3.0);
    EXPECT_LT(tone_db(peak, band * 3) - tone_db(wide, band * 3), 3.0);
    // Byte 8 at 0 widens the band: less peak, more at a third of the frequency.
    fx_settings broad = wide;
    broad.push_back({7, 127});
    broad.push_back({8, 0});
    EXPECT_LT(tone_db(broad, band) - flat, raised - flat);
    EXPECT_GT(tone_db(broad, band / 3), tone_db(peak, band / 3));
}

TEST(FxAmplifier, GainEndsAndTheDriveCurve) {
    const struct {
        unsigned char gain, dry_wet;
        float x;
        double expected;
    } cases[] = {
        {0, 64, 0.5f, 0.25},   // no drive: the wet signal is silent, the dry one at 1 - 0.5
        {0, 127, 0.5f, 0.0},
        {127, 127, 0.5f, 1.0},  // drive 24 at unity makeup: full saturation
        {127, 127, 0.02f, 0.48 * (0.2304 + 27) / (9 * 0.2304 + 27)},
        {32, 127, 0.3f, 0.0},  // from the curve, below
        {80, 127, -0.2f, 0.0},
    };
    for (const auto& c : cases) {
        double expected = c.expected;
        if (c.gain == 32 || c.gain == 80) {
            const dsp_drive_curve_t k = dsp_drive_curve(c.gain / 128.0f);
            expected = k.makeup * soft_clip(k.gain * c.x);
        }
        for (unsigned char oversampling : {0, 1, 2}) {
            fx_player f(METAPATCH_FX_SATURATING_AMPLIFIER, {{2, c.dry_wet}, {3, c.gain}, {4, oversampling}});
            const float x = c.x;
            const auto out = f.play(400, [x](long) { return x; });
            // The 2x down-sampler's taps sum to 1.00105 (the wet part only).
            EXPECT_NEAR(out.back(), expected * (oversampling == 1 && c.dry_wet == 127 ? 1.00105 : 1.0), 2e-4) << int(c.gain) << " " << c.x << " oversampling " << int(oversampling);
        }
    }
}

namespace {

// q_n(x): x on the grid of n bits (multiples of 2^(1-n) from -1), rounded down.
double grid(double x, int bits) {
    const double step = std::ldexp(1.0, 1 - bits);
    return std::floor((x + 1) / step) * step - 1;
}

}  // namespace

TEST(FxBitcrusher, QuantisesOntoItsBitGridsAndSurvivesOverload) {
    const double hair = std::ldexp(1.0, -31);
    const struct {
        float depth;
        float x;
        double expected;
    } cases[] = {
        // 16 bits, no hold.
        {0.0f, 0.3f, grid(0.3, 16)}, {0.0f, -0.71f, grid(-0.71, 16)}, {0.0f, 0.0f, 0.0},
        {0.0f, -1.0f, -1.0},
        // Full scale and beyond land on the top step, not on a spike of the other sign.
        {0.0f, 1.0f, 1.0 - std::ldexp(1.0, -15)}, {0.0f, 7.0f, 1.0 - std::ldexp(1.0, -15)},
        {0.0f, NAN, 0.0},  // a sample that is not a number counts as 0
        // 8.5 bits: halfway between the 8-bit and 9-bit grids.
        {0.5f, 0.3f, 0.5 * (grid(0.3, 8) + grid(0.3, 9))}, {0.5f, -0.123f, 0.5 * (grid(-0.123, 8) + grid(-0.123, 9))},
        // 1 bit: -1, a hair below 0 for an exact 0, and almost +1.
        {1.0f, -0.2f, -1.0}, {1.0f, 0.0f, -hair}, {1.0f, 0.2f, 1.0 - hair}, {1.0f, 1.0f, 1.0 - hair},
    };
    for (const auto& c : cases) {
        dsp_bitcrusher crusher;
        float block[48];
        for (float& v : block) v = c.x;
        crusher.process(block, c.depth, 0.0f);
        for (int i = 0; i < 48; ++i) ASSERT_EQ(double(block[i]), double(float(c.expected))) << c.depth << " " << c.x;
    }
}

TEST(FxBitcrusher, HoldsRepeatSamplesAndCrossfadeTheirLengths) {
    // Hold A keeps each value for ib = (int)(47 r + 1) samples, hold B for min(ib, 46) + 1;
    // the output is A + (B - A)(47 r + 1 - ib), here at 16 bits on a slow ramp.
    const struct {
        float reduction;
        int a, b;
    } cases[] = {{0.0f, 1, 2}, {0.25f, 12, 13}, {0.5f, 24, 25}, {1.0f, 48, 47}};
    for (const auto& c : cases) {
        dsp_bitcrusher crusher;
        const double fraction = 47.0 * c.reduction + 1 - int(47.0f * c.reduction + 1.0f);
        auto ramp = [](long n) { return -0.9 + 1e-4 * double(n); };
        for (long b = 0; b < 6; ++b) {
            float block[48];
            for (int i = 0; i < 48; ++i) block[i] = float(ramp(b * 48 + i));
            crusher.process(block, 0.0f, c.reduction);
            for (int i = 0; i < 48; ++i) {
                const long n = b * 48 + i;
                const double held_a = float(ramp(n / c.a * c.a)), held_b = float(ramp(n / c.b * c.b));
                ASSERT_NEAR(block[i], held_a + (held_b - held_a) * fraction, 4e-5) << c.reduction << " at " << n;
            }
        }
    }
}

TEST(FxBitcrusher, EffectSmoothsItsControls) {
    fx_player f(METAPATCH_FX_BITCRUSHER, {{2, 127}, {3, 127}});
    const auto out = f.play(200, [](long) { return 0.6f; });
    // One bit: a positive input comes out almost +1 once the controls have settled.
    EXPECT_NEAR(out.back(), 1.0f, 1e-5f);
    // Depth glides per block: a jump from 16 bits to 1 bit passes through the grids between.
    fx_player g(METAPATCH_FX_BITCRUSHER, {{2, 127}, {3, 0}});
    g.play(300, [](long) { return 0.3f; });
    g.fx.record[3] = 127;
    const auto step = g.play(1, [](long) { return 0.3f; });
    EXPECT_GT(std::fabs(step[0] - 0.3f), 1e-5f);   // it moved
    EXPECT_LT(std::fabs(step[0] - 0.3f), 0.2f);    // but not all the way to 1 bit
}
