/*
 * Checks the factory programs of the built plug-in from the host's side: their names and order,
 * the parameters each one sets, state save and restore, and output loudness. The tests move
 * parameters or choose programs through the hosted instance, then read the result back from the
 * saved state, so they compare what the plug-in holds and not just what the host believes.
 * Expected values come from the preset and parameter tables the tests are compiled with. The
 * loudness test instead renders noise through a new instance per program and compares energies.
 */
#include "FactoryPresets.h"
#include "HostTestUtils.h"
#include "ParamLayout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

using namespace wavecask;
using namespace wavecask::test;

namespace
{
    // Every program as a host lists it: engine, category and preset name.
    const char* const expectedProgramNames[] = {
        "Chorus / 70s Compact Chorus / Pedal / Classic Pedal Chorus", // 0
        "Chorus / 70s Compact Chorus / Pedal / Slow Dark Chorus", // 1
        "Chorus / 70s Compact Chorus / Pedal / Warble Vibe", // 2
        "Chorus / 80s Rack Chorus / Stereo / Wide Stereo Chorus", // 3
        "Chorus / 80s Rack Chorus / Stereo / Shimmer Chorus", // 4
        "Chorus / 80s Rack Chorus / Stereo / Tri-Chorus Lush", // 5
        "Chorus / 80s Rack Chorus / Stereo / Tri-Chorus Seasick", // 6
        "Chorus / 80s Rack Chorus / Ensemble / Ensemble Subtle", // 7
        "Chorus / 80s Rack Chorus / Ensemble / Ensemble Wide", // 8
        "Chorus / 70s String Machine / Ensemble / String Ensemble", // 9
        "Chorus / 70s String Machine / Ensemble / Thick Strings", // 10
        "Chorus / Modern Digital Chorus / Clean / Clean 4-Voice", // 11
        "Chorus / Modern Digital Chorus / Clean / Flanged Chorus", // 12
        "Chorus / Modern Digital Chorus / Clean / Vocal Thickener", // 13
        "Chorus / Modern Chorus / Measured / Lush Clean Chorus", // 14
        "Chorus / Modern Chorus / Measured / Lush Stereo Chorus", // 15
        "Chorus / Modern Chorus / Measured / Lush Stereo Chorus 2", // 16
        "Chorus / Modern Chorus / Measured / Lush Tri Chorus", // 17
        "Chorus / Modern Chorus / Measured / Subtle Tri Chorus", // 18
        "Chorus / Modern Chorus / Measured / Lush Pedal Chorus", // 19
        "Chorus / Modern Chorus / Measured / Classic Tri Chorus", // 20
        "Chorus / Modern Chorus / Measured / Subtle Tri Chorus 2", // 21
        "Chorus / Modern Chorus / Measured / Classic Clean Chorus", // 22
        "Chorus / Modern Chorus / Measured / Subtle Clean Chorus", // 23
        "Chorus / Modern Chorus / Measured / Lush Pedal Chorus 2", // 24
        "Chorus / Modern Chorus / Measured / Lush Stereo Chorus 3", // 25
        "Chorus / Modern Chorus / Measured / Subtle Clean Chorus 2", // 26
        "Chorus / 80s Synth Chorus / Measured / Synth Chorus", // 27
        "Chorus / 80s Synth Chorus / Measured / Synth Chorus 2", // 28
        "Chorus / 80s Synth Chorus / Measured / Synth Chorus 3", // 29
        "Flanger / 60s Studio Tape / Flanging / Tape Through-Zero", // 30
        "Flanger / 60s Studio Tape / Flanging / Jet Plane", // 31
        "Flanger / 70s Analog Flanger / Pedal / Classic Jet", // 32
        "Flanger / 70s Analog Flanger / Pedal / Metallic Negative", // 33
        "Flanger / 70s Analog Flanger / Pedal / Slow Swoosh", // 34
        "Flanger / 70s Analog Flanger / Pedal / Fast Warble", // 35
        "Flanger / Modern Digital Flanger / Clean / Clean Comb Sweep", // 36
        "Flanger / Modern Digital Flanger / Clean / Resonant Zing", // 37
        "Flanger / Modern Digital Flanger / Endless / Endless Rise", // 38
        "Flanger / Modern Digital Flanger / Endless / Endless Fall", // 39
        "Flanger / Modern Flanger / Measured / Sweeping Soft Flanger", // 40
        "Flanger / Modern Flanger / Measured / Sweeping Soft Flanger 2", // 41
        "Flanger / Modern Flanger / Measured / Sweeping Soft Chorus Flange", // 42
        "Flanger / Modern Flanger / Measured / Sweeping Negative Flanger", // 43
        "Flanger / Modern Flanger / Measured / Sweeping Soft Chorus Flange 2", // 44
        "Flanger / Modern Flanger / Measured / Sweeping Soft Chorus Flange 3", // 45
        "Flanger / 70s Flangers / Measured / Sweeping Soft Flanger", // 46
        "Flanger / 70s Flangers / Measured / Sweeping Soft Flanger 2", // 47
        "Flanger / 70s Flangers / Measured / Sweeping Negative Chorus Flange", // 48
        "Flanger / 70s Flangers / Measured / Sweeping Soft Flanger 3", // 49
        "Flanger / 70s Flangers / Measured / Fast Soft Flanger", // 50
        "Flanger / 70s Flangers / Measured / Sweeping Soft Flanger 4", // 51
        "Flanger / 70s Flangers / Measured / Sweeping Soft Flanger 5", // 52
        "Flanger / 70s Flangers / Measured / Sweeping Soft Flanger 6", // 53
        "Flanger / 70s Flangers / Measured / Sweeping Soft Chorus Flange", // 54
        "Flanger / 70s Flangers / Measured / Sweeping Jet Flanger", // 55
        "Phaser / 70s Compact Phaser / Pedal / 4-Stage Swoosh", // 56
        "Phaser / 70s Compact Phaser / Pedal / 4-Stage Slow", // 57
        "Phaser / 70s Compact Phaser / Pedal / Script Phase", // 58
        "Phaser / 70s Rack Phaser / Deep / 6-Stage Deep", // 59
        "Phaser / 70s Rack Phaser / Deep / 12-Stage Liquid", // 60
        "Phaser / 70s Rack Phaser / Deep / Resonant 8", // 61
        "Phaser / 70s Rack Phaser / Deep / Negative Phase", // 62
        "Phaser / 60s Photocell Vibe / Throb / Vibe Chorus", // 63
        "Phaser / 60s Photocell Vibe / Throb / Vibe Slow Throb", // 64
        "Phaser / 60s Photocell Vibe / Throb / Vibe Vibrato", // 65
        "Phaser / Modern Phaser / Endless / Endless Phase Up", // 66
        "Phaser / Modern Phaser / Endless / Endless Phase Down", // 67
        "Phaser / 70s Phasers / Measured / Deep 8-Stage Phaser", // 68
        "Phaser / 70s Phasers / Measured / Gentle 4-Stage Phaser", // 69
        "Phaser / 70s Phasers / Measured / Deep 8-Stage Phase", // 70
        "Phaser / 70s Phasers / Measured / Deep 12-Stage Phaser", // 71
        "Phaser / 70s Phasers / Measured / Deep 12-Stage Phase", // 72
        "Phaser / 70s Phasers / Measured / Deep 8-Stage Phase 2", // 73
        "Phaser / 70s Phasers / Measured / Deep 12-Stage Phase 2", // 74
        "Phaser / 70s Phasers / Measured / Deep 2-Stage Phaser", // 75
        "Phaser / 70s Phasers / Measured / Deep 8-Stage Phase 3", // 76
        "Phaser / 70s Phasers / Measured / Swept 12-Stage Phase", // 77
        "Phaser / 70s Phasers / Measured / Swept 12-Stage Phaser", // 78
        "Phaser / 70s Phasers / Measured / Deep 4-Stage Resonant", // 79
        "Phaser / 70s Phasers / Measured / Swept 2-Stage Resonant", // 80
        "Phaser / 60s Photocell Phaser / Measured / Swept 8-Stage Phaser", // 81
        "Phaser / 60s Photocell Phaser / Measured / Gentle 4-Stage Phaser", // 82
        "Phaser / 60s Photocell Phaser / Measured / Gentle 12-Stage Phaser", // 83
        "Tremolo / 50s Amp Tremolo / Valve / Bias Tremolo", // 84
        "Tremolo / 50s Amp Tremolo / Valve / Deep Bias Throb", // 85
        "Tremolo / 60s Amp Tremolo / Optical / Optical Pulse", // 86
        "Tremolo / 60s Amp Tremolo / Optical / Slow Optical Swell", // 87
        "Tremolo / 60s Amp Tremolo / Harmonic / Harmonic Trem", // 88
        "Tremolo / 60s Amp Tremolo / Harmonic / Harmonic Phasey", // 89
        "Tremolo / 70s Studio Autopan / Pan / Gentle Autopan", // 90
        "Tremolo / 70s Studio Autopan / Pan / Hard Pan Square", // 91
        "Tremolo / 80s Rhythmic Gate / Chop / Sixteenth Chop", // 92
        "Tremolo / 80s Rhythmic Gate / Chop / Random Stutter", // 93
        "Tremolo / 80s Rhythmic Gate / Chop / Saw Slicer", // 94
        "Tremolo / 60s Amp Tremolo / Measured / Slow Soft Amp Tremolo", // 95
        "Tremolo / 60s Amp Tremolo / Measured / Steady Soft Amp Tremolo", // 96
        "Tremolo / 60s Amp Tremolo / Measured / Steady Soft Amp Tremolo 2", // 97
        "Tremolo / 60s Amp Tremolo / Measured / Steady Deep Optical Tremolo", // 98
        "Rotary / 60s Rotary Cabinet / Speaker / Chorale Slow", // 99
        "Rotary / 60s Rotary Cabinet / Speaker / Tremolo Fast", // 100
        "Rotary / 60s Rotary Cabinet / Speaker / Dirty Cabinet Fast", // 101
        "Rotary / 60s Rotary Cabinet / Speaker / Far Mics Slow", // 102
        "Rotary / 60s Rotary Cabinet / Speaker / Horn Only Fast", // 103
        "Rotary / 60s Rotary Cabinet / Speaker / Lazy Ramp", // 104
        "Rotary / 60s Rotary Cabinet / Guitar / Guitar Cabinet", // 105
        "Vibrato / 60s Pitch Vibrato / Classic / Clean Vibrato", // 106
        "Vibrato / 60s Pitch Vibrato / Classic / Deep Slow Vibrato", // 107
        "Vibrato / 70s Worn Tape / Warble / Tape Warble", // 108
        "Vibrato / 70s Worn Tape / Warble / Seasick Cassette", // 109
        "Vibrato / 70s Worn Tape / Warble / Subtle Drift", // 110
        "Vibrato / 70s Analog Vibrato / Pedal / Dark Pedal Vibrato", // 111
        "Vibrato / 70s Analog Vibrato / Pedal / Random Wobble", // 112
        "Vibrato / 70s Worn Tape / Measured / Measured Warble", // 113
        "Ring Mod / 60s Ring Modulator / Metallic / Bell Tones", // 114
        "Ring Mod / 60s Ring Modulator / Metallic / Robot Voice", // 115
        "Ring Mod / 60s Ring Modulator / Metallic / Clangy Square", // 116
        "Ring Mod / 70s Modular / Swept / Swept Ring", // 117
        "Ring Mod / 70s Modular / Swept / Stereo Detune Ring", // 118
        "Ring Mod / 70s Modular / AM / Fast Amplitude Mod", // 119
        "Ring Mod / 70s Modular / AM / Audio-Rate AM", // 120
        "Freq Shift / 70s Frequency Shifter / Phasing / Slow Shift Phase", // 121
        "Freq Shift / 70s Frequency Shifter / Phasing / Stereo Split Swirl", // 122
        "Freq Shift / 70s Frequency Shifter / Inharmonic / Up 50 Hz", // 123
        "Freq Shift / 70s Frequency Shifter / Inharmonic / Down 120 Hz", // 124
        "Freq Shift / 70s Frequency Shifter / Spiral / Barberpole Spiral", // 125
        "Freq Shift / 70s Frequency Shifter / Spiral / Spiral Echoes Up", // 126
        "Freq Shift / 70s Frequency Shifter / Spiral / Spiral Echoes Down", // 127
        "Freq Shift / 70s Frequency Shifter / Swept / Wobbling Shift", // 128
        "Doubler / 80s Micro Pitch / Rack / Classic Micro Shift", // 129
        "Doubler / 80s Micro Pitch / Rack / Wide Vocal Double", // 130
        "Doubler / 80s Micro Pitch / Rack / Tight Thickener", // 131
        "Doubler / 80s Micro Pitch / Rack / Big Detune", // 132
        "Doubler / 60s Tape Doubling / ADT / Tape ADT", // 133
        "Doubler / 60s Tape Doubling / ADT / Loose Double", // 134
        "Doubler / 60s Tape Doubling / ADT / Slap Double", // 135
        "Doubler / Modern Doubler / Measured / Wide Tape Double", // 136
        "Doubler / 80s Micro Pitch / Measured / Wide Tape Double", // 137
        "Doubler / 80s Micro Pitch / Measured / Wide Tape Double 2", // 138
        "Doubler / 80s Micro Pitch / Measured / Wide Tape Double 3", // 139
        "Doubler / 80s Micro Pitch / Measured / Wide Tape Double 4", // 140
        "Doubler / 80s Micro Pitch / Measured / Wide Tape Double 5", // 141
        "Auto Filter / 70s Envelope Filter / Pedal / Funk Envelope", // 142
        "Auto Filter / 70s Envelope Filter / Pedal / Down Sweep Quack", // 143
        "Auto Filter / 70s Envelope Filter / Pedal / Auto Wah", // 144
        "Auto Filter / 60s Wah Pedal / Swept / Rocking Wah", // 145
        "Auto Filter / 60s Wah Pedal / Swept / Cocked Wah", // 146
        "Auto Filter / 70s Synth Filter / LFO / Slow Lowpass Sweep", // 147
        "Auto Filter / 70s Synth Filter / LFO / Resonant Bandpass", // 148
        "Auto Filter / 70s Synth Filter / LFO / Stepped Random Filter", // 149
        "Auto Filter / 70s Synth Filter / LFO / Highpass Breathing", // 150
        "Auto Filter / 70s Synth Filter / LFO / Stereo Filter Swirl", // 151
    };

