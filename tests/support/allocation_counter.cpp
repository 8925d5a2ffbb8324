/*
 * Replaces the C allocation functions: each request is counted if its thread is being watched,
 * then passed to glibc's own allocator, which also takes the blocks back in free.
 */
#include "support/allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

// Per thread, while the total below is shared: two watching threads add to one count.
thread_local bool watching = false;
std::atomic<uint64_t> allocations{0};

inline void count_one() {
    if (watching) allocations.fetch_add(1, std::memory_order_relaxed);
}

void* aligned(size_t alignment, size_t size) {
    count_one();
    // A size of 0 asks for 1 byte, so null means failure only, as posix_memalign assumes; an
    // alignment of 4 becomes 8 where pointers have 8 bytes.
    return __libc_memalign(alignment < sizeof(void*) ? sizeof(void*) : alignment, size ? size : 1);
}

}  // namespace

namespace allocation_counter {
void watch(bool on) { watching = on; }
void reset() { allocations.store(0); }
uint64_t count() { return allocations.load(); }
}  // namespace allocation_counter

extern "C" {
void* malloc(size_t size) {
    count_one();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    count_one();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    count_one();
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
void* aligned_alloc(size_t alignment, size_t size) { return aligned(alignment, size); }
void* memalign(size_t alignment, size_t size) { return aligned(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = aligned(alignment, size);
    // Failure is the return value, and *out keeps its old value.
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
}
