// The sine, triangle, square, sawtooth, virtual-analog and Saw FM oscillators as a voice
// plays them: pitch, waveform, level, band-limiting and robustness against any byte.
#include "osc_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace {

const unsigned kTypes[] = {METAPATCH_OSC_SINE, METAPATCH_OSC_TRIANGLE, METAPATCH_OSC_SQUARE,
                           METAPATCH_OSC_SAWTOOTH, METAPATCH_OSC_VA, METAPATCH_OSC_MEOW};

// Amplitude of harmonic h of a signal relative to its fundamental at f0.
double harmonic_ratio(const std::vector<float>& x, double f0, int h) {
    return osc_component(x, h * f0) / osc_component(x, f0);
}

// The samples after the first `skip` blocks.
std::vector<float> tail(const std::vector<float>& x, size_t skip_blocks) {
    return std::vector<float>(x.begin() + long(skip_blocks * SYNTH_DSP_OSC_BLOCK_SIZE), x.end());
}

}  // namespace

TEST(OscWaveform, Note69AtDefaultsPlays440Hz) {
    for (unsigned type : kTypes) {
        osc_rig r(type);
        const std::vector<float> x = r.render(1000);
        EXPECT_NEAR(osc_fundamental_hz(x), 440.0, 0.1) << type;
    }
}

TEST(OscWaveform, PitchFollowsSourceSemitoneAndFine) {
    const struct {
        unsigned char pitch_source, semitone, fine;
        float note;
        double expected_note;
    } cases[] = {
        {1, 76, 64, 69.0f, 81.0}, {1, 40, 64, 69.0f, 45.0}, {1, 64, 0, 69.0f, 68.0},
        {1, 64, 127, 69.0f, 70.0}, {1, 64, 96, 60.0f, 60.5}, {0, 64, 64, 30.0f, 64.0},
        {12, 71, 64, 30.0f, 71.0}, {1, 64, 64, 100.0f, 100.0},
    };
    for (unsigned type : kTypes) {
        for (const auto& c : cases) {
            osc_rig r(type);
            r.set_note(c.note);
            r.record[1] = c.pitch_source;
            r.record[2] = c.semitone;
            r.record[3] = c.fine;
            const double hz = osc_note_hz(c.expected_note);
            // The fraction of a semitone is resolved in 1/256 steps; integer notes are exact.
            EXPECT_NEAR(osc_fundamental_hz(r.render(1000)), hz, std::max(0.1, hz * 1e-4))
                << type << " note " << c.expected_note;
        }
    }
}

TEST(OscWaveform, ShapeAndLevelOfEachWaveform) {
    // At a low note the band-limiting leaves the harmonics of the ideal waveforms.
    const struct {
        unsigned type;
        int param;  // -1: defaults
        unsigned char value;
        double rms, h2, h3;
    } cases[] = {
        {METAPATCH_OSC_SINE, -1, 0, 0.7071, 0.0, 0.0},
        {METAPATCH_OSC_TRIANGLE, -1, 0, 0.5774, 0.0, 1.0 / 9},
        {METAPATCH_OSC_SQUARE, -1, 0, 1.0, 0.0, 1.0 / 3},
        {METAPATCH_OSC_SQUARE, 4, 32, 1.0, std::sin(M_PI / 2) / 2 / std::sin(M_PI / 4), 1.0 / 3},  // 25 % pulse
        {METAPATCH_OSC_SAWTOOTH, -1, 0, 0.5774, 0.5, 1.0 / 3},
        {METAPATCH_OSC_VA, 4, 0, 0.7071, 0.0, 0.0},         // sine
        {METAPATCH_OSC_VA, 4, 32, 0.5774, 0.0, 1.0 / 9},    // triangle
        {METAPATCH_OSC_VA, 4, 64, 0.5774, 0.5, 1.0 / 3},    // sawtooth
        {METAPATCH_OSC_VA, 4, 96, 1.0, 0.0, 1.0 / 3},       // square
        {METAPATCH_OSC_VA, 4, 127, 1.0, std::cos(M_PI * 0.01), std::sin(3 * M_PI * 0.01) / 3 / std::sin(M_PI * 0.01)},
        {METAPATCH_OSC_MEOW, 6, 0, 0.2887, 0.5, 1.0 / 3},   // plain sawtooth, -0.5..0.5
    };
    for (const auto& c : cases) {
        osc_rig r(c.type);
        r.set_note(33.0f);  // 55 Hz
        if (c.param >= 0) r.record[c.param] = c.value;
        const std::vector<float> x = tail(r.render(3000), 1000);
        const double f0 = osc_note_hz(33.0);
        const osc_stats s = osc_measure(x);
        // A narrow pulse has a large offset; its level is that of a full-scale pulse.
        EXPECT_NEAR(s.rms, c.rms, 0.01) << c.type << " " << int(c.value);
        EXPECT_NEAR(harmonic_ratio(x, f0, 2), c.h2, 0.01) << c.type << " " << int(c.value);
        EXPECT_NEAR(harmonic_ratio(x, f0, 3), c.h3, 0.01) << c.type << " " << int(c.value);
    }
}

