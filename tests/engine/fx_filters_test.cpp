// The state-variable and ladder filter effects: responses against the analog prototypes
// their discrete forms map to, keyfollow, the glide of a sudden change, the mode fallback,
// self-oscillation, and long resonant sweeps with full-scale noise.
#include "engine/effects/synth_dsp_fx_filters.h"
#include "engine/kernels/dsp_filter_ladder_multimode.h"
#include "fx_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

using cplx = std::complex<double>;

// The cutoff the effects' controls give, in units of the Nyquist frequency: 1.5 times the
// frequency of semitone index y (0..127), with the fraction of a semitone in 256 steps.
double cutoff_of_index(double y) {
    const int note = int(y);
    const int step = int((y - note) * 256);
    return 440.0 * std::pow(2.0, (note - 69) / 12.0) / 48000.0 * 3.0 * std::pow(2.0, step / 3060.0);
}

// The two filters map s = j tan(pi f / fs) / t onto the unit circle, with t the cutoff's
// tangent as their polynomial approximates it.
double svf_tangent(double c) {
    const double w = c < 0.5 ? c * 1.5707964 : 1.5707964 - c * 1.5707964;
    const double t = w * (1 + w * w * (0.31755 + 0.2033 * w * w));
    return c < 0.5 ? t : 1 / t;
}

cplx svf_response(unsigned mode, double c, double resonance, double hz) {
    const double t = svf_tangent(c);
    const cplx s(0, std::tan(M_PI * hz / 48000) / t);
    const double k = 2 * (1 - 1.02 * resonance);
    const cplx d = s * s + k * s + 1.0;
    switch (mode) {
        case 1: return s * s / d;
        case 2: return s / d;
        case 3: return (s * s + 1.0) / d;
        default: return 1.0 / d;
    }
}

cplx ladder_response(unsigned mode, double c, double resonance, double hz) {
    const double c1 = dsp_filter_ladder_c1(float(c));
    const double t = (1 - c1) / c1;
    const cplx s(0, std::tan(M_PI * hz / 48000) / t);
    const cplx h = 1.0 / (1.0 + s);  // one stage
    const double k = 4.01 * resonance;
    const cplx u = (1 + 0.5 * k) / (1.0 + k * h * h * h * h);  // stage input per unit input
    const cplx taps[] = {h, h * h, h * h * h, h * h * h * h,
                         1.0 - h, 1.0 - 2.0 * h + h * h, 1.0 - 3.0 * h + 3.0 * h * h - h * h * h,
                         1.0 - 4.0 * h + 6.0 * h * h - 4.0 * h * h * h + h * h * h * h,
                         2.0 * (h - h * h), 4.0 * h * h - 8.0 * h * h * h + 4.0 * h * h * h * h,
                         1.0 - 2.0 * h + 2.0 * h * h};
    return taps[mode] * u;
}

// Gain in dB that the effect gives a quiet sine of `hz` once it has settled.
double measured_db(metapatch_type_fx_type_t type, unsigned char mode, unsigned char cutoff, unsigned char resonance,
                   double hz) {
    fx_player f(type, {{3, mode}, {4, cutoff}, {5, resonance}});
    const double a = 0.01;  // small enough that the soft clipping stays out of the way
    const auto out = f.play(600, [&](long n) { return float(a * std::sin(2 * M_PI * hz * double(n) / 48000)); });
    return 20 * std::log10(fx_amplitude_at(out, 300 * 48, hz) / a);
}

}  // namespace

