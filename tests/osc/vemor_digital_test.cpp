// The Vemor digital, formant, harmonic, FM and wavetable oscillators as a voice plays them:
// pitch where the note alone does not show it, the behaviour of their parameters, and the
// shared formant kernel as the formant-filter effect feeds it.
#include "osc_harness.h"

#include "engine/oscillators/dsp_braids_vfof.h"
#include "engine/oscillators/synth_dsp_osc_vemor_digital.h"
#include "engine/oscillators/synth_dsp_osc_vemor_fm.h"
#include "engine/oscillators/synth_dsp_osc_vemor_wavetable.h"
#include "engine/oscillators/vemor_tables.h"
#include "patch/dsp_random_testing.h"
#include "patch/generated/metapatch_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

struct setting {
    unsigned index;
    unsigned char value;
};

std::vector<float> tail(const std::vector<float>& x, size_t skip_blocks) {
    return std::vector<float>(x.begin() + long(skip_blocks * SYNTH_DSP_OSC_BLOCK_SIZE), x.end());
}

std::vector<float> render(unsigned type, std::initializer_list<setting> settings, size_t blocks, float note = 69.0f) {
    osc_rig r(type);
    r.set_note(note);
    for (const setting& s : settings) r.record[s.index] = s.value;
    return r.render(blocks);
}

// Index of the first 48-sample block in which two renders differ, or the block count.
size_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return i / SYNTH_DSP_OSC_BLOCK_SIZE;
    return std::min(a.size(), b.size()) / SYNTH_DSP_OSC_BLOCK_SIZE;
}

// Pool words whose high half picks consonant k for the draw ((w >> 16) + 1) AND 7.
uint32_t word_for_consonant(unsigned k) { return uint32_t((k + 7u) & 7u) << 16; }

void fill_pool(uint32_t first, uint32_t second) {
    std::array<uint32_t, 768> words{};
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(i) * 2654435761u;
    words[0] = first;
    words[1] = second;
    dsp_random_test_deterministic(99);
    dsp_random_test_fill(words.data());
}

}  // namespace

TEST(VemorVowl, PlaysTheNoteOnceTheOpeningConsonantHasEnded) {
    fill_pool(word_for_consonant(2), 0);
    osc_rig r(METAPATCH_OSC_VEMOR_VOWL);
    // The consonant loaded at construction lasts 320 blocks.
    EXPECT_NEAR(osc_fundamental_hz(tail(r.render(1400), 330)), 440.0, 0.1);
    dsp_random_test_deterministic(0);
}

TEST(VemorVowl, TriggeredConsonantLastsItsLengthAndThenTheVowelReturns) {
    // Two voices triggered alike play the same until the shorter consonant ends: the vowel
    // returns in the block after trunc(320 x N(length)) further blocks.
    const struct {
        unsigned char length;
        size_t blocks;
    } cases[] = {{0, 0}, {1, 2}, {64, 160}, {126, 315}};
    for (const auto& c : cases) {
        std::vector<float> out[2];
        for (int v = 0; v < 2; ++v) {
            fill_pool(word_for_consonant(1), 0);
            osc_rig r(METAPATCH_OSC_VEMOR_VOWL);
            r.record[6] = 70;  // consonant 3: no noise
            r.record[7] = v == 0 ? c.length : 127;
            r.render(400);  // past the opening consonant
            r.gate_rising = true;
            r.render(1, out[v]);
            r.gate_rising = false;
            r.render(400, out[v]);
        }
        EXPECT_EQ(first_difference(out[0], out[1]), c.blocks + 1) << int(c.length);
    }
    dsp_random_test_deterministic(0);
}

