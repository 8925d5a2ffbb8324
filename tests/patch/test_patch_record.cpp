/*
 * Checks the conversion between a patch in memory and its fixed-size stored record, in both
 * directions. Most tests start from the default patch, change section bytes directly or through
 * transactions, write a record and compare it with literal offsets or read it back. In memory,
 * types and ordinals are list indices, while the record holds their stable ids, and 0x80 stands
 * where there is no valid value. Destination patches are often prefilled with a pattern, so that a
 * byte the reader skips shows up.
 */
#include "patch/generated/metapatch_types.h"
#include "patch/patch_record.h"
#include "patch_test_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The letter and the version take one byte each and the name 17, so the sections start at 1 + 1 +
// 17 = 19.
constexpr size_t kBody = 19;  // record offset of the section bytes

// The 0xEE fill makes a byte that the writer leaves out differ from the 0x80 expected for unused
// places.
std::vector<unsigned char> record_of(const patch_t& p) {
    std::vector<unsigned char> r(PATCH_RECORD_SIZE, 0xEE);
    EXPECT_EQ(patch_write(p, r.data()), PATCH_RECORD_SIZE);
    return r;
}

TEST(PatchRecord, LayoutOfTheDefaultPatch) {
    const std::vector<unsigned char> r = record_of(patch_default());
    EXPECT_EQ(r[0], 'P');
    EXPECT_EQ(r[1], 1);
    // The initializer zeroes the other ten bytes, so the comparison also covers the padding after
    // the name.
    const unsigned char name[17] = {'(', 'e', 'm', 'p', 't', 'y', ')'};
    EXPECT_EQ(0, std::memcmp(&r[2], name, 17));
    struct Case {
        const char* what;
        size_t offset;  // in the section bytes
        unsigned char stored;
    };
    // Offsets follow from the slot strides: oscillators start at 128 with 20 bytes each, so slot 1
    // is at 148. Mappings start at 608 with 11 bytes each, so mapping 2 is at 630 and its
    // sidechain source, byte 9, at 639.
    const Case cases[] = {
        {"Patch volume", 0, 127},
        {"Patch polyphony mode (ordinal, stable id = index)", 7, 0},
        {"general slot 0 bytes beyond its 8 parameters", 8, 0x80},
        {"general slot 0 last byte", 15, 0x80},
        {"sine: the stable id of its type", 128, 14},
        {"sine pitch source: stable id of Controller", 129, 1},
        {"sine fine", 131, 64},
        {"sine bytes beyond its parameters", 132, 0x80},
        {"empty oscillator slot: type none", 148, 0},
        {"empty oscillator slot beyond its one parameter", 149, 0x80},
        {"simple LFO: stable id of its type", 288, 3},
        {"mapping 0 source: expression", 608, 1},
        {"mapping 0 destination module", 609, 0},
        {"mapping 0 destination parameter (stepped)", 610, 0},
        {"mapping 1 destination module: Matrix", 620, 5},
        {"mapping 2 sidechain MOD1: its stable id", 639, 9},
        {"mapping 2 sidechain amount", 640, 70},
        {"last mapping byte", 959, 64},
    };
    for (const Case& c : cases) EXPECT_EQ(r[kBody + c.offset], c.stored) << c.what;
    // The 960 section bytes end at 19 + 960 = 979; the rest of the record is fill.
    for (size_t i = 979; i < PATCH_RECORD_SIZE; ++i) EXPECT_EQ(r[i], 0x80) << i;
}

TEST(PatchRecord, TypesAndOrdinalsAreStoredAsStableIds) {
    struct Case {
        const char* what;
        size_t offset;
        unsigned char value, stored;
    };
    const Case cases[] = {
        {"modal resonator", 128, METAPATCH_OSC_MODAL_RESONATOR, 1},
        {"replicant", 128, METAPATCH_OSC_REPLICANT, 35},
        {"Vemor WTx4", 128, METAPATCH_OSC_VEMOR_WTX4, 44},
        {"Cylysax", 128, METAPATCH_OSC_CYLYSAX, 60},
        {"effect: reverb", 188, METAPATCH_FX_REVERB, 10},
        {"modulator: calculate", 288, METAPATCH_MOD_CALCULATE, 14},
        {"value source hold pedal", 608, 8, 41},
        {"value source random", 608, 46, 40},
        {"pitch source lowest note", 129, 6, 3},
    };
    for (const Case& c : cases) {
        patch_t p = patch_default();
        // Writing the byte directly avoids the side effects of a type change through a
        // transaction, which would also reset parameters and resolve mappings.
        p.sections[c.offset] = c.value;
        const std::vector<unsigned char> r = record_of(p);
        EXPECT_EQ(r[kBody + c.offset], c.stored) << c.what;
        patch_t back;
        std::memset(&back, 0x33, sizeof back);
        ASSERT_TRUE(patch_read(back, r.data(), r.size()));
        EXPECT_EQ(back.sections[c.offset], c.value) << c.what;
    }
    // Every stable id fits in seven bits, so no stored value can look like a fill byte.
    for (const metapatch_type_t* t : metapatch_types)
        for (uint64_t i = 0; i < t->value_count; ++i) EXPECT_LT(t->values[i].stable_id, 0x80u) << t->id;
}

