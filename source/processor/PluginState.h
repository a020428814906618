#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace wavecask
{

namespace PluginState
{
    // The framework's binary XML: magic, length, single-line XML with declaration, zero
    // byte. Root "Wavecask" with the attribute "program", one PARAM per parameter.
    void write (juce::AudioProcessorValueTreeState& state, int currentProgram, juce::MemoryBlock& destData);

    // Restores the parameters from a blob and returns its "program" (-1 when absent), or
    // nothing when the blob is not ours; then nothing has changed.
    std::optional<int> restore (juce::AudioProcessorValueTreeState& state, const void* data, int sizeInBytes);
}

} // namespace wavecask
