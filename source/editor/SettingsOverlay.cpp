#include "SettingsOverlay.h"

namespace wavecask
{

SettingsOverlay::SettingsOverlay() { setVisible (false); }

SettingsOverlay::~SettingsOverlay() = default;

void SettingsOverlay::init (juce::AudioProcessorValueTreeState&, const std::vector<Row>&, const juce::String&) { setVisible (false); }

} // namespace wavecask
