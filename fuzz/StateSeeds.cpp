// Writes the state fuzzer's seed corpus: real blobs saved from the processor after
// applying programs of every engine, plus a few edited ones.
//   wavecask-fuzz-state-seeds <folder>
#include "FactoryPresets.h"
#include "WavecaskProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    auto save = [&folder] (wavecask::WavecaskProcessor& p, const juce::String& name) {
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        folder.getChildFile (name + ".bin").replaceWithData (blob.getData(), blob.getSize());
        std::printf ("%s.bin (%d bytes)\n", name.toRawUTF8(), static_cast<int> (blob.getSize()));
    };

    wavecask::WavecaskProcessor p;
    save (p, "defaults");

    // The first program of every engine.
    int lastEngine = -1;
    for (int i = 0; i < wavecask::numFactoryPresets; ++i)
    {
        const int engine = wavecask::factoryPresets()[static_cast<size_t> (i)].engine;
        if (engine == lastEngine)
            continue;
        lastEngine = engine;
        p.setCurrentProgram (i);
        save (p, "program_" + juce::String (i).paddedLeft ('0', 3));
    }

    // A program with the frame and EQ moved to their ends.
    p.setCurrentProgram (wavecask::numFactoryPresets - 1);
    for (auto id : { "eq1_gain", "eq3_gain", "output" })
        if (auto* param = p.getValueTreeState().getParameter (id))
            param->setValueNotifyingHost (1.0f);
    for (auto id : { "eq2_gain", "width", "eq2_q" })
        if (auto* param = p.getValueTreeState().getParameter (id))
            param->setValueNotifyingHost (0.0f);
    save (p, "program_last_edited");
    return 0;
}