TEST(FxFilters, ResponsesFollowTheirPrototypes) {
    const struct {
        metapatch_type_fx_type_t type;
        unsigned char mode, cutoff, resonance;
        double hz;
    } cases[] = {
        // State-variable filter: the four responses below, at and above the cutoff (byte 64
        // is index 63.5, about 467 Hz x 1.5 = 700 Hz).
        {METAPATCH_FX_FILTER_SVF, 0, 64, 0, 100}, {METAPATCH_FX_FILTER_SVF, 0, 64, 0, 700},
        {METAPATCH_FX_FILTER_SVF, 0, 64, 0, 5000}, {METAPATCH_FX_FILTER_SVF, 1, 64, 0, 100},
        {METAPATCH_FX_FILTER_SVF, 1, 64, 0, 5000}, {METAPATCH_FX_FILTER_SVF, 2, 64, 64, 700},
        {METAPATCH_FX_FILTER_SVF, 2, 64, 64, 3000}, {METAPATCH_FX_FILTER_SVF, 3, 64, 0, 700},
        {METAPATCH_FX_FILTER_SVF, 3, 64, 0, 3000}, {METAPATCH_FX_FILTER_SVF, 0, 100, 110, 2500},
        // The upper half of the tangent approximation (cutoff above half the Nyquist).
        {METAPATCH_FX_FILTER_SVF, 0, 127, 0, 9000}, {METAPATCH_FX_FILTER_SVF, 1, 127, 0, 15000},
        // Ladder: every tap, with and without resonance.
        {METAPATCH_FX_FILTER_LADDER, 0, 64, 0, 2000}, {METAPATCH_FX_FILTER_LADDER, 1, 64, 0, 2000},
        {METAPATCH_FX_FILTER_LADDER, 2, 64, 0, 2000}, {METAPATCH_FX_FILTER_LADDER, 3, 64, 0, 100},
        {METAPATCH_FX_FILTER_LADDER, 3, 64, 0, 2000}, {METAPATCH_FX_FILTER_LADDER, 3, 64, 80, 650},
        {METAPATCH_FX_FILTER_LADDER, 4, 64, 0, 200},  {METAPATCH_FX_FILTER_LADDER, 5, 64, 0, 200},
        {METAPATCH_FX_FILTER_LADDER, 6, 64, 0, 400},  {METAPATCH_FX_FILTER_LADDER, 7, 64, 40, 3000},
        {METAPATCH_FX_FILTER_LADDER, 8, 64, 0, 700},  {METAPATCH_FX_FILTER_LADDER, 9, 64, 60, 700},
        {METAPATCH_FX_FILTER_LADDER, 10, 64, 0, 700}, {METAPATCH_FX_FILTER_LADDER, 10, 64, 0, 100},
        {METAPATCH_FX_FILTER_LADDER, 3, 120, 30, 10000},
    };
    for (const auto& c : cases) {
        const bool svf = c.type == METAPATCH_FX_FILTER_SVF;
        const double cutoff = cutoff_of_index(127.0 * (c.cutoff >= 127 ? 1.0 : c.cutoff / 128.0));
        const double r = c.resonance >= 127 ? 1.0 : c.resonance / 128.0;
        const double expected = 20 * std::log10(std::abs(svf ? svf_response(c.mode, cutoff, r, c.hz)
                                                             : ladder_response(c.mode, cutoff, r, c.hz)));
        EXPECT_NEAR(measured_db(c.type, c.mode, c.cutoff, c.resonance, c.hz), expected, 0.1)
            << (svf ? "svf" : "ladder") << " mode " << int(c.mode) << " cutoff " << int(c.cutoff) << " resonance "
            << int(c.resonance) << " at " << c.hz << " Hz";
    }
}

