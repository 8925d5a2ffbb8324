// The exact output of the factory patches whose modules have been tuned for speed: a
// deterministic render of each (seeded random pool, fixed notes, velocities, mod wheel, bend
// and release) hashed bit for bit. A change of the engine that moves a single bit of any of
// these patches fails here, so a speed-up that claims to keep the sound has to keep it
// exactly. When a change of sound is intended, the test prints the new hash to pin.
#include "engine/synth_poly.h"
#include "patch/dsp_random_testing.h"
#include "patch/patch_bank.h"
#include "patch/patch_operations.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kTestMainSeed = 12345;  // the sequence the test programs start with
constexpr uint64_t kRenderSeed = 0xB175EED;

struct PinnedPatch {
    const char* name;
    uint64_t hash;
};

// FNV-1a over the bits of every output sample, left then right.
struct Fnv {
    uint64_t h = 0xcbf29ce484222325ull;
    void add(float f) {
        uint32_t w = std::bit_cast<uint32_t>(f);
        for (int i = 0; i < 4; ++i) {
            h ^= (w & 0xffu);
            h *= 0x100000001b3ull;
            w >>= 8;
        }
    }
};

// Eight notes of rising velocity, the mod wheel and a bend half-way, the release, a tail.
uint64_t render_hash(const patch_t& patch) {
    dsp_random_test_seeded(kRenderSeed);
    synth_mapping_t mapping = synth_mapping_default();
    auto poly = std::make_unique<synth_poly>(mapping);
    tuning_table_t identity{};
    for (unsigned n = 0; n < 128; ++n) identity.semitones[n] = (uint8_t)n;
    poly->tuning_table = &identity;
    poly->level = 160.0f / 255.0f;
    poly->polyphonic = patch.sections[7] == 2 ? 0 : 1;
    float in_left[SYNTH_BLOCK_SIZE] = {}, in_right[SYNTH_BLOCK_SIZE] = {};
    float left[SYNTH_BLOCK_SIZE], right[SYNTH_BLOCK_SIZE];
    auto send = [&](std::initializer_list<unsigned char> msg, unsigned time) {
        const std::vector<unsigned char> bytes(msg);
        poly->process_midi(bytes.data(), bytes.size(), time);
    };
    Fnv fnv;
    for (unsigned t = 0; t < 420; ++t) {
        if (t == 4)
            for (unsigned i = 0; i < 8; ++i) send({0x90, (unsigned char)(36 + 5 * i), (unsigned char)(30 + 12 * i)}, t);
        if (t == 120) send({0xB0, 1, 96}, t);
        if (t == 180) send({0xE0, 0x00, 0x50}, t);
        if (t == 260)
            for (unsigned i = 0; i < 8; ++i) send({0x80, (unsigned char)(36 + 5 * i), 0}, t);
        poly->process(patch.sections, t, double(t), nullptr, in_left, in_right, left, right);
        for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
            fnv.add(left[k]);
            fnv.add(right[k]);
        }
    }
    dsp_random_test_deterministic(kTestMainSeed);
    return fnv.h;
}

TEST(FactoryPatchBits, TunedPatchesRenderExactlyAsBefore) {
    static const PinnedPatch pinned[] = {
        {"Concert Harp", 0xbb2cfa1a0c65e1eaull},
        {"Nylon Pluck", 0x02092a6306500493ull},
        {"Snare Hit", 0x22357646987c0a82ull},
        {"Sitar Drone", 0xe5e1312567e10f19ull},
        {"Pocket Sax Lead", 0x1d53608606d37f81ull},
        {"FM Stack", 0x40e9543365ae6f62ull},
        {"Deep Tuba", 0xd3a2288d0b69b69eull},
        {"Brass Section", 0x6859caefccbaa6a3ull},
        {"Soprano Lead", 0x9c512527e6aedbc8ull},
        {"Breathy Flute", 0x3b6a5835d9a00322ull},
        {"Analog Ring", 0xf24908ce233b734bull},
    };
    std::vector<patch_t> bank(PATCH_BANK_SIZE);
    factory_bank_copy(bank.data());
    for (const PinnedPatch& p : pinned) {
        const patch_t* found = nullptr;
        for (const patch_t& b : bank)
            if (std::string(b.name, strnlen(b.name, sizeof b.name)) == p.name) found = &b;
        ASSERT_NE(found, nullptr) << "no factory patch named " << p.name;
        const uint64_t h = render_hash(*found);
        char shown[32];
        std::snprintf(shown, sizeof shown, "0x%016" PRIx64, h);
        EXPECT_EQ(h, p.hash) << p.name << " renders differently: its hash is now " << shown;
    }
}

// The hash sees every bit: a render agrees with itself, and the lowest bit of one sample
// flipped moves the hash.
TEST(FactoryPatchBits, HashSeesEveryBit) {
    std::vector<patch_t> bank(PATCH_BANK_SIZE);
    factory_bank_copy(bank.data());
    const patch_t* harp = nullptr;
    for (const patch_t& b : bank)
        if (std::string(b.name, strnlen(b.name, sizeof b.name)) == "Concert Harp") harp = &b;
    ASSERT_NE(harp, nullptr);
    EXPECT_EQ(render_hash(*harp), render_hash(*harp));
    for (unsigned bit : {0u, 17u, 31u}) {
        Fnv a, b;
        for (unsigned k = 0; k < 64; ++k) {
            const float x = 0.25f + float(k) * 0.001f;
            a.add(x);
            b.add(k == 40 ? std::bit_cast<float>(std::bit_cast<uint32_t>(x) ^ (1u << bit)) : x);
        }
        EXPECT_NE(a.h, b.h) << "bit " << bit;
    }
}

}  // namespace
