// Sequencer, chaotic map and cellular automaton modulators through the factory and the
// modulator fixture: the patterns, a reset and a step in one block, the raw step count held to
// the steps the record has, the hex pattern's bit length, the maps' parameter rows and first
// steps, and the automaton's rule table.
#include "engine/modulators/synth_dsp_mod_sequencer.h"
#include "mod_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr unsigned STEP = 16, RESET = 2, TC1 = 20;

// One block with the step and reset triggers as given; returns the output.
float advance(mod_fixture& m, bool step, bool reset = false) {
    m.trigger_flags[STEP] = step;
    m.trigger_flags[RESET] = reset;
    return m.step();
}

TEST(ModStepSequencer, PlaysItsStepsAndRestartsOnAReset) {
    const unsigned char values[4] = {16, 32, 64, 127};
    mod_fixture m(METAPATCH_MOD_STEPSEQUENCER, {{1, 4}, {2, STEP}, {3, RESET}});
    for (unsigned k = 0; k < 4; ++k) m.record[4 + k] = values[k];
    const float v[4] = {0.125f, 0.25f, 0.5f, 1.0f};
    EXPECT_EQ(advance(m, false), v[0]);  // the first block starts at step 1
    for (unsigned k = 1; k <= 9; ++k) {
        EXPECT_EQ(advance(m, true), v[k % 4]) << k;
        EXPECT_EQ(advance(m, false), v[k % 4]) << k;
    }
    // A reset and a step in one block go to step 2, a reset alone to step 1.
    EXPECT_EQ(advance(m, true, true), v[1]);
    EXPECT_EQ(advance(m, false, true), v[0]);
    // A changed step value shows at the next step, not before.
    m.record[5] = 100;
    EXPECT_EQ(advance(m, false), v[0]);
    EXPECT_EQ(advance(m, true), 100.0f / 128.0f);
}

TEST(ModStepSequencer, StepCountIsHeldToTheSixteenStepsAndLoweringItWraps) {
    struct Case {
        unsigned char count;
        unsigned period;  // steps until the sequence repeats
    };
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {16, 16}, {17, 16}, {127, 16}, {255, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.count));
        mod_fixture m(METAPATCH_MOD_STEPSEQUENCER, {{1, c.count}, {2, STEP}, {3, 0}});
        for (unsigned k = 0; k < 16; ++k) m.record[4 + k] = (unsigned char)(4 * k + 3);
        advance(m, false);
        for (unsigned k = 1; k <= 40; ++k) ASSERT_EQ(advance(m, true), float(4 * (k % c.period) + 3) / 128.0f) << k;
    }
    // Ten steps into a sixteen-step run the count drops to four: the next step wraps to step 1.
    mod_fixture m(METAPATCH_MOD_STEPSEQUENCER, {{1, 16}, {2, STEP}, {3, 0}});
    for (unsigned k = 0; k < 16; ++k) m.record[4 + k] = (unsigned char)(k + 1);
    advance(m, false);
    for (int k = 0; k < 10; ++k) advance(m, true);
    m.record[1] = 4;
    EXPECT_EQ(advance(m, false), 11.0f / 128.0f);
    EXPECT_EQ(advance(m, true), 1.0f / 128.0f);
    EXPECT_EQ(advance(m, true), 2.0f / 128.0f);
}

// The beats of `n` steps of a Euclidean sequencer, as a string of x and '.'.
std::string euclid_pattern(mod_fixture& m, unsigned n) {
    std::string s;
    for (unsigned k = 0; k < n; ++k) {
        const float out = advance(m, true);
        EXPECT_EQ(out == 1.0f, m.fired[TC1] == 1) << k;
        s += out == 1.0f ? 'x' : '.';
    }
    return s;
}

