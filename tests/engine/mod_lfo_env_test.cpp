// The LFO, envelope and time modulators through the factory and the modulator fixture.
#include "engine/kernels/dsp_tables.h"
#include "engine/modulators/synth_dsp_mod_lfo_env.h"
#include "mod_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

uint32_t rate_increment(const uint32_t* table, float unit) {
    return dsp_lut_rate_interpolate(table, uint32_t(unit * 65535.0f));
}

// Blocks at which trigger flag f was raised.
std::vector<unsigned> fire_blocks(mod_fixture& m, unsigned blocks, unsigned flag) {
    std::vector<unsigned> at;
    for (unsigned b = 0; b < blocks; ++b) {
        m.step();
        if (m.fired[flag]) at.push_back(b);
    }
    return at;
}

float peak_of(const std::vector<float>& v, size_t from, size_t to) {
    float p = 0.0f;
    for (size_t i = from; i < to && i < v.size(); ++i) p = std::max(p, std::fabs(v[i]));
    return p;
}

TEST(ModLfo, RatesFollowTheRateTables) {
    struct rate_case {
        unsigned type;
        unsigned char byte;
        uint32_t increment;
    };
    const rate_case cases[] = {
        {METAPATCH_MOD_LFO_SIMPLE, 0, dsp_lut_lfo_rate[0]},
        {METAPATCH_MOD_LFO_SIMPLE, 19, rate_increment(dsp_lut_lfo_rate, 19 / 128.0f)},
        {METAPATCH_MOD_LFO_SIMPLE, 127, dsp_lut_lfo_rate[255] + ((dsp_lut_lfo_rate[256] - dsp_lut_lfo_rate[255]) >> 1) * 255 / 128},
        {METAPATCH_MOD_LFO, 64, rate_increment(dsp_lut_lfo_rate, 0.5f)},
        // The slow LFO counts its period byte down from a day (127) to a second (0).
        {METAPATCH_MOD_SLOW_LFO, 127, 49},
        {METAPATCH_MOD_SLOW_LFO, 64, rate_increment(dsp_lut_slow_lfo_rate, 0.5f)},
        {METAPATCH_MOD_SLOW_LFO, 0, rate_increment(dsp_lut_slow_lfo_rate, 1.0f)},
    };
    for (const rate_case& c : cases) {
        mod_fixture m(c.type, {{1, c.byte}, {4, 64}});
        m.step();
        const dsp_lfo& lfo = c.type == METAPATCH_MOD_LFO_SIMPLE ? static_cast<synth_dsp_mod_lfo_simple*>(m.mod)->lfo
                             : c.type == METAPATCH_MOD_LFO     ? static_cast<synth_dsp_mod_lfo*>(m.mod)->lfo
                                                               : static_cast<synth_dsp_mod_slow_lfo*>(m.mod)->lfo;
        EXPECT_EQ(lfo.increment, c.increment) << c.type << " " << int(c.byte);
    }
    // The slow table's telling rows: a day at 0, about 5 minutes in the middle, a second at the end.
    EXPECT_EQ(dsp_lut_slow_lfo_rate[0], 49u);
    EXPECT_EQ(dsp_lut_slow_lfo_rate[64], 852u);
    EXPECT_EQ(dsp_lut_slow_lfo_rate[128], 14611u);
    EXPECT_EQ(dsp_lut_slow_lfo_rate[192], 250513u);
    EXPECT_EQ(dsp_lut_slow_lfo_rate[256], 4294967u);
    const double period_s = 4294967296.0 / rate_increment(dsp_lut_slow_lfo_rate, 0.5f) / 1000.0;
    EXPECT_GT(period_s, 240.0);
    EXPECT_LT(period_s, 360.0);
}

// The Simple LFO is a plain sine at its rate: a full swing and one cycle per 2^32 / increment blocks.
TEST(ModLfo, SimpleLfoIsASineAtItsRate) {
    mod_fixture m(METAPATCH_MOD_LFO_SIMPLE, {{1, 64}});
    const std::vector<float> v = m.run(2000);
    const double period = 4294967296.0 / rate_increment(dsp_lut_lfo_rate, 0.5f);
    std::vector<unsigned> rising;
    for (unsigned b = 1; b < v.size(); ++b)
        if (v[b - 1] < 0.0f && v[b] >= 0.0f) rising.push_back(b);
    ASSERT_GE(rising.size(), 5u);
    EXPECT_NEAR(double(rising.back() - rising.front()) / double(rising.size() - 1), period, 1.0);
    EXPECT_NEAR(peak_of(v, 0, v.size()), 1.0f, 1e-3f);
    EXPECT_NEAR(v[0], 0.0f, 0.03f);  // from phase 0
}

