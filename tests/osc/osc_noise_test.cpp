// The noise oscillators as a voice plays them: white noise over its whole range, the
// filtered and resonant noises' filters at the note, the clocked random samples' levels,
// clock, cycle and seed, the granular cloud, the particles' resonances and density floor,
// the data signal's carrier and frame, and the toy's clock hold and bit crushing.
#include "osc_harness.h"

#include "engine/oscillators/synth_dsp_osc_noise.h"
#include "patch/dsp_random_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace {

// Fills the random pool with words[i] = word(i) for its next 768 draws; later refills follow
// a fixed sequence.
void fill_pool(const std::function<uint32_t(size_t)>& word) {
    std::array<uint32_t, 768> words{};
    for (size_t i = 0; i < words.size(); ++i) words[i] = word(i);
    dsp_random_test_deterministic(777);
    dsp_random_test_fill(words.data());
}

std::vector<float> tail(const std::vector<float>& x, size_t skip_blocks) {
    return std::vector<float>(x.begin() + long(skip_blocks * SYNTH_DSP_OSC_BLOCK_SIZE), x.end());
}

// Strikes or triggers in the next block through the gate's rising edge.
std::vector<float> triggered_block(osc_rig& r) {
    r.gate_rising = true;
    std::vector<float> x = r.render(1);
    r.gate_rising = false;
    return x;
}

}  // namespace

TEST(OscWhiteNoise, WordsSpanMinusOneToOneWithRoundingToNearest) {
    const struct {
        uint32_t word;
        float value;
    } cases[] = {
        {0u, -1.0f}, {1u, -1.0f}, {0x40000000u, -0.5f}, {0x80000000u, 0.0f}, {0xC0000000u, 0.5f},
        // From 2^32 - 128 on the word rounds up to 2^32 as a float.
        {0xFFFFFF80u, 1.0f}, {0xFFFFFFFFu, 1.0f},
    };
    fill_pool([&](size_t i) { return cases[i % std::size(cases)].word; });
    osc_rig r(METAPATCH_OSC_NOISE);
    const float* x = r.block();
    for (size_t i = 0; i < SYNTH_DSP_OSC_BLOCK_SIZE; ++i)
        EXPECT_EQ(x[i], cases[i % std::size(cases)].value) << std::hex << cases[i % std::size(cases)].word;
    fill_pool([](size_t) { return 0xFFFFFF7Fu; });
    const float below = r.block()[0];
    EXPECT_LT(below, 1.0f);
    EXPECT_GT(below, 0.9999f);
}

TEST(OscWhiteNoise, UniformFlatAndIgnoresPitch) {
    osc_rig r(METAPATCH_OSC_NOISE);
    r.set_note(1.0f);
    const std::vector<float> x = osc_render_random(r, 4000);
    const osc_stats s = osc_measure(x);
    EXPECT_NEAR(s.mean, 0.0, 0.01);
    EXPECT_NEAR(s.rms, 1.0 / std::sqrt(3.0), 0.005);
    EXPECT_LE(s.peak, 1.0);
    // Equal power in equal bands from the bass to the top.
    const std::vector<double> p = osc_power_spectrum(x);
    const double low = osc_spectrum_band(p, 100.0, 2100.0), high = osc_spectrum_band(p, 20000.0, 22000.0);
    EXPECT_NEAR(low / high, 1.0, 0.1);
}

