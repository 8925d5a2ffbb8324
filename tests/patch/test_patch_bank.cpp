/*
 * Tests reading and writing of whole patch banks, and then the contents of the built-in factory
 * bank. An image starts with a letter and a version byte; after 'b' come compressed records, each
 * behind a two-byte length, and after 'B' come plain record bodies of fixed size. The reader tests
 * load into a bank filled with sentinel patches, so that they see both what was replaced and what
 * was left alone. The factory tests check the stored streams, then copy the bank out and check its
 * patches against the module types that the engine's factories build, the name filter and the load
 * estimate.
 */
#include "engine/effects/synth_dsp_fx.h"
#include "engine/modulators/synth_dsp_mod.h"
#include "engine/oscillators/synth_dsp_osc.h"
#include "patch/generated/metapatch_types.h"
#include "patch/heatshrink.h"
#include "patch/metapatch.h"
#include "patch/metapatch_cpu_load.h"
#include "patch/patch_bank.h"
#include "patch/patch_name.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"
#include "patch_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Makes n patches that can be told apart by name and by one section byte, so a record read into
// the wrong slot is noticed.
std::vector<patch_t> numbered_patches(size_t n) {
    std::vector<patch_t> v(n, patch_default());
    for (size_t i = 0; i < n; ++i) {
        // The default name is longer than "P0": without clearing the field, "pty)" of "(empty)"
        // would remain behind the new NUL.
        std::memset(v[i].name, 0, sizeof v[i].name);
        std::snprintf(v[i].name, sizeof v[i].name, "P%zu", i);
        v[i].sections[2] = (unsigned char)(i % 128);  // Patch semitone
    }
    return v;
}

// The buffer is sized for the capacity the library asks for and then cut to the bytes really
// written.
Bytes write_bank(const std::vector<patch_t>& patches) {
    Bytes image(patch_bank_image_capacity(patches.size()));
    image.resize(patch_bank_write(patches.data(), patches.size(), image.data()));
    return image;
}

// Offsets of the length fields of a "b" image.
std::vector<size_t> length_fields(const Bytes& image) {
    std::vector<size_t> at;
    // Lengths are stored low byte first and do not count their own two bytes: the bytes 0x2C 0x01
    // mean 300, so the next field lies 302 bytes further on. The walk starts at 2, behind letter
    // and version.
    for (size_t p = 2; p + 2 <= image.size();) {
        at.push_back(p);
        p += 2 + size_t(image[p] | (image[p + 1] << 8));
    }
    return at;
}

// A bank of sentinel patches, to see which ones a reader replaced.
std::vector<patch_t> sentinel_bank() {
    patch_t s;
    std::memset(&s, 0x77, sizeof s);
    return std::vector<patch_t>(PATCH_BANK_SIZE, s);
}

// Compares the whole object, so a slot that a reader filled only in part no longer counts as
// untouched.
bool is_sentinel(const patch_t& p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&p);
    for (size_t i = 0; i < sizeof p; ++i)
        if (b[i] != 0x77) return false;
    return true;
}

TEST(PatchBank, CompressedImageRoundTrips) {
    const std::vector<patch_t> patches = numbered_patches(200);
    const Bytes image = write_bank(patches);
    EXPECT_EQ(image[0], 'b');
    EXPECT_EQ(image[1], 1);
    EXPECT_EQ(length_fields(image).size(), 200u);
    std::vector<patch_t> back = sentinel_bank();
    EXPECT_EQ(patch_bank_read(back.data(), image.data(), image.size()), 200u);
    for (size_t i = 0; i < 200; ++i) EXPECT_TRUE(same_patch(back[i], patches[i])) << i;

    // Fewer patches: the rest of the bank is not touched.
    const Bytes small = write_bank(numbered_patches(3));
    back = sentinel_bank();
    EXPECT_EQ(patch_bank_read(back.data(), small.data(), small.size()), 3u);
    EXPECT_TRUE(same_patch(back[2], numbered_patches(3)[2]));
    EXPECT_TRUE(is_sentinel(back[3]));
}

