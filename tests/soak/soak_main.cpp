// zorna-soak: the long form of the engine soak. Runs seed after seed until the requested
// number of blocks is played and prints each seed's figures and the totals; exits with 1 when
// a sample came out non-finite or the engine allocated while playing.
//
//   zorna-soak [--blocks N] [--per-seed N] [--first-seed S]
#include "soak/engine_soak.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <xmmintrin.h>

// Reads the options, then plays runs one after another on this thread, adding each run's figures
// to `sum`, from which the last line and the exit status come. A bad option name ends the program
// with 2 before anything is played.
int main(int argc, char** argv) {
    // The control register belongs to the thread, so it is set here, before the engine runs on
    // this same thread; the OR leaves the rounding mode and exception masks as they were.
    _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero and denormals-are-zero, as on the audio thread
    unsigned long long total = 1000000, per_seed = 100000, first = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const unsigned long long v = std::strtoull(argv[i + 1], nullptr, 10);
        if (!std::strcmp(argv[i], "--blocks")) total = v;
        else if (!std::strcmp(argv[i], "--per-seed")) per_seed = v;
        else if (!std::strcmp(argv[i], "--first-seed")) first = v;
        else {
            std::fprintf(stderr, "usage: zorna-soak [--blocks N] [--per-seed N] [--first-seed S]\n");
            return 2;
        }
    }
    // With 0 here `n` would be 0 on each pass, `done` would never grow and the loop below would
    // not end.
    if (per_seed == 0) per_seed = 1;
    engine_soak_figures sum;
    bool counted = false;
    // Each seed gets a new engine and its own random stream, so one can be replayed alone. With
    // --blocks 250000 and the other defaults, seeds 1 and 2 play 100000 blocks and seed 3 the last
    // 50000; --first-seed 3 --blocks 50000 repeats that third run.
    for (unsigned long long seed = first, done = 0; done < total; ++seed) {
        const unsigned long long n = std::min(per_seed, total - done);
        const engine_soak_figures f = engine_soak(seed, n);
        // Fixed when the program is built, so each run gives the same answer and overwriting loses
        // nothing.
        counted = f.allocations_counted;
        std::printf("seed %llu: %llu blocks, %llu non-finite, peak %.2f, %llu sounding, %llu with 4+ voices, "
                    "%llu type switches, %llu patches, %llu program changes, %llu MIDI messages, allocations %s, "
                    "%.1f s\n",
                    seed, (unsigned long long)f.blocks, (unsigned long long)f.non_finite_samples, double(f.peak),
                    (unsigned long long)f.sounding_blocks, (unsigned long long)f.busy_blocks,
                    (unsigned long long)f.type_switches, (unsigned long long)f.patches,
                    (unsigned long long)f.program_changes, (unsigned long long)f.midi_messages,
                    f.allocations_counted ? std::to_string(f.audio_allocations).c_str() : "not counted", f.seconds);
        // Keeps the finished seeds' lines in a piped log if a later seed crashes.
        std::fflush(stdout);
        sum.blocks += f.blocks;
        sum.non_finite_samples += f.non_finite_samples;
        // The peak is the largest over the seeds, not a sum.
        sum.peak = std::fmax(sum.peak, f.peak);
        sum.sounding_blocks += f.sounding_blocks;
        sum.busy_blocks += f.busy_blocks;
        sum.type_switches += f.type_switches;
        sum.patches += f.patches;
        sum.program_changes += f.program_changes;
        sum.midi_messages += f.midi_messages;
        sum.audio_allocations += f.audio_allocations;
        sum.seconds += f.seconds;
        done += n;
    }
    std::printf("total: %llu blocks (%.0f s of sound) in %.1f s, %llu non-finite samples, peak %.2f, %llu sounding, "
                "%llu with 4+ voices, %llu type switches, %llu patches, %llu program changes, %llu MIDI messages, "
                "allocations while playing: %s\n",
                (unsigned long long)sum.blocks, double(sum.blocks) / 1000.0, sum.seconds,
                (unsigned long long)sum.non_finite_samples, double(sum.peak), (unsigned long long)sum.sounding_blocks,
                (unsigned long long)sum.busy_blocks, (unsigned long long)sum.type_switches,
                (unsigned long long)sum.patches, (unsigned long long)sum.program_changes,
                (unsigned long long)sum.midi_messages,
                counted ? std::to_string(sum.audio_allocations).c_str() : "not counted (sanitizer build)");
    // Where allocations are not counted their sum stays 0, so the samples alone decide.
    return sum.non_finite_samples == 0 && sum.audio_allocations == 0 ? 0 : 1;
}