TEST(FxFilters, CutoffFollowsTheKeyAsSet) {
    const struct {
        unsigned char cutoff, keyfollow;
        float pitch;
        double index;  // expected semitone index 0..127
    } cases[] = {
        {64, 64, 30.0f, 63.5},  {64, 64, 100.0f, 63.5},  // 64 is neutral
        {0, 127, 60.375f, 60.0 * 127 / 128},             // full keyfollow: about a step per semitone
        {32, 127, 36.375f, 31.75 + 36.0 * 127 / 128},
        {64, 96, 72.375f, 63.5 + 0.5 * 72 * 127 / 128.0},
        {64, 0, 40.375f, 63.5 - 40.0 * 127 / 128},  // 0 inverts
        {127, 64, 60.0f, 127.0},                    // the top: 0.784 of the Nyquist frequency
        {127, 127, 120.0f, 127.0}, {10, 0, 120.0f, 0.0},  // held to the range
    };
    for (const auto& c : cases) {
        fx_fixture fx;
        fx.record[4] = c.cutoff;
        fx.record[6] = c.keyfollow;
        fx.pitch_sources[1] = c.pitch;
        fx.pitch_sources[0] = 64.0f;
        const float cutoff = synth_dsp_fx_filter_cutoff(fx.param());
        EXPECT_NEAR(cutoff / cutoff_of_index(c.index), 1.0, 2e-3) << int(c.cutoff) << " " << int(c.keyfollow) << " "
                                                                   << c.pitch;
    }
    fx_fixture fx;
    fx.record[4] = 127;
    fx.record[6] = 64;
    EXPECT_NEAR(synth_dsp_fx_filter_cutoff(fx.param()), 0.784, 5e-4);
    // Keyfollow under a mapping reads its clamped value.
    fx.record[4] = 0;
    fx.record[6] = 0x80 + 2;
    fx.modulation[2] = 500.0f;
    fx.pitch_sources[1] = 60.375f;
    EXPECT_NEAR(synth_dsp_fx_filter_cutoff(fx.param()) / cutoff_of_index(60.0 * 127 / 128), 1.0, 2e-3);
}

TEST(FxFilters, ASuddenChangeGlidesAcrossOneBlock) {
    // One call of 48 samples with a jump equals 48 calls of one sample along a straight line
    // from the old values to the new ones, the last sample on the new values exactly.
    const float c0 = 0.05f, c1 = 0.6f, r0 = 0.1f, r1 = 0.9f;
    fx_noise noise(5);
    float in[48];
    for (float& x : in) x = noise();
    for (unsigned mode : {0u, 2u}) {
        dsp_filter_svf block_svf, step_svf;
        dsp_filter_ladder block_ladder, step_ladder;
        float warm[48] = {}, out[48];
        block_svf.process(warm, out, 48, mode, c0, r0, true);
        step_svf.process(warm, out, 48, mode, c0, r0, true);
        block_ladder.process(warm, out, 48, mode, c0, r0, true);
        step_ladder.process(warm, out, 48, mode, c0, r0, true);
        float a[48], b[48], c[48], d[48];
        block_svf.process(in, a, 48, mode, c1, r1, true);
        block_ladder.process(in, c, 48, mode, c1, r1, true);
        for (int i = 0; i < 48; ++i) {
            const float t = float(i + 1) / 48.0f;
            const float ci = i == 47 ? c1 : c0 + t * (c1 - c0), ri = i == 47 ? r1 : r0 + t * (r1 - r0);
            step_svf.process(in + i, b + i, 1, mode, ci, ri, true);
            step_ladder.process(in + i, d + i, 1, mode, ci, ri, true);
        }
        for (int i = 0; i < 48; ++i) {
            EXPECT_FLOAT_EQ(a[i], b[i]) << "svf " << i;
            EXPECT_FLOAT_EQ(c[i], d[i]) << "ladder " << i;
        }
        // An empty call still takes the new values as the start of the next glide.
        block_svf.process(in, a, 0, mode, 0.3f, 0.2f, true);
        EXPECT_EQ(block_svf.previous_cutoff, 0.3f);
        EXPECT_EQ(block_svf.previous_resonance, 0.2f);
    }
}

