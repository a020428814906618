#pragma once

#include "ParamLayout.h"

#include <juce_core/juce_core.h>

namespace wavecask
{

// Display texts of float parameters, without the unit label.
namespace ParamText
{
    // Fixed-point text with exactly `decimals` digits, the magnitude rounded half up.
    juce::String fixedDecimals (float v, int decimals);
    // The nearest integer, an exact half going to the even one.
    juce::String integer (float v);

    juce::String formatHz (float v);
    juce::String formatMs (float v);
    juce::String formatInt (float v);
    juce::String formatSignedInt (float v);
    juce::String formatShift (float v);
    juce::String formatOffOrTenths (float v);
    juce::String formatTenths (float v);
    juce::String formatHundredths (float v);
    juce::String formatDecimals (float v, int decimals);
    juce::String formatEqFreq (float v);
    juce::String formatEqGain (float v);

    juce::String format (TextRule rule, float v);

    // Reads a value typed or shown as text: a number with an optional "k" for thousands
    // ("1.20k" is 1200) and an optional unit after it; "Off" is 0 where a rule shows it.
    float parse (TextRule rule, const juce::String& text);
}

} // namespace wavecask
