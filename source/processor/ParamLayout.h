#pragma once

#include "ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace wavecask
{

enum class ParamKind { Choice, Float, Bool };
enum class RangeMapping { Linear, Log, CentreSkew50, CubicShift };
enum class TextRule { None, Hz, Ms, Integer, SignedInteger, Shift, OffOrTenths, Tenths, Hundredths, Decimals0, Decimals1, EqFreq, EqGain };

// Every parameter by its position in the host's list.
enum class Param : int
{
#define WAVECASK_PARAM_ENUM(id, ...) id,
    WAVECASK_PARAMETERS (WAVECASK_PARAM_ENUM)
#undef WAVECASK_PARAM_ENUM
    count
};

constexpr int numParameters = static_cast<int> (Param::count);
static_assert (numParameters == 112, "the host sees exactly 112 parameters");

struct ParamSpec
{
    const char* id;
    const char* name;
    ParamKind kind;
    RangeMapping range;
    float minValue;
    float maxValue;
    float defaultValue; // the choice index for choices, 0 or 1 for booleans
    const char* label;
    TextRule text;
    const char* choices; // "|"-separated, or "@engines"
};

extern const std::array<ParamSpec, numParameters> paramSpecs;

inline const ParamSpec& specOf (Param p) noexcept { return paramSpecs[static_cast<size_t> (p)]; }
inline const char* idOf (Param p) noexcept { return specOf (p).id; }

// The ten engine display names, in engine order.
const juce::StringArray& engineNames();

// The quarter-note length of each sync note, in the order of the "Note" choices.
constexpr int numSyncNotes = 22;
extern const std::array<float, numSyncNotes> noteBeats;

namespace ParamLayout
{
    juce::AudioProcessorValueTreeState::ParameterLayout create (const juce::StringArray& engineNameList);

    // Rows 2 to 91 of the table: the parameters of the ten engines.
    void addEngineParams (juce::AudioProcessorValueTreeState::ParameterLayout& layout);

    juce::NormalisableRange<float> logRange (float min, float max);
    juce::NormalisableRange<float> cubicShiftRange (float min, float max);
    juce::NormalisableRange<float> centreSkewedRange (float min, float max, float centre);
    juce::NormalisableRange<float> rangeOf (const ParamSpec& definition);
}

} // namespace wavecask
