// The wind and brass oscillators as a voice plays them: built by the factory, in tune, speaking
// across their key ranges and nowhere else, following their controls, and robust against any
// byte, level, note change and model record.
#include "engine/oscillators/dsp_phybuilder.h"
#include "engine/oscillators/synth_dsp_osc_wind.h"
#include "osc_harness.h"
#include "patch/dsp_random.h"
#include "patch/dsp_random_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace {

// Pairs an oscillator type with the model record it is expected to play, so the tests take key
// ranges, zone levels and the presence of a pitch table from the model itself.
struct wind_type {
    unsigned type;
    const dsp_phybuilder_model_t* model;
};

const wind_type kWinds[] = {
    {METAPATCH_OSC_BRASS, &dsp_phybuilder_model_brass},
    {METAPATCH_OSC_BASS_BRASS, &dsp_phybuilder_model_bassbrassphybuilder},
    {METAPATCH_OSC_FLUTE, &dsp_phybuilder_model_flutephybuilder},
    {METAPATCH_OSC_POCKETSAX, &dsp_phybuilder_model_kelmartophybuilder},
    {METAPATCH_OSC_CYLYSAX, &dsp_phybuilder_model_cylisaxphybuilder},
};

// The samples of a held note at a level after `skip` blocks.
std::vector<float> hold(unsigned type, float note, float level, size_t blocks = 1000, size_t skip = 300) {
    // `blocks` counts the skipped ones too: the defaults play 1000 blocks and return the last 700,
    // or 0.7 s at 48 samples a block. `skip` must not exceed `blocks`, since the unsigned
    // difference would wrap to a huge count.
    osc_rig r(type);
    r.set_note(note);
    r.level = level;
    r.render(skip);
    return r.render(blocks - skip);
}

// Signed distance from a note's equal-tempered pitch, positive when sharp: 441 Hz against note 69
// gives about +3.9.
double cents(double hz, double note) { return 1200.0 * std::log2(hz / osc_note_hz(note)); }

}  // namespace

TEST(OscWind, FactoryBuildsEachTypeWhichUsesTheLevelAndClearsItsLines) {
    for (const wind_type& w : kWinds) {
        // The factory builds into storage owned by the caller, which therefore has to carry the
        // object's alignment and size. Being static, it is reused by each type in turn.
        alignas(SYNTH_DSP_OSC_OBJECT_ALIGN) static unsigned char object[SYNTH_DSP_OSC_OBJECT_SIZE];
        static unsigned char data[SYNTH_DSP_OSC_DATA_SIZE];
        // Static storage starts at zero and an earlier type leaves it cleared, so without this
        // pattern the all-zero check below would pass even if nothing were cleared.
        std::memset(data, 0x5A, sizeof data);
        synth_dsp_osc* osc = synth_dsp_make_osc(metapatch_type_osc_type_t(w.type), object, data);
        ASSERT_NE(osc, nullptr) << w.type;
        EXPECT_TRUE(osc->uses_level_internally()) << w.type;
        EXPECT_TRUE(std::all_of(std::begin(data), std::end(data), [](unsigned char b) { return b == 0; })) << w.type;
        // The object lives in the array above, so its destructor is called by hand; `delete` would
        // try to free static storage. It has to go before the next type is built in the same
        // place.
        osc->~synth_dsp_osc();
    }
}

TEST(OscWind, CalibratedModelsPlayInTuneAtEachZoneLevel) {
    for (const wind_type& w : kWinds) {
        if (!w.model->pitch_table) continue;
        for (unsigned zone = 0; zone < 3; ++zone) {
            // Parameters 49 to 51 hold the levels of the three zones, so each zone is measured
            // exactly at its own level. Note 69 is held to 1 cent, the rest of the key range to
            // 10.
            const float level = w.model->params[49 + zone];
            EXPECT_NEAR(cents(osc_fundamental_hz(hold(w.type, 69.0f, level)), 69.0), 0.0, 1.0)
                << w.type << " level " << level;
            double worst = 0.0;
            int worst_note = 0;
            for (int note = w.model->low_key; note <= w.model->high_key; ++note) {
                // A shorter hold than the default, because this runs for each key at each zone
                // level: 200 blocks to settle, then 500 measured.
                const double c = std::fabs(cents(osc_fundamental_hz(hold(w.type, float(note), level, 700, 200), 25.0), note));
                if (!(c <= worst)) worst = c, worst_note = note;
            }
            EXPECT_LE(worst, 10.0) << w.type << " level " << level << " note " << worst_note;
        }
    }
}

