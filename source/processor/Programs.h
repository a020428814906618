#pragma once

#include "FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace wavecask
{

namespace Programs
{
    // Index of the engine whose two-letter prefix the parameter ID carries ("chRate" -> 0),
    // or -1 for global and EQ parameters.
    int enginePrefixIndex (const juce::String& parameterId) noexcept;

    // "Chorus / 70s Compact Chorus / Pedal / Classic Pedal Chorus"; empty out of range.
    juce::String programName (int index);

    // Sets the engine, returns that engine's parameters, sync, mix and width to their
    // defaults, then sets the preset's values and trim, notifying the host of each change.
    void applyFactoryPreset (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& state, const FactoryPreset& preset);
}

} // namespace wavecask
