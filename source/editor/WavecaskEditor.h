#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace wavecask
{

class WavecaskProcessor;

// The plug-in's window (fixed 1120 x 700). Placeholder until the editor is built.
class WavecaskEditor : public juce::AudioProcessorEditor
{
public:
    explicit WavecaskEditor (WavecaskProcessor& processor);
    ~WavecaskEditor() override;

    void paint (juce::Graphics& g) override;

private:
    WavecaskProcessor& processor;
};

} // namespace wavecask
