// A long run of the whole engine under everything a session can throw at it: patches from
// the random patch generator and the factory bank, random MIDI (notes, bends, pressure,
// controllers, program changes, clock, system exclusive), and every few hundred blocks each
// module slot switched to a random type with its bytes set at random, either through the
// editor's edit rules or as raw bytes. The figures say what the run did and what it found.
#pragma once

#include <cstdint>

struct engine_soak_figures {
    uint64_t blocks = 0;
    uint64_t non_finite_samples = 0;
    float peak = 0.0f;                 // largest output magnitude
    uint64_t sounding_blocks = 0;      // blocks with output above -40 dBFS
    uint64_t busy_blocks = 0;          // blocks with four voices or more in use
    uint64_t patches = 0;              // whole patches loaded
    uint64_t program_changes = 0;      // answered by loading a factory patch
    uint64_t type_switches = 0;        // module slots given a new type
    uint64_t midi_messages = 0;
    uint64_t audio_allocations = 0;    // inside the engine's MIDI and block calls
    bool allocations_counted = false;  // whether the counting allocator was linked
    double seconds = 0.0;              // wall-clock time of the run
};

// Runs `blocks` engine blocks of 1 ms from the stream that `seed` picks.
engine_soak_figures engine_soak(uint64_t seed, uint64_t blocks);
