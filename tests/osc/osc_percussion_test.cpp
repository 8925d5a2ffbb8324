// The struck percussion oscillators: silent until struck, the slot level as the strike's
// strength, the bell's partials and damping limit, the drum's pitch and click-free
// retrigger, the kick's and snare's pulse timings and bodies at the note, and the cymbal's
// base pitch and tone.
#include "osc_harness.h"

#include "engine/oscillators/synth_dsp_osc_percussion.h"
#include "patch/dsp_random_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const unsigned kStruck[] = {METAPATCH_OSC_VEMOR_BELL, METAPATCH_OSC_VEMOR_DRUM, METAPATCH_OSC_VEMOR_KICK,
                            METAPATCH_OSC_VEMOR_SNAR};

// One block in which the gate rises at `level`.
std::vector<float> strike(osc_rig& r, float level, uint32_t seed = 9) {
    r.level = level;
    r.gate_rising = true;
    std::vector<float> x = osc_render_random(r, 1, seed);
    r.gate_rising = false;
    return x;
}

std::vector<float> slice(const std::vector<float>& x, size_t from_block, size_t blocks) {
    const auto a = x.begin() + long(from_block * SYNTH_DSP_OSC_BLOCK_SIZE);
    return std::vector<float>(a, a + long(blocks * SYNTH_DSP_OSC_BLOCK_SIZE));
}

bool all_zero(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return v == 0.0f; });
}

// Strikes every 100 ms for `blocks` blocks.
std::vector<float> struck_every_100ms(osc_rig& r, size_t blocks, float level = 1.0f) {
    std::vector<float> x;
    for (size_t b = 0; b < blocks; b += 100) {
        const std::vector<float> s = strike(r, level, uint32_t(b + 1));
        x.insert(x.end(), s.begin(), s.end());
        const std::vector<float> rest = osc_render_random(r, std::min<size_t>(99, blocks - b - 1), uint32_t(b + 2));
        x.insert(x.end(), rest.begin(), rest.end());
    }
    return x;
}

}  // namespace

TEST(OscPercussion, SilentBeforeTheFirstStrikeAndWhenStruckAtLevelZero) {
    for (unsigned type : kStruck) {
        osc_rig r(type);
        EXPECT_TRUE(r.osc()->uses_level_internally()) << type;
        EXPECT_TRUE(all_zero(osc_render_random(r, 200))) << type;
        std::vector<float> x = strike(r, 0.0f);
        const std::vector<float> after = osc_render_random(r, 200);
        x.insert(x.end(), after.begin(), after.end());
        EXPECT_TRUE(all_zero(x)) << type;
        // A real strike then sounds.
        strike(r, 1.0f);
        EXPECT_GT(osc_measure(osc_render_random(r, 100)).rms, 0.01) << type;
    }
}

TEST(OscPercussion, TheLevelAtTheStrikeIsItsStrength) {
    const struct {
        unsigned type;
        float note;
        double lo, hi;  // of the level at half strength against full strength
    } cases[] = {
        {METAPATCH_OSC_VEMOR_BELL, 48.0f, 0.49, 0.51},
        {METAPATCH_OSC_VEMOR_DRUM, 48.0f, 0.49, 0.51},
        // The kick's and the snare's filters clip; the kick's gate term does not follow the
        // level at all.
        {METAPATCH_OSC_VEMOR_KICK, 36.0f, 0.6, 0.9},
        {METAPATCH_OSC_VEMOR_SNAR, 48.0f, 0.5, 0.92},
    };
    for (const auto& c : cases) {
        double peak[2];
        for (int k = 0; k < 2; ++k) {
            osc_rig r(c.type);
            r.set_note(c.note);
            if (c.type == METAPATCH_OSC_VEMOR_KICK) r.record[4] = r.record[5] = 0;  // the short, dark kick
            osc_render_random(r, 100);
            std::vector<float> x = strike(r, k == 0 ? 0.5f : 1.0f);
            // The level after the strike no longer matters.
            r.level = 0.1f;
            const std::vector<float> rest = osc_render_random(r, 200);
            x.insert(x.end(), rest.begin(), rest.end());
            peak[k] = osc_measure(x).rms;
        }
        EXPECT_GT(peak[0] / peak[1], c.lo) << c.type;
        EXPECT_LT(peak[0] / peak[1], c.hi) << c.type;
    }
}

