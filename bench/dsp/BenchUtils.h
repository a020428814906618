#pragma once

// Engine benchmarks at 48 kHz stereo: each iteration processes one block; the counters
// report nanoseconds per stereo frame and the real-time factor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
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

// Silence after a second of loud input, block by block: denormals in decaying states would
// make this dearer than signal.
template <typename Engine, typename Params>
void runEngineOnSilence (benchmark::State& state, const Params& params, int blockSize = 128)
{
    Engine engine;
    engine.setParams (params);
    engine.prepare (benchSampleRate);
    engine.reset();

    const size_t loudLength = static_cast<size_t> (benchSampleRate);
    auto loudL = benchSignal (loudLength, 1u);
    auto loudR = benchSignal (loudLength, 2u);
    for (auto& x : loudL)
        x *= 3.0f;
    for (auto& x : loudR)
        x *= 3.0f;
    engine.process (loudL.data(), loudR.data(), static_cast<int> (loudLength));

    std::vector<float> left (static_cast<size_t> (blockSize)), right (static_cast<size_t> (blockSize));
    for (auto _ : state)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        engine.process (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }
    setFrameCounters (state, blockSize);
}

// CPU time of this thread in microseconds (other work on the machine does not count).
inline double threadMicroseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) * 1.0e6 + static_cast<double> (t.tv_nsec) * 1.0e-3;
}

// The worst block of a 60-second run against the median block: periodic control-rate work
// must not make spikes. The engines are deterministic, so the run is repeated and each
// block keeps its fastest time: a spike the engine makes shows in every run, while the
// machine's interruptions do not. The first block (cold caches) is left out. Reported as
// the counter "worst_over_median".
template <typename Engine, typename Params>
void runEngineWorstBlock (benchmark::State& state, const Params& params, int blockSize = 128)
{
    constexpr int runs = 3;
    const size_t length = static_cast<size_t> (2.0 * benchSampleRate);
    const auto sourceL = benchSignal (length, 1u);
    const auto sourceR = benchSignal (length, 2u);
    std::vector<float> left (static_cast<size_t> (blockSize)), right (static_cast<size_t> (blockSize));
    const int blocks = static_cast<int> (60.0 * benchSampleRate / blockSize);
    double ratio = 0.0;

    for (auto _ : state)
    {
        std::vector<double> fastest (static_cast<size_t> (blocks), 1.0e30);
        for (int run = 0; run < runs; ++run)
        {
            Engine engine;
            engine.setParams (params);
            engine.prepare (benchSampleRate);
            engine.reset();
            size_t position = 0;
            for (int b = 0; b < blocks; ++b)
            {
                if (position + static_cast<size_t> (blockSize) > length)
                    position = 0;
                std::copy_n (sourceL.begin() + static_cast<std::ptrdiff_t> (position), blockSize, left.begin());
                std::copy_n (sourceR.begin() + static_cast<std::ptrdiff_t> (position), blockSize, right.begin());
                const double start = threadMicroseconds();
                engine.process (left.data(), right.data(), blockSize);
                auto& t = fastest[static_cast<size_t> (b)];
                t = std::min (t, threadMicroseconds() - start);
                position += static_cast<size_t> (blockSize);
            }
        }
        std::vector<double> times (fastest.begin() + 1, fastest.end());
        auto sorted = times;
        std::nth_element (sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t> (sorted.size() / 2), sorted.end());
        ratio = *std::max_element (times.begin(), times.end()) / std::max (sorted[sorted.size() / 2], 1.0e-3);
    }
    state.counters["worst_over_median"] = ratio;
}

} // namespace wavecask::bench