TEST(PatchRecord, WritesAndReadsEveryValueOfAValueSource) {
    for (unsigned v = 0; v < metapatch_type_value_source.value_count; ++v) {
        patch_t p = patch_default();
        mapping_of(p, 9)[0] = (unsigned char)v;
        // The sidechain runs against the source, so the two bytes differ except at v = 23, and a
        // mix-up of the two would be noticed. This relies on at most 47 values; beyond that 46 - v
        // wraps and the check fails.
        mapping_of(p, 9)[9] = (unsigned char)(46 - v);
        const std::vector<unsigned char> r = record_of(p);
        patch_t back = patch_default();
        ASSERT_TRUE(patch_read(back, r.data(), r.size()));
        EXPECT_EQ(mapping_of(back, 9)[0], v);
        EXPECT_EQ(mapping_of(back, 9)[9], 46 - v);
    }
}

TEST(PatchRecord, InvalidAndUnknownBytesReadAsDefaults) {
    patch_t p = patch_default();
    slot_of(p, 2, 0)[0] = 36;                      // no such effect type
    std::memset(slot_of(p, 2, 0) + 1, 55, 19);
    slot_of(p, 1, 0)[1] = 50;                      // pitch source index beyond its list
    std::vector<unsigned char> r = record_of(p);
    // Without a known type there is no parameter list to go by, so the whole slot is written as
    // fill, including the 55s.
    for (size_t k = 0; k < 20; ++k) EXPECT_EQ(r[kBody + 188 + k], 0x80) << k;
    EXPECT_EQ(r[kBody + 129], 0x80);

    // From here on the record itself is altered, to give the reader bytes that the writer would
    // not produce from this patch.
    r[kBody + 288 + 20] = 127;                     // modulator slot 1: no type has stable id 127
    r[kBody + 288 + 21] = 5;
    r[kBody + 130] = 100;                          // continuous: as it stands
    r[kBody + 3] = 0x80;                           // Patch fine: default
    r[kBody + 16 + 11] = 0x80;                     // velocity envelope follow (ordinal): default
    r[kBody + 128 + 40] = 1;                       // oscillator slot 2: modal resonator ...
    r[kBody + 128 + 40 + 8] = 0;                   // ... voice count (stepped 1..3) stored as 0
    r[kBody + 128 + 40 + 19] = 77;                 // ... and a byte beyond its parameters
    r[kBody + 608 + 11 * 4] = 120;                 // mapping 4 source: an unknown stable id
    r[kBody + 608 + 11 * 5 + 1] = 100;             // module list identifiers are kept as stored
    patch_t back;
    std::memset(&back, 0x44, sizeof back);
    ASSERT_TRUE(patch_read(back, r.data(), r.size()));
    for (size_t k = 0; k < 20; ++k) EXPECT_EQ(slot_of(back, 2, 0)[k], 0) << k;
    // The index 50 was written as 0x80, which reads as the sine's default pitch source, index 1.
    EXPECT_EQ(slot_of(back, 1, 0)[1], 1);
    // An unknown type empties the slot, and the 5 stored behind it is dropped as well.
    EXPECT_EQ(slot_of(back, 3, 1)[0], 0);
    EXPECT_EQ(slot_of(back, 3, 1)[1], 0);
    EXPECT_EQ(back.sections[130], 100);
    EXPECT_EQ(back.sections[3], 64);
    EXPECT_EQ(back.sections[16 + 11], 0);
    EXPECT_EQ(slot_of(back, 1, 2)[0], METAPATCH_OSC_MODAL_RESONATOR);
    // The reader does not raise a stepped value to its minimum: the stored 0 comes back as 0
    // although the range starts at 1.
    EXPECT_EQ(slot_of(back, 1, 2)[8], 0);
    EXPECT_EQ(slot_of(back, 1, 2)[19], 0);
    EXPECT_EQ(mapping_of(back, 4)[0], 0);
    EXPECT_EQ(mapping_of(back, 5)[1], 100);
    EXPECT_EQ(back.spare, 0x44);  // not touched
}

