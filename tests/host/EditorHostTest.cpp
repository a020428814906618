// The editor of the built bundle in a real window, through JUCE's VST3 hosting.

#include "EditorSnapshot.h"
#include "PluginHost.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

using namespace wavecask::host;

namespace
{
    // An unset variable yields a null pointer, which juce::String turns into an empty string, so
    // unset and empty both count as no display.
    bool haveDisplay() { return juce::String (std::getenv ("DISPLAY")).isNotEmpty(); }

    // Returns null after a failed load. EXPECT is used because ASSERT needs a void function, so
    // callers must check the pointer themselves.
    std::unique_ptr<HostedPlugin> loadBundle()
    {
        juce::String error;
        auto host = HostedPlugin::load (juce::File (WAVECASK_TEST_BUNDLE), 48000.0, 512, error);
        EXPECT_NE (host, nullptr) << error;
        return host;
    }

    // Every window on the X server, nested ones included.
    int countWindows (Display* display, ::Window window)
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int n = 0;
        // A zero status means the query failed, for instance because the window has gone since its
        // parent was listed; it then adds nothing.
        if (XQueryTree (display, window, &root, &parent, &children, &n) == 0)
            return 0;
        // Counts descendants, not the window itself: a root with two children, one of which has
        // three, gives 2 + 3 = 5.
        int total = static_cast<int> (n);
        for (unsigned int i = 0; i < n; ++i)
            total += countWindows (display, children[i]);
        // Xlib allocates the child list and the caller must free it; it is null for a window
        // without children.
        if (children != nullptr)
            XFree (children);
        return total;
    }

    int countServerWindows()
    {
        Display* display = XOpenDisplay (nullptr);
        // -1 marks a failed connection, which the caller's check for a count above zero turns into
        // a failure.
        if (display == nullptr)
            return -1;
        const int n = countWindows (display, DefaultRootWindow (display));
        XCloseDisplay (display);
        return n;
    }

    void expectPixel (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance, const char* what)
    {
        const auto p = image.getPixelAt (x, y);
        EXPECT_NEAR (p.getRed(), expected.getRed(), tolerance) << what;
        EXPECT_NEAR (p.getGreen(), expected.getGreen(), tolerance) << what;
        EXPECT_NEAR (p.getBlue(), expected.getBlue(), tolerance) << what;
    }

    const juce::Colour background (0xFF0B0D14);
    const juce::Colour panel (0xFF13161F);
    const juce::Colour divider (0xFF323850);
    const juce::Colour mid (0xFFD08A5E);
    const juce::Colour low (0xFF6F9FCC);
}

TEST (EditorHost, OpensAndClosesRepeatedlyLeavingNoWindows)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    auto host = loadBundle();
    ASSERT_NE (host, nullptr);

    juce::String error;
    // The first editor may create the framework's own helper windows for good.
    ASSERT_TRUE (openAndCloseEditor (host->instance(), 1, error)) << error;
    // The count covers all clients of the X server, so another program opening or closing windows
    // during the test would upset the comparison.
    const int before = countServerWindows();
    ASSERT_GT (before, 0);

    // Six rounds make a leak plain: one window left per round would raise the count by six.
    ASSERT_TRUE (openAndCloseEditor (host->instance(), 6, error)) << error;
    EXPECT_EQ (countServerWindows(), before);
    EXPECT_EQ (host->instance().getActiveEditor(), nullptr);
}

TEST (EditorHost, RealWindowShowsTheFixedColours)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    auto host = loadBundle();
    ASSERT_NE (host, nullptr);

    juce::String error;
    const auto image = snapshotEditor (host->instance(), error);
    ASSERT_TRUE (image.isValid()) << error;
    // The pixel positions below hold only for this size; a new layout means new coordinates.
    EXPECT_EQ (image.getWidth(), 1120);
    EXPECT_EQ (image.getHeight(), 700);

    expectPixel (image, 3, 400, background, 1, "window background");
    expectPixel (image, 1117, 690, background, 1, "window background, bottom right");
    expectPixel (image, 200, 4, panel, 1, "header");
    expectPixel (image, 600, 51, divider, 1, "line below the header");
    expectPixel (image, 700, 352, divider, 1, "line above the knob area");
    expectPixel (image, 299, 60, divider, 1, "line right of the band strip");
    expectPixel (image, 150, 252, divider, 1, "line between MID and LOW");
    // MID is the selected band: its panel tinted, its stripe at 0.9; LOW's at 0.5.
    const auto midPanel = panel.overlaidWith (mid.withAlpha (static_cast<juce::uint8> (0x12)));
    // The tint lifts red from 19 to 19 + (208 - 19) * 18 / 255, about 32, so a tolerance of 2
    // still tells a selected panel from a plain one.
    expectPixel (image, 100, 200, midPanel, 2, "selected band panel");
    expectPixel (image, 1, 200, midPanel.overlaidWith (mid.withAlpha (0.9f)), 3, "selected band stripe");
    expectPixel (image, 1, 300, panel.overlaidWith (low.withAlpha (0.5f)), 3, "LOW band stripe");
}

TEST (EditorHost, RealWindowShowsTheEngineChosenByTheHost)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    auto host = loadBundle();
    ASSERT_NE (host, nullptr);

    juce::String error;
    // Set before the snapshot opens the editor, so the editor has to pick up the current engine on
    // opening.
    ASSERT_TRUE (host->setPlainValue ("engine", "4", error)) << error;
    const auto image = snapshotEditor (host->instance(), error);
    ASSERT_TRUE (image.isValid()) << error;
    // The rotary page: row 0 starts at x 95, where the chorus page would have a panel.
    expectPixel (image, 30, 450, background, 1, "no CHORUS panel");
    // Five pixels inside the row's left edge at x 95, at the same height as the background probe;
    // together they locate that edge.
    expectPixel (image, 100, 450, panel, 1, "ROTOR panel");
}