// Shape bytes 0 and 5..255 are the sine; 1..4 the other shapes.
TEST(ModLfo, ShapeBytesOutsideOneToFourAreTheSine) {
    mod_fixture sine(METAPATCH_MOD_LFO, {{1, 70}, {3, 0}, {4, 64}, {5, 127}});
    const std::vector<float> reference = sine.run(400);
    for (unsigned char shape : {5, 127, 200, 255}) {
        mod_fixture m(METAPATCH_MOD_LFO, {{1, 70}, {3, shape}, {4, 64}, {5, 127}});
        EXPECT_EQ(m.run(400), reference) << int(shape);
    }
    for (unsigned char shape : {1, 2, 3, 4}) {
        mod_fixture m(METAPATCH_MOD_LFO, {{1, 70}, {3, shape}, {4, 64}, {5, 127}});
        EXPECT_NE(m.run(400), reference) << int(shape);
    }
}

// Fade byte 127: full amplitude before any reset, then a rise from 0 over about 8 s after
// one. Fade byte 0: silent before a reset, then a fall from full amplitude.
TEST(ModLfo, FadeAfterAReset) {
    mod_fixture in(METAPATCH_MOD_LFO, {{1, 64}, {2, 3}, {4, 64}, {5, 127}, {7, 2}});
    EXPECT_NEAR(peak_of(in.run(400), 0, 400), 1.0f, 1e-3f);
    in.trigger_flags[3] = 1;
    const float first = in.step();
    EXPECT_EQ(in.fired[21], 1);  // the reset fires the trigger output
    EXPECT_EQ(first, 0.0f);
    const std::vector<float> v = in.run(9000);
    EXPECT_NEAR(peak_of(v, 800, 1200), 0.125f, 0.03f);
    EXPECT_NEAR(peak_of(v, 3800, 4200), 0.5f, 0.03f);
    EXPECT_NEAR(peak_of(v, 8200, 9000), 1.0f, 1e-3f);

    mod_fixture out(METAPATCH_MOD_LFO, {{1, 64}, {2, 3}, {4, 64}, {5, 0}});
    EXPECT_EQ(peak_of(out.run(400), 0, 400), 0.0f);
    out.trigger_flags[3] = 1;
    const std::vector<float> w = out.run(9000);
    EXPECT_NEAR(peak_of(w, 0, 400), 1.0f, 0.01f);
    EXPECT_EQ(peak_of(w, 8100, 9000), 0.0f);
}

// The cycle trigger: the reset phase, and one trigger per cycle.
TEST(ModLfo, ResetPhaseAndCycleTrigger) {
    // Reset phase 32/128 = a quarter: the sine's crest (fading out from full amplitude).
    mod_fixture m(METAPATCH_MOD_LFO, {{1, 64}, {2, 3}, {4, 64}, {5, 0}, {6, 32}, {7, 1}});
    m.run(37);
    m.trigger_flags[3] = 2;  // the LFOs reset on any non-zero flag
    EXPECT_NEAR(m.step(), 1.0f, 1e-3f);
    const std::vector<unsigned> fires = fire_blocks(m, 3200, 20);
    const double period = 4294967296.0 / rate_increment(dsp_lut_lfo_rate, 0.5f);
    ASSERT_EQ(fires.size(), size_t(3200 / period));
    EXPECT_NEAR(double(fires[1] - fires[0]), period, 1.0);
    // The slow LFO fires on its reset too (output byte 6).
    mod_fixture slow(METAPATCH_MOD_SLOW_LFO, {{1, 64}, {2, 3}, {4, 64}, {5, 32}, {6, 6}});
    slow.trigger_flags[3] = 1;
    EXPECT_NEAR(slow.step(), 1.0f, 1e-3f);
    EXPECT_EQ(slow.fired[25], 1);
}

