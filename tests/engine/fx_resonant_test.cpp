// The resonator effects, the comb filter, the filter bank and the formant filter through
// the effect factory: tuning, decay, voices, feedback, band peaks, vowel coefficients, and
// what every type owes its slot (the other bus, scratch contents, silence).
#include "engine/effects/synth_dsp_fx_resonant_filter.h"
#include "engine/effects/synth_dsp_fx_resonator.h"
#include "engine/oscillators/vemor_core.h"
#include "fx_fixture.h"
#include "resonant_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace resonant_test;

namespace {

struct fx_run {
    fx_fixture fx;
    synth_dsp_fx* module = nullptr;

    explicit fx_run(unsigned type, std::initializer_list<std::pair<unsigned, unsigned char>> bytes) {
        audio_thread_mode();
        fx.pitch_sources[0] = 64.0f;  // "Fixed"
        fx.record[0] = static_cast<unsigned char>(type);
        for (auto [i, v] : bytes) fx.record[i] = v;
        module = fx.build();
    }
    ~fx_run() { synth_dsp_destroy_fx(module); }

    // Runs `blocks` blocks on the Main bus with input(n) for sample n; returns the output.
    std::vector<float> run(int blocks, const std::function<float(size_t)>& input,
                           const std::function<void(int)>& before_block = {}) {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            if (before_block) before_block(b);
            for (size_t i = 0; i < 48; ++i) fx.main_bus[i] = input(size_t(b) * 48 + i);
            auto p = fx.param();
            module->process(p);
            out.insert(out.end(), fx.main_bus, fx.main_bus + 48);
        }
        return out;
    }
};

float impulse(size_t n) { return n == 0 ? 1.0f : 0.0f; }
float none(size_t) { return 0.0f; }

// Semitone byte for a note with the "Fixed" pitch source (64).
unsigned char semitone(int note) { return static_cast<unsigned char>(note); }

}  // namespace

// ---- Modal resonator ------------------------------------------------------------------------

TEST(FxModalResonator, ImpulseRingsAtThePitchAndDecaysFasterWithMoreDamping) {
    std::vector<double> tails;
    for (unsigned char damping : {20, 64, 100}) {
        // Pitch source "Fixed", wet only, harmonic structure.
        fx_run r(METAPATCH_FX_MODAL_RESONATOR, {{2, 127}, {3, 127}, {4, 35}, {6, damping}, {9, 0}, {10, semitone(57)},
                                                 {11, 64}, {12, 4}});
        r.run(20, none);
        const auto out = r.run(1000, impulse);
        const double p = 1.0 / note_frequency(57);
        SCOPED_TRACE(int(damping));
        EXPECT_NEAR(cents(period(out, 2400, 48 * 300, p), p), 0.0, 5.0);
        tails.push_back(rms(out, 48 * 500, 48 * 1000) / rms(out, 0, 48 * 100));
    }
    EXPECT_GT(tails[0], 3 * tails[1]);
    EXPECT_GT(tails[1], 3 * tails[2]);
}

TEST(FxModalResonator, QualitySetsTheModeCount) {
    // A low note with harmonic modes: "Lowest" stops at the 4th harmonic, "Medium" at the
    // 12th, "Highest" reaches the 24th; an invalid byte gives 8.
    struct Case {
        unsigned char quality;
        unsigned modes;
    };
    const Case cases[] = {{0, 4}, {1, 8}, {2, 12}, {3, 16}, {4, 24}, {9, 8}};
    const double f = note_frequency(36);
    for (const Case& c : cases) {
        fx_run r(METAPATCH_FX_MODAL_RESONATOR,
                 {{2, 127}, {3, 127}, {4, 35}, {5, 127}, {6, 30}, {7, 0}, {9, 0}, {10, semitone(36)}, {11, 64}, {12, c.quality}});
        r.run(20, none);
        const auto out = r.run(200, [](size_t n) { return n == 0 ? 0.05f : 0.0f; });
        SCOPED_TRACE(int(c.quality));
        const double fundamental = level_at(out, 0, out.size(), f);
        const double last = level_at(out, 0, out.size(), f * c.modes);
        const double beyond = level_at(out, 0, out.size(), f * (c.modes + 1));
        EXPECT_GT(last, fundamental * 1e-3);
        EXPECT_LT(beyond, last * 0.05);
    }
}