TEST(OscPercussion, SnareIgnoresAStrikeAtLevelZero) {
    osc_rig a(METAPATCH_OSC_VEMOR_SNAR), b(METAPATCH_OSC_VEMOR_SNAR);
    for (osc_rig* r : {&a, &b}) {
        strike(*r, 1.0f);
        osc_render_random(*r, 20, 3);
    }
    b.level = 0.0f;
    a.level = 0.0f;
    b.gate_rising = true;
    const std::vector<float> xb = osc_render_random(b, 1, 4);
    const std::vector<float> xa = osc_render_random(a, 1, 4);
    EXPECT_EQ(xa, xb);
    EXPECT_EQ(osc_render_random(a, 100, 5), osc_render_random(b, 100, 5));
}

TEST(OscPercussion, DampingLimitOfBellAndDrum) {
    const struct {
        unsigned char damping;
        bool decays;
    } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {95, true}};
    for (unsigned type : {METAPATCH_OSC_VEMOR_BELL, METAPATCH_OSC_VEMOR_DRUM}) {
        for (const auto& c : cases) {
            osc_rig r(type);
            r.record[4] = c.damping;
            r.record[5] = 0;
            osc_render_random(r, 200);
            strike(r, 1.0f);
            const std::vector<float> x = osc_render_random(r, 10000);
            const double early = osc_measure(slice(x, 500, 500)).rms, late = osc_measure(slice(x, 9500, 500)).rms;
            // Without decay only the beating of neighbouring partials moves the level.
            if (c.decays) {
                EXPECT_LT(late / early, 0.9) << type << " " << int(c.damping);
            } else {
                EXPECT_GT(early, 0.01) << type << " " << int(c.damping);
                EXPECT_NEAR(late / early, 1.0, 0.06) << type << " " << int(c.damping);
            }
        }
    }
}

TEST(OscBell, PartialsFollowTheNoteAndTheInharmonicity) {
    // Without damping the loudest partial is partial 4, 385/128 semitones above the note;
    // the inharmonicity pulls it down by up to two semitones.
    const struct {
        float note;
        unsigned char inharmonicity;
        double semitones;
    } cases[] = {{57.0f, 0, 385.0 / 128}, {69.0f, 0, 385.0 / 128}, {69.0f, 127, (385.0 - 255.0) / 128},
                 {81.0f, 64, (385.0 - 127.0) / 128}};
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_VEMOR_BELL);
        r.record[4] = 0;
        r.record[5] = c.inharmonicity;
        r.set_note(c.note);
        osc_render_random(r, 300);
        strike(r, 1.0f);
        const std::vector<double> p = osc_power_spectrum(osc_render_random(r, 6000), 16384);
        const double hz = osc_note_hz(c.note + c.semitones);
        EXPECT_NEAR(osc_spectrum_peak_hz(p, 50.0, 12000.0), hz, std::max(3.0, hz * 0.003))
            << c.note << " " << int(c.inharmonicity);
    }
}

TEST(OscBell, StrikeStartsThePartialsAtTheSinesZero) {
    // At a low note all eleven partials start near zero and rise together.
    osc_rig r(METAPATCH_OSC_VEMOR_BELL);
    r.set_note(24.0f);
    const std::vector<float> x = strike(r, 1.0f);
    EXPECT_LT(std::fabs(x[0]), 0.02f);
    EXPECT_GT(osc_measure(x).peak, 0.3);
}

TEST(OscDrum, PartialZeroPlaysTheNote) {
    osc_rig r(METAPATCH_OSC_VEMOR_DRUM);
    r.record[4] = 0;  // rings without decay
    r.record[5] = 0;
    osc_render_random(r, 300);
    strike(r, 1.0f);
    const std::vector<float> x = osc_render_random(r, 3000);
    const std::vector<double> p = osc_power_spectrum(x, 16384);
    ASSERT_NEAR(osc_spectrum_peak_hz(p, 50.0, 12000.0), 440.0, 3.0);
    double best = 0.0, best_hz = 0.0;
    for (double hz = 439.0; hz <= 441.0; hz += 0.02) {
        const double m = osc_component(x, hz);
        if (m > best) {
            best = m;
            best_hz = hz;
        }
    }
    EXPECT_NEAR(best_hz, 440.0, 0.1);
}

