// The estimate of the hardware's processing budget that a patch uses.
#include <gtest/gtest.h>

#include "patch/metapatch_cpu_load.h"

#include <cstring>

namespace {

// Every expected load is a sum of module costs times this factor, about 1 / 0.94, so costs adding
// up to 94 give a load of 100. The costs in the tests are therefore the figures before scaling.
constexpr float kScale = 1.0638298f;

// A zeroed patch with pointers into its slots. Byte 0 of an oscillator, effect or modulator slot
// is its type, and zero there means an empty slot that costs nothing.
struct Fixture {
    unsigned char p[PATCH_SIZE] = {};
    unsigned char* osc(unsigned j) { return p + PATCH_OSC_OFFSET + j * PATCH_OSC_STRIDE; }
    unsigned char* fx(unsigned j) { return p + PATCH_FX_OFFSET + j * PATCH_FX_STRIDE; }
    unsigned char* mod(unsigned j) { return p + PATCH_MOD_OFFSET + j * PATCH_MOD_STRIDE; }
    unsigned char* mapping(unsigned j) { return p + PATCH_MAPPINGS_OFFSET + j * PATCH_MAPPINGS_STRIDE; }
    // The general modules start at byte 0 of the patch, so module 4 lies four strides in. Its byte
    // 0 is the bypass switch: zero leaves the reverb on, which is why base() includes its 13.0.
    unsigned char* reverb() { return p + 4 * PATCH_GENERAL_STRIDE; }
    // Everything but the Patch module and the reverb costs nothing.
    float base() const { return 7.6f + 13.0f; }
    float load() const { return metapatch_cpu_load(p); }
};

}  // namespace

// The result is exactly 100, so an exact comparison is right here.
TEST(CpuLoad, NullPatchIsFullLoad) { EXPECT_EQ(metapatch_cpu_load(nullptr), 100.0f); }

TEST(CpuLoad, DefaultPatchShape) {
    // A sine, a simple LFO, three active mappings, the reverb on.
    Fixture f;
    f.osc(0)[0] = METAPATCH_OSC_SINE;
    f.mod(0)[0] = METAPATCH_MOD_LFO_SIMPLE;
    // A mapping counts once its first byte is nonzero, hence j + 1: plain j would leave mapping 0
    // inactive. The bytes 1, 2 and 3 all cost the same 0.4167.
    for (unsigned j = 0; j < 3; ++j) f.mapping(j)[0] = (unsigned char)(j + 1);
    // The sum is 24.7701, which scales to about 26.35; without the reverb it is 11.7701, or about
    // 12.52.
    const float expected = (7.6f + 2.67f + 0.25f + 3 * 0.4167f + 13.0f) * kScale;
    EXPECT_NEAR(f.load(), expected, 1e-4f);
    // Bypassing the reverb takes its share away.
    f.reverb()[0] = 1;
    EXPECT_NEAR(f.load(), expected - 13.0f * kScale, 1e-4f);
}

TEST(CpuLoad, ReplicantsRepeatTheOscillatorBefore) {
    Fixture f;
    f.osc(0)[0] = METAPATCH_OSC_SINE;
    f.osc(1)[0] = METAPATCH_OSC_TYPE_REPLICANT;
    f.osc(2)[0] = METAPATCH_OSC_TYPE_REPLICANT;
    // The third slot follows a replicant, not the sine itself, so the remembered cost has to pass
    // along the chain: 20.6 + 8.01 = 28.61, scaled to about 30.44.
    EXPECT_NEAR(f.load(), (f.base() + 3 * 2.67f) * kScale, 1e-4f);
    // A replicant in the first slot repeats nothing.
    f.osc(0)[0] = METAPATCH_OSC_TYPE_REPLICANT;
    // The later slots are emptied so that the first replicant stands alone.
    f.osc(1)[0] = 0;
    f.osc(2)[0] = 0;
    EXPECT_NEAR(f.load(), f.base() * kScale, 1e-4f);
    // A skipped (invalid) slot leaves nothing for the replicant after it.
    f.osc(0)[0] = METAPATCH_OSC_SAWTOOTH;
    f.osc(1)[0] = 200;
    f.osc(2)[0] = METAPATCH_OSC_TYPE_REPLICANT;
    // The sawtooth's 2.34 is counted once. If the invalid slot kept the remembered cost, the
    // replicant would add it a second time.
    EXPECT_NEAR(f.load(), (f.base() + 2.34f) * kScale, 1e-4f);
}

TEST(CpuLoad, InvalidTypesAreSkipped) {
    Fixture f;
    // Neither byte is a type of its section, so the total must stay at the base, 20.6 before
    // scaling.
    f.fx(0)[0] = 36;
    f.mod(3)[0] = 255;
    EXPECT_NEAR(f.load(), f.base() * kScale, 1e-4f);
}

