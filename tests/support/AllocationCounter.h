#pragma once

// Counts heap allocations made by the current thread while a scope is active, through a
// replaced global operator new. Used to prove that audio-thread code never allocates.
namespace wavecask::test
{

class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    long count() const noexcept;

private:
    long startCount;
};

} // namespace wavecask::test