TEST(OscNois, ModesCrossFadeLowBandAndHighPassAtTheNote) {
    const struct {
        unsigned char mode;
        double below_over_above_db;  // power density below the cutoff against above it
    } cases[] = {{0, 20.0}, {127, -12.0}};  // (the soft clipper spreads some of the highs down)
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_VEMOR_NOIS);
        r.record[4] = 64;
        r.record[5] = c.mode;
        r.set_note(81.0f);  // 880 Hz
        const std::vector<double> p = osc_power_spectrum(tail(osc_render_random(r, 3000), 100));
        // Power density two octaves and more below the cutoff and above it.
        const double below = osc_spectrum_band(p, 100.0, 220.0) / 120.0;
        const double above = osc_spectrum_band(p, 3500.0, 9000.0) / 5500.0;
        const double db = 10.0 * std::log10(below / above);
        if (c.below_over_above_db > 0)
            EXPECT_GT(db, c.below_over_above_db) << int(c.mode);
        else
            EXPECT_LT(db, c.below_over_above_db) << int(c.mode);
    }
    // Band-pass in the middle: a resonant peak at the note, moving with it.
    for (float note : {57.0f, 69.0f, 81.0f}) {
        osc_rig r(METAPATCH_OSC_VEMOR_NOIS);
        r.record[5] = 64;
        r.set_note(note);
        const std::vector<double> p = osc_power_spectrum(tail(osc_render_random(r, 6000), 100), 16384);
        const double hz = osc_note_hz(note);
        EXPECT_NEAR(osc_spectrum_peak_hz(p, 50.0, 10000.0), hz, hz * 0.03) << note;
    }
}

TEST(OscTwnq, TwoResonancesAtTheNoteAndThePeakDistance) {
    const struct {
        float note;
        unsigned char distance;
        double semitones;  // of the second peak above the note
    } cases[] = {{57.0f, 64, 0.0}, {69.0f, 64, 0.0}, {45.0f, 96, 32.0}, {57.0f, 96, 32.0}};
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_VEMOR_TWNQ);
        r.record[4] = 127;
        r.record[5] = c.distance;
        r.set_note(c.note);
        const std::vector<double> p = osc_power_spectrum(tail(osc_render_random(r, 6000), 100), 16384);
        const double f1 = osc_note_hz(c.note), f2 = osc_note_hz(c.note + c.semitones);
        EXPECT_NEAR(osc_spectrum_peak_hz(p, f1 / 1.3, f1 * 1.3), f1, f1 * 0.03) << c.note << " " << int(c.distance);
        EXPECT_NEAR(osc_spectrum_peak_hz(p, f2 / 1.3, f2 * 1.3), f2, f2 * 0.03) << c.note << " " << int(c.distance);
        // The resonance stands well above the noise floor between and around the peaks.
        const double peak = osc_spectrum_band(p, f1 * 0.98, f1 * 1.02) / (f1 * 0.04);
        const double off = osc_spectrum_band(p, f1 * 1.4, f1 * 1.6) / (f1 * 0.2);
        EXPECT_GT(10.0 * std::log10(peak / off), 15.0) << c.note << " " << int(c.distance);
    }
}

namespace {

// The distinct values of a signal.
std::set<float> levels_of(const std::vector<float>& x) { return std::set<float>(x.begin(), x.end()); }

// Shortest run of equal samples between two changes.
size_t shortest_run(const std::vector<float>& x) {
    size_t best = x.size(), run = 0;
    bool started = false;
    for (size_t i = 1; i < x.size(); ++i) {
        ++run;
        if (x[i] != x[i - 1]) {
            if (started) best = std::min(best, run);
            started = true;
            run = 0;
        }
    }
    return best;
}

}  // namespace

TEST(OscClkn, QuantizationSetsTheNumberOfLevels) {
    const struct {
        unsigned char quantization;
        size_t levels;
    } cases[] = {{0, 2}, {64, 16}, {127, 32}};
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_VEMOR_CLKN);
        r.record[4] = 0;  // the longest cycle
        r.record[5] = c.quantization;
        r.set_note(100.0f);
        const std::vector<float> x = tail(r.render(3000), 200);
        const std::set<float> levels = levels_of(x);
        EXPECT_EQ(levels.size(), c.levels) << int(c.quantization);
        // Each level sits in the middle of its step.
        const double step = 65536.0 / double(c.levels);
        for (float v : levels) {
            const double s = std::round(double(v) / SYNTH_DSP_OSC_SAMPLE_SCALE);
            EXPECT_NEAR(std::fmod(s + 65536.0 - step / 2, step), 0.0, 1e-6) << int(c.quantization) << " " << s;
        }
    }
    // Two levels: half scale either way.
    osc_rig r(METAPATCH_OSC_VEMOR_CLKN);
    r.record[5] = 0;
    const std::set<float> two = levels_of(tail(r.render(500), 100));
    EXPECT_EQ(two, (std::set<float>{-16384 * SYNTH_DSP_OSC_SAMPLE_SCALE, 16384 * SYNTH_DSP_OSC_SAMPLE_SCALE}));
}