TEST(VemorVowl, ConsonantZeroDrawsItsConsonantFromThePool) {
    // Consonant byte 0 picks ((word >> 16) + 1) AND 7 from the pool; a byte picks trunc(7 N).
    const struct {
        unsigned k;
        unsigned char byte;
    } cases[] = {{1, 19}, {3, 55}, {5, 92}};
    for (const auto& c : cases) {
        std::vector<float> out[3];
        for (int v = 0; v < 3; ++v) {
            // Word 0 is the constructor's draw, word 1 the trigger's.
            fill_pool(word_for_consonant(2), word_for_consonant(v == 2 ? (c.k + 1) % 6 : c.k));
            osc_rig r(METAPATCH_OSC_VEMOR_VOWL);
            r.record[6] = v == 1 ? c.byte : 0;
            r.record[7] = 127;
            r.gate_rising = true;
            r.render(1, out[v]);
            r.gate_rising = false;
            r.render(100, out[v]);
        }
        EXPECT_EQ(out[0], out[1]) << c.k;
        EXPECT_NE(out[0], out[2]) << c.k;
    }
    dsp_random_test_deterministic(0);
}

TEST(VemorVosm, FollowedLevelReplacesTheRecordsLevel) {
    // Rising at 0.867922068 and falling at 0.97443974 per block.
    const struct {
        float from, to;
        int blocks;
        double expected;
    } cases[] = {
        {0.0f, 1.0f, 1, 1.0 - 0.867922068},
        {0.0f, 1.0f, 3, 1.0 - std::pow(0.867922068, 3)},
        {0.0f, 1.0f, 33, 1.0 - std::pow(0.867922068, 33)},
        {1.0f, 0.0f, 10, std::pow(0.97443974, 10)},
        {1.0f, 0.5f, 5, 0.5 + 0.5 * std::pow(0.97443974, 5)},
    };
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_VEMOR_VOSM);
        r.level = c.from;
        for (int b = 0; b < 2000; ++b) r.block();  // settled at `from`
        float level = 0.0f;
        for (int b = 0; b < c.blocks; ++b) {
            synth_dsp_osc_process_param_t p = r.make_param();
            p.level = c.to;
            r.osc()->process(p);
            level = p.level;
        }
        EXPECT_NEAR(level, c.expected, 1e-5) << c.from << " " << c.to << " " << c.blocks;
    }
}

TEST(VemorZpdf, ModeBytesAndWaveformEnds) {
    // Any mode byte but 1, 2 and 3 (or a mapped one) runs the low-pass mode.
    const std::vector<float> lowpass = render(METAPATCH_OSC_VEMOR_ZPDF, {{5, 40}}, 300);
    for (unsigned char mode : {4, 5, 127, 0x80, 0x85, 0xFF})
        EXPECT_EQ(render(METAPATCH_OSC_VEMOR_ZPDF, {{5, 40}, {6, mode}}, 300), lowpass) << int(mode);
    for (unsigned char mode : {1, 2, 3})
        EXPECT_NE(render(METAPATCH_OSC_VEMOR_ZPDF, {{5, 40}, {6, mode}}, 300), lowpass) << int(mode);

}

TEST(VemorZpdf, WaveformEndsPlayTheResonanceUnderTheirEnvelope) {
    // At waveform 0 (the descending ramp) and 1 (the triangle) the output is A alone, held
    // under the envelope of the phase: in modes 0 and 1 it rises at most e above -1, in modes 2
    // and 3 it stays within e / 2 of 0. In the middle the integrated K takes over and leaves
    // that envelope.
    const auto envelope = [](uint32_t p, bool triangle) -> double {
        return triangle ? double(((p >> 15) & 0xFFFFu) ^ ((p & 0x80000000u) ? 0xFFFFu : 0u)) : double(~p >> 16);
    };
    for (uint8_t mode = 0; mode < 4; ++mode) {
        for (float waveform : {0.0f, 1.0f, 0.5f}) {
            dsp_vemor_zpdf k;
            size_t outside = 0;
            for (int n = 0; n < 20000; ++n) {
                float y;
                k.process(&y, 1, 57.0f, 0.6f, waveform, mode);
                const double v = double(y) / double(SYNTH_DSP_OSC_SAMPLE_SCALE);
                const double e = envelope(k.phase, waveform == 1.0f);
                const bool inside = mode < 2 ? v + 32768.0 <= e + 2.0 : std::fabs(v) <= e / 2 + 2.0;
                outside += inside ? 0 : 1;
            }
            if (waveform == 0.5f)
                EXPECT_GT(outside, 100u) << int(mode);
            else
                EXPECT_EQ(outside, 0u) << int(mode) << " " << waveform;
        }
    }
}