synth_dsp_mod_lfo_sync& sync_of(mod_fixture& m) { return *static_cast<synth_dsp_mod_lfo_sync*>(m.mod); }

// LFO (sync): the slowest rate until the clock has moved; then one cycle per measured
// period of clock ticks.
TEST(ModLfoSync, LocksToTheClockPeriod) {
    mod_fixture m(METAPATCH_MOD_LFO_SYNC, {{1, 6}, {4, 64}, {6, 1}});  // 1/4: 24 ticks
    m.run(50);
    EXPECT_EQ(sync_of(m).lfo.increment, 286331u);
    // 125 beats a minute: a tick every 20 blocks, a quarter note every 480.
    unsigned b = 0;
    auto run = [&](unsigned n, std::vector<unsigned>* fires) {
        for (unsigned k = 0; k < n; ++k, ++b) {
            m.clock_ticks = b / 20;
            m.step();
            if (fires && m.fired[20]) fires->push_back(b);
        }
    };
    run(1500, nullptr);
    EXPECT_EQ(sync_of(m).synced_increment, uint32_t(4294967296ull / 480));
    std::vector<unsigned> fires;
    run(2000, &fires);
    ASSERT_GE(fires.size(), 4u);
    for (size_t i = 1; i < fires.size(); ++i) EXPECT_EQ(fires[i] - fires[i - 1], 480u) << i;

    // Other periods: 1/16 (6 ticks, 120 blocks) and 4/1 (384 ticks).
    for (const auto& [period, blocks] : {std::pair<unsigned char, unsigned>{10, 120}, {0, 7680}}) {
        mod_fixture p(METAPATCH_MOD_LFO_SYNC, {{1, period}});
        for (unsigned k = 0; k < 3 * blocks + 10; ++k) {
            p.clock_ticks = k / 20;
            p.step();
        }
        EXPECT_EQ(sync_of(p).synced_increment, uint32_t(4294967296ull / blocks)) << int(period);
    }
}

// A clock that goes back (sync reset, restarted transport) restarts the count without a
// bogus measurement; a period of one block is held to the largest increment; a period byte
// above 13 freezes the increment.
TEST(ModLfoSync, ClockJumpsAndFrozenPeriods) {
    // A voice that starts while the clock is already far along measures nothing until a
    // whole period has passed.
    mod_fixture m(METAPATCH_MOD_LFO_SYNC, {{1, 6}});
    const uint32_t steady = uint32_t(4294967296ull / 480);
    for (unsigned b = 0; b < 1500; ++b) {
        m.clock_ticks = 1000 + b / 20;
        m.step();
        const uint32_t inc = sync_of(m).synced_increment;
        ASSERT_TRUE(inc == 286331u || inc == steady) << b << " " << inc;
    }
    ASSERT_EQ(sync_of(m).synced_increment, steady);
    // Back to 0, then the same tempo: every measurement stays the true period.
    for (unsigned k = 0; k < 3000; ++k) {
        m.clock_ticks = k / 20;
        m.step();
        ASSERT_EQ(sync_of(m).synced_increment, steady) << k;
    }
    // A whole period every block.
    mod_fixture fast(METAPATCH_MOD_LFO_SYNC, {{1, 6}});
    for (unsigned k = 0; k < 5; ++k) {
        fast.clock_ticks = 24 * k;
        fast.step();
    }
    EXPECT_EQ(sync_of(fast).synced_increment, 0xFFFFFFFFu);
    EXPECT_TRUE(std::isfinite(fast.step()));
    // Period byte 14: the tempo doubles, the increment stays.
    m.record[1] = 14;
    for (unsigned k = 3000; k < 6000; ++k) {
        m.clock_ticks = k / 10;
        m.step();
    }
    EXPECT_EQ(sync_of(m).synced_increment, steady);
}

// ---- Envelopes --------------------------------------------------------------------------

// Blocks a segment of time byte v lasts: 1/increment of the stage-time table at v/128.
double segment_ms(unsigned char v, double scale = 1.0) {
    const float t = v / 128.0f * 256.0f;
    const int i = int(t);
    const float inc = dsp_lut_stage_time[i] + (dsp_lut_stage_time[i + 1] - dsp_lut_stage_time[i]) * (t - float(i));
    return 1.0 / (double(inc) * scale);
}

