// The two-input drive and cross-modulation effects: each combining rule at its edge cases
// against its formula, the cross-folder's silence and clamped curve, and the oversampled
// paths against the plain one.
#include "engine/effects/synth_dsp_fx_cross.h"
#include "engine/kernels/dsp_math.h"
#include "engine/kernels/dsp_shaper_tables.h"
#include "fx_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {

// A bus's settled gain stage at normalised gain x: makeup x soft_clip(gain x input).
double shaped(double x, double input) {
    const dsp_drive_curve_t c = dsp_drive_curve(float(x));
    double v = c.gain * input;
    v = v < -3 ? -1 : v > 3 ? 1 : v * (v * v + 27) / (9 * v * v + 27);
    return c.makeup * v;
}

double unit(unsigned char v) { return v >= 127 ? 1.0 : v / 128.0; }

double soft(double v) { return v < -3 ? -1 : v > 3 ? 1 : v * (v * v + 27) / (9 * v * v + 27); }

double diode(double u) {
    const double e = std::max(std::fabs(u) - 0.667, 0.0);
    const double r = 0.04324766 * (2 * e) * (2 * e);
    return u > 0 ? r : -r;
}

// The settled output of each type for constant bus values a, b at full wet, from the
// combining formulas; c is the combining control, normalised.
double settled(metapatch_type_fx_type_t type, bool analog, double A, double B, double c) {
    switch (type) {
        case METAPATCH_FX_CROSSFADER_DRIVE: {
            const dsp_crossfade_gains_t g = dsp_crossfade_gains(float(c));
            return g.self * A + g.other * B;
        }
        case METAPATCH_FX_CROSSFOLDER: {
            const double l = (892.3747 * c * c + 17.847494) * (A + B + 0.25 * A * B);
            return dsp_crossfold(float(l));
        }
        case METAPATCH_FX_RINGMOD: {
            if (analog) return soft((24 * (2 * c - 1) * c + 4) * (diode(2 * A + B) + diode(B - 2 * A)));
            const double y = (8 * (3 * c - 2) * c + 1) * 4 * A * B;
            return y / (std::fabs(y) + 1);
        }
        case METAPATCH_FX_XORMOD: {
            const double o = 0.7 * (A + B);
            const int ia = int(std::clamp(A, 0.0, 1.0) * 32767), ib = int(std::clamp(B, 0.0, 1.0) * 32767);
            return o + (4 * c - 3) * c * ((ia ^ ib) * 3.051851e-05 - o);
        }
        case METAPATCH_FX_CMPMOD: {
            const double e[4] = {std::min(A, B), std::max(std::fabs(A), std::fabs(B)),
                                 std::fabs(B) > std::fabs(A) ? std::fabs(B) : -std::fabs(A),
                                 std::fabs(A) > 0.05 ? std::fabs(A) : std::fabs(B)};
            const int j = int(2.995 * c);
            const double t = 2.995 * c - j;
            return e[j] + t * (e[j + 1] - e[j]);
        }
        default: return NAN;
    }
}

// Record bytes: dry/wet, gain, gain 2, combining control, oversampling.
struct bytes_t {
    unsigned dry_wet, gain, gain2, control, oversampling;
};
bytes_t bytes_of(metapatch_type_fx_type_t type) {
    if (type == METAPATCH_FX_CROSSFADER_DRIVE) return {4, 2, 3, 5, 6};
    if (type == METAPATCH_FX_RINGMOD) return {2, 3, 4, 5, 7};
    return {2, 3, 4, 5, 6};
}

}  // namespace