TEST(VemorVfof, SetReadsTheFormantTablesBilinearly) {
    const auto entry = [](const int16_t* t, int age, int vowel, int k) { return int32_t(t[(age * 5 + vowel) * 5 + k]); };
    // (vowel, age) as 16-bit positions, and the table rows they fall between (half way: a
    // fraction of 32768).
    const struct {
        int32_t vowel, age;
        int e, h;
        bool half_vowel, half_age;
    } cases[] = {
        {0, 0, 0, 0, false, false},       {8192, 0, 1, 0, false, false}, {16384, 24576, 2, 3, false, false},
        {4096, 0, 0, 0, true, false},     {0, 12288, 0, 1, false, true},
    };
    for (const auto& c : cases) {
        dsp_braids_vfof f;
        // Positions as normalised values that truncate back to themselves.
        f.set((float(c.vowel) + 0.5f) / 32767.0f, (float(c.age) + 0.5f) / 32767.0f);
        for (int k = 0; k < 5; ++k) {
            const auto at = [&](const int16_t* t) {
                const auto along_age = [&](int e) {
                    const int32_t a = entry(t, c.h, e, k);
                    return c.half_age ? a + (((entry(t, c.h + 1, e, k) - a) * 32768) >> 16) : a;
                };
                const int32_t x = along_age(c.e);
                return c.half_vowel ? x + (((along_age(c.e + 1) - x) * 32768) >> 16) : x;
            };
            EXPECT_EQ(f.amplitude[k], at(lut_vfof_amplitudes)) << c.vowel << " " << c.age << " " << k;
            EXPECT_EQ(f.coefficient[k], vemor_cutoff(at(lut_vfof_frequencies) + 1536))
                << c.vowel << " " << c.age << " " << k;
        }
    }
}

TEST(VemorVfof, FormantFilterStaysWithinFullScaleOnAnyInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float inputs[] = {nan, inf, -inf, 1e30f, -1e30f, 3.0f, -1.5f, 0.999f};
    for (float vowel : {0.0f, 0.5f, 1.0f}) {
        dsp_braids_vfof f;
        f.set(vowel, 0.3f);
        for (int b = 0; b < 200; ++b) {
            float x[48];
            for (int n = 0; n < 48; ++n) x[n] = inputs[size_t(n + b) % std::size(inputs)];
            f.process_fx(x, 48);
            for (float y : x) {
                ASSERT_TRUE(std::isfinite(y)) << vowel;
                ASSERT_LE(std::fabs(y), 1.0f) << vowel;
            }
        }
    }
}

TEST(VemorHarm, PeakAndWidthPlaceTheSpectrum) {
    // Note 45 (110 Hz) so that all twelve harmonics play. `centre` places the peak on
    // harmonic `peak`; at bandwidth 0 its neighbours are far down, in the middle near it.
    const double f0 = osc_note_hz(45);
    const struct {
        unsigned char centre, bandwidth;
        int peak;
        double neighbour_below_db;
    } cases[] = {{0, 0, 1, -20}, {53, 0, 6, -20}, {127, 0, 12, -10}, {53, 64, 6, 6}};
    for (const auto& c : cases) {
        const std::vector<float> x = tail(render(METAPATCH_OSC_VEMOR_HARM, {{4, c.centre}, {5, c.bandwidth}}, 800, 45), 200);
        std::vector<double> h(13);
        for (int k = 1; k <= 12; ++k) h[size_t(k)] = osc_component(x, k * f0);
        const int strongest = int(std::max_element(h.begin() + 1, h.end()) - h.begin());
        EXPECT_EQ(strongest, c.peak) << int(c.centre) << " " << int(c.bandwidth);
        const double next = c.peak < 12 ? h[size_t(c.peak + 1)] : h[size_t(c.peak - 1)];
        const double db = 20 * std::log10(next / h[size_t(c.peak)]);
        if (c.neighbour_below_db < 0)
            EXPECT_LT(db, c.neighbour_below_db) << int(c.centre) << " " << int(c.bandwidth);
        else
            EXPECT_GT(db, -c.neighbour_below_db) << int(c.centre) << " " << int(c.bandwidth);
    }
}

