/*
 * Lays the settings overlay out at a fixed size and checks its geometry, colours, parameter
 * binding, clicks and painted pixels. Tests that use the fixture call open() first, which
 * initialises the overlay and then sizes it; some then place it inside a parent component to test
 * stacking and hit testing. The overlay starts hidden, so tests that look at its painting or its
 * clicks show it first. The expected coordinates follow from a card centred in 1120 x 700.
 */
#include "EditorTestHelpers.h"
#include "Logo.h"
#include "SettingsOverlay.h"
#include "UpdateCheck.h"
#include "WavecaskProcessor.h"
#include "WetEQDisplay.h"

#include <gtest/gtest.h>

namespace wavecask
{
namespace
{
    // A stand-in artwork with the logo's 583 x 318 view box: a red field.
    constexpr const char* redLogo = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 583 318" width="583" height="318">
        <rect x="0" y="0" width="583" height="318" fill="#FF0000"/></svg>)";

    // A stand-in in the plug-in's colours, for pictures.
    constexpr const char* waveLogo = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 583 318" width="583" height="318">
        <circle cx="159" cy="159" r="140" fill="none" stroke="#FFDF5E" stroke-width="18"/>
        <path d="M 40 159 C 100 40, 160 40, 220 159 S 340 278, 400 159 S 520 40, 560 159" fill="none" stroke="#E8EDF8" stroke-width="16"/>
        </svg>)";

    // The length passed on leaves out the terminating zero. Text that is not an SVG gives a null
    // pointer, which the parsing test relies on.
    std::unique_ptr<juce::Drawable> svg (const char* text) { return parseSvgDrawable (text, static_cast<int> (std::strlen (text))); }

    // A scale of 1 makes image pixels match component coordinates, so layout numbers can be used
    // directly as pixel positions.
    juce::Image render (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

    // Compares channel by channel, alpha included, so blended edges can be checked without
    // demanding an exact colour.
    void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance, const char* what)
    {
        EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance) << what;
        EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << what;
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << what;
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << what;
    }

    class SettingsOverlayTest : public testing::Test
    {
    protected:
        // init() runs before setBounds() so that the rows already exist when the card is laid out.
        void open (const std::vector<SettingsOverlay::Row>& rows = {})
        {
            overlay.init (processor.getValueTreeState(), rows, "1.2.0");
            overlay.setBounds (0, 0, 1120, 700);
        }

        // The processor is declared before the overlay and so is destroyed after it; rows bound to
        // its parameters never outlive them.
        WavecaskProcessor processor;
        SettingsOverlay overlay;
    };
}

TEST_F (SettingsOverlayTest, CardAndChildrenWithoutRows)
{
    open();
    // The card is 360 x 210 and centred: (1120 - 360) / 2 = 380 and (700 - 210) / 2 = 245. The
    // close button sits 8 pixels in from the top right corner: 380 + 360 - 24 - 8 = 708.
    EXPECT_EQ (overlay.getCardBounds(), juce::Rectangle<int> (380, 245, 360, 210));
    EXPECT_EQ (overlay.getCloseButton().getBounds(), juce::Rectangle<int> (708, 253, 24, 24));
    EXPECT_EQ (overlay.getLogoArea(), juce::Rectangle<int> (420, 261, 280, 92));
    EXPECT_EQ (overlay.getWebLink().getBounds(), juce::Rectangle<int> (380, 357, 360, 20));
    EXPECT_EQ (overlay.getNumRows(), 0);
    EXPECT_EQ (overlay.getVersionText(), "version 1.2.0");

    // An odd size centres by integer division.
    overlay.setBounds (0, 0, 901, 501);
    // (901 - 360) / 2 is 270.5 and (501 - 210) / 2 is 145.5; both lose their half.
    EXPECT_EQ (overlay.getCardBounds(), juce::Rectangle<int> (270, 145, 360, 210));
}

TEST_F (SettingsOverlayTest, InitStartsHiddenWithCloseButtonAndWebLink)
{
    open();
    EXPECT_FALSE (overlay.isVisible());

    auto& close = overlay.getCloseButton();
    EXPECT_EQ (close.getButtonText(), "X");
    EXPECT_EQ (close.findColour (juce::TextButton::textColourOffId), juce::Colour (0xFF8A95B8));
    // Zero alpha leaves the button without a backing, so just the X shows on the card.
    EXPECT_EQ (close.findColour (juce::TextButton::buttonColourId), juce::Colour (0x00000000));
    EXPECT_TRUE (close.isVisible());

    // The link shows the site's host name and opens its secure home page.
    auto& link = overlay.getWebLink();
    EXPECT_EQ (link.getButtonText(), WAVECASK_SITE_HOST);
    EXPECT_EQ (link.getURL().toString (false), UpdateCheck::configuredSiteRoot());
    EXPECT_TRUE (link.getURL().toString (false).startsWith ("https://"));
    EXPECT_EQ (link.getTooltip(), UpdateCheck::configuredSiteRoot());
    EXPECT_EQ (link.findColour (juce::HyperlinkButton::textColourId), juce::Colour (0xFFFFDF5E));
    EXPECT_TRUE (link.isVisible());

    // Both flags matter: the overlay must take clicks itself to shield what lies below, and must
    // let its children take them so the button, link and boxes work.
    bool intercepts = false, children = false;
    overlay.getInterceptsMouseClicks (intercepts, children);
    EXPECT_TRUE (intercepts);
    EXPECT_TRUE (children);
}

