#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace wavecask
{

// The topmost layer of the editor that shows the "Update available" pill. Placeholder
// until the update notice is built; the interface below is the one the editor uses.
class CornerLayer : public juce::Component, public juce::Timer
{
public:
    CornerLayer();
    ~CornerLayer() override;

    // The wet EQ display's bounds in the editor: the pill sits in its bottom-right corner.
    void setDisplayBounds (juce::Rectangle<int> bounds);
    // The owning processor's flag that records a click on the pill.
    void setAcknowledgedFlag (std::atomic<bool>* flag) noexcept { acknowledged = flag; }
    // Re-evaluates whether the pill shows.
    void refresh();

    bool hitTest (int x, int y) override;
    void timerCallback() override;

private:
    juce::Rectangle<int> displayBounds;
    std::atomic<bool>* acknowledged = nullptr;
};

} // namespace wavecask
