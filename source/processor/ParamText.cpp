/*
 * Converts float parameter values to display text and typed text back to values, holding no state.
 * The table's TextRule selects a formatter in format, and apart from the word "Off" the digits
 * come from fixedDecimals or integer, which treat exact halves differently. parse undoes the text
 * only to its displayed precision, and does not limit the result to a parameter's range.
 */
#include "ParamText.h"

#include <cmath>

namespace wavecask::ParamText
{

juce::String fixedDecimals (float v, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    // Rounding the magnitude makes both signs behave alike: -1.25 at one decimal scales to 12.5,
    // floors to 13 and reads "-1.3".
    const auto scaled = static_cast<long long> (std::floor (std::abs (static_cast<double> (v)) * scale + 0.5));

    juce::String digits (scaled);
    if (decimals > 0)
    {
        // Padding guarantees a digit before the point: 0.05 at two decimals is "5", then "005",
        // then "0.05".
        digits = digits.paddedLeft ('0', decimals + 1);
        digits = digits.dropLastCharacters (decimals) + "." + digits.getLastCharacters (decimals);
    }
    // A magnitude that rounds to zero carries no sign ("0.0", not "-0.0").
    return (v < 0.0f && scaled != 0) ? "-" + digits : digits;
}

juce::String integer (float v)
{
    return juce::String (static_cast<int> (std::lrint (v)));
}

juce::String formatHz (float v)
{
    // The unrounded value picks the branch, so 999.6 reads "1000" and not "1.00k".
    if (v >= 1000.0f)
        return fixedDecimals (v / 1000.0f, 2) + "k";
    if (v < 10.0f)
        return fixedDecimals (v, 2);
    if (v < 100.0f)
        return fixedDecimals (v, 1);
    return integer (v);
}

juce::String formatMs (float v)
{
    if (v < 10.0f)
        return fixedDecimals (v, 2);
    if (v < 100.0f)
        return fixedDecimals (v, 1);
    return integer (v);
}

juce::String formatInt (float v) { return integer (v); }

// An exact 0.5 rounds to the even 0, so the plus starts above it and "+0" never appears.
juce::String formatSignedInt (float v) { return (v > 0.5f ? "+" : "") + integer (v); }

juce::String formatShift (float v)
{
    const float m = std::abs (v);
    const juce::String text = m < 10.0f ? fixedDecimals (v, 2) : (m < 100.0f ? fixedDecimals (v, 1) : integer (v));
    return (v > 0.0f ? "+" : "") + text;
}

// From 0.05 up, one decimal rounds to at least "0.1"; everything lower, negatives included, reads
// "Off".
juce::String formatOffOrTenths (float v) { return v < 0.05f ? juce::String ("Off") : fixedDecimals (v, 1); }

juce::String formatTenths (float v) { return fixedDecimals (v, 1); }

juce::String formatHundredths (float v) { return fixedDecimals (v, 2); }

// Zero decimals follow integer's half-to-even rule: 62.5 reads "62", where fixedDecimals would
// give "63".
juce::String formatDecimals (float v, int decimals) { return decimals <= 0 ? integer (v) : fixedDecimals (v, decimals); }

juce::String formatEqFreq (float v) { return v >= 1000.0f ? fixedDecimals (v / 1000.0f, 2) + "k" : integer (v); }

juce::String formatEqGain (float v) { return (v > 0.0f ? "+" : "") + fixedDecimals (v, 1); }

juce::String format (TextRule rule, float v)
{
    switch (rule)
    {
        case TextRule::Hz: return formatHz (v);
        case TextRule::Ms: return formatMs (v);
        case TextRule::Integer: return formatInt (v);
        case TextRule::SignedInteger: return formatSignedInt (v);
        case TextRule::Shift: return formatShift (v);
        case TextRule::OffOrTenths: return formatOffOrTenths (v);
        case TextRule::Tenths: return formatTenths (v);
        case TextRule::Hundredths: return formatHundredths (v);
        case TextRule::Decimals0: return formatDecimals (v, 0);
        case TextRule::Decimals1: return formatDecimals (v, 1);
        case TextRule::EqFreq: return formatEqFreq (v);
        case TextRule::EqGain: return formatEqGain (v);
        case TextRule::None:
        default: return fixedDecimals (v, 2);
    }
}

float parse (TextRule rule, const juce::String& text)
{
    const auto t = text.trim();
    if (rule == TextRule::OffOrTenths && t.startsWithIgnoreCase ("off"))
        return 0.0f;
    const auto number = t.initialSectionContainingOnly ("+-0123456789.eE");
    const auto rest = t.substring (number.length()).trimStart();
    // Only the first character after the number and any spaces counts, so "1.2 kHz" gives 1200.
    const float thousands = rest.startsWithChar ('k') || rest.startsWithChar ('K') ? 1000.0f : 1.0f;
    return number.getFloatValue() * thousands;
}

} // namespace wavecask::ParamText
