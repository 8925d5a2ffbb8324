#include "patch/generated/metapatch_types.h"
#include "patch/heatshrink.h"
#include "patch/patch_bank.h"
#include "patch/patch_record.h"
#include "patch_test_util.h"
#include "support/mod_types.h"
#include "support/fx_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::vector<patch_t> numbered_patches(size_t n) {
    std::vector<patch_t> v(n, patch_default());
    for (size_t i = 0; i < n; ++i) {
        std::memset(v[i].name, 0, sizeof v[i].name);
        std::snprintf(v[i].name, sizeof v[i].name, "P%zu", i);
        v[i].sections[2] = (unsigned char)(i % 128);  // Patch semitone
    }
    return v;
}

Bytes write_bank(const std::vector<patch_t>& patches) {
    Bytes image(patch_bank_image_capacity(patches.size()));
    image.resize(patch_bank_write(patches.data(), patches.size(), image.data()));
    return image;
}

// Offsets of the length fields of a "b" image.
std::vector<size_t> length_fields(const Bytes& image) {
    std::vector<size_t> at;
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
        EXPECT_TRUE(is_sentinel(back[n])) << c.what;
    }

    // A record that decodes to fewer than 979 bytes ends the reading there.
    Bytes shortened = {'b', 1};
    for (size_t i = 0; i < 2; ++i) {
        Bytes record(PATCH_RECORD_SIZE);
        patch_write(patches[i], record.data());
        if (i == 1) record.resize(978);
        heatshrink_encoder e;
        Bytes stream(1540);
        stream.resize(heatshrink_encode(&e, record.data(), record.size(), stream.data(), stream.size()));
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
        image.insert(image.end(), record + PATCH_RECORD_BODY_OFFSET,
                     record + PATCH_RECORD_BODY_OFFSET + PATCH_RECORD_BODY_SIZE);
    }
    std::vector<patch_t> back = sentinel_bank();
    EXPECT_EQ(patch_bank_read(back.data(), image.data(), image.size()), 200u);
    for (size_t i = 0; i < 200; ++i) EXPECT_TRUE(same_patch(back[i], patches[i])) << i;
    // Cut short: only the complete bodies.
    back = sentinel_bank();
    EXPECT_EQ(patch_bank_read(back.data(), image.data(), 2 + 5 * 977 + 976), 5u);
    EXPECT_TRUE(is_sentinel(back[5]));
}

TEST(FactoryBank, HoldsTwoHundredPatchesOfItsOwnEncoder) {
    ASSERT_GT(factory_bank_size, 2u);
    const Bytes image(factory_bank_data, factory_bank_data + factory_bank_size);
    EXPECT_EQ(image[0], 'b');
    EXPECT_EQ(image[1], 1);
    const std::vector<size_t> at = length_fields(image);
    ASSERT_EQ(at.size(), 200u);
    for (size_t i = 0; i < at.size(); ++i) {
        const size_t n = size_t(image[at[i]] | (image[at[i] + 1] << 8));
        const Bytes stream(image.begin() + long(at[i]) + 2, image.begin() + long(at[i] + 2 + n));
        heatshrink_decoder d;
        Bytes record(1540);
        record.resize(heatshrink_decode(&d, stream.data(), stream.size(), record.data(), record.size()));
        ASSERT_EQ(record.size(), PATCH_RECORD_SIZE) << i;
        // Encoding the record again gives back the very stream.
        heatshrink_encoder e;
        Bytes again(1540);
        again.resize(heatshrink_encode(&e, record.data(), record.size(), again.data(), again.size()));
        EXPECT_EQ(again, stream) << i;
    }
}