// Each case damages a copy of a good image of ten patches. The expected count equals the index of
// the first record that cannot be read, and the records before it must still arrive intact.
TEST(PatchBank, ReadingStopsAtTheFirstBadRecord) {
    const std::vector<patch_t> patches = numbered_patches(10);
    const Bytes image = write_bank(patches);
    const std::vector<size_t> at = length_fields(image);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        size_t read;
    };
    const std::vector<Case> cases = {
        {"as written", [](Bytes&) {}, 10},
        {"first length 0", [&](Bytes& b) { b[at[0]] = 0, b[at[0] + 1] = 0; }, 0},
        {"fifth length negative", [&](Bytes& b) { b[at[4] + 1] = 0x80; }, 4},
        {"third length beyond the image", [&](Bytes& b) { b[at[2]] = 0xFF, b[at[2] + 1] = 0x7F; }, 2},
        {"cut inside the seventh stream", [&](Bytes& b) { b.resize(at[6] + 40); }, 6},
        {"cut inside the eighth length field", [&](Bytes& b) { b.resize(at[7] + 1); }, 7},
        {"fourth record not a 'P'", [&](Bytes& b) { b[at[3] + 2] ^= 0x40; }, 3},
        {"version 2", [](Bytes& b) { b[1] = 2; }, 0},
        {"version 0", [](Bytes& b) { b[1] = 0; }, 10},
        {"unknown letter", [](Bytes& b) { b[0] = 'c'; }, 0},
        {"header only", [](Bytes& b) { b.resize(2); }, 0},
        {"one byte", [](Bytes& b) { b.resize(1); }, 0},
    };
    for (const Case& c : cases) {
        Bytes b = image;
        c.damage(b);
        std::vector<patch_t> back = sentinel_bank();
        const size_t n = patch_bank_read(back.data(), b.data(), b.size());
        EXPECT_EQ(n, c.read) << c.what;
        for (size_t i = 0; i < n; ++i) EXPECT_TRUE(same_patch(back[i], patches[i])) << c.what << " " << i;
        // The slot after the last good patch must be unchanged, so a bad record may not leave half
        // a patch behind. n is at most 10 here, well inside the bank.
        EXPECT_TRUE(is_sentinel(back[n])) << c.what;
    }

    // A record that decodes to fewer than 979 bytes ends the reading there.
    Bytes shortened = {'b', 1};
    for (size_t i = 0; i < 2; ++i) {
        Bytes record(PATCH_RECORD_SIZE);
        patch_write(patches[i], record.data());
        // The second stream is well formed and its length field is right; only the decoded size,
        // one byte short, can stop the reader.
        if (i == 1) record.resize(978);
        heatshrink_encoder e;
        Bytes stream(1540);
        stream.resize(heatshrink_encode(&e, record.data(), record.size(), stream.data(), stream.size()));
        // Low byte first, as the reader expects it.
        shortened.push_back((unsigned char)(stream.size() & 0xFF));
        shortened.push_back((unsigned char)(stream.size() >> 8));
        shortened.insert(shortened.end(), stream.begin(), stream.end());
    }
    std::vector<patch_t> back = sentinel_bank();
    EXPECT_EQ(patch_bank_read(back.data(), shortened.data(), shortened.size()), 1u);
}

