#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The processor and editor need JUCE's message manager, as inside a host.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