TEST(OscDrum, RetriggerWhileSoundingNeitherClicksNorOvershoots) {
    osc_rig r(METAPATCH_OSC_VEMOR_DRUM);
    r.record[5] = 0;
    osc_render_random(r, 300);
    strike(r, 0.3f);
    const std::vector<float> before = osc_render_random(r, 10);
    const std::vector<float> again = strike(r, 1.0f);
    const std::vector<float> after = osc_render_random(r, 1);
    double step_before = 0.0;
    for (size_t i = before.size() - 48; i < before.size(); ++i)
        step_before = std::max(step_before, double(std::fabs(before[i] - before[i - 1])));
    // The first sample of the new strike continues the wave.
    EXPECT_LE(std::fabs(again[0] - before.back()), 1.5 * step_before + 1e-4);
    // The amplitudes reach the new targets at the block's end, not twice as far.
    EXPECT_LE(osc_measure(again).peak, 1.1 * osc_measure(after).peak);
    EXPECT_GT(osc_measure(after).peak, 2.0 * osc_measure(slice(before, 9, 1)).peak);
}

TEST(OscTimedPulse, StartsAfterItsDelayAndDecays) {
    const struct {
        uint32_t delay, decay;
        int32_t level;
    } cases[] = {{0, 3340, 275251}, {48, 3072, -13763}, {192, 4093, 18000}, {48, 1200, 13107}};
    for (const auto& c : cases) {
        dsp_braids_timed_pulse p;
        p.delay = c.delay;
        p.decay = c.decay;
        p.strike(c.level);
        size_t counting = 0;
        for (uint32_t i = 0; i < c.delay; ++i) {
            EXPECT_EQ(p.step(), 0) << c.delay;
            counting += p.counting();
        }
        EXPECT_EQ(counting, c.delay);
        EXPECT_EQ(p.step(), c.level) << c.delay;
        EXPECT_FALSE(p.counting());
        const int32_t next = p.step();
        EXPECT_EQ(next, int32_t((uint64_t(c.decay) * uint64_t(std::abs(c.level))) >> 12) * (c.level < 0 ? -1 : 1));
    }
}

TEST(OscKick, GateLastsFortyNineSamplesAndThePitchSweepOneHundredNinetyTwo) {
    dsp_braids_kick k;
    k.set_up_pulses();
    k.gate.strike(-13763);
    k.pitch.strike(18000);
    size_t gate = 0, sweep = 0;
    float out;
    for (int i = 0; i < 400; ++i) {
        gate += k.gate.counting();
        k.process(&out, 1, 36.0f);
        sweep += k.pitch.counting();
    }
    EXPECT_EQ(gate, 49u);
    EXPECT_EQ(sweep, 192u);
}

TEST(OscKickSnare, FirstStrikeOfANewOscillatorMatchesALaterOne) {
    // With every timbre byte at 0 nothing glides, so only the pulse timings could differ.
    for (unsigned type : {METAPATCH_OSC_VEMOR_KICK, METAPATCH_OSC_VEMOR_SNAR}) {
        osc_rig first(type), later(type);
        for (osc_rig* r : {&first, &later}) {
            r->record[4] = 0;
            r->record[5] = 0;
            r->set_note(40.0f);
        }
        osc_render_random(later, 10);
        std::vector<float> a = strike(first, 1.0f, 7), b = strike(later, 1.0f, 7);
        const std::vector<float> ra = osc_render_random(first, 50, 8), rb = osc_render_random(later, 50, 8);
        a.insert(a.end(), ra.begin(), ra.end());
        b.insert(b.end(), rb.begin(), rb.end());
        EXPECT_EQ(a, b) << type;
        EXPECT_GT(osc_measure(a).rms, 0.01) << type;
    }
}

