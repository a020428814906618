// The whole processor block (frame, engine, trim, wet EQ, analyser, mix) against the
// engine alone, at 48 kHz stereo.

#include "BenchUtils.h"
#include "TableReporter.h"
#include "WavecaskProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <malloc.h>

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

namespace
{
    // CPU time of this thread, so that the machine's other work does not count.
    double threadMicroseconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) * 1.0e6 + static_cast<double> (t.tv_nsec) * 1.0e-3;
    }

    double medianOf (std::vector<double> v)
    {
        std::nth_element (v.begin(), v.begin() + static_cast<std::ptrdiff_t> (v.size() / 2), v.end());
        return v[v.size() / 2];
    }

    // Times every block of `seconds` of the signal (or of silence) through one engine.
    std::vector<double> blockTimes (WavecaskProcessor& processor, double seconds, bool silence, int blockSize)
    {
        const size_t length = static_cast<size_t> (2.0 * bench::benchSampleRate);
        const auto sourceL = bench::benchSignal (length, 1u);
        const auto sourceR = bench::benchSignal (length, 2u);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const int blocks = static_cast<int> (seconds * bench::benchSampleRate / blockSize);
        std::vector<double> times;
        times.reserve (static_cast<size_t> (blocks));
        size_t position = 0;
        for (int b = 0; b < blocks; ++b)
        {
            if (position + static_cast<size_t> (blockSize) > length)
                position = 0;
            if (silence)
                buffer.clear();
            else
            {
                buffer.copyFrom (0, 0, sourceL.data() + position, blockSize);
                buffer.copyFrom (1, 0, sourceR.data() + position, blockSize);
            }
            const double start = threadMicroseconds();
            processor.processBlock (buffer, midi);
            times.push_back (threadMicroseconds() - start);
            position += static_cast<size_t> (blockSize);
        }
        return times;
    }

    // A processor with the engine at its defaults, fully wet.
    std::unique_ptr<WavecaskProcessor> preparedProcessor (int engine, int blockSize)
    {
        auto processor = std::make_unique<WavecaskProcessor>();
        setParam (*processor, "engine", static_cast<float> (engine));
        setParam (*processor, "mix", 100.0f);
        processor->prepareToPlay (bench::benchSampleRate, blockSize);
        return processor;
    }

    // The worst block of a minute against the median block, and the worst block in
    // microseconds. The processor is deterministic, so the minute is played three times and
    // each block keeps its fastest time: spikes the plug-in makes show in every run, the
    // machine's interruptions do not.
    struct Spikes
    {
        double worstOverMedian = 0.0, worstMicroseconds = 0.0;
    };

    Spikes spikesOf (int engine, int blockSize)
    {
        std::vector<double> fastest;
        for (int run = 0; run < 3; ++run)
        {
            auto processor = preparedProcessor (engine, blockSize);
            const auto times = blockTimes (*processor, 60.0, false, blockSize);
            if (fastest.empty())
                fastest = times;
            for (size_t b = 0; b < times.size(); ++b)
                fastest[b] = std::min (fastest[b], times[b]);
        }
        fastest.erase (fastest.begin()); // the first block runs with cold caches
        const double worst = *std::max_element (fastest.begin(), fastest.end());
        return { worst / medianOf (fastest), worst };
    }

    // The median blocks of signal and of silence right after loud input. Measured in turns,
    // five times each, keeping the least of each: the machine only ever adds time, and
    // taking turns spreads its slow spells over both.
    struct Medians
    {
        double signal = 0.0, silence = 0.0;
    };

    Medians signalAndSilence (WavecaskProcessor& processor, int blockSize)
    {
        Medians least;
        for (int turn = 0; turn < 5; ++turn)
        {
            const double signal = medianOf (blockTimes (processor, 2.0, false, blockSize));
            const double silence = medianOf (blockTimes (processor, 2.0, true, blockSize));
            least.signal = turn == 0 ? signal : std::min (least.signal, signal);
            least.silence = turn == 0 ? silence : std::min (least.silence, silence);
        }
        return least;
    }

    // For every engine at its defaults: the cost of silence after loud input against the
    // cost of signal (denormals would make silence dearer), and the worst block of a
    // 60-second run against the median block and against the block's real-time budget.
    // Every 4096 samples one block also carries the analyser's transform of a frame.
    void reportSilenceAndSpikes()
    {
        constexpr int blockSize = 128;
        const double budgetMicroseconds = 1.0e6 * blockSize / bench::benchSampleRate;
        std::printf ("\n| engine | silence / signal | worst / median block (60 s) | worst block (us) | worst block, %% of real time |\n"
                     "|---|---:|---:|---:|---:|\n");
        for (int engine = 0; engine < numEngines; ++engine)
        {
            auto processor = preparedProcessor (engine, blockSize);
            blockTimes (*processor, 1.0, false, blockSize); // warm up
            const auto medians = signalAndSilence (*processor, blockSize);
            const auto spikes = spikesOf (engine, blockSize);
            std::printf ("| %s | %.2f | %.2f | %.1f | %.2f |\n", engineNames()[engine].toRawUTF8(), medians.silence / medians.signal, spikes.worstOverMedian,
                         spikes.worstMicroseconds, 100.0 * spikes.worstMicroseconds / budgetMicroseconds);
        }
    }

    // Heap taken by one instance with all ten engines prepared at 192 kHz.
    void reportMemory()
    {
        const auto before = mallinfo2().uordblks;
        {
            auto processor = std::make_unique<WavecaskProcessor>();
            processor->prepareToPlay (192000.0, 4096);
            const auto after = mallinfo2().uordblks;
            std::printf ("\nMemory of one instance prepared at 192 kHz (4096-sample blocks): %.2f MB\n",
                         static_cast<double> (after - before) / (1024.0 * 1024.0));
        }
    }
}

