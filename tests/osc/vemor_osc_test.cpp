// The Vemor classic-shape, swarm, comb and buzz oscillators as a voice plays them: pitch,
// the behaviour of their parameters, band-limiting, and robustness against any byte.
#include "osc_harness.h"

#include "engine/oscillators/synth_dsp_osc_vemor_shapes.h"
#include "engine/oscillators/synth_dsp_osc_vemor_swarm.h"
#include "patch/dsp_random.h"
#include "patch/dsp_random_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace {

// Largest magnitude a 16-bit kernel sample reaches: -32768 / 32767, as the float arithmetic
// forms it, with a part in a million for the rounding of the mixes that follow.
constexpr double kRounding = 1.0 + 1e-6;
constexpr double kFull = double(32768.0f * SYNTH_DSP_OSC_SAMPLE_SCALE) * kRounding;

struct setting {
    int index;
    unsigned char value;
};

struct type_bound {
    unsigned type;
    double bound;
};

// Every type, with the largest output its arithmetic allows.
const type_bound kTypes[] = {
    {METAPATCH_OSC_VEMOR_SUB, kFull},     {METAPATCH_OSC_VEMOR_CSAW, kFull},
    {METAPATCH_OSC_VEMOR_MORPH, kFull},   {METAPATCH_OSC_VEMOR_SAWSQR, kFull},
    {METAPATCH_OSC_VEMOR_FOLD, kFull},    {METAPATCH_OSC_VEMOR_SYNC, 0.75 * kFull},
    {METAPATCH_OSC_VEMOR_X3, kFull},      {METAPATCH_OSC_VEMOR_SAWSWARM, double(32768.0f * 5.340739e-05f) * kRounding},
    {METAPATCH_OSC_VEMOR_SAWCOMB, kFull}, {METAPATCH_OSC_VEMOR_BUZZ, kFull},
    {METAPATCH_OSC_VEMOR_ZPDF, kFull},    {METAPATCH_OSC_VEMOR_VOSM, kRounding},
    {METAPATCH_OSC_VEMOR_VOWL, kFull},    {METAPATCH_OSC_VEMOR_VFOF, kFull},
    {METAPATCH_OSC_VEMOR_HARM, kFull},    {METAPATCH_OSC_VEMOR_FM, kFull},
    {METAPATCH_OSC_VEMOR_WTBL, kFull},    {METAPATCH_OSC_VEMOR_WMAP, 0.5 * kFull},
    {METAPATCH_OSC_VEMOR_WLIN, kFull},    {METAPATCH_OSC_VEMOR_WTX4, kFull},
};

std::vector<float> tail(const std::vector<float>& x, size_t skip_blocks) {
    return std::vector<float>(x.begin() + long(skip_blocks * SYNTH_DSP_OSC_BLOCK_SIZE), x.end());
}

std::vector<float> render(unsigned type, float note, std::initializer_list<setting> settings, size_t blocks,
                          size_t skip = 0) {
    osc_rig r(type);
    r.set_note(note);
    for (const setting& s : settings) r.record[s.index] = s.value;
    return tail(r.render(blocks), skip);
}

double ratio(const std::vector<float>& x, double hz, double reference_hz) {
    return osc_component(x, hz) / osc_component(x, reference_hz);
}

}  // namespace

