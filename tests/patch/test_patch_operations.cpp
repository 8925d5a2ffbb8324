/*
 * Tests the operations that work directly on a patch's section bytes: defaults, initialising, the
 * empty check, parameter addressing, effect buses and mappings. Offsets are written as plain
 * numbers to pin the layout independently of the code under test: general modules from 0 in steps
 * of 16, oscillators from 128, effects from 188 and modulators from 288 in steps of 20, mappings
 * from 608 in steps of 11. Most tests start from the default patch, so its contents, checked
 * first, are what the later expectations build on.
 */
#include "patch/generated/metapatch_types.h"
#include "patch_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ByteCase {
    size_t offset;
    unsigned char value;
};

TEST(PatchDefault, HoldsItsTellingBytesOverTheInitialisedPatch) {
    const patch_t d = patch_default();
    // The bytes written after metapatch_init; every other section byte is the init value.
    const std::vector<ByteCase> written = {
        {128, 34}, {129, 1}, {130, 64}, {131, 64},                  // sine oscillator
        {288, 1},  {289, 64},                                       // simple LFO
        {608, 1},  {609, 0}, {610, 0},  {611, 127},                 // expression -> Patch expression
        {619, 2},  {620, 5}, {621, 0},  {622, 127},                 // Control A -> Matrix morph
        {630, 3},  {631, 0}, {632, 3},  {633, 64}, {639, 12}, {640, 70},  // Control B -> fine, MOD1 sidechain
    };
    patch_t expected = init_patch();
    for (const ByteCase& c : written) {
        // Comparing byte by byte names the wrong offset; the comparison of the whole block
        // afterwards shows that no other byte departs from the initialised patch.
        EXPECT_EQ(d.sections[c.offset], c.value) << "byte " << c.offset;
        expected.sections[c.offset] = c.value;
    }
    EXPECT_EQ(0, std::memcmp(d.sections, expected.sections, PATCH_SECTIONS_SIZE));
    EXPECT_EQ(d.spare, 0);
    const char name[PATCH_NAME_SIZE] = "(empty)";
    EXPECT_EQ(0, std::memcmp(d.name, name, PATCH_NAME_SIZE));  // zeros after the NUL
    // A few init values that the engine relies on.
    EXPECT_EQ(d.sections[0], 127);  // patch volume
    EXPECT_EQ(d.sections[34], 127); // Main mix OSC1 level
    EXPECT_EQ(d.sections[148], 0);  // oscillator slot 1 empty
    EXPECT_EQ(d.sections[616], 127);  // mapping 0 scale
    EXPECT_EQ(d.sections[618], 64);   // mapping 0 sidechain amount (default)
}

TEST(PatchIsEmpty, LooksOnlyAtTheTellingBytes) {
    struct Case {
        const char* what;
        size_t offset;
        unsigned char value;
        bool empty;
    };
    // Each case changes one byte of a fresh default patch. A telling byte may hold more than its
    // default: mapping 1 counts as empty with source 0 or 3 but not with 4.
    const Case cases[] = {
        {"colour red", 1, 1, false},
        {"triangle in OSC1", 128, 35, false},
        {"OSC2 used", 148, 36, false},
        {"effect slot 1 used", 188, 34, false},
        {"MOD2 used", 308, 1, false},
        {"MOD1 empty", 288, 0, true},
        {"MOD1 advanced LFO", 288, 2, false},
        {"mapping 1 off", 619, 0, true},
        {"mapping 1 from Control B", 619, 3, true},
        {"mapping 1 from Control C", 619, 4, false},
        {"mapping 3 used", 641, 1, false},
        {"other bytes are not looked at", 130, 10, true},
        {"nor the patch volume", 0, 3, true},
    };
    EXPECT_TRUE(patch_is_empty(patch_default()));
    for (const Case& c : cases) {
        patch_t p = patch_default();
        p.sections[c.offset] = c.value;
        EXPECT_EQ(patch_is_empty(p), c.empty) << c.what;
    }
    patch_t renamed = patch_default();
    // The name has to match in full; beginning with "(empty)" is not enough.
    std::strcpy(renamed.name, "(empty)2");
    EXPECT_FALSE(patch_is_empty(renamed));
}

