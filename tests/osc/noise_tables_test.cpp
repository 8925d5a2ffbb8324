// The tables of the noise and percussion oscillators: every given row, the shapes between
// them, and the rules the others follow.
#include "engine/oscillators/noise_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>

namespace {

// One expected table entry. The value is an int, so a table's uint16_t can be subtracted from it
// without wrapping.
struct row {
    int k;
    int value;
};

// Equal temperament with note 69 at 440 Hz: k = 81 gives 880. Dividing by 12.0 rather than 12
// keeps the fractions of an octave.
double note_hz(int k) { return 440.0 * std::pow(2.0, (k - 69) / 12.0); }

}  // namespace

// Spot values, each with its table's own tolerance: 0 demands the exact integer, 1 allows for
// rounding.
TEST(NoiseTables, GivenRowsHold) {
    const struct {
        const char* name;
        const uint16_t* table;
        std::initializer_list<row> rows;
        int tolerance;
    } cases[] = {
        {"svf damp", lut_svf_damp,
         {{0, 65534}, {1, 49213}, {2, 46125}, {32, 26717}, {64, 19373}, {128, 10639}, {192, 4783}, {255, 317},
          {256, 253}},
         0},
        {"svf scale", lut_svf_scale,
         {{0, 32767}, {1, 28395}, {2, 27490}, {32, 20922}, {64, 17815}, {128, 13202}, {192, 8852}, {255, 2280},
          {256, 2038}},
         0},
        {"resonator cosine", lut_resonator_cosine,
         {{0, 65535}, {28, 65535}, {64, 65475}, {96, 63091}, {110, 53526}, {120, 29966}, {125, 7061}, {126, 1374},
          {127, 0}, {128, 0}}, 1},
        {"resonator gain", lut_resonator_gain,
         {{0, 1}, {20, 1}, {21, 2}, {29, 4}, {45, 16}, {61, 64}, {69, 128}, {76, 234}, {77, 255}, {78, 256},
          {128, 256}},
         0},
        {"grain rate", lut_grain_rate, {{0, 2048}, {64, 4096}, {128, 8192}, {256, 32768}}, 0},
        {"grain window", lut_grain_window, {{0, 0}, {64, 16384}, {128, 32767}, {256, 0}}, 1},
    };
    for (const auto& c : cases)
        for (const row& r : c.rows) EXPECT_NEAR(int(c.table[r.k]), r.value, c.tolerance) << c.name << " " << r.k;
}

TEST(NoiseTables, FilterCurvesFallAndResonatorCurvesFollowTheirRules) {
    // Stops at 255 because each step also reads entry k + 1; the last pair is 255 and 256. The
    // comparison is strict, so two equal neighbours fail.
    for (int k = 0; k < 256; ++k) {
        EXPECT_GT(lut_svf_damp[k], lut_svf_damp[k + 1]) << k;
        EXPECT_GT(lut_svf_scale[k], lut_svf_scale[k + 1]) << k;
    }
    for (int k = 0; k <= 128; ++k) {
        // Scaled to 65536 and then clamped to what 16 bits hold. Low notes would round to 65536
        // and are held at 65535. Note 126 (about 11840 Hz) gives about 1374; note 127 (about 12544
        // Hz) lies past a quarter of 48000, where the cosine turns negative, so 0 is expected.
        const double c = 65536.0 * std::cos(2.0 * M_PI * note_hz(k) / 48000.0);
        EXPECT_NEAR(double(lut_resonator_cosine[k]), std::fmin(65535.0, std::fmax(0.0, c)), 1.0) << k;
        // Equal neighbours are allowed, since the curve is flat at both ends: 1 up to row 20 and
        // 256 from row 78.
        if (k < 128) EXPECT_LE(lut_resonator_gain[k], lut_resonator_gain[k + 1]) << k;
        // Between the forced rows the gain follows 128 x 2^((k - 69) / 8) to within one step.
        if (k > 21 && k < 76) EXPECT_NEAR(lut_resonator_gain[k], 128.0 * std::pow(2.0, (k - 69) / 8.0), 1.0) << k;
    }
    // A read at the last note interpolates into zeros.
    for (int k = 129; k < 136; ++k) EXPECT_EQ(lut_resonator_cosine[k], 0) << k;
}

TEST(NoiseTables, GrainTablesAndSymbolsFollowTheirRules) {
    for (int k = 0; k <= 256; ++k) {
        // Doubles every 64 entries, from 2048 at 0 to 32768 at 256, which still fits uint16_t but
        // not a signed 16-bit value.
        EXPECT_EQ(lut_grain_rate[k], uint16_t(std::lround(2048.0 * std::pow(2.0, k / 64.0)))) << k;
        EXPECT_NEAR(lut_grain_window[k], 32767.0 * (0.5 - 0.5 * std::cos(2.0 * M_PI * k / 256.0)), 1.0) << k;
    }
    for (size_t k = 257; k < std::size(lut_grain_window); ++k) EXPECT_EQ(lut_grain_window[k], 0) << k;
    // Room for a read up to 256 entries past the window's last point, index 256; the loop above
    // checks that this tail is silent.
    EXPECT_GE(std::size(lut_grain_window), 257u + 256u);
    // Successive symbols change just one sign, a quarter turn each: (+,+), (-,+), (-,-), (+,-).
    const int32_t i[] = {23100, -23100, -23100, 23100}, q[] = {23100, 23100, -23100, -23100};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(lut_qpsk_i[s], i[s]) << s;
        EXPECT_EQ(lut_qpsk_q[s], q[s]) << s;
    }
}

TEST(NoiseTables, BellTablesAsGiven) {
    const int32_t partials[] = {-1284, -1283, -184, -183, 385, 1175, 1536, 2233, 2434, 2934, 3110};
    // Checked value by value, as the short decays follow no steady fall: 64839 is followed by
    // 64889.
    const int longs[] = {65533, 65533, 65533, 65532, 65531, 65531, 65530, 65529, 65527, 65523, 65519};
    const int shorts[] = {65308, 65283, 65186, 65123, 64839, 64889, 64632, 64409, 64038, 63302, 62575};
    const int amplitudes[] = {8192, 5488, 8192, 14745, 21872, 13680, 11960, 10895, 10895, 6144, 10895};
    for (int k = 0; k < 11; ++k) {
        EXPECT_EQ(lut_bell_partials[k], partials[k]) << k;
        EXPECT_EQ(lut_bell_decay_long[k], longs[k]) << k;
        EXPECT_EQ(lut_bell_decay_short[k], shorts[k]) << k;
        EXPECT_EQ(lut_bell_amplitudes[k], amplitudes[k]) << k;
    }
}
