#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace wavecask::host
{

struct RenderSettings
{
    double sampleRate = 48000.0;
    // Block sizes used in turn (a single entry for a steady host).
    std::vector<int> blockSizes { 512 };
    // The largest block announced in prepareToPlay; 0 means the largest of blockSizes.
    int announcedBlockSize = 0;
    double bpm = 120.0;         // the host tempo; 0 gives the plug-in no tempo
    bool monoInput = false;     // one input channel (channel 0 of the input buffer)
    double tailSeconds = 0.0;   // silence appended after the input
};

// Called with the fraction done, 0..1.
using ProgressCallback = std::function<void (double)>;

// Feeds the input through the plug-in block by block as a host would and returns the
// stereo output (input length plus the tail). Returns an empty buffer and an error
// text when the plug-in refuses the bus layout.
juce::AudioBuffer<float> renderThrough (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                        const RenderSettings& settings, juce::String& error,
                                        const ProgressCallback& progress = {});

} // namespace wavecask::host