    // One rate serves the noise, the plug-in and the renderer, so no rate mismatch can enter the
    // loudness comparison.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    const FactoryPreset& presetOf (int program) { return factoryPresets()[static_cast<size_t> (program)]; }

    // The engine an ID belongs to by its two-letter prefix and the capital after it; -1 for the rest.
    int engineOfId (const juce::String& id)
    {
        // The position in this array is the engine number and is compared with preset.engine, so
        // the order has to follow the engine numbering. "chMode" gives 0, while "presetTrim"
        // matches no prefix and gives -1, which equals no preset's engine. The capital keeps out
        // an ordinary word that merely starts with the same two letters.
        static const char* const prefixes[] = { "ch", "fl", "ph", "tr", "ro", "vb", "rm", "fs", "db", "af" };
        for (int e = 0; e < 10; ++e)
            if (id.length() > 2 && id.startsWith (prefixes[e]) && juce::CharacterFunctions::isUpperCase (id[2]))
                return e;
        return -1;
    }

    // A plain value as the parameter stores it: snapped into its range.
    float snapped (const ParamSpec& definition, float plain)
    {
        // Float values go through the same range object that scramble() uses, so a preset value
        // lying between two legal steps is expected at the step the range picks.
        if (definition.kind == ParamKind::Float)
            return ParamLayout::rangeOf (definition).snapToLegalValue (plain);
        // Other kinds are only clamped, not rounded, so a preset has to list them as whole steps
        // already.
        return juce::jlimit (definition.minValue, definition.maxValue, plain);
    }

