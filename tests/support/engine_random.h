// Random input for whole-engine runs: a small deterministic generator, MIDI messages of
// every kind a keyboard, a sequencer or a broken cable may send, and patches to play
// (generated, from the factory bank, the heavy one, or bytes of any value).
#pragma once

#include "patch/metapatch_random.h"
#include "patch/patch_bank.h"
#include "support/engine_patches.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace engine_random {

struct Random {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 32);
    }
    unsigned below(unsigned n) { return next() % n; }
    bool chance(unsigned percent) { return below(100) < percent; }
    bool permille(unsigned n) { return below(1000) < n; }
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(next() >> 8) * (1.0f / 16777216.0f); }
    static uint32_t word(void* self) { return static_cast<Random*>(self)->next(); }
};

// One MIDI message (or a run of raw bytes).
inline std::vector<unsigned char> midi(Random& r) {
    const unsigned char ch = (unsigned char)(r.chance(25) ? r.below(16) : 0);
    const unsigned char note = (unsigned char)(r.chance(90) ? 24 + r.below(80) : r.below(128));
    switch (r.below(14)) {
    case 0: case 1: case 2: case 3:
        return {(unsigned char)(0x90 | ch), note, (unsigned char)(r.chance(90) ? 1 + r.below(127) : 0)};
    case 4: case 5: case 6:
        return {(unsigned char)(0x80 | ch), note, 0};
    case 7: {
        const unsigned char controllers[] = {64, 64, 64, 1, 2, 7, 11, 74, 1, 2, 7, 11, 74, 120, 121, 123, 126, 127};
        return {(unsigned char)(0xB0 | ch), controllers[r.below(r.chance(90) ? 13 : 18)], (unsigned char)r.below(128)};
    }
    case 8:
        return {(unsigned char)(0xB0 | ch), 101, 0, 100, 6, 6, (unsigned char)(r.below(2) * 15)};
    case 9:
        return {(unsigned char)(0xE0 | ch), (unsigned char)r.below(128), (unsigned char)r.below(128),
                (unsigned char)(0xA0 | ch), note, (unsigned char)r.below(128), (unsigned char)(0xD0 | ch),
                (unsigned char)r.below(128)};
    case 10:
        return {(unsigned char)(0xF8 + r.below(5))};
    case 11: {
        std::vector<unsigned char> m = {0xF0, (unsigned char)(0x7E + r.below(2)), 0x7F, 0x08,
                                        (unsigned char)(1 + r.below(2)), (unsigned char)r.below(10)};
        for (unsigned i = 0, n = r.chance(20) ? 400 + r.below(20) : r.below(12); i < n; ++i)
            m.push_back((unsigned char)r.below(128));
        if (r.chance(80)) m.push_back(0xF7);
        return m;
    }
    case 12:
        return {(unsigned char)(0xC0 | ch), (unsigned char)r.below(128)};
    default: {
        std::vector<unsigned char> m;
        for (unsigned i = 0, n = 1 + r.below(6); i < n; ++i) m.push_back((unsigned char)r.next());
        return m;
    }
    }
}

// A patch to play: generated, from the factory bank, the heavy one, or bytes of any value.
inline void random_patch(Random& r, unsigned char* patch, const patch_t* bank) {
    switch (r.below(5)) {
    case 0: {
        const metapatch_random_source_t source{&Random::word, &r};
        metapatch_init_random(patch, source);
        break;
    }
    case 1: std::memcpy(patch, bank[r.below(PATCH_BANK_SIZE)].sections, PATCH_SECTIONS_SIZE); break;
    case 2: std::memcpy(patch, engine_patches::heavy().sections, PATCH_SECTIONS_SIZE); break;
    case 3: {
        const metapatch_random_source_t source{&Random::word, &r};
        metapatch_init_random(patch, source);
        for (int i = 0, n = int(r.below(40)); i < n; ++i) patch[r.below(PATCH_SECTIONS_SIZE)] = (unsigned char)r.next();
        break;
    }
    default:
        for (size_t i = 0; i < PATCH_SECTIONS_SIZE; ++i) patch[i] = (unsigned char)r.next();
        break;
    }
}

}  // namespace engine_random
