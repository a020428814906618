/*
 * Runs the selected engine on a copy of the input and blends the result back with the dry signal.
 * Each block reads the host tempo, then the parameters, and sends the wet copy through engine,
 * preset trim, EQ and analyser before the smoothed mix and output gain. prepareToPlay must come
 * first, since it readies the engines, EQ, analyser and ramps that processBlock relies on.
 * Programs and saved state act through the same parameter tree, so the audio path picks up their
 * changes when it next reads the values.
 */
#include "WavecaskProcessor.h"

#include "FactoryPresets.h"
#include "PluginState.h"
#include "Programs.h"
#include "TempoSync.h"
#include "UpdateCheck.h"
#include "WavecaskEditor.h"

namespace wavecask
{

WavecaskProcessor::WavecaskProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "Wavecask", ParamLayout::create (engineNames()))
    , values (parameters)
    , updatePollTimer (UpdateCheck::acquirePollTimer())
{
    // Every engine starts out holding the parameter defaults.
    const auto frame = frameValues();
    engines.forEach ([this, &frame] (auto& slot) {
        slot.lastParams = slot.readParams (values, frame);
        slot.engine.setParams (slot.lastParams);
    });
}

WavecaskProcessor::~WavecaskProcessor() = default;

const juce::String WavecaskProcessor::getName() const { return "Harrowby Wavecask"; }

// The clamp keeps the result a valid engine index whatever the parameter holds.
int WavecaskProcessor::currentEngine() const noexcept { return juce::jlimit (0, numEngines - 1, values.index (Param::engine)); }

FrameValues WavecaskProcessor::frameValues() const noexcept
{
    FrameValues frame;
    // With sync on, a one-beat note at 120 BPM gives (120 / 60) / 1 = 2 Hz; with sync off the
    // field holds -1.
    frame.syncedRate = syncedRate (values.on (Param::sync), values.index (Param::syncNote), hostBpm);
    frame.width = values.get (Param::width) / 100.0f;
    return frame;
}

void WavecaskProcessor::readEqTargets (EqBandTargets (&targets)[WetEq::numBands]) const noexcept
{
    struct BandParams { Param on, type, freq, gain, q; EqFilterType shelf; };
    static constexpr BandParams bands[WetEq::numBands] {
        { Param::eq1_on, Param::eq1_type, Param::eq1_freq, Param::eq1_gain, Param::eq1_q, EqFilterType::LowShelf },
        { Param::eq2_on, Param::eq2_type, Param::eq2_freq, Param::eq2_gain, Param::eq2_q, EqFilterType::Peak },
        { Param::eq3_on, Param::eq3_type, Param::eq3_freq, Param::eq3_gain, Param::eq3_q, EqFilterType::HighShelf },
    };

    for (int b = 0; b < WetEq::numBands; ++b)
    {
        const auto& band = bands[b];
        const bool on = values.on (band.on);
        // The middle band is a bell whatever its type says.
        const bool shelf = band.shelf != EqFilterType::Peak && values.get (band.type) > 0.5f;
        targets[b].type = shelf ? band.shelf : EqFilterType::Peak;
        targets[b].freqHz = values.get (band.freq);
        // A band that is off is passed on as 0 dB of gain, with its type, frequency and Q still
        // following the parameters.
        targets[b].gainDb = on ? values.get (band.gain) : 0.0f;
        targets[b].q = values.get (band.q);
    }
}

void WavecaskProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;
    const auto frame = frameValues();
    engines.forEach ([this, &frame, sampleRate] (auto& slot) { slot.prepare (values, frame, sampleRate); });
    // Recording the selection here keeps the first block from treating it as an engine change.
    activeEngine = currentEngine();

    EqBandTargets eqTargets[WetEq::numBands];
    readEqTargets (eqTargets);
    wetEq.prepare (sampleRate, eqTargets);

    // A host may announce zero samples; the wet buffer still gets room for one.
    const int samples = std::max (1, maximumExpectedSamplesPerBlock);
    if (wetBuffer.getNumChannels() != 2 || wetBuffer.getNumSamples() != samples)
        wetBuffer.setSize (2, samples);

    wetAnalyser.prepare (sampleRate);

    // Ramps last 50 ms, 2400 steps at 48 kHz. Setting current and target together makes playback
    // start at the parameter values instead of fading towards them.
    const int rampSteps = static_cast<int> (std::floor (0.05 * sampleRate));
    mixSmoother.reset (rampSteps);
    outputSmoother.reset (rampSteps);
    mixSmoother.setCurrentAndTargetValue (values.get (Param::mix) / 100.0f);
    outputSmoother.setCurrentAndTargetValue (values.gain (Param::output));
}

void WavecaskProcessor::releaseResources() {}

// Leaves hostBpm alone when the play head, its position or the tempo is absent, so synced rates
// carry on at the last known tempo, 120 BPM at first.
void WavecaskProcessor::readHostTempo() noexcept
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return;
    const auto position = head->getPosition();
    if (! position.hasValue())
        return;
    const auto bpm = position->getBpm();
    hostBpm = updatedBpm (hostBpm, bpm.hasValue(), bpm.hasValue() ? *bpm : 0.0);
}

void WavecaskProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (n == 0)
        return;

    // With mono input only channel 0 carries signal, so it is duplicated before the dry and wet
    // paths part.
    if (getTotalNumInputChannels() == 1 && buffer.getNumChannels() > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    // A block longer than announced: the only allocation on the audio thread.
    if (wetBuffer.getNumSamples() < n || wetBuffer.getNumChannels() < 2)
        wetBuffer.setSize (2, n, false, false, true);

    // Has to precede frameValues() below, which derives the synced rate from hostBpm.
    readHostTempo();

    const int index = currentEngine();
    if (index != activeEngine)
    {
        // The engine just selected was not processed while another one was active, so it is reset
        // rather than resumed from its old state.
        engines.visit (index, [] (auto& slot) { slot.engine.reset(); });
        activeEngine = index;
    }

    EqBandTargets eqTargets[WetEq::numBands];
    readEqTargets (eqTargets);
    wetEq.updateTargets (eqTargets);

    // From here on `buffer` stays untouched as the dry signal until mixIntoOutput() overwrites it.
    wetBuffer.copyFrom (0, 0, buffer, 0, 0, n);
    wetBuffer.copyFrom (1, 0, buffer, 1, 0, n);
    float* wetLeft = wetBuffer.getWritePointer (0);
    float* wetRight = wetBuffer.getWritePointer (1);

    const auto frame = frameValues();
    engines.visit (index, [&] (auto& slot) { slot.process (values, frame, wetLeft, wetRight, n); });

    // Trim acts on the wet path alone, so levelling a preset leaves the dry signal as it is.
    const float trim = values.gain (Param::presetTrim);
    juce::FloatVectorOperations::multiply (wetLeft, trim, n);
    juce::FloatVectorOperations::multiply (wetRight, trim, n);
    wetEq.process (wetLeft, wetRight, n);

    // Taken after trim and EQ but before mix and output gain, so the display does not depend on
    // those two. The count is passed because wetBuffer can be longer than this block.
    wetAnalyser.push (wetBuffer, n);

    mixIntoOutput (buffer, n);
}

// Blends in place: `buffer` supplies the dry samples and receives the result, so both it and
// wetBuffer need two channels.
void WavecaskProcessor::mixIntoOutput (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    mixSmoother.setTargetValue (values.get (Param::mix) / 100.0f);
    outputSmoother.setTargetValue (values.gain (Param::output));

    float* outLeft = buffer.getWritePointer (0);
    float* outRight = buffer.getWritePointer (1);
    const float* wetLeft = wetBuffer.getReadPointer (0);
    const float* wetRight = wetBuffer.getReadPointer (1);

    for (int k = 0; k < numSamples; ++k)
    {
        // Each smoother advances once per sample pair; stepping it per channel would halve the
        // ramp and give the sides different gains.
        const float m = mixSmoother.getNextValue();
        const float g = outputSmoother.getNextValue();
        // With m = 0.25, g = 2, dry 0.4 and wet 0.8 this gives (0.3 + 0.2) * 2 = 1.0.
        outLeft[k] = ((1.0f - m) * outLeft[k] + m * wetLeft[k]) * g;
        outRight[k] = ((1.0f - m) * outRight[k] + m * wetRight[k]) * g;
    }
}

double WavecaskProcessor::getTailLengthSeconds() const
{
    // Engines other than index 7 report 0.25 s. For that one, 50 % feedback and 100 ms delay need
    // about 10 passes, giving roughly 1.2 s.
    return tailLengthSeconds (currentEngine(), values.get (Param::fsFeedback), values.get (Param::fsDelay));
}

juce::AudioProcessorEditor* WavecaskProcessor::createEditor() { return new WavecaskEditor (*this); }

bool WavecaskProcessor::hasEditor() const { return true; }

// Reports one program even for an empty table; selecting it is then ignored by
// setCurrentProgram().
int WavecaskProcessor::getNumPrograms() { return std::max (1, numFactoryPresets); }

// Hosts expect a valid index, so the internal -1 is shown as 0.
int WavecaskProcessor::getCurrentProgram() { return std::max (0, currentProgram.load()); }

void WavecaskProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= numFactoryPresets)
        return;
    Programs::applyFactoryPreset (*this, parameters, factoryPresets()[static_cast<size_t> (index)]);
    currentProgram.store (index);
}

const juce::String WavecaskProcessor::getProgramName (int index) { return Programs::programName (index); }

void WavecaskProcessor::changeProgramName (int, const juce::String&) {}

void WavecaskProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Saves the raw index rather than getCurrentProgram(), so "no program" survives a reload as
    // -1.
    PluginState::write (parameters, currentProgram.load(), destData);
}

void WavecaskProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Tests whether a value came back, not what it is: 0 and -1 both enter, while a rejected blob
    // leaves program and engines as they were.
    if (const auto program = PluginState::restore (parameters, data, sizeInBytes))
    {
        // A program the table does not hold names no preset: none was applied then.
        currentProgram.store (*program >= 0 && *program < numFactoryPresets ? *program : -1);
        engines.markAllDirty();
    }
}

bool WavecaskProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Output must be stereo because the mix writes two channels; mono input is accepted because
    // processBlock duplicates it.
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();
    return out == juce::AudioChannelSet::stereo()
           && (in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono());
}

} // namespace wavecask

// JUCE's plug-in wrapper calls this for each instance and takes ownership of the returned
// processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new wavecask::WavecaskProcessor(); }
