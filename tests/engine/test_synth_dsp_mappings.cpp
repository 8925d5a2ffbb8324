// Mapping evaluation: entries, order and clamping, range, curve, smoothing, sidechain,
// virtual destinations, inactive mappings, and the restoring of every mapped byte.
#include "voice_fixture.h"

#include "engine/synth_dsp_tables.h"
#include "patch/metapatch.h"

#include <random>
#include <set>

using namespace voice_test;

namespace {

// Module list identifiers and mappable positions used below.
constexpr unsigned char PATCH_ID = 0, MAIN_MIX_ID = 2, MATRIX_ID = 5, OSC1_ID = 8, OSC2_ID = 9;
constexpr unsigned char MAPPING1_ID = 32;
// Patch: [expression, volume, semitone, fine, glide time]; Matrix: [morph, CC out 1..4];
// Mix: [osc1, osc2, osc3, input, level, reverb, pan]; Mapping: [amount, min, max, curve,
// smoothing, scale, sidechain amount].
constexpr unsigned char PATCH_EXPRESSION = 0, PATCH_VOLUME = 1;
constexpr unsigned char MIX_OSC2 = 1;

// A voice with every slot and mapping cleared, and the control value sources set directly
// through the input record.
struct VoiceMappings : ::testing::Test {
    Voice v;
    void SetUp() override {
        v.setup();
        v.clear_slots();
        v.metering = true;  // mapping output values are written
    }
    // Sets Control A..D, runs one block so that the value sources hold them, and returns
    // after the block that evaluates the mappings with them.
    void with_controls(float a, float b = 0.0f, float c = 0.0f, float d = 0.0f) {
        v.input.controls[0] = a;
        v.input.controls[1] = b;
        v.input.controls[2] = c;
        v.input.controls[3] = d;
        v.block();
        v.block();
    }
    float out(size_t k) const { return v.mapping_values[k]; }
};

TEST_F(VoiceMappings, TheDefaultPatchMakesTheOscillatorLevelFollowTheExpression) {
    ProbeFactories probes;
    const patch_t def = patch_default();
    std::memcpy(v.patch, def.sections, PATCH_SECTIONS_SIZE);
    v.dsp->reset(v.patch);
    v.block();
    EXPECT_EQ(probe_log().osc_record[0].level, 0.0f);  // expression 0 before any note
    v.note_on(60, 127);
    v.blocks(3);
    EXPECT_NEAR(v.vs(SYNTH_DSP_VS_EXPRESSION), 1.0f, 1e-6f);
    EXPECT_NEAR(probe_log().osc_record[0].level, 1.0f, 1e-6f);
}

TEST_F(VoiceMappings, WithoutAnyExpressionMappingTheOscillatorsPlayAtFullLevel) {
    ProbeFactories probes;
    v.patch[osc_slot(0)] = 34;
    v.patch[osc_slot(1)] = 34;
    v.blocks(2);
    EXPECT_EQ(probe_log().osc_record[0].level, 1.0f);
    EXPECT_EQ(probe_log().osc_record[1].level, 1.0f);
    // A mapping to the second oscillator's own expression alone: the first stays at 1.
    v.set_mapping(0, SYNTH_DSP_VS_CONTROL_A, OSC2_ID, 0, 127);
    with_controls(0.25f);
    EXPECT_EQ(probe_log().osc_record[0].level, 1.0f);
    EXPECT_NEAR(probe_log().osc_record[1].level, 0.25f, 1e-6f);
    // With "OSC Expression" mapped too, an oscillator's own mapping adds to it.
    v.set_mapping(1, SYNTH_DSP_VS_CONTROL_B, PATCH_ID, PATCH_EXPRESSION, 127);
    with_controls(0.25f, 0.5f);
    EXPECT_NEAR(probe_log().osc_record[0].level, 0.5f, 1e-6f);
    EXPECT_NEAR(probe_log().osc_record[1].level, 0.75f, 1e-6f);
}

// Two mappings on one byte share one entry; the higher slot goes first and the value is
// clamped to 0..127 after each mapping.
TEST_F(VoiceMappings, MappingsToOneByteAddUpHighestSlotFirstClampedAfterEach) {
    v.patch[32 + 1] = 100;                                          // Mix osc2 level stored as 100
    v.set_mapping(7, SYNTH_DSP_VS_CONTROL_A, MAIN_MIX_ID, MIX_OSC2, 127);  // +127 x 1.0
    v.set_mapping(3, SYNTH_DSP_VS_CONTROL_B, MAIN_MIX_ID, MIX_OSC2, 0);    // -1 x 0.25 x 127
    with_controls(1.0f, 0.25f);
    EXPECT_NEAR(out(7), 1.0f, 1e-6f);
    EXPECT_NEAR(out(3), -0.25f, 1e-6f);
    // From 127 (clamped), not from 227.
    EXPECT_EQ(v.dsp->live.target_offsets[0], 33);
    EXPECT_EQ(v.dsp->live.target_values[0], 95);  // 127 - 31.75
    EXPECT_EQ(v.dsp->live.target_offsets[1], -1);
    EXPECT_EQ(v.patch[33], 100);  // restored after the block
}

TEST_F(VoiceMappings, RangeCurveAndSignShapeTheSource) {
    struct Case {
        unsigned char min, max, curve;
        float source, expected;
    };
    // x = 0.5 sits half-way between entries 31 and 32.
    const float* cc = synth_dsp_lut_curve_concave;
    const float* cv = synth_dsp_lut_curve_convex;
    const float C = cc[31] + (cc[32] - cc[31]) * 0.5f;
    const float V = cv[31] + (cv[32] - cv[31]) * 0.5f;
    const Case cases[] = {
        {0, 127, 64, 0.5f, 0.5f},             // linear: curve 64 is exactly the linear table
        {0, 127, 64, -0.5f, -0.5f},           // a negative source, the same magnitude
        {0, 127, 0, 0.5f, C},                 // concave table alone
        {0, 127, 127, 0.5f, V},               // convex table alone
        {100, 20, 64, 0.0f, 1.0f},            // an inverted range: 0 gives 1
        {100, 20, 64, 1.0f, 0.0f},
        {0, 127, 64, 2.0f, 1.0f},             // above the range
        {64, 64, 64, 0.6f, 1.0f},             // min = max: above gives 1,
        {64, 64, 64, 64.0f * 0.007874016f, 0.0f},  // equal gives 0,
        {64, 64, 64, 0.1f, 0.0f},             // below gives 0
        {0, 127, 64, NAN, 0.0f},              // not a number gives 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.min) << " " << int(c.max) << " " << int(c.curve) << " " << c.source);
        v.set_mapping(0, SYNTH_DSP_VS_MOD1, PATCH_ID, PATCH_VOLUME, 127);
        unsigned char* m = v.patch + mapping(0);
        m[4] = c.min;
        m[5] = c.max;
        m[6] = c.curve;
        v.dsp->live.value_sources[SYNTH_DSP_VS_MOD1] = c.source;  // read by the next mapping evaluation
        v.block();
        EXPECT_NEAR(out(0), c.expected, 2e-6f);
    }
}

TEST_F(VoiceMappings, SmoothingRampsLinearlyOverTheTableTime) {
    v.set_mapping(0, SYNTH_DSP_VS_CONTROL_A, PATCH_ID, PATCH_VOLUME, 127);
    v.patch[mapping(0) + 7] = 127;  // 5000 blocks
    v.input.controls[0] = 1.0f;
    v.block();  // the value source takes the control
    v.block();
    EXPECT_NEAR(out(0), 1.0f / 5000.0f, 1e-7f);
    v.blocks(2499);
    EXPECT_NEAR(out(0), 0.5f, 1e-4f);  // half-way after 2500 steps
    v.blocks(2500);
    EXPECT_NEAR(out(0), 1.0f, 1e-3f);  // 5000 steps taken
    EXPECT_EQ(v.dsp->mapping_smoothers[0].steps_left, 0u);
    v.block();
    EXPECT_EQ(out(0), 1.0f);  // and then exactly at its target
    // Smoothing 0 follows at once.
    v.patch[mapping(0) + 7] = 0;
    v.input.controls[0] = 0.25f;
    v.blocks(2);
    EXPECT_EQ(out(0), 0.25f);
}

TEST_F(VoiceMappings, SidechainModulatesTheAmountWithinPlusMinusOne) {
    struct Case {
        unsigned char amount, sidechain_amount;
        float side, expected_out;
    };
    const Case cases[] = {
        {64, 127, 0.5f, 0.5f},   // amount 0 + 1.0 x 0.5
        {96, 127, 1.0f, 1.0f},   // 0.5 + 1.0, held to 1
        {32, 0, 1.0f, -1.0f},    // -0.5 - 1.0, held to -1
        {96, 64, 1.0f, 0.5f},    // a sidechain amount of 0 leaves the amount
        {96, 127, NAN, -1.0f},   // a faulty source makes the amount -1, never NaN
    };
    v.block();  // "Constant" is 1 from the second block on
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.amount) << " " << int(c.sidechain_amount) << " " << c.side);
        v.set_mapping(0, SYNTH_DSP_VS_CONSTANT, PATCH_ID, PATCH_VOLUME, c.amount);
        v.patch[mapping(0) + 9] = SYNTH_DSP_VS_MOD1;
        v.patch[mapping(0) + 10] = c.sidechain_amount;
        v.dsp->live.value_sources[SYNTH_DSP_VS_MOD1] = c.side;
        v.block();
        EXPECT_NEAR(out(0), c.expected_out, 1e-6f);
    }
    // A sidechain byte outside 1..46 is no sidechain.
    v.patch[mapping(0) + 9] = 47;
    v.block();
    EXPECT_NEAR(out(0), 0.5f, 1e-6f);
}

