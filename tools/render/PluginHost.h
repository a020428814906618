#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace wavecask::host
{

// A VST3 bundle loaded through JUCE's VST3 hosting, the way a DAW sees it.
class HostedPlugin
{
public:
    // Loads the first plug-in class of the bundle; on failure `error` says why.
    static std::unique_ptr<HostedPlugin> load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

    juce::AudioPluginInstance& instance() noexcept { return *plugin; }
    const juce::PluginDescription& description() const noexcept { return pluginDescription; }

    // Parameter by its ID ("chRate") or its full name ("Chorus Rate"); nullptr if none.
    juce::AudioProcessorParameter* findParameter (const juce::String& idOrName) const;
    // The ID of a host-visible parameter, or empty for the framework's own ones.
    static juce::String idOfParameter (const juce::AudioProcessorParameter& parameter);

    // Sets a parameter from a plain value in its own unit ("2.5" Hz) or, for a choice, by
    // its index or its choice text. Returns false when the text fits neither.
    bool setPlainValue (const juce::String& idOrName, const juce::String& valueText, juce::String& error);

    // Program by number or by its exact full name; -1 when there is none.
    int findProgram (const juce::String& numberOrName);
    // Selects a program through the host's program-change parameter, so that it is applied
    // even when that parameter already shows it (as on a fresh instance for program 0).
    void applyProgram (int index);

    juce::MemoryBlock saveState();
    void restoreState (const juce::MemoryBlock& blob);

private:
    HostedPlugin() = default;

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription pluginDescription;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

} // namespace wavecask::host
