/*
 * Draws a pulsing "Update available" pill near the bottom right of the display area and opens the
 * update page when it is clicked. refresh decides whether the pill shows, and from that follow its
 * rectangle, the mouse handling and the timer interval. The timer callback animates the pulse and
 * calls refresh at a limited pace. The acknowledged flag, which may be null, hides the pill once
 * set.
 */
#include "CornerLayer.h"

#include "HarrowbyLookAndFeel.h"
#include "Palette.h"
#include "UpdateCheck.h"

#include <cmath>

namespace wavecask
{

namespace
{
    constexpr float pillCorner = 10.0f;
    constexpr float pillTextHeight = 11.0f;
    constexpr int pulsePeriodMs = 1000;
    // The glow reaches 3 pixels beyond the pill, so 4 covers it with one to spare.
    constexpr int repaintMargin = 4;
}

CornerLayer::CornerLayer() { setInterceptsMouseClicks (false, false); }

CornerLayer::~CornerLayer() { stopTimer(); }

void CornerLayer::setDisplayBounds (juce::Rectangle<int> bounds)
{
    displayBounds = bounds;
    updatePill();
}

void CornerLayer::resized() { updatePill(); }

juce::Rectangle<int> CornerLayer::pillPosition() const
{
    // Falls back to the whole layer until display bounds are set. An 800 by 600 area at the origin
    // puts the pill's top left corner at (688, 572).
    const auto area = displayBounds.isEmpty() ? getLocalBounds() : displayBounds;
    return { area.getRight() - 112, area.getBottom() - 28, pillWidth, pillHeight };
}

bool CornerLayer::shouldShow() const noexcept
{
    const bool done = acknowledged != nullptr && acknowledged->load();
    return UpdateCheck::isUpdateAvailable() && ! done;
}

void CornerLayer::updatePill() { pill = shown ? pillPosition() : juce::Rectangle<int>(); }

void CornerLayer::applyShownState (bool nowShown)
{
    if (nowShown != shown)
    {
        shown = nowShown;
        repaint();
    }
    // Must follow the change of shown, which decides between a real rectangle and an empty one.
    updatePill();
    // Clicks land on the layer only while there is a pill to click.
    setInterceptsMouseClicks (shown, false);
}

void CornerLayer::updateTimerInterval()
{
    const int interval = shown ? pulseIntervalMs : idleIntervalMs;
    // Only a running timer is retuned, and only when the interval differs, since startTimer would
    // restart its countdown.
    if (isTimerRunning() && getTimerInterval() != interval)
        startTimer (interval);
}

void CornerLayer::refresh()
{
    lastEvaluationMs = juce::Time::getMillisecondCounter();
    applyShownState (shouldShow());
    updateTimerInterval();
}

void CornerLayer::timerCallback()
{
    if (shown && ! pill.isEmpty())
        repaint (pill.expanded (repaintMargin));

    // Re-evaluation is paced by the clock, not by ticks, because the tick rate changes with the
    // pill.
    if (juce::Time::getMillisecondCounter() - lastEvaluationMs >= evaluationSpacingMs)
        refresh();
}

void CornerLayer::paint (juce::Graphics& g)
{
    if (! shown || pill.isEmpty())
        return;

    // One pulse a second.
    const auto t = juce::Time::getMillisecondCounter() % static_cast<juce::uint32> (pulsePeriodMs);
    // Runs between 0 and 1: 0.5 at t = 0, 1 at 250 ms and 0 at 750 ms.
    const float pulse = 0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * static_cast<float> (t) / static_cast<float> (pulsePeriodMs));
    const auto body = juce::Colour (Palette::pillBody);
    const auto p = pill.toFloat();

    // Largest ring first, so the overlapping layers build up towards the pill. At full pulse their
    // alphas are 0.06, 0.09 and 0.18.
    for (int n = 3; n >= 1; --n)
    {
        const float grow = static_cast<float> (n);
        g.setColour (body.withAlpha (juce::jlimit (0.0f, 1.0f, 0.18f * pulse / grow)));
        g.fillRoundedRectangle (p.getX() - grow, p.getY() - grow, std::max (0.0f, p.getWidth() + 2.0f * grow),
                                std::max (0.0f, p.getHeight() + 2.0f * grow), grow + pillCorner);
    }

    g.setColour (body.interpolatedWith (juce::Colours::white, 0.45f * pulse));
    g.fillRoundedRectangle (p, pillCorner);

    g.setColour (juce::Colour (Palette::pillText));
    g.setFont (HarrowbyLookAndFeel::font (pillTextHeight, true));
    g.drawText ("Update available", pill, juce::Justification::centred, false);
}

void CornerLayer::mouseUp (const juce::MouseEvent& e)
{
    // The flag is read again because it may have been set since the last refresh. The release must
    // also fall inside the pill, so dragging off it cancels the click.
    const bool done = acknowledged != nullptr && acknowledged->load();
    if (! shown || done || ! pill.contains (e.getPosition()))
        return;

    UpdateCheck::openUpdatePage();
    if (acknowledged != nullptr)
        acknowledged->store (true);
    pill = {};
    // Runs after the flag is stored, so shouldShow now returns false and the pill stays hidden.
    // Without a flag the pill can come back here.
    refresh();
    repaint();
}

bool CornerLayer::hitTest (int x, int y) { return shown && pill.contains (x, y); }

juce::MouseCursor CornerLayer::getMouseCursor()
{
    const bool inPill = shown && pill.contains (getMouseXYRelative());
    return inPill ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor;
}

} // namespace wavecask