TEST(VemorOsc, Note69PlaysA440) {
    // Defaults, except where the defaults add other pitches.
    const struct {
        unsigned type;
        std::vector<setting> settings;
    } cases[] = {
        {METAPATCH_OSC_VEMOR_SUB, {{5, 64}}},
        {METAPATCH_OSC_VEMOR_SUB, {{5, 64}, {6, 1}}},
        {METAPATCH_OSC_VEMOR_CSAW, {}},
        {METAPATCH_OSC_VEMOR_MORPH, {}},
        {METAPATCH_OSC_VEMOR_SAWSQR, {}},
        {METAPATCH_OSC_VEMOR_FOLD, {}},
        {METAPATCH_OSC_VEMOR_SYNC, {}},
        {METAPATCH_OSC_VEMOR_SYNC, {{5, 127}, {6, 1}}},
        {METAPATCH_OSC_VEMOR_X3, {{4, 64}, {5, 64}}},
        {METAPATCH_OSC_VEMOR_X3, {{4, 64}, {5, 64}, {6, 2}}},
        {METAPATCH_OSC_VEMOR_X3, {{4, 64}, {5, 64}, {6, 4}}},
        {METAPATCH_OSC_VEMOR_SAWSWARM, {{4, 0}}},
        {METAPATCH_OSC_VEMOR_SAWCOMB, {}},
        {METAPATCH_OSC_VEMOR_BUZZ, {{5, 0}}},
        {METAPATCH_OSC_VEMOR_ZPDF, {}},
        {METAPATCH_OSC_VEMOR_VOSM, {}},
        {METAPATCH_OSC_VEMOR_VFOF, {}},
        {METAPATCH_OSC_VEMOR_HARM, {}},
        {METAPATCH_OSC_VEMOR_FM, {{4, 0}}},  // the default ratio sits 1/128 semitone under the octave
        {METAPATCH_OSC_VEMOR_WTBL, {}},
        {METAPATCH_OSC_VEMOR_WMAP, {}},
        {METAPATCH_OSC_VEMOR_WLIN, {}},
    };
    for (const auto& c : cases) {
        osc_rig r(c.type);
        for (const setting& s : c.settings) r.record[s.index] = s.value;
        EXPECT_NEAR(osc_fundamental_hz(r.render(1000)), 440.0, 0.1) << c.type << " " << c.settings.size();
    }
}

TEST(VemorOsc, BandLimitedEdgesKeepAliasesDown) {
    // Note 100 (2637 Hz), where a naive sawtooth or square has its strongest alias at about
    // -20 dB and a naive triangle at -42 dB (-47 dB below 12 kHz): the two-sample step
    // corrections keep every edge within the landed sawtooth's limits; the triangle's
    // two-point reading, the sines and the buzz waves stay further down. `divide` names the
    // lowest pitch of the sound (the sub-oscillator's).
    const struct {
        unsigned type;
        std::vector<setting> settings;
        double divide, whole_db, below_12k_db;
    } cases[] = {
        {METAPATCH_OSC_VEMOR_SUB, {{4, 0}, {5, 64}}, 1, -27, -43},
        {METAPATCH_OSC_VEMOR_SUB, {{4, 0}, {5, 0}}, 4, -27, -43},
        {METAPATCH_OSC_VEMOR_SUB, {{4, 0}, {5, 127}}, 2, -27, -43},
        {METAPATCH_OSC_VEMOR_SUB, {{5, 127}, {6, 1}}, 2, -27, -43},
        {METAPATCH_OSC_VEMOR_CSAW, {}, 1, -27, -43},
        {METAPATCH_OSC_VEMOR_CSAW, {{4, 0}, {5, 127}}, 1, -27, -43},
        {METAPATCH_OSC_VEMOR_MORPH, {}, 1, -27, -43},
        {METAPATCH_OSC_VEMOR_MORPH, {{4, 0}, {5, 0}}, 1, -44, -55},  // triangle
        {METAPATCH_OSC_VEMOR_MORPH, {{4, 100}, {5, 0}}, 1, -27, -43},
        {METAPATCH_OSC_VEMOR_SAWSQR, {}, 1, -27, -43},
        {METAPATCH_OSC_VEMOR_SAWSQR, {{5, 0}}, 1, -27, -43},
        {METAPATCH_OSC_VEMOR_SYNC, {{7, 0}}, 1, -27, -43},
        {METAPATCH_OSC_VEMOR_SYNC, {{6, 1}}, 1, -27, -43},
        {METAPATCH_OSC_VEMOR_X3, {{4, 64}, {5, 64}}, 1, -27, -43},
        {METAPATCH_OSC_VEMOR_X3, {{4, 64}, {5, 64}, {6, 1}}, 1, -27, -43},
        {METAPATCH_OSC_VEMOR_X3, {{4, 64}, {5, 64}, {6, 2}}, 1, -44, -55},
        {METAPATCH_OSC_VEMOR_X3, {{4, 64}, {5, 64}, {6, 3}}, 1, -90, -90},
        {METAPATCH_OSC_VEMOR_SAWCOMB, {}, 1, -27, -43},
        {METAPATCH_OSC_VEMOR_BUZZ, {{4, 127}, {5, 0}}, 1, -60, -60},
        {METAPATCH_OSC_VEMOR_BUZZ, {{4, 100}, {5, 0}}, 1, -60, -60},
    };
    const double f0 = osc_note_hz(100.0);
    for (const auto& c : cases) {
        osc_rig r(c.type);
        r.set_note(100.0f);
        for (const setting& s : c.settings) r.record[s.index] = s.value;
        const std::vector<float> x = r.render(2000);
        EXPECT_LT(osc_alias_db(x, f0 / c.divide), c.whole_db) << c.type << " " << c.settings.size();
        EXPECT_LT(osc_alias_db(x, f0 / c.divide, 12000.0), c.below_12k_db) << c.type << " " << c.settings.size();
    }
    // The seven sawtooths of SAWSWARM, started in phase so that their fundamentals add up.
    std::vector<uint32_t> zeros(DSP_RANDOM_POOL_SIZE, 0u);
    dsp_random_test_fill(zeros.data());
    osc_rig swarm(METAPATCH_OSC_VEMOR_SAWSWARM);
    swarm.set_note(100.0f);
    swarm.record[4] = 0;
    swarm.record[5] = 0;  // the high-pass 64 semitones below the note: open
    const std::vector<float> x = swarm.render(2000);
    EXPECT_LT(osc_alias_db(x, f0), -27);
    EXPECT_LT(osc_alias_db(x, f0, 12000.0), -43);
}

