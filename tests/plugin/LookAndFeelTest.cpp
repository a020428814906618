/*
 * Checks the plugin's look in two ways: by asking it for colours and fonts, and by drawing
 * controls into off-screen images and reading pixels back. Buttons and combo boxes are given the
 * look and painted whole through render, while knobs, single button faces and the text editor
 * background come from calling the look's draw methods directly. Flat opaque areas are mostly
 * compared exactly; translucent or antialiased ones get tolerances or thresholds. A component that
 * was given the look drops it again at the end of its test.
 */
#include "HarrowbyLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace wavecask;

namespace
{
    // Colours of a drawing on a transparent image compare unpremultiplied; allow for
    // the rounding of premultiplied alpha.
    void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance, const char* what)
    {
        EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance) << what;
        EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << what;
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << what;
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << what;
    }

    // Paints the component at its current size, so setSize must come first. The image starts fully
    // transparent, which lets the tests see the alpha that was drawn. juce::Image is a handle to
    // shared pixels, so returning it is cheap, and g is gone before the caller reads them.
    juce::Image render (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
        return image;
    }
}

TEST (LookAndFeel, ColourTable)
{
    HarrowbyLookAndFeel lf;
    // argb is 0xAARRGGBB, so the first byte is the opacity: 0x26 is 38 of 255, about 15 %, and
    // 0x00000000 draws nothing, which leaves the slider's text box and the label without a box.
    struct Case { int id; juce::uint32 argb; const char* what; };
    const Case cases[] = {
        { juce::ResizableWindow::backgroundColourId, 0xFF0B0D14, "window background" },
        { juce::Slider::thumbColourId, 0xFFFFDF5E, "thumb" },
        { juce::Slider::trackColourId, 0xFF8C7A33, "track" },
        { juce::Slider::textBoxTextColourId, 0xFF8A95B8, "text box text" },
        { juce::Slider::textBoxOutlineColourId, 0x00000000, "text box outline" },
        { juce::Slider::textBoxBackgroundColourId, 0x00000000, "text box background" },
        { juce::Label::textColourId, 0xFFE8EDF8, "label text" },
        { juce::Label::backgroundColourId, 0x00000000, "label background" },
        { juce::TextButton::buttonColourId, 0xFF1B1F2C, "button" },
        { juce::TextButton::textColourOffId, 0xFF8A95B8, "button text off" },
        { juce::TextButton::buttonOnColourId, 0x26FFDF5E, "button on" },
        { juce::TextButton::textColourOnId, 0xFFFFDF5E, "button text on" },
        { juce::ComboBox::backgroundColourId, 0xFF1B1F2C, "combo background" },
        { juce::ComboBox::textColourId, 0xFFE8EDF8, "combo text" },
        { juce::ComboBox::arrowColourId, 0xFF8A95B8, "combo arrow" },
        { juce::ComboBox::outlineColourId, 0xFF323850, "combo outline" },
        { juce::PopupMenu::backgroundColourId, 0xFF1B1F2C, "menu background" },
        { juce::PopupMenu::textColourId, 0xFFE8EDF8, "menu text" },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x1FFFDF5E, "menu highlight" },
        { juce::PopupMenu::highlightedTextColourId, 0xFFFFDF5E, "menu highlighted text" },
        { juce::ToggleButton::textColourId, 0xFF8A95B8, "toggle text" },
        { juce::ToggleButton::tickColourId, 0xFFFFDF5E, "tick" },
        { juce::ToggleButton::tickDisabledColourId, 0xFF5A6480, "tick disabled" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lf.findColour (c.id).getARGB(), c.argb) << c.what;
}

TEST (LookAndFeel, Fonts)
{
    HarrowbyLookAndFeel lf;
    juce::ComboBox box;
    EXPECT_FLOAT_EQ (lf.getComboBoxFont (box).getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeight(), 16.0f);
    EXPECT_TRUE (HarrowbyLookAndFeel::font (20.0f, true).isBold());
    EXPECT_FALSE (HarrowbyLookAndFeel::font (13.0f).isBold());
}

