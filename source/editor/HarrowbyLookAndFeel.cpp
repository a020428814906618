/*
 * Draws the editor's controls with JUCE graphics calls in place of the stock look. The constructor
 * registers default colours, and the draw methods then take some colours through findColour, which
 * a component or a look-and-feel instance can override, and others straight from Palette, which
 * stay fixed whatever is set later. Knobs are the most involved part: drawRotarySlider works out
 * centre, radius and pointer angle once, then hands them to helpers that paint from the back layer
 * to the front. Text methods share font() so that sizes and JUCE version differences are settled
 * in one place.
 */
#include "HarrowbyLookAndFeel.h"

#include "Palette.h"

#include <cmath>

namespace wavecask
{
namespace
{
    constexpr float buttonCorner = 4.0f;
    constexpr float disabledAlpha = 0.35f;
    constexpr float buttonOnFillAlpha = 0.25f;
    // 0x73 is 115, so the border of a lit button has an alpha of about 0.45, stronger than the
    // 0.25 of its fill.
    constexpr float buttonOnBorderAlpha = 0x73 / 255.0f;
    constexpr float buttonOnBorder = 1.8f;
    constexpr float buttonOffBorder = 0.5f;
    constexpr float hoverBrightness = 0.06f;
    constexpr float buttonTextHeight = 13.0f;
    constexpr float comboFontHeight = 16.0f;
    constexpr float trackThickness = 2.0f;
    constexpr float selectedDotDiameter = 6.0f;
    constexpr float stepDotDiameter = 4.5f;

    // A point at `angle` (clockwise from 12 o'clock) and `radius` about `centre`.
    juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
    {
        // Screen y grows downwards, so the cosine is subtracted: angle 0 gives the point straight
        // above the centre, and a quarter turn gives the point to its right. This matches the
        // angle convention of Path::addCentredArc, which keeps the step dots on the track.
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    // The pointer-shaped knob body about the origin, pointing up.
    juce::Path knobBodyShape (float r)
    {
        // The tip reaches a fixed 2 pixels further than the radius, while the other proportions
        // scale with r. For r = 20, s is 22 and the flat corners of the tip lie at (-2.2, -19.8)
        // and (2.2, -19.8).
        const float s = r + 2.0f;
        juce::Path p;
        p.startNewSubPath (-0.11f * r, 0.11f * r - s);
        p.lineTo (-0.52f * r, 0.38f * r);
        // The final false joins the arc to the outline already begun; true would start a separate
        // sub-path and break the shape.
        p.addCentredArc (0.0f, 0.38f * r, 0.52f * r, 0.52f * r, 0.0f,
                         -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, false);
        p.lineTo (0.11f * r, 0.11f * r - s);
        // The control point lies above both corners, at y = -23.3 for r = 20, which rounds the tip
        // to a height of about 21.6 above the origin.
        p.quadraticTo (0.0f, -s - 0.066f * r, -0.11f * r, 0.11f * r - s);
        p.closeSubPath();
        return p;
    }

    // Number of whole text lines that fit the area, used as the line limit for drawFittedText. An
    // area 40 high with a font 16 high gives 2.5, cut to 2; an area 12 high gives 0, raised to 1
    // so that the text is still drawn.
    int fittingLines (const juce::Rectangle<int>& area, const juce::Font& f)
    {
        return juce::jmax (1, static_cast<int> (static_cast<float> (area.getHeight()) / f.getHeight()));
    }
}

// Runs after the LookAndFeel_V4 constructor has registered its own scheme, so these entries
// replace that scheme's values for the ids listed. Ids that are not listed keep the framework's
// colours.
HarrowbyLookAndFeel::HarrowbyLookAndFeel()
{
    using namespace Palette;
    const juce::Colour accentColour (accent);

    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (background));
    setColour (juce::Slider::thumbColourId, accentColour);
    setColour (juce::Slider::trackColourId, juce::Colour (sliderTrack));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (mutedText));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (transparent));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (transparent));
    setColour (juce::Label::textColourId, juce::Colour (primaryText));
    setColour (juce::Label::backgroundColourId, juce::Colour (transparent));
    setColour (juce::TextButton::buttonColourId, juce::Colour (controlFace));
    setColour (juce::TextButton::textColourOffId, juce::Colour (mutedText));
    // drawButtonBackground replaces this alpha with its own, so there only the hue of this entry
    // counts.
    setColour (juce::TextButton::buttonOnColourId, accentColour.withAlpha (buttonOnAlpha));
    setColour (juce::TextButton::textColourOnId, accentColour);
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (controlFace));
    setColour (juce::ComboBox::textColourId, juce::Colour (primaryText));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (mutedText));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (divider));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (controlFace));
    setColour (juce::PopupMenu::textColourId, juce::Colour (primaryText));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accentColour.withAlpha (menuHighlightAlpha));
    setColour (juce::PopupMenu::highlightedTextColourId, accentColour);
    setColour (juce::ToggleButton::textColourId, juce::Colour (mutedText));
    setColour (juce::ToggleButton::tickColourId, accentColour);
    setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (dimLabel));
}

