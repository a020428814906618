/*
 * Turns SVG text into a drawable, giving nullptr at the first step that fails; the logo takes the
 * same path from embedded data.
 */
#include "Logo.h"

#include "BinaryData.h"

namespace wavecask
{

std::unique_ptr<juce::Drawable> parseSvgDrawable (const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};
    const auto xml = juce::parseXML (juce::String::fromUTF8 (data, size));
    // A prefixed root such as svg:svg also passes.
    if (xml == nullptr || ! xml->hasTagNameIgnoringNamespace ("svg"))
        return {};
    return juce::Drawable::createFromSVG (*xml);
}

std::unique_ptr<juce::Drawable> createLogoDrawable() { return parseSvgDrawable (BinaryData::logo_svg, BinaryData::logo_svgSize); }

} // namespace wavecask