TEST(OscWind, BassBrassIsTunedByItsOffsetAndBrassByItsData) {
    // 0.1 Hz at 440 Hz is about 0.4 cents.
    EXPECT_NEAR(osc_fundamental_hz(hold(METAPATCH_OSC_BASS_BRASS, 69.0f, 1.0f)), 440.0, 0.1);
    const double a = osc_fundamental_hz(hold(METAPATCH_OSC_BRASS, 69.0f, 1.0f));
    const double a_up = osc_fundamental_hz(hold(METAPATCH_OSC_BRASS, 81.0f, 1.0f));
    EXPECT_NEAR(cents(a, 69.0), 0.0, 50.0);
    // The octave is measured against the brass's own note 69, not against 880 Hz, so a constant
    // tuning offset cancels out and just the tracking between the keys is tested. The absolute
    // pitch has the wider limit of 50 cents.
    EXPECT_NEAR(1200.0 * std::log2(a_up / a), 1200.0, 20.0);
    // Measured pitch, for the record.
    std::printf("brass note 69: %.3f Hz, note 81: %.3f Hz\n", a, a_up);
}

TEST(OscWind, BuiltInModelsHaveAConsistentForm) {
    // The info table states the counts separately from the model records, so a list that grows or
    // shrinks in one place alone shows up here.
    for (const dsp_phybuilder_model_info_t& info : dsp_phybuilder_models) {
        const dsp_phybuilder_model_t& m = *info.model;
        SCOPED_TRACE(info.name);
        EXPECT_EQ(m.key_scale_count, info.key_scales);
        EXPECT_EQ(m.mapping_count, info.mappings);
        EXPECT_EQ(m.biquad_count, info.biquads);
        // A list pointer is null exactly when its count is 0; the same holds for mappings and
        // biquads.
        EXPECT_EQ(m.key_scales == nullptr, info.key_scales == 0);
        EXPECT_EQ(m.mappings == nullptr, info.mappings == 0);
        EXPECT_EQ(m.biquads == nullptr, info.biquads == 0);
        // Written as a condition to be met rather than a range to be left, so that a value that is
        // not a number fails too.
        for (float p : m.params) EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << p;
        for (unsigned char s : {m.select_out_a, m.select_out_b, m.select_length_mod}) EXPECT_LE(s, 8);
        EXPECT_LT(m.sub_ratio_index, DSP_PHYBUILDER_SUB_RATIO_COUNT);
        EXPECT_LE(m.low_key, m.high_key);
        if (m.pitch_table) EXPECT_LE(m.high_key - m.low_key, 83);
        for (size_t k = 0; k < info.key_scales; ++k) {
            const dsp_phybuilder_key_scale_t& ks = m.key_scales[k];
            EXPECT_LT(ks.target, 52);
            EXPECT_GE(ks.count, 1);
            EXPECT_LE(ks.count, 8);
            // Keys must rise strictly, as two equal keys would leave a span of zero width between
            // them. The extra `j < 8` matters because a failed EXPECT on the count does not stop
            // the test, and the loop must not run past the eight keys.
            for (unsigned j = 1; j < ks.count && j < 8; ++j) EXPECT_LT(ks.keys[j - 1], ks.keys[j]);
        }
        for (size_t k = 0; k < info.mappings; ++k) {
            const dsp_phybuilder_mapping_t& mp = m.mappings[k];
            EXPECT_LT(mp.target, 52);
            EXPECT_GE(mp.source, 1);
            EXPECT_LE(mp.source, 20);
            // Equal ends would make an input range of zero width, over which no slope can be
            // formed.
            EXPECT_NE(mp.in_a, mp.in_b);
        }
        for (size_t k = 0; k < info.biquads; ++k) {
            // Stable: both poles inside the unit circle.
            const dsp_phybuilder_biquad_t& b = m.biquads[k];
            // With a denominator of 1 + a1 z^-1 + a2 z^-2 these two conditions are together
            // equivalent to stability. A double pole at 0.9 has a1 = -1.8 and a2 = 0.81, and just
            // passes with 1.8 < 1.81.
            EXPECT_LT(std::fabs(b.a2), 1.0f);
            EXPECT_LT(std::fabs(b.a1), 1.0f + b.a2);
        }
        // The zone levels must rise strictly, so that no two zones share a level.
        EXPECT_LT(m.params[49], m.params[50]);
        EXPECT_LT(m.params[50], m.params[51]);
        EXPECT_EQ(m.params[37], 0.0f);
        if (m.edge_voice != 0) EXPECT_EQ(m.params[39], 0.0f);
    }
}