TEST(VemorOsc, MappedWaveformBytesSelectTheSquare) {
    // The waveform selectors are read as raw bytes: a mapped byte matches no waveform, whatever
    // its entry holds.
    for (unsigned type : {METAPATCH_OSC_VEMOR_SUB, METAPATCH_OSC_VEMOR_SYNC, METAPATCH_OSC_VEMOR_X3}) {
        const std::vector<float> square = render(type, 57.0f, {{5, 100}, {6, 0}}, 200);
        EXPECT_NE(render(type, 57.0f, {{5, 100}, {6, 1}}, 200), square) << type;
        for (float held : {1.0f, 3.0f, 127.0f}) {
            osc_rig r(type);
            r.set_note(57.0f);
            r.record[5] = 100;
            r.map_param(6, 3, held);
            EXPECT_EQ(r.render(200), square) << type << " " << held;
        }
    }
}

TEST(VemorSub, SubLevelAndOctave) {
    // The sub-oscillator's square against the main waveform's fundamental, at a 50 % pulse:
    // two octaves down at full level (0), silent at 64, one octave down at full level (127).
    // At full level both weigh half.
    const double saw_fundamental = (2.0 / M_PI) * std::cos(M_PI / 64.0);  // two sawtooths 1/64 apart
    const struct {
        unsigned char sub, waveform;
        double sub_divide;  // where the sub would play
        double sub_weight;  // its share of the mix (0: silent)
    } cases[] = {
        {0, 0, 4, 0.5},   {32, 0, 4, 0.25}, {64, 0, 4, 0.0},  {64, 0, 2, 0.0},
        {96, 0, 2, 0.25}, {127, 0, 2, 0.5}, {127, 0, 4, 0.0}, {127, 1, 2, 0.5},
    };
    const double f0 = osc_note_hz(60.0);
    for (const auto& c : cases) {
        const std::vector<float> x =
            render(METAPATCH_OSC_VEMOR_SUB, 60.0f, {{4, 0}, {5, c.sub}, {6, c.waveform}}, 2000, 500);
        const double main = c.waveform ? saw_fundamental : 4.0 / M_PI;
        EXPECT_NEAR(osc_component(x, f0 / c.sub_divide), 4.0 / M_PI * c.sub_weight, 0.01)
            << int(c.sub) << " " << int(c.waveform);
        const double main_weight = c.sub == 64 ? 1.0 : 1.0 - (c.sub == 32 || c.sub == 96 ? 0.25 : 0.5);
        EXPECT_NEAR(osc_component(x, f0), main * main_weight, 0.01) << int(c.sub) << " " << int(c.waveform);
    }
}

// Harmonic h over the fundamental of a pulse that is low for `low` of its period.
double pulse_harmonic(double low, int h) { return std::fabs(std::sin(h * M_PI * low) / (h * std::sin(M_PI * low))); }

