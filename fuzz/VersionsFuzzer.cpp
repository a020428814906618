// Fuzz target: the update check's versions document parser and version comparison on
// arbitrary text. Nothing may crash or hang, whatever arrives: deep nesting, a huge body,
// binary data. The notice may only ever open a page of the maker's site.
#include "FuzzSupport.h"
#include "UpdateCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail (const char* what, const juce::String& detail)
{
    std::fprintf (stderr, "versions fuzzer: %s: %s\n", what, detail.toRawUTF8());
    std::abort();
}

// Byte 0 chooses how the rest becomes a body: as it is, or (0xFF) byte 1 gives a count and
// the remainder "prefix, zero byte, unit" becomes the prefix and then the unit repeated, so
// that small inputs reach deep nesting and bodies beyond the size limit.
juce::MemoryBlock bodyFrom (const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || data[0] != 0xFF)
        return { data, size };
    const auto* begin = data + 2;
    const auto* end = data + size;
    const auto* zero = std::find (begin, end, std::uint8_t { 0 });
    const auto* unit = zero == end ? end : zero + 1;
    const auto prefixSize = static_cast<std::size_t> (zero - begin);
    const auto unitSize = static_cast<std::size_t> (end - unit);
    const std::size_t repeats = unitSize == 0 ? 0 : std::min<std::size_t> (1 + static_cast<std::size_t> (data[1]) * 400, 200000 / unitSize + 1);

    juce::MemoryBlock body (prefixSize + repeats * unitSize);
    auto* out = static_cast<std::uint8_t*> (body.getData());
    std::copy (begin, zero, out);
    for (std::size_t i = 0; i < repeats; ++i)
        std::copy (unit, end, out + prefixSize + i * unitSize);
    return body;
}

void checkComparison (const juce::String& a, const juce::String& b)
{
    const int ab = wavecask::UpdateCheck::compareVersions (a, b);
    const int ba = wavecask::UpdateCheck::compareVersions (b, a);
    if (ab < -1 || ab > 1 || ab != -ba)
        fail ("compareVersions is not antisymmetric", "'" + a + "' vs '" + b + "': " + juce::String (ab) + ", " + juce::String (ba));
    if (wavecask::UpdateCheck::compareVersions (a, a) != 0)
        fail ("compareVersions of a text with itself is not 0", a);
    (void) wavecask::UpdateCheck::isNewerVersion (a);
}

void parse (const juce::String& text)
{
    wavecask::UpdateCheck::parseVersionsDocument (text);
    const auto url = wavecask::UpdateCheck::updateUrl();
    const auto root = wavecask::UpdateCheck::currentSettings().siteRoot;
    if (! wavecask::UpdateCheck::isWithinSiteRoot (url, root))
        fail ("the notice would open a page outside the site", url);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto body = bodyFrom (data, size);

    // As the request thread reads a response body.
    juce::MemoryOutputStream response;
    response.write (body.getData(), body.getSize());
    parse (response.toUTF8());

    // As the cache file is read back from disk (File::loadFileAsString), which also goes
    // through a memory stream: the framework's decoding of raw bytes reads one byte past a
    // bare byte-order mark, a memory stream's data always has room for a terminator.
    parse (response.toString());

    // Two version texts from the raw input: split at the first newline.
    juce::MemoryOutputStream raw;
    raw.write (data, std::min<std::size_t> (size, 4096));
    const auto text = raw.toString();
    const int cut = text.indexOfChar ('\n');
    checkComparison (cut < 0 ? text : text.substring (0, cut), cut < 0 ? juce::String ("1.2.0") : text.substring (cut + 1));
    return 0;
}