    // Agreement of two plain values to float precision of the parameter's span.
    bool samePlain (const ParamSpec& definition, float a, float b) { return std::abs (a - b) <= 1e-5f * (definition.maxValue - definition.minValue); }

    // What the plug-in holds, read from the state a host saves: the host wraps the
    // plug-in's own blob (base64, under IComponent), and that holds the program and one
    // PARAM element per parameter. Saving also makes the host hand over every parameter
    // change still pending, so the plug-in has seen everything the host sent before.
    struct PluginState
    {
        // No program has the index -2, so a state that could not be read fails the program
        // comparison instead of passing as program 0.
        int program = -2;
        std::map<juce::String, float> values;
    };

    // Unpacks two layers: the host's XML, then the plug-in's XML inside it. If either layer is not
    // as expected, the result keeps program -2 and an empty map, and a later values.at() throws.
    // The values are plain ones, in the parameter's own units, unlike those of hostValues().
    PluginState pluginState (host::HostedPlugin& plugin)
    {
        PluginState state;
        const auto blob = plugin.saveState();
        const auto outer = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
        if (outer == nullptr || outer->getChildByName ("IComponent") == nullptr)
            return state;
        juce::MemoryBlock component;
        // This is the text form of JUCE's MemoryBlock, which differs from standard base64, so an
        // ordinary decoder could not replace this call.
        component.fromBase64Encoding (outer->getChildByName ("IComponent")->getAllSubText());
        const auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
        if (xml == nullptr || ! xml->hasTagName ("Wavecask"))
            return state;
        state.program = xml->getIntAttribute ("program", -2);
        for (auto* e : xml->getChildWithTagNameIterator ("PARAM"))
            state.values[e->getStringAttribute ("id")] = static_cast<float> (e->getDoubleAttribute ("value"));
        return state;
    }

