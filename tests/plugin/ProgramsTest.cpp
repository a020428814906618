/*
 * Selects presets through the processor's program interface and reads raw parameter values back to
 * see which ones moved. Each test that needs a processor builds its own, so nothing carries over
 * between tests. The usual order is to move parameters off their defaults, choose a program, then
 * check three groups: values the preset sets, values it returns to defaults, and values it leaves
 * alone.
 */
#include "FactoryPresets.h"
#include "ProcessorTestUtils.h"
#include "Programs.h"

#include <gtest/gtest.h>

using namespace wavecask;
using namespace wavecask::test;

TEST (Programs, CountNamesAndOutOfRange)
{
    WavecaskProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 152);
    EXPECT_EQ (processor.getProgramName (0), "Chorus / 70s Compact Chorus / Pedal / Classic Pedal Chorus");
    EXPECT_EQ (processor.getProgramName (151), "Auto Filter / 70s Synth Filter / LFO / Stereo Filter Swirl");
    EXPECT_EQ (processor.getProgramName (123), "Freq Shift / 70s Frequency Shifter / Inharmonic / Up 50 Hz");
    // The valid indices run from 0 to 151, so -1 and 152 are the nearest misses on either side.
    // Both answer with an empty string, which is why the loop below insists that no real preset
    // has an empty name.
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (processor.getProgramName (152), "");
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        EXPECT_TRUE (processor.getProgramName (i).isNotEmpty()) << i;
}

TEST (Programs, EnginePrefixRule)
{
    struct Case { const char* id; int engine; };
    // A match needs a known two-letter prefix followed by a capital: "chRate" gives 0, while "ch"
    // ends too soon, "chorus" goes on in lower case and "fs1" goes on with a digit.
    const Case cases[] = { { "chRate", 0 }, { "flMode", 1 }, { "phStages", 2 }, { "trCrossover", 3 }, { "roSpeed", 4 },
                           { "vbDepth", 5 }, { "rmCarrier", 6 }, { "fsShift", 7 }, { "dbMode", 8 }, { "afEnvAttack", 9 },
                           { "ch", -1 }, { "chorus", -1 }, { "engine", -1 }, { "eq1_freq", -1 }, { "mix", -1 },
                           { "sync", -1 }, { "syncNote", -1 }, { "fs1", -1 }, { "dbm", -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (Programs::enginePrefixIndex (c.id), c.engine) << c.id;
}

TEST (Programs, ApplyingAPresetSetsOnlyWhatItShould)
{
    WavecaskProcessor processor;
    // Tweaks that a chorus preset must leave alone, and ones it must undo.
    setParam (processor, "flRate", 3.3f);
    setParam (processor, "output", -4.0f);
    setParam (processor, "eq1_gain", 5.0f);
    setParam (processor, "syncNote", 3.0f);
    setParam (processor, "chVoices", 3.0f);
    setParam (processor, "chSpread", 90.0f);
    setParam (processor, "sync", 1.0f);
    setParam (processor, "width", 180.0f);
    // Starting on engine 6 makes the preset's switch to engine 0 visible.
    setParam (processor, "engine", 6.0f);

    processor.setCurrentProgram (0);
    EXPECT_EQ (processor.currentProgramIndex(), 0);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.currentEngine(), 0);
    EXPECT_NEAR (rawValue (processor, "flRate"), 3.3f, 1e-5f);
    EXPECT_FLOAT_EQ (rawValue (processor, "output"), -4.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "eq1_gain"), 5.0f);
    // The note value survives although "sync" itself is switched off by the preset.
    EXPECT_FLOAT_EQ (rawValue (processor, "syncNote"), 3.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "chVoices"), 1.0f);  // back to its default
    EXPECT_FLOAT_EQ (rawValue (processor, "chSpread"), 50.0f); // back to its default
    EXPECT_FLOAT_EQ (rawValue (processor, "sync"), 0.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "width"), 100.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "chMode"), 0.0f);
    EXPECT_NEAR (rawValue (processor, "chRate"), 0.9f, 1e-5f);
    EXPECT_FLOAT_EQ (rawValue (processor, "chDepth"), 55.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "chNoise"), 8.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "mix"), 50.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "presetTrim"), 5.5f);
}

TEST (Programs, LaterPresetReturnsUnlistedParametersToDefaults)
{
    WavecaskProcessor processor;
    processor.setCurrentProgram (142); // Funk Envelope lists afEnvAmount 80
    EXPECT_FLOAT_EQ (rawValue (processor, "afEnvAmount"), 80.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "presetTrim"), 12.5f);
    // Both presets use the auto filter, so the 80 left by the first would leak into the second if
    // unlisted parameters were not reset.
    processor.setCurrentProgram (145); // Rocking Wah does not
    EXPECT_FLOAT_EQ (rawValue (processor, "afEnvAmount"), 0.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "afType"), 3.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "presetTrim"), 11.5f);
}

TEST (Programs, InvalidIndicesChangeNothing)
{
    WavecaskProcessor processor;
    // 2.0 is away from the default of 0.8, so a reset would show as well as a preset value.
    setParam (processor, "chRate", 2.0f);
    for (int index : { -1, 152, 1000, -50 })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.currentProgramIndex(), -1);
        EXPECT_NEAR (rawValue (processor, "chRate"), 2.0f, 1e-5f);
    }
    // With no program chosen the internal index is -1, but the host is told 0, which is a valid
    // index.
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "Chorus / 70s Compact Chorus / Pedal / Classic Pedal Chorus");
}

TEST (Programs, HostHearsOfEveryChange)
{
    struct Recorder : juce::AudioProcessorListener
    {
        juce::StringArray changed;
        juce::AudioProcessor* processor = nullptr;
        void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float) override
        {
            // The listener receives a position in the parameter list, which is turned into an ID
            // here; repeated notices for one parameter collapse into a single entry.
            changed.addIfNotAlreadyThere (dynamic_cast<juce::RangedAudioParameter*> (p->getParameters()[index])->getParameterID());
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } recorder;

    WavecaskProcessor processor;
    setParam (processor, "engine", 4.0f);
    // Listening starts after the engine was set to 4, so that setup change is not recorded as the
    // preset's work.
    processor.addListener (&recorder);
    processor.setCurrentProgram (30);
    processor.removeListener (&recorder);
    for (auto id : { "engine", "flMode", "flRate", "flDepth", "flManual", "flFeedback", "flStereo", "mix", "presetTrim" })
        EXPECT_TRUE (recorder.changed.contains (id)) << id;
    // A parameter of another engine and one that presets leave alone must not be announced to the
    // host.
    EXPECT_FALSE (recorder.changed.contains ("chRate"));
    EXPECT_FALSE (recorder.changed.contains ("output"));
}