TEST(OscClkn, ClockRunsThreeOctavesAboveTheNote) {
    for (float note : {33.0f, 45.0f, 57.0f}) {
        osc_rig r(METAPATCH_OSC_VEMOR_CLKN);
        r.record[4] = 127;
        r.record[5] = 127;
        r.set_note(note);
        const size_t run = shortest_run(tail(r.render(1000), 100));
        // The remainder of each wrap is dropped: a whole number of samples per clock.
        const double period = 48000.0 / (8.0 * osc_note_hz(note));
        EXPECT_GE(double(run), std::floor(period)) << note;
        EXPECT_LE(double(run), std::ceil(period) + 1.0) << note;
    }
}

TEST(OscClkn, CycleRepeatsAndATriggerReseedsIt) {
    // The shortest cycle at its clock: the sequence of values repeats exactly.
    auto period_of = [](const std::vector<float>& x) {
        for (size_t lag = 1; lag < 4000; ++lag) {
            bool same = true;
            for (size_t i = 0; i < 8000 && same; ++i) same = x[i] == x[i + lag];
            if (same) return lag;
        }
        return size_t(0);
    };
    osc_rig r(METAPATCH_OSC_VEMOR_CLKN);
    r.record[4] = 127;
    r.record[5] = 127;
    r.set_note(57.0f);
    const std::vector<float> x = tail(r.render(600), 200);
    const size_t lag = period_of(x);
    const size_t clock = shortest_run(x);
    ASSERT_GT(lag, 0u);
    // ceil(2^32 / ci) clock ticks a cycle, ci twice the increment of the cycle pitch.
    const double ci = 2.0 * 4294967296.0 * 440.0 * std::pow(2.0, (12123.0 / 128.0 - 69.0) / 12.0) / 48000.0;
    EXPECT_EQ(lag % clock, 0u);
    EXPECT_NEAR(double(lag / clock), std::ceil(4294967296.0 / ci), 1.0);

    // A new oscillator always plays the same cycle; a trigger takes a word of the pool as
    // the new seed, whose low 16 bits then open every cycle.
    osc_rig twin(METAPATCH_OSC_VEMOR_CLKN);
    twin.record = r.record;
    twin.set_note(57.0f);
    fill_pool([](size_t i) { return i * 977u + 1u; });
    EXPECT_EQ(tail(twin.render(600), 200), x);
    fill_pool([](size_t) { return 0x12345u; });
    triggered_block(twin);
    const std::vector<float> y = tail(twin.render(600), 200);
    EXPECT_NE(y, x);
    EXPECT_EQ(period_of(y), lag);
    const int32_t seeded = 0x2345 - 0x2345 % 2048 + 1024;
    EXPECT_TRUE(levels_of(y).count(float(seeded) * SYNTH_DSP_OSC_SAMPLE_SCALE));
}

