#include "CornerLayer.h"

namespace wavecask
{

CornerLayer::CornerLayer() { setInterceptsMouseClicks (false, false); }

CornerLayer::~CornerLayer() { stopTimer(); }

void CornerLayer::setDisplayBounds (juce::Rectangle<int> bounds) { displayBounds = bounds; }

void CornerLayer::refresh() {}

bool CornerLayer::hitTest (int, int) { return false; }

void CornerLayer::timerCallback() {}

} // namespace wavecask