// The first block (from `from` on) at which v crosses `level` upwards (or downwards).
int crossing(const std::vector<float>& v, float level, bool up, size_t from = 0) {
    for (size_t i = from; i < v.size(); ++i)
        if (up ? v[i] >= level : v[i] <= level) return int(i);
    return -1;
}

// DAHDSR Envelope and Slow Envelope: delay, attack, hold, decay at 60.7 ms each (eight times
// as long for the slow one), sustain 0.5, release; the sustain trigger fires once, at the
// end of the decay.
TEST(ModEnv, StagesRunAtTheStageTimes) {
    for (const auto& [type, scale] : {std::pair<unsigned, double>{METAPATCH_MOD_ENV, 1.0}, {METAPATCH_MOD_SLOW_ENV, 0.125}}) {
        // Gate: the controller; shape 64 (straight lines); sustain trigger on channel 3.
        mod_fixture m(type, {{1, 1}, {2, 0}, {3, 64}, {4, 32}, {5, 32}, {6, 64}, {7, 32}, {8, 32}, {9, 32}, {10, 1}, {11, 3}});
        const double seg = segment_ms(32, scale);
        ASSERT_NEAR(seg * scale, 60.7, 0.1);
        m.gate_flags[1] = 1;
        const unsigned held = unsigned(6 * seg);
        std::vector<float> v;
        std::vector<unsigned> fires;
        for (unsigned b = 0; b < held; ++b) {
            v.push_back(m.step());
            if (m.fired[22]) fires.push_back(b);
        }
        const double tol = 2.0 / scale;
        EXPECT_EQ(v[size_t(seg * 0.9)], 0.0f);                                   // delay
        EXPECT_NEAR(crossing(v, 0.5f, true), 1.5 * seg, tol);                    // half way up the attack
        // The hold segment starts from the attack's last step and ends at 1.
        EXPECT_NEAR(crossing(v, 0.98f, true), 2.0 * seg, tol);
        EXPECT_NEAR(v[size_t(2.9 * seg)], 1.0f, 2e-3f);
        EXPECT_NEAR(crossing(v, 0.75f, false, size_t(2.5 * seg)), 3.5 * seg, tol);  // half way down
        ASSERT_EQ(fires.size(), 1u);
        EXPECT_NEAR(double(fires[0]), 4.0 * seg, tol);
        EXPECT_EQ(v.back(), 0.5f);  // sustain
        // Release: to 0 in one segment, and no trigger.
        m.gate_flags[1] = 0;
        v.clear();
        for (unsigned b = 0; b < unsigned(1.5 * seg); ++b) {
            v.push_back(m.step());
            EXPECT_EQ(m.fired[22], 0);
        }
        EXPECT_NEAR(crossing(v, 0.25f, false), 0.5 * seg, tol);
        EXPECT_EQ(v.back(), 0.0f);
    }
}

TEST(ModEnv, EdgeCases) {
    // All times 0: the sustain level at the gate's rise, with its trigger; a release of 0
    // still takes 2 ms (16 for the slow envelope).
    for (const auto& [type, release] : {std::pair<unsigned, unsigned>{METAPATCH_MOD_ENV, 2}, {METAPATCH_MOD_SLOW_ENV, 16}}) {
        mod_fixture m(type, {{1, 1}, {3, 64}, {6, 96}, {10, 1}, {11, 1}});
        EXPECT_EQ(m.step(), 0.0f);
        m.gate_flags[1] = 1;
        EXPECT_EQ(m.step(), 0.75f);
        EXPECT_EQ(m.fired[20], 1);
        m.gate_flags[1] = 0;
        const std::vector<float> v = m.run(release + 1);
        EXPECT_GT(v[release - 1], 0.0f) << type;
        EXPECT_EQ(v[release], 0.0f) << type;
    }
    // A gate that closes during the attack goes to the release from where it is: no sustain
    // trigger.
    {
        mod_fixture m(METAPATCH_MOD_ENV, {{1, 1}, {3, 64}, {4, 40}, {6, 100}, {7, 40}, {10, 1}, {11, 1}});
        m.gate_flags[1] = 1;
        const float reached = m.run(30).back();
        m.gate_flags[1] = 0;
        const float next = m.step();
        EXPECT_NEAR(next, reached, 0.02f);
        for (unsigned b = 0; b < 500; ++b) {
            m.step();
            ASSERT_EQ(m.fired[20], 0);
        }
    }
    // Retrigger: hard reset starts again from 0, soft from the current value. Gate bytes
    // above 10 never open; trigger bytes above 25 never fire.
    for (unsigned char hard : {0, 1}) {
        mod_fixture m(METAPATCH_MOD_ENV, {{1, 1}, {2, 5}, {3, 64}, {4, 40}, {6, 64}, {10, hard}});
        m.gate_flags[1] = 1;
        m.run(600);
        m.trigger_flags[5] = 2;  // envelopes restart on a flag of exactly 1
        EXPECT_EQ(m.step(), 0.5f) << int(hard);
        m.trigger_flags[5] = 1;
        EXPECT_EQ(m.step(), hard ? 0.0f : 0.5f) << int(hard);
    }
    mod_fixture closed(METAPATCH_MOD_ENV, {{1, 11}, {2, 26}, {6, 127}});
    for (uint8_t& g : closed.gate_flags) g = 1;
    for (unsigned b = 0; b < 50; ++b) {
        for (uint8_t& t : closed.trigger_flags) t = 1;
        ASSERT_EQ(closed.step(), 0.0f);
    }
}

