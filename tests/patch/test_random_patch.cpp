// The random patch generator over many seeds of an injected random source: the plans it
// follows, the bytes it must keep, ranges, the processing budget, and stored-record round trips.
#include <gtest/gtest.h>

#include "patch/generated/metapatch_types.h"
#include "patch/metapatch_cpu_load.h"
#include "patch/metapatch_random.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"

#include <cstring>
#include <vector>

namespace {

// A small deterministic word source (splitmix64).
struct Seeded {
    uint64_t state;
    static uint32_t next(void* self) {
        uint64_t& s = static_cast<Seeded*>(self)->state;
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return uint32_t((z ^ (z >> 31)) >> 32);
    }
};

patch_t generate(uint64_t seed, const patch_t& start) {
    patch_t p = start;
    Seeded s{seed};
    metapatch_init_random(p.sections, {Seeded::next, &s});
    return p;
}

// A patch full of bytes that a previous edit might have left anywhere.
patch_t noisy_start(uint64_t seed) {
    patch_t p = patch_default();
    Seeded s{seed ^ 0x5555};
    for (unsigned i = 0; i < PATCH_SECTIONS_SIZE; ++i) p.sections[i] = (unsigned char)(Seeded::next(&s) & 0x7F);
    std::strcpy(p.name, "Kept name");
    return p;
}

const unsigned char* slot(const patch_t& p, unsigned section, unsigned j) {
    return p.sections + patch_section_offset(section) + patch_section_stride(section) * j;
}

bool is_resonator_fx(unsigned t) { return t >= 1 && t <= 3; }

float load_without_modulation(patch_t p) {
    // Modulators after the first and every mapping cost a little each; the effect budget is
    // checked before they are added.
    for (unsigned j = 1; j < PATCH_MOD_SLOTS; ++j) std::memset(p.sections + PATCH_MOD_OFFSET + j * PATCH_MOD_STRIDE, 0, PATCH_MOD_STRIDE);
    for (unsigned j = 0; j < PATCH_MAPPINGS_SLOTS; ++j) p.sections[PATCH_MAPPINGS_OFFSET + j * PATCH_MAPPINGS_STRIDE] = 0;
    return metapatch_cpu_load(p.sections);
}

}  // namespace