TEST(OscClkn, CycleLengthZeroRestartsAtPitchMinusOne) {
    // The cycle pitch -1 (below note 0) still moves the cycle counter, so the sequence
    // restarts after about 2^32 / ci clock ticks.
    osc_rig r(METAPATCH_OSC_VEMOR_CLKN);
    r.record[4] = 0;
    r.record[5] = 127;
    r.set_note(105.0f);
    const std::vector<float> x = tail(r.render(2000), 200);
    const size_t clock = shortest_run(x);
    const double ci = 2.0 * 4294967296.0 * 440.0 * std::pow(2.0, (-1.0 / 128.0 - 69.0) / 12.0) / 48000.0;
    const double ticks = 4294967296.0 / ci;
    size_t found = 0;
    for (size_t m = size_t(ticks) - 2; m <= size_t(ticks) + 2; ++m) {
        const size_t lag = m * clock;
        ASSERT_LT(lag + 20000, x.size());
        size_t same = 0;
        for (size_t i = 0; i < 20000; ++i) same += x[i] == x[i + lag];
        if (same == 20000) found = m;
    }
    EXPECT_NEAR(double(found), ticks, 1.5);
}

TEST(OscClou, GrainsPlayTheNoteWithoutRandomization) {
    // A pool of zero words starts every free grain at once at the note's own increment;
    // the grains' phases run on between their lives, so every stretch is one sinusoid.
    osc_rig r(METAPATCH_OSC_VEMOR_CLOU);
    r.record[4] = 0;
    std::vector<float> x;
    for (int b = 0; b < 20000; ++b) {
        fill_pool([](size_t) { return 0u; });
        r.render(1, x);
    }
    EXPECT_NEAR(osc_zero_crossing_hz(tail(x, 100), 440.0), 440.0, 0.1);
    EXPECT_GT(osc_measure(x).rms, 0.1);
}

TEST(OscClou, RandomizationSpreadsTheGrainsAboveTheNote) {
    const struct {
        unsigned char randomization;
        double min_above, max_above;  // power 550..1400 Hz against 400..480 Hz
    } cases[] = {{0, 0.0, 0.05}, {127, 1.0, 1e9}};
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_VEMOR_CLOU);
        r.record[4] = 0;
        r.record[5] = c.randomization;
        const std::vector<double> p = osc_power_spectrum(tail(osc_render_random(r, 6000), 100), 16384);
        const double above = osc_spectrum_band(p, 550.0, 1400.0) / osc_spectrum_band(p, 400.0, 480.0);
        EXPECT_GE(above, c.min_above) << int(c.randomization);
        EXPECT_LE(above, c.max_above) << int(c.randomization);
    }
}

TEST(OscClou, DensitySetsTheGrainLength) {
    // A single grain at density 0 lasts 1024 samples; full density 64.
    const struct {
        unsigned char density;
        size_t grain;
    } cases[] = {{0, 1024}, {127, 64}};
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_VEMOR_CLOU);
        r.record[4] = c.density;
        r.render(200);
        // A pool that starts no grain: every grain ends, then silence.
        fill_pool([](size_t) { return 0xFFFFu; });
        r.render(30);
        fill_pool([](size_t i) { return i == 0 ? 0u : 0xFFFFu; });  // grain 0 starts, no other
        const std::vector<float> x = r.render(40);
        size_t first = x.size(), last = 0;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0.0f) {
                first = std::min(first, i);
                last = i;
            }
        ASSERT_LT(first, x.size()) << int(c.density);
        // The window's first and last few entries round to silence.
        EXPECT_NEAR(double(last - first + 1), double(c.grain), double(c.grain) / 64.0 + 6.0) << int(c.density);
    }
}

TEST(OscPrtc, ResonancesFollowTheNote) {
    // Without randomization the three resonators sit an octave, a twelfth and about a
    // minor tenth above the note.
    // (At low notes the 16-bit coefficients tune the resonators a few percent sharp.)
    for (float note : {69.0f, 81.0f}) {
        osc_rig r(METAPATCH_OSC_VEMOR_PRTC);
        r.record[4] = 127;
        r.record[5] = 0;
        r.set_note(note);
        const std::vector<double> p = osc_power_spectrum(tail(osc_render_random(r, 8000), 100), 16384);
        const double f = osc_note_hz(note);
        for (double semitones : {12.0, 19.0, 1936.0 / 128.0}) {
            const double hz = f * std::pow(2.0, semitones / 12.0);
            EXPECT_NEAR(osc_spectrum_peak_hz(p, hz * 0.9, hz * 1.1), hz, hz * 0.015) << note << " " << semitones;
            const double at = osc_spectrum_band(p, hz * 0.99, hz * 1.01);
            const double off = osc_spectrum_band(p, f * 0.79, f * 0.81);
            EXPECT_GT(10.0 * std::log10(at / off), 10.0) << note << " " << semitones;
        }
    }
}

