// A record published by one writer thread and read by any other without a lock and without
// a torn read: two slots, each guarded by a sequence counter that is odd while the slot is
// being written. The writer fills the slot that was not published last, so a reader fails
// only when two publications overtake it during one copy; it then tries again.
//
// The record is carried as 64-bit atomic words, so neither side ever touches a byte the
// other may be accessing non-atomically.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T>
class synth_seqlock {
    static_assert(std::is_trivially_copyable_v<T>, "the record is copied word by word");
    static_assert(std::atomic<uint64_t>::is_always_lock_free, "the words are plain stores and loads");

public:
    static constexpr size_t word_count = (sizeof(T) + 7) / 8;

    synth_seqlock() {
        for (slot& s : slots_) {
            s.sequence.store(0, std::memory_order_relaxed);
            for (std::atomic<uint64_t>& w : s.words) w.store(0, std::memory_order_relaxed);
        }
    }
    synth_seqlock(const synth_seqlock&) = delete;
    synth_seqlock& operator=(const synth_seqlock&) = delete;

    // Writer thread only (one writer). Wait-free: a fixed number of atomic stores.
    void publish(const T& record) {
        // The record's own bytes, read a word at a time; a last partial word is padded with
        // zeros.
        const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(&record);
        constexpr size_t full_words = sizeof(T) / 8;
        const uint32_t n = published_.load(std::memory_order_relaxed) + 1;
        slot& s = slots_[n & 1];
        const uint32_t q = s.sequence.load(std::memory_order_relaxed);
        s.sequence.store(q + 1, std::memory_order_relaxed);
        // Each word is a release store, so a reader that sees any word of this publication
        // also sees the odd sequence stored before it.
        for (size_t i = 0; i < full_words; ++i) {
            uint64_t w;
            std::memcpy(&w, bytes + 8 * i, 8);
            s.words[i].store(w, std::memory_order_release);
        }
        if constexpr (full_words < word_count) {
            uint64_t w = 0;
            std::memcpy(&w, bytes + 8 * full_words, sizeof(T) - 8 * full_words);
            s.words[full_words].store(w, std::memory_order_release);
        }
        s.sequence.store(q + 2, std::memory_order_release);
        published_.store(n, std::memory_order_release);
    }

    // Any thread. Copies the last complete publication into `out` and returns true; returns
    // false (and leaves `out` as it was) when `attempts` copies in a row were overtaken.
    bool read(T& out, int attempts = 16) const {
        unsigned char bytes[word_count * 8];
        for (int a = 0; a < attempts; ++a) {
            const uint32_t n = published_.load(std::memory_order_acquire);
            const slot& s = slots_[n & 1];
            const uint32_t q1 = s.sequence.load(std::memory_order_acquire);
            if (q1 & 1u) continue;
            // Acquire loads: the second look at the sequence cannot move before them.
            for (size_t i = 0; i < word_count; ++i) {
                const uint64_t w = s.words[i].load(std::memory_order_acquire);
                std::memcpy(bytes + 8 * i, &w, 8);
            }
            if (s.sequence.load(std::memory_order_relaxed) == q1) {
                std::memcpy(&out, bytes, sizeof(T));
                return true;
            }
        }
        return false;
    }

    // Number of publications so far (any thread).
    uint32_t publications() const { return published_.load(std::memory_order_acquire); }

private:
    struct slot {
        std::atomic<uint32_t> sequence;
        std::atomic<uint64_t> words[word_count];
    };
    slot slots_[2];
    std::atomic<uint32_t> published_{0};
};
