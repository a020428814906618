/*
 * Pins down what a host sees of the plugin's parameters: their order, IDs, names, ranges,
 * defaults, choice lists and texts. A table of expected rows is compared with the parameters of a
 * fresh processor, and further tables drive the text formatter and parser directly. The range
 * tests check how normalised positions from 0 to 1 map to plain values, and the last test joins
 * both sides by sending shown texts back through each float parameter. Tests that need a processor
 * build their own, so a value changed in one cannot reach another.
 */
#include "ParamLayout.h"
#include "ParamText.h"
#include "WavecaskProcessor.h"

#include <gtest/gtest.h>

using namespace wavecask;

namespace
{
    // One row per parameter, in the order the processor lists them. For a choice, min, max and
    // defaultValue are indices, so max is the number of entries minus one: "engine" has ten
    // entries and max 9. For a bool they are 0 and 1. kind selects the parameter class that the
    // test expects.
    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        const char* kind;
        float min, max, defaultValue;
        const char* label;
    };

    // What a host must see, row by row.
    const ExpectedParameter expectedParameters[] = {
        { "engine", "Engine", "choice", 0, 9, 0, "" },
        { "chMode", "Chorus Mode", "choice", 0, 5, 1, "" },
        { "chRate", "Chorus Rate", "float", 0.05, 10, 0.8, "Hz" },
        { "chDepth", "Chorus Depth", "float", 0, 100, 50, "%" },
        { "chDelay", "Chorus Delay", "float", 1, 40, 7, "ms" },
        { "chVoices", "Chorus Voices", "choice", 0, 3, 1, "" },
        { "chSpread", "Chorus Spread", "float", 0, 100, 50, "%" },
        { "chFeedback", "Chorus Feedback", "float", -90, 90, 0, "%" },
        { "chTone", "Chorus Tone", "float", 0, 100, 70, "%" },
        { "chDrive", "Chorus Drive", "float", 0, 100, 0, "%" },
        { "chNoise", "Chorus Noise", "float", 0, 100, 0, "%" },
        { "chShape", "Chorus Shape", "choice", 0, 1, 1, "" },
        { "flMode", "Flanger Mode", "choice", 0, 3, 1, "" },
        { "flRate", "Flanger Rate", "float", 0.02, 10, 0.25, "Hz" },
        { "flDepth", "Flanger Depth", "float", 0, 100, 70, "%" },
        { "flManual", "Flanger Manual", "float", 0.1, 15, 2, "ms" },
        { "flFeedback", "Flanger Feedback", "float", -98, 98, 50, "%" },
        { "flShape", "Flanger Shape", "choice", 0, 2, 1, "" },
        { "flStereo", "Flanger Stereo", "float", 0, 100, 25, "%" },
        { "flTone", "Flanger Tone", "float", 0, 100, 100, "%" },
        { "flDrive", "Flanger Drive", "float", 0, 100, 0, "%" },
        { "phMode", "Phaser Mode", "choice", 0, 2, 0, "" },
        { "phStages", "Phaser Stages", "choice", 0, 5, 1, "" },
        { "phRate", "Phaser Rate", "float", 0.02, 10, 0.5, "Hz" },
        { "phDepth", "Phaser Depth", "float", 0, 100, 80, "%" },
        { "phCenter", "Phaser Center", "float", 100, 4000, 700, "Hz" },
        { "phFeedback", "Phaser Feedback", "float", -95, 95, 30, "%" },
        { "phSpread", "Phaser Spread", "float", 0, 100, 0, "%" },
        { "phShape", "Phaser Shape", "choice", 0, 1, 0, "" },
        { "phStereo", "Phaser Stereo", "float", 0, 100, 25, "%" },
        { "trType", "Tremolo Type", "choice", 0, 4, 0, "" },
        { "trRate", "Tremolo Rate", "float", 0.1, 20, 4, "Hz" },
        { "trDepth", "Tremolo Depth", "float", 0, 100, 60, "%" },
        { "trShape", "Tremolo Shape", "choice", 0, 5, 0, "" },
        { "trSmooth", "Tremolo Smooth", "float", 0, 100, 30, "%" },
        { "trStereo", "Tremolo Stereo", "float", 0, 100, 0, "%" },
        { "trCrossover", "Tremolo Crossover", "float", 200, 2000, 700, "Hz" },
        { "trDrive", "Tremolo Drive", "float", 0, 100, 0, "%" },
        { "roSpeed", "Rotary Speed", "choice", 0, 2, 0, "" },
        { "roHornSlow", "Rotary Horn Slow", "float", 0.3, 2, 0.8, "Hz" },
        { "roHornFast", "Rotary Horn Fast", "float", 4, 9, 6.7, "Hz" },
        { "roDrumSlow", "Rotary Drum Slow", "float", 0.2, 2, 0.7, "Hz" },
        { "roDrumFast", "Rotary Drum Fast", "float", 3, 8, 5.8, "Hz" },
        { "roRamp", "Rotary Ramp", "float", 0.25, 4, 1, "x" },
        { "roBalance", "Rotary Balance", "float", -100, 100, 0, "%" },
        { "roMicDistance", "Rotary Mic Distance", "float", 0, 100, 50, "%" },
        { "roMicSpread", "Rotary Mic Spread", "float", 0, 100, 70, "%" },
        { "roDrive", "Rotary Drive", "float", 0, 100, 20, "%" },
        { "roCrossover", "Rotary Crossover", "float", 500, 1200, 800, "Hz" },
        { "vbType", "Vibrato Type", "choice", 0, 2, 0, "" },
        { "vbRate", "Vibrato Rate", "float", 0.1, 14, 5, "Hz" },
        { "vbDepth", "Vibrato Depth", "float", 0, 100, 25, "ct" },
        { "vbShape", "Vibrato Shape", "choice", 0, 2, 0, "" },
        { "vbDrift", "Vibrato Drift", "float", 0, 100, 0, "%" },
        { "vbStereo", "Vibrato Stereo", "float", 0, 100, 0, "%" },
        { "vbTone", "Vibrato Tone", "float", 0, 100, 100, "%" },
        { "rmMode", "Ring Mod Mode", "choice", 0, 1, 0, "" },
        { "rmCarrier", "Ring Mod Carrier", "float", 1, 5000, 440, "Hz" },
        { "rmWave", "Ring Mod Wave", "choice", 0, 2, 0, "" },
        { "rmDepth", "Ring Mod Depth", "float", 0, 100, 100, "%" },
        { "rmLfoRate", "Ring Mod LFO Rate", "float", 0.05, 10, 0.5, "Hz" },
        { "rmLfoDepth", "Ring Mod LFO Depth", "float", 0, 100, 0, "%" },
        { "rmStereo", "Ring Mod Stereo", "float", 0, 100, 0, "%" },
        { "rmTone", "Ring Mod Tone", "float", 0, 100, 100, "%" },
        { "rmDrive", "Ring Mod Drive", "float", 0, 100, 0, "%" },
        { "fsShift", "Freq Shift Amount", "float", -2000, 2000, 3, "Hz" },
        { "fsMode", "Freq Shift Mode", "choice", 0, 2, 0, "" },
        { "fsFeedback", "Freq Shift Feedback", "float", 0, 95, 0, "%" },
        { "fsDelay", "Freq Shift Delay", "float", 0, 500, 0, "ms" },
        { "fsLfoRate", "Freq Shift LFO Rate", "float", 0.02, 10, 0.2, "Hz" },
        { "fsLfoDepth", "Freq Shift LFO Depth", "float", 0, 500, 0, "Hz" },
        { "fsTone", "Freq Shift Tone", "float", 0, 100, 100, "%" },
        { "dbMode", "Doubler Mode", "choice", 0, 1, 0, "" },
        { "dbDetune", "Doubler Detune", "float", 0, 50, 9, "ct" },
        { "dbDelay", "Doubler Delay", "float", 0, 50, 12, "ms" },
        { "dbSpread", "Doubler Spread", "float", 0, 100, 30, "%" },
        { "dbMod", "Doubler Mod", "float", 0, 100, 30, "%" },
        { "dbTone", "Doubler Tone", "float", 0, 100, 100, "%" },
        { "afType", "Auto Filter Type", "choice", 0, 3, 0, "" },
        { "afSlope", "Auto Filter Slope", "choice", 0, 1, 0, "" },
        { "afCutoff", "Auto Filter Cutoff", "float", 50, 12000, 800, "Hz" },
        { "afReso", "Auto Filter Resonance", "float", 0, 100, 40, "%" },
        { "afRange", "Auto Filter Range", "float", 0, 6, 3, "oct" },
        { "afLfoDepth", "Auto Filter LFO Depth", "float", 0, 100, 60, "%" },
        { "afRate", "Auto Filter LFO Rate", "float", 0.02, 20, 1, "Hz" },
        { "afShape", "Auto Filter LFO Shape", "choice", 0, 5, 0, "" },
        { "afEnvAmount", "Auto Filter Envelope", "float", -100, 100, 0, "%" },
        { "afEnvAttack", "Auto Filter Env Attack", "float", 1, 100, 5, "ms" },
        { "afEnvRelease", "Auto Filter Env Release", "float", 10, 1000, 150, "ms" },
        { "afStereo", "Auto Filter LFO Stereo", "float", 0, 100, 0, "%" },
        { "afDrive", "Auto Filter Drive", "float", 0, 100, 0, "%" },
        { "sync", "Sync", "bool", 0, 1, 0, "" },
        { "syncNote", "Note", "choice", 0, 21, 11, "" },
        { "presetTrim", "Preset Trim", "float", -24, 24, 0, "dB" },
        { "width", "Width", "float", 0, 200, 100, "%" },
        { "mix", "Mix", "float", 0, 100, 50, "%" },
        { "output", "Output", "float", -24, 12, 0, "dB" },
        { "eq1_on", "EQ 1 On", "bool", 0, 1, 1, "" },
        { "eq1_type", "EQ 1 Type", "choice", 0, 1, 1, "" },
        { "eq1_freq", "EQ 1 Freq", "float", 20, 20000, 150, "Hz" },
        { "eq1_gain", "EQ 1 Gain", "float", -18, 18, 0, "dB" },
        { "eq1_q", "EQ 1 Q", "float", 0.1, 10, 0.707, "" },
        { "eq2_on", "EQ 2 On", "bool", 0, 1, 1, "" },
        { "eq2_type", "EQ 2 Type", "choice", 0, 1, 0, "" },
        { "eq2_freq", "EQ 2 Freq", "float", 20, 20000, 1200, "Hz" },
        { "eq2_gain", "EQ 2 Gain", "float", -18, 18, 0, "dB" },
        { "eq2_q", "EQ 2 Q", "float", 0.1, 10, 0.707, "" },
        { "eq3_on", "EQ 3 On", "bool", 0, 1, 1, "" },
        { "eq3_type", "EQ 3 Type", "choice", 0, 1, 1, "" },
        { "eq3_freq", "EQ 3 Freq", "float", 20, 20000, 7000, "Hz" },
        { "eq3_gain", "EQ 3 Gain", "float", -18, 18, 0, "dB" },
        { "eq3_q", "EQ 3 Q", "float", 0.1, 10, 0.707, "" },    };

    // getDefaultValue returns the normalised default, so it has to be mapped back before it can be
    // compared with a table row: syncNote's default index 11 on a range of 0 to 21 is held as 11 /
    // 21, about 0.524.
    float plainDefault (const juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getDefaultValue()); }
}