TEST(OscWaveform, BandLimitedEdgesKeepAliasesDown) {
    // Note 100 (2637 Hz): the aliases of a naive waveform reach -20 dB (sawtooth, square) and
    // -42 dB (triangle); the two-sample polynomial corrections push the strongest alias in
    // the whole band and the one below 12 kHz this far down.
    const struct {
        unsigned type;
        int param;
        unsigned char value;
        double whole_db, below_12k_db;
    } cases[] = {
        {METAPATCH_OSC_SINE, -1, 0, -100.0, -100.0},
        {METAPATCH_OSC_TRIANGLE, -1, 0, -57.0, -66.0},
        {METAPATCH_OSC_SQUARE, -1, 0, -31.0, -48.0},
        {METAPATCH_OSC_SAWTOOTH, -1, 0, -27.0, -43.0},
        {METAPATCH_OSC_VA, 4, 0, -100.0, -100.0},
        {METAPATCH_OSC_VA, 4, 32, -57.0, -66.0},
        {METAPATCH_OSC_VA, 4, 64, -27.0, -43.0},
        {METAPATCH_OSC_VA, 4, 96, -31.0, -48.0},
        {METAPATCH_OSC_MEOW, 6, 0, -27.0, -43.0},
    };
    const double f0 = osc_note_hz(100.0);
    for (const auto& c : cases) {
        osc_rig r(c.type);
        r.set_note(100.0f);
        if (c.param >= 0) r.record[c.param] = c.value;
        const std::vector<float> x = r.render(2000);
        EXPECT_LT(osc_alias_db(x, f0), c.whole_db) << c.type << " " << int(c.value);
        EXPECT_LT(osc_alias_db(x, f0, 12000.0), c.below_12k_db) << c.type << " " << int(c.value);
    }
}

TEST(OscWaveform, SweepOverEveryNoteAndExtremeByteStaysFiniteAndBounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float pitches[] = {-1000.0f, nan, inf, -inf, 1e9f};
    const unsigned char bytes[] = {0, 1, 63, 64, 65, 126, 127, 0x80, 0x9F, 0xA0, 0xFF};
    const float modulations[] = {-5.0f, 300.0f, nan, inf, 127.0f, 0.0f};
    const struct {
        unsigned type;
        double bound;
    } cases[] = {
        {METAPATCH_OSC_SINE, 1.0}, {METAPATCH_OSC_TRIANGLE, 1.05}, {METAPATCH_OSC_SQUARE, 1.1},
        {METAPATCH_OSC_SAWTOOTH, 1.1}, {METAPATCH_OSC_VA, 1.1}, {METAPATCH_OSC_MEOW, 0.75},
    };
    for (const auto& c : cases) {
        osc_rig r(c.type);
        const size_t blocks = 60000;  // 60 s
        osc_stats worst;
        for (size_t b = 0; b < blocks; ++b) {
            // Notes glide over the whole keyboard and beyond; now and then a pitch source
            // holds something no note can be.
            float note = -10.0f + float(b % 1500) * (150.0f / 1500.0f);
            if (b % 997 == 0) note = pitches[(b / 997) % std::size(pitches)];
            r.set_note(note);
            if (b % 50 == 0) {
                const size_t k = b / 50;
                for (unsigned i = 1; i < SYNTH_DSP_OSC_RECORD_SIZE; ++i)
                    r.record[i] = bytes[(k * 7 + i * 3) % std::size(bytes)];
                for (size_t e = 0; e < r.modulation.size(); ++e)
                    r.modulation[e] = modulations[(k + e) % std::size(modulations)];
                if (k % 4 == 0) r.record[1] = 1;  // also play the swept note
            }
            const osc_stats s = osc_measure(r.block(), SYNTH_DSP_OSC_BLOCK_SIZE);
            worst.non_finite += s.non_finite;
            worst.peak = std::max(worst.peak, s.peak);
        }
        EXPECT_EQ(worst.non_finite, 0u) << c.type;
        EXPECT_LE(worst.peak, c.bound) << c.type;
    }
}