TEST_F (SettingsOverlayTest, RowsGrowTheCardAndBindTheirParameters)
{
    // A row is given as its label, parameter ID, choices and tooltip.
    open ({ { "Low type", "eq1_type", { "Bell", "Shelf" }, "Shape of the low band" },
            { "High type", "eq3_type", { "Bell", "Shelf" }, "Shape of the high band" } });
    // Each row adds 34 pixels, a 26 pixel box and an 8 pixel gap: 210 + 2 * 34 = 278. The card
    // stays centred, so its top moves up to (700 - 278) / 2 = 211.
    EXPECT_EQ (overlay.getCardBounds(), juce::Rectangle<int> (380, 211, 360, 278));
    ASSERT_EQ (overlay.getNumRows(), 2);
    EXPECT_EQ (overlay.getRowBox (0).getBounds(), juce::Rectangle<int> (510, 365, 210, 26));
    EXPECT_EQ (overlay.getRowBox (1).getBounds(), juce::Rectangle<int> (510, 399, 210, 26));

    auto& box = overlay.getRowBox (0);
    EXPECT_EQ (box.getNumItems(), 2);
    // Item IDs start at 1 because a combo box uses 0 for no selection, so ID 1 stands for
    // parameter value 0.
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_EQ (box.getItemText (1), "Shelf");
    EXPECT_EQ (box.getTooltip(), "Shape of the low band");
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), juce::Colour (0xFFE8EDF8));
    EXPECT_EQ (box.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xFF1B1F2C));
    EXPECT_EQ (box.findColour (juce::ComboBox::outlineColourId), juce::Colour (0xFF323850));
    EXPECT_TRUE (box.isVisible());

    // The default "Shelf" shows; choosing "Bell" sets the parameter.
    EXPECT_EQ (box.getSelectedId(), 2);
    // The synchronous notification makes the change reach the parameter before the next line reads
    // it.
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (processor.getValueTreeState().getRawParameterValue ("eq1_type")->load(), 0.0f);

    // Labels sit on the left of their boxes.
    overlay.setVisible (true);
    const auto image = render (overlay);
    bool labelDrawn = false;
    // Searches the strip left of the first box, which starts at x = 510. The card's fill has a
    // green value of 0x16, so anything above 0x50 must be drawn text.
    for (int x = 400; x < 506 && ! labelDrawn; ++x)
        for (int y = 365; y < 391 && ! labelDrawn; ++y)
            labelDrawn = image.getPixelAt (x, y).getGreen() > 0x50;
    EXPECT_TRUE (labelDrawn);
}

TEST_F (SettingsOverlayTest, ClicksOutsideTheCardHideItAndNeverReachBelow)
{
    open();
    // The parent is local and goes away before the fixture's overlay; a component that is
    // destroyed detaches its children without deleting them.
    juce::Component editor;
    juce::TextButton below ("below");
    editor.setBounds (0, 0, 1120, 700);
    editor.setVisible (true);
    editor.addAndMakeVisible (below);
    below.setBounds (10, 60, 200, 40);
    // Added without being shown, so the first hit test below still finds the button.
    editor.addChildComponent (overlay);
    overlay.setBounds (editor.getLocalBounds());

    EXPECT_EQ (editor.getComponentAt (20, 70), &below);
    overlay.setVisible (true);
    EXPECT_EQ (editor.getComponentAt (20, 70), &overlay);
    // This point lies in the logo area, where the overlay itself takes the click.
    EXPECT_EQ (editor.getComponentAt (500, 300), &overlay);

    // Inside the card nothing happens; outside the overlay hides.
    overlay.mouseDown (test::mouseEventAt (overlay, { 500.0f, 430.0f }));
    EXPECT_TRUE (overlay.isVisible());
    overlay.mouseDown (test::mouseEventAt (overlay, { 20.0f, 70.0f }));
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (editor.getComponentAt (20, 70), &below);
}