TEST(FxModalResonator, PitchChangesMoveTheStrikeWhileTheLastNoteRings) {
    // Two notes, each excited by a click; the second arrives with the "Mono" trigger flag.
    const double fa = note_frequency(57), fb = note_frequency(64);
    const auto play = [&](unsigned char voices) {
        fx_run r(METAPATCH_FX_MODAL_RESONATOR,
                 {{2, 127}, {3, 127}, {4, 35}, {5, 64}, {6, 30}, {8, voices}, {9, 0}, {10, semitone(57)}, {11, 64}, {12, 2}});
        r.run(200, none);  // the send and mix followers open
        return r.run(
            800, [](size_t n) { return n == 0 || n == 48 * 200 ? 0.3f : 0.0f; },
            [&](int b) {
                r.fx.trigger_flags[1] = b == 200 ? 1 : 0;
                if (b == 200) r.fx.record[10] = semitone(64);
            });
    };
    const auto three = play(3), one = play(1);
    const size_t from = 48 * 300, to = 48 * 800;
    EXPECT_GT(level_at(three, from, to, fb), 1e-3);
    EXPECT_GT(level_at(one, from, to, fb), 1e-3);
    // With three voices the first note rings on; with one the voice was retuned.
    EXPECT_GT(level_at(three, from, to, fa), 0.3 * level_at(three, from, to, fb));
    EXPECT_LT(level_at(one, from, to, fa), 0.02 * level_at(one, from, to, fb));
}

TEST(FxModalResonator, VoiceCountChangeClearsTheTailsAndTheCurrentVoicePlaysAtOnce) {
    fx_run r(METAPATCH_FX_MODAL_RESONATOR,
             {{2, 127}, {3, 127}, {5, 64}, {6, 10}, {8, 1}, {9, 0}, {10, semitone(60)}, {11, 64}});
    r.run(200, none);
    const auto ringing = r.run(100, impulse);
    EXPECT_GT(peak(ringing, 48 * 90), 1e-3f);
    auto* m = static_cast<synth_dsp_fx_modal_resonator*>(r.module);
    EXPECT_NE(m->resonator.frequency[0], 0.0f);
    // The change clears every voice's filters and frequencies: the tail stops dead.
    r.fx.record[8] = 3;
    const auto after = r.run(20, none);
    EXPECT_EQ(m->resonator.voice_count, 3u);
    EXPECT_EQ(peak(after), 0.0f);
    EXPECT_EQ(m->resonator.frequency[1], 0.0f);
    EXPECT_EQ(m->resonator.frequency[2], 0.0f);
    // No pitch change is needed: the current voice runs at the current pitch right away.
    EXPECT_NE(m->resonator.frequency[0], 0.0f);
    const auto next = r.run(20, impulse);
    EXPECT_GT(peak(next, 48 * 10), 1e-3f);
    // Raw voice bytes: 0 counts as 1, above 3 as 3 (a mapped byte too).
    for (auto [raw, voices] : std::initializer_list<std::pair<unsigned char, uint64_t>>{{0, 1}, {2, 2}, {7, 3}, {0x81, 3}}) {
        r.fx.record[8] = raw;
        r.run(1, none);
        EXPECT_EQ(m->resonator.voice_count, voices) << int(raw);
    }
}

// ---- String resonator -----------------------------------------------------------------------

TEST(FxStringResonator, InTuneAcrossTheRangeAndOnTheResamplingPath) {
    for (int note : {28, 40, 52, 64, 76, 88}) {
        fx_run r(METAPATCH_FX_STRING_RESONATOR, {{2, 127}, {3, 127}, {5, 80}, {6, 20}, {9, 0}, {10, semitone(note)}, {11, 64}});
        r.run(50, none);
        const auto out = r.run(400, impulse);
        const double p = 1.0 / note_frequency(note);
        SCOPED_TRACE(note);
        EXPECT_GT(peak(out, 4800), 1e-3f);
        EXPECT_NEAR(cents(period(out, 4800, out.size(), p), p), 0.0, 10.0);
    }
}