TEST (LookAndFeel, ButtonFillsAndBordersFollowTheirState)
{
    HarrowbyLookAndFeel lf;
    juce::TextButton button ("X");
    button.setLookAndFeel (&lf);
    button.setSize (60, 24);
    const juce::Colour on (0xFF6F9FCC);
    button.setColour (juce::TextButton::buttonOnColourId, on);

    // Pixel column 0: half covered by the fill (from x 0.5), wholly by a 1.8-pixel border.
    auto edgeOf = [] (juce::Colour fill, juce::Colour border) { return fill.withMultipliedAlpha (0.5f).overlaidWith (border); };

    struct Case { bool toggled, enabled; juce::Colour fill, border; int tolerance; const char* what; };
    // Disabling multiplies the alpha by 0.35. For "on, disabled" the fill is 0.25 * 0.35 = 0.0875,
    // about 22 of 255, so one premultiplied step is worth 255 / 22, about 12, after
    // unpremultiplying; half a step of rounding accounts for the tolerance of 6.
    const Case cases[] = {
        { false, true, juce::Colour (0xFF1B1F2C), {}, 1, "off" },
        { true, true, on.withAlpha (0.25f), on.withAlpha (0x73 / 255.0f), 2, "on" },
        { false, false, juce::Colour (0xFF1B1F2C).withAlpha (0.35f), {}, 2, "disabled" },
        // Little alpha left: the unpremultiplied colour is coarse.
        { true, false, on.withAlpha (0.25f * 0.35f), on.withAlpha (0x73 / 255.0f * 0.35f), 6, "on, disabled" },
    };
    for (const auto& c : cases)
    {
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setEnabled (c.enabled);
        const auto image = render (button);
        // Left of the caption: fill only.
        expectColourNear (image.getPixelAt (8, 12), c.fill, c.tolerance, c.what);
        // Two layers meet at the edge: half of the fill's 0.25 is 0.125, and under a border of
        // 0x73 / 255 = 0.451 the alpha becomes 1 - 0.875 * 0.549 = 0.52. Both layers are rounded,
        // hence the extra 2.
        if (c.toggled)
            expectColourNear (image.getPixelAt (0, 12), edgeOf (c.fill, c.border), c.tolerance + 2, c.what);
    }

    // Hovered and pressed faces of an off button.
    button.setEnabled (true);
    // The loop ends with the button toggled and disabled; both are undone so that the faces below
    // show the plain off state.
    button.setToggleState (false, juce::dontSendNotification);
    struct Face { bool highlighted, down; juce::uint32 argb; };
    // Hovering brightens the off fill and pressing swaps in another colour. For the red channel
    // 0x1B = 27, brightening gives 255 - 228 / 1.06 = 39.9, cut to 39 = 0x27.
    for (const auto& f : { Face { true, false, juce::Colour (0xFF1B1F2C).brighter (0.06f).getARGB() }, Face { false, true, 0xFF242838 } })
    {
        juce::Image image (juce::Image::ARGB, 60, 24, true);
        {
            // The inner scope ends g before the pixel is read, so the drawing is complete by then.
            juce::Graphics g (image);
            // The red background argument must not show: the fill follows the button's state, not
            // the colour passed in.
            lf.drawButtonBackground (g, button, juce::Colours::red, f.highlighted, f.down);
        }
        EXPECT_EQ (image.getPixelAt (30, 12).getARGB(), f.argb);
    }
    // 255 - (255 - v) / 1.06 per channel.
    EXPECT_EQ (juce::Colour (0xFF1B1F2C).brighter (0.06f).getARGB(), 0xFF272B37u);
    // A component does not own its look, so it lets go of lf before lf is destroyed.
    button.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, ButtonTextColours)
{
    HarrowbyLookAndFeel lf;
    juce::TextButton button ("IIIIIIII");
    button.setLookAndFeel (&lf);
    button.setSize (80, 24);
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xFF00FF00));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xFFFF0000));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);

    auto strongestText = [&] {
        const auto image = render (button);
        juce::Colour best;
        for (int x = 0; x < 80; ++x)
            for (int y = 6; y < 18; ++y)
            {
                const auto p = image.getPixelAt (x, y);
                // Antialiasing leaves many caption pixels partly covered, so the strongest one
                // stands for the text colour. Taking the larger of red and green lets one scan
                // serve both the green on text and the red off text.
                if (std::max (p.getRed(), p.getGreen()) > std::max (best.getRed(), best.getGreen()))
                    best = p;
            }
        return best;
    };
    button.setToggleState (true, juce::dontSendNotification);
    const auto onText = strongestText();
    EXPECT_GT (onText.getGreen(), 200);
    EXPECT_LT (onText.getRed(), 60);
    button.setToggleState (false, juce::dontSendNotification);
    const auto offText = strongestText();
    EXPECT_GT (offText.getRed(), 200);
    EXPECT_LT (offText.getGreen(), 60);
    button.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, ComboBoxIgnoresItsOwnColours)
{
    HarrowbyLookAndFeel lf;
    juce::ComboBox box;
    box.setLookAndFeel (&lf);
    box.setSize (170, 26);
    // Colours set on a component win over the look's when read through its findColour, so red in
    // the pixels below would show that the box was asked for them.
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::red);
    box.setColour (juce::ComboBox::outlineColourId, juce::Colours::red);
    const auto image = render (box);
    EXPECT_EQ (image.getPixelAt (85, 3).getARGB(), 0xFF1B1F2Cu);
    EXPECT_EQ (image.getPixelAt (160, 13).getARGB(), 0xFF1B1F2Cu);
    // The arrow about (width - 14, height / 2), in the muted text colour: its most
    // covered pixel comes close to it.
    juce::Colour arrow;
    // The arrow's centre is at 170 - 14 = 156 and 26 / 2 = 13; the scan covers 6 pixels to either
    // side and 4 above and below. Blue finds it because the arrow's 0xB8 stands well above the
    // fill's 0x2C.
    for (int y = 9; y < 18; ++y)
        for (int x = 150; x < 163; ++x)
            if (image.getPixelAt (x, y).getBlue() > arrow.getBlue())
                arrow = image.getPixelAt (x, y);
    EXPECT_NEAR (arrow.getRed(), 0x8A, 16);
    EXPECT_NEAR (arrow.getGreen(), 0x95, 16);
    EXPECT_NEAR (arrow.getBlue(), 0xB8, 16);
    EXPECT_EQ (image.getPixelAt (145, 13).getARGB(), 0xFF1B1F2Cu) << "nothing left of the arrow";
    box.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, NothingSelectedTextUsesTheBoxTextColour)
{
    HarrowbyLookAndFeel lf;
    juce::ComboBox box;
    box.setLookAndFeel (&lf);
    box.setSize (300, 26);
    box.setTextWhenNothingSelected ("IIIIIIIIIIIIII");
    // If the 0x80 alpha were kept, green over the fill's 0x1F would end near 0.5 * 255 + 0.5 * 31
    // = 143, well short of the 0xE0 = 224 asked for below.
    box.setColour (juce::ComboBox::textColourId, juce::Colour (0x8000FF00));
    const auto image = render (box);
    int brightest = 0;
    for (int x = 0; x < 200; ++x)
        brightest = std::max (brightest, static_cast<int> (image.getPixelAt (x, 13).getGreen()));
    // Drawn at full alpha, whatever the colour's own alpha.
    EXPECT_GT (brightest, 0xE0);
    box.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, StepDotsFollowTheSelection)
{
    HarrowbyLookAndFeel lf;
    juce::Slider slider;
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xFF00FF00));
    constexpr float pi = juce::MathConstants<float>::pi;
    const float a0 = 1.2f * pi, a1 = 2.8f * pi;
    const float r = 100.0f * 0.5f - 4.0f;
    auto render = [&] (float position) {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        lf.drawRotarySlider (g, 0, 0, 100, 100, position, a0, a1, slider);
        return image;
    };

    // Dots beyond the value arc and away from the pointer show plainly: the selected
    // one in the thumb colour, the others muted.
    struct Case { int steps; float position; int selected; };
    // selected is position * (steps - 1) rounded to the nearest: 0.45 * 5 = 2.25 gives 2, and 0.8
    // * 2 = 1.6 also gives 2.
    const Case cases[] = { { 2, 0.3f, 0 }, { 2, 0.7f, 1 }, { 3, 0.2f, 0 }, { 3, 0.8f, 2 }, { 6, 0.45f, 2 }, { 22, 0.1f, 2 } };
    for (const auto& c : cases)
    {
        slider.getProperties().set (HarrowbyLookAndFeel::stepsProperty, c.steps);
        const auto image = render (c.position);
        const float pointer = a0 + c.position * (a1 - a0);
        int checked = 0;
        for (int i = 0; i < c.steps; ++i)
        {
            const float angle = a0 + static_cast<float> (i) / static_cast<float> (c.steps - 1) * (a1 - a0);
            // The dots of 22 steps lie about 0.24 rad apart, so at position 0.1 dot 3 is still too
            // close and dot 4 is the first one sampled. The selected dot itself is sampled in the
            // rows { 2, 0.7 } and { 3, 0.8 }; in the others it is skipped and the dots after it
            // must be muted.
            if (angle < pointer + 0.35f)
                continue;
            const auto colour = image.getPixelAt (juce::roundToInt (50.0f + r * std::sin (angle)), juce::roundToInt (50.0f - r * std::cos (angle)));
            EXPECT_EQ (colour.getARGB(), i == c.selected ? 0xFF00FF00u : 0xFF8A95B8u) << c.steps << " dot " << i;
            ++checked;
        }
        // A row whose dots were all skipped would otherwise pass without testing anything.
        EXPECT_GT (checked, 0);
    }

    // Without steps only the track shows there.
    slider.getProperties().remove (HarrowbyLookAndFeel::stepsProperty);
    // At position 0 no value arc reaches the top, where the ring lies at y = 50 - 46 = 4.
    // withAlpha (1.0f) sets the track's alpha aside, so just its red, green and blue are compared.
    EXPECT_EQ (render (0.0f).getPixelAt (50, 4).withAlpha (1.0f).getARGB(), 0xFF242838u);
}