// JUCE 8 builds a font from FontOptions, earlier versions from height and style directly; callers
// here go through this method and need no version check.
juce::Font HarrowbyLookAndFeel::font (float height, bool bold)
{
    const int style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, style));
#else
    return juce::Font (height, style);
#endif
}

// Measures with the font passed in, so pass the same font that will draw the text, or the width
// will not match.
float HarrowbyLookAndFeel::stringWidth (const juce::Font& f, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (f, text);
#else
    return f.getStringWidthFloat (text);
#endif
}

//==============================================================================
void HarrowbyLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Multiplies the alpha of both fill and border, so a disabled button fades as a whole instead
    // of changing colour.
    const float f = button.isEnabled() ? 1.0f : disabledAlpha;
    const bool on = button.getToggleState();
    // Looked up through the button, so a colour set on that button wins over this look's default.
    // KnobArea::applyAccent relies on this for the SYNC button.
    const auto onColour = button.findColour (juce::TextButton::buttonOnColourId);
    const auto width = static_cast<float> (button.getWidth());
    const auto height = static_cast<float> (button.getHeight());

    juce::Colour fill;
    // The toggled state is tested first, so a lit button looks the same when hovered or pressed.
    // withAlpha replaces the colour's own alpha, so an opaque accent still yields a translucent
    // fill of 0.25.
    if (on)
        fill = onColour.withAlpha (buttonOnFillAlpha * f);
    else if (shouldDrawButtonAsDown)
        fill = juce::Colour (Palette::pressedFace).withAlpha (f);
    else if (shouldDrawButtonAsHighlighted)
        fill = juce::Colour (Palette::controlFace).brighter (hoverBrightness).withAlpha (f);
    else
        fill = juce::Colour (Palette::controlFace).withAlpha (f);

    g.setColour (fill);
    g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, width - 1.0f), juce::jmax (0.0f, height - 1.0f), buttonCorner);

    // A stroke is centred on its path, so the rectangle is inset by half the thickness to keep the
    // border inside the component: the 1.8 border starts at 0.9 and is 1.8 narrower than the
    // button. The jmax calls stop a very small button from giving a negative size.
    const float t = on ? buttonOnBorder : buttonOffBorder;
    g.setColour (on ? onColour.withAlpha (buttonOnBorderAlpha * f) : juce::Colour (Palette::divider).withAlpha (f));
    g.drawRoundedRectangle (t / 2.0f, t / 2.0f, juce::jmax (0.0f, width - t), juce::jmax (0.0f, height - t), buttonCorner, t);
}

void HarrowbyLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    // withMultipliedAlpha scales whatever alpha the text colour already has, so a translucent
    // colour stays proportionally fainter.
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (disabledAlpha);

    g.setFont (font (buttonTextHeight));
    g.setColour (colour);
    // One line at a minimum horizontal scale of 1.0 means that a long caption is shortened with an
    // ellipsis, not squeezed.
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1, 1.0f);
}

//==============================================================================
void HarrowbyLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    // Takes the panel colour directly, so a background colour set on the text editor has no effect
    // on this fill.
    g.setColour (juce::Colour (Palette::panel));
    g.fillRect (0, 0, width, height);
}

//==============================================================================
void HarrowbyLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                             bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                             const juce::String& text, const juce::String&, const juce::Drawable*,
                                             const juce::Colour* textColour)
{
    // A separator is a one-pixel line at half the item's height, inset 5 pixels at both ends; it
    // has no text, so nothing below applies to it.
    if (isSeparator)
    {
        g.setColour (juce::Colour (Palette::divider));
        g.fillRect (area.getX() + 5, area.getY() + area.getHeight() / 2, juce::jmax (0, area.getWidth() - 10), 1);
        return;
    }

    const auto inner = area.reduced (1);
    // An inactive item gets no highlight even under the mouse; it falls through to the other
    // branch and is drawn at half alpha. For a highlighted item the highlight text colour takes
    // precedence over a custom textColour. The colour chosen here stays set for the tick, the
    // arrow and the text below.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (inner);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        const auto colour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
        g.setColour (colour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    }
    g.setFont (getPopupMenuFont());

    // For an item 200 by 24 at the origin, w is 186, h is 22 and tickWidth is 18. The text then
    // starts at x = 25 and is 168 wide, ending 7 pixels before the right edge. The tick column is
    // reserved whether or not the item is ticked, so the texts of a menu line up. The limits keep
    // sizes from going negative in a tiny area.
    const int w = juce::jmax (0, area.getWidth() - 14);
    const int h = juce::jmax (0, area.getHeight() - 2);
    const int tickWidth = juce::jmin (18, w);

    if (isTicked)
    {
        // In the same 200 by 24 item the tick's box spans x 11 to 21 and y 5 to 19, which ends
        // before the text column at 25.
        const juce::Rectangle<float> box (static_cast<float> (area.getX() + 11), static_cast<float> (area.getY() + 5),
                                          static_cast<float> (juce::jmax (0, tickWidth - 8)), static_cast<float> (juce::jmax (0, h - 8)));
        juce::Path tick;
        tick.startNewSubPath (box.getX(), box.getY() + box.getHeight() / 2.0f);
        tick.lineTo (box.getX() + box.getWidth() / 2.0f - 1.0f, box.getBottom());
        tick.lineTo (box.getRight(), box.getY());
        g.strokePath (tick, juce::PathStrokeType (2.0f));
    }

    if (hasSubMenu)
    {
        const auto itemHeight = static_cast<float> (area.getHeight());
        // The arrow scales with the item height: at 24 high and 200 wide its open end is at x =
        // 185.8 and its tip at about 190.1.
        const float x1 = static_cast<float> (area.getX() + 7 + w) - 0.3f * itemHeight;
        const auto my = static_cast<float> (area.getY() + area.getHeight() / 2);
        juce::Path arrow;
        arrow.startNewSubPath (x1, my - 0.15f * itemHeight);
        arrow.lineTo (x1 + 0.18f * itemHeight, my);
        arrow.lineTo (x1, my + 0.15f * itemHeight);
        g.strokePath (arrow, juce::PathStrokeType (2.0f));
    }

    // The last argument shortens text that is too long with an ellipsis. The shortcut text and
    // icon passed in take no part in the layout.
    g.drawText (text, area.getX() + 7 + tickWidth, area.getY() + 1, w - tickWidth, h, juce::Justification::centredLeft, true);
}

