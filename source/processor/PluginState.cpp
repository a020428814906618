#include "PluginState.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace wavecask::PluginState
{
namespace
{
    const juce::Identifier programProperty ("program");
    const juce::Identifier valueProperty ("value");
    const juce::Identifier idProperty ("id");
    const juce::Identifier paramType ("PARAM");

    // Whether the framework's XML parser can be given the text getXmlFromBinary would parse
    // (the first min(size - 8, length) bytes after the header). It steps through the text a
    // character at a time and can run past the end of bytes that are not UTF-8; and it loops
    // for ever on a processing instruction inside an element when text follows it (it skips
    // the instruction, then rolls back over it). Ours are UTF-8 and hold no instruction but
    // the declaration at the start.
    bool parserCanTake (const void* data, int sizeInBytes)
    {
        if (sizeInBytes <= 8)
            return true;
        const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
        const int size = std::min (sizeInBytes - 8, length);
        if (size <= 0)
            return true;
        const auto* text = static_cast<const char*> (data) + 8;
        if (! juce::CharPointer_UTF8::isValidString (text, size))
            return false;
        const std::string_view view (text, static_cast<size_t> (std::find (text, text + size, '\0') - text));
        const auto first = view.find ("<?");
        return first == std::string_view::npos
               || (first == view.find_first_not_of (" \t\r\n") && view.find ("<?", first + 2) == std::string_view::npos);
    }

    // An element may name an attribute twice in a damaged blob: the value tree keeps both,
    // reads the first and saves the last, so a save and restore would change the settings.
    // Keep the first only.
    void keepFirstOfRepeatedProperties (juce::ValueTree& tree)
    {
        juce::NamedValueSet first;
        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (const auto name = tree.getPropertyName (i); ! first.contains (name))
                first.set (name, tree.getProperty (name));
        if (first.size() == tree.getNumProperties())
            return;
        tree.removeAllProperties (nullptr);
        for (const auto& property : first)
            tree.setProperty (property.name, property.value, nullptr);
    }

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
    if (data == nullptr || sizeInBytes <= 0 || ! parserCanTake (data, sizeInBytes))
        return std::nullopt;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (state.state.getType()))
        return std::nullopt;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return std::nullopt;

    keepFirstOfRepeatedProperties (tree);
    for (auto child : tree)
        keepFirstOfRepeatedProperties (child);
    dropNonFiniteValues (tree);
    keepAbsentParameters (state, tree);
    const int program = tree.getProperty (programProperty, -1);
    state.replaceState (tree);
    return program;
}

} // namespace wavecask::PluginState