TEST(PatchParam, AddressesValidModulesOnly) {
    patch_t p = patch_default();
    unsigned char* b = p.sections;
    struct Case {
        metapatch_param_coords_t c;
        long offset;  // -1: null
    };
    // Coordinates are section, slot and parameter. A slot is addressable only as far as its
    // current module has parameters, so the same coordinates can be valid or null depending on the
    // type byte: {1, 0, 3} exists for the sine, {1, 1, 1} does not for an empty slot.
    const Case cases[] = {
        {{0, 0, 0}, 0},            // Patch volume
        {{0, 1, 11}, 16 + 11},     // velocity envelope follow, its last parameter
        {{0, 1, 12}, -1},          // beyond the parameter count
        {{0, 7, 13}, 112 + 13},    // Matrix (alt.) last parameter
        {{0, 8, 0}, -1},           // no general slot 8
        {{1, 0, 0}, 128},          // sine type
        {{1, 0, 3}, 131},          // sine fine
        {{1, 0, 4}, -1},           // sine has four parameters
        {{1, 1, 0}, 148},          // empty oscillator slot: its type is addressable
        {{1, 1, 1}, -1},
        {{1, 3, 0}, -1},           // no oscillator slot 3
        {{4, 31, 10}, 608 + 31 * 11 + 10},
        {{4, 31, 11}, -1},
        {{5, 0, 0}, -1},           // no section 5
    };
    for (const Case& c : cases) {
        const unsigned char* q = patch_param(b, c.c);
        const metapatch_param_t* d = metapatch_param(b, c.c);
        if (c.offset < 0) {
            EXPECT_EQ(q, nullptr) << int(c.c.section) << "/" << int(c.c.slot) << "/" << int(c.c.param);
            EXPECT_EQ(d, nullptr);
        } else {
            EXPECT_EQ(q, b + c.offset) << int(c.c.section) << "/" << int(c.c.slot) << "/" << int(c.c.param);
            ASSERT_NE(d, nullptr);
            // Parameter 0 is the module's type in typed slots, so storage counts from the start of
            // the slot.
            EXPECT_EQ(d->storage, c.c.param);
        }
    }
    EXPECT_STREQ(metapatch_param(b, {1, 0, 3})->id, "fine");
    EXPECT_STREQ(metapatch_param(b, {4, 0, 9})->id, "sidechain");

    // An oscillator slot whose type byte is out of range has no module at all.
    b[128] = 61;
    for (unsigned char k = 0; k < 20; ++k) {
        EXPECT_EQ(patch_param(b, {1, 0, k}), nullptr);
        EXPECT_EQ(metapatch_param(b, {1, 0, k}), nullptr);
    }
    // The module address comes from section and slot alone, so it is given even for the invalid
    // type set above. {3, 15} is 288 + 15 * 20 and {4, 2} is 608 + 2 * 11.
    EXPECT_EQ(metapatch_module_param(b, {1, 0}), b + 128);
    EXPECT_EQ(metapatch_module_param(b, {3, 15}), b + 288 + 300);
    EXPECT_EQ(metapatch_module_param(b, {4, 2}), b + 630);
}

TEST(MetapatchInit, EmptiesTypedSlotsAndKeepsBytesBeyondTheParameters) {
    patch_t p = patch_default();
    unsigned char* osc = slot_of(p, PATCH_SECTION_OSC, 0);
    // Recognisable values show which bytes of the slot are written; the type is then set to a real
    // module.
    for (unsigned k = 0; k < 20; ++k) osc[k] = (unsigned char)(100 + k);
    osc[0] = METAPATCH_OSC_MODAL_RESONATOR;
    p.sections[0] = 3;               // Patch volume
    p.sections[608 + 11 * 5 + 3] = 9;  // mapping 5 amount
    p.sections[148] = 70;            // invalid oscillator type: not a module, left alone
    metapatch_init(p.sections);
    EXPECT_EQ(osc[0], 0);
    // Only the type byte was reset. Code that puts a module into an emptied slot therefore finds
    // the former values behind it.
    for (unsigned k = 1; k < 20; ++k) EXPECT_EQ(osc[k], 100 + k) << k;
    EXPECT_EQ(p.sections[0], 127);
    EXPECT_EQ(p.sections[608 + 11 * 5 + 3], 127);
    EXPECT_EQ(p.sections[148], 70);
    EXPECT_EQ(p.sections[288], 0);  // the LFO is gone
}

