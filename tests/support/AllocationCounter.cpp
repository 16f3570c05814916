/*
 * Counts heap allocations per thread for tests: without a sanitizer by replacing glibc's malloc
 * family, and under one only in the replaced global operator new and new[]. Every replaced
 * operator new gets its memory from malloc or aligned_alloc, and every operator delete returns it
 * through std::free, so allocation and release stay matched in both builds. A ScopedCount raises a
 * thread-local depth while it lives. noteAllocation adds to the thread's running total only while
 * that depth is positive, and the scope reports how much the total grew since it was built.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// Allocations are counted where they reach the C allocator, so that JUCE's own buffers
// (HeapBlock calls malloc directly) count as well as operator new. Under a sanitizer,
// which owns malloc itself, only operator new is counted.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define BRASQUET_COUNT_IN_OPERATOR_NEW 1
#else
 #define BRASQUET_COUNT_IN_OPERATOR_NEW 0
#endif

namespace
{
// Number of ScopedCount objects alive on this thread. Scopes may nest, and counting stops only
// when the outermost one ends.
thread_local int countingDepth = 0;
// A running total that is never reset; each scope subtracts the value it saw when it was built.
thread_local std::size_t allocationsOnThisThread = 0;

inline void noteAllocation() noexcept
{
    if (countingDepth > 0)
        ++allocationsOnThisThread;
}

void* allocate (std::size_t size)
{
    // Without a sanitizer the malloc replacements below already count, so counting here as well
    // would count each new twice.
    if (BRASQUET_COUNT_IN_OPERATOR_NEW)
        noteAllocation();

    // A zero-byte request asks for one byte, so each new still returns a distinct non-null
    // pointer.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (BRASQUET_COUNT_IN_OPERATOR_NEW)
        noteAllocation();

    const auto a = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at alignment 64
    // become (100 + 63) / 64 * 64 = 128, and 0 bytes become 64.
    const auto rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;

    if (auto* p = std::aligned_alloc (a, rounded))
        return p;

    throw std::bad_alloc();
}
} // namespace

#if ! BRASQUET_COUNT_IN_OPERATOR_NEW
// glibc's own entry points: the replacements below count, then hand over to them.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

// realloc counts even when it shrinks a block, and free counts nothing.
void* malloc (std::size_t size) { noteAllocation(); return __libc_malloc (size); }
void* calloc (std::size_t count, std::size_t size) { noteAllocation(); return __libc_calloc (count, size); }
void* realloc (void* p, std::size_t size) { noteAllocation(); return __libc_realloc (p, size); }
void free (void* p) { __libc_free (p); }
void* memalign (std::size_t alignment, std::size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
void* aligned_alloc (std::size_t alignment, std::size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : ENOMEM;
}
}
#endif

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace AllocationCounter
{
std::size_t count() noexcept { return allocationsOnThisThread; }

ScopedCount::ScopedCount() noexcept : start (allocationsOnThisThread) { ++countingDepth; }
ScopedCount::~ScopedCount() { --countingDepth; }
std::size_t ScopedCount::allocations() const noexcept { return allocationsOnThisThread - start; }
} // namespace AllocationCounter