TEST(VemorHarm, NoHarmonicAboveAQuarterOfTheSampleRate) {
    // Note 100 (2637 Hz): harmonics 5 and up would pass 12 kHz; the peak sits on harmonic 5.
    const double f0 = osc_note_hz(100);
    const std::vector<float> x = tail(render(METAPATCH_OSC_VEMOR_HARM, {{4, 43}, {5, 64}}, 1000, 100), 300);
    EXPECT_GT(osc_component(x, 4 * f0), 0.05);
    for (int k = 5; k <= 12; ++k) EXPECT_LT(osc_component(x, k * f0), 1e-4) << k;
    // At the top of the keyboard even the fundamental is silent.
    EXPECT_LT(osc_measure(tail(render(METAPATCH_OSC_VEMOR_HARM, {}, 1000, 127), 900)).peak, 1e-3);
}

TEST(VemorFm, TopologyBytesOtherThanFeedbackAndChaoticRunTheClassicKernel) {
    const std::vector<float> classic = render(METAPATCH_OSC_VEMOR_FM, {{4, 90}, {5, 70}}, 200);
    for (unsigned char t : {3, 4, 127, 0x80, 0x81, 0xFF})
        EXPECT_EQ(render(METAPATCH_OSC_VEMOR_FM, {{4, 90}, {5, 70}, {6, t}}, 200), classic) << int(t);
    for (unsigned char t : {1, 2}) EXPECT_NE(render(METAPATCH_OSC_VEMOR_FM, {{4, 90}, {5, 70}, {6, t}}, 200), classic);
}

TEST(VemorFm, IndexRampsAcrossTheBlockAndTheIdleKernelsKeepTheirState) {
    // From index 0 to full in one call: the first sample is close to the carrier alone, the
    // ramp ends 31/32768 short and the next call starts from the exact index.
    dsp_vemor_fm a, b;
    a.ratio_offset = b.ratio_offset = 1536;
    a.index = 32767;
    b.index = 0;
    float x[48], y[48];
    a.process(x, 48, 60.0f);
    b.process(y, 48, 60.0f);
    EXPECT_NEAR(x[0], y[0], 0.05f);
    EXPECT_GT(std::fabs(x[47] - y[47]), 0.05f);
    EXPECT_EQ(a.previous_index, 32767);

    // Switching to another topology for a while and back resumes the classic kernel where it
    // stopped. At index 0 the classic output is the carrier alone, so a voice that paused it
    // for 7 blocks plays, after the pause, what one that never paused played.
    osc_rig paused(METAPATCH_OSC_VEMOR_FM), steady(METAPATCH_OSC_VEMOR_FM);
    paused.record[4] = steady.record[4] = 0;
    std::vector<float> p = paused.render(10), q = steady.render(30);
    paused.record[6] = 1;
    paused.render(7);
    paused.record[6] = 0;
    p = paused.render(20);
    EXPECT_EQ(p, std::vector<float>(q.begin() + 10 * 48, q.end()));
}

TEST(VemorWtbl, WavetableChoiceAgreesWithItsFormatterForEveryByte) {
    for (unsigned v = 0; v < 128; ++v) {
        char name[64];
        metapatch_type_vemor_wtbl_wavetable_format(name, sizeof name, (unsigned char)v, {}, nullptr);
        const unsigned row = unsigned(std::atoi(name)) - 1u;  // "01. Male" is row 0
        osc_rig r(METAPATCH_OSC_VEMOR_WTBL);
        r.record[4] = 0;
        r.record[5] = (unsigned char)v;
        const std::vector<float> got = r.render(3);
        dsp_vemor_wtbl k;
        k.wavetable = int32_t(row);
        std::vector<float> want(3 * 48);
        for (int b = 0; b < 3; ++b) k.process(want.data() + 48 * b, 48, synth_dsp_osc_frequency(69.0f));
        EXPECT_EQ(got, want) << v << " " << name;
    }
}