TEST(VemorMorph, RegionsAndTheNarrowestPulse) {
    // Tone 0 leaves the mix unfiltered and undriven. The pulse region's square is low for
    // 2^31 - (min(3v - 2 mod 65536, 32000) << 16) of 2^32, v = 32767 x waveform / 128.
    const double at86 = double(0x80000000u - (507u << 16)) / 4294967296.0;
    const double at127 = double(0x80000000u - (32000u << 16)) / 4294967296.0;  // 1.2 %
    const struct {
        unsigned char waveform;
        double h2, h3, mean;
    } cases[] = {
        {0, 0.0, 1.0 / 9, 0.0},      // triangle
        {43, 0.5, 1.0 / 3, 0.0077},  // sawtooth, with a trace of the (never narrowed) square's high level
        {86, pulse_harmonic(at86, 2), pulse_harmonic(at86, 3), 1.0 - 2.0 * at86},  // square
        {127, pulse_harmonic(at127, 2), pulse_harmonic(at127, 3), 1.0 - 2.0 * at127},
    };
    const double f0 = osc_note_hz(45.0);
    for (const auto& c : cases) {
        const std::vector<float> x = render(METAPATCH_OSC_VEMOR_MORPH, 45.0f, {{4, c.waveform}, {5, 0}}, 3000, 1000);
        EXPECT_NEAR(ratio(x, 2 * f0, f0), c.h2, 0.01) << int(c.waveform);
        EXPECT_NEAR(ratio(x, 3 * f0, f0), c.h3, 0.01) << int(c.waveform);
        EXPECT_NEAR(osc_measure(x).mean, c.mean, 0.002) << int(c.waveform);
    }
    // Between the regions' thresholds the square keeps the width it last had: none in a new
    // oscillator (a constant high level, half of the mix), about half the period once the
    // waveform has been in the pulse region.
    osc_rig fresh(METAPATCH_OSC_VEMOR_MORPH), used(METAPATCH_OSC_VEMOR_MORPH);
    for (osc_rig* r : {&fresh, &used}) r->record[5] = 0;
    used.record[4] = 100;
    used.render(500);
    used.record[4] = 64;
    EXPECT_NEAR(osc_measure(tail(fresh.render(2000), 1000)).mean, 0.5, 0.01);
    EXPECT_LT(std::fabs(osc_measure(tail(used.render(2000), 1000)).mean), 0.1);
}

TEST(VemorCsaw, NotchNeverNarrowerThanEightIncrements) {
    // At note 69 eight increments are wider than the notch of the lowest bytes: all of them
    // play the same notch, and a wider one differs.
    const std::vector<float> narrowest = render(METAPATCH_OSC_VEMOR_CSAW, 69.0f, {{4, 0}}, 300);
    for (unsigned char notch : {1, 5, 10})
        EXPECT_EQ(render(METAPATCH_OSC_VEMOR_CSAW, 69.0f, {{4, notch}}, 300), narrowest) << int(notch);
    EXPECT_NE(render(METAPATCH_OSC_VEMOR_CSAW, 69.0f, {{4, 40}}, 300), narrowest);
    // The notch holds the wave flat after each reset for those eight samples (less the ones
    // the step corrections touch).
    const std::vector<float> x = tail(narrowest, 200);
    size_t resets = 0, flat_runs = 0;
    for (size_t i = 1; i + 12 < x.size(); ++i) {
        if (!(x[i] < x[i - 1] - 0.1f)) continue;  // a reset
        ++resets;
        size_t run = 1, longest = 1;
        for (size_t k = i + 1; k < i + 12; ++k) {
            run = x[k] == x[k - 1] ? run + 1 : 1;
            longest = std::max(longest, run);
        }
        flat_runs += longest >= 6 && longest <= 8;
        i += 12;
    }
    EXPECT_GE(resets, 40u);  // 100 ms at 440 Hz
    EXPECT_EQ(flat_runs, resets);
}