    // Moves every parameter away from its default (choices to another index) through the
    // host, differently for every seed.
    void scramble (host::HostedPlugin& plugin, int seed)
    {
        // One index picks both the host's parameter and its entry in paramSpecs, so the host's
        // list has to begin with the plug-in's parameters in table order. The loop stops at
        // numParameters, which leaves alone whatever a host lists after them.
        const auto& parameters = plugin.instance().getParameters();
        for (int i = 0; i < numParameters; ++i)
        {
            const auto& definition = paramSpecs[static_cast<size_t> (i)];
            const auto range = ParamLayout::rangeOf (definition);
            // A step of 0 marks a continuous parameter in the lines below. For the others it is
            // the normalised distance between neighbouring values: a choice with indices 0 to 4
            // has a step of 0.25.
            const double step = definition.kind == ParamKind::Float ? 0.0 : 1.0 / (definition.maxValue - definition.minValue);
            // Multiplying by the step gives the normalised default only for a range that starts at
            // 0, as choice indices do.
            const double defaultValue = definition.kind == ParamKind::Float ? range.convertTo0to1 (definition.defaultValue) : definition.defaultValue * step;
            // Successive multiples of the golden ratio's fraction spread the values over 0 to 1
            // without random numbers, so a failure can be repeated. For i = 0 and seed 1 the sum
            // is 0.137 + 4.326 = 4.463, which leaves 0.463; with a step of 0.25 the next lines
            // round that to 0.5.
            double v = std::fmod (0.137 + 0.618034 * (i + 7 * seed), 1.0);
            if (step > 0.0)
                v = std::round (v / step) * step;
            // A value that landed on the default moves one step, or 0.25 if continuous. It moves
            // down from the upper half and up from the lower half, so it stays within 0 to 1. With
            // a step of 0.25 and a default of 0.5, a drawn 0.5 becomes 0.25; a two-way switch
            // simply flips.
            if (std::abs (v - defaultValue) < 1e-3)
                v += v >= 0.5 ? -(step > 0.0 ? step : 0.25) : (step > 0.0 ? step : 0.25);
            auto* p = parameters[i];
            // The change is wrapped in a gesture, as an edit on a control would be, because JUCE
            // expects the begin and end calls around a notifying change.
            p->beginChangeGesture();
            p->setValueNotifyingHost (static_cast<float> (v));
            p->endChangeGesture();
        }
    }