TEST(FxStringResonator, DampingZeroSustains) {
    const auto tail = [](unsigned char damping) {
        fx_run r(METAPATCH_FX_STRING_RESONATOR, {{2, 127}, {3, 127}, {6, damping}, {9, 0}, {10, semitone(55)}, {11, 64}});
        r.run(50, none);
        const auto out = r.run(3000, impulse);
        const double f = note_frequency(55);
        return level_at(out, 48 * 2500, 48 * 3000, f) / level_at(out, 48 * 100, 48 * 600, f);
    };
    EXPECT_GT(tail(0), 0.8);
    EXPECT_LT(tail(64), 0.01);
}

TEST(FxStringResonator, VoiceCountChangeClearsTheLinesAndKeepsTheFrequencies) {
    fx_run r(METAPATCH_FX_STRING_RESONATOR, {{2, 127}, {3, 127}, {6, 0}, {8, 1}, {9, 0}, {10, semitone(50)}});
    r.run(100, impulse);
    auto* s = static_cast<synth_dsp_fx_string_resonator*>(r.module);
    const float f0 = s->resonator.frequency[0];
    EXPECT_NE(f0, 0.0f);
    // Raw voice bytes: above 3 give 2 (a mapped byte too), below 2 give 1.
    for (auto [raw, voices] : std::initializer_list<std::pair<unsigned char, uint64_t>>{{3, 3}, {9, 2}, {0x85, 2}, {0, 1}}) {
        r.fx.record[8] = raw;
        r.run(1, none);
        EXPECT_EQ(s->resonator.voice_count, voices) << int(raw);
    }
    EXPECT_EQ(s->resonator.frequency[0], f0);
}

// ---- Comb filter ----------------------------------------------------------------------------

TEST(FxCombFilter, EchoSpacingFollowsThePitchAndFeedbackSetsTheirSign) {
    struct Case {
        unsigned char feedback;
        float second;  // second echo relative to the first
    };
    const Case cases[] = {{0, -1.0f}, {64, 0.0f}, {127, 0.9988f}};
    for (int note : {48, 60, 72}) {
        for (const Case& c : cases) {
            fx_run r(METAPATCH_FX_COMB_FILTER, {{2, 127}, {3, 127}, {4, c.feedback}, {5, 0}, {6, semitone(note)}, {7, 64}});
            r.run(400, none);  // pitch, feedback and mix settle
            const auto out = r.run(200, [](size_t n) { return n == 0 ? 0.5f : 0.0f; });
            const double p = 48000.0 / (440.0 * std::pow(2.0, (note - 69) / 12.0));
            const size_t d = size_t(p);
            SCOPED_TRACE(testing::Message() << note << " " << int(c.feedback));
            // The direct half, then echoes one period apart: the linear read spreads each over
            // two samples, so each echo is measured by its sum over a period around it.
            EXPECT_NEAR(out[0], 0.25f, 1e-3f);
            size_t at = 1;
            for (size_t n = 1; n < d * 3 / 2; ++n)
                if (std::fabs(out[n]) > std::fabs(out[at])) at = n;
            EXPECT_NEAR(double(at), p, 1.5);
            const auto echo = [&](int k) {
                double sum = 0;
                for (size_t n = size_t(k * p - p / 2); n < size_t(k * p + p / 2); ++n) sum += out[n];
                return sum;
            };
            EXPECT_NEAR(echo(1), 0.25, 0.01);
            EXPECT_NEAR(echo(2) / echo(1), c.second, 0.02);
        }
    }
    // Full feedback rings on.
    fx_run r(METAPATCH_FX_COMB_FILTER, {{2, 127}, {3, 127}, {4, 127}, {5, 0}, {6, semitone(60)}, {7, 64}});
    r.run(400, none);
    const auto out = r.run(1000, [](size_t n) { return n == 0 ? 0.5f : 0.0f; });
    const double p = 48000.0 / 261.6256;
    // Fifty periods on, the echo has kept most of its size.
    double late = 0;
    for (size_t n = size_t(49.5 * p); n < size_t(50.5 * p); ++n) late += out[n];
    EXPECT_GT(late, 0.25 * 0.6);
}

