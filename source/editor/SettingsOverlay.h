#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace wavecask
{

// The panel shown over the editor when the logo is clicked. Placeholder until the
// overlay is built; the interface below is the one the editor uses.
class SettingsOverlay : public juce::Component
{
public:
    struct Row
    {
        juce::String label;
        juce::String parameterId;
        juce::StringArray items;
        juce::String tooltip;
    };

    SettingsOverlay();
    ~SettingsOverlay() override;

    void init (juce::AudioProcessorValueTreeState& state, const std::vector<Row>& rows, const juce::String& version);
};

} // namespace wavecask
