// The oversampling converters and their wrappers: impulse and DC responses, passband gain
// and the suppression of aliases of a nonlinearity.
#include "engine/kernels/dsp_sample_rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace dsp_sample_rate_converter_private;

// Amplitude of the component at `hz` (48 kHz rate) in x, by correlation over whole cycles.
double amplitude(const std::vector<float>& x, double hz) {
    double re = 0, im = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        re += x[n] * std::cos(2 * M_PI * hz * n / 48000);
        im += x[n] * std::sin(2 * M_PI * hz * n / 48000);
    }
    return 2 * std::sqrt(re * re + im * im) / double(x.size());
}

// Magnitude of a 48-tap set at `hz` for a rate of `rate`.
template <class Set>
double response(double hz, double rate) {
    double re = 0, im = 0;
    for (size_t k = 0; k < 48; ++k) {
        re += Set::taps.h[k] * std::cos(2 * M_PI * hz / rate * double(k));
        im -= Set::taps.h[k] * std::sin(2 * M_PI * hz / rate * double(k));
    }
    return std::sqrt(re * re + im * im);
}

// Runs `blocks` blocks of a sine at `hz` through a wrapper with the per-sample function f
// and returns the output after the first 20 blocks.
template <size_t R, class F>
std::vector<float> run_fx(double hz, int blocks, F f) {
    dsp_sample_rate_converter_fx<R> src;
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        float block[48];
        for (int i = 0; i < 48; ++i) block[i] = float(std::sin(2 * M_PI * hz * (b * 48 + i) / 48000));
        src.process(block, block, f);
        if (b >= 20) out.insert(out.end(), block, block + 48);
    }
    return out;
}

}  // namespace

TEST(SampleRateConverter, ImpulseIntoTheUpSamplerYieldsTheTapsPhaseZeroFirst) {
    SampleRateConverter<SRC_UP, 2, 48> up;
    float in[24] = {1.0f};
    float out[48];
    up.Process(in, out, 24);
    const float head[] = {2.4496385e-06f, 1.475148e-05f, 3.634726e-05f, 2.2654634e-05f, -0.000117213334f};
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(out[k], head[k]) << k;
    EXPECT_FLOAT_EQ(out[23], 0.5763607f);
    EXPECT_FLOAT_EQ(out[24], 0.5763607f);
    for (int k = 0; k < 48; ++k) EXPECT_EQ(out[k], out[47 - k]) << k;

    // Split into blocks of any length, the result is the same.
    SampleRateConverter<SRC_UP, 4, 48> whole, parts;
    float x[48], a[192], b[192];
    for (int i = 0; i < 48; ++i) x[i] = float(std::sin(i * 0.7) + (i == 3));
    whole.Process(x, a, 48);
    parts.Process(x, b, 5);
    parts.Process(x + 5, b + 20, 43);
    for (int i = 0; i < 192; ++i) EXPECT_EQ(a[i], b[i]) << i;
}

TEST(SampleRateConverter, TapSetsSumAsDesigned) {
    auto sum = [](const float* h, size_t from, size_t step) {
        double s = 0;
        for (size_t k = from; k < 48; k += step) s += h[k];
        return s;
    };
    EXPECT_NEAR(sum(SRC_FIR<SRC_UP, 2, 48>::taps.h, 0, 1), 2.0, 1e-6);
    EXPECT_NEAR(sum(SRC_FIR<SRC_UP, 2, 48>::taps.h, 0, 2), 1.0, 1e-6);
    EXPECT_NEAR(sum(SRC_FIR<SRC_UP, 2, 48>::taps.h, 1, 2), 1.0, 1e-6);
    EXPECT_NEAR(sum(SRC_FIR<SRC_DOWN, 2, 48>::taps.h, 0, 1), 1.00105, 1e-5);
    EXPECT_NEAR(sum(SRC_FIR<SRC_UP, 4, 48>::taps.h, 0, 1), 4.0, 1e-5);
    for (size_t p = 0; p < 4; ++p) EXPECT_NEAR(sum(SRC_FIR<SRC_UP, 4, 48>::taps.h, p, 4), 1.0, 1e-4) << p;
    EXPECT_NEAR(sum(SRC_FIR<SRC_DOWN, 4, 48>::taps.h, 0, 1), 1.0, 1e-5);
}