TEST (ParameterLayout, HostSeesEveryParameterInOrderWithItsRangeDefaultAndLabel)
{
    WavecaskProcessor processor;
    const auto& parameters = processor.getParameters();
    // Both sizes are asserted before the loop, because it uses one index for the two lists; with
    // different lengths it would read past the end of the table. A new parameter needs a row at
    // the matching place and a new count here.
    ASSERT_EQ (parameters.size(), 112);
    ASSERT_EQ (std::size (expectedParameters), 112u);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        // The lines below dereference p, so a parameter of another class has to stop the test
        // here.
        ASSERT_NE (p, nullptr);
        // Adds the row's ID to any failure message from the rest of this pass.
        SCOPED_TRACE (e.id);
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getLabel(), e.label);
        EXPECT_EQ (p->getVersionHint(), 1);

        const juce::String kind (e.kind);
        if (kind == "choice")
            EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr);
        else if (kind == "bool")
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr);
        else
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);

        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, e.min);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, e.max);
        // The default has been through the mapping to 0 to 1 and back, so it may be slightly off.
        // The tolerance is relative above 1 and absolute below: 0.07 for a default of 7000, but
        // 1e-5 for 0.25.
        EXPECT_NEAR (plainDefault (*p), e.defaultValue, 1e-5f * std::max (1.0f, std::abs (e.defaultValue)));
        // A fresh processor holds every default.
        EXPECT_NEAR (*processor.getValueTreeState().getRawParameterValue (e.id), e.defaultValue,
                     1e-5f * std::max (1.0f, std::abs (e.defaultValue)));
    }
}

