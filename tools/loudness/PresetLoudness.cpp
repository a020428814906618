/*
 * Measures how loud a factory preset comes out against its dry input and finds the trim that would
 * make them equal. measurePreset renders the same noise twice, once as the preset stands and once
 * wet only at 0 dB trim. It reduces dry and wet to three energy sums, and the trim is solved from
 * those without further renders. The solved gain is then converted to dB, rounded to the allowed
 * steps and put back into the energy formula to see what difference remains.
 */
#include "PresetLoudness.h"

#include "FactoryPresets.h"
#include "TestSignals.h"
#include "WavecaskProcessor.h"

#include <algorithm>
#include <cmath>

namespace wavecask::loudness
{
namespace
{
    // Takes the value in the parameter's own units and converts it to the 0..1 that the host
    // interface expects. The id must exist, as the pointer is used unchecked.
    void setPlain (WavecaskProcessor& processor, const char* id, float plain)
    {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // A fresh processor for every render, so each starts from the same state.
    juce::AudioBuffer<float> render (int program, const juce::AudioBuffer<float>& input, const MeasureSettings& s, bool wetAtUnityTrim)
    {
        WavecaskProcessor processor;
        processor.setCurrentProgram (program);
        // These overrides come after the program is chosen, so that the program's own values
        // cannot replace them.
        if (wetAtUnityTrim)
        {
            setPlain (processor, "mix", 100.0f);
            setPlain (processor, "presetTrim", 0.0f);
        }
        processor.prepareToPlay (s.sampleRate, s.blockSize);

        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;
        for (int start = 0; start < output.getNumSamples(); start += s.blockSize)
        {
            // The last block may be shorter: 288000 samples in blocks of 512 leave 256 at the end.
            const int n = std::min (s.blockSize, output.getNumSamples() - start);
            // This buffer only refers to output's memory, so processBlock overwrites the copied
            // input in place. Both channels must exist.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
            processor.processBlock (block, midi);
        }
        processor.releaseResources();
        return output;
    }

    bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)))
                    return false;
        return true;
    }

    // Passing the same buffer twice gives its energy; two different ones give the cross term. Both
    // need two channels, and b at least as many samples as a.
    double energy (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
    {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = from; i < a.getNumSamples(); ++i)
                sum += static_cast<double> (a.getSample (c, i)) * static_cast<double> (b.getSample (c, i));
        return sum;
    }

    double toDb (double gain) noexcept { return 20.0 * std::log10 (gain); }
}

double solveTrimGain (const EnergySums& sums, double mix) noexcept
{
    // Coefficients of a*t^2 + b*t + c = 0. For mix 0.5, dry 4, cross 0 and wet 1 they are 0.25, 0
    // and -3, which gives t = 3.46, or about 10.79 dB.
    const double a = mix * mix * sums.wet;
    const double b = 2.0 * mix * (1.0 - mix) * sums.cross;
    const double c = ((1.0 - mix) * (1.0 - mix) - 1.0) * sums.dry; // <= 0: the dry share alone is never louder
    if (a <= 0.0)
        return 0.0;
    // With a > 0 and c <= 0 the value under the root cannot be negative, for a mix within 0..1.
    const double root = std::sqrt (b * b - 4.0 * a * c);
    // The positive root, in the form that does not cancel when b is large and positive.
    return b >= 0.0 ? (2.0 * c) / (-b - root) : (root - b) / (2.0 * a);
}

double differenceDb (const EnergySums& sums, double mix, double trimGain) noexcept
{
    const double out = (1.0 - mix) * (1.0 - mix) * sums.dry + 2.0 * mix * (1.0 - mix) * trimGain * sums.cross
                       + mix * mix * trimGain * trimGain * sums.wet;
    return 10.0 * std::log10 (out / sums.dry);
}

double quantiseTrimDb (double trimDb) noexcept
{
    // 10.79 dB is 43.16 steps, rounded to 43, so 10.75 dB. Both limits are whole steps, so
    // clamping stays on the grid.
    const double stepped = std::round (trimDb / trimStepDb) * trimStepDb;
    return std::clamp (stepped, minTrimDb, maxTrimDb);
}

juce::AudioBuffer<float> pinkNoise (const MeasureSettings& settings)
{
    host::TestSignalSettings signal;
    signal.sampleRate = settings.sampleRate;
    signal.seconds = settings.seconds;
    auto noise = host::makeTestSignal (host::TestSignal::Pink, signal);
    if (settings.sameOnBothChannels)
        noise.copyFrom (1, 0, noise, 0, 0, noise.getNumSamples());

    const double rms = std::sqrt (energy (noise, noise, 0) / (2.0 * noise.getNumSamples()));
    // For -20 dBFS the target RMS is 0.1, so noise measured at 0.25 is scaled by 0.4.
    noise.applyGain (static_cast<float> (std::pow (10.0, settings.rmsDbfs / 20.0) / rms));
    return noise;
}

PresetMeasurement measurePreset (int program, const MeasureSettings& settings)
{
    const auto dry = pinkNoise (settings);
    const int from = static_cast<int> (std::lround (settings.skipSeconds * settings.sampleRate));

    // Indexed without a check: the caller must pass a program that exists.
    const auto& preset = factoryPresets()[static_cast<size_t> (program)];
    PresetMeasurement m;
    m.program = program;
    m.storedTrimDb = preset.trimDb;
    for (int i = 0; i < preset.numValues(); ++i)
        if (juce::String (preset.values[static_cast<size_t> (i)].id) == "mix")
            m.mix = preset.values[static_cast<size_t> (i)].value / 100.0;

    const auto asStored = render (program, dry, settings, false);
    const auto wet = render (program, dry, settings, true);
    m.finite = allFinite (asStored) && allFinite (wet);

    const EnergySums sums { energy (dry, dry, from), energy (dry, wet, from), energy (wet, wet, from) };
    m.differenceDb = 10.0 * std::log10 (energy (asStored, asStored, from) / sums.dry);

    // No trim reaches the output at mix 0, and a silent wet signal needs an endless one.
    const double gain = solveTrimGain (sums, m.mix);
    m.exactTrimDb = m.mix <= 0.0 ? m.storedTrimDb : gain > 0.0 ? toDb (gain) : maxTrimDb + 100.0;
    m.suggestedTrimDb = quantiseTrimDb (m.exactTrimDb);
    m.residualDb = differenceDb (sums, m.mix, std::pow (10.0, m.suggestedTrimDb / 20.0));
    return m;
}

} // namespace wavecask::loudness
