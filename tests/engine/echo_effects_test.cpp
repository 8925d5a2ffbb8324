// The echo effects: "Delay", "Delay (sync)" and the two ping-pong delays, through the
// effect factory, and a delay in a voice's effect slot.
#include "engine/effects/synth_dsp_fx_delays.h"
#include "time_fx_fixture.h"
#include "voice_fixture.h"

#include <gtest/gtest.h>

using namespace time_fx_test;

namespace {

// Record of a delay: bus Main, full send, full wet.
runner* delay(unsigned char time, unsigned char feedback, unsigned char damping = 0) {
    return new runner({METAPATCH_FX_DELAY, 0, 127, 127, time, feedback, damping});
}

TEST(DelayEffect, AnImpulseReturnsAtTheTimeTheByteGives) {
    struct Case {
        unsigned char time;
        size_t samples;
    };
    // 48000 x byte/128 samples; 0 is held to 1 ms, 127 is a whole second.
    const Case cases[] = {{0, 48}, {1, 375}, {13, 4875}, {64, 24000}, {126, 47250}, {127, 48000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.time));
        std::unique_ptr<runner> r(delay(c.time, 0));
        r->settle();
        r->run(c.samples / 48 + 20, impulse_at(0));
        const auto& out = r->main_out;
        ASSERT_EQ(argmax(out, 1), c.samples);
        EXPECT_NEAR(out[c.samples], 1.0f, 1e-4f);
        // Nothing but the impulse and its one echo (the 1 ms time is a hair over 48 samples).
        EXPECT_LT(peak(out, 1, c.samples), 1e-5f);
        EXPECT_LT(peak(out, c.samples + 2), 1e-5f);
    }
}

TEST(DelayEffect, EchoesFallByTheSquaredFeedbackAndDampingTakesTheHighs) {
    for (unsigned char fb : {32, 64, 100, 127}) {
        SCOPED_TRACE(int(fb));
        const float g = fb == 127 ? 1.0f : fb / 128.0f;
        std::unique_ptr<runner> r(delay(8, fb));  // 3000 samples
        r->settle();
        r->run(4 * 3000 / 48 + 10, impulse_at(0));
        const auto& out = r->main_out;
        for (int k = 1; k <= 3; ++k) {
            const size_t at = 3000 * size_t(k);
            EXPECT_EQ(argmax(out, at - 100, at + 100), at) << k;
            EXPECT_NEAR(out[at], std::pow(g * g, float(k - 1)), 1e-4f) << k;
        }
    }
    // Damping: each pass through the line goes through the low-pass, so every echo is
    // lower and wider than the one before, while its sum (the gain at DC) stays.
    std::unique_ptr<runner> r(delay(8, 127, 64));
    r->settle();
    r->run(4 * 3000 / 48 + 10, impulse_at(0));
    double previous_peak = 2.0;
    for (int k = 1; k <= 3; ++k) {
        const size_t at = 3000 * size_t(k);
        double sum = 0.0;
        for (size_t i = at - 10; i < at + 1500; ++i) sum += r->main_out[i];
        EXPECT_NEAR(sum, 1.0, 1e-3) << k;
        EXPECT_LT(peak(r->main_out, at - 10, at + 1500), previous_peak) << k;
        previous_peak = peak(r->main_out, at - 10, at + 1500);
    }
}

TEST(DelayEffect, AChangedTimeGlidesAndArrivesExactly) {
    std::unique_ptr<runner> r(delay(100, 0));
    r->settle();
    r->fx.record[4] = 32;  // 12000 samples, from 37500
    r->settle(5 * 1000);   // 5 s: the glide has long ended
    r->run(12000 / 48 + 20, impulse_at(0));
    ASSERT_EQ(argmax(r->main_out, 1), 12000u);
    // At the very sample, not between two (the wet follower ends a hair below 1).
    EXPECT_NEAR(r->main_out[12000], 1.0f, 1e-5f);
    EXPECT_LT(std::fabs(r->main_out[11999]) + std::fabs(r->main_out[12001]), 1e-6f);
    // The glide itself: right after a change the time is still near the old one.
    r->fx.record[4] = 64;
    r->settle(10);
    const auto& d = r->as<synth_dsp_fx_delay>().delay.time;
    EXPECT_EQ(d.target, 24000.0f);
    EXPECT_LT(d.target + d.distance, 12000.0f + 12000.0f * 0.1f);
}