TEST(CpuLoad, SettingDependentEstimators) {
    // One module with one setting: byte is the setting's position in the slot, value what is
    // stored there, and cost the module's share before scaling.
    struct Case {
        unsigned section, type;
        unsigned byte;
        unsigned char value;
        float cost;
    };
    const Case cases[] = {
        {PATCH_SECTION_FX, METAPATCH_FX_GRANULAR_PROCESSOR, 6, 20, 13.0f},
        {PATCH_SECTION_FX, METAPATCH_FX_GRANULAR_PROCESSOR, 6, 40, 15.0f},
        {PATCH_SECTION_FX, METAPATCH_FX_GRANULAR_PROCESSOR, 6, 127, 48.1958f},
        {PATCH_SECTION_FX, METAPATCH_FX_COMPRESSOR, 10, 0, 6.0f},
        {PATCH_SECTION_FX, METAPATCH_FX_COMPRESSOR, 10, 2, 8.2f},
        {PATCH_SECTION_FX, METAPATCH_FX_NOISE_GATE, 11, 1, 7.6f},
        {PATCH_SECTION_FX, METAPATCH_FX_FM_OPERATOR, 11, 2, 52.0f},
        {PATCH_SECTION_FX, METAPATCH_FX_FM_OPERATOR, 11, 9, 10.8f},  // unknown oversampling counts as 1x
        {PATCH_SECTION_FX, METAPATCH_FX_CROSSFOLDER, 6, 1, 29.666667f},
        {PATCH_SECTION_FX, METAPATCH_FX_RINGMOD, 7, 1, 32.5f},
        {PATCH_SECTION_FX, METAPATCH_FX_DRIVE, 4, 2, 17.0f},
        {PATCH_SECTION_FX, METAPATCH_FX_CROSSFADER_DRIVE, 6, 1, 29.333333f},
        {PATCH_SECTION_FX, METAPATCH_FX_STRING_RESONATOR, 8, 3, 41.0f},
        {PATCH_SECTION_OSC, METAPATCH_OSC_VEMOR_X3, 6, 0, 8.34f},
        {PATCH_SECTION_OSC, METAPATCH_OSC_VEMOR_X3, 6, 4, 4.0f},
        {PATCH_SECTION_OSC, METAPATCH_OSC_VEMOR_X3, 6, 2, 6.5f},
        {PATCH_SECTION_OSC, METAPATCH_OSC_MELODICA, 6, 1, 17.34f},
        {PATCH_SECTION_OSC, METAPATCH_OSC_STRING_RESONATOR, 8, 2, 29.0f},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.reverb()[0] = 1;
        // Slots other than the first are used, so an estimator that read its setting from slot 0
        // would find a zero there and miss the expected cost.
        unsigned char* slot = c.section == PATCH_SECTION_FX ? f.fx(2) : f.osc(1);
        slot[0] = (unsigned char)c.type;
        slot[c.byte] = c.value;
        // Type numbers are counted per section, so the same number can mean another module
        // elsewhere; the section has to be compared along with the type.
        if (c.type == METAPATCH_FX_STRING_RESONATOR && c.section == PATCH_SECTION_FX) slot[4] = 5;
        if (c.type == METAPATCH_OSC_STRING_RESONATOR && c.section == PATCH_SECTION_OSC) slot[4] = 5;
        EXPECT_NEAR(f.load(), (7.6f + c.cost) * kScale, 1e-3f) << c.section << " " << c.type << " " << int(c.value);
    }
}

TEST(CpuLoad, ModalResonatorByQualityAndVoices) {
    struct Case {
        unsigned section;
        unsigned char voices, quality;
        float cost;
    };
    const Case cases[] = {
        {PATCH_SECTION_OSC, 1, 0, 12}, {PATCH_SECTION_OSC, 3, 4, 67}, {PATCH_SECTION_OSC, 2, 2, 29},
        {PATCH_SECTION_OSC, 9, 9, 12},  // out-of-range bytes count as one voice, lowest quality
        {PATCH_SECTION_FX, 1, 0, 14},  {PATCH_SECTION_FX, 3, 3, 50},  {PATCH_SECTION_FX, 2, 4, 48},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.reverb()[0] = 1;
        if (c.section == PATCH_SECTION_OSC) {
            f.osc(0)[0] = METAPATCH_OSC_MODAL_RESONATOR;
            // The voices are in byte 8 in both sections, but the quality is in byte 9 for the
            // oscillator and byte 12 for the effect.
            f.osc(0)[8] = c.voices;
            f.osc(0)[9] = c.quality;
        } else {
            f.fx(0)[0] = METAPATCH_FX_MODAL_RESONATOR;
            f.fx(0)[8] = c.voices;
            f.fx(0)[12] = c.quality;
        }
        EXPECT_NEAR(f.load(), (7.6f + c.cost) * kScale, 1e-4f) << int(c.voices) << " " << int(c.quality);
    }
}

TEST(CpuLoad, ConstantCostsComeFromTheSchema) {
    EXPECT_FLOAT_EQ(metapatch_section_osc_module[METAPATCH_OSC_CYLYSAX].cpu_load, 69.0f);
    EXPECT_FLOAT_EQ(metapatch_section_fx_module[METAPATCH_FX_REVERB].cpu_load, 13.0f);
    EXPECT_FLOAT_EQ(metapatch_section_mod_module[METAPATCH_MOD_DRUM_TRIGGER].cpu_load, 8.091f);
    EXPECT_FLOAT_EQ(metapatch_section_mod_module[METAPATCH_MOD_GATE2TRIG].cpu_load, 0.0625f);
    // General module 4 is the reverb, whose cost depends on its bypass byte and so needs a
    // function instead of a constant.
    EXPECT_NE(metapatch_section_general_module[4].cpu_load_function, nullptr);
    // A replicant has no cost of its own in the schema; what it adds comes from the slot before
    // it.
    EXPECT_EQ(metapatch_section_osc_module[METAPATCH_OSC_TYPE_REPLICANT].cpu_load, 0.0f);
}
