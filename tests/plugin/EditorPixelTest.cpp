/*
 * Renders the editor into an image and compares chosen pixels, or counts of matching pixels, with
 * colours worked out here. Each test takes its snapshots through EditorPixels, changes the
 * editor's state between them where needed, and reads at fixed window coordinates taken from the
 * layout. Flat areas are checked at single points, while the logo and the title are counted over
 * an area because their edges are antialiased.
 */
#include "EditorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace wavecask;
using namespace wavecask::test;

namespace
{
    const juce::Colour background (0xFF0B0D14);
    const juce::Colour panel (0xFF13161F);
    const juce::Colour divider (0xFF323850);
    const juce::Colour accent (0xFFFFDF5E);
    const juce::Colour bandColours[] = { juce::Colour (0xFF6F9FCC), juce::Colour (0xFFD08A5E), juce::Colour (0xFF7FBFA6) };

    // Gives the colour expected where a translucent fill covers a solid one. Accent at alpha 0x99,
    // or 60 percent, over the panel lifts red from 19 to about 160.
    juce::Colour over (juce::Colour base, juce::Colour top) { return base.overlaidWith (top); }

    void expectPixel (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance, const char* what)
    {
        const auto p = image.getPixelAt (x, y);
        EXPECT_NEAR (p.getRed(), expected.getRed(), tolerance) << what << " at " << x << "," << y;
        EXPECT_NEAR (p.getGreen(), expected.getGreen(), tolerance) << what << " at " << x << "," << y;
        EXPECT_NEAR (p.getBlue(), expected.getBlue(), tolerance) << what << " at " << x << "," << y;
    }

    // Pixels of `area` whose colour differs from `colour`.
    int differingPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getARGB() != colour.getARGB() ? 1 : 0;
        return n;
    }

    class EditorPixels : public EditorTest
    {
    protected:
        // A scale of 1 makes image pixels equal editor coordinates. Each call returns a new image,
        // so an earlier snapshot keeps the earlier state.
        juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }
    };
}

TEST_F (EditorPixels, FixedColoursOfTheWindow)
{
    const auto image = snapshot();
    ASSERT_EQ (image.getWidth(), 1120);
    ASSERT_EQ (image.getHeight(), 700);

    // Solid fills are exact up to rounding; blended ones within the renderer's 8-bit steps.
    struct Case { int x, y; juce::Colour colour; const char* what; int tolerance = 1; };
    // The points fit the chorus page, on which the editor opens. They avoid the controls: CHORUS
    // starts at x 7 and its first knob at 21, so x 15 shows bare panel.
    const Case cases[] = {
        { 3, 400, background, "background left of CHORUS" },
        { 100, 600, background, "background left of CHARACTER" },
        { 1117, 690, background, "background right of OUTPUT" },
        { 200, 4, panel, "header" },
        { 1110, 45, panel, "header right" },
        { 600, 51, divider, "line below the header" },
        { 700, 352, divider, "line above the knob area" },
        { 299, 60, divider, "line right of the band strip" },
        { 150, 152, divider, "line between HIGH and MID" },
        { 150, 252, divider, "line between MID and LOW" },
        { 5, 26, over (panel, accent.withAlpha (static_cast<juce::uint8> (0x99))), "accent stripe in the header", 3 },
        { 15, 450, panel, "CHORUS panel" },
        { 22, 375, over (panel, accent.withAlpha (static_cast<juce::uint8> (0xB2))), "CHORUS title bar", 3 },
    };
    for (const auto& c : cases)
        expectPixel (image, c.x, c.y, c.colour, c.tolerance, c.what);
}

