/*
 * Plays an audio buffer through a loaded plug-in faster or slower than real time and collects the
 * stereo result. renderThrough settles the bus layout, hands the plug-in a play head, prepares it,
 * runs the block loop and releases it again. FixedTempoPlayHead holds the transport position. The
 * loop moves it on after processBlock, so during a call the plug-in sees the position of that
 * block's first sample.
 */
#include "OfflineRenderer.h"

#include <algorithm>

namespace wavecask::host
{
namespace
{
    // A transport that plays from 0 at a fixed tempo.
    class FixedTempoPlayHead : public juce::AudioPlayHead
    {
    public:
        FixedTempoPlayHead (double tempo, double rate) : bpm (tempo), sampleRate (rate) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setTimeInSamples (position);
            info.setTimeInSeconds (static_cast<double> (position) / sampleRate);
            // Without a tempo the beat position stays unset too, since it is derived from it. At
            // 120 bpm and 48000 Hz, sample 24000 is 0.5 s, which gives beat position 1.0.
            if (bpm > 0.0)
            {
                info.setBpm (bpm);
                info.setTimeSignature (TimeSignature { 4, 4 });
                info.setPpqPosition (static_cast<double> (position) / sampleRate * bpm / 60.0);
            }
            return info;
        }

        void advance (int samples) noexcept { position += samples; }

    private:
        double bpm, sampleRate;
        juce::int64 position = 0;
    };
}

juce::AudioBuffer<float> renderThrough (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                        const RenderSettings& settings, juce::String& error, const ProgressCallback& progress)
{
    auto layout = plugin.getBusesLayout();
    if (layout.inputBuses.size() > 0)
        layout.inputBuses.getReference (0) = settings.monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (layout.outputBuses.size() > 0)
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    // The layout has to be agreed before prepareToPlay. A refusal ends the call here, before the
    // play head is attached.
    if (! plugin.setBusesLayout (layout))
    {
        error = juce::String ("the plug-in refused a ") + (settings.monoInput ? "mono" : "stereo") + " input";
        return {};
    }

    const auto blockSizes = settings.blockSizes.empty() ? std::vector<int> { 512 } : settings.blockSizes;
    const int largest = *std::max_element (blockSizes.begin(), blockSizes.end());
    const int announced = settings.announcedBlockSize > 0 ? settings.announcedBlockSize : largest;

    FixedTempoPlayHead playHead (settings.bpm, settings.sampleRate);
    plugin.setPlayHead (&playHead);
    plugin.setRateAndBufferSizeDetails (settings.sampleRate, announced);
    plugin.prepareToPlay (settings.sampleRate, announced);

    const int inputLength = input.getNumSamples();
    const int total = inputLength + static_cast<int> (std::lround (settings.tailSeconds * settings.sampleRate));
    juce::AudioBuffer<float> output (2, total);
    const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    // Allocated for the largest block and for whichever side of the plug-in has more channels,
    // because processBlock works in place.
    juce::AudioBuffer<float> block (std::max (2, channels), largest);
    juce::MidiBuffer midi;

    int position = 0;
    size_t blockIndex = 0;
    while (position < total)
    {
        const int n = std::min (blockSizes[blockIndex++ % blockSizes.size()], total - position);
        // The last argument keeps the existing allocation when the block shrinks, so varying sizes
        // cost no reallocation.
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();
        // With 700 input samples and blocks of 512, the second block takes 188 samples from the
        // input; the rest of it stays cleared and becomes tail.
        const int fromInput = std::clamp (inputLength - position, 0, n);
        for (int c = 0; c < (settings.monoInput ? 1 : 2); ++c)
            if (fromInput > 0)
                block.copyFrom (c, 0, input, std::min (c, input.getNumChannels() - 1), position, fromInput);

        plugin.processBlock (block, midi);
        midi.clear();

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, position, block, c, 0, n);

        playHead.advance (n);
        position += n;
        if (progress)
            progress (static_cast<double> (position) / total);
    }

    plugin.releaseResources();
    // The play head is a local object, so the plug-in must let go of its pointer before this
    // function returns.
    plugin.setPlayHead (nullptr);
    return output;
}

} // namespace wavecask::host
