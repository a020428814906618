#include "BenchUtils.h"
#include "FreqShifterEngine.h"

namespace
{
using wavecask::FreqShifterEngine;
using wavecask::FreqShifterMode;
using wavecask::FreqShifterParams;

// The parameter defaults, converted the way the block frame converts them.
FreqShifterParams freqShifterDefaults()
{
    FreqShifterParams p;
    p.shiftHz = 3.0f;
    p.mode = static_cast<int> (FreqShifterMode::Up);
    p.feedback = 0.0f;
    p.delayMs = 0.0f;
    p.lfoRate = 0.2f;
    p.lfoDepthHz = 0.0f;
    p.tone = 1.0f;
    p.width = 1.0f;
    return p;
}

void freqShifterDefaultsBench (benchmark::State& state)
{
    wavecask::bench::runEngine<FreqShifterEngine> (state, freqShifterDefaults());
}

// Split shifts swept by the LFO, the longest feedback delay at the top feedback (so the
// loop read and its tanh run every sample), the tone filter in and a width other than 1.
FreqShifterParams freqShifterHeaviest()
{
    auto p = freqShifterDefaults();
    p.shiftHz = 150.0f;
    p.mode = static_cast<int> (FreqShifterMode::Split);
    p.feedback = 0.95f;
    p.delayMs = 500.0f;
    p.lfoRate = 0.5f;
    p.lfoDepthHz = 500.0f;
    p.tone = 0.5f;
    p.width = 1.5f;
    return p;
}

void freqShifterHeaviestBench (benchmark::State& state)
{
    wavecask::bench::runEngine<FreqShifterEngine> (state, freqShifterHeaviest());
}
// Silence after loud input (denormals in decaying states would make it dearer than
// signal), and the worst block of a minute against the median block.
void freqShifterDefaultsSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<FreqShifterEngine> (state, freqShifterDefaults()); }
void freqShifterHeaviestSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<FreqShifterEngine> (state, freqShifterHeaviest()); }
void freqShifterDefaultsWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<FreqShifterEngine> (state, freqShifterDefaults()); }
void freqShifterHeaviestWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<FreqShifterEngine> (state, freqShifterHeaviest()); }

} // namespace

BENCHMARK (freqShifterDefaultsBench)->Name ("FreqShifter/defaults");
BENCHMARK (freqShifterHeaviestBench)->Name ("FreqShifter/heaviest");
BENCHMARK (freqShifterDefaultsSilence)->Name ("FreqShifter/defaults/silence");
BENCHMARK (freqShifterHeaviestSilence)->Name ("FreqShifter/heaviest/silence");
BENCHMARK (freqShifterDefaultsWorstBlock)->Name ("FreqShifter/defaults/worstBlock")->Unit (benchmark::kMillisecond);
BENCHMARK (freqShifterHeaviestWorstBlock)->Name ("FreqShifter/heaviest/worstBlock")->Unit (benchmark::kMillisecond);