TEST(FxCross, EdgeCasesSettleOnTheCombiningFormulas) {
    const struct {
        metapatch_type_fx_type_t type;
        unsigned char gain, gain2, control;
        bool analog;
        float a, b;   // constant bus values
        double expected;  // NAN: from the formula alone
        const char* what;
    } cases[] = {
        // Gain 0 silences its bus once settled; gain 127 drives at 24 with unity makeup.
        {METAPATCH_FX_CROSSFADER_DRIVE, 0, 32, 0, false, 0.8f, 0.5f, 0.0, "this bus at gain 0"},
        {METAPATCH_FX_CROSSFADER_DRIVE, 32, 0, 127, false, 0.8f, 0.5f, 0.0, "other bus at gain 0"},
        {METAPATCH_FX_CROSSFADER_DRIVE, 127, 32, 0, false, 0.05f, 0.5f, 0.70710677 * soft(1.2), "gain 127"},
        {METAPATCH_FX_CROSSFADER_DRIVE, 32, 127, 64, false, 0.3f, -0.02f, NAN, "mid mix"},
        // The folder at position 2048 exactly (A = B = 1, fold 127) reads the last entry.
        {METAPATCH_FX_CROSSFOLDER, 127, 127, 127, false, 0.5f, 0.5f, 28431 * 3.051851e-05, "position 2048"},
        {METAPATCH_FX_CROSSFOLDER, 127, 127, 127, false, 0.5f, -0.5f, NAN, "A = 1, B = -1"},
        // Loud buses at the default gains (makeup about 4.3) go far past the curve's end.
        {METAPATCH_FX_CROSSFOLDER, 32, 32, 127, false, 8.0f, 8.0f, 28431 * 3.051851e-05, "past the end"},
        {METAPATCH_FX_CROSSFOLDER, 32, 32, 127, false, -8.0f, 0.2f, -28435 * 3.051851e-05, "past the start"},
        {METAPATCH_FX_CROSSFOLDER, 32, 32, 40, false, 0.1f, -0.03f, NAN, "inside the folds"},
        // Ring modulator: boost 0 multiplies by 4, boost 127 by 9 (digital) or 28 (analog).
        {METAPATCH_FX_RINGMOD, 127, 127, 0, false, 0.01f, 0.02f, 4 * soft(0.24) * soft(0.48) / (4 * soft(0.24) * soft(0.48) + 1), "digital boost 0"},
        {METAPATCH_FX_RINGMOD, 127, 127, 127, false, 0.01f, -0.02f, NAN, "digital boost 127"},
        {METAPATCH_FX_RINGMOD, 127, 127, 0, true, 0.03f, 0.02f, NAN, "analog boost 0"},
        {METAPATCH_FX_RINGMOD, 127, 127, 127, true, 0.03f, -0.025f, NAN, "analog boost 127"},
        {METAPATCH_FX_RINGMOD, 127, 127, 127, true, 0.005f, 0.005f, 0.0, "analog below the diodes' knee"},
        // XOR: negative halves count as 0 in the bit operation.
        {METAPATCH_FX_XORMOD, 127, 127, 127, false, -0.5f, 0.02f, NAN, "negative this bus"},
        {METAPATCH_FX_XORMOD, 127, 127, 127, false, -0.5f, -0.3f, 0.0, "both negative"},
        {METAPATCH_FX_XORMOD, 127, 127, 127, false, 0.01f, 0.02f, NAN, "both positive"},
        {METAPATCH_FX_XORMOD, 127, 127, 0, false, -0.01f, 0.02f, NAN, "bits 0: the sum alone"},
        // CMP: operator 0 is the lower value, 127 almost all of the last comparison.
        {METAPATCH_FX_CMPMOD, 127, 127, 0, false, 0.01f, -0.02f, soft(-0.48), "operator 0"},
        {METAPATCH_FX_CMPMOD, 127, 127, 127, false, 0.01f, -0.02f, NAN, "operator 127"},
        {METAPATCH_FX_CMPMOD, 127, 127, 127, false, 0.001f, -0.02f, NAN, "operator 127, quiet this bus"},
        {METAPATCH_FX_CMPMOD, 32, 32, 64, false, -0.2f, 0.1f, NAN, "operator 64"},
    };
    for (const auto& c : cases) {
        for (unsigned char bus : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.what << " bus " << int(bus));
            const bytes_t k = bytes_of(c.type);
            fx_player f(c.type, {{1, bus}, {k.dry_wet, 127}, {k.gain, c.gain}, {k.gain2, c.gain2},
                                 {k.control, c.control}, {6, (unsigned char)(c.analog ? 1 : 0)}});
            if (c.type != METAPATCH_FX_RINGMOD) f.fx.record[6] = 0;
            const float a = c.a, b = c.b;
            const auto out = f.play(400, [a](long) { return a; }, [b](long) { return b; });
            const double A = shaped(unit(c.gain), a), B = shaped(unit(c.gain2), b);
            const double formula = settled(c.type, c.analog, A, B, unit(c.control));
            if (!std::isnan(c.expected)) EXPECT_NEAR(formula, c.expected, 1e-6);
            EXPECT_NEAR(out.back(), formula, 2e-5 + 1e-5 * std::fabs(formula));
        }
    }
}

