#include "PluginState.h"

#include <cmath>

namespace wavecask::PluginState
{
namespace
{
    const juce::Identifier programProperty ("program");
    const juce::Identifier valueProperty ("value");
    const juce::Identifier idProperty ("id");
    const juce::Identifier paramType ("PARAM");

    // A value that is not a finite number must never reach the DSP: dropping it lets the
    // parameter take its default, as for a PARAM without a value.
    void dropNonFiniteValues (juce::ValueTree& tree)
    {
        for (auto child : tree)
            if (child.hasProperty (valueProperty) && ! std::isfinite (static_cast<float> (child.getProperty (valueProperty))))
                child.removeProperty (valueProperty, nullptr);
    }

    // A parameter the blob does not mention keeps its current value (left to itself, the
    // value tree state would reset it to its default).
    void keepAbsentParameters (juce::AudioProcessorValueTreeState& state, juce::ValueTree& tree)
    {
        for (auto* parameter : state.processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr || tree.getChildWithProperty (idProperty, ranged->getParameterID()).isValid())
                continue;
            juce::ValueTree child (paramType);
            child.setProperty (idProperty, ranged->getParameterID(), nullptr);
            child.setProperty (valueProperty, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
            tree.appendChild (child, nullptr);
        }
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
    keepAbsentParameters (state, tree);
    const int program = tree.getProperty (programProperty, -1);
    state.replaceState (tree);
    return program;
}

} // namespace wavecask::PluginState
