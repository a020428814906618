/*
 * Measures ChorusEngine at its default settings and at two costly ones, through the shared runners
 * in BenchUtils.h. The heavier settings start from chorusDefaults and override some fields, so
 * changing a default can also shift their timings. The BENCHMARK lines register the functions
 * during static initialisation, before main starts the run.
 */
#include "BenchUtils.h"
#include "ChorusEngine.h"

namespace
{
using wavecask::ChorusEngine;
using wavecask::ChorusMode;
using wavecask::ChorusParams;

// The parameter defaults, converted the way the block frame converts them.
ChorusParams chorusDefaults()
{
    ChorusParams p;
    p.mode = static_cast<int> (ChorusMode::Stereo);
    p.rate = 0.8f;
    p.depth = 0.5f;
    p.delayMs = 7.0f;
    p.voices = 2;
    p.spread = 0.5f;
    p.feedback = 0.0f;
    p.tone = 0.7f;
    p.drive = 0.0f;
    p.noise = 0.0f;
    p.shape = 1;
    p.width = 1.0f;
    return p;
}

void chorusDefaultsBench (benchmark::State& state) { wavecask::bench::runEngine<ChorusEngine> (state, chorusDefaults()); }

// "Strings": three voices on two sine sweeps, with every colour stage and the feedback
// limiter working, and a width other than 1.
ChorusParams chorusHeaviest()
{
    // Fields not set below keep their defaults: rate 0.8, delayMs 7, voices 2 and shape 1.
    auto p = chorusDefaults();
    p.mode = static_cast<int> (ChorusMode::Strings);
    p.depth = 1.0f;
    p.spread = 1.0f;
    p.feedback = 0.9f;
    p.tone = 0.5f;
    p.drive = 1.0f;
    p.noise = 1.0f;
    p.width = 1.5f;
    return p;
}

void chorusHeaviestBench (benchmark::State& state) { wavecask::bench::runEngine<ChorusEngine> (state, chorusHeaviest()); }

void chorusDefaultsSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<ChorusEngine> (state, chorusDefaults()); }
void chorusHeaviestSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<ChorusEngine> (state, chorusHeaviest()); }
// One iteration covers three runs of 60 * 48000 / 128 = 22500 blocks, so 67500 timed process
// calls.
void chorusDefaultsWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<ChorusEngine> (state, chorusDefaults()); }
void chorusHeaviestWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<ChorusEngine> (state, chorusHeaviest()); }

// "Clean" with four sine-swept voices per channel.
void chorusClean4Bench (benchmark::State& state)
{
    auto p = chorusDefaults();
    p.mode = static_cast<int> (ChorusMode::Clean);
    p.voices = 4;
    p.shape = 0;
    p.depth = 1.0f;
    p.spread = 1.0f;
    // As strong as the feedback in chorusHeaviest but negative; tone 0.7, drive 0 and noise 0 stay
    // at their defaults here.
    p.feedback = -0.9f;
    p.width = 1.5f;
    wavecask::bench::runEngine<ChorusEngine> (state, p);
}
} // namespace

BENCHMARK (chorusDefaultsBench)->Name ("Chorus/defaults");
BENCHMARK (chorusHeaviestBench)->Name ("Chorus/heaviest");
BENCHMARK (chorusClean4Bench)->Name ("Chorus/heaviestClean4");
BENCHMARK (chorusDefaultsSilence)->Name ("Chorus/defaults/silence");
BENCHMARK (chorusHeaviestSilence)->Name ("Chorus/heaviest/silence");
// Milliseconds suit an iteration this long; the unit affects the console time, not the ratio in
// the table.
BENCHMARK (chorusDefaultsWorstBlock)->Name ("Chorus/defaults/worstBlock")->Unit (benchmark::kMillisecond);
BENCHMARK (chorusHeaviestWorstBlock)->Name ("Chorus/heaviest/worstBlock")->Unit (benchmark::kMillisecond);
