#include "patch/dsp_random.h"

#include "patch/dsp_random_testing.h"

#include <juce_core/juce_core.h>

#include <atomic>

// Concurrency: the audio thread of every engine in the process and the message thread
// (the randomizer) draw from the same pool. The position is one atomic counter, so each
// draw claims its own index before reading the word there. The thread whose claim runs past
// the end becomes the refiller (an atomic flag decides between threads that run out at the
// same moment); a thread that runs out while another is refilling takes a word of the old
// pool instead of waiting, which is harmless to every user of the pool. The words are
// atomics too, so a word being replaced is never read torn.
//
// The words come from a generator of the pool's own, seeded once from the framework's
// system random generator: only the refiller touches it, so no other code of the process
// that uses the shared system generator can race with a refill on the audio thread.
namespace {

struct Pool {
    std::atomic<uint32_t> words[DSP_RANDOM_POOL_SIZE];
    std::atomic<uint64_t> position{DSP_RANDOM_POOL_SIZE};
    std::atomic_flag refilling = ATOMIC_FLAG_INIT;
    juce::Random generator{juce::Random::getSystemRandom().nextInt64() ^ juce::Time::getHighResolutionTicks()};
    std::atomic<uint64_t> deterministic_seed{0};
    uint64_t refill_count = 0;

    Pool() {
        // Prepared as if by one draw on an exhausted pool: the first draw returns word 1.
        (void)draw();
    }

    void refill() {
        const uint64_t seed = deterministic_seed.load(std::memory_order_relaxed);
        for (unsigned i = 0; i < DSP_RANDOM_POOL_SIZE; ++i) {
            uint32_t w;
            if (seed != 0)
                w = uint32_t((seed + refill_count * DSP_RANDOM_POOL_SIZE + i) * 2654435761ull);
            else
                w = uint32_t(uint64_t(generator.nextInt64()));
            words[i].store(w, std::memory_order_relaxed);
        }
        ++refill_count;
    }

    uint32_t draw() {
        const uint64_t p = position.fetch_add(1, std::memory_order_acq_rel);
        if (p < DSP_RANDOM_POOL_SIZE) return words[p].load(std::memory_order_relaxed);
        if (!refilling.test_and_set(std::memory_order_acquire)) {
            // A thread that ran out, was held up and wins the flag only after another thread
            // has refilled must not refill a fresh pool again.
            if (position.load(std::memory_order_acquire) < DSP_RANDOM_POOL_SIZE) {
                refilling.clear(std::memory_order_release);
                return words[p % DSP_RANDOM_POOL_SIZE].load(std::memory_order_relaxed);
            }
            refill();
            position.store(1, std::memory_order_release);
            refilling.clear(std::memory_order_release);
            return words[0].load(std::memory_order_relaxed);
        }
        return words[p % DSP_RANDOM_POOL_SIZE].load(std::memory_order_relaxed);
    }
};

Pool& pool() {
    static Pool instance;
    return instance;
}

// Prepare the pool when the program is loaded, not at the first draw on the audio thread.
[[maybe_unused]] const bool pool_ready = (pool(), true);

}  // namespace

uint32_t dsp_random() { return pool().draw(); }

void dsp_random_test_fill(const uint32_t* words) {
    Pool& p = pool();
    for (unsigned i = 0; i < DSP_RANDOM_POOL_SIZE; ++i) p.words[i].store(words[i], std::memory_order_relaxed);
    p.position.store(0, std::memory_order_release);
}

void dsp_random_test_deterministic(uint64_t seed) {
    Pool& p = pool();
    p.deterministic_seed.store(seed, std::memory_order_relaxed);
    p.refill_count = 0;
    p.position.store(DSP_RANDOM_POOL_SIZE, std::memory_order_release);
}

void dsp_random_test_seeded(uint64_t seed) {
    Pool& p = pool();
    p.deterministic_seed.store(0, std::memory_order_relaxed);
    p.generator.setSeed(juce::int64(seed));
    p.refill_count = 0;
    p.position.store(DSP_RANDOM_POOL_SIZE, std::memory_order_release);
}
