#pragma once

// Engine benchmarks at 48 kHz stereo: each iteration processes one block; the counters
// report nanoseconds per stereo frame and the real-time factor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace wavecask::bench
{

constexpr double benchSampleRate = 48000.0;

// A broadband, music-like test signal (noise plus a few partials) that never decays,
// so filters and feedback paths stay busy.
inline std::vector<float> benchSignal (size_t n, std::uint32_t seed)
{
    std::vector<float> out (n);
    double phase1 = 0.0, phase2 = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float> (seed >> 8) * (2.0f / 16777216.0f) - 1.0f;
        phase1 += 220.0 / benchSampleRate;
        phase2 += 331.0 / benchSampleRate;
        out[i] = 0.2f * noise + 0.3f * static_cast<float> (std::sin (6.283185307179586 * phase1))
                 + 0.2f * static_cast<float> (std::sin (6.283185307179586 * phase2));
    }
    return out;
}

inline void setFrameCounters (benchmark::State& state, int blockSize)
{
    const auto frames = static_cast<double> (state.iterations()) * blockSize;
    state.counters["ns_per_frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (frames / benchSampleRate, benchmark::Counter::kIsRate);
}

// Prepares the engine with the given params, then processes a looping signal block by
// block. A 2-second input buffer is reused so that no allocation happens in the loop.
template <typename Engine, typename Params>
void runEngine (benchmark::State& state, const Params& params, int blockSize = 128)
{
    Engine engine;
    engine.setParams (params);
    engine.prepare (benchSampleRate);
    engine.reset();

    const size_t length = static_cast<size_t> (2.0 * benchSampleRate);
    const auto sourceL = benchSignal (length, 1u);
    const auto sourceR = benchSignal (length, 2u);
    std::vector<float> left (static_cast<size_t> (blockSize)), right (static_cast<size_t> (blockSize));
    size_t position = 0;

    for (auto _ : state)
    {
        if (position + static_cast<size_t> (blockSize) > length)
            position = 0;
        std::copy (sourceL.begin() + static_cast<std::ptrdiff_t> (position), sourceL.begin() + static_cast<std::ptrdiff_t> (position) + blockSize, left.begin());
        std::copy (sourceR.begin() + static_cast<std::ptrdiff_t> (position), sourceR.begin() + static_cast<std::ptrdiff_t> (position) + blockSize, right.begin());
        engine.process (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
        position += static_cast<size_t> (blockSize);
    }
    setFrameCounters (state, blockSize);
}

} // namespace wavecask::bench
