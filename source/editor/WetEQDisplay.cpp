#include "WetEQDisplay.h"

#include "WavecaskProcessor.h"

namespace wavecask
{

WetEQDisplay::WetEQDisplay (WavecaskProcessor& p, juce::AudioProcessorValueTreeState& s) : processor (p), state (s) {}

WetEQDisplay::~WetEQDisplay() { stopTimer(); }

void WetEQDisplay::setSelectedBand (int band)
{
    selectedBand = band;
    repaint();
}

void WetEQDisplay::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xFF0B0D14)); }

void WetEQDisplay::timerCallback() {}

} // namespace wavecask