TEST(PatchMetadata, CopiesAtMostFifteenCharactersAndTheColour) {
    patch_t p = patch_default();
    p.sections[1] = 6;
    // The field can hold 16 characters and a NUL, one more than the metadata name keeps.
    std::memcpy(p.name, "ABCDEFGHIJKLMNOP", 16);  // 16 characters, NUL in the last byte
    p.name[16] = 0;
    patch_metadata_t m = patch_metadata(p);
    EXPECT_STREQ(m.name, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(m.color, 6);
    // A field without any NUL is still read within its 17 bytes.
    std::memset(p.name, 'x', sizeof p.name);
    m = patch_metadata(p);
    EXPECT_EQ(std::strlen(m.name), 15u);
    // A degree sign across the cut is left out whole.
    std::memset(p.name, 0, sizeof p.name);
    // The sign occupies bytes 14 and 15, so a plain cut after 15 bytes would keep its first half.
    std::memcpy(p.name, "12345678901234\xC2\xB0", 16);
    m = patch_metadata(p);
    EXPECT_STREQ(m.name, "12345678901234");
}

TEST(FxBusType, FollowsTheBusParameterOfEachEffect) {
    struct Case {
        const char* what;
        unsigned char type, byte1;
        uint64_t slot;
        unsigned char bus;
    };
    // The meaning of byte1 depends on the effect: 0 is Main for the reverb but both buses for the
    // rotary speaker. An empty slot reports both buses, whereas an invalid type or slot reports
    // none.
    const Case cases[] = {
        {"empty slot", METAPATCH_FX_NONE, 0, 0, METAPATCH_FX_BUS_BOTH},
        {"ping-pong delay", METAPATCH_FX_PINGPONG_DELAY, 1, 1, METAPATCH_FX_BUS_BOTH},
        {"ping-pong delay (sync)", METAPATCH_FX_PINGPONG_DELAY_SYNC, 1, 2, METAPATCH_FX_BUS_BOTH},
        {"reverb on Main", METAPATCH_FX_REVERB, 0, 3, METAPATCH_FX_BUS_MAIN},
        {"reverb on Aux", METAPATCH_FX_REVERB, 1, 4, METAPATCH_FX_BUS_AUX},
        {"rotary speaker on both", METAPATCH_FX_ROTARY_SPEAKER_STEREO, 0, 0, METAPATCH_FX_BUS_BOTH},
        {"rotary speaker on Main", METAPATCH_FX_ROTARY_SPEAKER_STEREO, 1, 0, METAPATCH_FX_BUS_MAIN},
        {"rotary speaker on Aux", METAPATCH_FX_ROTARY_SPEAKER_STEREO, 2, 0, METAPATCH_FX_BUS_AUX},
        {"invalid type", 36, 0, 0, METAPATCH_FX_BUS_NONE},
        {"only the low byte of the slot counts", METAPATCH_FX_REVERB, 1, 0x104, METAPATCH_FX_BUS_AUX},
        {"no slot 5", METAPATCH_FX_REVERB, 1, 5, METAPATCH_FX_BUS_NONE},
        {"no slot 255", METAPATCH_FX_REVERB, 1, 255, METAPATCH_FX_BUS_NONE},
    };
    for (const Case& c : cases) {
        patch_t p = patch_default();
        // For a slot beyond the five effects the setup goes to slot 0, which keeps the write in
        // range. The result must still be none, although slot 0 then holds a valid reverb.
        const unsigned j = unsigned(c.slot & 0xFF) < 5 ? unsigned(c.slot & 0xFF) : 0;
        slot_of(p, PATCH_SECTION_FX, j)[0] = c.type;
        slot_of(p, PATCH_SECTION_FX, j)[1] = c.byte1;
        EXPECT_EQ(metapatch_fx_universal_bus_type(p.sections, c.slot), c.bus) << c.what;
    }
}

TEST(Mappings, FirstUnassignedSlot) {
    patch_t p = patch_default();
    // The default patch uses mappings 0 to 2. Clearing mapping 1 below makes that gap the answer,
    // since the lowest free slot wins.
    EXPECT_EQ(metapatch_first_unassigned_mapping_slot(p.sections), 3);
    mapping_of(p, 1)[0] = 0;
    EXPECT_EQ(metapatch_first_unassigned_mapping_slot(p.sections), 1);
    for (unsigned k = 0; k < 32; ++k) mapping_of(p, k)[0] = 46;
    // 32 is the number of slots and means that none is free; it must not be used as an index.
    EXPECT_EQ(metapatch_first_unassigned_mapping_slot(p.sections), 32);
}

TEST(Mappings, AddMappingTellsAddedSkippedAndFullApart) {
    patch_t p = patch_default();
    p.sections[148] = METAPATCH_OSC_SQUARE;
    // Leftovers in the free slot are replaced by the mapping defaults.
    std::memset(mapping_of(p, 3) + 1, 99, 10);
    const metapatch_param_coords_t pwm = {1, 1, 4};
    EXPECT_EQ(metapatch_add_mapping(p.sections, 14, &pwm, 90, 0, 0), metapatch_add_mapping_result::added);
    // The destination is stored in two bytes: 9 for oscillator slot 1, then 3 for parameter 4.
    // Amount 90 follows. Without a sidechain source the amount passed as 0 is not stored; the
    // default 64 stands in the last byte.
    const unsigned char expected[11] = {14, 9, 3, 90, 0, 127, 64, 0, 127, 0, 64};
    EXPECT_EQ(0, std::memcmp(mapping_of(p, 3), expected, 11));

    // With a sidechain.
    const metapatch_param_coords_t reverb_time = {0, 4, 3};
    EXPECT_EQ(metapatch_add_mapping(p.sections, 2, &reverb_time, 20, 13, 100), metapatch_add_mapping_result::added);
    // General slot 4 is stored as 4 and its parameter 3 as 2. As there is a sidechain source, 13,
    // its amount of 100 is kept.
    const unsigned char expected2[11] = {2, 4, 2, 20, 0, 127, 64, 0, 127, 13, 100};
    EXPECT_EQ(0, std::memcmp(mapping_of(p, 4), expected2, 11));

    // Destinations that no mapping can aim at change nothing.
    struct Skip {
        const char* what;
        metapatch_param_coords_t c;
        unsigned char source;
    };
    // Slots from 5 on are still free here, so a refusal comes from the arguments and not from lack
    // of room. The last row aims at the destination accepted above, which leaves source 0 as the
    // only reason.
    const Skip skips[] = {
        {"pitch source", {1, 0, 1}, 2},
        {"oscillator type", {1, 0, 0}, 2},
        {"empty oscillator slot", {1, 2, 0}, 2},
        {"Matrix (alt.)", {0, 7, 0}, 2},
        {"no such slot", {2, 9, 1}, 2},
        {"no such section", {7, 0, 1}, 2},
        {"no source", {1, 1, 4}, 0},
    };
    for (const Skip& s : skips) {
        const patch_t before = p;
        EXPECT_EQ(metapatch_add_mapping(p.sections, s.source, &s.c, 64, 0, 0), metapatch_add_mapping_result::skipped)
            << s.what;
        EXPECT_TRUE(same_patch(p, before)) << s.what;
    }
    EXPECT_EQ(metapatch_add_mapping(p.sections, 2, nullptr, 64, 0, 0), metapatch_add_mapping_result::skipped);
    p.sections[168] = 61;  // invalid oscillator type in slot 2
    const metapatch_param_coords_t invalid = {1, 2, 2};
    EXPECT_EQ(metapatch_add_mapping(p.sections, 2, &invalid, 64, 0, 0), metapatch_add_mapping_result::skipped);

    // Full: all slots have a source.
    for (unsigned k = 0; k < 32; ++k)
        if (mapping_of(p, k)[0] == 0) mapping_of(p, k)[0] = 45;
    const patch_t before = p;
    // The same destination was accepted before, so only the missing free slot can give this
    // result.
    EXPECT_EQ(metapatch_add_mapping(p.sections, 2, &pwm, 64, 0, 0), metapatch_add_mapping_result::full);
    EXPECT_TRUE(same_patch(p, before));
}

}  // namespace