// ---- Filter bank ----------------------------------------------------------------------------

TEST(FxFilterBank, EachBandPeaksAtItsPitch) {
    const int notes[4] = {45, 57, 69, 81};
    for (int band = 0; band < 4; ++band) {
        std::vector<double> levels;
        for (int probe : notes) {
            fx_run r(METAPATCH_FX_FILTER_BANK,
                     {{2, 0}, {3, 127}, {4, semitone(notes[0])}, {5, semitone(notes[1])}, {6, semitone(notes[2])},
                      {7, semitone(notes[3])}, {8, 64}, {9, 64}, {10, 64}, {11, 64}, {12, 16}, {13, 16}, {14, 16},
                      {15, 16}, {16, static_cast<unsigned char>(band == 0 ? 64 : 0)},
                      {17, static_cast<unsigned char>(band == 1 ? 64 : 0)},
                      {18, static_cast<unsigned char>(band == 2 ? 64 : 0)},
                      {19, static_cast<unsigned char>(band == 3 ? 64 : 0)}});
            const double f = note_frequency(probe);
            const auto out = r.run(600, [f](size_t n) { return 0.1f * float(std::sin(2 * M_PI * f * double(n))); });
            levels.push_back(level_at(out, 48 * 300, out.size(), f));
        }
        SCOPED_TRACE(band);
        for (int other = 0; other < 4; ++other)
            if (other != band) EXPECT_GT(levels[size_t(band)], 10 * levels[size_t(other)]) << other;
    }
}

TEST(FxFilterBank, AllGainsZeroSilenceTheWetSide) {
    fx_run r(METAPATCH_FX_FILTER_BANK, {{2, 0}, {3, 127}, {16, 0}, {17, 0}, {18, 0}, {19, 0}});
    const auto out = r.run(400, [](size_t n) { return float(std::sin(0.05 * double(n))); });
    for (float v : r.fx.scratch[0]) EXPECT_EQ(v, 0.0f);
    // Only the dry side's share is left, which the dry/wet follower holds near -94 dB (it
    // stops where its step falls below the resolution of floats near 1).
    EXPECT_LT(peak(out, 48 * 300), 3e-5f);
}

// ---- Formant filter -------------------------------------------------------------------------

TEST(FxFormantFilter, HotInputStaysWithinOne) {
    dsp_braids_vfof k;
    k.set(0.3f, 0.6f);
    std::vector<float> x(48 * 200);
    for (size_t n = 0; n < x.size(); ++n) x[n] = 40.0f * float(std::sin(0.03 * double(n))) + (n % 7 == 0 ? 1e9f : 0.0f);
    for (size_t b = 0; b < x.size(); b += 48) k.process_fx(&x[b], 48);
    for (float v : x) ASSERT_LE(std::fabs(v), 1.0f);
    // Through the effect at full send and wet, once the followers arrived.
    fx_run r(METAPATCH_FX_FORMANT_FILTER, {{2, 127}, {3, 127}, {4, 90}, {5, 20}});
    r.run(20000, [](size_t n) { return 8.0f * float(std::sin(0.01 * double(n))); });
    const auto out = r.run(200, [](size_t n) { return 8.0f * float(std::sin(0.01 * double(n))); });
    EXPECT_LE(peak(out), 1.0f);
    EXPECT_GT(peak(out), 0.01f);
}

TEST(FxFormantFilter, EffectAndKernelAgreeOnTheCoefficients) {
    for (auto [vowel, age] : std::initializer_list<std::pair<unsigned char, unsigned char>>{{0, 0}, {64, 64}, {100, 30}, {127, 127}}) {
        fx_run r(METAPATCH_FX_FORMANT_FILTER, {{2, 127}, {3, 64}, {4, vowel}, {5, age}});
        r.run(400, none);
        dsp_braids_vfof k;
        k.set(vowel >= 127 ? 1.0f : vowel / 128.0f, age >= 127 ? 1.0f : age / 128.0f);
        const auto& e = static_cast<synth_dsp_fx_formant_filter*>(r.module)->formants;
        SCOPED_TRACE(testing::Message() << int(vowel) << " " << int(age));
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(e.coefficient[i], k.coefficient[i]) << i;
            EXPECT_EQ(e.amplitude[i], k.amplitude[i]) << i;
        }
    }
    // Vowel 0, age 0 reads the first row as it stands.
    dsp_braids_vfof k;
    k.set(0.0f, 0.0f);
    EXPECT_EQ(k.amplitude[1], 7318);
    EXPECT_EQ(k.coefficient[0], vemor_cutoff(9519 + 1536));
}

