// Trigger, gate, counter, delay and memory modulators through the factory and the modulator
// fixture: the logical operations, the edges, the delays at their shortest and longest time
// (over a data block full of garbage), the counter's wrap and end trigger, the sample and
// hold types and the comparator's hysteresis.
#include "engine/synth_dsp_tables.h"
#include "mod_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr unsigned GATE1 = 7, TC1 = 20, TC2 = 21;
constexpr float DECAY = 0.9727385f;

TEST(ModGateCombinator, LogicalOperationsOfTheChannelWithAGate) {
    struct Case {
        unsigned char op;
        uint8_t a, b;
        uint8_t expected;
    };
    // Replace, OR, AND, XOR, IMPLY, NOR, NAND, XNOR, NIMPLY; any other value replaces.
    const uint8_t truth[9][4] = {
        {0, 1, 0, 1}, {0, 1, 1, 1}, {0, 0, 0, 1}, {0, 1, 1, 0}, {1, 1, 0, 1},
        {1, 0, 0, 0}, {1, 1, 1, 0}, {1, 0, 0, 1}, {0, 0, 1, 0},
    };
    std::vector<Case> cases;
    for (unsigned char op = 0; op < 9; ++op)
        for (uint8_t ab = 0; ab < 4; ++ab) cases.push_back({op, uint8_t(ab >> 1), uint8_t(ab & 1), truth[op][ab]});
    for (unsigned char op : {9, 127, 200})
        for (uint8_t ab = 0; ab < 4; ++ab) cases.push_back({op, uint8_t(ab >> 1), uint8_t(ab & 1), uint8_t(ab & 1)});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << int(c.op) << " a " << int(c.a) << " b " << int(c.b));
        mod_fixture m(METAPATCH_MOD_GATE_COMBINATOR, {{1, 1}, {2, c.op}, {3, 3}});
        m.gate_flags[GATE1] = c.a;
        m.gate_flags[3] = c.b ? 2 : 0;  // any non-zero gate flag is open
        EXPECT_EQ(m.step(), c.expected ? 1.0f : 0.0f);
        EXPECT_EQ(m.gate_flags[GATE1], c.expected);
    }
}

TEST(ModGateCombinator, ChainsThreeInputsSkipsMissingOnesAndNeedsAnOutput) {
    // GATE1 = ((GATE1 OR gate 1) AND gate 2) XOR gate 3.
    mod_fixture m(METAPATCH_MOD_GATE_COMBINATOR, {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}});
    m.gate_flags[1] = 1;
    m.gate_flags[2] = 1;
    m.gate_flags[3] = 0;
    EXPECT_EQ(m.step(), 1.0f);
    m.gate_flags[3] = 1;
    EXPECT_EQ(m.step(), 0.0f);
    EXPECT_EQ(m.gate_flags[GATE1], 0);
    // Inputs 0 and above 10 are skipped: the channel keeps its value.
    m.set({{3, 0}, {5, 11}, {7, 255}});
    m.gate_flags[GATE1] = 1;
    EXPECT_EQ(m.step(), 1.0f);
    // No output channel: 0, and no gate is written.
    for (unsigned char out : {0, 5, 200}) {
        m.set({{1, out}, {3, 1}, {2, 0}});
        m.gate_flags[1] = 1;
        uint8_t before[SYNTH_DSP_GATE_FLAG_COUNT];
        std::memcpy(before, m.gate_flags, sizeof before);
        EXPECT_EQ(m.step(), 0.0f) << int(out);
        EXPECT_EQ(std::memcmp(before, m.gate_flags, sizeof before), 0) << int(out);
    }
}

TEST(ModTriggerCombinator, CombinesTriggersIntoItsChannelAndShowsAPulse) {
    // TC1 = TC1 OR "Note played" (3); with no inputs the channel keeps its own value.
    mod_fixture m(METAPATCH_MOD_TRIGGER_COMBINATOR, {{1, 1}, {2, 1}, {3, 3}, {4, 1}, {5, 0}, {6, 1}, {7, 0}});
    m.trigger_flags[3] = 1;
    EXPECT_EQ(m.step(), 1.0f);
    EXPECT_EQ(m.fired[TC1], 1);
    EXPECT_FLOAT_EQ(m.step(), DECAY);
    EXPECT_EQ(m.fired[TC1], 0);
    m.trigger_flags[TC1] = 1;  // raised by an earlier slot: kept
    m.set({{3, 0}});
    EXPECT_EQ(m.step(), 1.0f);
    EXPECT_EQ(m.fired[TC1], 1);
    // AND with a silent trigger clears the channel; operations above 4 replace.
    m.set({{2, 2}, {3, 3}});
    m.trigger_flags[TC1] = 1;
    m.step();
    EXPECT_EQ(m.fired[TC1], 0);
    m.set({{2, 5}, {3, 4}});  // 5 would be NOR as a gate operation: here it replaces
    m.trigger_flags[TC1] = 0;
    m.step();
    EXPECT_EQ(m.fired[TC1], 0);
    // Output 7: only the pulse decays, no flag changes.
    mod_fixture n(METAPATCH_MOD_TRIGGER_COMBINATOR, {{1, 7}, {2, 1}, {3, 3}});
    n.trigger_flags[3] = 1;
    EXPECT_EQ(n.step(), 0.0f);
    for (unsigned f = 20; f < 26; ++f) EXPECT_EQ(n.fired[f], 0);
}