TEST(PatchBank, UncompressedImage) {
    const std::vector<patch_t> patches = numbered_patches(200);
    Bytes image = {'B', 1};
    for (const patch_t& p : patches) {
        unsigned char record[PATCH_RECORD_SIZE];
        patch_write(p, record);
        // The bodies follow one another without length fields and without the bytes that precede
        // the body in a record, so the reader finds patch i by its fixed size alone.
        image.insert(image.end(), record + PATCH_RECORD_BODY_OFFSET,
                     record + PATCH_RECORD_BODY_OFFSET + PATCH_RECORD_BODY_SIZE);
    }
    std::vector<patch_t> back = sentinel_bank();
    EXPECT_EQ(patch_bank_read(back.data(), image.data(), image.size()), 200u);
    for (size_t i = 0; i < 200; ++i) EXPECT_TRUE(same_patch(back[i], patches[i])) << i;
    // Cut short: only the complete bodies.
    back = sentinel_bank();
    // The size covers the two header bytes, five bodies of 977 bytes and a sixth that lacks its
    // last byte.
    EXPECT_EQ(patch_bank_read(back.data(), image.data(), 2 + 5 * 977 + 976), 5u);
    EXPECT_TRUE(is_sentinel(back[5]));
}

TEST(FactoryBank, HoldsTwoHundredPatchesOfItsOwnEncoder) {
    // The copy below and the two header checks need these bytes, so a missing bank ends the test
    // here.
    ASSERT_GT(factory_bank_size, 2u);
    const Bytes image(factory_bank_data, factory_bank_data + factory_bank_size);
    EXPECT_EQ(image[0], 'b');
    EXPECT_EQ(image[1], 1);
    const std::vector<size_t> at = length_fields(image);
    ASSERT_EQ(at.size(), 200u);
    for (size_t i = 0; i < at.size(); ++i) {
        const size_t n = size_t(image[at[i]] | (image[at[i] + 1] << 8));
        // The stream begins behind its two-byte length field and runs for n bytes.
        const Bytes stream(image.begin() + long(at[i]) + 2, image.begin() + long(at[i] + 2 + n));
        heatshrink_decoder d;
        Bytes record(1540);
        record.resize(heatshrink_decode(&d, stream.data(), stream.size(), record.data(), record.size()));
        ASSERT_EQ(record.size(), PATCH_RECORD_SIZE) << i;
        // Encoding the record again gives back the very stream.
        heatshrink_encoder e;
        Bytes again(1540);
        again.resize(heatshrink_encode(&e, record.data(), record.size(), again.data(), again.size()));
        // This ties the stored bank to the encoder's exact choices: a change in how matches are
        // picked fails here even if the bank still decodes correctly, and then the bank has to be
        // encoded anew.
        EXPECT_EQ(again, stream) << i;
    }
}

// The module types the engine plays: those its factories build, and the replicant, which
// the voice plays by copying the oscillator before it.
struct EngineTypes {
    std::vector<unsigned> osc, fx, mod;
};

