#include "AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
    // Keeps the compiler from eliding an allocation whose result is unused.
    int* volatile sink = nullptr;
}

// The no-allocation tests are only as good as the counter: it must see both operator new
// and the C allocator that JUCE's buffers use, and only inside its scope.
TEST (AllocationCounter, SeesNewAndMallocButOnlyInsideItsScope)
{
    long atStart = -1, afterNew = -1, afterBuffer = -1, afterFree = -1;
    std::unique_ptr<int[]> before (new int[8]);
    {
        wavecask::test::AllocationCounter counter;
        atStart = counter.count();
        sink = new int[64];
        afterNew = counter.count();
        {
            juce::AudioBuffer<float> buffer (2, 512); // allocated with malloc
            afterBuffer = counter.count();
        }
        delete[] sink;
        afterFree = counter.count();
    }
    EXPECT_EQ (atStart, 0);
    EXPECT_EQ (afterNew, 1);
    EXPECT_EQ (afterBuffer, 2);
    EXPECT_EQ (afterFree, 2); // freeing is not counted
}
