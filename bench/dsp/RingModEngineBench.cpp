#include "BenchUtils.h"
#include "RingModEngine.h"

namespace
{

using wavecask::RingModEngine;
using wavecask::RingModParams;

// The parameter defaults as the frame hands them over: Ring, 440 Hz sine, depth 100 %,
// LFO 0.5 Hz without sweep, stereo 0, tone 100 % (off), drive 0, width 100 %.
RingModParams defaultParams()
{
    RingModParams p;
    p.mode = 0;
    p.carrierHz = 440.0f;
    p.wave = 0;
    p.depth = 1.0f;
    p.lfoRate = 0.5f;
    p.lfoDepth = 0.0f;
    p.stereo = 0.0f;
    p.tone = 1.0f;
    p.drive = 0.0f;
    p.width = 1.0f;
    return p;
}

// Every per-sample path busy: band-limited square, saturating multiplier, full sweep
// with stereo offsets, tone filter and width.
RingModParams heaviestParams()
{
    auto p = defaultParams();
    p.carrierHz = 1200.0f;
    p.wave = 2;
    p.lfoRate = 4.0f;
    p.lfoDepth = 1.0f;
    p.stereo = 1.0f;
    p.tone = 0.5f;
    p.drive = 0.8f;
    p.width = 1.5f;
    return p;
}

void ringModDefaults (benchmark::State& state) { wavecask::bench::runEngine<RingModEngine> (state, defaultParams()); }
void ringModHeaviest (benchmark::State& state) { wavecask::bench::runEngine<RingModEngine> (state, heaviestParams()); }

// Silence after loud input (denormals in decaying states would make it dearer than
// signal), and the worst block of a minute against the median block.
void ringModDefaultsSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<RingModEngine> (state, defaultParams()); }
void ringModHeaviestSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<RingModEngine> (state, heaviestParams()); }
void ringModDefaultsWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<RingModEngine> (state, defaultParams()); }
void ringModHeaviestWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<RingModEngine> (state, heaviestParams()); }

} // namespace

BENCHMARK (ringModDefaults)->Name ("RingMod/defaults");
BENCHMARK (ringModHeaviest)->Name ("RingMod/heaviest");
BENCHMARK (ringModDefaultsSilence)->Name ("RingMod/defaults/silence");
BENCHMARK (ringModHeaviestSilence)->Name ("RingMod/heaviest/silence");
BENCHMARK (ringModDefaultsWorstBlock)->Name ("RingMod/defaults/worstBlock")->Unit (benchmark::kMillisecond);
BENCHMARK (ringModHeaviestWorstBlock)->Name ("RingMod/heaviest/worstBlock")->Unit (benchmark::kMillisecond);
