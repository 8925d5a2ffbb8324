#include "patch/generated/metapatch_types.h"
#include "patch_test_util.h"

#include <gtest/gtest.h>

namespace {

constexpr unsigned char U = PATCH_UPDATE_UNCHANGED, W = PATCH_UPDATE_SEVERAL;

// A mapping from `source` to module list identifier `dest` entry `param`, sidechain `side`.
void put_mapping(patch_t& p, unsigned k, unsigned char source, unsigned char dest, unsigned char param,
                 unsigned char side = 0) {
    unsigned char* m = mapping_of(p, k);
    m[0] = source;
    m[1] = dest;
    m[2] = param;
    m[9] = side;
}

TEST(SetTransaction, ClampsToTheParameterType) {
    struct Case {
        const char* what;
        metapatch_param_coords_t c;
        unsigned char before, value, stored;
    };
    const Case cases[] = {
        {"oscillator type beyond the list: the replicant", {1, 0, 0}, 34, 200, 60},
        {"stepped 1..16 below its range", {3, 1, 1}, 4, 0, 1},
        {"stepped 1..16 above its range", {3, 1, 1}, 4, 20, 16},
        {"continuous above 127", {1, 0, 2}, 64, 130, 127},
        {"200 over 127 still stores 127", {1, 0, 2}, 127, 200, 127},
        {"colour beyond its list", {0, 0, 1}, 0, 20, 8},
        {"mapping destination parameter: the type range, then the target list", {4, 5, 2}, 0, 100, 4},
    };
    for (const Case& c : cases) {
        patch_t p = patch_default();
        slot_of(p, 3, 1)[0] = METAPATCH_MOD_STEPSEQUENCER;
        slot_of(p, 3, 1)[1] = 4;
        *patch_param(p.sections, c.c) = c.before;
        const patch_update_t u = set(p, c.c.section, c.c.slot, c.c.param, c.value);
        EXPECT_EQ(*patch_param(p.sections, c.c), c.stored) << c.what;
        EXPECT_NE(u.modules[patch_module_index(c.c.section, c.c.slot)], U) << c.what;
    }
}

TEST(SetTransaction, SkipsWhatItCannotAddressAndEqualValues) {
    struct Case {
        const char* what;
        metapatch_param_coords_t c;
        unsigned char value;
    };
    const Case cases[] = {
        {"equal value", {1, 0, 2}, 64},
        {"beyond the parameter count", {1, 0, 4}, 1},
        {"empty slot parameter", {1, 1, 1}, 1},
        {"no such slot", {1, 3, 0}, 1},
        {"no such section", {5, 0, 0}, 1},
        {"mapping byte 11", {4, 0, 11}, 1},
    };
    for (const Case& c : cases) {
        patch_t p = patch_default();
        const patch_t before = p;
        const patch_update_t u = set(p, c.c.section, c.c.slot, c.c.param, c.value);
        EXPECT_TRUE(same_patch(p, before)) << c.what;
        EXPECT_EQ(changed_count(u), 0) << c.what;
    }
    // An invalid module type makes every parameter of the slot unaddressable.
    patch_t p = patch_default();
    p.sections[148] = 70;
    const patch_t before = p;
    EXPECT_EQ(changed_count(set(p, 1, 1, 0, 34)), 0);
    EXPECT_TRUE(same_patch(p, before));
    // Unknown kinds do nothing either.
    patch_transaction_t t = patch_transaction_set({1, 0, 2}, 70);
    t.kind = 6;
    EXPECT_EQ(changed_count(apply(p, t)), 0);
    EXPECT_TRUE(same_patch(p, before));
}

TEST(SetTransaction, MergesChangesIntoTheMask) {
    patch_t p = patch_default();
    patch_update_t u;
    patch_update_clear(u);
    const patch_transaction_t list[] = {
        patch_transaction_set({0, 2, 3}, 10),   // Main mix: parameter 3
        patch_transaction_set({0, 2, 3}, 11),   // same parameter again: stays 3
        patch_transaction_set({0, 3, 4}, 10),   // Aux mix: parameter 4 ...
        patch_transaction_set({0, 3, 5}, 10),   // ... then 5: several
        patch_transaction_set({4, 6, 3}, 10),   // mapping amount: parameter 3
        patch_transaction_set({4, 7, 0}, 10),   // mapping source: the whole mapping
    };
    patch_transaction_process(p.sections, list, 6, u);
    EXPECT_EQ(u.modules[2], 3);
    EXPECT_EQ(u.modules[3], W);
    EXPECT_EQ(u.modules[32 + 6], 3);
    EXPECT_EQ(u.modules[32 + 7], W);
    EXPECT_EQ(changed_count(u), 4);
    // The mask the caller hands in is merged into, not replaced.
    patch_transaction_process(p.sections, list, 1, u);  // equal value now: nothing
    EXPECT_EQ(u.modules[2], 3);
    const patch_transaction_t other = patch_transaction_set({0, 2, 4}, 1);
    patch_transaction_process(p.sections, &other, 1, u);
    EXPECT_EQ(u.modules[2], W);
}

TEST(TypeChange, KeepsAgreeingParametersAndResolvesMappings) {
    patch_t p = patch_default();
    unsigned char* osc = slot_of(p, 1, 0);
    osc[2] = 70;
    osc[3] = 60;
    osc[4] = 99;  // beyond the sine's parameters
    put_mapping(p, 3, 14, 8, 0);   // -> OSC1 expression (virtual)
    put_mapping(p, 4, 14, 8, 2);   // -> OSC1 fine
    put_mapping(p, 5, 0, 8, 2);    // inactive: left alone
    put_mapping(p, 6, 14, 9, 1);   // another oscillator: left alone
    const patch_update_t u = set(p, 1, 0, 0, METAPATCH_OSC_SQUARE);
    EXPECT_EQ(osc[0], METAPATCH_OSC_SQUARE);
    EXPECT_EQ(osc[1], 1);
    EXPECT_EQ(osc[2], 70);
    EXPECT_EQ(osc[3], 60);
    EXPECT_EQ(osc[4], 64);  // the pulse width gets its default
    EXPECT_EQ(mapping_of(p, 3)[2], 0);
    EXPECT_EQ(mapping_of(p, 4)[2], 2);
    EXPECT_EQ(mapping_of(p, 5)[2], 2);
    EXPECT_EQ(mapping_of(p, 6)[2], 1);
    EXPECT_EQ(u.modules[8], W);
    EXPECT_EQ(u.modules[32 + 3], W);
    EXPECT_EQ(u.modules[32 + 4], W);
    EXPECT_EQ(u.modules[32 + 5], U);
    EXPECT_EQ(u.modules[32 + 6], U);
    EXPECT_EQ(u.modules[32 + 0], U);  // mapping 0 aims at the Patch, not at OSC1

    // Back to sine: the pulse width (entry 3) no longer exists; the byte stays.
    put_mapping(p, 7, 14, 8, 3);
    osc[4] = 33;
    set(p, 1, 0, 0, METAPATCH_OSC_SINE);
    EXPECT_EQ(mapping_of(p, 7)[2], 127);
    EXPECT_EQ(mapping_of(p, 3)[2], 0);
    EXPECT_EQ(osc[4], 33);

    // The algorithm keeps a position whose new entry is a stored parameter, even when it
    // names another parameter: Saw FM entry 3 (modulation) becomes VA entry 3 (waveform).
    osc[0] = METAPATCH_OSC_MEOW;
    osc[4] = 90;
    put_mapping(p, 8, 14, 8, 3);
    put_mapping(p, 9, 14, 8, 5);   // crossfade: VA has only four entries
    put_mapping(p, 10, 14, 8, 40); // already beyond the old list: beyond the new one too
    set(p, 1, 0, 0, METAPATCH_OSC_VA);
    EXPECT_EQ(mapping_of(p, 8)[2], 3);
    EXPECT_EQ(mapping_of(p, 9)[2], 127);
    EXPECT_EQ(mapping_of(p, 10)[2], 127);
    EXPECT_EQ(osc[4], 0);  // the parameter type differs: the waveform's default

    // Emptying the slot: every destination is gone, also the virtual one.
    apply(p, patch_transaction_reset({1, 0, 0}));
    EXPECT_EQ(osc[0], 0);
    EXPECT_EQ(mapping_of(p, 3)[2], 127);
    EXPECT_EQ(mapping_of(p, 8)[2], 127);
}

TEST(MappingTransaction, KeepsTheDestinationInsideTheTargetList) {
    struct Case {
        const char* what;
        unsigned char param, value;
        unsigned char dest_before, entry_before;
        unsigned char dest_after, entry_after;
    };
    const Case cases[] = {
        {"to the Matrix (alt.), which has no entries", 1, 6, 0, 3, 6, 0},
        {"to the sine, entry 4 beyond its three", 1, 8, 0, 4, 8, 2},
        {"entry 60 on the sine", 2, 60, 8, 0, 8, 2},
        {"entry 1 on the sine", 2, 1, 8, 0, 8, 1},
        {"to an oscillator slot with an invalid type", 1, 10, 8, 1, 0, 0},
        {"to mapping 32", 1, 63, 0, 2, 63, 2},
    };
    for (const Case& c : cases) {
        patch_t p = patch_default();
        p.sections[168] = 99;  // oscillator slot 2: invalid type
        put_mapping(p, 4, 2, c.dest_before, c.entry_before);
        const patch_update_t u = set(p, 4, 4, c.param, c.value);
        EXPECT_EQ(mapping_of(p, 4)[1], c.dest_after) << c.what;
        EXPECT_EQ(mapping_of(p, 4)[2], c.entry_after) << c.what;
        EXPECT_EQ(u.modules[32 + 4], W) << c.what;
    }
}

TEST(ResetTransaction, WritesTheDefault) {
    patch_t p = patch_default();
    mapping_of(p, 0)[3] = 5;
    patch_update_t u = apply(p, patch_transaction_reset({4, 0, 3}));
    EXPECT_EQ(mapping_of(p, 0)[3], 127);
    EXPECT_EQ(u.modules[32], 3);
    u = apply(p, patch_transaction_reset({4, 0, 3}));  // already the default
    EXPECT_EQ(changed_count(u), 0);
    u = apply(p, patch_transaction_reset({1, 0, 9}));  // beyond the sine's parameters
    EXPECT_EQ(changed_count(u), 0);
}

// Modulators 0..4 of distinct types, so that the tests can see where each went.
patch_t modulator_fixture() {
    patch_t p = patch_default();
    const unsigned char types[5] = {METAPATCH_MOD_LFO_SIMPLE, METAPATCH_MOD_LFO, METAPATCH_MOD_SLOW_LFO,
                                    METAPATCH_MOD_LFO_SYNC, METAPATCH_MOD_ENV_SIMPLE};
    for (unsigned j = 0; j < 5; ++j) slot_of(p, 3, j)[0] = types[j];
    slot_of(p, 3, 6)[0] = METAPATCH_MOD_SMOOTH;
    slot_of(p, 3, 6)[1] = 15;  // reads MOD4
    slot_of(p, 3, 7)[0] = METAPATCH_MOD_CALCULATE;
    slot_of(p, 3, 7)[1] = 12;  // MOD1
    slot_of(p, 3, 7)[3] = 14;  // MOD3
    slot_of(p, 3, 7)[5] = 20;  // MOD9: not moved
    slot_of(p, 3, 7)[7] = 2;   // Control A
    put_mapping(p, 3, 12, 0, 1);        // source MOD1
    put_mapping(p, 4, 2, 0, 1, 13);     // sidechain MOD2
    put_mapping(p, 5, 12, 0, 1, 15);    // both moved
    put_mapping(p, 6, 2, 16, 0);        // aims at MOD1
    put_mapping(p, 7, 0, 17, 0);        // inactive, aims at MOD2
    put_mapping(p, 8, 2, 20, 0);        // aims at MOD5
    return p;
}

TEST(MoveTransaction, ShiftsModulatorsAndRenumbersTheirOutputs) {
    patch_t p = modulator_fixture();
    const patch_update_t u = apply(p, patch_transaction_move(3, 0, 3));
    const unsigned char types_after[5] = {METAPATCH_MOD_LFO, METAPATCH_MOD_SLOW_LFO, METAPATCH_MOD_LFO_SYNC,
                                          METAPATCH_MOD_LFO_SIMPLE, METAPATCH_MOD_ENV_SIMPLE};
    for (unsigned j = 0; j < 5; ++j) EXPECT_EQ(slot_of(p, 3, j)[0], types_after[j]) << j;
    EXPECT_EQ(mapping_of(p, 3)[0], 15);   // MOD1 -> MOD4
    EXPECT_EQ(mapping_of(p, 4)[9], 12);   // MOD2 -> MOD1
    EXPECT_EQ(mapping_of(p, 5)[0], 15);
    EXPECT_EQ(mapping_of(p, 5)[9], 14);   // MOD4 -> MOD3
    EXPECT_EQ(slot_of(p, 3, 6)[1], 14);   // the smoother's input follows MOD4 to MOD3
    EXPECT_EQ(slot_of(p, 3, 7)[1], 15);
    EXPECT_EQ(slot_of(p, 3, 7)[3], 13);
    EXPECT_EQ(slot_of(p, 3, 7)[5], 20);
    EXPECT_EQ(slot_of(p, 3, 7)[7], 2);
    EXPECT_EQ(mapping_of(p, 6)[1], 19);   // destination MOD1 -> MOD4
    EXPECT_EQ(mapping_of(p, 7)[1], 16);   // inactive mappings follow too
    EXPECT_EQ(mapping_of(p, 8)[1], 20);
    EXPECT_EQ(mapping_of(p, 6)[2], 0);    // destination parameters stay

    for (unsigned g = 16; g <= 19; ++g) EXPECT_EQ(u.modules[g], W) << g;
    EXPECT_EQ(u.modules[20], U);
    EXPECT_EQ(u.modules[16 + 6], 1);      // one parameter of the smoother changed
    EXPECT_EQ(u.modules[16 + 7], W);      // two of the calculator
    for (unsigned k : {3u, 4u, 5u, 6u, 7u}) EXPECT_EQ(u.modules[32 + k], W) << k;
    EXPECT_EQ(u.modules[32 + 8], U);
    EXPECT_EQ(u.modules[32 + 0], U);
    EXPECT_EQ(u.modules[32 + 2], W);      // its sidechain MOD1 became MOD4
    EXPECT_EQ(mapping_of(p, 2)[9], 15);
    EXPECT_EQ(changed_count(u), 4 + 2 + 6);
}

TEST(MoveTransaction, MovesTowardsTheStartToo) {
    patch_t p = modulator_fixture();
    apply(p, patch_transaction_move(3, 4, 1));
    const unsigned char types_after[5] = {METAPATCH_MOD_LFO_SIMPLE, METAPATCH_MOD_ENV_SIMPLE, METAPATCH_MOD_LFO,
                                          METAPATCH_MOD_SLOW_LFO, METAPATCH_MOD_LFO_SYNC};
    for (unsigned j = 0; j < 5; ++j) EXPECT_EQ(slot_of(p, 3, j)[0], types_after[j]) << j;
    EXPECT_EQ(mapping_of(p, 3)[0], 12);   // MOD1 did not move
    EXPECT_EQ(mapping_of(p, 4)[9], 14);   // MOD2 -> MOD3
    EXPECT_EQ(slot_of(p, 3, 6)[1], 16);   // MOD4 -> MOD5
    EXPECT_EQ(mapping_of(p, 8)[1], 17);   // MOD5 -> MOD2
}

TEST(MoveTransaction, MappingsFollowMovedOscillatorsAndMappings) {
    patch_t p = patch_default();
    slot_of(p, 1, 2)[0] = METAPATCH_OSC_SAWTOOTH;
    put_mapping(p, 3, 2, 10, 1);   // -> OSC3
    put_mapping(p, 4, 12, 8, 1);   // -> OSC1; value sources do not follow oscillators
    patch_update_t u = apply(p, patch_transaction_move(1, 2, 0));
    EXPECT_EQ(slot_of(p, 1, 0)[0], METAPATCH_OSC_SAWTOOTH);
    EXPECT_EQ(slot_of(p, 1, 1)[0], METAPATCH_OSC_SINE);
    EXPECT_EQ(mapping_of(p, 3)[1], 8);
    EXPECT_EQ(mapping_of(p, 4)[1], 9);
    EXPECT_EQ(mapping_of(p, 4)[0], 12);
    EXPECT_EQ(u.modules[8], W);
    EXPECT_EQ(u.modules[9], W);
    EXPECT_EQ(u.modules[10], W);

    // Moving mappings: a mapping aimed at mapping 1 follows it.
    p = patch_default();
    put_mapping(p, 5, 2, 32, 0);   // -> Mapping 1 (amount)
    u = apply(p, patch_transaction_move(4, 0, 2));
    EXPECT_EQ(mapping_of(p, 2)[0], 1);   // the expression mapping is now mapping 3
    EXPECT_EQ(mapping_of(p, 0)[0], 2);
    EXPECT_EQ(mapping_of(p, 5)[1], 34);
    for (unsigned k = 0; k <= 2; ++k) EXPECT_EQ(u.modules[32 + k], W);
    EXPECT_EQ(u.modules[32 + 5], W);
}

TEST(SwapTransaction, ExchangesSlotsAndTheirReferences) {
    patch_t p = modulator_fixture();
    patch_update_t u = apply(p, patch_transaction_swap(3, 0, 3));
    EXPECT_EQ(slot_of(p, 3, 0)[0], METAPATCH_MOD_LFO_SYNC);
    EXPECT_EQ(slot_of(p, 3, 3)[0], METAPATCH_MOD_LFO_SIMPLE);
    EXPECT_EQ(mapping_of(p, 3)[0], 15);   // MOD1 <-> MOD4
    EXPECT_EQ(mapping_of(p, 4)[9], 13);   // MOD2 untouched
    EXPECT_EQ(mapping_of(p, 5)[0], 15);
    EXPECT_EQ(mapping_of(p, 5)[9], 12);
    EXPECT_EQ(slot_of(p, 3, 6)[1], 12);
    EXPECT_EQ(mapping_of(p, 6)[1], 19);
    EXPECT_EQ(mapping_of(p, 7)[1], 17);
    EXPECT_EQ(u.modules[16], W);
    EXPECT_EQ(u.modules[19], W);
    EXPECT_EQ(u.modules[17], U);
    EXPECT_EQ(u.modules[32 + 4], U);

    // Oscillators: only mapping destinations follow.
    p = patch_default();
    slot_of(p, 1, 2)[0] = METAPATCH_OSC_TRIANGLE;
    put_mapping(p, 3, 12, 8, 1);
    put_mapping(p, 4, 12, 10, 1);
    u = apply(p, patch_transaction_swap(1, 2, 0));
    EXPECT_EQ(slot_of(p, 1, 0)[0], METAPATCH_OSC_TRIANGLE);
    EXPECT_EQ(slot_of(p, 1, 2)[0], METAPATCH_OSC_SINE);
    EXPECT_EQ(mapping_of(p, 3)[1], 10);
    EXPECT_EQ(mapping_of(p, 4)[1], 8);
    EXPECT_EQ(mapping_of(p, 3)[0], 12);
    EXPECT_EQ(u.modules[9], U);
}

TEST(MoveAndSwap, SkipInvalidRequests) {
    struct Case {
        const char* what;
        patch_transaction_t t;
    };
    const Case cases[] = {
        {"move in the general section", patch_transaction_move(0, 0, 3)},
        {"swap in the general section", patch_transaction_swap(0, 1, 2)},
        {"move onto itself", patch_transaction_move(3, 2, 2)},
        {"swap with itself", patch_transaction_swap(1, 1, 1)},
        {"move beyond the slots", patch_transaction_move(1, 0, 3)},
        {"swap beyond the slots", patch_transaction_swap(2, 5, 0)},
        {"no such section", patch_transaction_move(5, 0, 1)},
    };
    for (const Case& c : cases) {
        patch_t p = modulator_fixture();
        const patch_t before = p;
        EXPECT_EQ(changed_count(apply(p, c.t)), 0) << c.what;
        EXPECT_TRUE(same_patch(p, before)) << c.what;
    }
}

TEST(LoadTransaction, CopiesTheSectionsAndMarksEveryModule) {
    patch_t p = patch_default();
    std::strcpy(p.name, "Kept");
    patch_t other = modulator_fixture();
    patch_update_t u = apply(p, patch_transaction_load(other.sections));
    EXPECT_EQ(0, std::memcmp(p.sections, other.sections, PATCH_SECTIONS_SIZE));
    EXPECT_STREQ(p.name, "Kept");
    for (unsigned char m : u.modules) EXPECT_EQ(m, W);
    // Even when nothing differs.
    u = apply(p, patch_transaction_load(other.sections));
    EXPECT_EQ(changed_count(u), 64);
    EXPECT_EQ(changed_count(apply(p, patch_transaction_load(nullptr))), 0);
}

}  // namespace