    // These are the normalised values from 0 to 1 in the host's own parameter objects. They can
    // differ from the plug-in's state if a restore reaches only one side, which is why the
    // round-trip test compares both.
    std::vector<float> hostValues (host::HostedPlugin& plugin)
    {
        std::vector<float> v;
        for (int i = 0; i < numParameters; ++i)
            v.push_back (plugin.instance().getParameters()[i]->getValue());
        return v;
    }

    // Sums squares over channels 0 and 1 without dividing by the length. Two results can be
    // compared as a ratio only if they cover the same number of frames, and the buffer needs at
    // least two channels.
    double energyFrom (const juce::AudioBuffer<float>& b, int from)
    {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = from; i < b.getNumSamples(); ++i)
                sum += static_cast<double> (b.getSample (c, i)) * b.getSample (c, i);
        return sum;
    }

    // The measurement signal of wavecask-loudness: the render tool's pink noise, the same on
    // both inputs, at -20 dBFS RMS.
    juce::AudioBuffer<float> measurementNoise()
    {
        constexpr double rmsGain = 0.1; // -20 dBFS
        host::TestSignalSettings settings;
        settings.sampleRate = sampleRate;
        settings.seconds = 6.0;
        auto noise = host::makeTestSignal (host::TestSignal::Pink, settings);
        // Channel 0 overwrites channel 1 before the level is measured, so the gain below is worked
        // out from the signal that is really used.
        noise.copyFrom (1, 0, noise, 0, 0, noise.getNumSamples());
        // The factor 2 counts both channels, since the energy is summed over both. If the RMS came
        // out as 0.25, the gain would be 0.1 / 0.25 = 0.4.
        const double rms = std::sqrt (energyFrom (noise, 0) / (2.0 * noise.getNumSamples()));
        noise.applyGain (static_cast<float> (rmsGain / rms));
        return noise;
    }
}