TEST(PingPongDelay, EchoesAlternateBetweenTheBusesAsTheBalanceSends) {
    struct Case {
        unsigned char balance;
        bool impulse_on_aux;
        bool sent;
    };
    // Balance 0 sends Main only, 127 Aux only, 64 both.
    const Case cases[] = {{0, false, true}, {0, true, false}, {127, true, true}, {127, false, false},
                          {64, false, true}, {64, true, true}};
    for (unsigned char type : {METAPATCH_FX_PINGPONG_DELAY, METAPATCH_FX_PINGPONG_DELAY_SYNC})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << int(type) << " balance " << int(c.balance)
                                            << " aux " << c.impulse_on_aux);
            // Type 32: time 8 is 3000 samples. Type 33 without a clock keeps its 0.5 s.
            const size_t t = type == METAPATCH_FX_PINGPONG_DELAY ? 3000 : 24000;
            runner r({type, 127, 127, c.balance, 8, 64, 0});
            r.settle();
            const signal_fn in = impulse_at(0);
            r.run(4 * t / 48 + 10, c.impulse_on_aux ? zero : in, c.impulse_on_aux ? in : zero);
            const auto& same = c.impulse_on_aux ? r.aux_out : r.main_out;
            const auto& other = c.impulse_on_aux ? r.main_out : r.aux_out;
            if (!c.sent) {
                EXPECT_LT(peak(same, 1), 1e-5f);
                EXPECT_LT(peak(other), 1e-5f);
                continue;
            }
            // The impulse's own bus at t and 3t, the other bus at 2t and 4t, each echo lower
            // by the squared feedback (0.25).
            const float f = 0.25f;
            EXPECT_NEAR(same[t], 1.0f, 1e-4f);
            EXPECT_NEAR(other[2 * t], f, 1e-4f);
            EXPECT_NEAR(same[3 * t], f * f, 1e-4f);
            EXPECT_NEAR(other[4 * t], f * f * f, 1e-4f);
            EXPECT_LT(peak(same, 1, t), 1e-5f);
            EXPECT_LT(peak(same, t + 2, 3 * t), 1e-5f);
            EXPECT_LT(peak(other, 0, 2 * t), 1e-5f);
            EXPECT_LT(peak(other, 2 * t + 2, 4 * t), 1e-5f);
        }
}

// ---- Tempo sync ----------------------------------------------------------------------------

// A clock at `bpm` from `origin` ticks on: the position in ticks at block b.
uint32_t clock_at(double bpm, size_t b, uint32_t origin = 0) {
    return origin + uint32_t(double(b) * bpm * 24.0 / 60000.0);
}

// Runs `blocks` blocks of a steady clock, silent, and returns the delay time the line
// holds (samples).
void run_clock(runner& r, double bpm, size_t blocks, uint32_t origin = 0, size_t first = 0) {
    for (size_t b = 0; b < blocks; ++b) {
        r.clock = clock_at(bpm, first + b, origin);
        r.block(zero, zero);
    }
    r.forget();
}

// The delay the sync delay's line is at, in samples.
float line_time(runner& r) {
    const auto& t = r.as<synth_dsp_fx_delay_sync>().delay.time;
    return t.target + t.distance;
}