namespace
{
    // One analysed frame: 4096 samples pushed at once, so every push analyses.
    void BM_AnalyserFrame (benchmark::State& state)
    {
        WetSpectrumAnalyser analyser;
        analyser.prepare (bench::benchSampleRate);
        const auto signal = bench::benchSignal (WetSpectrumAnalyser::frameSize, 3u);
        for (auto _ : state)
            analyser.push (signal.data(), signal.data(), WetSpectrumAnalyser::frameSize);
        bench::setFrameCounters (state, WetSpectrumAnalyser::frameSize);
    }

    void BM_Fft4096 (benchmark::State& state)
    {
        juce::dsp::FFT fft (12);
        std::vector<float> data (8192, 0.0f);
        const auto signal = bench::benchSignal (4096, 3u);
        for (auto _ : state)
        {
            std::copy (signal.begin(), signal.end(), data.begin());
            fft.performFrequencyOnlyForwardTransform (data.data());
            benchmark::DoNotOptimize (data.data());
        }
        bench::setFrameCounters (state, 4096);
    }
}

BENCHMARK (BM_AnalyserFrame)->Name ("Analyser/frame");
BENCHMARK (BM_Fft4096)->Name ("Analyser/fft4096");
BENCHMARK (BM_ChorusEngineAlone)->Name ("Processor/chorusEngineAlone")->Arg (128)->Arg (512);
BENCHMARK (BM_ProcessorChorus)->Name ("Processor/chorusEqSettled")->Arg (128)->Arg (512);
BENCHMARK (BM_ProcessorChorusEqActive)->Name ("Processor/chorusEqActive")->Arg (128)->Arg (512);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // A filtered run is for one measurement; the full run adds the per-engine reports.
    bool filtered = false;
    for (int i = 1; i < argc; ++i)
        filtered = filtered || juce::String (argv[i]).startsWith ("--benchmark_filter");
    const int result = wavecask::bench::runWithTable (argc, argv);
    if (! filtered)
    {
        reportSilenceAndSpikes();
        reportMemory();
    }
    return result;
}