TEST(VemorSync, SlaveFollowsTheMasterAndStaysBelowItsLimit) {
    // `sync` 0: the slave runs at the master's frequency, so it sounds like the master.
    for (unsigned char waveform : {0, 1}) {
        const std::vector<float> master =
            render(METAPATCH_OSC_VEMOR_SYNC, 45.0f, {{4, 0}, {5, 0}, {6, waveform}}, 3000, 1000);
        const std::vector<float> slave =
            render(METAPATCH_OSC_VEMOR_SYNC, 45.0f, {{4, 0}, {5, 127}, {6, waveform}}, 3000, 1000);
        const double f0 = osc_note_hz(45.0);
        EXPECT_NEAR(osc_fundamental_hz(slave), f0, 0.1) << int(waveform);
        for (int h = 1; h <= 5; ++h)
            EXPECT_NEAR(osc_component(slave, h * f0), osc_component(master, h * f0), 0.01) << int(waveform) << " " << h;
    }
    // The slave's frequency is held to 0.95 cycles per sample: at note 100 every ratio from
    // about 18 up plays the same slave.
    for (unsigned char waveform : {0, 1}) {
        const std::vector<float> a =
            render(METAPATCH_OSC_VEMOR_SYNC, 100.0f, {{4, 100}, {5, 127}, {6, waveform}}, 3000, 2000);
        const std::vector<float> b =
            render(METAPATCH_OSC_VEMOR_SYNC, 100.0f, {{4, 127}, {5, 127}, {6, waveform}}, 3000, 2000);
        const std::vector<float> c =
            render(METAPATCH_OSC_VEMOR_SYNC, 100.0f, {{4, 60}, {5, 127}, {6, waveform}}, 3000, 2000);
        EXPECT_EQ(a, b) << int(waveform);
        EXPECT_NE(a, c) << int(waveform);
        EXPECT_LE(osc_measure(a).peak, 0.75 * kFull);
    }
}

TEST(VemorX3, IntervalsAndDetune) {
    // Sines: each voice's component stands alone at 21/64 of full scale.
    const double amp = 21.0 / 64.0;
    const struct {
        unsigned char pitch2, pitch3, detune;
        double offset2, offset3;
    } cases[] = {
        {52, 76, 64, -12.0, 12.0}, {71, 57, 64, 7.0, -7.0},   {64, 64, 127, -0.5, 0.5},
        {64, 64, 0, 0.5, -0.5},    {58, 69, 96, -6.25, 5.25},
    };
    for (const auto& c : cases) {
        const std::vector<float> x =
            render(METAPATCH_OSC_VEMOR_X3, 57.0f, {{4, c.pitch2}, {5, c.pitch3}, {6, 3}, {7, c.detune}}, 3000, 1000);
        for (double offset : {0.0, c.offset2, c.offset3})
            EXPECT_NEAR(osc_component(x, osc_note_hz(57.0 + offset)), amp, 0.01)
                << int(c.pitch2) << " " << int(c.pitch3) << " " << int(c.detune) << " at " << offset;
    }
    // A new X3 starts in unison and glides its voices out to their intervals over its first
    // blocks: two octaves below note 93 is not reached in blocks 2 to 4 (the first glides
    // the note itself up from note 1), and is held later.
    for (unsigned char waveform : {2, 3}) {
        osc_rig r(METAPATCH_OSC_VEMOR_X3);
        r.set_note(93.0f);
        r.record[4] = 40;
        r.record[5] = 64;
        r.record[6] = waveform;
        r.render(1);
        const std::vector<float> early = r.render(3);
        const std::vector<float> later = tail(r.render(300), 200);
        EXPECT_LT(osc_component(early, 440.0), 0.05) << int(waveform);
        EXPECT_GT(osc_component(later, 440.0), 0.25) << int(waveform);
    }
}