TEST(VemorWtbl, MappedWavetableMovesOnlyPastTheHysteresis) {
    // Row 1 starts at the 16-bit value 1639 (parameter 6.4026); each step holds its row or
    // takes the rule's row when it moves more than 64 from the last accepted value.
    const struct {
        float value;
        int row;
    } steps[] = {{6.3f, 0}, {6.45f, 0}, {6.6f, 1}, {6.4f, 1}, {6.45f, 1}, {6.3f, 0}, {127.0f, 19}, {126.9f, 19}};
    osc_rig r(METAPATCH_OSC_VEMOR_WTBL);
    r.record[4] = 0;
    r.map_param(5, 3, 0.0f);
    dsp_vemor_wtbl k;
    for (const auto& s : steps) {
        r.modulation[3] = s.value;
        const std::vector<float> got = r.render(1);
        k.wavetable = s.row;
        std::vector<float> want(48);
        k.process(want.data(), 48, synth_dsp_osc_frequency(69.0f));
        EXPECT_EQ(got, want) << s.value;
    }
}

TEST(VemorWtbl, SweepEndsReachTheFirstWaveAndTheLastSegmentsEnd) {
    // Sweep 0 is position 0, the row's first wave alone; sweep 127 settles on position 65534,
    // the last segment almost entirely its final wave ("20. Bell": wave 254 with a trace of
    // 255). Once the smoothing has settled the oscillator plays exactly the kernel at that
    // position; the phase depends on the pitch only, so both run the same number of blocks.
    const struct {
        unsigned char sweep;
        int32_t position;
    } cases[] = {{0, 0}, {127, 65534}};
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_VEMOR_WTBL);
        r.record[4] = c.sweep;
        r.record[5] = 127;
        const std::vector<float> got = r.render(600);
        dsp_vemor_wtbl k;
        k.wavetable = 19;
        k.sweep = c.position;
        std::vector<float> want(600 * 48);
        for (size_t b = 0; b < 600; ++b) k.process(want.data() + 48 * b, 48, synth_dsp_osc_frequency(69.0f));
        EXPECT_EQ(std::vector<float>(got.end() - 48 * 20, got.end()), std::vector<float>(want.end() - 48 * 20, want.end()))
            << int(c.sweep);
    }
}

TEST(VemorWmap, PlaysAtHalfTheAmplitudeOfWtblForTheSameWave) {
    // Wave 176 opens both the grid (cell 0, 0 at fraction 0) and the organ row.
    const double map = osc_measure(tail(render(METAPATCH_OSC_VEMOR_WMAP, {{4, 0}, {5, 0}}, 200), 100)).rms;
    const double table = osc_measure(tail(render(METAPATCH_OSC_VEMOR_WTBL, {{4, 0}, {5, 80}}, 200), 100)).rms;
    EXPECT_NEAR(map / table, 0.5, 0.01);
}

TEST(VemorWlin, InterpolationRunsFromDecimatedToFullToEveryEighthSample) {
    // At the lowest note a wave lasts 5544 samples: every eighth wave sample holds for about
    // 350 of them, every other one for about 87, and fully interpolated the output moves at
    // almost every sample. The position rests, so the block's crossfade is between one wave
    // and itself.
    const struct {
        unsigned char lerp;
        double shortest, longest;  // mean run of equal samples
    } cases[] = {{127, 120, 400}, {0, 30, 100}, {64, 1, 3}};
    for (const auto& c : cases) {
        const std::vector<float> x = tail(render(METAPATCH_OSC_VEMOR_WLIN, {{1, 0}, {2, 0}, {5, c.lerp}}, 1400), 1000);
        // Read back on the bank's 8-bit grid for the decimated cases, where the small share of
        // the finer reading below 8 bits is not a step of the wave.
        const bool grid = c.lerp != 64;
        const auto level = [&](float y) { return grid ? std::lround(y / SYNTH_DSP_OSC_SAMPLE_SCALE / 256.0f) : long(y * 1e7f); };
        size_t changes = 0;
        for (size_t i = 1; i < x.size(); ++i) changes += level(x[i]) != level(x[i - 1]) ? 1 : 0;
        const double run = double(x.size()) / double(changes + 1);
        EXPECT_GE(run, c.shortest) << int(c.lerp);
        EXPECT_LE(run, c.longest) << int(c.lerp);
    }
}