// Same height as the combo box font, so a choice has the same text size in the open menu and in
// the closed box.
juce::Font HarrowbyLookAndFeel::getPopupMenuFont() { return font (comboFontHeight); }

//==============================================================================
void HarrowbyLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    g.setColour (juce::Colour (Palette::controlFace));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, buttonCorner);
    g.setColour (juce::Colour (Palette::divider));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, buttonCorner, 0.5f);

    // The arrow hangs from a point 14 pixels in from the right edge. In a box 100 by 24 it runs
    // from (83, 10) down to (86, 14) and up to (89, 10). The button rectangle passed by the
    // framework is not used for this.
    const float ax = w - 14.0f;
    const float my = h / 2.0f;
    juce::Path arrow;
    arrow.startNewSubPath (ax - 3.0f, my - 2.0f);
    arrow.lineTo (ax, my + 2.0f);
    arrow.lineTo (ax + 3.0f, my - 2.0f);
    g.setColour (juce::Colour (Palette::mutedText));
    g.strokePath (arrow, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font HarrowbyLookAndFeel::getComboBoxFont (juce::ComboBox&) { return font (comboFontHeight); }

void HarrowbyLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    // Forces full opacity, so the placeholder looks as solid as a real choice.
    g.setColour (box.findColour (juce::ComboBox::textColourId).withAlpha (1.0f));
    const auto f = getComboBoxFont (box);
    g.setFont (f);
    // The graphics context belongs to the combo box and the label is its child, so the label's
    // bounds in the parent are needed here; drawLabel paints in the label's own context and uses
    // local bounds.
    const auto area = label.getBorderSize().subtractedFrom (label.getBounds());
    g.drawFittedText (box.getTextWhenNothingSelected(), area, label.getJustificationType(), fittingLines (area, f),
                      label.getMinimumHorizontalScale());
}

//==============================================================================
void HarrowbyLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Draws the text alone, with no background fill or outline. The colour is looked up through
    // the label, so one set on a single label is respected.
    g.setColour (label.findColour (juce::Label::textColourId));
    const auto f = getLabelFont (label);
    g.setFont (f);
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    g.drawFittedText (label.getText(), area, label.getJustificationType(), fittingLines (area, f),
                      label.getMinimumHorizontalScale());
}

//==============================================================================
void HarrowbyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const juce::Point<float> centre (static_cast<float> (x) + static_cast<float> (width) * 0.5f,
                                     static_cast<float> (y) + static_cast<float> (height) * 0.5f);
    // The 4-pixel margin leaves room for what is drawn beyond the track, such as the selected step
    // dot, whose radius is 3. A 48 by 48 area gives r = 20.
    const float r = static_cast<float> (juce::jmin (width, height)) * 0.5f - 4.0f;
    // sliderPos runs from 0 to 1, so this interpolates between the end angles; 0.5 points midway
    // between them.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto thumb = slider.findColour (juce::Slider::thumbColourId);

    // The order of these calls is the layering: full track, step dots, value arc, body, cap. The
    // value arc therefore crosses over the dots it passes, and the knob covers whatever lies
    // beneath it.
    drawRotaryTrack (g, centre, r, rotaryStartAngle, rotaryEndAngle, juce::Colour (Palette::pressedFace));

    // A slider without the property yields 0 and is drawn as a continuous knob. The test for at
    // least 2 also protects drawStepDots, which divides by steps - 1.
    const int steps = slider.getProperties().getWithDefault (stepsProperty, 0);
    if (steps >= 2)
        drawStepDots (g, centre, r, rotaryStartAngle, rotaryEndAngle, steps, sliderPos, thumb);

    drawRotaryTrack (g, centre, r, rotaryStartAngle, angle, thumb);
    drawKnobBody (g, centre, r, angle);
    drawKnobCap (g, centre, r, angle);
}

