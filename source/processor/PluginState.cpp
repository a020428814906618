#include "PluginState.h"

#include <cmath>

namespace wavecask::PluginState
{
namespace
{
    const juce::Identifier programProperty ("program");
    const juce::Identifier valueProperty ("value");

    // A value that is not a finite number must never reach the DSP: dropping it lets the
    // parameter take its default, as for a PARAM without a value.
    void dropNonFiniteValues (juce::ValueTree& tree)
    {
        for (auto child : tree)
            if (child.hasProperty (valueProperty) && ! std::isfinite (static_cast<float> (child.getProperty (valueProperty))))
                child.removeProperty (valueProperty, nullptr);
    }
}

void write (juce::AudioProcessorValueTreeState& state, int currentProgram, juce::MemoryBlock& destData)
{
    auto copy = state.copyState();
    copy.setProperty (programProperty, currentProgram, nullptr);
    if (auto xml = copy.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

std::optional<int> restore (juce::AudioProcessorValueTreeState& state, const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return std::nullopt;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (state.state.getType()))
        return std::nullopt;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return std::nullopt;

    dropNonFiniteValues (tree);
    const int program = tree.getProperty (programProperty, -1);
    state.replaceState (tree);
    return program;
}

} // namespace wavecask::PluginState
