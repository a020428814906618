/*
 * Measures FlangerEngine at its defaults, at its heaviest setting and in three further driven
 * modes. The settings form a chain: the heaviest starts from the defaults, and the driven modes
 * start from the heaviest, so an edit early in the chain can reach the later ones. The shared
 * runners build the engine, feed it and set the counters that the reporter turns into table rows.
 */
#include "BenchUtils.h"

#include "FlangerEngine.h"

namespace
{

using wavecask::FlangerEngine;
using wavecask::FlangerParams;

// The plug-in's parameter defaults, as the frame hands them over.
FlangerParams defaultFlangerParams()
{
    FlangerParams p;
    p.mode = 1; // BBD
    p.rate = 0.25f;
    p.depth = 0.7f;
    p.manualMs = 2.0f;
    p.feedback = 0.5f;
    p.shape = static_cast<int> (wavecask::LfoShape::Triangle);
    p.stereo = 0.25f;
    p.tone = 1.0f;
    p.drive = 0.0f;
    p.width = 1.0f;
    return p;
}

// Barberpole reads three taps per channel; with drive, a tone filter in the loop, full
// feedback (the limiter busy) and a width other than 1 every optional step runs.
FlangerParams heaviestFlangerParams()
{
    FlangerParams p = defaultFlangerParams();
    p.mode = 3;
    p.rate = 10.0f;
    p.depth = 1.0f;
    p.manualMs = 15.0f;
    p.feedback = 0.98f;
    p.shape = static_cast<int> (wavecask::LfoShape::Random);
    p.stereo = 1.0f;
    p.tone = 0.5f;
    p.drive = 1.0f;
    p.width = 1.5f;
    return p;
}

// Replaces mode and shape in the heaviest setting, so the three driven benchmarks differ from one
// another in mode alone. Against Flanger/heaviest they differ in shape as well, Sine instead of
// Random, so that gap is not the cost of the mode by itself.
FlangerParams modeFlangerParams (int mode)
{
    FlangerParams p = heaviestFlangerParams();
    p.mode = mode;
    p.shape = static_cast<int> (wavecask::LfoShape::Sine);
    return p;
}

void flangerDefaults (benchmark::State& state) { wavecask::bench::runEngine<FlangerEngine> (state, defaultFlangerParams()); }
void flangerHeaviest (benchmark::State& state) { wavecask::bench::runEngine<FlangerEngine> (state, heaviestFlangerParams()); }
void flangerTapeDriven (benchmark::State& state) { wavecask::bench::runEngine<FlangerEngine> (state, modeFlangerParams (0)); }
// Mode 1 is also the default mode, so comparing this with Flanger/defaults shows what the other
// settings cost.
void flangerBbdDriven (benchmark::State& state) { wavecask::bench::runEngine<FlangerEngine> (state, modeFlangerParams (1)); }
void flangerDigitalDriven (benchmark::State& state) { wavecask::bench::runEngine<FlangerEngine> (state, modeFlangerParams (2)); }

// The runner first processes one second of signal at three times its level, outside the timed
// loop, and then times blocks of zeros.
void flangerDefaultsSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<FlangerEngine> (state, defaultFlangerParams()); }
void flangerHeaviestSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<FlangerEngine> (state, heaviestFlangerParams()); }
// These set worst_over_median and no per-frame counters, so their rows land in the reporter's
// second table.
void flangerDefaultsWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<FlangerEngine> (state, defaultFlangerParams()); }
void flangerHeaviestWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<FlangerEngine> (state, heaviestFlangerParams()); }

} // namespace

BENCHMARK (flangerDefaults)->Name ("Flanger/defaults");
BENCHMARK (flangerHeaviest)->Name ("Flanger/heaviest");
BENCHMARK (flangerTapeDriven)->Name ("Flanger/tapeDriven");
BENCHMARK (flangerBbdDriven)->Name ("Flanger/bbdDriven");
BENCHMARK (flangerDigitalDriven)->Name ("Flanger/digitalDriven");
BENCHMARK (flangerDefaultsSilence)->Name ("Flanger/defaults/silence");
BENCHMARK (flangerHeaviestSilence)->Name ("Flanger/heaviest/silence");
BENCHMARK (flangerDefaultsWorstBlock)->Name ("Flanger/defaults/worstBlock")->Unit (benchmark::kMillisecond);
BENCHMARK (flangerHeaviestWorstBlock)->Name ("Flanger/heaviest/worstBlock")->Unit (benchmark::kMillisecond);