TEST(ModEuclideanSequencer, SpreadsItsBeatsRotatesAndResetsToTheFirstStep) {
    struct Case {
        unsigned char beats, steps, rotation;
        const char* pattern;
    };
    const Case cases[] = {
        {80, 13, 0, "x.x.xx.xx.x.xx.x"},  // the defaults: 5 of 8
        {80, 13, 16, ".x.xx.xx.x.xx.xx"}, // rotated by one step
        {0, 13, 0, "................"},   // no beats
        {127, 13, 0, "xxxxxxxxxxxxxxxx"}, // every step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.beats) << "/" << int(c.steps) << " rot " << int(c.rotation));
        mod_fixture m(METAPATCH_MOD_EUCLIDEAN_SEQUENCER,
                      {{1, c.beats}, {2, c.steps}, {3, STEP}, {4, c.rotation}, {5, 0}, {6, 1}});
        EXPECT_EQ(euclid_pattern(m, 16), c.pattern);
    }
    // Steps byte 4: N = integer part of 2 + 0.484375 x 4 = 3; beats 64: K = 1.
    mod_fixture three(METAPATCH_MOD_EUCLIDEAN_SEQUENCER, {{1, 64}, {2, 4}, {3, STEP}, {5, 0}, {6, 1}});
    EXPECT_EQ(euclid_pattern(three, 6), "x..x..");

    // Between steps the last beat holds; a reset (flag 1) plays the first step at once, with
    // or without a step in the same block; a reset flag of 2 does nothing.
    mod_fixture m(METAPATCH_MOD_EUCLIDEAN_SEQUENCER, {{1, 80}, {2, 13}, {3, STEP}, {5, RESET}, {6, 1}});
    EXPECT_EQ(advance(m, false), 0.0f);
    EXPECT_EQ(advance(m, true), 1.0f);   // position 0
    EXPECT_EQ(advance(m, false), 1.0f);  // held
    EXPECT_EQ(advance(m, true), 0.0f);   // position 1
    EXPECT_EQ(advance(m, true, true), 1.0f);  // position 0 again
    EXPECT_EQ(m.fired[TC1], 1);
    EXPECT_EQ(advance(m, true), 0.0f);
    EXPECT_EQ(advance(m, false, true), 1.0f);
    m.trigger_flags[RESET] = 2;
    EXPECT_EQ(m.step(), 1.0f);  // no step: held
    EXPECT_EQ(m.fired[TC1], 0);
}

// A hex sequencer with digits d0..d7.
void set_digits(mod_fixture& m, const unsigned (&d)[8]) {
    static constexpr unsigned bytes[8] = {1, 2, 4, 5, 8, 9, 10, 11};
    for (unsigned k = 0; k < 8; ++k) m.record[bytes[k]] = (unsigned char)(8 * d[k] + 7);
}

