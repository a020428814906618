#include "BenchUtils.h"
#include "PhaserEngine.h"

namespace
{
using wavecask::PhaserEngine;
using wavecask::PhaserParams;

// The parameter defaults as the block frame hands them over: percentages / 100,
// phStages index 1 -> 4 stages, width 100 % -> 1.
PhaserParams defaultParams()
{
    PhaserParams p;
    p.mode = 0;
    p.stages = 4;
    p.rate = 0.5f;
    p.depth = 0.8f;
    p.center = 700.0f;
    p.feedback = 0.3f;
    p.spread = 0.0f;
    p.shape = 0;
    p.stereo = 0.25f;
    p.width = 1.0f;
    return p;
}

// The most work per sample: three chains per channel of twelve stages, with the loop
// close to its limit and every stage at its own frequency.
PhaserParams heaviestParams()
{
    PhaserParams p = defaultParams();
    p.mode = 2;
    p.stages = 12;
    p.rate = 2.0f;
    p.depth = 1.0f;
    p.feedback = 0.95f;
    p.spread = 1.0f;
    return p;
}

void phaserDefaults (benchmark::State& state) { wavecask::bench::runEngine<PhaserEngine> (state, defaultParams()); }
void phaserHeaviest (benchmark::State& state) { wavecask::bench::runEngine<PhaserEngine> (state, heaviestParams()); }
void phaserDefaultsSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<PhaserEngine> (state, defaultParams()); }
void phaserHeaviestSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<PhaserEngine> (state, heaviestParams()); }
void phaserDefaultsWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<PhaserEngine> (state, defaultParams()); }
void phaserHeaviestWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<PhaserEngine> (state, heaviestParams()); }
} // namespace

BENCHMARK (phaserDefaults)->Name ("Phaser/defaults");
BENCHMARK (phaserHeaviest)->Name ("Phaser/heaviest");
BENCHMARK (phaserDefaultsSilence)->Name ("Phaser/defaults/silence");
BENCHMARK (phaserHeaviestSilence)->Name ("Phaser/heaviest/silence");
BENCHMARK (phaserDefaultsWorstBlock)->Name ("Phaser/defaults/worstBlock")->Unit (benchmark::kMillisecond);
BENCHMARK (phaserHeaviestWorstBlock)->Name ("Phaser/heaviest/worstBlock")->Unit (benchmark::kMillisecond);
