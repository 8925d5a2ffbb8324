// The random patch generator: turns a patch into a new, playable random patch within the
// hardware's processing budget.
#pragma once

#include <cstdint>

// A source of 32-bit random words (the generator uses their upper 16 bits).
struct metapatch_random_source_t {
    uint32_t (*next)(void* context);
    void* context;
};

// The processing budget (percent of the hardware's) within which effects are added.
inline constexpr float METAPATCH_RANDOM_LOAD_BUDGET = 85.0f;

// Rewrites the 960 section bytes of `patch` with a random patch; the name is kept. Draws
// from the shared random pool.
void metapatch_init_random(unsigned char* patch);
// The same with the random words taken from `source`.
void metapatch_init_random(unsigned char* patch, const metapatch_random_source_t& source);
