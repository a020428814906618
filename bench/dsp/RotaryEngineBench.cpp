/*
 * Measures RotaryEngine at its defaults and at a heavy setting. Most cases use the shared runners
 * with fixed parameters, but Rotary/heaviest has its own loop because it must change the crossover
 * while the engine runs. That loop otherwise follows runEngine's block copying and sets the same
 * counters, so its row can be read beside the others.
 */
#include "BenchUtils.h"

#include "RotaryEngine.h"

namespace
{
using wavecask::RotaryEngine;
using wavecask::RotaryParams;

// The crossover of 800 is also where rotaryHeaviestBench starts, which decides the direction of
// its first flip.
RotaryParams rotaryDefaults()
{
    RotaryParams p;
    p.speed = 0; // Slow
    p.hornSlow = 0.8f;
    p.hornFast = 6.7f;
    p.drumSlow = 0.7f;
    p.drumFast = 5.8f;
    p.ramp = 1.0f;
    p.balance = 0.0f;
    p.micDistance = 0.5f;
    p.micSpread = 0.7f;
    p.drive = 0.2f;
    p.crossover = 800.0f;
    p.width = 1.0f;
    return p;
}

// Fast rotors, full drive, closest mics and a wide image: the steady part of the heaviest
// setting below (the silence and worst-block runs hold the crossover still).
RotaryParams rotaryHeaviest()
{
    auto p = rotaryDefaults();
    p.speed = 1; // Fast
    p.drive = 1.0f;
    p.micDistance = 0.0f;
    p.width = 1.5f;
    return p;
}

void rotaryDefaultsBench (benchmark::State& state) { wavecask::bench::runEngine<RotaryEngine> (state, rotaryDefaults()); }
void rotaryDefaultsSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<RotaryEngine> (state, rotaryDefaults()); }
void rotaryHeaviestSilence (benchmark::State& state) { wavecask::bench::runEngineOnSilence<RotaryEngine> (state, rotaryHeaviest()); }
void rotaryDefaultsWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<RotaryEngine> (state, rotaryDefaults()); }
void rotaryHeaviestWorstBlock (benchmark::State& state) { wavecask::bench::runEngineWorstBlock<RotaryEngine> (state, rotaryHeaviest()); }

// Fast rotors at full drive with the crossover always gliding: the split retunes every 32
// samples. The crossover target flips between its extremes every quarter second, before
// a glide (about 0.4 s) can settle.
void rotaryHeaviestBench (benchmark::State& state)
{
    using namespace wavecask::bench;
    constexpr int blockSize = 128;
    // 0.25 * 48000 / 128 = 93.75, cut to 93 blocks, so a flip comes every 11904 frames, about
    // 0.248 s.
    const auto flipBlocks = static_cast<int> (0.25 * benchSampleRate / blockSize);

    auto p = rotaryHeaviest();
    RotaryEngine engine;
    engine.setParams (p);
    engine.prepare (benchSampleRate);

    const size_t length = static_cast<size_t> (2.0 * benchSampleRate);
    const auto sourceL = benchSignal (length, 1u);
    const auto sourceR = benchSignal (length, 2u);
    std::vector<float> left (blockSize), right (blockSize);
    size_t position = 0;
    int blocks = 0;

    for (auto _ : state)
    {
        // The count starts at 0, so the first block already flips and the glide begins at once.
        // The setParams call is inside the timed loop, but its cost is spread over 93 blocks.
        if (blocks++ % flipBlocks == 0)
        {
            // The threshold lies between the two targets and above the default: 800 goes to 1200,
            // then 1200 to 500, then 500 to 1200, and so on.
            p.crossover = p.crossover < 850.0f ? 1200.0f : 500.0f;
            engine.setParams (p);
        }
        // Starts the two-second source again before a block would read past its end; 96000 / 128 =
        // 750 blocks fit exactly.
        if (position + blockSize > length)
            position = 0;
        const auto offset = static_cast<std::ptrdiff_t> (position);
        // The engine gets a fresh copy each time, so the source stays unchanged for the next pass.
        std::copy (sourceL.begin() + offset, sourceL.begin() + offset + blockSize, left.begin());
        std::copy (sourceR.begin() + offset, sourceR.begin() + offset + blockSize, right.begin());
        engine.process (left.data(), right.data(), blockSize);
        // These calls keep the compiler from dropping work whose output is not read.
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
        position += blockSize;
    }
    // Must follow the loop, since it works from the final iteration count.
    setFrameCounters (state, blockSize);
}
} // namespace

BENCHMARK (rotaryDefaultsBench)->Name ("Rotary/defaults");
BENCHMARK (rotaryHeaviestBench)->Name ("Rotary/heaviest");
BENCHMARK (rotaryDefaultsSilence)->Name ("Rotary/defaults/silence");
BENCHMARK (rotaryHeaviestSilence)->Name ("Rotary/heaviest/silence");
BENCHMARK (rotaryDefaultsWorstBlock)->Name ("Rotary/defaults/worstBlock")->Unit (benchmark::kMillisecond);
BENCHMARK (rotaryHeaviestWorstBlock)->Name ("Rotary/heaviest/worstBlock")->Unit (benchmark::kMillisecond);
