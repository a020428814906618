#include "AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
    thread_local long allocations = 0;
    thread_local int activeCounters = 0;

    inline void noteAllocation() noexcept
    {
        if (activeCounters > 0)
            ++allocations;
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define WAVECASK_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define WAVECASK_SANITIZER_RUNTIME 1
 #endif
#endif

#if defined(WAVECASK_SANITIZER_RUNTIME)

// A sanitizer owns malloc and operator new; it calls these hooks on every allocation.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
    void onAllocation (const volatile void*, std::size_t) { noteAllocation(); }
    void onFree (const volatile void*) {}

    const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onFree);
}

#else

// JUCE's own buffers use malloc directly, so the count is taken at the C allocator, which
// glibc lets a program wrap; operator new goes through malloc too.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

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
        return *out != nullptr ? 0 : 12; // ENOMEM
    }
    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }
}

#endif

namespace wavecask::test
{

AllocationCounter::AllocationCounter() : startCount (allocations) { ++activeCounters; }
AllocationCounter::~AllocationCounter() { --activeCounters; }
long AllocationCounter::count() const noexcept { return allocations - startCount; }

} // namespace wavecask::test