TEST(ModGate2Trig, RisingAndFallingEdgesFireTheirOutputs) {
    mod_fixture m(METAPATCH_MOD_GATE2TRIG, {{1, 1}, {2, 1}, {3, 2}});
    m.gate_flags[1] = 1;  // open from the start: a rising edge in the first block
    EXPECT_EQ(m.step(), 1.0f);
    EXPECT_EQ(m.fired[TC1], 1);
    EXPECT_EQ(m.fired[TC2], 0);
    EXPECT_FLOAT_EQ(m.step(), DECAY);
    EXPECT_EQ(m.fired[TC1], 0);
    m.gate_flags[1] = 2;  // a flag other than 1 counts as closed here
    EXPECT_EQ(m.step(), 1.0f);
    EXPECT_EQ(m.fired[TC2], 1);
    EXPECT_EQ(m.fired[TC1], 0);
    m.set({{1, 11}});  // no such gate: closed, nothing more to fire
    EXPECT_FLOAT_EQ(m.step(), DECAY);
    EXPECT_EQ(m.fired[TC2], 0);
}

// Delay in blocks by delay-time byte: 7.8125 blocks a step rounded to the nearest block, at
// least one, and the whole second at the top.
struct DelayCase {
    unsigned char time;
    unsigned blocks;
};
const DelayCase kDelayCases[] = {{0, 1}, {1, 8}, {3, 23}, {64, 500}, {126, 984}, {127, 1000}};

TEST(ModGateDelay, DelaysTheChannelOverAClearedHistory) {
    for (const DelayCase& c : kDelayCases) {
        SCOPED_TRACE(int(c.time));
        // The fixture's data block is full of 0xA5 (low bit set): a history that was not
        // cleared would open the gate at once.
        mod_fixture m(METAPATCH_MOD_GATE_DELAY, {{1, 1}, {2, c.time}});
        for (unsigned b = 0; b < 1100; ++b) {
            m.gate_flags[GATE1] = b == 0 || b == 3 ? 1 : 0;
            const float out = m.step();
            const bool open = b == c.blocks || b == c.blocks + 3;
            ASSERT_EQ(out, open ? 1.0f : 0.0f) << b;
            ASSERT_EQ(m.gate_flags[GATE1], open ? 1 : 0) << b;
        }
    }
}

TEST(ModTriggerDelay, DelaysTheTriggerChannelAndShowsAPulse) {
    for (const DelayCase& c : kDelayCases) {
        SCOPED_TRACE(int(c.time));
        mod_fixture m(METAPATCH_MOD_TRIGGER_DELAY, {{1, 2}, {2, c.time}});
        float shown = 0.0f;
        for (unsigned b = 0; b < 1100; ++b) {
            if (b == 0) m.trigger_flags[TC2] = 1;
            const float out = m.step();
            const bool fired = b == c.blocks;
            ASSERT_EQ(m.fired[TC2], fired ? 1 : 0) << b;
            shown = fired ? 1.0f : shown * DECAY;
            ASSERT_FLOAT_EQ(out, shown) << b;
        }
    }
    // A mapped time reads its mapping value held to 0..127.
    mod_fixture m(METAPATCH_MOD_TRIGGER_DELAY, {{1, 1}});
    m.map(2, 4, 500.0f);
    m.trigger_flags[TC1] = 1;
    for (unsigned b = 0; b <= 1000; ++b) {
        m.step();
        ASSERT_EQ(m.fired[TC1], b == 1000 ? 1 : 0) << b;
    }
    // No channel: nothing read or written.
    mod_fixture n(METAPATCH_MOD_TRIGGER_DELAY, {{1, 0}, {2, 0}});
    n.trigger_flags[TC1] = 1;
    EXPECT_EQ(n.step(), 0.0f);
    EXPECT_EQ(n.fired[TC1], 1);
}