TEST(OscWaveform, WidthMovingAcrossThePhaseDoesNotSpike) {
    // A pulse width or a pitch that jumps at a low note moves the pulse edge across the
    // phase faster than the phase moves: the edge is then placed within the sample, never
    // extrapolated into a spike.
    const struct {
        const char* what;
        unsigned type;
        float note_a, note_b;
        unsigned char width_a, width_b;
    } cases[] = {
        {"square width jumps at note 1", METAPATCH_OSC_SQUARE, 1.0f, 1.0f, 0, 127},
        {"square width jumps at note 30", METAPATCH_OSC_SQUARE, 30.0f, 30.0f, 127, 0},
        {"square pitch jumps", METAPATCH_OSC_SQUARE, 1.0f, 127.0f, 0, 0},
        {"narrow pulse pitch jumps", METAPATCH_OSC_VA, 127.0f, 1.0f, 127, 127},
        {"pulse narrows at a low note", METAPATCH_OSC_VA, 1.0f, 1.0f, 96, 127},
    };
    for (const auto& c : cases) {
        osc_rig r(c.type);
        osc_stats worst;
        for (int b = 0; b < 4000; ++b) {
            const bool a = (b / 7) % 2 == 0;
            r.set_note(a ? c.note_a : c.note_b);
            r.record[4] = a ? c.width_a : c.width_b;
            const osc_stats s = osc_measure(r.block(), SYNTH_DSP_OSC_BLOCK_SIZE);
            worst.peak = std::max(worst.peak, s.peak);
            worst.non_finite += s.non_finite;
        }
        EXPECT_EQ(worst.non_finite, 0u) << c.what;
        EXPECT_LE(worst.peak, 1.1) << c.what;
    }
}

TEST(OscWaveform, PitchChangesGlideAcrossOneBlock) {
    // Between its wraps a sawtooth rises by twice its increment per sample, so the
    // differences of the output show the increment (one sample late).
    for (unsigned type : {METAPATCH_OSC_SAWTOOTH, METAPATCH_OSC_VA}) {
        osc_rig r(type);
        if (type == METAPATCH_OSC_VA) r.record[4] = 64;
        r.set_note(60.0f);
        const std::vector<float> before = r.render(2000);
        r.set_note(84.0f);
        const std::vector<float> jump = r.render(1);
        const double f0 = osc_note_hz(60.0) / 48000.0, f1 = osc_note_hz(84.0) / 48000.0;
        std::vector<double> d(jump.size());
        for (size_t i = 0; i < jump.size(); ++i) d[i] = 0.5 * (jump[i] - (i ? jump[i - 1] : before.back()));
        int checked = 0;
        for (size_t i = 0; i < jump.size(); ++i) {
            // The corrections of a wrap (a falling difference) reach the differences beside it.
            bool near_wrap = false;
            for (size_t j = i ? i - 1 : 0; j <= i + 1 && j < d.size(); ++j) near_wrap |= d[j] < 0.0;
            if (near_wrap) continue;
            EXPECT_NEAR(d[i], f0 + double(i) * (f1 - f0) / 48.0, 2e-5) << type << " sample " << i;
            ++checked;
        }
        EXPECT_GT(checked, 40) << type;
    }
}

TEST(OscSine, FirstBlockGlidesUpFromTheInitialIncrementThenPlaysTheNote) {
    osc_rig r(METAPATCH_OSC_SINE);
    const std::vector<float> first = r.render(1);
    // The first block stays in the first quarter of the period, so the phase is asin(x).
    const double target = 440.0 / 48000.0, step = (target - 0.001) / 48.0;
    double previous_phase = 0.0;
    for (size_t i = 0; i < 40; ++i) {
        const double phase = std::asin(double(first[i])) / (2.0 * M_PI);
        EXPECT_NEAR(phase - previous_phase, 0.001 + double(i + 1) * step, 2e-5) << i;
        previous_phase = phase;
    }
    // From the second block on every sample advances by the note's increment.
    const std::vector<float> second = r.render(1);
    const double cos_w = std::cos(2.0 * M_PI * target);
    for (size_t i = 1; i + 1 < second.size(); ++i) {
        if (std::fabs(second[i]) < 0.5f) continue;
        EXPECT_NEAR((second[i - 1] + second[i + 1]) / (2.0 * second[i]), cos_w, 2e-4) << i;
    }
}

