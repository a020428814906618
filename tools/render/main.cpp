// wavecask-render: a command-line VST3 host for the built bundle.

#include "EditorSnapshot.h"
#include "RenderCommands.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    wavecask::host::prepareX11ForHosting();
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return wavecask::host::runCommand (args, std::cout, std::cerr);
}