void HarrowbyLookAndFeel::drawRotaryTrack (juce::Graphics& g, juce::Point<float> centre, float radius, float fromAngle,
                                           float toAngle, juce::Colour colour)
{
    juce::Path arc;
    // Butt ends stop the line exactly at the given angles, so the value arc does not run past the
    // pointer.
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (trackThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void HarrowbyLookAndFeel::drawStepDots (juce::Graphics& g, juce::Point<float> centre, float radius, float startAngle,
                                        float endAngle, int steps, float position, juce::Colour thumb)
{
    // Turns the 0 to 1 position back into a step index. With 5 steps, 0.5 times 4 gives index 2;
    // rounding rather than truncating absorbs small floating-point errors such as 1.9999.
    const int selected = juce::roundToInt (position * static_cast<float> (steps - 1));
    for (int i = 0; i < steps; ++i)
    {
        // Dividing by steps - 1 puts the first and last dots on the two ends of the track; 5 steps
        // are a quarter of the sweep apart.
        const float a = startAngle + (static_cast<float> (i) / static_cast<float> (steps - 1)) * (endAngle - startAngle);
        const auto p = pointOnCircle (centre, radius, a);
        const float d = i == selected ? selectedDotDiameter : stepDotDiameter;
        g.setColour (i == selected ? thumb : juce::Colour (Palette::mutedText));
        g.fillEllipse (p.x - d / 2.0f, p.y - d / 2.0f, d, d);
    }
}

void HarrowbyLookAndFeel::drawKnobBody (juce::Graphics& g, juce::Point<float> centre, float r, float angle)
{
    const auto shape = knobBodyShape (r);
    // The shape is defined about the origin, so it has to be rotated before it is moved to the
    // centre; the other order would swing it around the component's corner.
    const auto placed = juce::AffineTransform::rotation (angle).translated (centre.x, centre.y);

    g.setColour (juce::Colour (Palette::knobShadow));
    // The offset is added after the rotation, so the shadow falls down and to the right at any
    // knob angle.
    g.fillPath (shape, placed.translated (1.5f, 2.5f));

    // The gradient is given in component coordinates and is not turned with the path, so the light
    // stays at the upper left while the knob rotates.
    g.setGradientFill (juce::ColourGradient (juce::Colour (Palette::knobBodyLight), centre.x - r, centre.y - r,
                                             juce::Colour (Palette::knobBodyDark), centre.x + r, centre.y + r, false));
    g.fillPath (shape, placed);

    g.setColour (juce::Colour (Palette::knobOutline));
    g.strokePath (shape, juce::PathStrokeType (1.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt), placed);
}

void HarrowbyLookAndFeel::drawKnobCap (juce::Graphics& g, juce::Point<float> centre, float r, float angle)
{
    const float q = 0.58f * r;
    const float s = r + 2.0f;
    const auto cap = juce::Rectangle<float> (2.0f * q, 2.0f * q).withCentre (centre);

    // A radial gradient whose centre lies up and to the left of the cap's own centre, which places
    // the highlight there.
    g.setGradientFill (juce::ColourGradient (juce::Colour (Palette::knobCapLight), centre.x - 0.4f * q, centre.y - 0.5f * q,
                                             juce::Colour (Palette::knobCapDark), centre.x + q, centre.y + q, true));
    g.fillEllipse (cap);
    g.setColour (juce::Colour (Palette::knobCapOutline));
    g.drawEllipse (cap, 0.8f);

    juce::Path indicator;
    // The line starts inside the cap and runs out along the pointer. For r = 20, q is 11.6, so it
    // goes from y = -4.1 to y = -16.5 and ends short of the tip. It must follow the cap's fill,
    // which would otherwise hide its inner end.
    indicator.startNewSubPath (0.0f, -0.35f * q);
    indicator.lineTo (0.0f, 0.275f * r - s);
    g.setColour (juce::Colour (Palette::knobIndicator));
    g.strokePath (indicator, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  juce::AffineTransform::rotation (angle).translated (centre.x, centre.y));
}

} // namespace wavecask
