#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace wavecask
{

// One knob bound to one parameter: a small caption, a rotary knob and an editable value
// box below it. The parent sets the bounds.
class KnobCell : public juce::Component
{
public:
    static constexpr int largestKnob = 74;
    static constexpr int labelHeight = 14;
    static constexpr int valueBoxHeight = 18;
    static constexpr int minSliderWidth = 80;
    static constexpr int textBoxWidth = 70;
    static constexpr int textBoxHeight = 16;

    KnobCell (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& labelText);
    ~KnobCell() override;

    void resized() override;

    const juce::String& getParameterId() const noexcept { return parameterId; }
    juce::Slider& getSlider() noexcept { return slider; }
    juce::Label& getLabel() noexcept { return label; }

private:
    void bindToParameter (juce::RangedAudioParameter& parameter);

    juce::String parameterId;
    juce::Slider slider;
    juce::Label label;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobCell)
};

} // namespace wavecask