// Asks the factories themselves instead of keeping a list, so a newly playable module joins the
// checks by itself. The static is filled at the first call and shared by later ones.
const EngineTypes& engine_types() {
    static const EngineTypes types = [] {
        EngineTypes t;
        // The factories build into storage given to them. These blocks provide the size and an
        // alignment of 16, which the assertion below checks against what each kind of module
        // needs.
        struct alignas(16) OscObject { unsigned char b[SYNTH_DSP_OSC_OBJECT_SIZE]; };
        struct alignas(16) FxObject { unsigned char b[SYNTH_DSP_FX_OBJECT_SIZE]; };
        struct alignas(16) ModObject { unsigned char b[SYNTH_DSP_MOD_OBJECT_SIZE]; };
        static_assert(SYNTH_DSP_OSC_OBJECT_ALIGN <= 16 && SYNTH_DSP_FX_OBJECT_ALIGN <= 16 &&
                      SYNTH_DSP_MOD_OBJECT_ALIGN <= 16);
        auto osc_object = std::make_unique<OscObject>();
        auto fx_object = std::make_unique<FxObject>();
        auto mod_object = std::make_unique<ModObject>();
        // One data buffer serves all three kinds in turn, so it takes the largest of their sizes.
        std::vector<unsigned char> data(
            std::max({SYNTH_DSP_OSC_DATA_SIZE, SYNTH_DSP_FX_DATA_SIZE, SYNTH_DSP_MOD_DATA_SIZE}));
        // Starts at 1 because type 0 stands for an empty slot.
        for (unsigned type = 1; type < METAPATCH_OSC_TYPE_COUNT; ++type) {
            synth_dsp_osc* m = synth_dsp_make_osc(metapatch_type_osc_type_t(type), osc_object->b, data.data());
            // The replicant is listed whatever its factory returns, since the voice handles it
            // without an object from there.
            if (m != nullptr || type == METAPATCH_OSC_TYPE_REPLICANT) t.osc.push_back(type);
            // The object lives in borrowed storage, so only its destructor runs; the memory is
            // used again for the next type.
            if (m != nullptr) m->~synth_dsp_osc();
        }
        for (unsigned type = 1; type < METAPATCH_FX_TYPE_COUNT; ++type) {
            synth_dsp_fx* m = synth_dsp_make_fx(metapatch_type_fx_type_t(type), fx_object->b, data.data());
            if (m != nullptr) t.fx.push_back(type);
            synth_dsp_destroy_fx(m);
        }
        for (unsigned type = 1; type < METAPATCH_MOD_TYPE_COUNT; ++type) {
            synth_dsp_mod* m = synth_dsp_make_mod(metapatch_type_mod_type_t(type), mod_object->b, data.data());
            if (m != nullptr) t.mod.push_back(type);
            synth_dsp_destroy_mod(m);
        }
        return t;
    }();
    return types;
}

