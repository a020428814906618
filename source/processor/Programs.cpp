/*
 * Turns an entry of the factory preset table into a display name or into parameter changes on the
 * running processor. Applying a preset uses the ID prefixes to find the parameters of its engine,
 * puts defaults in first and lays the preset's own values on top. No state is kept between calls.
 */
#include "Programs.h"

#include "ParamLayout.h"

namespace wavecask::Programs
{
namespace
{
    // The position here is the engine index compared with preset.engine, so the order must match
    // engineNames().
    constexpr const char* enginePrefixes[] = { "ch", "fl", "ph", "tr", "ro", "vb", "rm", "fs", "db", "af" };

    // Snaps the plain value into the parameter's range and hands it over normalised.
    void setPlainValue (juce::RangedAudioParameter& parameter, float value)
    {
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }

    void setToDefault (juce::AudioProcessorParameter& parameter)
    {
        parameter.setValueNotifyingHost (parameter.getDefaultValue());
    }
}

int enginePrefixIndex (const juce::String& parameterId) noexcept
{
    for (int i = 0; i < static_cast<int> (std::size (enginePrefixes)); ++i)
    {
        const juce::String prefix (enginePrefixes[i]);
        // The capital after the prefix tells engine IDs from words that merely begin alike:
        // "chRate" matches "ch", "character" would not.
        if (parameterId.length() > prefix.length() && parameterId.startsWith (prefix)
            && juce::CharacterFunctions::isUpperCase (parameterId[prefix.length()]))
            return i;
    }
    return -1;
}

juce::String programName (int index)
{
    if (index < 0 || index >= numFactoryPresets)
        return {};
    const auto& preset = factoryPresets()[static_cast<size_t> (index)];
    return engineNames()[preset.engine] + " / " + preset.category + " / " + preset.name;
}

void applyFactoryPreset (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& state, const FactoryPreset& preset)
{
    if (auto* engine = state.getParameter (idOf (Param::engine)))
        setPlainValue (*engine, static_cast<float> (preset.engine));

    // Must run before the preset's values are set, so that parameters the preset leaves out do not
    // keep earlier settings.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (enginePrefixIndex (ranged->getParameterID()) == preset.engine)
                setToDefault (*ranged);

    for (auto p : { Param::sync, Param::mix, Param::width })
        if (auto* parameter = state.getParameter (idOf (p)))
            setToDefault (*parameter);

    for (int i = 0; i < preset.numValues(); ++i)
    {
        const auto& pair = preset.values[static_cast<size_t> (i)];
        // An ID the state does not know yields null and is skipped.
        if (auto* parameter = state.getParameter (pair.id))
            setPlainValue (*parameter, pair.value);
    }

    if (auto* trim = state.getParameter (idOf (Param::presetTrim)))
        setPlainValue (*trim, preset.trimDb);
}

} // namespace wavecask::Programs