// ---- What every type owes its slot ----------------------------------------------------------

struct type_case {
    const char* name;
    unsigned type;
    std::initializer_list<std::pair<unsigned, unsigned char>> bytes;
};
const type_case kTypes[] = {
    {"modal", METAPATCH_FX_MODAL_RESONATOR, {{2, 127}, {3, 100}, {4, 64}, {6, 30}, {8, 3}, {9, 0}, {10, 60}, {12, 4}}},
    {"string", METAPATCH_FX_STRING_RESONATOR, {{2, 127}, {3, 100}, {4, 90}, {6, 10}, {8, 3}, {9, 0}, {10, 40}}},
    {"comb", METAPATCH_FX_COMB_FILTER, {{2, 127}, {3, 100}, {4, 120}, {5, 0}, {6, 60}}},
    {"bank", METAPATCH_FX_FILTER_BANK, {{2, 0}, {3, 100}, {4, 50}, {5, 60}, {6, 70}, {7, 80}, {16, 64}, {17, 64}, {18, 64}, {19, 64}}},
    {"formant", METAPATCH_FX_FORMANT_FILTER, {{2, 127}, {3, 100}, {4, 40}, {5, 70}}},
};

TEST(FxResonantTypes, OtherBusUntouchedScratchNeverReachesTheOutputSilenceIsExact) {
    for (const type_case& c : kTypes) {
        SCOPED_TRACE(c.name);
        for (unsigned char bus : {0, 1}) {
            // Silence from construction gives exact zeros.
            fx_run quiet(c.type, c.bytes);
            ASSERT_NE(quiet.module, nullptr);
            quiet.fx.record[1] = bus;
            for (int b = 0; b < 200; ++b) {
                for (auto* s : quiet.fx.scratch) std::fill(s, s + 48, std::numeric_limits<float>::quiet_NaN());
                std::fill(quiet.fx.main_bus, quiet.fx.main_bus + 48, 0.0f);
                std::fill(quiet.fx.aux_bus, quiet.fx.aux_bus + 48, 0.0f);
                auto p = quiet.fx.param();
                quiet.module->process(p);
                for (int i = 0; i < 48; ++i) {
                    ASSERT_EQ(quiet.fx.main_bus[i], 0.0f) << b;
                    ASSERT_EQ(quiet.fx.aux_bus[i], 0.0f) << b;
                }
            }
            // With a signal, NaN scratch stays out and the other bus is bit-identical.
            fx_run r(c.type, c.bytes);
            r.fx.record[1] = bus;
            for (int b = 0; b < 300; ++b) {
                for (auto* s : r.fx.scratch) std::fill(s, s + 48, std::numeric_limits<float>::quiet_NaN());
                float other[48];
                for (int i = 0; i < 48; ++i) {
                    const float x = 0.5f * float(std::sin(0.07 * (b * 48 + i))) + (i == 0 ? 0.5f : 0.0f);
                    r.fx.main_bus[i] = x;
                    r.fx.aux_bus[i] = x;
                    other[i] = -x * 0.25f + float(i);
                }
                float* this_bus = bus ? r.fx.aux_bus : r.fx.main_bus;
                float* other_bus = bus ? r.fx.main_bus : r.fx.aux_bus;
                std::memcpy(other_bus, other, sizeof other);
                auto p = r.fx.param();
                r.module->process(p);
                ASSERT_EQ(std::memcmp(other_bus, other, sizeof other), 0) << b;
                ASSERT_TRUE(all_finite(this_bus, 48)) << b;
            }
        }
    }
}
