// Test seam of the random pool: not part of the product's interface.
#pragma once

#include <cstdint>

// Replaces the pool with `words` (768 of them) and makes the next draw return words[0].
void dsp_random_test_fill(const uint32_t* words);
// Makes every later refill produce words from this sequence: word i of refill r is
// (seed + r * 768 + i) * 2654435761 (mod 2^32). Pass 0 to return to the system generator.
void dsp_random_test_deterministic(uint64_t seed);
// Makes every later refill draw from the pool's own generator restarted from `seed`: words
// as irregular as the system generator's, the same on every run.
void dsp_random_test_seeded(uint64_t seed);
