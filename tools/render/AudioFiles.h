#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace wavecask::host
{

// Reads a WAV (or AIFF) file into a stereo buffer (mono files fill both channels).
bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error);

// Writes 32-bit float WAV, so that renders compare sample for sample.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error);

} // namespace wavecask::host
