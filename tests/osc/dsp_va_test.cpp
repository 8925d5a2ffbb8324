// The virtual-analog waveform kernels on their own: slope, morphing oscillator, and the
// through-zero instance running backwards.
#include "osc_harness.h"

#include "engine/kernels/dsp_va.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

std::vector<float> render_va(dsp_va osc, float frequency, dsp_va_waveform_t waveform, bool through_zero,
                             size_t n = 96000) {
    std::vector<float> x(n);
    for (float& v : x) v = through_zero ? osc.process<true>(frequency, waveform) : osc.process<false>(frequency, waveform);
    return x;
}

dsp_va started() {
    dsp_va v;
    v.slope_high = v.square_high = true;
    return v;
}

const dsp_va_waveform_t kWaveforms[] = {{0, 0.0f}, {0, 0.5f}, {1, 0.0f}, {1, 0.6f}, {2, 0.0f},
                                        {2, 0.4f}, {3, 0.0f}, {3, 0.7f}, {4, 0.0f}};

}  // namespace

TEST(DspVa, WaveformSelectorFromAContinuousControl) {
    const struct {
        float v;
        int shape;
        float morph;
    } cases[] = {{0.0f, 0, 0.0f}, {0.125f, 0, 0.5f}, {0.25f, 1, 0.0f}, {0.5f, 2, 0.0f}, {0.625f, 2, 0.5f},
                 {0.875f, 3, 0.5f}, {1.0f, 4, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0, 0.0f}, {7.0f, 4, 0.0f}};
    for (const auto& c : cases) {
        const dsp_va_waveform_t w = dsp_va_waveform(c.v);
        EXPECT_EQ(w.shape, c.shape) << c.v;
        EXPECT_EQ(w.morph, c.morph) << c.v;
    }
}

TEST(DspVa, SlopeWithEqualRiseAndFallIsATriangle) {
    // Rises from 0 at phase 0 to 1 at phase 0.5 and falls back, returned one sample late as
    // -1..1; at a low frequency the corner corrections are tiny.
    float phase = 0.0f, next = 0.0f;
    bool high = true;
    const float f = 0.001f;
    double expected_previous = 0.0;
    double ideal_phase = 0.0;
    for (int i = 0; i < 5000; ++i) {
        const float out = dsp_plaits_slope_process<false>(phase, next, high, f, 0.5f, 2.0f, 2.0f);
        ideal_phase = std::fmod(ideal_phase + f, 1.0);
        EXPECT_NEAR(out, 2.0 * expected_previous - 1.0, 2e-3) << i;
        expected_previous = ideal_phase < 0.5 ? 2.0 * ideal_phase : 2.0 - 2.0 * ideal_phase;
    }
}

TEST(DspVa, ThroughZeroInstanceMatchesForwardOneForPositiveFrequencies) {
    for (const dsp_va_waveform_t& w : kWaveforms) {
        for (float f : {0.0007f, 0.013f, 0.21f}) {
            EXPECT_EQ(render_va(started(), f, w, true, 4800), render_va(started(), f, w, false, 4800))
                << w.shape << " " << w.morph << " " << f;
        }
    }
    for (float f : {0.0007f, 0.013f, 0.21f}) {
        float p1 = 0.3f, n1 = 0.0f, p2 = 0.3f, n2 = 0.0f;
        bool h1 = true, h2 = true;
        for (int i = 0; i < 4800; ++i) {
            ASSERT_EQ(dsp_plaits_slope_process<true>(p1, n1, h1, f, 0.3f, 1.5f, 3.0f),
                      dsp_plaits_slope_process<false>(p2, n2, h2, f, 0.3f, 1.5f, 3.0f));
        }
    }
}

TEST(DspVa, BackwardsRunsTheWaveformInReverseWithCorrectlySignedCorrections) {
    // Run backwards, each waveform keeps its pitch and spectrum, and its band-limiting works
    // as well as forwards: a wrongly signed correction would add to the step instead. (Blends
    // of the triangle with the sine or the sawtooth are left out: time reversal turns the
    // sine and the sawtooth over but not the triangle, so those blends differ by design.)
    const float f = float(osc_note_hz(100.0) / 48000.0);
    const dsp_va_waveform_t waveforms[] = {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {2, 0.4f},
                                           {3, 0.0f}, {3, 0.7f}, {4, 0.0f}};
    for (const dsp_va_waveform_t& w : waveforms) {
        const std::vector<float> fwd = render_va(started(), f, w, false);
        const std::vector<float> back = render_va(started(), -f, w, true);
        const double hz = double(f) * 48000.0;
        EXPECT_NEAR(osc_fundamental_hz(back), hz, 0.1) << w.shape << " " << w.morph;
        EXPECT_NEAR(osc_measure(back).rms, osc_measure(fwd).rms, 0.01) << w.shape << " " << w.morph;
        for (int h = 2; h <= 4; ++h)
            EXPECT_NEAR(osc_component(back, h * hz), osc_component(fwd, h * hz), 0.005)
                << w.shape << " " << w.morph << " harmonic " << h;
        EXPECT_LT(osc_alias_db(back, hz), osc_alias_db(fwd, hz) + 1.5) << w.shape << " " << w.morph;
        // The first sample settles the start state (made for running forwards).
        EXPECT_LE(osc_measure(back.data() + 1, back.size() - 1).peak, 1.1) << w.shape << " " << w.morph;
    }
}

