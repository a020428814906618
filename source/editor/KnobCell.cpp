/*
 * Builds a captioned rotary slider and ties it to one parameter. The constructor styles the slider
 * before binding it; from then on the attachment carries values both ways, while the parameter
 * supplies the displayed text and the reset value. resized() divides whatever bounds the parent
 * gives.
 */
#include "KnobCell.h"

#include "HarrowbyLookAndFeel.h"
#include "Palette.h"

namespace wavecask
{
namespace
{
    constexpr float captionHeight = 11.0f;
    const juce::String digits ("0123456789");
}

KnobCell::KnobCell (juce::AudioProcessorValueTreeState& state, const juce::String& id, const juce::String& labelText)
    : parameterId (id)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBoxWidth, textBoxHeight);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (Palette::primaryText));

    // An unknown ID leaves the slider unbound.
    if (auto* parameter = state.getParameter (parameterId))
        bindToParameter (*parameter);

    label.setText (labelText, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (HarrowbyLookAndFeel::font (captionHeight));
    label.setColour (juce::Label::textColourId, juce::Colour (Palette::mutedText));
    label.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (slider);
    addAndMakeVisible (label);
}

// The attachment is declared after the slider, so it is destroyed first, while the slider it
// refers to still exists.
KnobCell::~KnobCell() = default;

void KnobCell::bindToParameter (juce::RangedAudioParameter& parameter)
{
    // The attachment installs its own text function and double-click value, so the replacements
    // below must come after it.
    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, slider, nullptr);

    // Numbers carry their unit; choice names stay bare.
    slider.textFromValueFunction = [&parameter] (double value)
    {
        // With the label "dB", the text "-6.0" becomes "-6.0 dB".
        const auto text = parameter.getText (parameter.convertTo0to1 (static_cast<float> (value)), 8);
        return text.containsAnyOf (digits) ? text + " " + parameter.getLabel() : text;
    };
    slider.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()),
                                      juce::ModifierKeys::altModifier);
    slider.updateText();

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter); choice != nullptr && choice->choices.size() > 1)
        slider.getProperties().set (HarrowbyLookAndFeel::stepsProperty, choice->choices.size());
}

void KnobCell::resized()
{
    // A 124 x 136 cell gives l = 14, d = min (74, 104, 124) = 74 and s = 80, so the slider sits at
    // (22, 29), 80 x 92.
    const int w = getWidth();
    const int h = getHeight();
    const int l = juce::jmin (h, labelHeight);
    label.setBounds (0, 0, w, l);

    const int d = juce::jmin (largestKnob, h - l - valueBoxHeight, w);
    const int s = juce::jmax (minSliderWidth, d);
    slider.setBounds ((w - s) / 2, l + (h - l - d - valueBoxHeight) / 2, s, d + valueBoxHeight);
}

} // namespace wavecask