TEST(ModDelay, FractionalDelayOfAValueOverAClearedHistory) {
    struct Case {
        unsigned char time;
        float delay;
    };
    const Case cases[] = {{0, 1.0f}, {1, 7.8125f}, {3, 23.4375f}, {64, 500.0f}, {127, 1000.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.time));
        mod_fixture m(METAPATCH_MOD_DELAY, {{1, 5}, {2, c.time}});
        for (unsigned b = 0; b < 1100; ++b) {
            m.value_sources[5] = float(b + 1);  // a ramp: the delayed ramp is the ramp less the delay
            const float out = m.step();
            const float expected = float(b) + 1.0f - c.delay;
            if (expected >= 1.0f)
                ASSERT_NEAR(out, expected, 2e-3f) << b;
            else if (expected <= 0.0f)
                ASSERT_EQ(out, 0.0f) << b;  // the cleared history
        }
    }
}

TEST(ModDelay, AReadPositionThatRoundsToTheEndWrapsToTheStart) {
    // At block 5 a delay just above 5 blocks puts the read position a hair below 1000, which
    // single precision rounds to 1000.0: both reads wrap, to the inputs of blocks 0 and 1.
    mod_fixture m(METAPATCH_MOD_DELAY, {{1, 5}});
    m.map(2, 0, 0.6400013f);  // 5.00001 blocks
    for (unsigned b = 0; b < 5; ++b) {
        m.value_sources[5] = float(b + 1);
        m.step();
    }
    m.value_sources[5] = 6.0f;
    EXPECT_FLOAT_EQ(m.step(), 1.0f);
}

TEST(ModImpulse, JumpsToTheInputOnATriggerAndFallsWithTheFallTime) {
    // Fall time 0: a one-block pulse of the input.
    mod_fixture m(METAPATCH_MOD_IMPULSE, {{1, 5}, {2, 3}, {3, 0}});
    m.value_sources[5] = 0.7f;
    m.trigger_flags[3] = 2;  // any non-zero flag fires
    EXPECT_EQ(m.step(), 0.7f);
    EXPECT_EQ(m.step(), 0.0f);
    // Fall time 127: the slowest per-block one-pole.
    m.set({{3, 127}});
    m.trigger_flags[3] = 1;
    EXPECT_EQ(m.step(), 0.7f);
    float expected = 0.7f;
    for (int b = 0; b < 100; ++b) {
        expected *= synth_dsp_lut_exp_glide[127];
        ASSERT_NEAR(m.step(), expected, 1e-6f) << b;
    }
    // A lower input on a trigger falls toward it; a higher one jumps.
    const float before = m.step();
    m.value_sources[5] = 0.1f;
    m.trigger_flags[3] = 1;
    const float fallen = m.step();
    EXPECT_GT(fallen, 0.1f);
    EXPECT_LT(fallen, before);
    m.value_sources[5] = 0.9f;
    m.trigger_flags[3] = 1;
    EXPECT_EQ(m.step(), 0.9f);
}

TEST(ModCount, CountsWrapsFiresAtTheEndAndResets) {
    struct Case {
        unsigned char steps, wrap;
        std::vector<float> outs;  // after each trigger
        std::vector<bool> ends;
    };
    const Case cases[] = {
        {4, 1, {1 / 3.0f, 2 / 3.0f, 1.0f, 0.0f, 1 / 3.0f}, {false, false, false, true, false}},
        {4, 0, {1 / 3.0f, 2 / 3.0f, 1.0f, 4 / 3.0f, 5 / 3.0f}, {false, false, false, true, false}},
        {0, 1, {1.0f, 0.0f, 1.0f}, {false, true, false}},  // 0..2 steps count as 2
        {2, 1, {1.0f, 0.0f, 1.0f}, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "steps " << int(c.steps) << " wrap " << int(c.wrap));
        mod_fixture m(METAPATCH_MOD_COUNT, {{1, 3}, {2, c.steps}, {3, c.wrap}, {4, 4}, {5, 1}});
        EXPECT_EQ(m.step(), 0.0f);
        for (size_t k = 0; k < c.outs.size(); ++k) {
            m.trigger_flags[3] = 1;
            EXPECT_FLOAT_EQ(m.step(), c.outs[k]) << k;
            EXPECT_EQ(m.fired[TC1] == 1, c.ends[k]) << k;
            EXPECT_FLOAT_EQ(m.step(), c.outs[k]) << k;  // held between triggers
        }
        m.trigger_flags[4] = 1;  // reset
        EXPECT_EQ(m.step(), 0.0f);
    }
    // Without wrap-around the 8-bit counter comes back to 0 after 256 triggers.
    mod_fixture m(METAPATCH_MOD_COUNT, {{1, 3}, {2, 4}, {3, 0}});
    for (int k = 0; k < 255; ++k) {
        m.trigger_flags[3] = 1;
        m.step();
    }
    EXPECT_FLOAT_EQ(m.value_sources[mod_fixture::MOD1], 85.0f);
    m.trigger_flags[3] = 1;
    EXPECT_EQ(m.step(), 0.0f);
}

