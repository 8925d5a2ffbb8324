// Modulators heard through the whole engine: the default patch's vibrato on Control B, a
// DAHDSR Envelope (and a Slow Envelope) shaping a note through the oscillators' expression,
// the tempo-synced LFO on the internal clock and on MIDI clock, and the time ramp.
#include "engine/kernels/dsp_tables.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using engine_patches::set;

constexpr unsigned char MOD2 = 13;  // value source of the second modulator slot

// Frequencies between successive upward zero crossings of `x` from sample `from` on, with
// the time (in samples) of each.
struct frequency_track {
    std::vector<double> time, hz;
};
frequency_track track(const std::vector<float>& x, size_t from) {
    frequency_track t;
    double last = -1.0;
    for (size_t i = from + 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]);
            if (last >= 0.0) {
                t.time.push_back(at);
                t.hz.push_back(48000.0 / (at - last));
            }
            last = at;
        }
    }
    return t;
}

// The default patch: Control B brings in MOD1's Simple LFO on the fine pitch, a wobble at the
// LFO's rate (rate byte 64: 3.16 Hz); at 0 the pitch stays put.
TEST(ModEngine, ControlBBringsInTheDefaultVibrato) {
    for (int control_b : {0, 127}) {
        EngineRig rig;
        rig.cc(75, control_b);
        rig.on(69);
        const size_t from = rig.left.size() + EngineRig::at(100);
        rig.run(2100);
        const frequency_track t = track(rig.left, from);
        ASSERT_GT(t.hz.size(), 500u);
        double lo = 1e9, hi = 0.0, mean = 0.0;
        for (double f : t.hz) {
            lo = std::min(lo, f);
            hi = std::max(hi, f);
            mean += f;
        }
        mean /= double(t.hz.size());
        const double cents = 1200.0 * std::log2(hi / lo);
        if (control_b == 0) {
            EXPECT_LT(cents, 0.5);
            continue;
        }
        EXPECT_GT(cents, 5.0);
        // Upward crossings of the mean pitch: one per LFO cycle.
        std::vector<double> rises;
        for (size_t k = 1; k < t.hz.size(); ++k)
            if (t.hz[k - 1] < mean && t.hz[k] >= mean && (rises.empty() || t.time[k] - rises.back() > 4800.0))
                rises.push_back(t.time[k]);
        ASSERT_GE(rises.size(), 4u);
        const double lfo_hz = 48000.0 * double(rises.size() - 1) / (rises.back() - rises.front());
        const double expected = dsp_lut_rate_interpolate(dsp_lut_lfo_rate, 32767) * 1000.0 / 4294967296.0;
        EXPECT_NEAR(lfo_hz, expected, 0.1 * expected);
    }
}

// The default patch with MOD2 holding an envelope of the given type on the controller gate,
// every time byte `time` and sustain 64, firing trigger channel 1 on reaching sustain, and
// the expression mapping reading MOD2.
patch_t envelope_patch(unsigned char type, unsigned char time) {
    patch_t p = engine_patches::dry_default();
    set(p, PATCH_SECTION_MOD, 1, 0, type);
    const std::pair<unsigned char, unsigned char> params[] = {{1, 1}, {3, 64}, {4, time}, {5, time}, {6, 64},
                                                              {7, time}, {8, time}, {9, time}, {10, 1}, {11, 1}};
    for (const auto& [i, v] : params) set(p, PATCH_SECTION_MOD, 1, i, v);
    p.sections[PATCH_MAPPINGS_OFFSET] = MOD2;
    return p;
}

// Level of each 1 ms block of the left channel (its peak).
std::vector<float> block_levels(const EngineRig& rig, size_t from) {
    std::vector<float> v;
    for (size_t b = from; b + SYNTH_BLOCK_SIZE <= rig.left.size(); b += SYNTH_BLOCK_SIZE)
        v.push_back(rig.peak(b, b + SYNTH_BLOCK_SIZE));
    return v;
}

