#include "BenchUtils.h"

#include "VibratoEngine.h"

namespace
{

using wavecask::LfoShape;
using wavecask::VibratoEngine;
using wavecask::VibratoParams;

// The plug-in's defaults: "Clean", 5 Hz, 25 cents, Sine, no drift or stereo, full tone.
VibratoParams defaultParams()
{
    VibratoParams p;
    p.type = 0;
    p.rate = 5.0f;
    p.depthCents = 25.0f;
    p.shape = static_cast<int> (LfoShape::Sine);
    p.drift = 0.0f;
    p.stereo = 0.0f;
    p.tone = 1.0f;
    p.width = 1.0f;
    return p;
}

// "BBD" measured heaviest: input filter, saturating input stage and output filter on
// both channels, a sine sweep per channel (stereo offset) and both wander sources.
VibratoParams heaviestParams()
{
    auto p = defaultParams();
    p.type = 2;
    p.rate = 14.0f;
    p.depthCents = 100.0f;
    p.drift = 1.0f;
    p.stereo = 0.5f;
    p.tone = 0.5f;
    p.width = 1.5f;
    return p;
}

// "Tape" with the Random sweep runs the most modulation sources (both sweep sources, wow
// gain and offset, wander, flutter pair and flutter gain); it comes a close second.
VibratoParams tapeRandomParams()
{
    auto p = heaviestParams();
    p.type = 1;
    p.shape = static_cast<int> (LfoShape::Random);
    p.stereo = 1.0f;
    return p;
}

void vibratoDefaults (benchmark::State& state) { wavecask::bench::runEngine<VibratoEngine> (state, defaultParams()); }
void vibratoHeaviest (benchmark::State& state) { wavecask::bench::runEngine<VibratoEngine> (state, heaviestParams()); }
void vibratoTapeRandom (benchmark::State& state) { wavecask::bench::runEngine<VibratoEngine> (state, tapeRandomParams()); }

void vibratoDefaultsSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<VibratoEngine> (state, defaultParams()); }
void vibratoHeaviestSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<VibratoEngine> (state, heaviestParams()); }
void vibratoDefaultsWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<VibratoEngine> (state, defaultParams()); }
void vibratoHeaviestWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<VibratoEngine> (state, heaviestParams()); }

} // namespace

BENCHMARK (vibratoDefaults)->Name ("Vibrato/defaults");
BENCHMARK (vibratoHeaviest)->Name ("Vibrato/heaviest");
BENCHMARK (vibratoTapeRandom)->Name ("Vibrato/tapeRandom");
BENCHMARK (vibratoDefaultsSilence)->Name ("Vibrato/defaults/silence");
BENCHMARK (vibratoHeaviestSilence)->Name ("Vibrato/heaviest/silence");
BENCHMARK (vibratoDefaultsWorstBlock)->Name ("Vibrato/defaults/worstBlock")->Unit (benchmark::kMillisecond);
BENCHMARK (vibratoHeaviestWorstBlock)->Name ("Vibrato/heaviest/worstBlock")->Unit (benchmark::kMillisecond);