TEST (ParameterLayout, ChoiceListsAndEngineNames)
{
    WavecaskProcessor processor;
    auto& state = processor.getValueTreeState();
    // The cast result is used unchecked, so id must name a choice parameter; a float, a bool or an
    // unknown ID would give a null pointer here.
    auto choices = [&] (const char* id) { return dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (id))->choices; };

    // Order matters as much as spelling, since a choice's value is its index: moving an entry
    // would give a stored index another meaning. Here index 7 is "Freq Shift", which is what a
    // later test selects.
    EXPECT_EQ (choices ("engine"), juce::StringArray ({ "Chorus", "Flanger", "Phaser", "Tremolo", "Rotary", "Vibrato", "Ring Mod",
                                                         "Freq Shift", "Doubler", "Auto Filter" }));
    EXPECT_EQ (choices ("chMode"), juce::StringArray ({ "Compact", "Stereo", "Tri", "Ensemble", "Strings", "Clean" }));
    EXPECT_EQ (choices ("trShape"), juce::StringArray ({ "Sine", "Triangle", "Square", "Saw Up", "Saw Down", "Random" }));
    EXPECT_EQ (choices ("afType"), juce::StringArray ({ "Low-pass", "Band-pass", "High-pass", "Wah" }));
    EXPECT_EQ (choices ("afSlope"), juce::StringArray ({ "12 dB", "24 dB" }));
    EXPECT_EQ (choices ("dbMode"), juce::StringArray ({ "Micro", "Tape ADT" }));
    // Within a note length the order is triplet, straight, dotted, so the list runs from short to
    // long apart from the lengths at the end that have one form. Counting from 0, index 11 is
    // "1/4", the default, and index 19 is "2/1".
    EXPECT_EQ (choices ("syncNote"), juce::StringArray ({ "1/64", "1/32T", "1/32", "1/32D", "1/16T", "1/16", "1/16D", "1/8T", "1/8",
                                                           "1/8D", "1/4T", "1/4", "1/4D", "1/2T", "1/2", "1/2D", "1/1T", "1/1",
                                                           "1/1D", "2/1", "4/1", "8/1" }));
    EXPECT_EQ (choices ("eq2_type"), juce::StringArray ({ "Bell", "Shelf" }));
}