TEST_F (EditorPixels, SelectedBandIsHighlighted)
{
    auto expectBands = [&] (const juce::Image& image, int selected)
    {
        for (int b = 0; b < 3; ++b)
        {
            const auto c = bandColours[b];
            const int top = 252 - 100 * b;
            // The cast picks the 8-bit overload of withAlpha; a plain integer would be ambiguous
            // between that and the float one. 0x12 is a tint of about 7 percent.
            const auto base = b == selected ? over (panel, c.withAlpha (static_cast<juce::uint8> (0x12))) : panel;
            // x 100 falls into the gap between the first two knobs, which cover 10 to 97 and 104
            // to 191. The stripe is blended over the tinted base, so the base has to be worked out
            // first.
            expectPixel (image, 100, top + 50, base, 2, "band panel");
            expectPixel (image, 1, top + 50, over (base, c.withAlpha (b == selected ? 0.9f : 0.5f)), 3, "band stripe");
            // The stripe leaves 6 pixels free above and below.
            expectPixel (image, 1, top + 3, base, 2, "above the stripe");
        }
    };
    expectBands (snapshot(), 1);

    // Calling the display's callback directly selects the top band without a mouse gesture.
    editor->getEqDisplay().onBandSelected (2);
    expectBands (snapshot(), 2);
}

TEST_F (EditorPixels, LogoAndTwoRunTitle)
{
    const auto idle = snapshot();
    const juce::Rectangle<int> logoArea (14, 6, 92, 40);
    EXPECT_GT (differingPixels (idle, logoArea, panel), 400) << "the logo is drawn";

    // The idle snapshot has to be taken before this move, as it is the reference for the hovered
    // one. The margin of 0.01 below ignores differences of one or two 8-bit steps.
    editor->mouseMove (mouseEventAt (*editor, { 40.0f, 20.0f }, {}));
    const auto hovered = snapshot();
    int brighter = 0;
    for (int y = logoArea.getY(); y < logoArea.getBottom(); ++y)
        for (int x = logoArea.getX(); x < logoArea.getRight(); ++x)
            brighter += hovered.getPixelAt (x, y).getBrightness() > idle.getPixelAt (x, y).getBrightness() + 0.01f ? 1 : 0;
    EXPECT_GT (brighter, 100) << "full opacity while hovered";

    // "Wave" in primary text, "cask" in the accent colour, left to right from x 116.
    auto findRun = [&] (juce::Rectangle<int> area, auto matches) {
        int found = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                found += matches (idle.getPixelAt (x, y)) ? 1 : 0;
        return found;
    };
    // The blue ranges don't overlap, above 0xD8 against below 0x90, so no pixel counts for both
    // runs. Blended edge pixels may match neither, hence lower limits rather than exact counts.
    auto isPrimary = [] (juce::Colour p) { return p.getRed() > 0xD0 && p.getBlue() > 0xD8; };
    auto isAccent = [] (juce::Colour p) { return p.getRed() > 0xE0 && p.getGreen() > 0xC0 && p.getBlue() < 0x90; };
    // Rounding up keeps the last, partly covered column of the first run out of the second area,
    // where no primary pixel may appear. The assertion on the width stops an empty area from
    // passing the zero counts.
    const int w = static_cast<int> (std::ceil (HarrowbyLookAndFeel::stringWidth (HarrowbyLookAndFeel::font (20.0f, true), "Wave")));
    ASSERT_GT (w, 20);
    EXPECT_GT (findRun ({ 116, 10, w, 32 }, isPrimary), 40);
    EXPECT_EQ (findRun ({ 116, 10, w, 32 }, isAccent), 0);
    EXPECT_EQ (findRun ({ 116 + w, 10, 80, 32 }, isPrimary), 0);
    EXPECT_GT (findRun ({ 116 + w, 10, 80, 32 }, isAccent), 40);
    EXPECT_EQ (findRun ({ 100, 0, 16, 52 }, isAccent), 0) << "nothing left of the title but the logo";
}

TEST_F (EditorPixels, OnlyVisibleSectionsArePainted)
{
    // Rotary: row 0 starts at x 95, so the chorus panel's place is background.
    showEngine (4);
    const auto image = snapshot();
    expectPixel (image, 30, 450, background, 1, "no CHORUS panel on the rotary page");
    expectPixel (image, 100, 450, panel, 1, "ROTOR panel");
    expectPixel (image, 110, 545, over (panel, accent.withAlpha (static_cast<juce::uint8> (0xB2))), 3, "SPEEDS title bar");
}