TEST(OscWind, EachSpeaksAcrossItsRangeOnlyAndFallsSilentAfterTheBreath) {
    for (const wind_type& w : kWinds) {
        const dsp_phybuilder_model_t& m = *w.model;
        const int lo = m.low_key, hi = m.high_key;
        for (int note : {lo, (lo + hi) / 2, hi}) {
            for (float level : {0.3f, 0.7f, 1.0f}) {
                // `hold` drops the first 300 blocks, so a model that sounds at its onset and then
                // dies away does not count as speaking.
                const osc_stats s = osc_measure(hold(w.type, float(note), level));
                EXPECT_GT(s.rms, 0.003) << w.type << " note " << note << " level " << level;
                EXPECT_LT(s.peak, 2.0) << w.type << " note " << note << " level " << level;
            }
        }
        // Silence is required from two keys outside the range; the key directly beside it is left
        // unchecked. Models whose range reaches the end of the keyboard skip that side.
        for (int note : {lo - 2, hi + 2}) {
            if (note < 1 || note > 127) continue;
            EXPECT_LT(osc_measure(hold(w.type, float(note), 1.0f)).peak, 1e-4) << w.type << " note " << note;
        }
        osc_rig r(w.type);
        r.set_note(float((lo + hi) / 2));
        // Taken at the rig's default level, as the reference for the silence below. The comparison
        // is strict, so a model that never sounded has a limit of 0 and fails.
        const double sounding = osc_measure(r.render(500)).rms;
        r.level = 0.0f;
        // 1.5 s for the lines to ring out on the same rig; the next 0.1 s must then peak 80 dB
        // below the sounding level.
        r.render(1500);
        EXPECT_LT(osc_measure(r.render(100)).peak, 1e-4 * sounding) << w.type;
    }
}

TEST(OscWind, ControlsChangeTheTone) {
    // Each control, from 0 to 127, moves the tone: its spectrum's balance of the first eight
    // harmonics and its level.
    for (const wind_type& w : kWinds) {
        // The flute takes one control, from byte 4; the others take four, from bytes 4 to 7.
        const unsigned count = w.type == METAPATCH_OSC_FLUTE ? 1 : 4;
        const float note = float((w.model->low_key + w.model->high_key) / 2);
        for (unsigned param = 4; param < 4 + count; ++param) {
            // Two fresh rigs that differ in a single record byte, so a difference in tone comes
            // from that control.
            osc_rig a(w.type), b(w.type);
            a.set_note(note);
            b.set_note(note);
            b.record[param] = 127;
            const std::vector<float> xa = a.render(1000), xb = b.render(1000);
            const double f0 = osc_note_hz(note);
            double moved = 0.0;
            for (int h = 1; h <= 8; ++h) {
                const double ca = osc_component(xa, h * f0), cb = osc_component(xb, h * f0);
                // The small offset keeps the ratio finite when a harmonic is absent: absent in
                // both gives 0 dB rather than a division by zero. The largest move of the eight
                // harmonics is kept.
                moved = std::max(moved, std::fabs(20.0 * std::log10((cb + 1e-9) / (ca + 1e-9))));
            }
            // These are the levels of the whole signal, not of its noise alone. They catch a
            // control that adds sound between the harmonics, which the loop above does not see.
            const double noise_a = osc_measure(xa).rms, noise_b = osc_measure(xb).rms;
            moved = std::max(moved, std::fabs(20.0 * std::log10(noise_b / noise_a)));
            // 1 dB is a change of about 12 % in amplitude.
            EXPECT_GT(moved, 1.0) << w.type << " parameter " << param;
        }
    }
}