TEST(VemorSawswarm, DetuneFloorAndFilterRange) {
    // In phase, the seven sawtooths (-4096..4095 each) add up to a fundamental of
    // 7 x 4096 x 2/pi x 5.340739e-05. The high-pass sits 64 semitones below the note at 0, at
    // the note at 43, 16 semitones above at 64 and 64 above at 127.
    const double full = 7.0 * 4096.0 * (2.0 / M_PI) * 5.340739e-05;
    const struct {
        unsigned char filter;
        double low, high;  // of the fundamental over `full`
    } cases[] = {{0, 0.97, 1.01}, {43, 0.15, 0.4}, {64, 0.05, 0.2}, {127, 0.0, 0.01}};
    std::vector<uint32_t> zeros(DSP_RANDOM_POOL_SIZE, 0u);
    for (const auto& c : cases) {
        dsp_random_test_fill(zeros.data());
        const std::vector<float> x = render(METAPATCH_OSC_VEMOR_SAWSWARM, 40.0f, {{4, 0}, {5, c.filter}}, 3000, 1000);
        const double fundamental = osc_component(x, osc_note_hz(40.0)) / full;
        EXPECT_GE(fundamental, c.low) << int(c.filter);
        EXPECT_LE(fundamental, c.high) << int(c.filter);
    }
    // `detune` 0 still spreads the sawtooths (up to 0.015 % above the note): in phase at the
    // start, they drift apart and back, and the level of a high note beats.
    dsp_random_test_fill(zeros.data());
    const std::vector<float> x = render(METAPATCH_OSC_VEMOR_SAWSWARM, 110.0f, {{4, 0}, {5, 0}}, 4000, 100);
    double lowest = 1e9, highest = 0.0;
    for (size_t w = 0; w + 4800 <= x.size(); w += 4800) {
        const double rms = osc_measure(x.data() + w, 4800).rms;
        lowest = std::min(lowest, rms);
        highest = std::max(highest, rms);
    }
    EXPECT_GT(highest / lowest, 1.5);
}

TEST(VemorSawswarm, SamePoolWordsPlayTheSameSwarm) {
    std::vector<uint32_t> words(DSP_RANDOM_POOL_SIZE), other(DSP_RANDOM_POOL_SIZE);
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = uint32_t(i * 2654435761u + 12345u);
        other[i] = uint32_t(i * 40503u + 777u);
    }
    const auto play = [](const std::vector<uint32_t>& pool) {
        dsp_random_test_fill(pool.data());
        return render(METAPATCH_OSC_VEMOR_SAWSWARM, 57.0f, {}, 500);
    };
    const std::vector<float> a = play(words);
    EXPECT_EQ(play(words), a);
    EXPECT_NE(play(other), a);
}

TEST(VemorSawcomb, FeedbackCentreIsTheMeanOfTheSawAndOneDelayedCopy) {
    // Feedback 64: no feedback. Tuned to the note, the copy is a period late and adds to the
    // sawtooth; an octave up it is half a period late and cancels the odd harmonics.
    const double f0 = osc_note_hz(45.0), saw = 2.0 / M_PI;
    const struct {
        unsigned char tuning;
        double h1, h2, h3;
    } cases[] = {{64, saw, saw / 2, saw / 3}, {76, 0.0, saw / 2, 0.0}};
    for (const auto& c : cases) {
        const std::vector<float> x = render(METAPATCH_OSC_VEMOR_SAWCOMB, 45.0f, {{4, c.tuning}, {5, 64}}, 3000, 1000);
        EXPECT_NEAR(osc_component(x, f0), c.h1, 0.01) << int(c.tuning);
        EXPECT_NEAR(osc_component(x, 2 * f0), c.h2, 0.01) << int(c.tuning);
        EXPECT_NEAR(osc_component(x, 3 * f0), c.h3, 0.01) << int(c.tuning);
    }
}