TEST(SampleRateConverter, DcSettlesAtTheChainGainAndStartsFromSilence) {
    auto settle = [](auto& src) {
        float first[48], block[48];
        for (float& x : first) x = 1.0f;
        src.process(first, first, [](float*, size_t) {});
        for (int b = 0; b < 10; ++b) {
            for (float& x : block) x = 1.0f;
            src.process(block, block, [](float*, size_t) {});
        }
        // From zero histories the first output rises from silence.
        EXPECT_LT(std::fabs(first[0]), 1e-4f);
        return block[47];
    };
    dsp_sample_rate_converter_fx<2> two;
    dsp_sample_rate_converter_fx<4> four;
    EXPECT_NEAR(settle(two), 1.00105f, 2e-5f);
    EXPECT_NEAR(settle(four), 1.0f, 1e-4f);
}

TEST(SampleRateConverter, SinePassesWithTheFiltersGain) {
    for (double hz : {1000.0, 5000.0}) {
        SCOPED_TRACE(hz);
        const auto identity = [](float*, size_t) {};
        const double g2 = response<SRC_FIR<SRC_UP, 2, 48>>(hz, 96000) / 2 * response<SRC_FIR<SRC_DOWN, 2, 48>>(hz, 96000);
        const double g4 =
            response<SRC_FIR<SRC_UP, 4, 48>>(hz, 192000) / 4 * response<SRC_FIR<SRC_DOWN, 4, 48>>(hz, 192000);
        EXPECT_NEAR(amplitude(run_fx<2>(hz, 120, identity), hz), g2, 1e-3);
        EXPECT_NEAR(amplitude(run_fx<4>(hz, 120, identity), hz), g4, 1e-3);
    }
    EXPECT_NEAR(amplitude(run_fx<2>(1000, 120, [](float*, size_t) {}), 1000), 1.001, 2e-3);
    EXPECT_NEAR(amplitude(run_fx<4>(1000, 120, [](float*, size_t) {}), 1000), 1.0, 2e-3);
}

TEST(SampleRateConverter, OversampledNonlinearityDoesNotAlias) {
    // Cubing a 10 kHz sine makes a 30 kHz harmonic, which at 48 kHz folds back to 18 kHz.
    const auto cube = [](float* b, size_t n) {
        for (size_t i = 0; i < n; ++i) b[i] = b[i] * b[i] * b[i];
    };
    const auto cube2 = [](float* b, float* c, size_t n) {
        for (size_t i = 0; i < n; ++i) b[i] = b[i] * b[i] * c[i];
    };
    // Without oversampling the alias is strong: the test tone's check is meaningful.
    std::vector<float> plain;
    for (int n = 0; n < 4800; ++n) plain.push_back(float(std::pow(std::sin(2 * M_PI * 10000 * n / 48000), 3)));
    EXPECT_GT(amplitude(plain, 18000) / amplitude(plain, 10000), 0.3);

    for (int ratio : {2, 4}) {
        SCOPED_TRACE(ratio);
        const std::vector<float> y = ratio == 2 ? run_fx<2>(10000, 120, cube) : run_fx<4>(10000, 120, cube);
        const double fundamental = amplitude(y, 10000);
        EXPECT_GT(fundamental, 0.5);
        EXPECT_LT(amplitude(y, 18000) / fundamental, 1e-3);  // below -60 dB
    }

    // Two inputs: the product of the up-sampled inputs, down-sampled.
    dsp_sample_rate_converter_fx2<2> two;
    std::vector<float> y;
    for (int b = 0; b < 120; ++b) {
        float a[48], c[48], out[48];
        for (int i = 0; i < 48; ++i) a[i] = c[i] = float(std::sin(2 * M_PI * 10000 * (b * 48 + i) / 48000));
        two.process(a, c, out, cube2);
        if (b >= 20) y.insert(y.end(), out, out + 48);
    }
    EXPECT_LT(amplitude(y, 18000) / amplitude(y, 10000), 1e-3);
}

TEST(SampleRateConverter, GeneratorAtTwiceTheRate) {
    // A 30 kHz tone generated at 96 kHz lies above the output's Nyquist frequency and must
    // not come out as an 18 kHz alias; a 3 kHz tone passes.
    for (double hz : {3000.0, 30000.0}) {
        dsp_sample_rate_converter_osc<2> osc;
        std::vector<float> y;
        int64_t t = 0;
        for (int b = 0; b < 120; ++b) {
            float out[48];
            osc.process(out, [&](float* buffer, size_t n) {
                for (size_t i = 0; i < n; ++i, ++t) buffer[i] = float(std::sin(2 * M_PI * hz * double(t) / 96000));
            });
            if (b >= 20) y.insert(y.end(), out, out + 48);
        }
        if (hz < 24000)
            EXPECT_NEAR(amplitude(y, hz), 1.0, 2e-3);
        else
            EXPECT_LT(amplitude(y, 48000 - hz), 1e-3);
    }
}