TEST(ModLatchMinMax, HoldTheInputFromTheTrigger) {
    // Input ramp 0.5, 0.2, 0.8, 0.3, 0.9 with a trigger at blocks 0 and 3.
    const float input[5] = {0.5f, 0.2f, 0.8f, 0.3f, 0.9f};
    const bool trigger[5] = {true, false, false, true, false};
    struct Case {
        unsigned type;
        float outs[5];
    };
    const Case cases[] = {
        {METAPATCH_MOD_LATCH, {0.5f, 0.5f, 0.5f, 0.3f, 0.3f}},
        {METAPATCH_MOD_MIN, {0.5f, 0.2f, 0.2f, 0.3f, 0.3f}},
        {METAPATCH_MOD_MAX, {0.5f, 0.5f, 0.8f, 0.3f, 0.9f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        mod_fixture m(c.type, {{1, 8}, {2, 12}});
        for (int b = 0; b < 5; ++b) {
            m.value_sources[8] = input[b];
            m.trigger_flags[12] = trigger[b];
            EXPECT_EQ(m.step(), c.outs[b]) << b;
        }
        // A flag other than 1 does not fire.
        m.value_sources[8] = 0.4f;
        m.trigger_flags[12] = 3;
        EXPECT_EQ(m.step(), c.outs[4]);
    }
    // Before the first trigger the minimum and maximum start from 0.
    mod_fixture lo(METAPATCH_MOD_MIN, {{1, 8}, {2, 12}}), hi(METAPATCH_MOD_MAX, {{1, 8}, {2, 12}});
    lo.value_sources[8] = hi.value_sources[8] = 0.5f;
    EXPECT_EQ(lo.step(), 0.0f);
    EXPECT_EQ(hi.step(), 0.5f);
}

TEST(ModCompare, HysteresisBetweenTheThresholdsWithTriggersAndAGate) {
    for (const auto& [hi, lo] : {std::pair<unsigned char, unsigned char>{70, 57}, {57, 70}}) {
        SCOPED_TRACE(testing::Message() << int(hi) << "/" << int(lo));
        mod_fixture m(METAPATCH_MOD_COMPARE, {{1, 8}, {2, hi}, {3, lo}, {4, 1}, {5, 0}, {6, 1}, {7, 2}});
        struct Step {
            float x;
            float out;
            bool above_fired, below_fired;
        };
        // On above 70/128 = 0.546875, off below 57/128 = 0.4453125.
        const Step steps[] = {
            {0.5f, 0, false, false},   {0.546875f, 0, false, false}, {0.55f, 1, true, false},
            {0.5f, 1, false, false},   {0.4453125f, 0, false, true}, {0.5f, 0, false, false},
            {0.9f, 1, true, false},    {0.2f, 0, false, true},
        };
        for (const Step& s : steps) {
            m.value_sources[8] = s.x;
            EXPECT_EQ(m.step(), s.out) << s.x;
            EXPECT_EQ(m.fired[TC1] == 1, s.above_fired) << s.x;
            EXPECT_EQ(m.fired[TC2] == 1, s.below_fired) << s.x;
            EXPECT_EQ(m.gate_flags[GATE1], s.out) << s.x;  // "Replace" writes the state
        }
    }
    // The gate operation takes the channel's old value as the running value.
    struct GateCase {
        unsigned char op;
        uint8_t channel;
        float x;
        uint8_t expected;
    };
    const GateCase gates[] = {
        {1, 1, 0.0f, 1}, {2, 1, 0.0f, 0}, {3, 1, 1.0f, 0}, {4, 1, 0.0f, 0},
        {4, 0, 0.0f, 1}, {5, 0, 0.0f, 1}, {8, 1, 0.0f, 1}, {8, 1, 1.0f, 0},
    };
    for (const GateCase& g : gates) {
        SCOPED_TRACE(testing::Message() << "op " << int(g.op) << " channel " << int(g.channel) << " x " << g.x);
        mod_fixture m(METAPATCH_MOD_COMPARE, {{1, 8}, {2, 70}, {3, 57}, {4, 4}, {5, g.op}});
        m.gate_flags[10] = g.channel;
        m.value_sources[8] = g.x;
        m.step();
        EXPECT_EQ(m.gate_flags[10], g.expected);
    }
}

}  // namespace