TEST(OscPrtc, DensityZeroStillStartsRareParticles) {
    // At density 0 a word whose low 23 bits are below 1024 starts a particle.
    const struct {
        uint32_t word;
        bool particle;
    } cases[] = {{0x00000200u, true}, {0x000003FFu, true}, {0x00000400u, false}, {0x00400000u, false}};
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_VEMOR_PRTC);
        r.record[4] = 0;
        r.record[5] = 0;
        fill_pool([&](size_t i) { return i == 100 ? c.word : 0x00400000u; });
        const std::vector<float> x = r.render(15);
        size_t first = x.size();
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0.0f) {
                first = i;
                break;
            }
        if (c.particle)
            EXPECT_EQ(first, 100u) << std::hex << c.word;
        else
            EXPECT_EQ(first, x.size()) << std::hex << c.word;
    }
}

TEST(OscQpsk, CarrierPlaysTheNote) {
    // Past the frame's patterns the zero data bytes key the carrier steadily (symbol 0).
    osc_rig r(METAPATCH_OSC_VEMOR_QPSK);
    const std::vector<float> x = tail(r.render(3000), 1000);
    EXPECT_NEAR(osc_fundamental_hz(x), 440.0, 0.1);
}

TEST(OscQpsk, FrameAfterATriggerAndClippedSymbols) {
    osc_rig r(METAPATCH_OSC_VEMOR_QPSK);
    r.record[5] = 127;  // data bytes follow a rising smoother
    r.render(2000);
    triggered_block(r);
    const auto& k = static_cast<const synth_dsp_osc_vemor_qpsk*>(r.osc())->kernel();
    EXPECT_LE(k.symbol_counter, 1u);
    unsigned previous = k.symbol_counter;
    std::set<unsigned> seen_bytes_late;
    std::vector<int> bytes_at_count(1100, -1);
    double worst_jump = 0.0, symbol0_peak = 0.0, symbol2_peak = 0.0, silent_peak = 0.0;
    for (int b = 0; b < 30000 && previous < 1000; ++b) {
        const unsigned symbol_before = k.current_byte & 3u;
        const unsigned count_before = k.symbol_counter;
        const float* x = r.block();
        if (k.symbol_counter != count_before) {
            EXPECT_EQ(k.symbol_counter, uint16_t(count_before + 1)) << b;
            if (k.symbol_counter < bytes_at_count.size()) bytes_at_count[k.symbol_counter] = k.current_byte;
            previous = k.symbol_counter;
            continue;  // a symbol change inside the block
        }
        for (size_t i = 0; i < SYNTH_DSP_OSC_BLOCK_SIZE; ++i) {
            const double v = x[i];
            if (i) worst_jump = std::max(worst_jump, std::fabs(v - double(x[i - 1])));
            if (symbol_before == 0) symbol0_peak = std::max(symbol0_peak, std::fabs(v));
            if (symbol_before == 2) symbol2_peak = std::max(symbol2_peak, std::fabs(v));
            if (symbol_before == 1 || symbol_before == 3) silent_peak = std::max(silent_peak, std::fabs(v));
        }
    }
    // Preamble of zero bytes from count 4, the two patterns, then data.
    for (unsigned n = 4; n < 32; n += 4) EXPECT_EQ(bytes_at_count[n], 0) << n;
    for (unsigned n = 32; n < 48; n += 4) EXPECT_EQ(bytes_at_count[n], 0x99) << n;
    for (unsigned n = 48; n < 64; n += 4) EXPECT_EQ(bytes_at_count[n], 0xCC) << n;
    for (unsigned n = 33; n < 48; ++n)
        if (n % 4 != 0) EXPECT_EQ(bytes_at_count[n], 0x99 >> (2 * (n % 4))) << n;
    EXPECT_GT(bytes_at_count[996], 0);  // data from a modulation of 127
    // Symbols 0 and 2 play the carrier clipped at full scale, 1 and 3 silence; a sample
    // never jumps as a wrapped sum would.
    EXPECT_EQ(symbol0_peak, 1.0);
    EXPECT_EQ(symbol2_peak, 1.0);
    EXPECT_LE(silent_peak, 1.5 * SYNTH_DSP_OSC_SAMPLE_SCALE);  // the shifts round towards -inf
    EXPECT_LT(worst_jump, 0.2);
}