TEST(VemorWtx4, VoicesPlayTheNoteAndTheChordRowsOffsets) {
    // Twenty seconds, so that voices a fraction of a hertz apart stand out. Offsets in
    // semitones for chord 0, the crossfade between rows 2 and 3 (byte 20: 63/128 of the way),
    // and row 3.
    const struct {
        unsigned char chord;
        double offsets[3];
    } cases[] = {
        {0, {2 / 128.0, 4 / 128.0, 6 / 128.0}},
        {20, {319 / 128.0, 7.0, 1410 / 128.0}},
        {25, {3.0, 7.0, 10.0}},
    };
    for (const auto& c : cases) {
        const std::vector<float> x = tail(render(METAPATCH_OSC_VEMOR_WTX4, {{4, 0}, {5, c.chord}}, 20200), 200);
        // Voice 0: the strongest component near 440 Hz sits within 0.1 Hz of it.
        double best = 0.0, best_hz = 0.0;
        for (double hz = 439.8; hz <= 440.2001; hz += 0.01) {
            const double m = osc_component(x, hz);
            if (m > best) best = m, best_hz = hz;
        }
        EXPECT_NEAR(best_hz, 440.0, 0.1) << int(c.chord);
        for (double o : c.offsets) {
            const double hz = 440.0 * std::pow(2.0, o / 12.0);
            EXPECT_GT(osc_component(x, hz), 0.3 * best) << int(c.chord) << " " << o;
        }
    }
}

TEST(VemorVfof, ItsSawtoothKeepsItsAliasesDownAtNote100) {
    // The formants are driven by the band-limited saw core at the note's increment: after a
    // render the kernel's saw holds the very state of that core run sample by sample, and
    // the core's aliases at note 100 stay within the landed sawtooth's limits. (The output
    // itself aliases more there: each band-pass is held to 16 bits and the resonant
    // formants drive it into that hold, which is the kernel's character.)
    const float f = synth_dsp_osc_frequency(100.0f);
    const uint32_t increment = vemor_increment(f);
    for (float vowel : {0.0f, 0.5f, 1.0f}) {
        dsp_braids_vfof kernel;
        kernel.set(vowel, 0.5f);
        std::vector<float> out(2000 * 48), saw(out.size());
        vemor_core_state core;
        for (size_t n = 0; n < saw.size(); ++n) saw[n] = float(vemor_saw_core(core, increment)) * 3.0518509e-05f;
        for (size_t b = 0; b < out.size(); b += 48) kernel.process(out.data() + b, 48, f);
        EXPECT_EQ(kernel.phase, core.phase) << vowel;
        EXPECT_EQ(int32_t(kernel.next_sample), int32_t(uint16_t(core.next))) << vowel;
    }
    vemor_core_state core;
    std::vector<float> saw(2000 * 48);
    for (float& x : saw) x = float(vemor_saw_core(core, increment)) * 3.0518509e-05f;
    const double f0 = osc_note_hz(100.0);
    EXPECT_LT(osc_alias_db(saw, f0), -27);
    EXPECT_LT(osc_alias_db(saw, f0, 12000.0), -43);
}

TEST(VemorFm, AtItsDefaultsTheCarrierPlaysA440) {
    // The default ratio settles 1/128 semitone under the octave, so the lower sideband lands
    // at about 439.6 Hz, beside the carrier and louder than it: twenty seconds tell the two
    // apart.
    const std::vector<float> x = tail(render(METAPATCH_OSC_VEMOR_FM, {}, 20200), 200);
    double best = 0.0, best_hz = 0.0;
    for (double hz = 439.9; hz <= 440.1001; hz += 0.01) {
        const double m = osc_component(x, hz);
        if (m > best) best = m, best_hz = hz;
    }
    EXPECT_NEAR(best_hz, 440.0, 0.1);
    // A true peak, not the flank of the sideband: the carrier stands above the trough that
    // separates the two.
    EXPECT_GT(best, 2.0 * osc_component(x, 439.85));
}
