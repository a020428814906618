/*
 * Counts heap allocations per thread by intercepting the C allocator, or by the sanitizer
 * runtime's malloc hook where that runtime owns the allocator. Either route ends in
 * noteAllocation, which raises a thread-local total only while that thread has a live
 * AllocationCounter. A counter remembers the total at its construction and reports the growth
 * since, so nested counters work, and it must be created, read and destroyed on the thread it
 * measures.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// JUCE's own buffers use malloc directly, so the count is taken at the C allocator where
// glibc lets us wrap it. Sanitizer builds own malloc and operator new themselves (the
// thread sanitizer's cannot even be replaced); there the allocator's hook counts.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define WAVECASK_COUNT_IN_SANITIZER_HOOK 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define WAVECASK_COUNT_IN_SANITIZER_HOOK 1
 #endif
#endif

namespace
{
    thread_local long allocations = 0;
    thread_local int activeCounters = 0;

    // Touches nothing but two thread-local integers, so it cannot allocate and re-enter the
    // wrappers that call it.
    inline void noteAllocation() noexcept
    {
        if (activeCounters > 0)
            ++allocations;
    }
}

#if defined(WAVECASK_COUNT_IN_SANITIZER_HOOK)
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t), void (*) (const volatile void*));

namespace
{
    void countMalloc (const volatile void*, std::size_t) { noteAllocation(); }
    void ignoreFree (const volatile void*) {}
    // The initialiser exists for its call: the hooks go in when this file's globals are
    // initialised, and the result is not used.
    [[maybe_unused]] const int hooks = __sanitizer_install_malloc_and_free_hooks (countMalloc, ignoreFree);
}
#else
extern "C"
{
    // glibc's own entry points. The wrappers below must forward to these, since calling malloc
    // from malloc would recurse without end.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }
    void* calloc (std::size_t n, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, std::size_t size)
    {
        // Counts one allocation per call, even when the block is resized in place or shrunk.
        noteAllocation();
        return __libc_realloc (p, size);
    }
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }
    int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, size);
        // posix_memalign reports failure through its return value, not through a null result
        // alone.
        return *out != nullptr ? 0 : 12; // ENOMEM
    }
    // The older aligned allocators, which libraries such as FFTW still call.
    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }
    void* valloc (std::size_t size)
    {
        noteAllocation();
        return __libc_valloc (size);
    }
    void* pvalloc (std::size_t size)
    {
        noteAllocation();
        return __libc_pvalloc (size);
    }
}

namespace
{
    void* allocate (std::size_t size)
    {
        // operator new must give a non-null pointer even for zero bytes, while malloc (0) may
        // return null, hence the 1. The malloc above does the counting; noting it here too would
        // count each new twice.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        const auto a = static_cast<std::size_t> (alignment);
        // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100
        // bytes at alignment 64 gives 163 / 64 * 64 = 128.
        if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
            return p;
        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Every form of delete can end in free, because glibc's free also takes blocks from its aligned
// allocators.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif

namespace wavecask::test
{

// With the total at 7 on entry and two allocations in the scope, count() gives 9 - 7 = 2.
AllocationCounter::AllocationCounter() : startCount (allocations) { ++activeCounters; }
AllocationCounter::~AllocationCounter() { --activeCounters; }
long AllocationCounter::count() const noexcept { return allocations - startCount; }

} // namespace wavecask::test
