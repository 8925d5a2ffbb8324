// The exciters: the bow's sign wave and noise by pressure, the wind's reads staying inside
// its noise sample at every extreme, and the strike's three mallet modes (recorded strikes
// at their cross-fade, a delayed impulse, particles that stop with the gate).
#include "osc_harness.h"

#include "engine/oscillators/exciter_samples.h"
#include "engine/oscillators/synth_dsp_osc_exciter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

namespace priv = dsp_exciter_elements_private;

std::vector<float> slice(const std::vector<float>& x, size_t from, size_t count) {
    return std::vector<float>(x.begin() + long(from), x.begin() + long(from + count));
}

double peak(const std::vector<float>& x) { return osc_measure(x).peak; }

// Points the kernels at other sample data for the life of the object.
struct sample_override {
    sample_override(const int8_t* mallets, const int8_t* noise) {
        priv::sample_data.store(mallets);
        priv::noise_sample.store(noise);
    }
    ~sample_override() { dsp_compressed_data_use(false); }
};

}  // namespace

TEST(OscExciter, BowPressureGoesFromASignWaveToNoise) {
    osc_rig r(METAPATCH_OSC_BOW);
    EXPECT_FALSE(r.osc()->uses_level_internally());
    r.record[1] = 127;  // the low-pass nearly open
    r.record[2] = 0;
    // Before the first trigger the sign is 0: at pressure 0 nothing sounds.
    EXPECT_EQ(peak(osc_render_random(r, 20)), 0.0);
    r.gate_rising = true;
    osc_render_random(r, 1);
    r.gate_rising = false;
    const std::vector<float> sign_wave = osc_render_random(r, 200, 2);
    // A random sign of +-0.5 through the low-pass (which rings a little at its top cutoff);
    // it flips about every other sample, so half the samples cross zero.
    EXPECT_LE(peak(sign_wave), 0.65);
    EXPECT_GT(osc_measure(sign_wave).rms, 0.2);
    size_t crossings = 0;
    for (size_t i = 1; i < sign_wave.size(); ++i) crossings += (sign_wave[i] > 0) != (sign_wave[i - 1] > 0);
    const double rate = double(crossings) / double(sign_wave.size());
    EXPECT_GT(rate, 0.3);
    EXPECT_LT(rate, 0.6);

    r.record[2] = 127;  // full pressure: the random value itself, less a half
    const std::vector<float> noise = osc_render_random(r, 200, 3);
    EXPECT_NEAR(osc_measure(noise).mean, -0.5, 0.05);
    const std::vector<double> spectrum = osc_power_spectrum(noise, 1024);
    EXPECT_GT(osc_spectrum_band(spectrum, 8000, 12000), 0.5 * osc_spectrum_band(spectrum, 1000, 5000));
}

TEST(OscExciter, WindReadsOnlyInsideItsNoiseSampleAtEveryExtreme) {
    // The noise sample between guard bands of full-scale bytes; inside it is silent, so a
    // single read outside shows in the output.
    const size_t guard = 70000;
    std::vector<int8_t> noise(guard + 41024 + guard, 127);
    std::fill(noise.begin() + long(guard), noise.begin() + long(guard + 41024), int8_t(0));
    sample_override use(priv::sample_data_impl, noise.data() + guard);
    const unsigned char extremes[] = {0, 1, 64, 126, 127, 0xFF};
    for (unsigned char timbre : extremes)
        for (unsigned char color : extremes)
            for (unsigned char flow : extremes) {
                osc_rig r(METAPATCH_OSC_WIND);
                r.record[1] = timbre;
                r.record[2] = color;
                r.record[3] = flow;
                // 2^32 phase units at the fastest rate take about 16384 samples.
                EXPECT_EQ(peak(osc_render_random(r, 400, timbre + color + flow)), 0.0)
                    << int(timbre) << " " << int(color) << " " << int(flow);
            }
}

