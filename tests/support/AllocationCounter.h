#pragma once

#include <atomic>
#include <cstddef>

/** Counts heap allocations made by the current thread while a ScopedAllocationCount
    lives. The test binary replaces the global operator new to feed it, so a test can
    assert that code meant for the audio thread allocates nothing. */
namespace AllocationCounter
{
    /** Allocations counted on this thread since counting was started. */
    std::size_t count() noexcept;

    struct ScopedCount
    {
        ScopedCount() noexcept;
        ~ScopedCount();
        std::size_t allocations() const noexcept;

    private:
        std::size_t start;
    };
}
