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
// that uses the shared system generator can race with a refill on the audio thread. It is
// the framework's 48-bit linear congruential generator, stepped inline: a word is the low
// half of its 64-bit draw, that is the second of two steps, and the two steps fold into one
// multiply (the same residues modulo 2^48), which keeps the refill cheap on the audio thread.
namespace {

struct Pool {
    std::atomic<uint32_t> words[DSP_RANDOM_POOL_SIZE];
    std::atomic<uint64_t> position{DSP_RANDOM_POOL_SIZE};
    std::atomic_flag refilling = ATOMIC_FLAG_INIT;
    uint64_t generator = uint64_t(juce::Random::getSystemRandom().nextInt64() ^ juce::Time::getHighResolutionTicks());
    std::atomic<uint64_t> deterministic_seed{0};
    uint64_t refill_count = 0;

    Pool() {
        // Prepared as if by one draw on an exhausted pool: the first draw returns word 1.
        (void)draw();
    }

    // One step x -> x * a + 11 (mod 2^48) twice: x * a^2 + 11 * (a + 1).
    static constexpr uint64_t kLcgMul = 0x5deece66dull, kLcgMask = 0xffffffffffffull;
    static constexpr uint64_t kTwoStepMul = (kLcgMul * kLcgMul) & kLcgMask;
    static constexpr uint64_t kTwoStepAdd = (11u * (kLcgMul + 1u)) & kLcgMask;
    // Four words ahead: the word map x -> m x + c applied four times.
    static constexpr uint64_t kTwoWordMul = (kTwoStepMul * kTwoStepMul) & kLcgMask;
    static constexpr uint64_t kTwoWordAdd = (kTwoStepAdd * (kTwoStepMul + 1u)) & kLcgMask;
    static constexpr uint64_t kFourWordMul = (kTwoWordMul * kTwoWordMul) & kLcgMask;
    static constexpr uint64_t kFourWordAdd = (kTwoWordAdd * (kTwoWordMul + 1u)) & kLcgMask;

    void refill() {
        const uint64_t seed = deterministic_seed.load(std::memory_order_relaxed);
        if (seed != 0) {
            for (unsigned i = 0; i < DSP_RANDOM_POOL_SIZE; ++i)
                words[i].store(uint32_t((seed + refill_count * DSP_RANDOM_POOL_SIZE + i) * 2654435761ull),
                               std::memory_order_relaxed);
        } else {
            // Four interleaved chains, each jumping four words ahead, so that the multiplies
            // do not wait on each other; the words are those of one chain in a row.
            uint64_t x[4];
            x[0] = (generator * kTwoStepMul + kTwoStepAdd) & kLcgMask;
            for (unsigned j = 1; j < 4; ++j) x[j] = (x[j - 1] * kTwoStepMul + kTwoStepAdd) & kLcgMask;
            static_assert(DSP_RANDOM_POOL_SIZE % 4 == 0);
            for (unsigned i = 0;; i += 4) {
                for (unsigned j = 0; j < 4; ++j) words[i + j].store(uint32_t(x[j] >> 16), std::memory_order_relaxed);
                if (i + 4 == DSP_RANDOM_POOL_SIZE) break;
                for (unsigned j = 0; j < 4; ++j) x[j] = (x[j] * kFourWordMul + kFourWordAdd) & kLcgMask;
            }
            generator = x[3];  // the state of the last word, which the next refill continues from
        }
        ++refill_count;
    }

    // `count` words at once, as `count` draws in a row on one thread would return them: the
    // words left in the pool are claimed together with one exchange, and a draw that runs
    // out goes through `draw`, which refills.
    void draw_many(uint32_t* out, size_t count) {
        while (count > 0) {
            uint64_t p = position.load(std::memory_order_acquire);
            if (p >= DSP_RANDOM_POOL_SIZE) {
                *out++ = draw();
                --count;
                continue;
            }
            const uint64_t left = DSP_RANDOM_POOL_SIZE - p;
            const size_t k = count < left ? count : size_t(left);
            if (!position.compare_exchange_weak(p, p + k, std::memory_order_acq_rel, std::memory_order_relaxed))
                continue;
            for (size_t i = 0; i < k; ++i) out[i] = words[p + i].load(std::memory_order_relaxed);
            out += k;
            count -= k;
        }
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

void dsp_random_fill(uint32_t* words, size_t count) { pool().draw_many(words, count); }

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
    p.generator = seed;
    p.refill_count = 0;
    p.position.store(DSP_RANDOM_POOL_SIZE, std::memory_order_release);
}