// Envelope (simple): attack, decay to the sustain level and release on the controller gate,
// always restarting from 0.
TEST(ModEnv, SimpleEnvelopeRestartsFromZero) {
    mod_fixture m(METAPATCH_MOD_ENV_SIMPLE, {{1, 32}, {2, 32}, {3, 64}, {4, 32}});
    const double seg = segment_ms(32);
    m.gate_flags[1] = 1;
    std::vector<float> v = m.run(unsigned(3 * seg));
    EXPECT_NEAR(crossing(v, 0.98f, true), seg, 2.0);
    EXPECT_NEAR(crossing(v, 0.75f, false, size_t(seg)), 1.5 * seg, 2.0);
    EXPECT_EQ(v.back(), 0.5f);
    m.gate_flags[1] = 0;
    v = m.run(unsigned(seg / 2));
    EXPECT_GT(v.back(), 0.1f);
    m.gate_flags[1] = 1;
    EXPECT_EQ(m.step(), 0.0f);  // hard restart, whatever byte 10 holds
    m.record[10] = 0;
    m.gate_flags[1] = 0;
    m.run(10);
    m.gate_flags[1] = 1;
    EXPECT_EQ(m.step(), 0.0f);
    // Other gates do not play it.
    mod_fixture other(METAPATCH_MOD_ENV_SIMPLE, {{3, 127}});
    other.gate_flags[2] = other.gate_flags[7] = 1;
    EXPECT_EQ(other.run(20).back(), 0.0f);
}

// Time: idle at 1.0 with its end trigger once in the first block; a trigger starts a ramp
// from 0 to 1 over the stage time, and the end trigger fires at the block the ramp ends.
TEST(ModTime, RampsOnItsTrigger) {
    for (const auto& [byte, ms] : {std::pair<unsigned char, double>{127, 8000.0}, {64, 507.2}, {0, 2.0}}) {
        mod_fixture m(METAPATCH_MOD_TIME, {{1, 5}, {2, byte}, {3, 4}});
        EXPECT_EQ(m.step(), 1.0f);
        EXPECT_EQ(m.fired[23], 1);
        EXPECT_EQ(m.step(), 1.0f);
        EXPECT_EQ(m.fired[23], 0);
        m.trigger_flags[5] = 1;
        std::vector<float> v;
        int end = -1;
        for (unsigned b = 0; b < unsigned(ms) + 10; ++b) {
            v.push_back(m.step());
            if (m.fired[23]) {
                ASSERT_EQ(end, -1);
                end = int(b);
            }
        }
        EXPECT_EQ(v[0], 0.0f);
        if (ms > 10) EXPECT_NEAR(v[size_t(ms / 2)], 0.5f, 0.01f);
        EXPECT_NEAR(double(end), ms, 1.5);
        EXPECT_EQ(v[size_t(end)], 1.0f);
        EXPECT_LT(v[size_t(end) - 1], 1.0f);
    }
}

}  // namespace
