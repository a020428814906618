/*
 * Checks the layer that draws the update pill over the editor: where the pill sits, which clicks
 * it takes, how fast its timer runs and what it paints. The update state belongs to the process,
 * not to the layer, so a test announces an update first and then calls refresh() to make the layer
 * look at it. The fixture clears that state before and after each test, since one test's update
 * would otherwise show up in the next.
 */
#include "CornerLayer.h"
#include "EditorTestHelpers.h"
#include "UpdateCheck.h"
#include "WavecaskProcessor.h"
#include "WetEQDisplay.h"

#include <gtest/gtest.h>

namespace wavecask
{
namespace
{
    const juce::Rectangle<int> displayBounds (300, 52, 820, 300);
    // The pill is 104 by 20 and keeps 8 px from the display's right and bottom edges: 300 + 820 -
    // 8 - 104 = 1008 and 52 + 300 - 8 - 20 = 324.
    const juce::Rectangle<int> editorPill (1008, 324, 104, 20);

    juce::Image render (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

    class CornerLayerTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            UpdateCheck::resetProcessState();
            layer.setBounds (0, 0, 1120, 700);
            layer.setDisplayBounds (displayBounds);
            layer.setAcknowledgedFlag (&acknowledged);
        }

        void TearDown() override { UpdateCheck::resetProcessState(); }

        static void announceUpdate()
        {
            const auto root = UpdateCheck::currentSettings().siteRoot;
            // The link is built from the current site root, so it follows whatever root the
            // settings hold.
            UpdateCheck::parseVersionsDocument ("{\"wavecask\": {\"version\": \"1.3.0\", \"url\": \"" + root + "dl\"}}");
            // A fatal failure here leaves this helper but not the calling test, which goes on and
            // fails at its own checks.
            ASSERT_TRUE (UpdateCheck::isUpdateAvailable());
        }

        // Declared before the layer, so it is destroyed after it; the layer is given its address.
        std::atomic<bool> acknowledged { false };
        CornerLayer layer;
    };
}

TEST_F (CornerLayerTest, PillSitsInTheDisplaysBottomRightCorner)
{
    EXPECT_EQ (layer.pillPosition(), editorPill);

    // Without display bounds the layer's own bounds serve.
    CornerLayer bare;
    // The same 8 px margins apply: 400 - 8 - 104 = 288 and 300 - 8 - 20 = 272.
    bare.setBounds (0, 0, 400, 300);
    EXPECT_EQ (bare.pillPosition(), juce::Rectangle<int> (288, 272, 104, 20));
}

