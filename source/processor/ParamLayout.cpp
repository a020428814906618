/*
 * Holds the table that describes the parameters and builds the JUCE parameter layout from it.
 * Param enumerators serve as row indexes into paramSpecs, so the table and the enum must keep the
 * same order. create() walks runs of rows through addRows, and createParameter turns each row into
 * a choice, bool or float parameter, with rangeOf picking the knob curve and ParamText the text
 * conversion.
 */
#include "ParamLayout.h"

#include "ParamText.h"

#include <cmath>

namespace wavecask
{

// Each row's id token is turned into a string and becomes the parameter ID, so renaming it in the
// list changes the ID that the host and saved state see. The float casts let rows use int or
// double literals without a narrowing error.
const std::array<ParamSpec, numParameters> paramSpecs { {
#define WAVECASK_PARAM_SPEC(id, name, kind, range, lo, hi, def, label, text, choices) \
    { #id, name, ParamKind::kind, RangeMapping::range, float (lo), float (hi), float (def), label, TextRule::text, choices },
    WAVECASK_PARAMETERS (WAVECASK_PARAM_SPEC)
#undef WAVECASK_PARAM_SPEC
} };

// Lengths in quarter-note beats. A triplet is 2/3 and a dotted note 3/2 of the plain one: 1/8 is
// 0.5, 1/8T about 0.333, 1/8D 0.75. The list is not sorted by length, since 1/32D (0.1875) comes
// before the shorter 1/16T (about 0.167).
const std::array<float, numSyncNotes> noteBeats {
    0.0625f,                                 // 1/64
    1.0f / 12.0f, 0.125f, 0.1875f,           // 1/32T, 1/32, 1/32D
    1.0f / 6.0f, 0.25f, 0.375f,              // 1/16T, 1/16, 1/16D
    1.0f / 3.0f, 0.5f, 0.75f,                // 1/8T, 1/8, 1/8D
    2.0f / 3.0f, 1.0f, 1.5f,                 // 1/4T, 1/4, 1/4D
    4.0f / 3.0f, 2.0f, 3.0f,                 // 1/2T, 1/2, 1/2D
    8.0f / 3.0f, 4.0f, 6.0f,                 // 1/1T, 1/1, 1/1D
    8.0f, 16.0f, 32.0f                       // 2/1, 4/1, 8/1
};

const juce::StringArray& engineNames()
{
    // Order must follow EngineType, because the position in this list is the engine index. The
    // list is built on the first call and the same object is returned afterwards.
    static const juce::StringArray names { "Chorus", "Flanger", "Phaser", "Tremolo", "Rotary",
                                           "Vibrato", "Ring Mod", "Freq Shift", "Doubler", "Auto Filter" };
    return names;
}

namespace ParamLayout
{

// Equal knob steps multiply the value by equal ratios: from 20 to 20000, the halfway point is
// about 632. Both ends must be positive and different, or the division and logarithms break down.
// The inverse clamps first, so a value of 0 never reaches the logarithm. Snapping limits to the
// range without any step.
juce::NormalisableRange<float> logRange (float min, float max)
{
    return { min, max,
             [] (float s, float e, float n) { return s * std::pow (e / s, n); },
             [] (float s, float e, float v) { return std::log (juce::jlimit (s, e, v) / s) / std::log (e / s); },
             [] (float s, float e, float v) { return v < s ? s : std::fmin (v, e); } };
}

juce::NormalisableRange<float> cubicShiftRange (float min, float max)
{
    // Symmetric about 0: small shifts get most of the travel.
    return { min, max,
             [] (float, float e, float n)
             {
                 const float u = 2.0f * n - 1.0f;
                 return e * u * u * u;
             },
             [] (float, float e, float v)
             {
                 // A value of 0 gets sign 0 and therefore lands exactly on the middle position,
                 // 0.5.
                 const float sign = v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
                 return 0.5f + 0.5f * sign * std::cbrt (std::abs (v) / e);
             },
             [] (float s, float e, float v) { return juce::jlimit (s, e, v); } };
}

// Places centre at knob position 0.5, so it must lie strictly between min and max.
juce::NormalisableRange<float> centreSkewedRange (float min, float max, float centre)
{
    juce::NormalisableRange<float> range (min, max);
    range.setSkewForCentre (centre);
    return range;
}

juce::NormalisableRange<float> rangeOf (const ParamSpec& definition)
{
    switch (definition.range)
    {
        case RangeMapping::Log: return logRange (definition.minValue, definition.maxValue);
        case RangeMapping::CubicShift: return cubicShiftRange (definition.minValue, definition.maxValue);
        case RangeMapping::CentreSkew50: return centreSkewedRange (definition.minValue, definition.maxValue, 50.0f);
        case RangeMapping::Linear:
        default: return { definition.minValue, definition.maxValue };
    }
}

// The "@engines" marker takes the caller's list; other rows are split at each bar, so
// "Sine|Triangle|Random" yields three choices.
static juce::StringArray choicesOf (const ParamSpec& definition, const juce::StringArray& engineNameList)
{
    if (juce::String (definition.choices) == "@engines")
        return engineNameList;
    return juce::StringArray::fromTokens (definition.choices, "|", "");
}

static std::unique_ptr<juce::RangedAudioParameter> createParameter (const ParamSpec& definition, const juce::StringArray& engineNameList)
{
    const juce::ParameterID pid { definition.id, 1 };

    switch (definition.kind)
    {
        case ParamKind::Choice:
            return std::make_unique<juce::AudioParameterChoice> (pid, definition.name, choicesOf (definition, engineNameList),
                                                                 static_cast<int> (definition.defaultValue));
        // Defaults are stored as floats for all kinds, so the 0.5 threshold turns 1 into true and
        // 0 into false.
        case ParamKind::Bool:
            return std::make_unique<juce::AudioParameterBool> (pid, definition.name, definition.defaultValue > 0.5f);
        case ParamKind::Float:
        default:
        {
            // Copied so that the two lambdas, which live on inside the parameter, capture the rule
            // by value and do not refer to the row.
            const TextRule rule = definition.text;
            auto attributes = juce::AudioParameterFloatAttributes()
                                  .withLabel (definition.label)
                                  .withStringFromValueFunction ([rule] (float v, int) { return ParamText::format (rule, v); })
                                  .withValueFromStringFunction ([rule] (const juce::String& text) { return ParamText::parse (rule, text); });
            return std::make_unique<juce::AudioParameterFloat> (pid, definition.name, rangeOf (definition), definition.defaultValue, attributes);
        }
    }
}

// Both ends are included, so passing the same Param twice adds a single row.
static void addRows (juce::AudioProcessorValueTreeState::ParameterLayout& layout, Param first, Param last,
                     const juce::StringArray& engineNameList)
{
    for (int i = static_cast<int> (first); i <= static_cast<int> (last); ++i)
        layout.add (createParameter (paramSpecs[static_cast<size_t> (i)], engineNameList));
}

void addEngineParams (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    // Covers the engine parameters as one unbroken run of the enum; a new one must sit between
    // these two to be added here.
    addRows (layout, Param::chMode, Param::afDrive, engineNames());
}

// The three runs must meet without gap or overlap, or a parameter would be missing or added twice.
// Their sequence also sets the parameter order the host sees.
juce::AudioProcessorValueTreeState::ParameterLayout create (const juce::StringArray& engineNameList)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    addRows (layout, Param::engine, Param::engine, engineNameList);
    addEngineParams (layout);
    addRows (layout, Param::sync, Param::eq3_q, engineNameList);
    return layout;
}

} // namespace ParamLayout
} // namespace wavecask
