#include "AutoFilterEngine.h"
#include "BenchUtils.h"

namespace
{
using wavecask::AutoFilterEngine;
using wavecask::AutoFilterParams;

// The parameter defaults as the block frame hands them over: percentages / 100,
// width 100 % -> 1.
AutoFilterParams defaultParams()
{
    AutoFilterParams p;
    p.type = 0;
    p.slope = 0;
    p.cutoffHz = 800.0f;
    p.reso = 0.4f;
    p.rangeOct = 3.0f;
    p.lfoDepth = 0.6f;
    p.rate = 1.0f;
    p.shape = 0;
    p.envAmount = 0.0f;
    p.attackMs = 5.0f;
    p.releaseMs = 150.0f;
    p.stereo = 0.0f;
    p.drive = 0.0f;
    p.width = 1.0f;
    return p;
}

// The most work per sample: the 24 dB path at full resonance with the drive stage,
// a full LFO and envelope sweep and the width step.
AutoFilterParams heaviestParams()
{
    AutoFilterParams p = defaultParams();
    p.slope = 1;
    p.reso = 1.0f;
    p.rangeOct = 6.0f;
    p.lfoDepth = 1.0f;
    p.rate = 20.0f;
    p.envAmount = 1.0f;
    p.stereo = 0.5f;
    p.drive = 1.0f;
    p.width = 1.5f;
    return p;
}

void autoFilterDefaults (benchmark::State& state) { wavecask::bench::runEngine<AutoFilterEngine> (state, defaultParams()); }
void autoFilterHeaviest (benchmark::State& state) { wavecask::bench::runEngine<AutoFilterEngine> (state, heaviestParams()); }
// Silence after loud input (denormals in decaying states would make it dearer than
// signal), and the worst block of a minute against the median block.
void autoFilterDefaultsSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<AutoFilterEngine> (state, defaultParams()); }
void autoFilterHeaviestSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<AutoFilterEngine> (state, heaviestParams()); }
void autoFilterDefaultsWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<AutoFilterEngine> (state, defaultParams()); }
void autoFilterHeaviestWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<AutoFilterEngine> (state, heaviestParams()); }

} // namespace

BENCHMARK (autoFilterDefaults)->Name ("AutoFilter/defaults");
BENCHMARK (autoFilterHeaviest)->Name ("AutoFilter/heaviest");
BENCHMARK (autoFilterDefaultsSilence)->Name ("AutoFilter/defaults/silence");
BENCHMARK (autoFilterHeaviestSilence)->Name ("AutoFilter/heaviest/silence");
BENCHMARK (autoFilterDefaultsWorstBlock)->Name ("AutoFilter/defaults/worstBlock")->Unit (benchmark::kMillisecond);
BENCHMARK (autoFilterHeaviestWorstBlock)->Name ("AutoFilter/heaviest/worstBlock")->Unit (benchmark::kMillisecond);
