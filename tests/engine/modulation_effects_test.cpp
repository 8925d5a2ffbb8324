// Chorus, phaser, pitch shifter, tremolo and the rotary speakers through the effect factory.
#include "engine/effects/synth_dsp_fx_modulation.h"
#include "engine/effects/synth_dsp_fx_rotary.h"
#include "time_fx_fixture.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>

using namespace time_fx_test;

namespace {

signal_fn sine(double hz, float amplitude = 0.5f) {
    return [=](size_t n) { return amplitude * float(std::sin(2.0 * M_PI * hz * double(n) / 48000.0)); };
}
// White noise in -amplitude..amplitude, a function of the sample index.
signal_fn noise(uint32_t seed, float amplitude = 0.5f) {
    return [=](size_t n) {
        uint32_t h = uint32_t(n) * 2654435761u ^ seed * 40503u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        return amplitude * (float(h % 200001u) / 100000.0f - 1.0f);
    };
}

TEST(ChorusEffect, AtAmountZeroItIsAPlainDelayOfItsTime) {
    for (unsigned char time : {0, 40, 64, 127}) {
        SCOPED_TRACE(int(time));
        // 0.0265 x time x 48000 samples, at least 1 ms; the modulation rate does not matter.
        const float expected = std::max(48.000004f, 0.0265f * (time == 127 ? 1.0f : time / 128.0f) * 48000.0f);
        runner r({METAPATCH_FX_CHORUS, 0, 127, 127, time, 0, 127, 0});
        r.settle(500);
        r.run(40, impulse_at(0));
        const size_t at = argmax(r.main_out, 1);
        EXPECT_NEAR(double(at), double(expected), 1.0);
        // The impulse lands between at most two samples.
        EXPECT_NEAR(std::fabs(r.main_out[at]) + std::fabs(r.main_out[at + 1]) + std::fabs(r.main_out[at - 1]), 1.0f,
                    1e-3f);
        EXPECT_LT(peak(r.main_out, 1, at - 1), 1e-6f);
        EXPECT_LT(peak(r.main_out, at + 2), 1e-6f);
    }
    // With an amount, the LFO moves the delay: two impulses a second apart come back after
    // different times.
    runner r({METAPATCH_FX_CHORUS, 0, 127, 127, 64, 0, 100, 127});
    r.settle(500);
    std::vector<size_t> returns;
    for (size_t k = 0; k < 4; ++k) {
        r.forget();
        r.run(60, impulse_at(0));
        returns.push_back(argmax(r.main_out, 1));
    }
    EXPECT_GT(*std::max_element(returns.begin(), returns.end()) - *std::min_element(returns.begin(), returns.end()),
              10u);
}

// The frequency (cycles per sample) where each of six all-pass stages with coefficient f
// turns the phase by `stage_phase` (negative), found by bisection.
double allpass_frequency(double f, double stage_phase) {
    double lo = 1e-6, hi = M_PI - 1e-6;
    for (int i = 0; i < 100; ++i) {
        const double w = 0.5 * (lo + hi);
        const std::complex<double> z1 = std::polar(1.0, -w);
        const double phase = std::arg((z1 - f) / (1.0 - f * z1));
        (phase > stage_phase ? lo : hi) = w;
    }
    return 0.5 * (lo + hi) / (2.0 * M_PI);
}

TEST(PhaserEffect, FullyWetItKeepsTheLevelAndHalfWetItNotches) {
    // Fully wet, white noise keeps its level, wherever the sweep is.
    runner wet({METAPATCH_FX_PHASER, 0, 127, 127, 100, 0});
    wet.settle();
    wet.run(2000, noise(3));
    const auto in = [&] {
        std::vector<float> x;
        const signal_fn n = noise(3);
        for (size_t i = 0; i < wet.main_out.size(); ++i) x.push_back(n(i));
        return x;
    }();
    EXPECT_NEAR(rms(wet.main_out, 4800) / rms(in, 4800), 1.0, 0.03);

    // Half wet with the sweep held in the middle (the LFO's shape set past its list gives
    // 0): a tone where the chain turns the phase by 180 degrees cancels, one at 360 passes.
    const double a = 0.042500004;
    const double f = (1.0 - a) / (1.0 + a);
    const double notch = allpass_frequency(f, -M_PI / 6.0) * 48000.0;
    const double pass = allpass_frequency(f, -M_PI / 3.0) * 48000.0;
    ASSERT_GT(pass, notch * 1.5);
    for (double hz : {notch, pass}) {
        SCOPED_TRACE(hz);
        runner r({METAPATCH_FX_PHASER, 0, 127, 64, 64, 0});
        r.as<synth_dsp_fx_phaser>().phaser.lfo.shape = 5;
        r.run(3000, sine(hz));  // the smoothed coefficient settles
        const double level = tone(r.main_out, hz, r.main_out.size() - 48000, r.main_out.size());
        if (hz == notch)
            EXPECT_LT(level, 0.5 * 0.01);
        else
            EXPECT_NEAR(level, 0.5, 0.005);
    }
}

TEST(PitchShifterEffect, PitchZeroAndFullMoveASineAnOctave) {
    struct Case {
        unsigned char pitch;
        double ratio;
    };
    const Case cases[] = {{0, 0.5}, {64, 1.0}, {127, 2.0}, {32, 0.7071}, {96, 1.4142}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.pitch));
        runner r({METAPATCH_FX_PITCH_SHIFTER, 0, 127, 127, c.pitch, 20});
        r.run(3000, sine(600.0));
        // The taps jump back by a window now and then, so the tone's phase restarts: its
        // frequency is read from the rate of its zero crossings, its level from the RMS.
        const size_t from = r.main_out.size() - 96000, to = r.main_out.size();
        int crossings = 0;
        for (size_t i = from + 1; i < to; ++i) crossings += (r.main_out[i - 1] < 0.0f) != (r.main_out[i] < 0.0f);
        EXPECT_NEAR(crossings / 2.0 / 2.0, 600.0 * c.ratio, 600.0 * c.ratio * 0.03);
        EXPECT_NEAR(rms(r.main_out, from, to), 0.5 / std::sqrt(2.0), 0.03);
    }
    // It starts dry and fades to the shifted signal over the first few hundred samples.
    runner r({METAPATCH_FX_PITCH_SHIFTER, 0, 127, 127, 0, 20});
    r.as<synth_dsp_fx_pitch_shifter>().slot = {1.0f, 1.0f};  // send and mix already open
    r.run(1, [](size_t) { return 1.0f; });
    EXPECT_NEAR(r.main_out[0], 0.995842f, 1e-4f);
}