TEST(FactoryBank, CopyFillsTheWholeBank) {
    std::vector<patch_t> bank = sentinel_bank();
    factory_bank_copy(bank.data());
    std::set<std::string> names;
    size_t designed = 0;
    const std::set<unsigned> playable = {
        METAPATCH_OSC_NONE,         METAPATCH_OSC_SINE,          METAPATCH_OSC_TRIANGLE,    METAPATCH_OSC_SQUARE,
        METAPATCH_OSC_SAWTOOTH,     METAPATCH_OSC_VA,            METAPATCH_OSC_MEOW,        METAPATCH_OSC_VEMOR_SUB,
        METAPATCH_OSC_VEMOR_CSAW,   METAPATCH_OSC_VEMOR_MORPH,   METAPATCH_OSC_VEMOR_SAWSQR, METAPATCH_OSC_VEMOR_FOLD,
        METAPATCH_OSC_VEMOR_SYNC,   METAPATCH_OSC_VEMOR_X3,      METAPATCH_OSC_VEMOR_SAWSWARM,
        METAPATCH_OSC_VEMOR_SAWCOMB, METAPATCH_OSC_VEMOR_BUZZ,   METAPATCH_OSC_NOISE,       METAPATCH_OSC_VEMOR_NOIS,
        METAPATCH_OSC_VEMOR_TWNQ,   METAPATCH_OSC_VEMOR_CLKN,    METAPATCH_OSC_VEMOR_CLOU,  METAPATCH_OSC_VEMOR_PRTC,
        METAPATCH_OSC_VEMOR_QPSK,   METAPATCH_OSC_VEMOR_TOY,     METAPATCH_OSC_VEMOR_BELL,  METAPATCH_OSC_VEMOR_DRUM,
        METAPATCH_OSC_VEMOR_KICK,   METAPATCH_OSC_VEMOR_CYMB,    METAPATCH_OSC_VEMOR_SNAR,
        METAPATCH_OSC_VEMOR_PLUK,   METAPATCH_OSC_VEMOR_BOWD,    METAPATCH_OSC_VEMOR_BLOW,  METAPATCH_OSC_VEMOR_FLUT,
        METAPATCH_OSC_BRASS,        METAPATCH_OSC_BASS_BRASS,    METAPATCH_OSC_FLUTE,       METAPATCH_OSC_POCKETSAX,
        METAPATCH_OSC_CYLYSAX,
    METAPATCH_OSC_VEMOR_ZPDF,   METAPATCH_OSC_VEMOR_VOSM,   METAPATCH_OSC_VEMOR_VOWL,   METAPATCH_OSC_VEMOR_VFOF,
    METAPATCH_OSC_VEMOR_HARM,   METAPATCH_OSC_VEMOR_FM,     METAPATCH_OSC_VEMOR_WTBL,   METAPATCH_OSC_VEMOR_WMAP,
    METAPATCH_OSC_VEMOR_WLIN,   METAPATCH_OSC_VEMOR_WTX4,
        METAPATCH_OSC_TONEWHEEL_ORGAN, METAPATCH_OSC_MELODICA, METAPATCH_OSC_ELECTROFUSE, METAPATCH_OSC_BAGPIPE, METAPATCH_OSC_CORROBOREE,
        METAPATCH_OSC_BOW,          METAPATCH_OSC_WIND,          METAPATCH_OSC_STRIKE,      METAPATCH_OSC_MODAL_RESONATOR,
        METAPATCH_OSC_REPLICANT,
        METAPATCH_OSC_STRING_RESONATOR};
    for (size_t i = 0; i < bank.size(); ++i) {
        const patch_t& p = bank[i];
        ASSERT_FALSE(is_sentinel(p)) << i;
        if (patch_is_empty(p)) {
            EXPECT_TRUE(same_patch(p, patch_default())) << i;
            continue;
        }
        ++designed;
        EXPECT_TRUE(names.insert(p.name).second) << "two patches named " << p.name;
        // Only modules that exist so far: those oscillators and effects; modulators that
        // build a module.
        for (unsigned j = 0; j < 3; ++j) EXPECT_TRUE(playable.count(p.sections[128 + 20 * j])) << p.name;
        for (unsigned j = 0; j < 5; ++j) {
            const unsigned char t = p.sections[188 + 20 * j];
            EXPECT_TRUE(t == 0 || std::count(std::begin(kBuiltFxTypes), std::end(kBuiltFxTypes), t) == 1)
                << p.name << " FX" << j + 1;
        }
        for (unsigned j = 0; j < 16; ++j) {
            const unsigned char t = p.sections[288 + 20 * j];
            EXPECT_TRUE(t == 0 || std::count(std::begin(kBuiltModTypes), std::end(kBuiltModTypes), t) == 1)
                << p.name << " MOD" << j + 1;
        }
    }
    EXPECT_GE(designed, 10u);
    EXPECT_STREQ(bank[0].name, "Pure Sine");
    EXPECT_EQ(bank[0].sections[128], METAPATCH_OSC_SINE);
}

}  // namespace