TEST_F (SettingsOverlayTest, CloseButtonHides)
{
    open();
    overlay.setVisible (true);
    // triggerClick() posts a message instead of acting at once, so the message loop has to run
    // before the overlay can have hidden.
    overlay.getCloseButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (overlay.isVisible());
}

TEST_F (SettingsOverlayTest, ShowingBringsItToTheFrontAndLaysItOut)
{
    open();
    juce::Component editor, later;
    editor.setBounds (0, 0, 1120, 700);
    editor.addChildComponent (overlay);
    // Added last, this sibling lies in front, leaving the overlay at index 0 until it is shown.
    editor.addAndMakeVisible (later);
    overlay.setBounds (editor.getLocalBounds());
    ASSERT_EQ (editor.getIndexOfChildComponent (&overlay), 0);

    overlay.setVisible (true);
    EXPECT_EQ (editor.getIndexOfChildComponent (&overlay), 1);
    EXPECT_EQ (overlay.getCardBounds(), juce::Rectangle<int> (380, 245, 360, 210));
}

TEST_F (SettingsOverlayTest, PaintsDimCoverCardLogoDividerAndVersion)
{
    open();
    overlay.setLogo (svg (redLogo));
    overlay.setVisible (true);
    const auto image = render (overlay);

    // Black at alpha 0xCC, or 80 percent, is checked near two opposite corners to show that the
    // cover spans the whole overlay.
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xCC000000));
    EXPECT_EQ (image.getPixelAt (1110, 690), juce::Colour (0xCC000000));
    EXPECT_EQ (image.getPixelAt (400, 420), juce::Colour (0xFF13161F));
    expectColourNear (image.getPixelAt (550, 383), juce::Colour (0xFF323850), 1, "divider under the link");
    expectColourNear (image.getPixelAt (560, 245), juce::Colour (0xFF4A5270), 40, "card border");

    // The logo fills the height of its area, centred: 583 x 318 scaled to 168.7 x 92.
    EXPECT_EQ (image.getPixelAt (560, 307), juce::Colour (0xFFFF0000));
    // The scaled logo is centred on x = 560 and spans about 475.7 to 644.3, so 478 falls inside it
    // while 470 and 650 show the card.
    EXPECT_EQ (image.getPixelAt (478, 262), juce::Colour (0xFFFF0000));
    EXPECT_EQ (image.getPixelAt (470, 307), juce::Colour (0xFF13161F));
    EXPECT_EQ (image.getPixelAt (650, 307), juce::Colour (0xFF13161F));

    // "version 1.2.0" is right-aligned in (600, 415, 120, 26).
    int leftmost = 1000, rightmost = -1;
    for (int y = 415; y < 441; ++y)
        for (int x = 600; x < 720; ++x)
            if (image.getPixelAt (x, y) != juce::Colour (0xFF13161F))
            {
                leftmost = std::min (leftmost, x);
                rightmost = std::max (rightmost, x);
            }
    // If no text were drawn, rightmost would still be -1 and fail here. The second check keeps the
    // left part of the area blank, which left-aligned text would not.
    EXPECT_GT (rightmost, 710);
    EXPECT_GT (leftmost, 630);
}

TEST (LogoSvg, ParsesSvgAndRejectsEverythingElse)
{
    EXPECT_NE (svg (redLogo), nullptr);
    EXPECT_EQ (parseSvgDrawable ("", 0), nullptr);
    // A null pointer is refused even with a length that claims ten bytes to read.
    EXPECT_EQ (parseSvgDrawable (nullptr, 10), nullptr);
    // Well-formed XML is not enough; the root has to be an SVG element.
    EXPECT_EQ (svg ("<html><body>no</body></html>"), nullptr);
    EXPECT_EQ (svg ("not xml"), nullptr);
}

TEST_F (SettingsOverlayTest, SnapshotOverTheEqDisplay)
{
    open();
    overlay.setLogo (svg (waveLogo));
    test::EditorBackdrop editor;
    WetEQDisplay display (processor, processor.getValueTreeState());
    editor.addAndMakeVisible (display);
    display.setBounds (300, 52, 820, 300);
    // Added after the display, so the overlay covers it in the picture.
    editor.addChildComponent (overlay);
    overlay.setBounds (editor.getLocalBounds());
    overlay.setVisible (true);

    const auto image = render (editor);
    EXPECT_EQ (image.getWidth(), 1120);
    test::saveSnapshotIfAsked (image, "settings-overlay");
    // The overlay fills the editor, so its card bounds serve as editor coordinates here; the
    // close-up adds a 10 pixel margin and doubles the scale.
    test::saveSnapshotIfAsked (editor.createComponentSnapshot (overlay.getCardBounds().expanded (10), true, 2.0f), "settings-overlay-card");
}

} // namespace wavecask
