#include "BenchUtils.h"

#include "DoublerEngine.h"

namespace
{

using wavecask::DoublerEngine;
using wavecask::DoublerParams;

// The plug-in's defaults: "Micro", 9 cents, 12 ms, 30 % spread, 30 % mod, tone open.
DoublerParams defaultParams()
{
    DoublerParams p;
    p.mode = 0;
    p.detuneCents = 9.0f;
    p.delayMs = 12.0f;
    p.spread = 0.3f;
    p.mod = 0.3f;
    p.tone = 1.0f;
    p.width = 1.0f;
    return p;
}

// "Micro" reads three taps per channel and crossfades the pair; full detune and mod,
// the tone filter in the path and the width step on.
DoublerParams heaviestParams()
{
    auto p = defaultParams();
    p.detuneCents = 50.0f;
    p.delayMs = 50.0f;
    p.spread = 1.0f;
    p.mod = 1.0f;
    p.tone = 0.5f;
    p.width = 1.5f;
    return p;
}

// "Tape ADT" at its extremes: one tap per channel, wow, flutter and wander all deep.
DoublerParams tapeParams()
{
    auto p = heaviestParams();
    p.mode = 1;
    return p;
}

void doublerDefaults (benchmark::State& state) { wavecask::bench::runEngine<DoublerEngine> (state, defaultParams()); }
void doublerHeaviest (benchmark::State& state) { wavecask::bench::runEngine<DoublerEngine> (state, heaviestParams()); }
void doublerTape (benchmark::State& state) { wavecask::bench::runEngine<DoublerEngine> (state, tapeParams()); }

// Silence after loud input (denormals in decaying states would make it dearer than
// signal), and the worst block of a minute against the median block.
void doublerDefaultsSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<DoublerEngine> (state, defaultParams()); }
void doublerHeaviestSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<DoublerEngine> (state, heaviestParams()); }
void doublerDefaultsWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<DoublerEngine> (state, defaultParams()); }
void doublerHeaviestWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<DoublerEngine> (state, heaviestParams()); }

} // namespace

BENCHMARK (doublerDefaults)->Name ("Doubler/defaults");
BENCHMARK (doublerHeaviest)->Name ("Doubler/heaviest");
BENCHMARK (doublerTape)->Name ("Doubler/tape");
BENCHMARK (doublerDefaultsSilence)->Name ("Doubler/defaults/silence");
BENCHMARK (doublerHeaviestSilence)->Name ("Doubler/heaviest/silence");
BENCHMARK (doublerDefaultsWorstBlock)->Name ("Doubler/defaults/worstBlock")->Unit (benchmark::kMillisecond);
BENCHMARK (doublerHeaviestWorstBlock)->Name ("Doubler/heaviest/worstBlock")->Unit (benchmark::kMillisecond);
