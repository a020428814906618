#include "WavecaskEditor.h"

#include "WavecaskProcessor.h"

namespace wavecask
{

WavecaskEditor::WavecaskEditor (WavecaskProcessor& p) : AudioProcessorEditor (p), processor (p) { setSize (1120, 700); }

WavecaskEditor::~WavecaskEditor() = default;

void WavecaskEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xFF0B0D14)); }

} // namespace wavecask