TEST(TremoloEffect, AmountZeroIsIdentityAndFullAmountReachesSilence) {
    std::mt19937 rng(5);
    for (unsigned char speed : {0, 64, 127}) {
        runner r({METAPATCH_FX_TREMOLO, 0, speed, 0});
        const signal_fn in = noise(9, 0.9f);
        r.run(500, in);
        for (size_t i = 0; i < r.main_out.size(); ++i) ASSERT_EQ(r.main_out[i], in(i)) << int(speed) << " " << i;
    }
    // Speed 127 is 7 Hz: |sine| dips to 0 fourteen times a second and the gain with it.
    runner r({METAPATCH_FX_TREMOLO, 0, 127, 127});
    r.settle(2000);
    r.run(1000, [](size_t) { return 1.0f; });
    int dips = 0;
    for (size_t i = 1; i + 1 < r.main_out.size(); ++i)
        if (r.main_out[i] < 0.02f && r.main_out[i] <= r.main_out[i - 1] && r.main_out[i] < r.main_out[i + 1]) ++dips;
    EXPECT_NEAR(dips, 14, 1);
    EXPECT_GT(peak(r.main_out), 0.999f);
    // Speed 0 is 0.1 Hz: within a second the gain hardly moves.
    runner slow({METAPATCH_FX_TREMOLO, 0, 0, 64});
    slow.settle(2000);
    slow.run(100, [](size_t) { return 1.0f; });
    EXPECT_LT(peak(slow.main_out) - *std::min_element(slow.main_out.begin(), slow.main_out.end()), 0.02f);
}

TEST(RotarySpeaker, AtAmountZeroItIsAPlainDelayOfTheLinesAndTheStereoInputsAreSelected) {
    const size_t delay = 239;
    const signal_fn main_in = noise(1), aux_in = noise(2);
    auto expect_delayed = [&](const std::vector<float>& out, const signal_fn& a, const signal_fn& b) {
        // out = r1 + 0.7 r2, both lines read exactly 239 samples back.
        for (size_t i = 0; i < out.size(); ++i) {
            const float r1 = i >= delay ? a(i - delay) : 0.0f, r2 = i >= delay ? b(i - delay) : 0.0f;
            ASSERT_EQ(out[i], 0.7f * r2 + r1) << i;
        }
    };
    {
        runner r({METAPATCH_FX_ROTARY_SPEAKER, 0, 100, 0});
        r.run(100, main_in, aux_in);
        expect_delayed(r.main_out, main_in, main_in);
        for (size_t i = 0; i < r.aux_out.size(); ++i) ASSERT_EQ(r.aux_out[i], aux_in(i));
    }
    struct Case {
        unsigned char input;
        bool line1_from_aux, line2_from_aux;
    };
    // 0 both buses, 1 Main into both lines, 2 Aux into both; above 2 reads as both buses.
    const Case cases[] = {{0, false, true}, {1, false, false}, {2, true, true}, {3, false, true}, {200, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.input));
        runner r({METAPATCH_FX_ROTARY_SPEAKER_STEREO, c.input, 100, 0});
        r.run(100, main_in, aux_in);
        const signal_fn& in1 = c.line1_from_aux ? aux_in : main_in;
        const signal_fn& in2 = c.line2_from_aux ? aux_in : main_in;
        expect_delayed(r.main_out, in1, in2);  // out1 = a + 0.7 b
        expect_delayed(r.aux_out, in2, in1);   // out2 = b + 0.7 a
    }
}

TEST(RotarySpeaker, TheRotationSwaysTheDelayWithoutReachingTheNewestSample) {
    for (unsigned char type : {METAPATCH_FX_ROTARY_SPEAKER, METAPATCH_FX_ROTARY_SPEAKER_STEREO}) {
        SCOPED_TRACE(int(type));
        runner r({type, 0, 127, 127});
        r.settle(1000);
        // An impulse every 400 samples: each comes back 238 to 240 samples later, nowhere else.
        auto impulses = [](size_t n) { return n % 400 == 0 ? 1.0f : 0.0f; };
        r.run(2000, impulses, impulses);
        std::vector<float> min_gain(3, 10.0f), max_gain(3, 0.0f);
        for (size_t i = 0; i < r.main_out.size(); ++i) {
            const size_t k = i % 400;
            if (k >= 238 && k <= 240) {
                min_gain[k - 238] = std::min(min_gain[k - 238], std::fabs(r.main_out[i]));
                max_gain[k - 238] = std::max(max_gain[k - 238], std::fabs(r.main_out[i]));
            } else {
                ASSERT_EQ(r.main_out[i], 0.0f) << i;
            }
        }
        // The delay really moves: each of the three samples is sometimes loud, sometimes not.
        for (int k = 0; k < 3; ++k) {
            EXPECT_GT(max_gain[k], 0.5f) << k;
            EXPECT_LT(min_gain[k], 0.1f) << k;
        }
    }
}

}  // namespace
