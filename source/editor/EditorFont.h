#pragma once

#include <juce_graphics/juce_graphics.h>

namespace wavecask
{

// The framework's default sans-serif typeface at a height, on JUCE 7 and 8 alike.
inline juce::Font editorFont (float height, bool bold = false)
{
    const int style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, style));
#else
    return juce::Font (height, style);
#endif
}

inline float textWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
#else
    return font.getStringWidthFloat (text);
#endif
}

} // namespace wavecask
