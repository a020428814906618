#include "LogoSvg.h"

namespace wavecask
{

// Empty until the artwork is built in as binary data.
const char* logoSvgData() { return ""; }

int logoSvgSize() { return 0; }

std::unique_ptr<juce::Drawable> parseSvgDrawable (const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};
    const auto xml = juce::parseXML (juce::String::fromUTF8 (data, size));
    if (xml == nullptr || ! xml->hasTagNameIgnoringNamespace ("svg"))
        return {};
    return juce::Drawable::createFromSVG (*xml);
}

} // namespace wavecask