TEST(OscSquare, ExtremePulseWidthsPlayTheNarrowestPulseAllowed) {
    const double two_f = 2.0 * 440.0 / 48000.0;
    const struct {
        unsigned char width;
        double mean;
    } cases[] = {{0, 1.0 - 2.0 * two_f}, {127, -(1.0 - 2.0 * two_f)}, {64, 0.0}};
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_SQUARE);
        r.record[4] = c.width;
        const std::vector<float> x = tail(r.render(2000), 1000);
        EXPECT_NEAR(osc_measure(x).mean, c.mean, 0.003) << int(c.width);
        EXPECT_NEAR(osc_fundamental_hz(x), 440.0, 0.1) << int(c.width);
    }
    // At note 127 both bounds cross; the upper one holds for every width.
    osc_rig narrow(METAPATCH_OSC_SQUARE), wide(METAPATCH_OSC_SQUARE);
    narrow.set_note(127.0f);
    wide.set_note(127.0f);
    narrow.record[4] = 0;
    wide.record[4] = 127;
    const std::vector<float> x = narrow.render(500);
    EXPECT_EQ(x, wide.render(500));
    const double high = 1.0 - (1.0 - 2.0 * lut_note_frequency[127]);
    EXPECT_NEAR(osc_measure(tail(x, 100)).mean, high - (1.0 - high), 0.01);
}

TEST(OscMeow, CarrierRatioAndCrossfade) {
    const struct {
        unsigned char index, feedback, crossfade;
        double fundamental;
    } cases[] = {
        {0, 0, 0, 440.0}, {0, 0, 127, 1760.0}, {127, 0, 127, 2200.0}, {0, 0, 64, 440.0}, {127, 90, 64, 440.0},
        {64, 0, 127, 1980.0},
    };
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_MEOW);
        r.record[4] = c.index;
        r.record[5] = c.feedback;
        r.record[6] = c.crossfade;
        const std::vector<float> x = tail(r.render(3000), 1000);
        EXPECT_NEAR(osc_fundamental_hz(x), c.fundamental, 0.1) << int(c.index) << " " << int(c.crossfade);
        EXPECT_LE(osc_measure(x).peak, 0.75);
    }
    // Crossfade 64: the plain sawtooth at half its level beside the carrier at four times the
    // note (in whatever phase the carrier's glide left it).
    osc_rig r(METAPATCH_OSC_MEOW);
    const std::vector<float> x = tail(r.render(3000), 1000);
    const double saw_fundamental = 1.0 / M_PI;  // of a sawtooth from -0.5 to 0.5
    EXPECT_NEAR(osc_component(x, 440.0), 0.5 * saw_fundamental, 0.005);
    EXPECT_NEAR(osc_component(x, 880.0), 0.5 * saw_fundamental / 2, 0.005);
    const double carrier = osc_component(x, 1760.0);
    EXPECT_GT(carrier, 0.5 * saw_fundamental * 0.75 - 0.005);
    EXPECT_LT(carrier, 0.5 * saw_fundamental * 1.25 + 0.005);
}

TEST(OscMeow, CarrierAboveOneCyclePerSampleKeepsItsPhaseInRange) {
    // Note 127 with the largest ratio and sweep drives the carrier's increment far beyond one
    // cycle per sample; the output must stay a bounded signal however long it plays.
    osc_rig r(METAPATCH_OSC_MEOW);
    r.set_note(127.0f);
    r.record[4] = 127;
    r.record[5] = 127;
    r.record[6] = 127;
    osc_stats worst;
    for (int second = 0; second < 20; ++second) {
        const osc_stats s = osc_measure(r.render(1000));
        worst.non_finite += s.non_finite;
        worst.peak = std::max(worst.peak, s.peak);
        EXPECT_GT(s.rms, 0.05) << second;  // still sounding, not stuck at a rail
    }
    EXPECT_EQ(worst.non_finite, 0u);
    EXPECT_LE(worst.peak, 0.75);
}
