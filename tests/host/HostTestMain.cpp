#include "EditorSnapshot.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// VST3 hosting needs JUCE's message manager on the main thread, as in a DAW.
int main (int argc, char** argv)
{
    wavecask::host::prepareX11ForHosting();
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
