// The one process-wide pool of random words shared by the engine's modules and the random
// patch generator.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr unsigned DSP_RANDOM_POOL_SIZE = 768;

// The next word of the pool; refills the pool from the system random generator once every
// 768 draws. Never blocks: safe on the audio thread and on any other thread at once.
uint32_t dsp_random();

// The next `count` words of the pool, as `count` calls of dsp_random in a row return them;
// cheaper than drawing them one by one.
void dsp_random_fill(uint32_t* words, size_t count);