TEST (ProgramsHost, ListsEveryProgramInOrder)
{
    auto plugin = loadBuiltBundle();
    ASSERT_NE (plugin, nullptr);
    auto& instance = plugin->instance();
    // Adding or removing a preset without editing the name list stops the build here, and the
    // check after it stops the test if the bundle reports another count. Together they keep the
    // loop's index valid for both lists.
    static_assert (std::size (expectedProgramNames) == numFactoryPresets);
    ASSERT_EQ (instance.getNumPrograms(), numFactoryPresets);
    for (int i = 0; i < numFactoryPresets; ++i)
        EXPECT_EQ (instance.getProgramName (i), expectedProgramNames[i]) << i;
}

// Each program chosen through the host after every parameter was moved: the preset's
// engine and values, that engine's other parameters back to their defaults, sync, mix and
// width reset, the trim set, and nothing else touched.
TEST (ProgramsHost, SelectingEachProgramSetsExactlyItsParameters)
{
    auto plugin = loadBuiltBundle();
    ASSERT_NE (plugin, nullptr);
    auto& instance = plugin->instance();

    // Program 0 last: a fresh instance already reports program 0 (see below).
    for (int step = 1; step <= numFactoryPresets; ++step)
    {
        // The steps run from 1 to numFactoryPresets, and the remainder turns the last one into 0.
        // With 152 programs the order is 1, 2, up to 151, then 0, so each selection differs from
        // the program that was current before it.
        const int program = step % numFactoryPresets;
        const auto& preset = presetOf (program);
        SCOPED_TRACE ("program " + juce::String (program) + ": " + instance.getProgramName (program));
        // Without this, a parameter that the program fails to reset could already sit at its
        // default and the mistake would go unseen. The program number as seed gives each round a
        // different starting point.
        scramble (*plugin, program);
        // The baseline is read back from the plug-in, not taken from what scramble() sent, so any
        // snapping done on the way is already in it. The read has to come before the program
        // change, because it also delivers the pending edits, which could otherwise arrive after
        // the program and overwrite it.
        const auto before = pluginState (*plugin);
        instance.setCurrentProgram (program);
        const auto after = pluginState (*plugin);
        EXPECT_EQ (instance.getCurrentProgram(), program);
        EXPECT_EQ (after.program, program);
        // A missing parameter would make the at() calls below throw, so an incomplete state ends
        // the test here with a clear message.
        ASSERT_EQ (after.values.size(), static_cast<size_t> (numParameters));

        // Only the first numValues() entries of the preset's array are in use; the loop must not
        // read the rest as parameters.
        std::map<juce::String, float> listed;
        for (int k = 0; k < preset.numValues(); ++k)
            listed[preset.values[static_cast<size_t> (k)].id] = preset.values[static_cast<size_t> (k)].value;

        for (const auto& definition : paramSpecs)
        {
            const juce::String id (definition.id);
            // The starting assumption is that the program leaves the parameter alone. The branches
            // below replace it in order of priority: the engine and trim come from their own
            // preset fields, then a listed value wins, and only an unlisted parameter falls back
            // to its default. A preset that lists "mix" is therefore checked against its own mix,
            // not the default one.
            float expected = before.values.at (id);
            if (id == "engine")
                expected = static_cast<float> (preset.engine);
            else if (id == "presetTrim")
                expected = preset.trimDb;
            else if (listed.count (id) > 0)
                expected = snapped (definition, listed[id]);
            else if (engineOfId (id) == preset.engine || id == "sync" || id == "mix" || id == "width")
                expected = definition.defaultValue;
            // The tolerance scales with the parameter's span: a range of 100 units allows a
            // difference of 0.001. The earlier value in the message helps to tell a parameter that
            // was not touched from one set wrongly.
            EXPECT_TRUE (samePlain (definition, after.values.at (id), expected)) << id << ": " << after.values.at (id) << ", expected " << expected
                                                                           << " (was " << before.values.at (id) << ")";
        }
    }
}

