#include "BenchUtils.h"

#include "TremoloEngine.h"

namespace
{
using wavecask::TremoloEngine;
using wavecask::TremoloParams;

// The parameter defaults as the block frame hands them over: "Amp", 4 Hz, 60 %, "Sine",
// smooth 30 %, stereo 0 %, crossover 700 Hz, drive 0 %, width 100 %.
TremoloParams tremoloDefaults()
{
    TremoloParams p;
    p.type = 0;
    p.rate = 4.0f;
    p.depth = 0.6f;
    p.shape = 0;
    p.smooth = 0.3f;
    p.stereo = 0.0f;
    p.crossover = 700.0f;
    p.drive = 0.0f;
    p.width = 1.0f;
    return p;
}

// The costliest steady setting measured: "Optical" (two cell stages and their powers per
// channel) on the "Square" shape (a tanh pair per LFO), with full drive and width.
TremoloParams tremoloHeaviest()
{
    auto p = tremoloDefaults();
    p.type = 1;
    p.shape = 2;
    p.depth = 1.0f;
    p.stereo = 0.25f;
    p.drive = 1.0f;
    p.width = 1.5f;
    return p;
}

void tremoloDefaultsBench (benchmark::State& state) { wavecask::bench::runEngine<TremoloEngine> (state, tremoloDefaults()); }
void tremoloHeaviestBench (benchmark::State& state) { wavecask::bench::runEngine<TremoloEngine> (state, tremoloHeaviest()); }
void tremoloDefaultsSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<TremoloEngine> (state, tremoloDefaults()); }
void tremoloHeaviestSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<TremoloEngine> (state, tremoloHeaviest()); }
void tremoloDefaultsWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<TremoloEngine> (state, tremoloDefaults()); }
void tremoloHeaviestWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<TremoloEngine> (state, tremoloHeaviest()); }
} // namespace

BENCHMARK (tremoloDefaultsBench)->Name ("Tremolo/defaults");
BENCHMARK (tremoloHeaviestBench)->Name ("Tremolo/heaviest");
BENCHMARK (tremoloDefaultsSilence)->Name ("Tremolo/defaults/silence");
BENCHMARK (tremoloHeaviestSilence)->Name ("Tremolo/heaviest/silence");
BENCHMARK (tremoloDefaultsWorstBlock)->Name ("Tremolo/defaults/worstBlock")->Unit (benchmark::kMillisecond);
BENCHMARK (tremoloHeaviestWorstBlock)->Name ("Tremolo/heaviest/worstBlock")->Unit (benchmark::kMillisecond);