TEST(PatchRecord, NamesAreCutAndTerminated) {
    patch_t p = patch_default();
    std::memcpy(p.name, "Sixteen chars!!!", 16);
    p.name[16] = 0;
    std::vector<unsigned char> r = record_of(p);
    // Of the 16 characters only 15 are stored; the last two of the 17 name bytes are zero.
    EXPECT_EQ(0, std::memcmp(&r[2], "Sixteen chars!!\0\0\0", 17));
    // Bytes after the NUL of a stored name are not looked at.
    std::memcpy(&r[2], "Bell\0junk", 9);
    patch_t back;
    std::memset(&back, 0x55, sizeof back);
    ASSERT_TRUE(patch_read(back, r.data(), r.size()));
    // Zero padding in the expected array means that neither "junk" nor the 0x55 prefill may remain
    // after the name.
    const char expected[17] = "Bell";
    EXPECT_EQ(0, std::memcmp(back.name, expected, 17));
}

TEST(PatchRecord, AcceptsOnlyItsHeaderAndEnoughBytes) {
    const std::vector<unsigned char> good = record_of(patch_default());
    struct Case {
        const char* what;
        size_t index;
        unsigned char value;
        size_t length;
        bool accepted;
    };
    const Case cases[] = {
        {"a whole record", 0, 'P', 1024, true},
        {"the bytes the reader uses", 0, 'P', 979, true},
        {"one byte short", 0, 'P', 978, false},
        {"empty", 0, 'P', 0, false},
        {"wrong letter", 0, 'p', 1024, false},
        {"version 0", 1, 0, 1024, true},
        {"version 2", 1, 2, 1024, false},
        {"version 0x81", 1, 0x81, 1024, false},
    };
    for (const Case& c : cases) {
        // The buffer keeps its full size and only the length passed to the reader varies, so a
        // short case is refused on its length alone.
        std::vector<unsigned char> r = good;
        r[c.index] = c.value;
        patch_t p;
        std::memset(&p, 0x66, sizeof p);
        // A refused record must leave the destination exactly as it was, not partly filled.
        const patch_t before = p;
        EXPECT_EQ(patch_read(p, r.data(), c.length), c.accepted) << c.what;
        if (!c.accepted) EXPECT_EQ(0, std::memcmp(&p, &before, sizeof p)) << c.what;
    }
    patch_t p = patch_default();
    EXPECT_FALSE(patch_read(p, nullptr, 1024));
}

TEST(PatchRecord, RoundTripsEditedPatches) {
    // Patches edited through transactions with random values stay equal through a record.
    std::mt19937 rng(7);
    for (int n = 0; n < 200; ++n) {
        patch_t p = patch_default();
        for (int e = 0; e < 60; ++e) {
            const unsigned s = rng() % 5;
            const unsigned j = rng() % patch_section_slot_count(s);
            // Every fourth edit aims at byte 0, the module type in sections 1 to 3, so types
            // change often. Other indices may lie beyond a slot's parameters, in which case the
            // transaction skips them.
            const unsigned k = (e % 4 == 0) ? 0 : rng() % 20;
            set(p, (unsigned char)s, (unsigned char)j, (unsigned char)k, (unsigned char)(rng() % 128));
        }
        // The bytes after the terminator must be zero, because the reader returns them as zero.
        std::memset(p.name, 0, sizeof p.name);
        std::snprintf(p.name, sizeof p.name, "Edited %d", n);
        const std::vector<unsigned char> r = record_of(p);
        patch_t back = patch_default();
        ASSERT_TRUE(patch_read(back, r.data(), r.size()));
        // Bytes beyond a module's parameters read as 0; everything else comes back.
        patch_t expected = p;
        for (unsigned s = 0; s < 5; ++s)
            for (unsigned j = 0; j < patch_section_slot_count(s); ++j) {
                const metapatch_module_t* m = metapatch_module(expected.sections, s, j);
                // Clearing starts after the last parameter: a sine has four, so bytes 4 to 19
                // become 0. Without a module only byte 0 is kept.
                for (size_t k = m ? m->param_count : 1; k < patch_section_stride(s); ++k) slot_of(expected, s, j)[k] = 0;
            }
        ASSERT_TRUE(same_patch(back, expected)) << n;
    }
}

}  // namespace
