#include "AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <memory>

// The no-allocation tests are only as good as the counter: it must see both operator new
// and the C allocator that JUCE's buffers use.
TEST (AllocationCounter, SeesNewAndMallocButOnlyInsideItsScope)
{
    std::unique_ptr<int[]> before (new int[8]);
    wavecask::test::AllocationCounter counter;
    EXPECT_EQ (counter.count(), 0);

    std::unique_ptr<int[]> array (new int[64]);
    EXPECT_EQ (counter.count(), 1);

    juce::AudioBuffer<float> buffer (2, 512); // allocated with malloc
    EXPECT_EQ (counter.count(), 2);
    array.reset();
    EXPECT_EQ (counter.count(), 2); // freeing is not counted
}