TEST(OscQpsk, ZeroModulationSendsZeroDataBytes) {
    osc_rig r(METAPATCH_OSC_VEMOR_QPSK);
    r.record[4] = 127;
    triggered_block(r);
    const auto& k = static_cast<const synth_dsp_osc_vemor_qpsk*>(r.osc())->kernel();
    unsigned data_bytes = 0;
    for (int b = 0; b < 60000; ++b) {
        r.block();
        if (k.symbol_counter >= 64 && k.symbol_counter % 4 == 0) {
            EXPECT_EQ(k.current_byte, 0) << k.symbol_counter;
            ++data_bytes;
        }
    }
    EXPECT_GT(data_bytes, 100u);
}

TEST(OscToy, PlaysTheNote) {
    osc_rig r(METAPATCH_OSC_VEMOR_TOY);
    EXPECT_NEAR(osc_fundamental_hz(tail(r.render(2000), 100)), 440.0, 0.1);
}

TEST(OscToy, ClockRateHoldsAndCrushMasksTheSawtooth) {
    const struct {
        unsigned char clock, crush;
        size_t max_changes_per_second;  // of the output
        size_t max_levels;              // of the samples between changes
    } cases[] = {
        {127, 0, 48000, 256},
        // Held for 512 sub-steps (128 samples): a change touches at most two samples.
        {0, 0, 2 * 48000 / 128 + 2, 256},
        // Bits 0..5 masked: four values of the byte.
        {0, 64, 2 * 48000 / 128 + 2, 4},
    };
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_VEMOR_TOY);
        r.record[4] = c.clock;
        r.record[5] = c.crush;
        r.set_note(40.0f);
        const std::vector<float> x = tail(r.render(1200), 200);
        size_t changes = 0;
        std::set<float> steady;
        for (size_t i = 1; i < x.size(); ++i) {
            if (x[i] != x[i - 1])
                ++changes;
            else
                steady.insert(x[i]);
        }
        EXPECT_LE(changes, c.max_changes_per_second) << int(c.clock) << " " << int(c.crush);
        EXPECT_GT(changes, c.max_changes_per_second / 8) << int(c.clock) << " " << int(c.crush);
        EXPECT_LE(steady.size(), c.max_levels) << int(c.clock) << " " << int(c.crush);
    }
    // Full clock and no crush: the plain top byte of the phase, a rising sawtooth.
    osc_rig r(METAPATCH_OSC_VEMOR_TOY);
    r.record[4] = 127;
    r.record[5] = 0;
    r.set_note(40.0f);
    const std::vector<float> x = tail(r.render(400), 200);
    // A wrap may fall over two samples (its sub-steps straddle it): count falls that start.
    size_t falls = 0;
    for (size_t i = 2; i < x.size(); ++i) falls += x[i] < x[i - 1] && !(x[i - 1] < x[i - 2]);
    EXPECT_NEAR(double(falls), double(x.size()) * osc_note_hz(40.0) / 48000.0, 2.0);
    const osc_stats s = osc_measure(x);
    EXPECT_NEAR(s.peak, 28208.0 / 32767.0, 0.01);
}
