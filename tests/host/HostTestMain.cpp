#include "EditorSnapshot.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

// VST3 hosting needs JUCE's message manager on the main thread, as in a DAW.
int main (int argc, char** argv)
{
    wavecask::host::prepareX11ForHosting();
    // The plug-in's update check keeps its files in the user's configuration folder: give
    // it a private one, so the tests never touch the real one.
    char folder[] = "/tmp/wavecask-host-tests-XXXXXX";
    if (mkdtemp (folder) != nullptr)
        setenv ("XDG_CONFIG_HOME", folder, 1);
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
