#pragma once

#include "EngineBank.h"
#include "ParamValues.h"
#include "WetEq.h"
#include "WetSpectrumAnalyser.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace wavecask
{

// The plug-in's audio processor: parameters, the ten engines and the frame around the
// selected one (tempo sync, preset trim, wet EQ, analyser, dry/wet mix and output level).
class WavecaskProcessor : public juce::AudioProcessor
{
public:
    WavecaskProcessor();
    ~WavecaskProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }
    const ParamValues& getParamValues() const noexcept { return values; }

    // The engine the `engine` parameter selects, 0..9.
    int currentEngine() const noexcept;
    // The program applied or restored last, -1 before any (unlike getCurrentProgram()).
    int currentProgramIndex() const noexcept { return currentProgram.load(); }

    WetSpectrumAnalyser& getWetAnalyser() noexcept { return wetAnalyser; }
    // Whether the user has acted on the update notice in one of this instance's editors.
    std::atomic<bool>& updateNoticeAcknowledged() noexcept { return updateNoticeDone; }

    double getHostBpm() const noexcept { return hostBpm; }
    EngineBank& getEngineBank() noexcept { return engines; }
    const juce::AudioBuffer<float>& getWetBuffer() const noexcept { return wetBuffer; }

private:
    FrameValues frameValues() const noexcept;
    void readEqTargets (EqBandTargets (&targets)[WetEq::numBands]) const noexcept;
    void readHostTempo() noexcept;
    void mixIntoOutput (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    ParamValues values;
    std::atomic<int> currentProgram { -1 };

    WetSpectrumAnalyser wetAnalyser;
    EngineBank engines;
    int activeEngine = -1;
    WetEq wetEq;
    juce::AudioBuffer<float> wetBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoother { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputSmoother { 0.0f };
    double currentSampleRate = 44100.0;
    double hostBpm = 120.0;
    std::atomic<bool> updateNoticeDone { false };
    // This instance's share of the process-wide update poll timer.
    std::shared_ptr<void> updatePollTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavecaskProcessor)
};

} // namespace wavecask
