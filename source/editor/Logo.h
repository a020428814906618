#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace wavecask
{

// Parses an SVG document; nullptr when it is empty or not SVG.
std::unique_ptr<juce::Drawable> parseSvgDrawable (const char* data, int size);

// The maker's logo, parsed from the SVG built into the plug-in (view box 583 x 318).
// Returns nullptr if the document cannot be parsed.
std::unique_ptr<juce::Drawable> createLogoDrawable();

} // namespace wavecask