TEST(DspVa, MorphIsContinuousAcrossShapeBoundaries) {
    // The end of each shape's morph is the start of the next one's.
    for (int shape = 1; shape <= 3; ++shape) {
        for (float f : {0.002f, 0.05f}) {
            const std::vector<float> end = render_va(started(), f, {shape - 1, 1.0f}, false, 4800);
            const std::vector<float> start = render_va(started(), f, {shape, 0.0f}, false, 4800);
            for (size_t i = 0; i < end.size(); ++i) ASSERT_NEAR(end[i], start[i], 1e-6) << shape << " " << i;
        }
    }
}

TEST(DspVa, NarrowPulseIgnoresTheMorphAndIsWhereThePulseNarrowingEnds) {
    const float f = 0.004f;
    const std::vector<float> pulse = render_va(started(), f, {4, 0.0f}, false, 4800);
    EXPECT_EQ(render_va(started(), f, {4, 0.7f}, false, 4800), pulse);
    EXPECT_EQ(render_va(started(), f, {4, 1.0f}, false, 4800), pulse);
    const std::vector<float> narrowed = render_va(started(), f, {3, 1.0f}, false, 4800);
    for (size_t i = 0; i < pulse.size(); ++i) ASSERT_NEAR(narrowed[i], pulse[i], 1e-4) << i;
    // Width 0.01: high for 99 % of the period.
    EXPECT_NEAR(osc_measure(pulse).mean, 0.98, 0.005);
    // At a high note the width is held to two samples' worth of phase.
    const float high = 0.1f;
    EXPECT_NEAR(osc_measure(render_va(started(), high, {4, 0.0f}, false)).mean, 1.0 - 2.0 * 2.0 * high, 0.01);
}

namespace {

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_state(const dsp_va& a, const dsp_va& b) {
    return same_bits(a.phase, b.phase) && same_bits(a.slope_next_sample, b.slope_next_sample) &&
           same_bits(a.saw_next_sample, b.saw_next_sample) && same_bits(a.square_next_sample, b.square_next_sample) &&
           a.slope_high == b.slope_high && a.square_high == b.square_high;
}

}  // namespace

// A block of one waveform, worked out part by part, gives every sample and the whole state
// bit for bit as the sample-by-sample kernel does: for each waveform, through gliding and
// steady pitches high enough to wrap within a block, after blocks of other waveforms (whose
// parts it must then catch up on), and for blocks of every short length.
TEST(DspVa, FixedWaveformBlockIsTheSampleBySampleKernelBitForBit) {
    const size_t lengths[] = {48, 48, 1, 2, 3, 48, 17, 48};
    size_t mismatches = 0, compared = 0;
    for (const dsp_va_waveform_t waveform : kWaveforms) {
        dsp_va fixed = started(), reference = started();
        float f_fixed = 0.002f, f_reference = 0.002f;
        for (int b = 0; b < 600; ++b) {
            const size_t n = lengths[b % 8];
            // Pitch sweeps up to a fast glide then rests; every fifth block plays another
            // waveform through both, sample by sample.
            const float target = b % 40 < 20 ? 0.002f + 0.0004f * float(b % 40) * float(b % 7) : 0.03f;
            const float step = b % 3 == 0 ? 0.0f : (target - f_fixed) / 48.0f;
            const dsp_va_waveform_t played = b % 5 == 4 ? kWaveforms[(size_t)b % 9] : waveform;
            float out_fixed[48], out_reference[48];
            if (b % 5 == 4) {
                for (size_t i = 0; i < n; ++i) {
                    f_fixed += step;
                    out_fixed[i] = fixed.process<false>(f_fixed, played);
                }
            } else {
                fixed.process_fixed(f_fixed, step, played, out_fixed, n);
            }
            for (size_t i = 0; i < n; ++i) {
                f_reference += step;
                out_reference[i] = reference.process<false>(f_reference, played);
            }
            for (size_t i = 0; i < n; ++i, ++compared) mismatches += same_bits(out_fixed[i], out_reference[i]) ? 0 : 1;
            ASSERT_TRUE(same_bits(f_fixed, f_reference));
            ASSERT_TRUE(same_state(fixed, reference)) << "shape " << waveform.shape << " morph " << waveform.morph
                                                      << ", block " << b;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(compared, 100000u);
}