TEST_F(VoiceMappings, MatrixCcOutsAreVirtualEntriesHeldToZeroOne) {
    v.set_mapping(0, SYNTH_DSP_VS_CONTROL_A, MATRIX_ID, 1, 127);  // CC Out 1
    v.set_mapping(1, SYNTH_DSP_VS_CONTROL_B, MATRIX_ID, 4, 127);  // CC Out 4
    v.set_mapping(2, SYNTH_DSP_VS_CONTROL_C, MATRIX_ID, 4, 127);  // adds to CC Out 4, not clamped in between
    with_controls(0.75f, 0.75f, 0.75f);
    EXPECT_NEAR(v.dsp->live.cc_out[0], 0.75f, 1e-6f);
    EXPECT_EQ(v.dsp->live.cc_out[1], 0.0f);
    EXPECT_EQ(v.dsp->live.cc_out[3], 1.0f);
    for (int e = 0; e < 32; ++e) EXPECT_EQ(v.dsp->live.target_offsets[e], -1);  // virtual entries only
}

TEST_F(VoiceMappings, InvalidMappingsAreInactive) {
    ProbeFactories probes;
    v.patch[osc_slot(0)] = 34;
    v.patch[osc_slot(1)] = 200;  // an invalid oscillator type
    const size_t osc_mappable = metapatch_section_osc_module[34].mappable_count;
    struct Case {
        unsigned char source, module, param;
    };
    const Case cases[] = {
        {0, PATCH_ID, PATCH_VOLUME},
        {47, PATCH_ID, PATCH_VOLUME},
        {200, PATCH_ID, PATCH_VOLUME},
        {SYNTH_DSP_VS_CONSTANT, 64, 0},
        {SYNTH_DSP_VS_CONSTANT, 255, 0},
        {SYNTH_DSP_VS_CONSTANT, PATCH_ID, 5},                                // the Patch has 5 mappable entries
        {SYNTH_DSP_VS_CONSTANT, OSC1_ID, static_cast<unsigned char>(osc_mappable)},
        {SYNTH_DSP_VS_CONSTANT, OSC2_ID, 0},                                 // invalid module type
        {SYNTH_DSP_VS_CONSTANT, 11, 0},                                      // empty effect slot
        {SYNTH_DSP_VS_CONSTANT, 6, 0},                                       // Matrix (alt.): empty mappable list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.source) << " " << int(c.module) << " " << int(c.param));
        v.set_mapping(9, c.source, c.module, c.param, 127);
        unsigned char before[PATCH_SECTIONS_SIZE];
        std::memcpy(before, v.patch, sizeof before);
        v.block();
        EXPECT_EQ(out(9), 0.0f);
        EXPECT_EQ(probe_log().osc_record[0].level, 1.0f);
        EXPECT_EQ(std::memcmp(before, v.patch, sizeof before), 0);
        for (int e = 0; e < 32; ++e) EXPECT_EQ(v.dsp->live.target_offsets[e], -1);
    }
}

