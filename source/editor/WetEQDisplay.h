#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace wavecask
{

class WavecaskProcessor;

// The wet EQ display: spectrum of the wet signal, EQ response and band handles.
// Placeholder until the display is built; the interface below is the one the editor uses.
class WetEQDisplay : public juce::Component, public juce::Timer
{
public:
    WetEQDisplay (WavecaskProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~WetEQDisplay() override;

    // Called with the band (0 LOW, 1 MID, 2 HIGH) whose handle the user selects.
    std::function<void (int)> onBandSelected;
    void setSelectedBand (int band);
    int getSelectedBand() const noexcept { return selectedBand; }

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    WavecaskProcessor& processor;
    juce::AudioProcessorValueTreeState& state;
    int selectedBand = 1;
};

} // namespace wavecask
