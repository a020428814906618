#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace wavecask::host
{

enum class TestSignal { Chords, Sine, Noise, Pink, Impulse };

// Parses "chords", "sine", "noise", "pink" or "impulse"; false for anything else.
bool parseTestSignal (const juce::String& name, TestSignal& signal);

struct TestSignalSettings
{
    double sampleRate = 48000.0;
    double seconds = 6.0;
    double bpm = 120.0;        // chords: one chord per bar
    double sineHz = 1000.0;
    float level = 0.5f;        // peak (sine, noise, impulse) or about the peak (chords)
};

// A deterministic stereo signal: the same settings always give the same samples.
juce::AudioBuffer<float> makeTestSignal (TestSignal signal, const TestSignalSettings& settings);

} // namespace wavecask::host
