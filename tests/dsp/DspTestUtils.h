/*
 * Builds repeatable test signals as float vectors, feeds them through an engine in place and
 * reduces the result to numbers a test can compare. The generators return one channel, which
 * stereoOf copies to both sides, while the measurements read one channel at a time. Where a
 * measurement takes a range, it is half-open and its end is clamped to the buffer, so the SIZE_MAX
 * default means up to the last sample. No state survives a call, so equal arguments give equal
 * signals.
 */
#pragma once

// Signals and measurements shared by the DSP tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace wavecask::test
{

constexpr double testPi = 3.14159265358979323846;

struct Stereo
{
    // Keep both the same length: size() reports left alone, and processInBlocks uses it to step
    // through right too.
    std::vector<float> left, right;

    Stereo() = default;
    explicit Stereo (size_t n) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
};

inline std::vector<float> sine (double frequency, double sampleRate, size_t n, float amplitude = 1.0f, double phase = 0.0)
{
    std::vector<float> out (n);
    for (size_t i = 0; i < n; ++i)
        out[i] = amplitude * static_cast<float> (std::sin (2.0 * testPi * frequency * static_cast<double> (i) / sampleRate + phase));
    return out;
}

// Deterministic white noise in [-amplitude, amplitude).
inline std::vector<float> whiteNoise (size_t n, std::uint32_t seed = 12345u, float amplitude = 1.0f)
{
    std::vector<float> out (n);
    for (auto& x : out)
    {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly: 0 maps to -1, 8388608 to 0 and 16777215 to just
        // under 1, before scaling.
        x = amplitude * (static_cast<float> (seed >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }
    return out;
}

inline std::vector<float> impulse (size_t n, size_t at = 0, float value = 1.0f)
{
    std::vector<float> out (n, 0.0f);
    if (at < n)
        out[at] = value;
    return out;
}

inline Stereo stereoOf (const std::vector<float>& both)
{
    Stereo s;
    s.left = both;
    s.right = both;
    return s;
}

inline std::vector<float> slice (const std::vector<float>& x, size_t from, size_t to)
{
    to = std::min (to, x.size());
    // With 100 samples, asking for 120 to 150 clamps both ends to 100 and returns an empty vector.
    return { x.begin() + static_cast<std::ptrdiff_t> (std::min (from, to)), x.begin() + static_cast<std::ptrdiff_t> (to) };
}

inline double rms (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min (to, x.size());
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return to > from ? std::sqrt (sum / static_cast<double> (to - from)) : 0.0;
}

inline float peak (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min (to, x.size());
    float m = 0.0f;
    // A NaN compares false and never replaces m, so finiteness needs its own check with allFinite.
    for (size_t i = from; i < to; ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}

// Largest sample-to-sample difference: a click shows as a step far above steady playback.
inline float maxStep (const std::vector<float>& x, size_t from = 1, size_t to = SIZE_MAX)
{
    to = std::min (to, x.size());
    float m = 0.0f;
    // Starts at 1 or later because each step looks back one sample, so the sample just before the
    // range counts too.
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        m = std::max (m, std::abs (x[i] - x[i - 1]));
    return m;
}

inline bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

inline bool hasDenormals (const std::vector<float>& x)
{
    return std::any_of (x.begin(), x.end(), [] (float v) { return v != 0.0f && std::fpclassify (v) == FP_SUBNORMAL; });
}

// Magnitude (amplitude units) of one frequency in x, Hann-windowed so that leakage from
// other components stays small.
inline double toneAmplitude (const std::vector<float>& x, double frequency, double sampleRate, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min (to, x.size());
    // Needs at least three samples: the Hann window is zero at both ends, and its sum is the
    // divisor below.
    const size_t n = to - from;
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * testPi * static_cast<double> (i) / static_cast<double> (n - 1));
        const double phase = 2.0 * testPi * frequency * static_cast<double> (i) / sampleRate;
        re += w * x[from + i] * std::cos (phase);
        im -= w * x[from + i] * std::sin (phase);
        windowSum += w;
    }
    // A real sine of amplitude 0.5 correlates to about 0.25 times windowSum, so the factor 2
    // restores 0.5.
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

inline double toneDb (const std::vector<float>& x, double frequency, double sampleRate, size_t from = 0, size_t to = SIZE_MAX)
{
    // The floor keeps log10 away from zero, so silence reads -240 dB.
    return 20.0 * std::log10 (std::max (toneAmplitude (x, frequency, sampleRate, from, to), 1.0e-12));
}

// The strongest frequency between lo and hi, searched on a grid and refined.
inline double dominantFrequency (const std::vector<float>& x, double sampleRate, double lo, double hi, size_t from = 0, size_t to = SIZE_MAX)
{
    double best = lo, bestAmp = -1.0;
    double step = (hi - lo) / 400.0;
    for (int pass = 0; pass < 4; ++pass)
    {
        const double start = pass == 0 ? lo : std::max (lo, best - 4.0 * step);
        const double stop = pass == 0 ? hi : std::min (hi, best + 4.0 * step);
        for (double f = start; f <= stop; f += step)
        {
            const double a = toneAmplitude (x, f, sampleRate, from, to);
            if (a > bestAmp)
            {
                bestAmp = a;
                best = f;
            }
        }
        // For 970 to 1030 Hz the step starts at 0.15 Hz and is 0.00015 Hz in the fourth pass.
        step /= 10.0;
    }
    return best;
}

// Runs an engine over a stereo signal in blocks of blockSize samples.
template <typename Engine>
void processInBlocks (Engine& engine, Stereo& signal, int blockSize)
{
    const int total = static_cast<int> (signal.size());
    for (int start = 0; start < total; start += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 128 end with 104. blockSize
        // must be positive or the loop cannot advance.
        const int n = std::min (blockSize, total - start);
        engine.process (signal.left.data() + start, signal.right.data() + start, n);
    }
}

} // namespace wavecask::test