TEST(RandomPatch, InvariantsOverManySeeds) {
    unsigned two_oscillator_plans = 0, exciter_plans = 0, with_chain = 0;
    for (uint64_t seed = 1; seed <= 1000; ++seed) {
        SCOPED_TRACE(seed);
        const patch_t start = noisy_start(seed);
        const patch_t p = generate(seed, start);
        // The name is not touched.
        EXPECT_STREQ(p.name, "Kept name");
        // Every byte of every module lies within its parameter's range, and bytes beyond a
        // module's parameters are clear.
        for (unsigned s = 0; s < PATCH_SECTION_COUNT; ++s)
            for (unsigned j = 0; j < patch_section_slot_count(s); ++j) {
                const metapatch_module_t* m = metapatch_module(p.sections, s, j);
                ASSERT_NE(m, nullptr) << "section " << s << " slot " << j;
                const unsigned char* b = slot(p, s, j);
                for (unsigned k = 0; k < patch_section_stride(s); ++k) {
                    if (k >= m->param_count) {
                        EXPECT_EQ(b[k], 0) << m->id << " byte " << k;
                        continue;
                    }
                    const metapatch_type_t* t = m->params[k].type;
                    EXPECT_GE(b[k], t->min) << m->id << "." << m->params[k].id;
                    EXPECT_LE(b[k], t->max) << m->id << "." << m->params[k].id;
                }
            }
        // Plans: two oscillators through a filter, or an exciter into a resonator.
        const unsigned o0 = slot(p, PATCH_SECTION_OSC, 0)[0], o1 = slot(p, PATCH_SECTION_OSC, 1)[0];
        const unsigned f0 = slot(p, PATCH_SECTION_FX, 0)[0];
        const unsigned char* main_mix = slot(p, PATCH_SECTION_GENERAL, 2);
        if (o0 >= METAPATCH_OSC_BOW && o0 <= METAPATCH_OSC_STRIKE) {
            ++exciter_plans;
            EXPECT_EQ(o1, 0);
            EXPECT_EQ(slot(p, PATCH_SECTION_OSC, 2)[0], 0);
            EXPECT_TRUE(is_resonator_fx(f0)) << f0;
            EXPECT_GE(main_mix[3], 32);  // the audio input is turned up
            EXPECT_EQ(main_mix[7], 2);
        } else {
            ++two_oscillator_plans;
            for (unsigned o : {o0, o1}) {
                EXPECT_GE(o, 5u);
                EXPECT_LE(o, 59u);
                EXPECT_NE(o, unsigned(METAPATCH_OSC_VEMOR_CYMB));
            }
            EXPECT_TRUE(f0 == METAPATCH_FX_FILTER_SVF || f0 == METAPATCH_FX_FILTER_LADDER) << f0;
            EXPECT_EQ(slot(p, PATCH_SECTION_FX, 0)[6], 127);  // keyfollow
            EXPECT_EQ(main_mix[0], 127);
            EXPECT_LE(main_mix[1], 15);
            EXPECT_EQ(slot(p, PATCH_SECTION_MOD, 0)[0], METAPATCH_MOD_ENV_SIMPLE);
        }
        // Effects after the amplifier come from the choice list, without repeating the
        // first effect, and only while the budget allows.
        const unsigned char* f1 = slot(p, PATCH_SECTION_FX, 1);
        if (f1[0] != 0) {
            EXPECT_EQ(f1[0], METAPATCH_FX_SATURATING_AMPLIFIER);
            EXPECT_GE(f1[3], 64);
            EXPECT_EQ(f1[2], 0);
            patch_t without = p;
            std::memset(without.sections + PATCH_FX_OFFSET + 1 * PATCH_FX_STRIDE, 0, 3 * PATCH_FX_STRIDE + PATCH_FX_STRIDE);
            EXPECT_LT(load_without_modulation(without), METAPATCH_RANDOM_LOAD_BUDGET);
        }
        bool chain = false;
        for (unsigned j = 2; j < PATCH_FX_SLOTS; ++j) {
            const unsigned t = slot(p, PATCH_SECTION_FX, j)[0];
            if (t == 0) {
                for (unsigned k = j + 1; k < PATCH_FX_SLOTS; ++k) EXPECT_EQ(slot(p, PATCH_SECTION_FX, k)[0], 0);
                break;
            }
            chain = true;
            if (j >= 3) EXPECT_NE(t, f0);
            if (j == 4) EXPECT_NE(t, unsigned(f1[0]));
        }
        if (chain) {
            ++with_chain;
            EXPECT_LT(load_without_modulation(p), METAPATCH_RANDOM_LOAD_BUDGET);
        }
        // The arpeggiator stays disabled; the first mappings are those of the default patch.
        EXPECT_EQ(slot(p, PATCH_SECTION_GENERAL, 5)[7], 0);
        const patch_t base = patch_default();
        EXPECT_EQ(0, std::memcmp(slot(p, PATCH_SECTION_MAPPINGS, 0), slot(base, PATCH_SECTION_MAPPINGS, 0), 3 * PATCH_MAPPINGS_STRIDE));
        EXPECT_EQ(slot(p, PATCH_SECTION_GENERAL, 6)[11], 0);  // Morph
        // Every mapping is resolvable: its destination exists and aims inside the mappable list.
        for (unsigned j = 0; j < PATCH_MAPPINGS_SLOTS; ++j) {
            const unsigned char* map = slot(p, PATCH_SECTION_MAPPINGS, j);
            if (map[0] == 0) continue;
            const metapatch_module_coords_t c = patch_module_list_coords(map[1]);
            const metapatch_module_t* m = metapatch_module(p.sections, c.section, c.slot);
            ASSERT_NE(m, nullptr) << "mapping " << j;
            EXPECT_LT(map[2], m->mappable_count) << "mapping " << j;
        }
        // A macro's alternate value is set only for macros that some mapping uses.
        const unsigned char* alternate = slot(p, PATCH_SECTION_GENERAL, 7);
        for (unsigned macro = 1; macro <= 14; ++macro) {
            bool used = false;
            for (unsigned j = 0; j < PATCH_MAPPINGS_SLOTS; ++j) {
                const unsigned char* map = slot(p, PATCH_SECTION_MAPPINGS, j);
                used |= map[0] != 0 && (map[0] == 27 + macro || map[9] == 27 + macro);
            }
            if (!used) {
                // metapatch_init sets the macros to their default, so unused ones read 0.
                EXPECT_EQ(alternate[macro - 1], 0) << macro;
            }
        }
        // The stored record carries every generated byte.
        unsigned char record[PATCH_RECORD_SIZE];
        ASSERT_EQ(patch_write(p, record), PATCH_RECORD_SIZE);
        patch_t back = patch_default();
        ASSERT_TRUE(patch_read(back, record, sizeof record));
        EXPECT_EQ(0, std::memcmp(back.sections, p.sections, PATCH_SECTIONS_SIZE));
        EXPECT_STREQ(back.name, p.name);
    }
    // Three plans in four have two oscillators; effect chains do occur.
    EXPECT_GT(two_oscillator_plans, 650u);
    EXPECT_GT(exciter_plans, 180u);
    EXPECT_GT(with_chain, 50u);
}

TEST(RandomPatch, SameWordsGiveTheSamePatchWhateverCameBefore) {
    for (uint64_t seed : {7ull, 99ull, 12345ull}) {
        const patch_t a = generate(seed, noisy_start(1));
        const patch_t b = generate(seed, noisy_start(2));
        EXPECT_EQ(0, std::memcmp(a.sections, b.sections, PATCH_SECTIONS_SIZE)) << seed;
    }
    EXPECT_NE(0, std::memcmp(generate(1, patch_default()).sections, generate(2, patch_default()).sections, PATCH_SECTIONS_SIZE));
}

TEST(RandomPatch, NullArgumentsChangeNothing) {
    patch_t p = patch_default();
    const patch_t before = p;
    metapatch_init_random(p.sections, {nullptr, nullptr});
    EXPECT_EQ(0, std::memcmp(&p, &before, sizeof p));
    metapatch_init_random(nullptr);  // must not crash
    // The pool-driven form produces a valid patch too.
    metapatch_init_random(p.sections);
    EXPECT_NE(metapatch_module(p.sections, PATCH_SECTION_OSC, 0), nullptr);
}
