// Counts the allocations of one thread. A test program that links allocation_counter.cpp has
// the C library's allocation functions replaced by counting ones (operator new ends in malloc
// too), so it must not be a sanitizer build, which brings an allocator of its own.
#pragma once

#include <cstdint>

namespace allocation_counter {

// Starts or stops counting the allocations of the calling thread.
void watch(bool on);
void reset();
uint64_t count();

// Counts the calling thread's allocations while it lives, from zero.
struct Window {
    Window() {
        reset();
        watch(true);
    }
    ~Window() { watch(false); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
};

}  // namespace allocation_counter
