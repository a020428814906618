#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace wavecask::host
{

// A picture of the output's spectrum over time: time to the right, frequency upwards on a
// log scale from 20 Hz to half the sample rate, level from -100 dB (dark) to 0 dB (bright).
juce::Image makeSpectrogram (const juce::AudioBuffer<float>& buffer, double sampleRate, int width = 1200, int height = 480);

bool writePng (const juce::Image& image, const juce::File& file, juce::String& error);

} // namespace wavecask::host