TEST(VemorSawcomb, DelayIsThePeriodOfTheCombPitchWithinItsLimits) {
    // The kernel without feedback is the sawtooth plus a copy read at the comb's period:
    // about 3.6 samples from 128 semitones on, and never more than 8192 samples.
    const struct {
        float note, offset;
        double delay;  // samples
    } cases[] = {
        {40.0f, 12.0f, 48000.0 / osc_note_hz(52.0)},
        {100.0f, 40.0f, 48000.0 / osc_note_hz(128.0)},
        {127.0f, 60.0f, 48000.0 / osc_note_hz(128.0)},
        {10.0f, -10.5f, 48000.0 / osc_note_hz(-0.5)},
        {1.0f, -12.0f, 8192.0},
        // Far below the keyboard the octave shift wraps and leaves a delay of almost nothing,
        // so the line is read where it is about to be written: 8192 samples back.
        {1.0f, -40.0f, 8192.0},
    };
    for (const auto& c : cases) {
        static dsp_vemor_sawcomb comb;
        comb = dsp_vemor_sawcomb();
        const float frequency = synth_dsp_osc_frequency(c.note);
        comb.frequency = frequency;
        comb.offset = c.offset;
        comb.feedback = 0;
        comb.comb_pitch = int32_t((c.offset + c.note) * 128.0f);  // already settled
        vemor_core_state saw;
        const uint32_t increment = vemor_increment(frequency);
        std::vector<double> half;  // the sawtooth as the line holds it
        std::vector<float> out(20000);
        double worst = 0.0;
        for (size_t b = 0; b + 48 <= out.size(); b += 48) {
            comb.process(out.data() + b, 48, c.note);
            for (size_t k = b; k < b + 48; ++k) {
                const int32_t v = vemor_saw_core(saw, increment);
                half.push_back(double(v >> 1));
                // The line holds zeros before the first sample.
                const double at = double(k) - c.delay, i = std::floor(at);
                const auto line = [&](double j) { return j < 0.0 ? 0.0 : half[size_t(j)]; };
                const double copy = line(i) + (line(i + 1.0) - line(i)) * (at - i);
                const double expected = (copy + double(v >> 1)) * SYNTH_DSP_OSC_SAMPLE_SCALE;
                worst = std::max(worst, std::fabs(double(out[k]) - expected));
            }
        }
        // A sample or two around each reset of the copy and the rounding of the fraction.
        EXPECT_LT(worst, 0.02) << c.note << " " << c.offset;
    }
}

TEST(VemorBuzz, WaveSelection) {
    const struct {
        float note;
        unsigned char waveform;
        int harmonic;
        double ratio;  // of that harmonic over the fundamental
    } cases[] = {
        // A pure sine at every pitch from `waveform` 0.
        {30.0f, 0, 2, 0.0},
        {30.0f, 0, 5, 0.0},
        {60.0f, 0, 3, 0.0},
        {100.0f, 0, 2, 0.0},
        // Note 60 at 127: halfway between 81 and 51 equal harmonics.
        {60.0f, 127, 30, 1.0},
        {60.0f, 127, 51, 1.0},
        {60.0f, 127, 60, (1.0 / 81) / (1.0 / 81 + 1.0 / 51)},
        {60.0f, 127, 81, (1.0 / 81) / (1.0 / 81 + 1.0 / 51)},
        {60.0f, 127, 84, 0.0},
        // Lower waveform values move towards the sine: 96 puts note 60 halfway between 12
        // and 8 harmonics.
        {60.0f, 96, 8, 1.0},
        {60.0f, 96, 12, (1.0 / 12) / (1.0 / 12 + 1.0 / 8)},
        {60.0f, 96, 16, 0.0},
    };
    // Reading a 256-point wave with linear interpolation lowers harmonic h by sinc^2(h / 256).
    const auto interpolation = [](int h) {
        const double x = M_PI * h / 256.0;
        return std::pow(std::sin(x) / x, 2.0);
    };
    for (const auto& c : cases) {
        const std::vector<float> x = render(METAPATCH_OSC_VEMOR_BUZZ, c.note, {{4, c.waveform}, {5, 0}}, 2000, 1000);
        const double f0 = osc_note_hz(c.note);
        EXPECT_NEAR(ratio(x, c.harmonic * f0, f0), c.ratio * interpolation(c.harmonic), 0.01)
            << c.note << " " << int(c.waveform) << " h" << c.harmonic;
    }
    // Note 127 at 127 plays the single sine too: nothing but the fundamental below Nyquist.
    const std::vector<float> top = render(METAPATCH_OSC_VEMOR_BUZZ, 127.0f, {{4, 127}, {5, 0}}, 2000);
    EXPECT_LT(osc_alias_db(top, osc_note_hz(127.0)), -60.0);
    // `detune` puts the second sum up to a semitone above the first (127/128 of one, as the
    // smoothed value stops a step short of 1), each at half the level.
    for (unsigned char detune : {32, 127}) {
        const std::vector<float> x = render(METAPATCH_OSC_VEMOR_BUZZ, 69.0f, {{4, 0}, {5, detune}}, 2000, 1000);
        // (The two sit a few hertz apart: some of each leaks into the other's measure.)
        EXPECT_NEAR(osc_component(x, 440.0), 0.5, 0.02) << int(detune);
        EXPECT_NEAR(osc_component(x, osc_note_hz(69.0 + std::min(detune, (unsigned char)126) / 128.0)), 0.5, 0.02)
            << int(detune);
    }
}

