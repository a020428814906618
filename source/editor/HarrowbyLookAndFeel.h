#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wavecask
{

// The editor's look: a dark palette with its own knobs, buttons, combo boxes, menu
// items and labels. The editor owns three instances that differ only in the colours it
// sets on them afterwards.
class HarrowbyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    HarrowbyLookAndFeel();

    // The framework's default typeface at the given height.
    static juce::Font font (float height, bool bold = false);
    static float stringWidth (const juce::Font& f, const juce::String& text);

    // Button
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // TextEditor
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    // PopupMenu
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;

    // ComboBox
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;

    // Label
    void drawLabel (juce::Graphics& g, juce::Label& label) override;

    // Slider: reads the slider property "steps" (number of choices) to draw one dot per step.
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    static constexpr const char* stepsProperty = "steps";

private:
    void drawRotaryTrack (juce::Graphics& g, juce::Point<float> centre, float radius, float fromAngle, float toAngle,
                          juce::Colour colour);
    void drawStepDots (juce::Graphics& g, juce::Point<float> centre, float radius, float startAngle, float endAngle,
                       int steps, float position, juce::Colour thumb);
    void drawKnobBody (juce::Graphics& g, juce::Point<float> centre, float radius, float angle);
    void drawKnobCap (juce::Graphics& g, juce::Point<float> centre, float radius, float angle);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarrowbyLookAndFeel)
};

} // namespace wavecask
