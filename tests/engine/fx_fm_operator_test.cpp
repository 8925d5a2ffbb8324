// The FM operator: an oscillator that the bus modulates and replaces, at the level of its
// "Expression" destination (or of the patch expression when nothing is mapped to it).
#include "fx_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float kSoftClipOfOne = 28.0f / 36.0f;  // a full-scale waveform after the soft clipper

// An operator on a silent bus at pitch source 1 = `note`, expression 1 = `expression`.
struct fm_player : fx_player {
    fm_player(const fx_settings& s, float note, float expression = 1.0f) : fx_player(METAPATCH_FX_FM_OPERATOR, s) {
        fx.pitch_sources[1] = note;
        fx.expression[1] = expression;
    }
};

double note_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Upward zero crossings in x[from..].
int rising_crossings(const std::vector<float>& x, size_t from) {
    int n = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) ++n;
    return n;
}

// A virtual mapping entry for destination `param` of module `module`.
void map_virtual(fx_fixture& fx, size_t entry, unsigned char module, unsigned char param, float value) {
    fx.entries.target[entry] = nullptr;
    fx.entries.virtual_module[entry] = module;
    fx.entries.saved[entry] = param;
    fx.entries.value[entry] = value;
}

}  // namespace

TEST(FxFmOperator, SilentBusPlaysItsWaveformAtItsPitchAndExpression) {
    const struct {
        unsigned char waveform;
        unsigned char semitone;
        float expression;
    } cases[] = {{0, 64, 1.0f}, {0, 76, 0.5f}, {64, 64, 0.25f}, {96, 52, 0.8f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "waveform " << int(c.waveform) << " semitone " << int(c.semitone));
        fm_player f({{4, c.waveform}, {6, c.semitone}}, 57.0f, c.expression);
        const auto out = f.play(1000 + 200, [](long) { return 0.0f; });
        const size_t from = 200 * 48;  // the level and the waveform have settled
        const double hz = note_hz(57.0 + c.semitone - 64);
        EXPECT_NEAR(rising_crossings(out, from), hz, 1.5);
        EXPECT_NEAR(fx_peak(out, from), c.expression * kSoftClipOfOne, 0.02 * c.expression);
        // Most of the energy is at the fundamental, none of it half an octave away.
        EXPECT_GT(fx_amplitude_at(out, from, hz), 0.4 * c.expression);
        EXPECT_LT(fx_amplitude_at(out, from, hz * 1.414), 0.01 * c.expression);
    }
}

TEST(FxFmOperator, FundamentalIsTheSameAtEveryOversamplingRateLowNotesIncluded) {
    for (float note : {60.0f, 20.0f, 5.0f}) {
        double amplitude[3];
        int crossings[3];
        for (unsigned char os = 0; os < 3; ++os) {
            // A little modulation from the bus, so that the index path runs at every rate.
            fm_player f({{11, os}, {4, 20}, {2, 20}}, note);
            const auto out = f.play(2000, [](long n) { return 0.1f * float(std::sin(2 * M_PI * 1000.0 * n / 48000)); });
            crossings[os] = rising_crossings(out, 48000);
            amplitude[os] = fx_amplitude_at(out, 48000, note_hz(note));
        }
        SCOPED_TRACE(testing::Message() << "note " << note);
        EXPECT_NEAR(crossings[0], note_hz(note), 2.0);
        for (int os = 1; os < 3; ++os) {
            EXPECT_NEAR(crossings[os], crossings[0], 1) << "rate " << os;
            EXPECT_NEAR(amplitude[os], amplitude[0], 0.05 * amplitude[0]) << "rate " << os;
        }
    }
}

TEST(FxFmOperator, OnlyThroughZeroLetsThePhaseRunBackwards) {
    // A sawtooth driven by a negative DC that turns the increment round (index 0.5, bus -4:
    // -1 times the note's): without through-zero the increment stalls at 0.001 cycles per
    // sample (48 Hz, rising ramps), with it the ramp runs backwards.
    for (unsigned char tz : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "through-zero " << int(tz));
        fm_player f({{4, 64}, {2, 64}, {3, 0}, {10, tz}}, 60.0f);
        const auto out = f.play(1200, [](long) { return -4.0f; });
        int up = 0, down = 0;
        for (size_t i = 200 * 48 + 1; i < out.size(); ++i) (out[i] > out[i - 1] ? up : down) += 1;
        if (tz == 0) {
            EXPECT_GT(up, 50 * down);
            EXPECT_NEAR(rising_crossings(out, 200 * 48), 48.0, 1.5);
        } else {
            EXPECT_GT(down, 50 * up);
            EXPECT_NEAR(rising_crossings(out, 200 * 48), 1000 * 48 / 48000.0 * note_hz(60), 2.0);
        }
    }
}

TEST(FxFmOperator, ExpressionMappingSetsTheLevel) {
    const struct {
        const char* what;
        unsigned char module, param;
        float value, expected;
    } cases[] = {
        {"its expression", 11, 0, 0.25f, 0.25f},
        {"another slot's expression", 12, 0, 0.25f, 0.8f},
        {"another destination", 11, 1, 0.25f, 0.8f},
        {"the unset value", 11, 0, -10000.0f, 0.8f},
        {"silence", 11, 0, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fm_player f({}, 69.0f, 0.8f);
        map_virtual(f.fx, 3, c.module, c.param, c.value);
        const auto out = f.play(400, [](long) { return 0.0f; });
        EXPECT_NEAR(fx_peak(out, 200 * 48), c.expected * kSoftClipOfOne, 0.01);
    }
    // The first entry of the destination counts; with nothing mapped and no expression the
    // operator is silent.
    fm_player f({}, 69.0f, 0.8f);
    map_virtual(f.fx, 2, 11, 0, 0.5f);
    map_virtual(f.fx, 5, 11, 0, 0.1f);
    EXPECT_NEAR(fx_peak(f.play(400, [](long) { return 0.0f; }), 200 * 48), 0.5f * kSoftClipOfOne, 0.01);
    fm_player quiet({}, 69.0f, 0.0f);
    for (float x : quiet.play(100, [](long) { return 0.0f; })) ASSERT_EQ(x, 0.0f);
}

TEST(FxFmOperator, BusDcSweepsAndSelfModulationStayFinite) {
    // A DC sweep across the whole modulation range (one value cancels the index exactly),
    // every waveform, with and without through-zero, at every rate.
    for (unsigned char os = 0; os < 3; ++os)
        for (unsigned char tz : {0, 1})
            for (unsigned char wave : {0, 40, 64, 100, 127}) {
                SCOPED_TRACE(testing::Message() << "rate " << int(os) << " tz " << int(tz) << " wave " << int(wave));
                fm_player f({{2, 127}, {3, 127}, {4, wave}, {10, tz}, {11, os}, {9, 127}}, 100.0f);
                const auto out = f.play(500, [](long n) { return float(n) / (500 * 48) * 4.0f - 2.0f; });
                ASSERT_TRUE(fx_all_finite(out));
                // The soft clipper bounds the oscillator; the down-sampler may ring past it.
                EXPECT_LE(fx_peak(out), os == 0 ? 1.0f : 1.5f);
            }
    // 60 s of full self-modulation on a noisy bus.
    fm_player f({{8, 127}, {2, 127}, {3, 127}, {11, 2}}, 90.0f);
    fx_noise noise(5);
    const auto out = f.play(60 * 1000, [&](long) { return noise(); });
    ASSERT_TRUE(fx_all_finite(out));
    EXPECT_LE(fx_peak(out), 1.5f);
}
