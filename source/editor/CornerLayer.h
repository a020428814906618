#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace wavecask
{

// The topmost layer of the editor. It shows the pulsing "Update available" pill in the
// bottom-right corner of the wet EQ display while a newer version is known and this
// plug-in instance has not acted on it; every click outside the pill passes through.
class CornerLayer : public juce::Component, public juce::Timer
{
public:
    static constexpr int idleIntervalMs = 500;
    static constexpr int pulseIntervalMs = 40;
    static constexpr juce::uint32 evaluationSpacingMs = 480;
    static constexpr int pillWidth = 104;
    static constexpr int pillHeight = 20;

    CornerLayer();
    ~CornerLayer() override;

    // The wet EQ display's bounds in the editor: the pill sits in its bottom-right corner.
    void setDisplayBounds (juce::Rectangle<int> bounds);
    // The owning processor's flag that records a click on the pill.
    void setAcknowledgedFlag (std::atomic<bool>* flag) noexcept { acknowledged = flag; }
    // Re-evaluates whether the pill shows.
    void refresh();

    bool isPillShown() const noexcept { return shown; }
    juce::Rectangle<int> getPillBounds() const noexcept { return pill; }
    // Where the pill goes when shown, from the display bounds.
    juce::Rectangle<int> pillPosition() const;

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;
    bool hitTest (int x, int y) override;
    juce::MouseCursor getMouseCursor() override;
    void timerCallback() override;

private:
    bool shouldShow() const noexcept;
    void applyShownState (bool nowShown);
    void updatePill();
    void updateTimerInterval();

    juce::Rectangle<int> displayBounds;
    juce::Rectangle<int> pill;
    std::atomic<bool>* acknowledged = nullptr;
    bool shown = false;
    juce::uint32 lastEvaluationMs = 0;
};

} // namespace wavecask