TEST (ProgramsHost, StateRoundTripsEveryParameterAndTheProgram)
{
    // The sample covers five engines and includes the last program. It leaves out 0, which a new
    // instance reports anyway, so restoring it would prove nothing about the program number.
    for (int program : { 1, 56, 99, 127, 151 })
    {
        SCOPED_TRACE ("program " + juce::String (program));
        auto source = loadBuiltBundle();
        ASSERT_NE (source, nullptr);
        source->instance().setCurrentProgram (program);
        ASSERT_EQ (pluginState (*source).program, program);
        scramble (*source, program + 1); // moves every value; the program stays the one chosen
        // The snapshot comes first because taking it delivers the scrambled values to the plug-in.
        // The host values and the blob that follow then describe the same settled state.
        const auto saved = pluginState (*source);
        const auto savedHost = hostValues (*source);
        ASSERT_EQ (saved.program, program);
        const auto blob = source->saveState();

        // A second instance starts from defaults, so matching values can only have come through
        // the blob.
        auto restored = loadBuiltBundle();
        ASSERT_NE (restored, nullptr);
        restored->restoreState (blob);
        EXPECT_EQ (restored->instance().getCurrentProgram(), program);
        const auto state = pluginState (*restored);
        EXPECT_EQ (state.program, program);
        const auto host = hostValues (*restored);
        for (int i = 0; i < numParameters; ++i)
        {
            // Each parameter is checked on both sides: the plain value in the plug-in's state, and
            // the normalised value the host shows. A restore that updates the plug-in but not the
            // host's copy passes the first check and fails the second.
            const auto& definition = paramSpecs[static_cast<size_t> (i)];
            EXPECT_TRUE (samePlain (definition, state.values.at (definition.id), saved.values.at (definition.id))) << definition.id;
            EXPECT_NEAR (host[static_cast<size_t> (i)], savedHost[static_cast<size_t> (i)], 1e-6f) << definition.id << " as the host sees it";
        }
    }
}

