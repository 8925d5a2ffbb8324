// Lock-free hand-offs between exactly two threads: a triple buffer that always gives the
// reader the newest complete value the writer published, and a ring of small records from
// one producer to one consumer. Neither blocks, allocates or makes a system call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The writer fills writeBuffer() and publishes it; the reader calls update() and then reads
// readBuffer(), which stays untouched by the writer until the reader's next update().
template <typename T>
class zorna_triple_buffer {
public:
    T& writeBuffer() { return slots_[back_]; }
    // Makes the write buffer the newest value; the writer gets another buffer to fill.
    void publish() { back_ = middle_.exchange(uint8_t(back_ | kFresh), std::memory_order_acq_rel) & kIndex; }

    // Takes the newest published value, if there is one the reader has not seen; returns
    // whether readBuffer() changed.
    bool update() {
        if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return false;
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        return true;
    }
    T& readBuffer() { return slots_[front_]; }
    const T& readBuffer() const { return slots_[front_]; }

private:
    static constexpr uint8_t kIndex = 3;
    static constexpr uint8_t kFresh = 4;
    T slots_[3];
    uint8_t front_ = 0;  // the reader's
    uint8_t back_ = 1;   // the writer's
    std::atomic<uint8_t> middle_{2};
};

// Records of a kind number and up to kMaxPayload bytes, in order, from one producer thread
// to one consumer thread. A record that does not fit is refused whole.
template <size_t Capacity>
class zorna_record_ring {
    static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    static constexpr size_t kMaxPayload = 1024;

    bool push(uint16_t kind, const void* payload, size_t size) {
        if (size > kMaxPayload) return false;
        const uint32_t head = head_.load(std::memory_order_relaxed);
        const uint32_t tail = tail_.load(std::memory_order_acquire);
        const size_t need = kHeader + size;
        if (Capacity - (size_t)(head - tail) < need) return false;
        const unsigned char header[kHeader] = {(unsigned char)(kind & 0xFF), (unsigned char)(kind >> 8),
                                               (unsigned char)(size & 0xFF), (unsigned char)(size >> 8)};
        write(head, header, kHeader);
        write(head + kHeader, payload, size);
        head_.store(head + (uint32_t)need, std::memory_order_release);
        return true;
    }

    // Takes the oldest record into `payload` (room for kMaxPayload bytes); false when empty.
    bool pop(uint16_t& kind, void* payload, size_t& size) {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        const uint32_t head = head_.load(std::memory_order_acquire);
        if (head == tail) return false;
        unsigned char header[kHeader];
        read(tail, header, kHeader);
        kind = (uint16_t)(header[0] | (header[1] << 8));
        size = (size_t)(header[2] | (header[3] << 8));
        read(tail + kHeader, payload, size);
        tail_.store(tail + (uint32_t)(kHeader + size), std::memory_order_release);
        return true;
    }

    bool empty() const {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }

private:
    static constexpr size_t kHeader = 4;

    void write(uint32_t at, const void* from, size_t size) {
        if (size == 0) return;
        const auto* src = static_cast<const unsigned char*>(from);
        const size_t start = at & (Capacity - 1);
        const size_t first = size < Capacity - start ? size : Capacity - start;
        std::memcpy(bytes_ + start, src, first);
        std::memcpy(bytes_, src + first, size - first);
    }
    void read(uint32_t at, void* to, size_t size) const {
        if (size == 0) return;
        auto* dst = static_cast<unsigned char*>(to);
        const size_t start = at & (Capacity - 1);
        const size_t first = size < Capacity - start ? size : Capacity - start;
        std::memcpy(dst, bytes_ + start, first);
        std::memcpy(dst + first, bytes_, size - first);
    }

    unsigned char bytes_[Capacity]{};  // written here, so that its pages are in place
    std::atomic<uint32_t> head_{0};  // written by the producer
    std::atomic<uint32_t> tail_{0};  // written by the consumer
};