// A held note gets the envelope's delay, attack, hold, decay, sustain and release at the
// stage-time table's times (60.7 ms a segment at byte 32, eight times that for the Slow
// Envelope); the sustain trigger fires when the decay ends.
TEST(ModEngine, EnvelopeShapesAHeldNote) {
    for (const auto& [type, scale] : {std::pair<unsigned char, double>{METAPATCH_MOD_ENV, 1.0}, {METAPATCH_MOD_SLOW_ENV, 8.0}}) {
        EngineRig rig(envelope_patch(type, 32));
        const double seg = 60.7 * scale;
        const unsigned on_time = rig.now;
        const size_t from = rig.left.size();
        rig.on(69);
        // The envelope as the voice's value source, block by block.
        std::vector<float> env;
        auto play = [&](unsigned ms) {
            for (unsigned k = 0; k < ms; ++k) {
                rig.run(1);
                env.push_back(rig.poly->snapshot()->value_sources[MOD2]);
            }
        };
        play(unsigned(6 * seg));
        // The sustain trigger (channel 1) fired at the end of the decay.
        const uint32_t fired = rig.poly->snapshot()->trigger_times[20];
        EXPECT_NEAR(double(fired - on_time), 4 * seg, 2 * scale) << int(type);
        // The released voice is no longer the one the live view shows: its release is heard.
        rig.off(69);
        rig.run(int(2 * seg));

        auto first = [&](size_t start, auto pred) {
            for (size_t b = start; b < env.size(); ++b)
                if (pred(env[b])) return double(b);
            return -1.0;
        };
        const double tol = 2.0 * scale;
        EXPECT_EQ(env[size_t(0.9 * seg)], 0.0f) << int(type);                                          // delay
        EXPECT_NEAR(first(0, [](float v) { return v >= 0.5f; }), 1.5 * seg, tol) << int(type);        // attack
        EXPECT_NEAR(env[size_t(2.9 * seg)], 1.0f, 2e-3f) << int(type);                                // hold
        EXPECT_NEAR(first(size_t(2.5 * seg), [](float v) { return v <= 0.75f; }), 3.5 * seg, tol) << int(type);  // decay
        EXPECT_EQ(env[size_t(5.5 * seg)], 0.5f) << int(type);                                          // sustain

        // And the note follows it: silent in the delay and after the release, sounding and
        // steady through the sustain.
        const std::vector<float> level = block_levels(rig, from);
        const float sustained = level[size_t(5.5 * seg)];
        EXPECT_GT(sustained, 0.02f) << int(type);
        EXPECT_LT(level[size_t(0.9 * seg)], 1e-4f) << int(type);
        EXPECT_GT(level[size_t(2.9 * seg)], 1.2f * sustained) << int(type);
        EXPECT_NEAR(level[size_t(4.5 * seg)], sustained, 0.02f * sustained) << int(type);
        EXPECT_GT(level[size_t(6.3 * seg)], 0.05f * sustained) << int(type);  // releasing
        EXPECT_LT(level[size_t(7.2 * seg)], 1e-4f) << int(type);
    }
}

// LFO (sync) in MOD1 at 1/4 with its cycle trigger on channel 2: at 125 beats a minute one
// cycle every 480 ms, on the internal clock and on MIDI clock.
TEST(ModEngine, SyncedLfoLocksToTheClock) {
    for (bool midi_clock : {false, true}) {
        patch_t p = engine_patches::dry_default();
        set(p, PATCH_SECTION_MOD, 0, 0, METAPATCH_MOD_LFO_SYNC);
        set(p, PATCH_SECTION_MOD, 0, 1, 6);  // 1/4
        set(p, PATCH_SECTION_MOD, 0, 6, 2);  // trigger channel 2
        EngineRig rig(p);
        rig.poly->tempo = midi_clock ? 60 : 125;  // MIDI clock overrides the internal tempo
        if (midi_clock) rig.feed({0xFA}, rig.now);
        rig.on(60);
        std::vector<uint32_t> cycles;
        for (unsigned ms = 0; ms < 4000; ++ms) {
            if (midi_clock && ms % 20 == 0) rig.feed({0xF8}, rig.now);
            rig.run(1);
            const uint32_t t = rig.poly->snapshot()->trigger_times[21];
            if (t != 0 && (cycles.empty() || cycles.back() != t)) cycles.push_back(t);
        }
        ASSERT_GE(cycles.size(), 6u) << midi_clock;
        // After the first measured period every cycle lasts one quarter note.
        for (size_t k = cycles.size() - 4; k < cycles.size(); ++k)
            EXPECT_NEAR(double(cycles[k] - cycles[k - 1]), 480.0, 1.0) << midi_clock << " cycle " << k;
    }
}

// Time in MOD3, started by each note: a ramp from 0 to 1 over 507 ms (byte 64) with its end
// trigger on channel 3.
TEST(ModEngine, TimeRampsOnItsTrigger) {
    patch_t p = engine_patches::dry_default();
    set(p, PATCH_SECTION_MOD, 2, 0, METAPATCH_MOD_TIME);
    set(p, PATCH_SECTION_MOD, 2, 1, 3);  // note played
    set(p, PATCH_SECTION_MOD, 2, 2, 64);
    set(p, PATCH_SECTION_MOD, 2, 3, 3);  // trigger channel 3
    EngineRig rig(p);
    const unsigned on_time = rig.now;
    rig.on(60);
    std::vector<float> ramp;
    for (unsigned ms = 0; ms < 700; ++ms) {
        rig.run(1);
        ramp.push_back(rig.poly->snapshot()->value_sources[14]);
    }
    EXPECT_LT(ramp[0], 0.01f);
    EXPECT_NEAR(ramp[253], 0.5f, 0.01f);
    EXPECT_EQ(ramp.back(), 1.0f);
    EXPECT_NEAR(double(rig.poly->snapshot()->trigger_times[22] - on_time), 507.0, 2.0);
}

}  // namespace