TEST(FxFilters, ModeBytesOutOfRangePlayTheFirstMode) {
    const struct {
        metapatch_type_fx_type_t type;
        unsigned char mode;
    } cases[] = {{METAPATCH_FX_FILTER_SVF, 4},      {METAPATCH_FX_FILTER_SVF, 100},
                 {METAPATCH_FX_FILTER_LADDER, 11},  // the kernel's phaser tap is not offered
                 {METAPATCH_FX_FILTER_LADDER, 12}, {METAPATCH_FX_FILTER_LADDER, 127}};
    for (const auto& c : cases) {
        fx_player first(c.type, {{3, 0}, {5, 70}}), odd(c.type, {{3, c.mode}, {5, 70}}), last(c.type, {{3, 3}, {5, 70}});
        fx_noise a(9), b(9), e(9);
        const auto x = first.play(50, [&](long) { return a(); });
        const auto y = odd.play(50, [&](long) { return b(); });
        const auto z = last.play(50, [&](long) { return e(); });
        EXPECT_EQ(x, y) << int(c.mode);
        EXPECT_NE(x, z) << int(c.mode);  // the modes do differ
    }
}

TEST(FxFilters, FullResonanceSelfOscillatesWithinBounds) {
    // The state-variable filter at resonance 127 keeps ringing at its cutoff after one
    // click; the soft clip of its first integrator bounds the ring.
    fx_player f(METAPATCH_FX_FILTER_SVF, {{4, 90}, {5, 127}});
    const auto out = f.play(2000, [](long n) { return n == 4800 ? 0.5f : 0.0f; });
    const double hz = 48000 * cutoff_of_index(127.0 * 90 / 128) / 2;
    const size_t tail = out.size() - 48000;  // the last second
    const float peak = fx_peak(out, tail);
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 4.0f);
    // It rings at the cutoff: count the rising zero crossings of the last second.
    int crossings = 0;
    for (size_t i = tail + 1; i < out.size(); ++i) crossings += out[i - 1] < 0 && out[i] >= 0;
    EXPECT_NEAR(crossings / hz, 1.0, 0.05);
}

TEST(FxFilters, ResonantSweepsWithFullScaleNoiseStayFiniteAndBounded) {
    // Sixty seconds each, the cutoff swept up and down through a mapping every two seconds
    // (and driven past its top by keyfollow), resonance at its maximum. The bounds are a few
    // times the peaks these runs reach (about 1 to 2.5) and far below a runaway.
    const struct {
        metapatch_type_fx_type_t type;
        unsigned char mode;
        float bound;
    } cases[] = {
        {METAPATCH_FX_FILTER_SVF, 0, 6.0f},    {METAPATCH_FX_FILTER_SVF, 1, 6.0f},
        {METAPATCH_FX_FILTER_SVF, 2, 6.0f},    {METAPATCH_FX_FILTER_SVF, 3, 6.0f},
        {METAPATCH_FX_FILTER_LADDER, 3, 1.5f}, {METAPATCH_FX_FILTER_LADDER, 7, 6.0f},
        {METAPATCH_FX_FILTER_LADDER, 9, 6.0f}, {METAPATCH_FX_FILTER_LADDER, 10, 6.0f},
    };
    for (const auto& c : cases) {
        fx_player f(c.type, {{3, c.mode}, {4, 0x80 + 1}, {5, 127}, {6, 0x80 + 2}});
        f.fx.pitch_sources[1] = 96.0f;
        fx_noise noise(21);
        float peak = 0;
        for (int b = 0; b < 60000; ++b) {
            const int phase = b % 2000;
            f.fx.modulation[1] = float(phase < 1000 ? phase : 2000 - phase) * 0.127f;
            f.fx.modulation[2] = (b / 2000) % 2 ? 127.0f : 64.0f;
            f.block([&](long) { return noise(); }, [](long) { return 0.0f; });
            for (int i = 0; i < 48; ++i) {
                const float y = f.own()[i];
                ASSERT_TRUE(std::isfinite(y)) << b;
                peak = std::fmax(peak, std::fabs(y));
            }
        }
        EXPECT_LT(peak, c.bound) << int(c.type) << " mode " << int(c.mode);
        EXPECT_GT(peak, 0.1f);
    }
}
