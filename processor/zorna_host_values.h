// The bytes of the current patch that the host automates, shared between the host's threads,
// the audio thread and the message side without a lock.
//
// Each automated byte has a cell: the byte as the host sees it, and a flag that says the host
// wrote it and the message side has not taken the write into the state yet. The host may
// write from any thread (the VST3 wrapper writes on the audio thread during playback); a
// write is one compare-and-swap and one fetch-or, and it never allocates, locks or waits.
//
//  * The audio thread takes the cells the host wrote since it last looked (takeWritten) and
//    puts their bytes into its own copy of the patch before each engine block. When it takes
//    a new patch from the message side, it lays every cell over it: a cell is never older
//    than the patch the message side published after it last synchronised the cells.
//  * The message side (one thread) synchronises the cells with the state's patch (sync):
//    a written cell gives its byte to the state; every other cell takes the state's byte, so
//    that edits, undo, program changes and restores reach the host's view. Only the message
//    side clears a written flag, and a cell it finds unwritten can become written only by a
//    host write, so its compare-and-swap cannot take back a write it has not seen.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

template <size_t Count>
class zorna_host_values {
    static_assert(Count <= 64, "one bit per cell");

public:
    static constexpr size_t kCount = Count;

    // Before any other thread can reach the cells.
    void reset(size_t i, uint8_t byte) { cells_[i].store(byte, std::memory_order_relaxed); }

    // Any thread.
    uint8_t byte(size_t i) const { return uint8_t(cells_[i].load(std::memory_order_acquire) & 0xFF); }

    // Any thread: the host's write of cell i. False when the cell already holds the byte.
    bool write(size_t i, uint8_t b) {
        uint16_t w = cells_[i].load(std::memory_order_relaxed);
        do {
            if ((w & 0xFF) == b) return false;
        } while (!cells_[i].compare_exchange_weak(w, uint16_t(b | kWritten), std::memory_order_acq_rel,
                                                  std::memory_order_relaxed));
        audioWritten_.fetch_or(uint64_t(1) << i, std::memory_order_release);
        return true;
    }

    // Audio thread: the cells the host wrote since the last call, one bit each.
    uint64_t takeWritten() {
        if (audioWritten_.load(std::memory_order_relaxed) == 0) return 0;
        return audioWritten_.exchange(0, std::memory_order_acquire);
    }

    // Message side: `bytes[k]` points at the state's byte of cell k. Written cells give their
    // byte to the state, the others take the state's byte. Returns the cells whose write
    // changed the state's byte; `written`, when given, receives every cell the host wrote.
    uint64_t sync(unsigned char* const* bytes, uint64_t* written = nullptr) {
        uint64_t changed = 0, taken = 0;
        for (size_t i = 0; i < Count; ++i) {
            unsigned char& target = *bytes[i];
            uint16_t w = cells_[i].load(std::memory_order_acquire);
            for (;;) {
                if (w & kWritten) {
                    if (!cells_[i].compare_exchange_weak(w, uint16_t(w & 0xFF), std::memory_order_acq_rel,
                                                         std::memory_order_acquire))
                        continue;
                    taken |= uint64_t(1) << i;
                    if (target != (w & 0xFF)) {
                        target = (unsigned char)(w & 0xFF);
                        changed |= uint64_t(1) << i;
                    }
                    break;
                }
                if ((w & 0xFF) == target) break;
                // Fails only when a host write came in meanwhile; that write then wins.
                if (cells_[i].compare_exchange_weak(w, uint16_t(target), std::memory_order_acq_rel,
                                                    std::memory_order_acquire))
                    break;
            }
        }
        if (written != nullptr) *written = taken;
        return changed;
    }

private:
    static constexpr uint16_t kWritten = 0x100;
    std::atomic<uint16_t> cells_[Count]{};
    std::atomic<uint64_t> audioWritten_{0};
};