// A mapping that modulates another mapping acts in the same block from a higher slot. From a
// lower slot it never acts: the entry table is built afresh in every block, the higher
// mapping is evaluated first and reads its stored byte.
TEST_F(VoiceMappings, AMappingOfAMappingActsOnlyFromAHigherSlot) {
    // Mapping 0: Constant to the Patch volume with amount 64 (0). Mapping 31 raises its
    // amount by 127 x 0.5 (source Control A 0.5).
    v.set_mapping(0, SYNTH_DSP_VS_CONSTANT, PATCH_ID, PATCH_VOLUME, 64);
    v.set_mapping(31, SYNTH_DSP_VS_CONTROL_A, MAPPING1_ID, 0, 127);
    v.input.controls[0] = 0.5f;
    v.block();  // Control A is 0 in this block's mappings; Constant is 0 in the first block
    v.block();  // Control A 0.5: amount byte reads 64 + 63.5
    EXPECT_NEAR(out(0), synth_dsp_bipolar(127.0f), 1e-6f);
    EXPECT_EQ(v.patch[mapping(0) + 3], 64);

    // The same from a lower slot: mapping 31 is modulated by mapping 0.
    Voice w;
    w.setup();
    w.clear_slots();
    w.metering = true;
    w.set_mapping(31, SYNTH_DSP_VS_CONSTANT, PATCH_ID, PATCH_VOLUME, 64);
    w.set_mapping(0, SYNTH_DSP_VS_CONTROL_A, static_cast<unsigned char>(MAPPING1_ID + 31), 0, 127);
    w.input.controls[0] = 0.5f;
    for (int i = 0; i < 3; ++i) {
        w.block();
        EXPECT_NEAR(w.mapping_values[31], 0.0f, 1e-6f);  // the amount reads its stored 64
    }
    EXPECT_NEAR(w.mapping_values[0], 0.5f, 1e-6f);
}