TEST(FxCross, CrossFolderTurnsSilenceIntoTheCurveAtZero) {
    const float at_zero = dsp_crossfold(0.0f);
    ASSERT_GT(at_zero, 0.0f);
    for (unsigned char oversampling : {0, 1, 2}) {
        SCOPED_TRACE(int(oversampling));
        fx_player full(METAPATCH_FX_CROSSFOLDER, {{2, 127}, {6, oversampling}});
        fx_player half(METAPATCH_FX_CROSSFOLDER, {{6, oversampling}});  // dry/wet 64
        const auto a = full.play(400, [](long) { return 0.0f; });
        const auto b = half.play(400, [](long) { return 0.0f; });
        if (oversampling == 0) {
            EXPECT_FLOAT_EQ(a.back(), at_zero);
        } else {
            EXPECT_NEAR(a.back(), at_zero, 2e-3 * at_zero);  // the converters' gain at DC
        }
        EXPECT_NEAR(b.back(), 0.5f * a.back(), 1e-7);
        // The wet signal fades in with the dry/wet follower from 0.
        EXPECT_LT(std::fabs(a[0]), 0.01f * at_zero);
    }
}

TEST(FxCross, LowToneIsTheSameAtEveryRateApartFromTheConvertersDelay) {
    // A low tone on this bus against a slower one on the other, at moderate drive: the
    // oversampled paths lag by the converters' delay and keep the level and shape.
    const struct {
        unsigned char oversampling;
        int delay;  // samples at 48 kHz
    } rates[] = {{1, 23}, {2, 11}};
    auto tone = [](long n) { return float(0.3 * std::sin(2 * M_PI * 150 * double(n) / 48000)); };
    auto side = [](long n) { return float(0.25 + 0.2 * std::sin(2 * M_PI * 50 * double(n) / 48000)); };
    for (auto type : kCrossModulationTypes) {
        for (bool analog : {false, true}) {
            if (analog && type != METAPATCH_FX_RINGMOD) continue;
            SCOPED_TRACE(testing::Message() << metapatch_section_fx_module[type].name << " analog " << analog);
            const bytes_t k = bytes_of(type);
            auto run = [&](unsigned char oversampling) {
                fx_player f(type, {{k.dry_wet, 127}, {k.gain, 80}, {k.gain2, 80}, {6, (unsigned char)analog}});
                f.fx.record[k.oversampling] = oversampling;
                return f.play(500, tone, side);
            };
            const auto base = run(0);
            const double level = fx_peak(base, 400 * 48);
            ASSERT_GT(level, 0.05);
            // XOR and CMP switch between bit patterns and comparisons: their steps ring
            // differently once band-limited, so for them only the content below about
            // 1 kHz (a 1 ms moving average) has to match; the smooth rules match sample by
            // sample.
            const bool stepped = type == METAPATCH_FX_XORMOD || type == METAPATCH_FX_CMPMOD;
            auto average = [](const std::vector<float>& x, size_t n) {
                double sum = 0;
                for (size_t i = n - 47; i <= n; ++i) sum += x[i];
                return sum / 48;
            };
            for (const auto& r : rates) {
                const auto over = run(r.oversampling);
                double error = 0, smooth_error = 0;
                for (size_t n = 400 * 48; n < base.size(); ++n) {
                    const size_t m = n - size_t(r.delay);
                    error = std::max(error, std::fabs(double(over[n]) - base[m]));
                    smooth_error = std::max(smooth_error, std::fabs(average(over, n) - average(base, m)));
                }
                EXPECT_LT(smooth_error, 0.02 * level) << int(r.oversampling);
                if (!stepped) EXPECT_LT(error, 0.05 * level) << int(r.oversampling);
            }
        }
    }
}

TEST(FxCross, FollowersGlideOncePerProcessedSample) {
    // The cross-fade gains glide at the rate that runs: a step of the mix from this bus
    // (silent here) to the other (a constant) reaches half way after ln 0.5 / ln c = 481.5
    // processed samples, a half or a quarter as many engine samples when oversampled, plus
    // the down-converter's delay (the step starts at the high rate: 23.5 high-rate samples).
    const double half = std::log(0.5) / std::log(0.99856144);
    const struct {
        unsigned char oversampling;
        double rate, delay;
    } cases[] = {{0, 1, 0}, {1, 2, 23.5 / 2}, {2, 4, 23.5 / 4}};
    for (const auto& c : cases) {
        fx_player f(METAPATCH_FX_CROSSFADER_DRIVE, {{2, 64}, {3, 127}, {5, 0}, {6, c.oversampling}});
        auto zero = [](long) { return 0.0f; };
        auto dc = [](long) { return 0.05f; };
        f.play(400, zero, dc);
        f.fx.record[5] = 127;
        const auto out = f.play(150, zero, dc);
        const double settled = 0.70710677 * soft(24 * 0.05);
        ASSERT_NEAR(out.back(), settled, 2e-3 * settled) << int(c.oversampling);
        size_t n = 0;
        while (n < out.size() && out[n] < 0.5 * settled) ++n;
        EXPECT_NEAR(double(n), half / c.rate + c.delay, 1.5) << int(c.oversampling);
    }
}