TEST(OscWind, SweepOverNotesBytesLevelsAndNoteChangesStaysFiniteAndBounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float pitches[] = {-1000.0f, nan, inf, -inf, 1e9f};
    const unsigned char bytes[] = {0, 1, 63, 64, 65, 126, 127, 0x80, 0x9F, 0xA0, 0xFF};
    const float modulations[] = {-5.0f, 300.0f, nan, inf, -inf, 127.0f, 0.0f};
    const float levels[] = {0.0f, 0.05f, 0.3f, 1.0f, 0.7f, 1.0f};
    for (const wind_type& w : kWinds) {
        // One rig plays the whole minute, so a non-finite value that entered a delay line or a
        // filter would stay there and be counted in the blocks that follow.
        osc_rig r(w.type);
        osc_stats worst;
        for (size_t b = 0; b < 60000; ++b) {  // 60 s
            // Notes step over the keyboard and beyond, legato, retriggered or gliding.
            float note = -10.0f + float((b / 37) % 150);
            // The periods 37, 211, 997 and 3001 are primes, so note steps, level changes,
            // impossible pitches and flag changes keep meeting in new combinations. Block 0 takes
            // -1000, block 997 the pitch that is not a number.
            if (b % 997 == 0) note = pitches[(b / 997) % std::size(pitches)];
            r.set_note(note);
            r.level = levels[(b / 211) % std::size(levels)];
            r.voice_flag = (b / 3001) % 2 == 1 ? 1 : 0;
            // A ramp from -1 up to 0.995 over 400 blocks, then a jump back to -1.
            r.bend = float(int(b % 400) - 200) / 200.0f;
            if (b % 50 == 0) {
                const size_t k = b / 50;
                // 7 and the table's length of 11 share no factor, so over 11 refills, or 550
                // blocks, each index passes through all the values.
                for (unsigned i = 1; i < SYNTH_DSP_OSC_RECORD_SIZE; ++i)
                    r.record[i] = bytes[(k * 7 + i * 3) % std::size(bytes)];
                for (size_t e = 0; e < r.modulation.size(); ++e)
                    r.modulation[e] = modulations[(k + e) % std::size(modulations)];
                // Byte 1 selects the pitch source. Left to the table it would be 1 in one refill
                // out of eleven, and the stepped notes would seldom be heard.
                if (k % 3 == 0) r.record[1] = 1;  // also play the stepped note
            }
            const osc_stats s = osc_measure(r.block(), SYNTH_DSP_OSC_BLOCK_SIZE);
            worst.non_finite += s.non_finite;
            worst.peak = std::max(worst.peak, s.peak);
        }
        EXPECT_EQ(worst.non_finite, 0u) << w.type;
        // Twice the limit for steady notes, since jumps of note, level and controls may overshoot.
        EXPECT_LE(worst.peak, 4.0) << w.type;
    }
}

TEST(OscWind, RandomBytesAndMarkersAreCleanAndRepeatable) {
    // The same pool words and the same input give the same output, sample for sample.
    for (const wind_type& w : kWinds) {
        std::vector<float> runs[2];
        for (auto& out : runs) {
            // An odd multiplier maps different indices to different 32-bit words, so the pool is
            // varied yet identical in both runs: word 0 is 17, word 1 is 2654435778.
            std::vector<uint32_t> words(DSP_RANDOM_POOL_SIZE);
            for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(i * 2654435761u + 17u);
            dsp_random_test_fill(words.data());
            dsp_random_test_deterministic(99);
            // Seeded afresh in each run, so both runs draw the same bytes, notes and levels in the
            // same order. The pool is set before the rig is built, so anything drawn during
            // construction repeats as well.
            std::mt19937 rng(w.type);
            osc_rig r(w.type);
            for (int b = 0; b < 6000; ++b) {
                if (b % 40 == 0) {
                    for (unsigned i = 1; i < SYNTH_DSP_OSC_RECORD_SIZE; ++i) r.record[i] = (unsigned char)rng();
                    // From -500 to 500 in steps of 0.5, far beyond the range of a parameter byte.
                    for (float& m : r.modulation) m = float(int(rng() % 2001) - 1000) * 0.5f;
                    r.set_note(float(rng() % 140));
                    r.level = float(rng() % 5) * 0.25f;
                    r.voice_flag = (unsigned char)(rng() % 2);
                }
                const float* x = r.block();
                out.insert(out.end(), x, x + SYNTH_DSP_OSC_BLOCK_SIZE);
            }
            dsp_random_test_deterministic(0);
        }
        // Needed beside the byte comparison, which two runs with identical non-finite samples
        // would pass.
        EXPECT_EQ(osc_measure(runs[0]).non_finite, 0u) << w.type;
        EXPECT_EQ(std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(float)), 0) << w.type;
    }
}

