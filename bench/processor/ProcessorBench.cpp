// The whole processor block (frame, engine, trim, wet EQ, analyser, mix) against the
// engine alone, at 48 kHz stereo.

#include "BenchUtils.h"
#include "TableReporter.h"
#include "WavecaskProcessor.h"

#include <juce_events/juce_events.h>

namespace
{
    using namespace wavecask;

    void setParam (WavecaskProcessor& p, const char* id, float plain)
    {
        auto* parameter = p.getValueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    void runProcessor (benchmark::State& state, int engine, bool eqActive)
    {
        const int blockSize = static_cast<int> (state.range (0));
        WavecaskProcessor processor;
        setParam (processor, "engine", static_cast<float> (engine));
        setParam (processor, "mix", 60.0f);
        if (eqActive)
        {
            setParam (processor, "eq1_gain", 4.0f);
            setParam (processor, "eq2_gain", -3.0f);
            setParam (processor, "eq3_gain", 2.0f);
        }
        processor.prepareToPlay (bench::benchSampleRate, blockSize);

        const size_t length = static_cast<size_t> (2.0 * bench::benchSampleRate);
        const auto sourceL = bench::benchSignal (length, 1u);
        const auto sourceR = bench::benchSignal (length, 2u);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        size_t position = 0;
        int block = 0;

        for (auto _ : state)
        {
            if (position + static_cast<size_t> (blockSize) > length)
                position = 0;
            buffer.copyFrom (0, 0, sourceL.data() + position, blockSize);
            buffer.copyFrom (1, 0, sourceR.data() + position, blockSize);
            // Keep the EQ gliding so every block redesigns its bands.
            if (eqActive && ++block % 64 == 0)
                setParam (processor, "eq2_freq", block % 128 == 0 ? 900.0f : 1500.0f);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            position += static_cast<size_t> (blockSize);
        }
        bench::setFrameCounters (state, blockSize);
    }

    void BM_ProcessorChorus (benchmark::State& state) { runProcessor (state, 0, false); }
    void BM_ProcessorChorusEqActive (benchmark::State& state) { runProcessor (state, 0, true); }

    void BM_ChorusEngineAlone (benchmark::State& state)
    {
        ChorusParams p {};
        p.mode = 1;
        p.rate = 0.8f;
        p.depth = 0.5f;
        p.delayMs = 7.0f;
        p.voices = 2;
        p.spread = 0.5f;
        p.tone = 0.7f;
        p.shape = 1;
        p.width = 1.0f;
        bench::runEngine<ChorusEngine> (state, p, static_cast<int> (state.range (0)));
    }
}

BENCHMARK (BM_ChorusEngineAlone)->Name ("Processor/chorusEngineAlone")->Arg (128)->Arg (512);
BENCHMARK (BM_ProcessorChorus)->Name ("Processor/chorusEqSettled")->Arg (128)->Arg (512);
BENCHMARK (BM_ProcessorChorusEqActive)->Name ("Processor/chorusEqActive")->Arg (128)->Arg (512);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    return wavecask::bench::runWithTable (argc, argv);
}
