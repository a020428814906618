#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace wavecask
{

// The maker's logo artwork built into the program (an SVG document, view box 583 x 318).
const char* logoSvgData();
int logoSvgSize();

// Parses an SVG document; nullptr when it is empty or not SVG.
std::unique_ptr<juce::Drawable> parseSvgDrawable (const char* data, int size);

// The built-in logo as a drawable, or nullptr when it cannot be parsed.
inline std::unique_ptr<juce::Drawable> createLogoDrawable() { return parseSvgDrawable (logoSvgData(), logoSvgSize()); }

} // namespace wavecask