TEST(OscWind, RandomModelRecordsRunClean) {
    // Any routing bytes, vectors (including values that are not numbers), key scales and
    // mappings; the biquad sections are random but stable, as a model's must be.
    std::mt19937 rng(7);
    // One draw in eight comes from the special values, of which five are not finite or huge and
    // three ordinary; the others lie between -2 and 2.
    auto any_float = [&]() {
        const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.0f, 1.0f, 0.5f};
        if (rng() % 8 == 0) return specials[rng() % 8];
        return float(int(rng() % 4001) - 2000) * 0.001f;
    };
    // Core and buffer are reused by all 200 models, so each `reset` meets the state the previous
    // model left behind.
    alignas(dsp_phybuilder_core) static unsigned char core[sizeof(dsp_phybuilder_core)];
    std::vector<unsigned char> buffer(DSP_PHYBUILDER_BUFFER_BYTES);
    // The model holds pointers into these arrays, so they must outlive the calls to `process`;
    // they are refilled for each model.
    dsp_phybuilder_pitch_row_t table[DSP_PHYBUILDER_KEY_POSITIONS];
    dsp_phybuilder_key_scale_t scales[8];
    dsp_phybuilder_mapping_t mappings[8];
    dsp_phybuilder_biquad_t biquads[8];
    size_t non_finite = 0;
    for (int model_index = 0; model_index < 200; ++model_index) {
        dsp_phybuilder_model_t m{};
        for (float& p : m.params) p = rng() % 3 == 0 ? any_float() : float(rng() % 1001) * 0.001f;
        for (auto& row : table)
            for (int16_t& c : row) c = int16_t(int(rng() % 65536) - 32768);
        // Deliberately outside the form required of built-in models: keys in no order, counts from
        // 0 to 11 instead of 1 to 8, and targets up to 63 instead of 51.
        for (auto& ks : scales) {
            for (float& v : ks.values) v = any_float();
            for (unsigned char& k : ks.keys) k = (unsigned char)rng();
            ks.count = (unsigned char)(rng() % 12);
            ks.target = (unsigned char)(rng() % 64);
        }
        for (auto& mp : mappings) {
            mp = {any_float(), any_float(), any_float(), any_float(), any_float(), (unsigned char)(rng() % 30),
                  (unsigned char)(rng() % 30), (unsigned char)(rng() % 64), 0};
        }
        for (auto& b : biquads) {
            // A conjugate pole pair at a radius of at most 0.989. Radius 0.5 at angle 0 gives a1 =
            // -1 and a2 = 0.25, within the limit of 1.25. An unstable section would grow without
            // bound by itself and say nothing about the core.
            const float radius = float(rng() % 990) * 0.001f, angle = float(rng() % 3142) * 0.001f;
            auto gain = [&]() { return float(int(rng() % 2001) - 1000) * 0.001f; };
            b = {gain(), gain(), gain(), -2.0f * radius * std::cos(angle), radius * radius};
        }
        m.pitch_table = rng() % 2 ? table : nullptr;
        m.key_scales = scales;
        m.mappings = mappings;
        m.biquads = biquads;
        // Unlike the values inside the records, these counts stay within the eight entries of each
        // array, as they state how much memory the pointers lead to.
        m.key_scale_count = (unsigned char)(rng() % 9);
        m.mapping_count = (unsigned char)(rng() % 9);
        m.biquad_count = (unsigned char)(rng() % 9);
        for (unsigned char* byte : {&m.mouthpiece_kind, &m.select_out_a, &m.select_out_b, &m.select_length_mod,
                                    &m.sub_ratio_index, &m.line_ratio_mode, &m.low_key, &m.high_key,
                                    &m.output_filter, &m.waveguide_variant, &m.edge_voice})
            *byte = rng() % 4 == 0 ? (unsigned char)rng() : (unsigned char)(rng() % 10);
        // Half the models get an ordered key range, at most 69 keys above `low_key`. Two
        // independent bytes often form a range that is empty or misses the pitch, which would
        // leave much of the sound path unused.
        if (rng() % 2) m.low_key = (unsigned char)(rng() % 60), m.high_key = (unsigned char)(m.low_key + rng() % 70);

        dsp_phybuilder handle;
        handle.reset(core, buffer.data());
        dsp_phybuilder_macros_t macros{};
        float out[SYNTH_DSP_OSC_BLOCK_SIZE];
        for (int b = 0; b < 300; ++b) {
            if (b % 30 == 0)
                for (float& v : macros.values) v = float(rng() % 101) * 0.01f;
            // From 1.00 to 127.99, so its integer part is a valid note for the byte below.
            const float pitch = 1.0f + float(rng() % 12700) * 0.01f;
            // The breath takes a new random level in each of 70 blocks and then stops for 30, so
            // each model starts and stops three times in its 300 blocks.
            const dsp_phybuilder_in_t in{b % 100 < 70 ? float(rng() % 101) * 0.01f : 0.0f, pitch,
                                         float(int(rng() % 201) - 100) * 0.01f, (unsigned char)int(pitch),
                                         (unsigned char)(rng() % 2)};
            handle.process(m, in, macros, out);
            non_finite += osc_measure(out, SYNTH_DSP_OSC_BLOCK_SIZE).non_finite;
        }
    }
    // Only finiteness is required; random gains may be loud, so no peak limit applies.
    EXPECT_EQ(non_finite, 0u);
}

