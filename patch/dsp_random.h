// The one process-wide pool of random words shared by the engine's modules and the random
// patch generator.
#pragma once

#include <cstdint>

inline constexpr unsigned DSP_RANDOM_POOL_SIZE = 768;

// The next word of the pool; refills the pool from the system random generator once every
// 768 draws. Never blocks: safe on the audio thread and on any other thread at once.
uint32_t dsp_random();