TEST(OscSnare, BodyPulsesCountFortyEightSamplesAndTheNoiseStartsAtOnce) {
    dsp_braids_snare s;
    float out;
    size_t body[2] = {0, 0};
    bool noise_first = false;
    for (int i = 0; i < 200; ++i) {
        s.process(&out, 1, 60.0f, i == 0 ? 1.0f : 0.0f);
        body[0] += s.pulses[1].counting();
        body[1] += s.pulses[2].counting();
        if (i == 0) noise_first = s.pulses[3].state > 0 && s.pulses[4].state > 0 && s.pulses[0].state > 0;
    }
    EXPECT_EQ(body[0], 48u);
    EXPECT_EQ(body[1], 48u);
    EXPECT_TRUE(noise_first);
    // The noise envelopes decay just below 4096 per 4096.
    EXPECT_GE(s.pulses[3].decay, 4093u);
    EXPECT_LE(s.pulses[3].decay, 4095u);
    EXPECT_EQ(s.pulses[4].decay, s.pulses[3].decay);
}

TEST(OscKickSnare, BodiesFollowTheNote) {
    const struct {
        unsigned type;
        float note;
        unsigned char decay_or_tone;
    } cases[] = {{METAPATCH_OSC_VEMOR_KICK, 36.0f, 127}, {METAPATCH_OSC_VEMOR_KICK, 48.0f, 127},
                 {METAPATCH_OSC_VEMOR_SNAR, 52.0f, 0}, {METAPATCH_OSC_VEMOR_SNAR, 64.0f, 0}};
    double peaks[2][2];
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        osc_rig r(c.type);
        r.record[4] = c.decay_or_tone;  // the kick's longest ring
        r.record[5] = 0;
        r.set_note(c.note);
        const std::vector<double> p = osc_power_spectrum(struck_every_100ms(r, 3000), 16384);
        // (Below the body lies the pulses' own low end.)
        peaks[i / 2][i % 2] = osc_spectrum_peak_hz(p, 0.6 * osc_note_hz(c.note), 1.6 * osc_note_hz(c.note));
        // The kick's accent tunes its body a little above the note.
        EXPECT_NEAR(peaks[i / 2][i % 2], osc_note_hz(c.note), 0.1 * osc_note_hz(c.note)) << c.type << " " << c.note;
    }
    for (int t = 0; t < 2; ++t) {
        EXPECT_GT(peaks[t][0], 20.0) << t;
        EXPECT_NEAR(peaks[t][1] / peaks[t][0], 2.0, 0.12) << t << " " << peaks[t][0] << " " << peaks[t][1];
    }
}

namespace {

// Geometric over arithmetic mean of a power spectrum between two frequencies: near 1 for
// smooth noise, near 0 for a spectrum of lines.
double flatness(const std::vector<double>& p, double lo_hz, double hi_hz) {
    const double bin_hz = OSC_SAMPLE_RATE / double(2 * (p.size() - 1));
    double log_sum = 0.0, sum = 0.0;
    size_t n = 0;
    for (size_t k = size_t(lo_hz / bin_hz); k <= size_t(hi_hz / bin_hz); ++k) {
        log_sum += std::log(p[k] + 1e-30);
        sum += p[k];
        ++n;
    }
    return std::exp(log_sum / double(n)) / (sum / double(n));
}

}  // namespace

TEST(OscCymbal, BaseFollowsHalfTheNoteAndToneCrossfadesMetalToNoise) {
    // Tone 0: the band-passed square waves alone, lines whose base is 40 semitones above
    // half the note.
    for (float note : {60.0f, 84.0f}) {
        osc_rig r(METAPATCH_OSC_VEMOR_CYMB);
        r.record[4] = 80;
        r.record[5] = 0;
        r.set_note(note);
        EXPECT_FALSE(r.osc()->uses_level_internally());
        const std::vector<float> x = osc_render_random(r, 2000);
        const double base = osc_note_hz(40.0 + (note * 128.0) / 256.0);
        EXPECT_GT(osc_component(x, base), 10.0 * osc_component(x, base * 1.03)) << note;
        EXPECT_LT(flatness(osc_power_spectrum(x), 1000.0, 12000.0), 0.05) << note;
    }
    // Tone 127: the high-passed noise alone.
    osc_rig r(METAPATCH_OSC_VEMOR_CYMB);
    r.record[4] = 80;
    r.record[5] = 127;
    const std::vector<double> p = osc_power_spectrum(osc_render_random(r, 2000));
    EXPECT_GT(flatness(p, 4000.0, 12000.0), 0.3);
}