TEST(OscWind, EachTypeHandsItsControlsToTheRightMacros) {
    // Timbre-slot bytes 4..7 hold 16, 32, 48 and 64 (0.125 .. 0.5 normalised).
    const struct {
        const char* what;
        dsp_phybuilder_macros_t (*macros)(const synth_dsp_osc_process_param_t&, float&);
        // Indexed by macro, not by byte. In the pocket sax row macro 0 expects 0.25, which is byte
        // 5, and macro 2 expects 0.125, which is byte 4. Macros 4 to 7 must stay 0.
        float expected[4];
    } cases[] = {
        {"flute: growl", synth_dsp_osc_flute_macros, {0.125f, 0.0f, 0.0f, 0.0f}},
        {"pocket sax: noise, growl, timbre, color", synth_dsp_osc_pocketsax_macros, {0.25f, 0.375f, 0.125f, 0.5f}},
        {"cylysax: timbre, noise, growl, color", synth_dsp_osc_cylysax_macros, {0.125f, 0.25f, 0.375f, 0.5f}},
    };
    // The rig merely supplies the process parameters; the macro functions are called directly and
    // nothing is rendered.
    osc_rig r(METAPATCH_OSC_BRASS);
    r.record[4] = 16, r.record[5] = 32, r.record[6] = 48, r.record[7] = 64;
    const synth_dsp_osc_process_param_t p = r.make_param();
    for (const auto& c : cases) {
        float state = 0.0f;
        const dsp_phybuilder_macros_t m = c.macros(p, state);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(m.values[k], k < 4 ? c.expected[k] : 0.0f) << c.what << " macro " << k;
    }
    // Brass: timbre, drive and growl at once; the reflection glides, 0.9332334 per block,
    // past 93 % of a jump in its 39th block.
    r.record[7] = 127;
    const synth_dsp_osc_process_param_t q = r.make_param();
    // The caller keeps the glide's state and passes it to each call; a fresh 0 each time would
    // restart the glide.
    float reflection = 0.0f;
    dsp_phybuilder_macros_t m{};
    // Gliding from 0 towards 1, the value after n blocks is 1 - 0.9332334^n: about 0.928 after
    // these 38 calls and 0.932 after the next. The limit of 0.93 lies between them and so pins the
    // rate to the block.
    for (int b = 0; b < 38; ++b) m = synth_dsp_osc_brass_macros(q, reflection);
    EXPECT_EQ(m.values[0], 0.125f);
    EXPECT_EQ(m.values[1], 0.25f);
    EXPECT_EQ(m.values[2], 0.375f);
    EXPECT_LT(m.values[3], 0.93f);
    m = synth_dsp_osc_brass_macros(q, reflection);
    EXPECT_GT(m.values[3], 0.93f);
    EXPECT_LT(m.values[3], 1.0f);
}