TEST (ParameterText, WorkedExamplesOfEveryRule)
{
    struct Case { TextRule rule; float value; const char* text; };
    // The number of decimals follows the value before rounding: 9.999 is still below 10 and keeps
    // two, giving "10.00", and 999.6 is still below 1000 and gives "1000" rather than "1.00k".
    // Halves go to the even number for Integer and SignedInteger, so 2.5 gives "2" and 3.5 gives
    // "4", while Decimals1 takes -3.25 to "-3.3". The signed rules write a plus for positive
    // values but no sign for zero, even where zero comes from rounding 0.4.
    const Case cases[] = {
        { TextRule::Hz, 0.8f, "0.80" }, { TextRule::Hz, 9.999f, "10.00" }, { TextRule::Hz, 12.34f, "12.3" },
        { TextRule::Hz, 440.0f, "440" }, { TextRule::Hz, 999.6f, "1000" }, { TextRule::Hz, 1200.0f, "1.20k" },
        { TextRule::Hz, 12000.0f, "12.00k" },
        { TextRule::Ms, 7.0f, "7.00" }, { TextRule::Ms, 40.0f, "40.0" }, { TextRule::Ms, 150.0f, "150" },
        { TextRule::SignedInteger, 0.4f, "0" }, { TextRule::SignedInteger, 0.5f, "0" }, { TextRule::SignedInteger, 0.6f, "+1" },
        { TextRule::SignedInteger, -30.0f, "-30" }, { TextRule::SignedInteger, 2.5f, "+2" },
        { TextRule::Shift, 3.0f, "+3.00" }, { TextRule::Shift, -150.0f, "-150" }, { TextRule::Shift, 0.0f, "0.00" },
        { TextRule::Shift, 250.0f, "+250" }, { TextRule::Shift, -12.34f, "-12.3" },
        { TextRule::OffOrTenths, 0.04f, "Off" }, { TextRule::OffOrTenths, 0.05f, "0.1" }, { TextRule::OffOrTenths, 50.0f, "50.0" },
        { TextRule::EqFreq, 150.0f, "150" }, { TextRule::EqFreq, 7000.0f, "7.00k" }, { TextRule::EqFreq, 632.456f, "632" },
        { TextRule::EqGain, 0.0f, "0.0" }, { TextRule::EqGain, 3.0f, "+3.0" }, { TextRule::EqGain, -6.0f, "-6.0" },
        { TextRule::Decimals1, -3.25f, "-3.3" }, { TextRule::Decimals1, 5.5f, "5.5" }, { TextRule::Decimals0, 100.0f, "100" },
        { TextRule::Integer, 2.5f, "2" }, { TextRule::Integer, 3.5f, "4" }, { TextRule::Integer, 49.6f, "50" },
        { TextRule::Tenths, 9.0f, "9.0" }, { TextRule::Hundredths, 0.707f, "0.71" }, { TextRule::Hundredths, 6.7f, "6.70" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ParamText::format (c.rule, c.value), c.text) << "value " << c.value;
}

TEST (ParameterText, HostTextsOfDefaults)
{
    WavecaskProcessor processor;
    // Asks the parameter for the text of its current value, which in a fresh processor is the
    // default. The unit is not part of the text, since the host gets it separately as the label:
    // chRate reads "0.80" and its label is "Hz". The length of 0 does not shorten the text.
    auto text = [&] (const char* id) {
        auto* p = processor.getValueTreeState().getParameter (id);
        return p->getText (p->getValue(), 0);
    };
    EXPECT_EQ (text ("chRate"), "0.80");
    EXPECT_EQ (text ("fsShift"), "+3.00");
    EXPECT_EQ (text ("fsDelay"), "Off");
    EXPECT_EQ (text ("eq1_freq"), "150");
    EXPECT_EQ (text ("eq3_freq"), "7.00k");
    EXPECT_EQ (text ("presetTrim"), "0.0");
    EXPECT_EQ (text ("width"), "100");
    EXPECT_EQ (text ("engine"), "Chorus");
    EXPECT_EQ (text ("syncNote"), "1/4");
    EXPECT_EQ (text ("eq1_q"), "0.71");
}

TEST (ParameterRanges, MappingsAtTheirAnchorPoints)
{
    WavecaskProcessor processor;
    auto& state = processor.getValueTreeState();
    // Both helpers take a normalised position; at returns the plain value there and textAt the
    // text a host would show for it.
    auto at = [&] (const char* id, float normalised) { return state.getParameter (id)->convertFrom0to1 (normalised); };
    auto textAt = [&] (const char* id, float normalised) { return state.getParameter (id)->getText (normalised, 0); };

    EXPECT_FLOAT_EQ (at ("fsShift", 0.5f), 0.0f);
    EXPECT_EQ (textAt ("fsShift", 0.5f), "0.00");
    // The points of fsShift fit a cubic curve around the centre: with x = 2 * 0.75 - 1 = 0.5, 2000
    // * x * x * x is 250. Small shifts thus get most of the travel, and both directions mirror
    // each other.
    EXPECT_NEAR (at ("fsShift", 0.75f), 250.0f, 1e-3f);
    EXPECT_EQ (textAt ("fsShift", 0.75f), "+250");
    EXPECT_NEAR (at ("fsShift", 0.25f), -250.0f, 1e-3f);
    EXPECT_FLOAT_EQ (at ("fsShift", 1.0f), 2000.0f);

    for (auto id : { "fsDelay", "fsLfoDepth" })
    {
        // Half the travel reaches a tenth of the 0 to 500 range, which leaves fine control over
        // small values. The inverse is checked as well, because a host sends normalised values
        // while the editor and the tests think in plain ones.
        EXPECT_NEAR (at (id, 0.5f), 50.0f, 1e-3f) << id;
        EXPECT_NEAR (state.getParameter (id)->convertTo0to1 (50.0f), 0.5f, 1e-6f) << id;
        // 0.04 is not zero but would round to "0.0", so it reads "Off"; the value has to survive
        // the trip through the normalised position to get there.
        EXPECT_EQ (textAt (id, state.getParameter (id)->convertTo0to1 (0.04f)), "Off") << id;
    }

    // On a logarithmic range the middle is the geometric mean of the ends: the square root of 20 *
    // 20000 is 632.456. The arithmetic middle would be 10010.
    EXPECT_NEAR (at ("eq1_freq", 0.5f), 632.456f, 0.01f);
    EXPECT_EQ (textAt ("eq1_freq", 0.5f), "632");
    EXPECT_NEAR (at ("chRate", 0.0f), 0.05f, 1e-7f);
    EXPECT_NEAR (at ("chRate", 1.0f), 10.0f, 1e-5f);
}

TEST (ParameterRanges, LogRangeSnapsOutsideValuesIntoTheRange)
{
    const auto range = ParamLayout::logRange (0.05f, 10.0f);
    // Values outside go to the nearer end, including negative ones, which have no logarithm.
    // Inside the range nothing is rounded to a step, so 2.0 comes back unchanged.
    EXPECT_FLOAT_EQ (range.snapToLegalValue (0.01f), 0.05f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (-3.0f), 0.05f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (50.0f), 10.0f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (2.0f), 2.0f);
    EXPECT_FLOAT_EQ (range.convertTo0to1 (0.0f), 0.0f); // no NaN below the range
    // The two directions must undo each other, or a value would shift each time it is stored as a
    // normalised position and read again.
    EXPECT_NEAR (range.convertFrom0to1 (range.convertTo0to1 (1.234f)), 1.234f, 1e-5f);
}

TEST (ParameterRanges, ChoicesReportTheirIndexAsAFloat)
{
    WavecaskProcessor processor;
    auto& state = processor.getValueTreeState();
    auto* note = state.getParameter ("syncNote");
    // setValueNotifyingHost expects a normalised value, so index 19 is converted first and goes in
    // as 19 / 21, about 0.905. The raw value then reads 19 again: the state's raw values are
    // plain, not normalised.
    note->setValueNotifyingHost (note->convertTo0to1 (19.0f));
    EXPECT_FLOAT_EQ (*state.getRawParameterValue ("syncNote"), 19.0f);
    auto* engine = state.getParameter ("engine");
    engine->setValueNotifyingHost (engine->convertTo0to1 (7.0f));
    // The processor's engine number is the choice index itself, with no offset.
    EXPECT_EQ (processor.currentEngine(), 7);
}

TEST (ParameterText, TypedAndShownTextsReadBack)
{
    struct Case { TextRule rule; const char* text; float value; };
    // Parsing has to accept what format writes as well as what a user may type: a unit after the
    // number, spaces around it, a leading plus, and "off" in either case for zero. A k or K
    // multiplies by 1000, so "14.16K" gives 14160, and it still counts when a unit follows, as in
    // "12.00k Hz".
    const Case cases[] = {
        { TextRule::Hz, "1.20k", 1200.0f }, { TextRule::Hz, "12.00k Hz", 12000.0f }, { TextRule::Hz, "440 Hz", 440.0f },
        { TextRule::Hz, "0.80", 0.8f }, { TextRule::EqFreq, "7.00k", 7000.0f }, { TextRule::EqFreq, "14.16K", 14160.0f },
        { TextRule::Shift, "+250", 250.0f }, { TextRule::Shift, "-150 Hz", -150.0f }, { TextRule::EqGain, "-6.0 dB", -6.0f },
        { TextRule::OffOrTenths, "Off", 0.0f }, { TextRule::OffOrTenths, "off", 0.0f }, { TextRule::OffOrTenths, "50.0 ms", 50.0f },
        { TextRule::Integer, "50 %", 50.0f }, { TextRule::SignedInteger, "+12", 12.0f }, { TextRule::Ms, " 7.5ms ", 7.5f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ParamText::parse (c.rule, c.text), c.value) << c.text;
}

TEST (ParameterText, EveryFloatParameterReadsItsOwnTextBack)
{
    // The host shows a text and may hand it back: it must land on the value it showed.
    WavecaskProcessor processor;
    for (auto* p : processor.getParameters())
    {
        // Choices and bools are passed over; their texts are names, not rounded numbers, so the
        // tolerance below would mean nothing for them.
        if (dynamic_cast<juce::AudioParameterFloat*> (p) == nullptr)
            continue;
        auto* f = dynamic_cast<juce::RangedAudioParameter*> (p);
        // The two ends, the middle, where bipolar parameters sit at zero, and uneven positions
        // that land on values the text has to round.
        for (float n : { 0.0f, 0.13f, 0.5f, 0.77f, 0.91f, 1.0f })
        {
            const auto text = f->getText (n, 0);
            const float shown = f->convertFrom0to1 (n);
            // getValueForText answers with a normalised value, so it is mapped to plain before
            // comparing. Rounding to a whole number costs at most 0.5, and a "k" text at most 0.5
            // % of the value: 1234 shows as "1.23k" and returns as 1230, an error of 4 where about
            // 7.9 is allowed.
            const float back = f->convertFrom0to1 (f->getValueForText (text));
            // Texts round to their shown precision (whole numbers for most percentages), and a
            // "k" text to three figures.
            EXPECT_NEAR (back, shown, 0.51f + std::abs (shown) * 0.006f) << f->getParameterID() << " " << text;
            // The value read back must show the same text again. Otherwise a host that keeps
            // handing texts back would make the parameter drift a little further each time.
            EXPECT_EQ (f->getText (f->convertTo0to1 (back), 0), text) << f->getParameterID();
        }
    }
}