TEST (LookAndFeel, KnobPointsAlongTheValue)
{
    HarrowbyLookAndFeel lf;
    juce::Slider slider;
    constexpr float pi = juce::MathConstants<float>::pi;
    struct Case { float position; juce::Point<int> tip; juce::Point<int> away; };
    // At the middle of the travel the pointer stands straight up, at 2π.
    const Case cases[] = { { 0.5f, { 50, 8 }, { 50, 92 } } };
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        {
            juce::Graphics g (image);
            lf.drawRotarySlider (g, 0, 0, 100, 100, c.position, 1.2f * pi, 2.8f * pi, slider);
        }
        // The body's outline reaches r + 2 above the centre, nothing lies below the cap.
        EXPECT_GT (image.getPixelAt (c.tip.x, c.tip.y).getAlpha(), 200);
        // The travel from 1.2π to 2.8π leaves a gap of 0.4π centred straight down, so neither
        // track nor pointer may touch this pixel.
        EXPECT_EQ (image.getPixelAt (c.away.x, c.away.y).getAlpha(), 0);
        // The light indicator line runs up over the dark cap (1.8 pixels wide, so the
        // pixel is mostly, not wholly, covered).
        const auto indicator = image.getPixelAt (50, 30);
        EXPECT_GT (indicator.getRed(), 190);
        EXPECT_GT (indicator.getBlue(), 150);
        const auto capBeside = image.getPixelAt (56, 40);
        EXPECT_LT (capBeside.getRed(), 120);
    }
}

TEST (LookAndFeel, TextEditorBackground)
{
    HarrowbyLookAndFeel lf;
    juce::TextEditor editor;
    juce::Image image (juce::Image::ARGB, 20, 10, true);
    {
        juce::Graphics g (image);
        lf.fillTextEditorBackground (g, 20, 10, editor);
    }
    EXPECT_EQ (image.getPixelAt (10, 5).getARGB(), 0xFF13161Fu);
}