TEST_F(VoiceMappings, ConstantAndRandomAreSetAfterTheMappings) {
    v.set_mapping(0, SYNTH_DSP_VS_CONSTANT, PATCH_ID, PATCH_VOLUME, 127);
    v.block();
    EXPECT_EQ(out(0), 0.0f);  // the first block after setup sees 0 for every source
    EXPECT_EQ(v.vs(SYNTH_DSP_VS_CONSTANT), 1.0f);
    v.block();
    EXPECT_EQ(out(0), 1.0f);
    float previous = v.vs(SYNTH_DSP_VS_RANDOM);
    int changes = 0;
    for (int i = 0; i < 50; ++i) {
        v.block();
        const float r = v.vs(SYNTH_DSP_VS_RANDOM);
        EXPECT_GE(r, 0.0f);
        EXPECT_LT(r, 1.0f);
        changes += r != previous;
        previous = r;
    }
    EXPECT_GT(changes, 45);
}

// Random mappings over a patch of the default bytes: after every block each byte of the
// working patch holds its stored value, and the live state names exactly the parameter
// entries.
TEST_F(VoiceMappings, EveryMappedByteIsRestoredAfterTheBlock) {
    std::mt19937 rng(7);
    v.patch[osc_slot(0)] = 34;
    v.patch[osc_slot(1)] = 60;
    v.patch[fx_slot(0)] = 34;
    for (int round = 0; round < 200; ++round) {
        for (size_t k = 0; k < 32; ++k) {
            unsigned char* m = v.patch + mapping(k);
            m[0] = static_cast<unsigned char>(rng() % 48);
            m[1] = static_cast<unsigned char>(rng() % 34);
            m[2] = static_cast<unsigned char>(rng() % 8);
            for (int b = 3; b < 11; ++b) m[b] = static_cast<unsigned char>(rng() % 128);
        }
        unsigned char before[PATCH_SECTIONS_SIZE];
        std::memcpy(before, v.patch, sizeof before);
        v.block();
        ASSERT_EQ(std::memcmp(before, v.patch, sizeof before), 0) << round;
        std::set<int> offsets;
        for (int e = 0; e < 32; ++e) {
            const int off = v.dsp->live.target_offsets[e];
            if (off < 0) continue;
            EXPECT_LT(off, 960);
            EXPECT_TRUE(offsets.insert(off).second) << "two entries for one byte";
        }
    }
}

}  // namespace