bool contains(const std::vector<unsigned>& v, unsigned x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Starting from sentinels lets a test detect a slot that the copy skipped.
std::vector<patch_t> factory_bank() {
    std::vector<patch_t> bank = sentinel_bank();
    factory_bank_copy(bank.data());
    return bank;
}

TEST(FactoryBank, CopyFillsTheWholeBank) {
    const std::vector<patch_t> bank = factory_bank();
    const EngineTypes& types = engine_types();
    size_t designed = 0;
    for (size_t i = 0; i < bank.size(); ++i) {
        const patch_t& p = bank[i];
        ASSERT_FALSE(is_sentinel(p)) << i;
        if (patch_is_empty(p)) {
            // Emptiness is decided from a few bytes only, so this comparison catches an
            // empty-looking slot whose other bytes differ from the default patch.
            EXPECT_TRUE(same_patch(p, patch_default())) << i;
            continue;
        }
        ++designed;
        // Every module slot holds nothing or a module that the engine plays.
        for (unsigned j = 0; j < PATCH_OSC_SLOTS; ++j) {
            // The type is the first byte of a slot, and slots lie a fixed stride apart.
            const unsigned t = p.sections[PATCH_OSC_OFFSET + PATCH_OSC_STRIDE * j];
            EXPECT_TRUE(t == 0 || contains(types.osc, t)) << p.name << " OSC" << j + 1;
        }
        for (unsigned j = 0; j < PATCH_FX_SLOTS; ++j) {
            const unsigned t = p.sections[PATCH_FX_OFFSET + PATCH_FX_STRIDE * j];
            EXPECT_TRUE(t == 0 || contains(types.fx, t)) << p.name << " FX" << j + 1;
        }
        for (unsigned j = 0; j < PATCH_MOD_SLOTS; ++j) {
            const unsigned t = p.sections[PATCH_MOD_OFFSET + PATCH_MOD_STRIDE * j];
            EXPECT_TRUE(t == 0 || contains(types.mod, t)) << p.name << " MOD" << j + 1;
        }
    }
    EXPECT_GE(designed, 10u);
    EXPECT_STREQ(bank[0].name, "Pure Sine");
    EXPECT_EQ(bank[0].sections[PATCH_OSC_OFFSET], METAPATCH_OSC_SINE);
}

// Every designed patch has a name a user can type and that no other patch has, and its load
// estimate stays within the hardware's budget.
TEST(FactoryBank, NamesAreUniqueAndValidAndLoadsWithinTheBudget) {
    const std::vector<patch_t> bank = factory_bank();
    std::set<std::string> names;
    for (const patch_t& p : bank) {
        if (patch_is_empty(p)) continue;
        // The search is bounded by the field, so a name without a NUL is reported and the string
        // below is not read past its end.
        const char* end = static_cast<const char*>(std::memchr(p.name, '\0', sizeof p.name));
        ASSERT_NE(end, nullptr) << "a name without its end";
        const std::string name(p.name, end);
        EXPECT_FALSE(name.empty()) << "a patch without a name";
        EXPECT_LE(name.size(), PATCH_NAME_MAX_BYTES) << name;
        // The name filter keeps a valid name as it stands (allowed characters, no spaces at
        // either end, whole characters).
        EXPECT_EQ(patch_name_filter(name), name) << "not a valid name: '" << name << "'";
        // insert reports false in second when the name is already present, which exposes a
        // duplicate.
        EXPECT_TRUE(names.insert(name).second) << "two patches named " << name;
        const float load = metapatch_cpu_load(p.sections);
        EXPECT_LE(load, 100.0f) << name << " has a load estimate of " << load;
    }
    // Without this the test would pass on a bank of nothing but empty patches, for which the loop
    // checks nothing.
    EXPECT_FALSE(names.empty());
}

// The full bank: 200 designed patches, no empty slot, and every module type that the
// engine plays used by at least one of them. The test names what is missing.
TEST(FactoryBank, HoldsTwoHundredDesignedPatchesUsingEveryModuleType) {
    const std::vector<patch_t> bank = factory_bank();
    std::vector<size_t> empty;
    std::set<unsigned> osc, fx, mod;
    for (size_t i = 0; i < bank.size(); ++i) {
        const patch_t& p = bank[i];
        if (patch_is_empty(p)) {
            empty.push_back(i);
            continue;
        }
        // Empty slots add type 0 to the sets. That does no harm, because the engine's lists start
        // at type 1.
        for (unsigned j = 0; j < PATCH_OSC_SLOTS; ++j) osc.insert(p.sections[PATCH_OSC_OFFSET + PATCH_OSC_STRIDE * j]);
        for (unsigned j = 0; j < PATCH_FX_SLOTS; ++j) fx.insert(p.sections[PATCH_FX_OFFSET + PATCH_FX_STRIDE * j]);
        for (unsigned j = 0; j < PATCH_MOD_SLOTS; ++j) mod.insert(p.sections[PATCH_MOD_OFFSET + PATCH_MOD_STRIDE * j]);
    }
    EXPECT_EQ(bank.size(), 200u);
    std::string empty_list;
    for (size_t i : empty) empty_list += " " + std::to_string(i);
    EXPECT_TRUE(empty.empty()) << empty.size() << " empty slots:" << empty_list;

    const EngineTypes& types = engine_types();
    std::vector<std::string> unused;
    // Gaps are collected first and reported together with their ids, so one run shows all that is
    // missing. The opposite case, a used type that the engine cannot play, is caught by
    // CopyFillsTheWholeBank.
    for (unsigned t : types.osc)
        if (!osc.count(t)) unused.push_back(std::string("osc ") + metapatch_section_osc_module[t].id);
    for (unsigned t : types.fx)
        if (!fx.count(t)) unused.push_back(std::string("fx ") + metapatch_section_fx_module[t].id);
    for (unsigned t : types.mod)
        if (!mod.count(t)) unused.push_back(std::string("mod ") + metapatch_section_mod_module[t].id);
    std::string unused_list;
    for (const std::string& u : unused) unused_list += "\n  " + u;
    EXPECT_TRUE(unused.empty()) << unused.size() << " module types that no factory patch uses:" << unused_list;
}

}  // namespace