TEST(VemorOsc, SweepOverEveryNoteAndParameterByteStaysFiniteAndBounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float pitches[] = {-1000.0f, nan, inf, -inf, 1e9f};
    const float modulations[] = {-5.0f, 300.0f, nan, inf, -inf, 127.0f, 0.0f, 64.5f};
    for (const type_bound& c : kTypes) {
        osc_rig r(c.type);
        const size_t blocks = 60000;  // 60 s
        osc_stats worst;
        for (size_t b = 0; b < blocks; ++b) {
            // Notes glide over the whole keyboard and beyond; now and then a pitch source
            // holds something no note can be.
            float note = -10.0f + float(b % 1500) * (150.0f / 1500.0f);
            if (b % 997 == 0) note = pitches[(b / 997) % std::size(pitches)];
            r.set_note(note);
            if (b % 20 == 0) {
                // Each of the parameter bytes 1..7 goes through all 256 values (mapped markers
                // included) while the others hold an extreme, the centre or a mapping.
                const size_t k = b / 20;
                const unsigned char others[] = {0, 127, 64, 0x80, 0x9F, 0xA0, 1, 126};
                for (unsigned i = 1; i < SYNTH_DSP_OSC_RECORD_SIZE; ++i)
                    r.record[i] = others[(k / 7 + i * 5) % std::size(others)];
                r.record[1 + k % 7] = (unsigned char)((k / 7) % 256);
                if (k % 3 == 0) r.record[1] = 1;  // also play the swept note
                for (size_t e = 0; e < r.modulation.size(); ++e)
                    r.modulation[e] = modulations[(k + e) % std::size(modulations)];
            }
            const osc_stats s = osc_measure(r.block(), SYNTH_DSP_OSC_BLOCK_SIZE);
            worst.non_finite += s.non_finite;
            worst.peak = std::max(worst.peak, s.peak);
        }
        EXPECT_EQ(worst.non_finite, 0u) << c.type;
        EXPECT_LE(worst.peak, c.bound) << c.type;
    }
}

TEST(VemorOsc, FuzzOfBytesModulationAndPitch) {
    // Random parameter bytes, mapped markers, modulation values and pitch sources, with the
    // oscillator rebuilt now and then; run under the sanitizers as test_osc_asan.
    std::mt19937 rng(20261226u);
    std::uniform_int_distribution<int> byte(0, 255), coin(0, 15);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f), range(-20.0f, 150.0f);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::denorm_min(),
                              -0.0f,
                              1e38f};
    const auto value = [&]() {
        switch (coin(rng) % 4) {
            case 0:
                return specials[size_t(byte(rng)) % std::size(specials)];
            case 1:
                return wide(rng);
            default:
                return range(rng);
        }
    };
    for (const type_bound& c : kTypes) {
        osc_stats worst;
        for (int round = 0; round < 8; ++round) {
            osc_rig r(c.type);
            for (int b = 0; b < 1500; ++b) {
                if (coin(rng) == 0)
                    for (unsigned i = 1; i < SYNTH_DSP_OSC_RECORD_SIZE; ++i) r.record[i] = (unsigned char)byte(rng);
                if (coin(rng) < 4) r.record[1 + size_t(byte(rng)) % 19] = (unsigned char)byte(rng);
                if (coin(rng) < 4) r.modulation[size_t(byte(rng)) % r.modulation.size()] = value();
                if (coin(rng) < 4) r.pitch_sources[size_t(byte(rng)) % r.pitch_sources.size()] = value();
                r.use_own_record = coin(rng) == 0;
                if (r.use_own_record) r.own_record[1 + size_t(byte(rng)) % 3] = (unsigned char)byte(rng);
                const osc_stats s = osc_measure(r.block(), SYNTH_DSP_OSC_BLOCK_SIZE);
                worst.non_finite += s.non_finite;
                worst.peak = std::max(worst.peak, s.peak);
            }
        }
        EXPECT_EQ(worst.non_finite, 0u) << c.type;
        EXPECT_LE(worst.peak, c.bound) << c.type;
    }
}
