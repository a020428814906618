/*
 * Shared helpers for tests that run a whole WavecaskProcessor: they set and read parameters by ID,
 * supply a tempo, make a test signal, push it through in blocks and check the result for NaN and
 * infinity. Nothing here prepares the processor, so a test does that before it calls
 * processInBlocks.
 */
#pragma once

#include "WavecaskProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <vector>

namespace wavecask::test
{

// Sets a parameter from its plain value through the parameter object, as a host or the
// editor would.
inline void setParam (WavecaskProcessor& processor, const char* id, float plain)
{
    // The ID must exist, as the pointer is used unchecked.
    auto* p = processor.getValueTreeState().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

inline float rawValue (WavecaskProcessor& processor, const char* id)
{
    return processor.getValueTreeState().getRawParameterValue (id)->load();
}

// A play head with a fixed tempo, or none at all.
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit TempoPlayHead (juce::Optional<double> tempo) : bpm (tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        // Without a tempo the host still reports a position, just one that holds no bpm.
        if (bpm.hasValue())
            info.setBpm (*bpm);
        return info;
    }

    juce::Optional<double> bpm;
};

inline juce::AudioBuffer<float> stereoSine (int numSamples, double frequency, double sampleRate, float level = 0.5f)
{
    juce::AudioBuffer<float> b (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = level * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
        b.setSample (0, i, x);
        // The right channel is inverted and half as loud, so swapped or merged channels show in
        // the output.
        b.setSample (1, i, -0.5f * x);
    }
    return b;
}

// Processes `input` in blocks of blockSize and returns the output.
inline juce::AudioBuffer<float> processInBlocks (WavecaskProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, output.getNumSamples() - start);
        // This buffer refers to output's own memory, so processing happens in place. The last
        // block may be shorter: 1000 samples in blocks of 512 run as 512 and 488.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        processor.processBlock (block, midi);
    }
    return output;
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

} // namespace wavecask::test