TEST(SyncedDelay, AtASteadyTempoTheDelayIsTheDivision) {
    struct Case {
        double bpm;
        unsigned char division;  // time_sync index
        double ms;  // the delay: the division's length, at most a second
    };
    const Case cases[] = {
        {120, 6, 500.0},      // 1/4
        {90, 8, 333.33},      // 1/8: a third of a second, 333 or 334 blocks
        {150, 11, 66.667},    // 1/16T
        {140, 4, 857.14},     // 1/2
        {60, 3, 1000.0},      // 1/1 is 4 s: held to one second
        {100, 0, 1000.0},     // 4/1 is 9.6 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " bpm, division " << int(c.division));
        runner r({METAPATCH_FX_DELAY_SYNC, 0, 127, 127, c.division, 0, 0});
        // Three divisions: the first only takes the reference.
        const size_t division_ms = size_t(synth_dsp_fx_sync_ticks[c.division] * 2500.0 / c.bpm);
        const size_t blocks = 3 * division_ms + 500;
        run_clock(r, c.bpm, blocks);
        const float expected = float(c.ms * 48.0);
        EXPECT_NEAR(line_time(r), expected, 48.0f * 1.01f);
        // The echo of an impulse comes back at that time.
        const size_t at = r.sample;
        for (size_t b = 0; b < size_t(expected) / 48 + 20; ++b) {
            r.clock = clock_at(c.bpm, blocks + b);
            r.block(impulse_at(at), zero);
        }
        EXPECT_NEAR(double(argmax(r.main_out, 1)), double(line_time(r)), 1.0);
    }
}

TEST(SyncedDelay, KeepsItsTimeWhenTheClockStopsAndThroughARewind) {
    for (unsigned char type : {METAPATCH_FX_DELAY_SYNC, METAPATCH_FX_PINGPONG_DELAY_SYNC}) {
        SCOPED_TRACE(int(type));
        runner r(type == METAPATCH_FX_DELAY_SYNC ? std::initializer_list<unsigned char>{type, 0, 127, 127, 6, 0, 0}
                                                 : std::initializer_list<unsigned char>{type, 127, 127, 64, 6, 0, 0});
        auto seconds = [&] {
            return type == METAPATCH_FX_DELAY_SYNC ? r.as<synth_dsp_fx_delay_sync>().delay_time
                                                   : r.as<synth_dsp_fx_pingpong_delay_sync>().delay_time;
        };
        EXPECT_EQ(seconds(), 0.5f);  // before any clock
        // Started far into a song: the first division only takes the reference.
        std::vector<float> seen;
        for (size_t b = 0; b < 6000; ++b) {
            r.clock = clock_at(100, b, 1000000);
            r.block(zero, zero);
            seen.push_back(seconds());
        }
        for (float s : seen) ASSERT_TRUE(s == 0.5f || std::fabs(s - 0.6f) <= 0.0011f) << s;
        EXPECT_NEAR(seconds(), 0.6f, 0.0011f);  // 1/4 at 100 bpm
        // The clock stops for five seconds: the time stays.
        const uint32_t stopped = r.clock;
        for (size_t b = 0; b < 5000; ++b) r.block(zero, zero);
        EXPECT_NEAR(seconds(), 0.6f, 0.0011f);
        EXPECT_EQ(r.clock, stopped);
        // A rewind to the start of the song, then 130 bpm: no time from the partial count
        // before the rewind, only the new tempo.
        for (size_t b = 0; b < 6000; ++b) {
            r.clock = clock_at(130, b);
            r.block(zero, zero);
            const float s = seconds();
            ASSERT_TRUE(std::fabs(s - 0.6f) <= 0.0011f || std::fabs(s - 0.4615f) <= 0.0011f) << b << ": " << s;
        }
        EXPECT_NEAR(seconds(), 0.4615f, 0.0011f);
        // Time bytes beyond the list keep the last time.
        r.fx.record[4] = 14;
        for (size_t b = 0; b < 3000; ++b) {
            r.clock = clock_at(70, b, 5000);
            r.block(zero, zero);
        }
        EXPECT_NEAR(seconds(), 0.4615f, 0.0011f);
    }
}