TEST_F (CornerLayerTest, HiddenLayerLetsEveryClickThrough)
{
    layer.refresh();
    EXPECT_FALSE (layer.isPillShown());
    EXPECT_TRUE (layer.getPillBounds().isEmpty());
    for (const auto p : { editorPill.getCentre(), juce::Point<int> (10, 10) })
        EXPECT_FALSE (layer.hitTest (p.x, p.y));
    // Starts as true, so the check below passes only if the call has written false.
    bool intercepts = true, children = true;
    layer.getInterceptsMouseClicks (intercepts, children);
    EXPECT_FALSE (intercepts);

    // Hidden, it draws nothing at all.
    const auto image = render (layer);
    // Steps of 7 px keep the scan short yet cannot miss a pill 20 px high, which spans at least
    // two of the sampled rows.
    for (int y = 0; y < 700; y += 7)
        for (int x = 0; x < 1120; x += 7)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

TEST_F (CornerLayerTest, ShownPillTakesOnlyItsOwnClicks)
{
    announceUpdate();
    layer.refresh();
    ASSERT_TRUE (layer.isPillShown());
    EXPECT_EQ (layer.getPillBounds(), editorPill);

    struct Case { juce::Point<int> p; bool hit; };
    // The right and bottom edges are exclusive: 1008 + 104 - 1 = 1111 and 324 + 20 - 1 = 343 are
    // the last pixels inside, while x = 1007 and y = 344 are just outside.
    const Case cases[] { { { 1008, 324 }, true }, { { 1111, 343 }, true }, { { 1007, 330 }, false }, { { 1060, 344 }, false }, { { 10, 10 }, false } };
    for (const auto& c : cases)
        EXPECT_EQ (layer.hitTest (c.p.x, c.p.y), c.hit) << c.p.x << ", " << c.p.y;

    // Over an editor, the pill receives its clicks and the control below everything else.
    juce::Component editor;
    juce::TextButton below;
    editor.setBounds (0, 0, 1120, 700);
    // A new component starts hidden, and getComponentAt() finds nothing in a hidden one.
    editor.setVisible (true);
    editor.addAndMakeVisible (below);
    below.setBounds (900, 300, 220, 60);
    // Added last, so it lies above the button. Both points are over the button, and only the first
    // is also over the pill.
    editor.addAndMakeVisible (layer);
    EXPECT_EQ (editor.getComponentAt (1050, 334), &layer);
    EXPECT_EQ (editor.getComponentAt (950, 334), &below);
    editor.removeChildComponent (&layer);
}

TEST_F (CornerLayerTest, AcknowledgedInstanceShowsNoPill)
{
    announceUpdate();
    // Set after SetUp() has handed over the address, so the layer has to read the flag at
    // refresh() rather than when it was given.
    acknowledged = true;
    layer.refresh();
    EXPECT_FALSE (layer.isPillShown());

    // An editor without a flag still shows it.
    CornerLayer noFlag;
    noFlag.setBounds (0, 0, 1120, 700);
    noFlag.refresh();
    EXPECT_TRUE (noFlag.isPillShown());
}

TEST_F (CornerLayerTest, TimerPulsesFastOnlyWhileShown)
{
    layer.startTimer (CornerLayer::idleIntervalMs);
    layer.refresh();
    EXPECT_EQ (layer.getTimerInterval(), 500);

    announceUpdate();
    layer.refresh();
    EXPECT_EQ (layer.getTimerInterval(), 40);

    UpdateCheck::resetProcessState();
    layer.refresh();
    EXPECT_EQ (layer.getTimerInterval(), 500);

    // The timer looks again once 480 ms have passed since the last look.
    announceUpdate();
    // Outlasts the 480 ms gap, counted from the refresh() above. The callback is then called by
    // hand instead of waiting for the message loop.
    juce::Thread::sleep (500);
    layer.timerCallback();
    EXPECT_TRUE (layer.isPillShown());
    EXPECT_EQ (layer.getTimerInterval(), 40);
    layer.stopTimer();
}

TEST_F (CornerLayerTest, PaintsAGlowingPillWithItsText)
{
    announceUpdate();
    layer.refresh();
    const auto image = render (layer);

    // The body: the pill colour on its way to white, opaque.
    const auto body = image.getPixelAt (1012, 334);
    EXPECT_EQ (body.getAlpha(), 255);
    EXPECT_EQ (body.getRed(), 255);
    EXPECT_GE (body.getGreen(), 0xCF);
    EXPECT_LE (body.getGreen(), 0xE7);
    EXPECT_LE (body.getBlue(), 0x75);

    // Dark text in the middle.
    int dark = 0;
    // The scan stays inside the pill, because transparent pixels have brightness 0 too and would
    // be counted as text.
    for (int y = 326; y < 342; ++y)
        for (int x = 1012; x < 1108; ++x)
            dark += image.getPixelAt (x, y).getBrightness() < 0.3f ? 1 : 0;
    EXPECT_GT (dark, 40);

    // Nothing beyond the glow, 3 px around the pill.
    for (const auto p : { juce::Point<int> (1003, 334), juce::Point<int> (1060, 319), juce::Point<int> (1060, 349), juce::Point<int> (500, 200) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << p.x << ", " << p.y;
}

TEST_F (CornerLayerTest, SnapshotOverTheEqDisplay)
{
    WavecaskProcessor processor;
    test::EditorBackdrop editor;
    WetEQDisplay display (processor, processor.getValueTreeState());
    editor.addAndMakeVisible (display);
    display.setBounds (displayBounds);
    editor.addAndMakeVisible (layer);
    announceUpdate();
    layer.refresh();

    test::saveSnapshotIfAsked (render (editor), "update-pill");
    // The area grows to 184 by 60 and is drawn at four times the size, giving 736 by 240 pixels.
    test::saveSnapshotIfAsked (editor.createComponentSnapshot (editorPill.expanded (40, 20), true, 4.0f), "update-pill-zoom");
    EXPECT_TRUE (layer.isPillShown());
    editor.removeChildComponent (&layer);
}

} // namespace wavecask
