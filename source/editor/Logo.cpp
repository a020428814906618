#include "Logo.h"

#include "BinaryData.h"

namespace wavecask
{

std::unique_ptr<juce::Drawable> createLogoDrawable()
{
    auto xml = juce::parseXML (juce::String::fromUTF8 (BinaryData::logo_svg, BinaryData::logo_svgSize));
    if (xml == nullptr)
        return nullptr;
    return juce::Drawable::createFromSVG (*xml);
}

} // namespace wavecask