TEST(SyncedDelay, TheMonoTypeJumpsToANewTempoAndThePingPongGlides) {
    runner mono({METAPATCH_FX_DELAY_SYNC, 0, 127, 127, 6, 0, 0});
    runner pong({METAPATCH_FX_PINGPONG_DELAY_SYNC, 127, 127, 64, 6, 0, 0});
    for (runner* r : {&mono, &pong}) run_clock(*r, 120, 4000);
    EXPECT_NEAR(line_time(mono), 24000.0f, 48.0f);
    const auto& pt = pong.as<synth_dsp_fx_pingpong_delay_sync>().core.delay.time;
    EXPECT_NEAR(pt.target + pt.distance, 24000.0f, 48.0f);
    // Tempo down to 80 bpm: 750 ms. Within two divisions each has measured it.
    for (size_t b = 0; b < 1600; ++b) {
        mono.clock = pong.clock = clock_at(80, b, 8000);
        mono.block(zero, zero);
        pong.block(zero, zero);
        if (mono.as<synth_dsp_fx_delay_sync>().delay_time > 0.7f) break;
    }
    ASSERT_NEAR(mono.as<synth_dsp_fx_delay_sync>().delay_time, 0.75f, 0.0011f);
    // The mono delay's line is at the new time at once; the ping-pong's still near the old.
    EXPECT_NEAR(line_time(mono), 36000.0f, 48.0f);
    EXPECT_NEAR(pong.as<synth_dsp_fx_pingpong_delay_sync>().delay_time, 0.75f, 0.0011f);
    EXPECT_LT(pt.target + pt.distance, 30000.0f);
    for (size_t b = 0; b < 3000; ++b) {
        pong.clock = clock_at(80, 1600 + b, 8000);
        pong.block(zero, zero);
    }
    EXPECT_NEAR(pt.target + pt.distance, 36000.0f, 48.0f);
    // A division that is not a whole number of ms (1/16T at 150 bpm is 66.7 ms) measures
    // 66 and 67 blocks in turn; the mono delay keeps one time instead of restarting it.
    runner steady({METAPATCH_FX_DELAY_SYNC, 0, 127, 127, 11, 0, 0});
    run_clock(steady, 150, 2000);
    const float settled = line_time(steady);
    for (size_t b = 0; b < 2000; ++b) {
        steady.clock = clock_at(150, 2000 + b);
        steady.block(zero, zero);
        ASSERT_EQ(line_time(steady), settled) << b;
    }
}

// ---- Through the voice -----------------------------------------------------------------------

using voice_test::fx_slot;
using voice_test::osc_slot;

double voice_energy(voice_test::Voice& v, int blocks) {
    double e = 0.0;
    for (int b = 0; b < blocks; ++b) {
        v.block();
        for (size_t n = 0; n < voice_test::B; ++n) e += double(v.out_left[n]) * v.out_left[n];
    }
    return e;
}

TEST(DelayInAVoice, AnEmptiedSlotResumesWithItsEchoAndAnotherTypeStartsFromSilence) {
    voice_test::Voice v;
    v.setup();
    v.patch[64] = 1;  // the built-in reverb bypassed
    const unsigned char delay_record[] = {METAPATCH_FX_DELAY, 0, 127, 127, 64, 0, 0};
    std::memcpy(v.patch + fx_slot(0), delay_record, sizeof delay_record);
    v.note_on(60, 110);
    voice_energy(v, 400);             // the sine fills the line
    v.patch[osc_slot(0)] = 0;         // and stops: from now on only the echo sounds
    EXPECT_EQ(voice_energy(v, 95), 0.0);  // the half second before the note
    EXPECT_GT(voice_energy(v, 100), 1.0);
    v.patch[fx_slot(0)] = 0;          // the slot is emptied: nothing passes
    EXPECT_EQ(voice_energy(v, 300), 0.0);
    v.patch[fx_slot(0)] = METAPATCH_FX_DELAY;  // back: the echo goes on from where it stopped
    EXPECT_GT(voice_energy(v, 100), 1.0);
    v.patch[fx_slot(0)] = METAPATCH_FX_DELAY_SYNC;  // another type, then back: a new line
    v.block();
    v.patch[fx_slot(0)] = METAPATCH_FX_DELAY;
    EXPECT_EQ(voice_energy(v, 1200), 0.0);
}

}  // namespace