// Every program over pink noise at its own mix comes out as loud as the dry input: the
// trims are what wavecask-loudness measured, so a changed engine or table shows up here.
TEST (ProgramsHost, EveryProgramIsAsLoudAsItsDryInput)
{
    // The original factory rows, trims included; checked for finite output only.
    const std::vector<int> designRows { 0, 15, 30, 37, 56, 84, 96, 97, 99, 106, 114, 121, 129, 142, 145, 149, 151 };
    // Rows that need more than the +12.5 dB the trim range allows: a narrow band-pass or
    // wah at full wet passes little of broadband noise, so they end a little quieter.
    struct Limited { int program; const char* reason; };
    // These rows are held to other limits further down, and the reason text is printed if one of
    // those limits fails.
    const Limited ceilingRows[] = { { 143, "narrow band-pass at full wet; needs about +12.9 dB" },
                                    { 146, "fixed resonant wah at full wet; needs about +12.6 dB" } };

    const auto dry = measurementNoise();
    // The first 24000 frames, half a second, are left out of both sums so that the start of the
    // effect does not weigh on the result. Of the 6 seconds of noise, 5.5 are compared.
    const int from = static_cast<int> (0.5 * sampleRate);
    const double dryEnergy = energyFrom (dry, from);
    host::RenderSettings settings;
    settings.sampleRate = sampleRate;
    // Matches the block size given to loadBuiltBundle() below, so the instance is rendered with
    // the size it was prepared for.
    settings.blockSizes = { blockSize };

    for (int program = 0; program < numFactoryPresets; ++program)
    {
        // A new instance for each program keeps delay lines, filter memory and LFO positions of
        // one render out of the next.
        auto plugin = loadBuiltBundle (sampleRate, blockSize);
        ASSERT_NE (plugin, nullptr);
        SCOPED_TRACE ("program " + juce::String (program) + ": " + plugin->instance().getProgramName (program));
        // A fresh instance reports program 0 already, so reach 0 from another program.
        if (program == 0)
            plugin->instance().setCurrentProgram (1);
        plugin->instance().setCurrentProgram (program);
        // Reading the state also delivers the pending change, so the render starts with the
        // program already in place.
        ASSERT_EQ (pluginState (*plugin).program, program);

        juce::String error;
        const auto out = host::renderThrough (plugin->instance(), dry, settings, error);
        // Equal lengths are required before the energies are compared, since energyFrom() does not
        // divide by the number of frames. A failed render also ends here, with its error text.
        ASSERT_EQ (out.getNumSamples(), dry.getNumSamples()) << error;
        ASSERT_TRUE (allFinite (out));
        // A linear peak of 4 is about +12 dB above full scale. This catches runaway feedback that
        // is still finite.
        EXPECT_LT (peakOf (out), 4.0f);
        // Rows in designRows leave the loop only after the length, finite and peak checks, so
        // those still cover every program.
        if (std::find (designRows.begin(), designRows.end(), program) != designRows.end())
            continue;

        // Energies are squared amplitudes, so the factor is 10, not 20. An energy ratio of 0.8
        // gives about -0.97 dB, just inside the limit of 1 dB; 0.5 gives about -3 dB and fails.
        const double differenceDb = 10.0 * std::log10 (energyFrom (out, from) / dryEnergy);
        const auto* limited = std::find_if (std::begin (ceilingRows), std::end (ceilingRows), [program] (const Limited& l) { return l.program == program; });
        if (limited != std::end (ceilingRows))
        {
            // The exception holds only while the trim sits at its upper limit. If the row gets a
            // lower trim, or the output reaches the dry level, one of these checks fails and shows
            // that the row no longer belongs in ceilingRows.
            EXPECT_EQ (presetOf (program).trimDb, 12.5f) << limited->reason;
            EXPECT_LT (differenceDb, 0.0) << limited->reason;
            EXPECT_GT (differenceDb, -1.0) << limited->reason;
        }
        else
        {
            // Within 1 dB either way means an energy ratio between about 0.79 and 1.26.
            EXPECT_NEAR (differenceDb, 0.0, 1.0);
        }
    }
}

// A fresh instance reports program 0 before any program is chosen, and the framework's
// VST3 layer skips a change to the program the plug-in reports as current: a host's first
// choice of program 0 would leave the defaults in place. The render tool steps through a
// neighbour of the same engine first, and then program 0 applies as a host would see it.
TEST (ProgramsHost, ProgramZeroAppliesAsTheFirstChoiceThroughTheRenderTool)
{
    auto plugin = loadBuiltBundle();
    ASSERT_NE (plugin, nullptr);
    // Goes through the host wrapper's applyProgram(), not setCurrentProgram() as in the other
    // tests, because the detour through a neighbour is what is being tested.
    plugin->applyProgram (0);
    const auto state = pluginState (*plugin);
    EXPECT_EQ (state.program, 0);
    // The expected numbers are written out here, not read from the preset table, so an edit to
    // program 0 in the table has to be repeated in these lines.
    EXPECT_EQ (state.values.at ("chMode"), 0.0f);
    EXPECT_EQ (state.values.at ("presetTrim"), 5.5f);
    EXPECT_EQ (state.values.at ("chDepth"), 55.0f);
}
