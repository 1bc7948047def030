#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>

// glibc's own allocator entry points; the definitions below take the place of malloc and friends for the
// whole process (the executable's symbols come first) and forward to them.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

inline void Count()
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" {
void* malloc(size_t size)
{
    Count();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    Count();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size)
{
    Count();
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size)
{
    Count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    Count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, size_t alignment, size_t size)
{
    Count();
    void* pointer = __libc_memalign(alignment, size);
    if (!pointer)
        return 12; // ENOMEM
    *result = pointer;
    return 0;
}
void free(void* pointer)
{
    __libc_free(pointer);
}
}

namespace AllocationCounter {
void Start()
{
    g_allocations = 0;
    g_counting = true;
}
uint64_t Stop()
{
    g_counting = false;
    return g_allocations.load();
}
} // namespace AllocationCounter