TEST(OscExciter, WindFollowsTheLevelAndTheSelectedData) {
    dsp_compressed_data_use(true);
    EXPECT_EQ(priv::noise_sample.load(), priv::noise_sample_impl);
    EXPECT_EQ(priv::sample_data.load(), priv::sample_data_impl);
    dsp_compressed_data_use(false);
    EXPECT_EQ(priv::noise_sample.load(), priv::noise_sample_impl);

    osc_rig r(METAPATCH_OSC_WIND);
    EXPECT_TRUE(r.osc()->uses_level_internally());
    r.level = 0.0f;
    EXPECT_EQ(peak(osc_render_random(r, 50)), 0.0);
    r.level = 1.0f;
    const double loud = osc_measure(slice(osc_render_random(r, 200, 4), 4800, 4800)).rms;
    r.level = 0.25f;
    const double soft = osc_measure(slice(osc_render_random(r, 200, 5), 4800, 4800)).rms;
    EXPECT_GT(loud, 0.05);
    EXPECT_NEAR(soft / loud, 0.25, 0.08);
}

TEST(OscExciter, StrikeSamplesCrossFadeTheMalletFamily) {
    // Timbre 64 plays the samples at their own rate; the follower jumps to 3 x level.
    const struct {
        unsigned char mallet;
        int first;   // sample at weight 1 - x
        float x;     // weight of the next sample
    } cases[] = {{0, 7, 1.0f}, {21, 4, 8.0f - 24.0f * (21.0f / 128.0f) - 4.0f}, {42, 0, 8.0f - 24.0f * (42.0f / 128.0f)}};
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_STRIKE);
        r.record[1] = 64;
        r.record[2] = c.mallet;
        r.level = 0.5f;
        r.gate_rising = true;
        const std::vector<float> x = osc_render_random(r, 1);
        const int8_t* a = priv::sample_data_impl + priv::sample_boundaries[c.first];
        const int8_t* b = priv::sample_data_impl + priv::sample_boundaries[c.first + 1];
        for (size_t n = 0; n < x.size(); ++n) {
            const float expected = (float(a[n]) + (float(b[n]) - float(a[n])) * c.x) * 0.0078125f * 1.5f;
            ASSERT_NEAR(x[n], expected, 1e-5f) << int(c.mallet) << " sample " << n;
        }
    }
}

TEST(OscExciter, StrikeImpulseArrivesLaterForALargerMallet) {
    for (unsigned char mallet : {43, 64, 84}) {
        const float c = float(mallet) / 128.0f;
        const size_t delay = size_t((3.0f * c - 0.99f) * (3.0f * c - 0.99f) * 4096.0f) + 64;
        osc_rig r(METAPATCH_OSC_STRIKE);
        r.record[2] = mallet;
        r.record[1] = 100;  // a bright low-pass: the impulse stays short
        r.gate_rising = true;
        std::vector<float> x = osc_render_random(r, 1);
        r.gate_rising = false;
        const std::vector<float> rest = osc_render_random(r, 200);
        x.insert(x.end(), rest.begin(), rest.end());
        ASSERT_GT(x.size(), delay + 2200);
        const double click = peak(slice(x, delay - 1, 8));
        EXPECT_GT(click, 1.0) << int(mallet);
        EXPECT_LT(peak(slice(x, 40, delay - 48)), 0.01 * click) << int(mallet);
        EXPECT_LT(peak(slice(x, delay + 200, 2000)), 0.05 * click) << int(mallet);
    }
}

TEST(OscExciter, StrikeParticlesFireUntilTheGateClosesAndStrikesAtLevelZeroAreSilent) {
    osc_rig r(METAPATCH_OSC_STRIKE);
    r.record[2] = 127;
    r.gate_rising = true;
    osc_render_random(r, 1, 5);
    r.gate_rising = false;
    const std::vector<float> open = osc_render_random(r, 2000, 6);
    // Still firing two seconds on: particles in the last half second.
    EXPECT_GT(peak(slice(open, 72000, 24000)), 0.01);
    r.level = 0.0f;
    const std::vector<float> closed = osc_render_random(r, 500, 7);
    EXPECT_LT(peak(slice(closed, 4800, closed.size() - 4800)), 1e-6);

    for (unsigned char mallet : {0, 30, 64, 127}) {
        osc_rig s(METAPATCH_OSC_STRIKE);
        s.record[2] = mallet;
        s.level = 0.0f;
        s.gate_rising = true;
        std::vector<float> x = osc_render_random(s, 1);
        s.gate_rising = false;
        const std::vector<float> rest = osc_render_random(s, 500);
        x.insert(x.end(), rest.begin(), rest.end());
        EXPECT_EQ(peak(x), 0.0) << int(mallet);
    }
}