TEST(ModHexSequencer, PlaysTheBitsOverTheBitLengthFromPositionOne) {
    struct Case {
        unsigned digits[8];
        std::string pattern;  // from the first step on
    };
    const Case cases[] = {
        {{0xA, 0, 0, 0, 0, 0, 0, 0}, "x.x.x.x."},  // 1010: positions 1, 2, 3, 0
        {{0, 0, 0, 0, 0, 0, 0, 0}, "........"},    // length 1, no beats
        {{1, 0, 0, 0, 0, 0, 0, 0}, "xxxxxxxx"},    // length 1, bit 0 set
        {{0x6, 0, 0, 0, 0, 0, 0, 0}, "xx.xx."},    // 110: length 3, positions 1, 2, 0
        // 0xFFFFFFF0 is 2^32 in single precision: 33 positions, position 32 reading bit 0.
        {{0, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF}, std::string(3, '.') + std::string(28, 'x') + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        mod_fixture m(METAPATCH_MOD_HEXADECIMAL_SEQUENCER, {{3, STEP}, {6, 0}, {7, 1}});
        set_digits(m, c.digits);
        std::string s;
        for (size_t k = 0; k < c.pattern.size(); ++k) {
            const float out = advance(m, true);
            EXPECT_EQ(out == 1.0f, m.fired[TC1] == 1) << k;
            s += out == 1.0f ? 'x' : '.';
        }
        EXPECT_EQ(s, c.pattern);
    }
    // A reset plays position 1, with or without a step; between steps nothing fires.
    mod_fixture m(METAPATCH_MOD_HEXADECIMAL_SEQUENCER, {{3, STEP}, {6, RESET}, {7, 1}});
    set_digits(m, {0xA, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(advance(m, true), 1.0f);  // position 1
    EXPECT_EQ(advance(m, false), 1.0f);
    EXPECT_EQ(m.fired[TC1], 0);
    EXPECT_EQ(advance(m, true), 0.0f);        // position 2
    EXPECT_EQ(advance(m, true, true), 1.0f);  // position 1
    EXPECT_EQ(advance(m, true), 0.0f);
    EXPECT_EQ(advance(m, false, true), 1.0f);
    EXPECT_EQ(m.fired[TC1], 1);
}

TEST(ModIteratedMaps, ParameterRowsAndFirstSteps) {
    struct Case {
        unsigned type;
        unsigned char parameter;
        float first;  // x after one step from the reset value 0.5, uncentred
    };
    const Case cases[] = {
        // Logistic map: r x 0.25 with r from the rows at P/16.
        {METAPATCH_MOD_LOGISTIC_MAP, 0, 0.5f},         {METAPATCH_MOD_LOGISTIC_MAP, 8, 2.25f / 4},
        {METAPATCH_MOD_LOGISTIC_MAP, 32, 0.75f},       {METAPATCH_MOD_LOGISTIC_MAP, 48, 3.44949f / 4},
        {METAPATCH_MOD_LOGISTIC_MAP, 80, 3.54409f / 4}, {METAPATCH_MOD_LOGISTIC_MAP, 112, 3.82843f / 4},
        {METAPATCH_MOD_LOGISTIC_MAP, 127, 3.9999f / 4},
        // Tent map: mu x 0.5 with mu from the rows at P/64.
        {METAPATCH_MOD_TENT_MAP, 0, 0.5f},             {METAPATCH_MOD_TENT_MAP, 64, 1.4142135f / 2},
        {METAPATCH_MOD_TENT_MAP, 96, (1.4142135f + 1.999f) / 4}, {METAPATCH_MOD_TENT_MAP, 127, 1.999f / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " parameter " << int(c.parameter));
        mod_fixture m(c.type, {{1, RESET}, {2, c.parameter}, {3, STEP}, {4, 0}});
        EXPECT_EQ(advance(m, false), 0.5f);
        EXPECT_FLOAT_EQ(advance(m, true), c.first);
        EXPECT_FLOAT_EQ(advance(m, false), c.first);  // held between steps
        // Centred output: less the fixed point, (r - 1)/r or mu/(1 + mu).
        m.record[4] = 1;
        const float r = c.type == METAPATCH_MOD_LOGISTIC_MAP ? 4 * c.first : 2 * c.first;
        const float centre = c.type == METAPATCH_MOD_LOGISTIC_MAP ? (r - 1) / r : r / (1 + r);
        EXPECT_NEAR(advance(m, false), c.first - centre, 1e-6f);
        // A reset needs a flag of 1.
        m.trigger_flags[RESET] = 2;
        m.step();
        m.record[4] = 0;
        EXPECT_FLOAT_EQ(m.step(), c.first);
        EXPECT_EQ(advance(m, false, true), 0.5f);
    }
    // At the top of r the logistic map stays inside 0..1.
    mod_fixture m(METAPATCH_MOD_LOGISTIC_MAP, {{1, 0}, {2, 127}, {3, STEP}, {4, 0}});
    for (int k = 0; k < 20000; ++k) {
        const float x = advance(m, true);
        ASSERT_GE(x, 0.0f) << k;
        ASSERT_LE(x, 1.0f) << k;
    }
}

TEST(ModCircleMap, AdvancesByOmegaAndTheCoupledSine) {
    // K = 0, Omega 42: 0.328125 a step, modulo 1.
    mod_fixture m(METAPATCH_MOD_CIRCLE_MAP, {{1, RESET}, {2, 0}, {3, STEP}, {4, 42}});
    float x = 0.5f;
    for (int k = 0; k < 10; ++k) {
        x += 0.328125f;
        if (x >= 1.0f) x -= 1.0f;
        EXPECT_NEAR(advance(m, true), x, 1e-5f) << k;
    }
    // K = 1, Omega 32 (0.25) from 0.5: 0.5 + 0.25 + sin(pi) = 0.75; 0.75 + 0.25 + sin(3 pi/2) = 0;
    // then 0 + 0.25 + sin(0) = 0.25.
    mod_fixture k(METAPATCH_MOD_CIRCLE_MAP, {{1, RESET}, {2, 127}, {3, STEP}, {4, 32}});
    EXPECT_NEAR(advance(k, true), 0.75f, 1e-6f);
    EXPECT_NEAR(advance(k, true), 0.0f, 1e-6f);
    EXPECT_NEAR(advance(k, true), 0.25f, 1e-6f);
    EXPECT_EQ(advance(k, false, true), 0.5f);
}

TEST(ModChaoticMap, EquationsFoldIntoTheUnitInterval) {
    struct Case {
        unsigned char equation;
        float steps[3];  // from the initial value 0.5 (previous value 0.5)
    };
    const Case cases[] = {
        // x (2.75 - x^2): 1.25 folds to 0.75, 1.640625 to 0.359375, then 0.9418... stays.
        {0, {0.75f, 0.359375f, 0.359375f * (2.75f - 0.359375f * 0.359375f)}},
        // 1 - 1.4 x^2 + 0.3 y: 0.8; 1 - 0.896 + 0.15 = 0.254; 1.1496776 folds to 0.8503224.
        {127, {0.8f, 0.254f, 2.0f - (1.0f - 1.4f * 0.254f * 0.254f + 0.3f * 0.8f)}},
        // Byte 51: m = 1.9921875, from E1 = 1.15 toward E2 = 1: 1.0011719 folds to 0.9988281.
        {51, {2.0f - (1.15f - 0.9921875f * 0.15f), 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.equation));
        mod_fixture m(METAPATCH_MOD_CHAOTIC_MAP, {{1, RESET}, {2, c.equation}, {3, STEP}, {4, 64}});
        EXPECT_EQ(advance(m, false), 0.5f);  // the first block takes the initial value
        for (int k = 0; k < (c.equation == 51 ? 1 : 3); ++k) EXPECT_NEAR(advance(m, true), c.steps[k], 1e-5f) << k;
        EXPECT_EQ(advance(m, false, true), 0.5f);
    }
    // Every equation keeps x inside 0..1 from every initial value.
    for (unsigned char e = 0; e < 128; e += 9)
        for (unsigned char init : {0, 40, 127}) {
            mod_fixture m(METAPATCH_MOD_CHAOTIC_MAP, {{1, 0}, {2, e}, {3, STEP}, {4, init}});
            for (int k = 0; k < 500; ++k) {
                const float x = advance(m, true);
                ASSERT_TRUE(x >= 0.0f && x <= 1.0f) << int(e) << " " << int(init) << " " << k << " " << x;
            }
        }
}

// The automaton's ring as 32 bits, cell 0 lowest, read from the module (its output, a
// single-precision fraction, keeps only the highest 24 of them).
uint32_t ring(const mod_fixture& m) {
    const auto* a = static_cast<const synth_dsp_mod_cellular_automaton*>(m.mod);
    uint32_t bits = 0;
    for (unsigned i = 0; i < 32; ++i) bits |= uint32_t(a->cells[i] != 0) << i;
    return bits;
}

TEST(ModCellularAutomaton, RuleTableAndGenerationsFromOneCell) {
    // The rule table's telling entries.
    EXPECT_EQ(synth_dsp_mod_automaton_rules[0], 0);
    EXPECT_EQ(synth_dsp_mod_automaton_rules[15], 15);
    EXPECT_EQ(synth_dsp_mod_automaton_rules[16], 18);
    EXPECT_EQ(synth_dsp_mod_automaton_rules[26], 30);
    EXPECT_EQ(synth_dsp_mod_automaton_rules[55], 90);
    EXPECT_EQ(synth_dsp_mod_automaton_rules[62], 110);
    EXPECT_EQ(synth_dsp_mod_automaton_rules[93], 232);
    for (unsigned i = 1; i < 94; ++i) EXPECT_LT(synth_dsp_mod_automaton_rules[i - 1], synth_dsp_mod_automaton_rules[i]);

    struct Case {
        unsigned char rule_byte;  // rule table index = integer part of 0.7265625 x byte
        unsigned char start;      // initial state: the single cell set
        uint32_t generations[3];
    };
    const Case cases[] = {
        {0, 0, {0, 0, 0}},                                          // rule 0 clears every cell
        {36, 0, {0x80000003u, 0xC0000004u, 0x6000000Fu}},           // rule 30: 111, 11001, 1101111
        {76, 0, {0x80000002u, 0x40000004u, 0xA000000Au}},           // rule 90: Sierpinski
        {76, 31, {0x40000001u, 0x20000002u, 0x50000005u}},          // the ring wraps the other way
        {127, 5, {0, 0, 0}},                                        // rule 232, majority: a lone cell dies
        {126, 0, {0x3u, 0x7u, 0xFu}},                               // index 91, rule 220: grows right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rule byte " << int(c.rule_byte) << " start " << int(c.start));
        mod_fixture m(METAPATCH_MOD_CELLULAR_AUTOMATON, {{1, RESET}, {2, c.rule_byte}, {3, STEP}, {4, c.start}});
        advance(m, false);
        EXPECT_EQ(ring(m), 1u << c.start);
        for (int g = 0; g < 3; ++g) {
            const float out = advance(m, true);
            EXPECT_EQ(ring(m), c.generations[g]) << g;
            EXPECT_EQ(out, float(c.generations[g]) * 0x1p-32f) << g;
        }
        advance(m, false, true);
        EXPECT_EQ(ring(m), 1u << c.start);
    }
    // Initial state 0 shows the lowest bit alone: 2^-32.
    mod_fixture lone(METAPATCH_MOD_CELLULAR_AUTOMATON, {{4, 0}});
    EXPECT_EQ(lone.step(), 0x1p-32f);
    // States from 32 on seed a ring from the state byte.
    mod_fixture seeded(METAPATCH_MOD_CELLULAR_AUTOMATON, {{4, 32}});
    seeded.step();
    EXPECT_EQ(ring(seeded), 0x96969696u);
    mod_fixture other(METAPATCH_MOD_CELLULAR_AUTOMATON, {{4, 100}});
    other.step();
    EXPECT_EQ(ring(other), 0x69696969u);
}

TEST(ModCellularAutomaton, WatchedCellsFireWhenTheyChange) {
    // Rule 90 from cell 0: cells 31 and 1 come on, cell 0 goes off, cell 16 stays off.
    // Cell bytes: 0.24409449 x byte gives the index (4 -> 0, 5 -> 1, 66 -> 16).
    mod_fixture m(METAPATCH_MOD_CELLULAR_AUTOMATON,
                  {{1, 0}, {2, 76}, {3, STEP}, {4, 0}, {5, 5}, {6, 1}, {7, 4}, {8, 2}, {9, 66}, {10, 3}});
    advance(m, false);
    advance(m, true);
    EXPECT_EQ(m.fired[20], 1);
    EXPECT_EQ(m.fired[21], 1);
    EXPECT_EQ(m.fired[22], 0);
    // Generation 2 (cells 30 and 2): cell 1 goes off, cell 0 stays off.
    advance(m, true);
    EXPECT_EQ(m.fired[20], 1);
    EXPECT_EQ(m.fired[21], 0);
    EXPECT_EQ(m.fired[22], 0);
}

}  // namespace
