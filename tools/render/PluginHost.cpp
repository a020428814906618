/*
 * Loads a VST3 bundle and gives the command-line tools access to its parameters, programs and
 * state by readable names. load scans the bundle, pins its library in memory and creates the
 * instance that the other methods work on. Parameters are matched through their display names: the
 * paramSpecs table turns an ID into a name, and the hosted parameters are searched for that name.
 * Plain values are converted to the host's 0..1 range with the same table.
 */
#include "PluginHost.h"

#include "ParamLayout.h"

#include <dlfcn.h>
#include <sys/utsname.h>

namespace wavecask::host
{
namespace
{
    const ParamSpec* specByName (const juce::String& name)
    {
        for (const auto& definition : paramSpecs)
            if (name == definition.name)
                return &definition;
        return nullptr;
    }

    // The comparison is case-sensitive, and the result points into paramSpecs, so callers must not
    // delete it.
    const ParamSpec* specByIdOrName (const juce::String& idOrName)
    {
        for (const auto& definition : paramSpecs)
            if (idOrName == definition.id || idOrName == definition.name)
                return &definition;
        return nullptr;
    }

    juce::StringArray choicesOf (const ParamSpec& definition)
    {
        // The marker "@engines" stands for the list from engineNames(); other choice lists are
        // written out with "|" between the entries.
        if (juce::String (definition.choices) == "@engines")
            return engineNames();
        return juce::StringArray::fromTokens (definition.choices, "|", "");
    }

    // JUCE unloads the plug-in's library when it shuts down, while the main thread still
    // holds the library's thread-local storage; the leak checker of the sanitizer builds then
    // reads that freed storage at exit and faults. A host tool ends right after its plug-in
    // anyway: the library stays mapped until the process ends.
    void keepLibraryResident (const juce::File& bundle)
    {
        utsname system {};
        if (uname (&system) != 0)
            return;
        // Where the VST3 hosting finds it: Contents/<machine>-linux/<bundle name>.so.
        const auto library = bundle.getChildFile ("Contents")
                                 .getChildFile (juce::String (system.machine) + "-linux")
                                 .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
        // The handle is dropped on purpose: RTLD_NODELETE keeps the library mapped even after
        // later dlclose calls. A bundle without this file is left to the VST3 loader, which
        // reports its own errors.
        if (library.existsAsFile())
            dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NODELETE);
    }
}

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    std::unique_ptr<HostedPlugin> host (new HostedPlugin());
    // The format manager takes ownership in addFormat; this raw pointer is kept just for the scan
    // below.
    auto* vst3 = new juce::VST3PluginFormat();
    host->formats.addFormat (vst3);

    if (! bundle.exists())
    {
        error = "no such bundle: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::OwnedArray<juce::PluginDescription> types;
    vst3->findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 plug-in class in " + bundle.getFullPathName();
        return nullptr;
    }

    keepLibraryResident (bundle);
    host->pluginDescription = *types[0];
    // createPluginInstance fills in `error` itself when it fails.
    host->plugin = host->formats.createPluginInstance (host->pluginDescription, sampleRate, blockSize, error);
    if (host->plugin == nullptr)
        return nullptr;
    return host;
}

juce::String HostedPlugin::idOfParameter (const juce::AudioProcessorParameter& parameter)
{
    // The generous length limit keeps the name from being cut short, which would break the exact
    // match with the table.
    if (const auto* definition = specByName (parameter.getName (1024)))
        return definition->id;
    return {};
}

juce::AudioProcessorParameter* HostedPlugin::findParameter (const juce::String& idOrName) const
{
    // A name missing from the table is still searched for as it stands, so parameters the table
    // doesn't list can be found as well.
    const auto* definition = specByIdOrName (idOrName);
    const juce::String name = definition != nullptr ? juce::String (definition->name) : idOrName;
    for (auto* parameter : plugin->getParameters())
        if (parameter->getName (1024) == name)
            return parameter;
    return nullptr;
}

bool HostedPlugin::setPlainValue (const juce::String& idOrName, const juce::String& valueText, juce::String& error)
{
    auto* parameter = findParameter (idOrName);
    const auto* definition = specByIdOrName (idOrName);
    if (parameter == nullptr || definition == nullptr)
    {
        error = "unknown parameter: " + idOrName;
        return false;
    }

    float plain = 0.0f;
    const auto trimmed = valueText.trim();
    // Choice texts are tried before numbers, so an entry that looks like a number is matched as
    // text and not taken as an index. The character check further down matters because
    // getFloatValue would quietly turn a word into 0.
    if (definition->kind == ParamKind::Choice && choicesOf (*definition).contains (trimmed))
        plain = static_cast<float> (choicesOf (*definition).indexOf (trimmed));
    else if (definition->kind == ParamKind::Bool && (trimmed.equalsIgnoreCase ("on") || trimmed.equalsIgnoreCase ("off")))
        plain = trimmed.equalsIgnoreCase ("on") ? 1.0f : 0.0f;
    else if (trimmed.containsOnly ("0123456789.-+eE") && trimmed.isNotEmpty())
        plain = trimmed.getFloatValue();
    else
    {
        error = "not a value for " + juce::String (definition->name) + ": " + valueText;
        return false;
    }

    // Choices and booleans are stepped: their normalised value is index / (count - 1).
    float normalised = 0.0f;
    // Float parameters go through their own range, which may be skewed, after snapping to a legal
    // step. Others are scaled linearly: with limits 0 and 4, index 2 becomes 0.5, and 9 is clamped
    // to 1.0.
    if (definition->kind == ParamKind::Float)
        normalised = ParamLayout::rangeOf (*definition).convertTo0to1 (ParamLayout::rangeOf (*definition).snapToLegalValue (plain));
    else
        normalised = juce::jlimit (0.0f, 1.0f, (plain - definition->minValue) / (definition->maxValue - definition->minValue));

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
    return true;
}

int HostedPlugin::findProgram (const juce::String& numberOrName)
{
    const auto text = numberOrName.trim();
    const int count = plugin->getNumPrograms();
    // Text made up of digits is treated as a number and never compared with names; an index past
    // the end gives -1.
    if (text.containsOnly ("0123456789") && text.isNotEmpty())
    {
        const int index = text.getIntValue();
        return index < count ? index : -1;
    }
    for (int i = 0; i < count; ++i)
        if (plugin->getProgramName (i) == text)
            return i;
    return -1;
}

void HostedPlugin::applyProgram (int index)
{
    const int count = plugin->getNumPrograms();
    if (index < 0 || index >= count)
        return;
    // Changing to the program the parameter already holds would not reach the plug-in:
    // step through a neighbour of the same engine first (its settings are all replaced).
    if (plugin->getCurrentProgram() == index && count > 1)
    {
        // The engine is the part of a program name before " / "; a name without that separator
        // counts as a whole.
        const auto engineOf = [this] (int i) { return plugin->getProgramName (i).upToFirstOccurrenceOf (" / ", false, false); };
        // With programs "A / x", "A / y" and "B / z", index 0 steps through 1, while index 1 steps
        // back to 0 because program 2 belongs to another engine.
        const int neighbour = index + 1 < count && engineOf (index + 1) == engineOf (index) ? index + 1 : std::max (0, index - 1);
        plugin->setCurrentProgram (neighbour);
    }
    plugin->setCurrentProgram (index);
}

juce::MemoryBlock HostedPlugin::saveState()
{
    juce::MemoryBlock blob;
    plugin->getStateInformation (blob);
    return blob;
}

void HostedPlugin::restoreState (const juce::MemoryBlock& blob)
{
    plugin->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}

} // namespace wavecask::host
