// The shared oscillator tables and the integer phase-increment rule.
#include "engine/oscillators/synth_dsp_osc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <cstdint>

TEST(OscTables, NoteFrequencyFollowsEqualTemperamentAt48k) {
    EXPECT_NEAR(lut_note_frequency[0], 0.000170329, 5e-10);
    EXPECT_FLOAT_EQ(lut_note_frequency[69], 0.009166667f);
    for (int n = 0; n <= 128; ++n)
        EXPECT_FLOAT_EQ(lut_note_frequency[n], float(440.0 * std::pow(2.0, (n - 69) / 12.0) / 48000.0)) << n;
    EXPECT_NEAR(lut_note_frequency[0] * 48000.0, 8.1758, 1e-4);
}

TEST(OscTables, SemitoneFractionSpansOneSemitone) {
    EXPECT_EQ(lut_semitone_fraction[0], 1.0f);
    EXPECT_FLOAT_EQ(lut_semitone_fraction[255], 1.0594631f);
    for (int k = 0; k < 256; ++k)
        EXPECT_FLOAT_EQ(lut_semitone_fraction[k], float(std::pow(2.0, k / 3060.0))) << k;
}

TEST(OscTables, SineHasOnePeriodAClosingPointAndAQuarterMore) {
    for (int k = 0; k <= 1280; ++k) EXPECT_NEAR(lut_sine[k], std::sin(2.0 * M_PI * k / 1024.0), 1e-7) << k;
    // Exact where a phase lands on a zero or an extreme, and a cosine 256 entries on.
    for (int k : {0, 512, 1024}) EXPECT_EQ(lut_sine[k], 0.0f) << k;
    EXPECT_EQ(lut_sine[256], 1.0f);
    EXPECT_EQ(lut_sine[768], -1.0f);
    EXPECT_EQ(lut_sine[1280], 1.0f);
    for (int k = 0; k <= 1024; ++k) EXPECT_NEAR(lut_sine[k + 256], std::cos(2.0 * M_PI * k / 1024.0), 1e-7) << k;
}

TEST(OscTables, PhaseIncrementsAreTwiceThePerSampleIncrementOfTheTopOctaves) {
    for (int k = 0; k <= 96; ++k) {
        const double exact = std::ldexp(440.0, 33) * std::pow(2.0, (116.0 + k / 8.0 - 69.0) / 12.0) / 48000.0;
        EXPECT_EQ(lut_phase_increments[k], uint32_t(std::floor(exact))) << k;
    }
}

TEST(OscTables, BraidsPhaseIncrementMatchesTheNoteFrequencyEverywhere) {
    uint32_t previous = 0;
    for (int32_t p = 0; p <= 16383; ++p) {
        const uint32_t inc = dsp_braids_phase_increment(p);
        const double exact = std::ldexp(1.0, 32) * 440.0 * std::pow(2.0, (p / 128.0 - 69.0) / 12.0) / 48000.0;
        // Linear interpolation between rows 1/8 semitone apart (at most 7e-6 too high: 0.012
        // cent), and truncation by the shift.
        EXPECT_NEAR(double(inc), exact, exact * 1e-5 + 1.0) << p;
        EXPECT_GE(inc, previous) << p;
        previous = inc;
    }
    // A4 plays 440 Hz: 2^32 x 440 / 48000 per sample.
    EXPECT_NEAR(double(dsp_braids_phase_increment(69 * 128)), 39370533.5, 1.0);
    // Out-of-range pitches are held to the table.
    EXPECT_EQ(dsp_braids_phase_increment(20000), dsp_braids_phase_increment(16383));
}

TEST(OscTables, BraidsPhaseIncrementFollowsPitchesBelowNoteZero) {
    // Clocks that run far below their note (a random-sample clock at cycle length 0, a symbol
    // clock at a low note) take negative pitches down to the lowest the shift can form.
    uint32_t previous = 0;
    for (int32_t p = DSP_BRAIDS_PHASE_INCREMENT_LOWEST_PITCH; p <= 0; ++p) {
        const uint32_t inc = dsp_braids_phase_increment(p);
        const double exact = std::ldexp(1.0, 32) * 440.0 * std::pow(2.0, (p / 128.0 - 69.0) / 12.0) / 48000.0;
        EXPECT_NEAR(double(inc), exact, exact * 1e-5 + 1.0) << p;
        EXPECT_GE(inc, previous) << p;
        previous = inc;
    }
    EXPECT_EQ(DSP_BRAIDS_PHASE_INCREMENT_LOWEST_PITCH, -31232);
    EXPECT_GT(dsp_braids_phase_increment(-1536), 0u);
    EXPECT_LT(dsp_braids_phase_increment(-1), dsp_braids_phase_increment(0));
    // One octave down halves the increment.
    EXPECT_NEAR(double(dsp_braids_phase_increment(-1536)), dsp_braids_phase_increment(0) / 2.0, 1.0);
    // Below the lowest pitch the increment holds.
    for (int32_t p : {-31233, -40000, INT32_MIN})
        EXPECT_EQ(dsp_braids_phase_increment(p), dsp_braids_phase_increment(DSP_BRAIDS_PHASE_INCREMENT_LOWEST_PITCH)) << p;
}
