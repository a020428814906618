#include "DspTestUtils.h"
#include "PhaserEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

using namespace wavecask;
using namespace wavecask::test;

namespace
{
constexpr int classic = 0;
constexpr int vibe = 1;
constexpr int barberpole = 2;

// The parameter defaults as the block frame hands them over (phStages index 1 = 4 stages).
PhaserParams defaultParams()
{
    PhaserParams p;
    p.mode = classic;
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

PhaserParams withMode (PhaserParams p, int mode, int stages = 4)
{
    p.mode = mode;
    p.stages = stages;
    return p;
}

PhaserEngine preparedEngine (const PhaserParams& p, double fs)
{
    PhaserEngine e;
    e.setParams (p);
    e.prepare (fs);
    return e;
}

int stagesInUse (int mode, const PhaserParams& p) { return mode == vibe ? 4 : p.stages; }

int chainsOf (int mode) { return mode == barberpole ? PhaserEngine::numBarberpoleChains : 1; }

// Break frequency of a trapezoidal all-pass stage from its coefficient G = g / (1 + g).
double stageHz (const PhaserEngine& e, int mode, int channel, int chainIndex, int stage, double fs)
{
    const double G = e.chain (mode, channel, chainIndex).coefficient[static_cast<size_t> (stage)];
    return std::atan (G / (1.0 - G)) * fs / testPi;
}

double log2StageHz (const PhaserEngine& e, int mode, int channel, int chainIndex, int stage, double fs)
{
    return std::log2 (stageHz (e, mode, channel, chainIndex, stage, fs));
}

void processSamples (PhaserEngine& e, Stereo& s, size_t from, size_t to, int blockSize = 64)
{
    for (size_t i = from; i < to; i += static_cast<size_t> (blockSize))
    {
        const int n = static_cast<int> (std::min (to - i, static_cast<size_t> (blockSize)));
        e.process (s.left.data() + i, s.right.data() + i, n);
    }
}

// Runs the engine over the input with parameter changes at the given samples.
Stereo render (PhaserParams first, const std::vector<std::pair<size_t, PhaserParams>>& changes, const Stereo& input, double fs)
{
    auto e = preparedEngine (first, fs);
    Stereo s = input;
    size_t at = 0;
    for (const auto& change : changes)
    {
        processSamples (e, s, at, change.first);
        e.setParams (change.second);
        at = change.first;
    }
    processSamples (e, s, at, s.size());
    return s;
}

Stereo render (const PhaserParams& p, const Stereo& input, double fs) { return render (p, {}, input, fs); }

// Deterministic white noise that runs on across chunks, for long renders.
struct NoiseSource
{
    std::uint32_t seed = 0x2545F491u;

    void fill (float* out, size_t n, float amplitude)
    {
        for (size_t i = 0; i < n; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            out[i] = amplitude * (static_cast<float> (seed >> 8) * (2.0f / 16777216.0f) - 1.0f);
        }
    }
};

std::vector<float> sum (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> out (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = a[i] + b[i];
    return out;
}

// Average frequency offset of x from a tone at toneHz: the phase drift of x against the
// tone, measured on 10 ms averages (whole cycles of the image at twice a tone that is a
// multiple of 50 Hz, so the image cancels).
double meanFrequencyShift (const std::vector<float>& x, double toneHz, double fs, size_t from)
{
    const size_t window = static_cast<size_t> (0.01 * fs);
    double drift = 0.0;
    std::complex<double> last {};
    for (size_t start = from; start + window <= x.size(); start += window)
    {
        std::complex<double> z {};
        for (size_t i = start; i < start + window; ++i)
            z += static_cast<double> (x[i]) * std::polar (1.0, -2.0 * testPi * toneHz * static_cast<double> (i) / fs);
        if (start > from)
            drift += std::arg (z * std::conj (last));
        last = z;
    }
    const double seconds = static_cast<double> ((x.size() - from) / window - 1) * static_cast<double> (window) / fs;
    return drift / (2.0 * testPi * seconds);
}

float maxStepBoth (const Stereo& s, size_t from, size_t to) { return std::max (maxStep (s.left, from, to), maxStep (s.right, from, to)); }
} // namespace

//==============================================================================
// A static chain of N equal stages at fc: the wet signal keeps the input level and the
// dry + wet mix cancels where the chain turns the phase by -pi, which for trapezoidal
// stages is at tan(pi f / fs) = tan(pi fc / fs) * tan(pi / (2N)).
TEST (PhaserEngine, StaticChainIsAllPassWithTheNotchWhereTheoryPutsIt)
{
    struct Case { double fs; int stages; float centreHz; };
    for (const auto c : { Case { 48000.0, 4, 1000.0f }, Case { 44100.0, 2, 700.0f }, Case { 96000.0, 6, 2000.0f }, Case { 22050.0, 8, 3000.0f },
                          Case { 192000.0, 12, 400.0f } })
    {
        auto p = withMode (defaultParams(), classic, c.stages);
        p.depth = 0.0f;
        p.feedback = 0.0f;
        p.center = c.centreHz;

        const double notchHz = c.fs / testPi * std::atan (std::tan (testPi * c.centreHz / c.fs) * std::tan (testPi / (2.0 * c.stages)));
        const size_t n = static_cast<size_t> (0.5 * c.fs);
        const size_t settled = n / 5;
        for (const double f : { notchHz, static_cast<double> (c.centreHz), 3.0 * notchHz })
        {
            const auto dry = sine (f, c.fs, n, 0.5f);
            const auto wet = render (p, stereoOf (dry), c.fs);
            EXPECT_NEAR (toneAmplitude (wet.left, f, c.fs, settled), 0.5, 0.005) << c.fs << " Hz, " << c.stages << " stages, tone " << f;
            if (f == notchHz)
            {
                EXPECT_LT (toneDb (sum (dry, wet.left), f, c.fs, settled), 20.0 * std::log10 (0.5) - 60.0) << c.fs << " Hz, " << c.stages << " stages";
            }
        }
    }
}

// The loop adds the last output to the input: at the frequency where four stages at fc
// turn the phase by a full cycle the wet gain is 1 / |1 - fb e^-jw| (one sample of delay).
TEST (PhaserEngine, FeedbackResonatesOrCancelsByTheLoopGain)
{
    const double fs = 48000.0;
    const double f = 1000.0;
    for (const float fb : { 0.9f, 0.5f, -0.5f, -0.9f })
    {
        auto p = withMode (defaultParams(), classic, 4);
        p.depth = 0.0f;
        p.center = static_cast<float> (f);
        p.feedback = fb;

        const size_t n = static_cast<size_t> (0.5 * fs);
        const float amplitude = 0.05f; // below the loop limiter
        const auto wet = render (p, stereoOf (sine (f, fs, n, amplitude)), fs);
        const double expected = amplitude / std::abs (1.0 - static_cast<double> (fb) * std::polar (1.0, -2.0 * testPi * f / fs));
        EXPECT_NEAR (toneAmplitude (wet.left, f, fs, n / 2), expected, 0.01 * expected) << "feedback " << fb;
    }
}

//==============================================================================
TEST (PhaserEngine, StageFrequenciesStayInsideTheAudibleBandWhateverCentreDepthAndSpreadGive)
{
    struct Case { double fs; int mode; float centreHz; bool reachesFloor; bool reachesCeiling; };
    std::vector<Case> cases;
    for (const double fs : { 22050.0, 48000.0, 192000.0 })
        for (const int mode : { classic, vibe, barberpole })
        {
            cases.push_back ({ fs, mode, 100.0f, true, false });
            cases.push_back ({ fs, mode, 4000.0f, false, true });
        }

    for (const auto& c : cases)
    {
        auto p = withMode (defaultParams(), c.mode, 12);
        p.center = c.centreHz;
        p.depth = 1.0f;
        p.spread = 1.0f;
        p.rate = 10.0f;
        p.stereo = 0.5f;
        auto e = preparedEngine (p, c.fs);

        const double ceilingHz = std::min (0.45 * c.fs, 20000.0);
        double lowest = 1.0e9, highest = 0.0;
        std::vector<float> noise = whiteNoise (static_cast<size_t> (0.25 * c.fs));
        for (size_t i = 0; i < noise.size(); ++i)
        {
            float l = noise[i], r = -noise[i];
            e.process (&l, &r, 1);
            for (int channel = 0; channel < 2; ++channel)
                for (int index = 0; index < chainsOf (c.mode); ++index)
                    for (int k = 0; k < stagesInUse (c.mode, p); ++k)
                    {
                        const double hz = stageHz (e, c.mode, channel, index, k, c.fs);
                        lowest = std::min (lowest, hz);
                        highest = std::max (highest, hz);
                    }
        }

        const auto where = ::testing::Message() << c.fs << " Hz, mode " << c.mode << ", centre " << c.centreHz;
        EXPECT_GE (lowest, 20.0 * (1.0 - 1.0e-4)) << where;
        EXPECT_LE (highest, ceilingHz * (1.0 + 1.0e-4)) << where;
        if (c.reachesFloor)
        {
            EXPECT_LT (lowest, 20.5) << where;
        }
        if (c.reachesCeiling)
        {
            EXPECT_GT (highest, 0.995 * ceilingHz) << where;
        }
    }
}

// Depth 1 sweeps "Classic" three octaves either way: the sine starts at the centre and
// peaks a quarter cycle later, the triangle starts at the bottom; the right channel runs
// phStereo cycles ahead.
TEST (PhaserEngine, ClassicSweepFollowsTheWaveAndTheStereoOffset)
{
    const double fs = 48000.0;
    // 7.5 Hz is 400 control updates per cycle; a quarter cycle has arrived after 1616 samples.
    struct Case { int shape; size_t samples; double leftHz; double rightHz; };
    for (const auto c : { Case { 0, 8, 1000.0, 8000.0 }, Case { 0, 1616, 8000.0, 1000.0 }, Case { 1, 8, 125.0, 1000.0 }, Case { 1, 1616, 1000.0, 8000.0 } })
    {
        auto p = withMode (defaultParams(), classic, 4);
        p.center = 1000.0f;
        p.depth = 1.0f;
        p.rate = 7.5f;
        p.stereo = 0.25f;
        p.shape = c.shape;
        auto e = preparedEngine (p, fs);
        Stereo s (c.samples);
        processSamples (e, s, 0, s.size());

        for (int k = 0; k < 4; ++k)
        {
            EXPECT_NEAR (stageHz (e, classic, 0, 0, k, fs), c.leftHz, 0.002 * c.leftHz) << "shape " << c.shape << " after " << c.samples;
            EXPECT_NEAR (stageHz (e, classic, 1, 0, k, fs), c.rightHz, 0.002 * c.rightHz) << "shape " << c.shape << " after " << c.samples;
        }
    }
}

// The photocell lights over the first 30 % of the cycle and fades over the remaining 70 %;
// the four stages keep their octave ratios (-1.4, -0.3, 0.8, 1.9) scaled by spread + 1.
TEST (PhaserEngine, VibeRisesFastFallsSlowlyAndKeepsItsStageRatios)
{
    const double fs = 48000.0;
    const std::vector<double> octaves { -1.4, -0.3, 0.8, 1.9 };
    for (const float spread : { 0.0f, 1.0f })
    {
        // 450 Hz keeps every stage clear of the 20 Hz .. 20 kHz clamp at both spreads.
        auto p = withMode (defaultParams(), vibe, 12);
        p.center = 450.0f;
        p.depth = 1.0f;
        p.rate = 1.0f;
        p.spread = spread;
        p.stereo = 0.0f;
        auto e = preparedEngine (p, fs);

        // One control update per 16 samples: read each when its ramp has arrived.
        const int updatesPerCycle = 3000;
        std::vector<double> log2Hz;
        Stereo s (16);
        for (int j = 0; j < updatesPerCycle; ++j)
        {
            if (j > 0)
                processSamples (e, s, 0, 16);
            log2Hz.push_back (log2StageHz (e, vibe, 0, 0, 0, fs));

            for (size_t k = 1; k < octaves.size(); ++k)
                ASSERT_NEAR (log2StageHz (e, vibe, 0, 0, static_cast<int> (k), fs) - log2Hz.back(), (1.0 + spread) * (octaves[k] - octaves[0]), 1.0e-3)
                    << "spread " << spread << " stage " << k;
        }

        // The minimum is very flat (the light grows with the square of the phase, raised
        // to 1.6), so it is found within a few updates of the cycle start.
        const auto lowest = std::min_element (log2Hz.begin(), log2Hz.end());
        const auto highest = std::max_element (log2Hz.begin(), log2Hz.end());
        const auto lowestAt = lowest - log2Hz.begin();
        EXPECT_LT (std::min<std::ptrdiff_t> (lowestAt, updatesPerCycle - lowestAt), 30) << "spread " << spread;
        EXPECT_NEAR (static_cast<double> (highest - log2Hz.begin()) / updatesPerCycle, 0.3, 0.002) << "spread " << spread;
        const double bottom = std::log2 (450.0) + (1.0 + spread) * octaves[0];
        EXPECT_NEAR (log2Hz.front(), bottom - 1.25, 1.0e-3) << "spread " << spread;
        EXPECT_NEAR (*lowest, bottom - 1.25, 1.0e-3) << "spread " << spread;
        EXPECT_NEAR (*highest, bottom + 1.25, 1.0e-3) << "spread " << spread;
    }
}

// With depth 0 each stage sits at centre * 2^(spread * offset), the offsets pairing off
// around the centre; spread 0 puts every stage of every chain at one frequency.
TEST (PhaserEngine, SpreadPlacesStagesAroundTheCentre)
{
    const double fs = 48000.0;
    const std::vector<double> offsets { -0.75, 0.75, -0.25, 0.25, -0.5, 0.5, -0.625, 0.625, -0.125, 0.125, -0.375, 0.375 };
    for (const int mode : { classic, barberpole })
        for (const float spread : { 0.0f, 0.4f, 1.0f })
        {
            auto p = withMode (defaultParams(), mode, 12);
            p.center = 1000.0f;
            p.depth = 0.0f;
            p.spread = spread;
            auto e = preparedEngine (p, fs);
            Stereo s (4096);
            processSamples (e, s, 0, s.size());

            for (int index = 0; index < chainsOf (mode); ++index)
                for (int k = 0; k < 12; ++k)
                {
                    EXPECT_NEAR (log2StageHz (e, mode, 0, index, k, fs), std::log2 (1000.0) + spread * offsets[static_cast<size_t> (k)], 1.0e-4)
                        << "mode " << mode << " spread " << spread << " chain " << index << " stage " << k;
                    if (spread == 0.0f)
                    {
                        EXPECT_EQ (e.chain (mode, 0, index).coefficient[static_cast<size_t> (k)], e.chain (mode, 0, 0).coefficient[0]);
                    }
                }
        }
}

//==============================================================================
// Rising break frequencies shorten a tone's phase lag, so an endless rise shifts the tone
// up and an endless fall shifts it down. The sweep repeats, so over one sweep cycle the
// tone gains or loses a whole number of cycles. The chains' frequencies move the same way.
TEST (PhaserEngine, BarberpoleDirectionFollowsShape)
{
    const double fs = 48000.0;
    const double toneHz = 1000.0;
    struct Case { int shape; int stages; float rate; };
    for (const auto c : { Case { 0, 12, 1.0f }, Case { 1, 12, 1.0f }, Case { 0, 8, 0.5f }, Case { 1, 4, 2.0f } })
    {
        const double direction = c.shape == 0 ? 1.0 : -1.0;
        auto p = withMode (defaultParams(), barberpole, c.stages);
        p.center = 1000.0f;
        p.depth = 1.0f;
        p.rate = c.rate;
        p.feedback = 0.0f;
        p.shape = c.shape;
        const auto where = ::testing::Message() << "shape " << c.shape << ", " << c.stages << " stages at " << c.rate << " Hz";

        const size_t n = static_cast<size_t> (5.0 * fs);
        const auto wet = render (p, stereoOf (sine (toneHz, fs, n, 0.5f)), fs);
        const double cyclesPerSweep = direction * meanFrequencyShift (wet.left, toneHz, fs, n / 5) / c.rate;
        EXPECT_GE (cyclesPerSweep, 1.0) << where;
        EXPECT_NEAR (cyclesPerSweep, std::round (cyclesPerSweep), 0.05) << where;

        // Between wraps (where a chain is silent) every update moves the frequency one way.
        auto e = preparedEngine (p, fs);
        Stereo s (16);
        int agreeing = 0;
        const int updates = 3000;
        double last = log2StageHz (e, barberpole, 0, 0, 0, fs);
        for (int j = 0; j < updates; ++j)
        {
            processSamples (e, s, 0, 16);
            const double now = log2StageHz (e, barberpole, 0, 0, 0, fs);
            agreeing += direction * (now - last) > 0.0 ? 1 : 0;
            last = now;
        }
        EXPECT_GT (agreeing, updates - 10) << where;
    }
}

TEST (PhaserEngine, BarberpoleDirectionFlipsWithoutAJump)
{
    const double fs = 48000.0;
    auto p = withMode (defaultParams(), barberpole, 8);
    p.center = 1000.0f;
    p.depth = 1.0f;
    p.rate = 2.0f;
    p.shape = 0;
    auto flipped = p;
    flipped.shape = 1;

    auto e = preparedEngine (p, fs);
    Stereo s (16);
    // Each update moves every chain by 5 octaves * rate / control rate.
    const double steadyStep = 5.0 * 2.0 / 3000.0;
    std::vector<std::vector<double>> trace (3);
    for (int j = 0; j < 2000; ++j)
    {
        if (j == 1000)
            e.setParams (flipped);
        processSamples (e, s, 0, 16);
        for (int index = 0; index < 3; ++index)
            trace[static_cast<size_t> (index)].push_back (log2StageHz (e, barberpole, 0, index, 0, fs));
    }

    // A chain that wraps jumps by design (at zero weight); the others show the sweep.
    for (size_t j = 990; j < 1010; ++j)
    {
        double smallestMove = 1.0e9;
        for (const auto& t : trace)
            smallestMove = std::min (smallestMove, std::abs (t[j] - t[j - 1]));
        EXPECT_LT (smallestMove, 1.01 * steadyStep) << "update " << j;
    }
    for (const auto& t : trace)
    {
        EXPECT_GT (t[995] - t[994], 0.0); // rising before
        EXPECT_LT (t[1005] - t[1004], 0.0); // falling after
    }

    // And on a tone the flip is no click.
    const size_t flipAt = 48000;
    const Stereo input = stereoOf (sine (440.0, fs, 2 * flipAt, 0.5f));
    const auto withFlip = render (p, { { flipAt, flipped } }, input, fs);
    const auto steady = render (p, input, fs);
    EXPECT_LT (maxStepBoth (withFlip, flipAt - 100, flipAt + 2000), 1.1f * maxStepBoth (steady, flipAt - 100, flipAt + 2000));
}

TEST (PhaserEngine, VibeIgnoresTheStageCount)
{
    const double fs = 48000.0;
    const Stereo input = stereoOf (whiteNoise (static_cast<size_t> (fs)));
    const auto p = withMode (defaultParams(), vibe, 4);
    const auto reference = render (p, input, fs);

    for (const int stages : { 2, 12 })
        EXPECT_EQ (render (withMode (p, vibe, stages), input, fs).left, reference.left) << stages;

    const auto changing = render (withMode (p, vibe, 2), { { 10000, withMode (p, vibe, 12) }, { 10300, withMode (p, vibe, 6) } }, input, fs);
    EXPECT_EQ (changing.left, reference.left);
    EXPECT_EQ (changing.right, reference.right);
}

TEST (PhaserEngine, RateZeroOrNegativeFreezesTheSweep)
{
    const double fs = 48000.0;
    for (const int mode : { classic, vibe, barberpole })
        for (const float rate : { 0.0f, -3.0f })
        {
            auto p = withMode (defaultParams(), mode, 8);
            p.rate = rate;
            p.depth = 1.0f;
            p.spread = 0.5f;
            auto e = preparedEngine (p, fs);
            Stereo s = stereoOf (whiteNoise (24000));

            auto snapshot = [&]
            {
                std::vector<float> g;
                for (int channel = 0; channel < 2; ++channel)
                    for (int index = 0; index < chainsOf (mode); ++index)
                        for (int k = 0; k < stagesInUse (mode, p); ++k)
                            g.push_back (e.chain (mode, channel, index).coefficient[static_cast<size_t> (k)]);
                return g;
            };

            const auto before = snapshot();
            processSamples (e, s, 0, s.size());
            EXPECT_EQ (snapshot(), before) << "mode " << mode << " rate " << rate;
        }
}

// The control-rate smoothers glide with a 15 ms time constant: a two-octave centre move
// is 1 - 1/e of the way after 15 ms.
TEST (PhaserEngine, CentreGlidesWithFifteenMillisecondTimeConstant)
{
    const double fs = 48000.0;
    auto p = withMode (defaultParams(), classic, 4);
    p.depth = 0.0f;
    p.center = 700.0f;
    auto moved = p;
    moved.center = 2800.0f;

    auto e = preparedEngine (p, fs);
    Stereo s (48000);
    processSamples (e, s, 0, 4800);
    e.setParams (moved);
    processSamples (e, s, 4800, 4800 + 720); // 45 updates of 16 samples: 15 ms
    EXPECT_NEAR (log2StageHz (e, classic, 0, 0, 0, fs), std::log2 (700.0) + 2.0 * (1.0 - std::exp (-1.0)), 2.0e-3);
    processSamples (e, s, 4800 + 720, s.size());
    EXPECT_NEAR (stageHz (e, classic, 0, 0, 0, fs), 2800.0, 0.01);
}

//==============================================================================
// A change of stage count or mode must crossfade: across it the largest sample-to-sample
// step stays that of steady playback at either setting, while switching outright would
// step far more.
TEST (PhaserEngine, StageCountAndModeChangesAreClickFree)
{
    const double fs = 48000.0;
    auto base = defaultParams();
    base.feedback = 0.5f;
    base.spread = 0.3f;
    struct Case { const char* name; PhaserParams before, after; };
    const std::vector<Case> cases {
        { "classic 4 -> 12", withMode (base, classic, 4), withMode (base, classic, 12) },
        { "classic 12 -> 2", withMode (base, classic, 12), withMode (base, classic, 2) },
        { "classic 2 -> 8", withMode (base, classic, 2), withMode (base, classic, 8) },
        { "barberpole 4 -> 12", withMode (base, barberpole, 4), withMode (base, barberpole, 12) },
        { "barberpole 10 -> 6", withMode (base, barberpole, 10), withMode (base, barberpole, 6) },
        { "classic -> vibe", withMode (base, classic, 4), withMode (base, vibe, 4) },
        { "vibe -> barberpole", withMode (base, vibe, 4), withMode (base, barberpole, 8) },
        { "barberpole -> classic", withMode (base, barberpole, 8), withMode (base, classic, 8) },
        { "classic -> barberpole", withMode (base, classic, 6), withMode (base, barberpole, 6) },
        { "vibe -> classic", withMode (base, vibe, 4), withMode (base, classic, 12) },
    };

    const size_t changeAt = 24005;
    const size_t from = changeAt - 50, to = changeAt + static_cast<size_t> (0.03 * fs);
    const Stereo input = stereoOf (sine (220.0, fs, changeAt + static_cast<size_t> (0.1 * fs), 0.5f));
    for (const auto& c : cases)
    {
        const auto changed = render (c.before, { { changeAt, c.after } }, input, fs);
        const auto steadyBefore = render (c.before, input, fs);
        const auto steadyAfter = render (c.after, input, fs);
        const float steady = std::max (maxStepBoth (steadyBefore, from, to), maxStepBoth (steadyAfter, from, to));

        float outright = 0.0f;
        for (size_t i = changeAt; i < changeAt + 16; ++i)
            outright = std::max (outright, std::abs (steadyAfter.left[i] - steadyBefore.left[i - 1]));
        ASSERT_GT (outright, 4.0f * steady) << c.name << ": the settings must differ audibly for this check";

        EXPECT_LT (maxStepBoth (changed, from, to), 1.25f * steady) << c.name;
        EXPECT_TRUE (allFinite (changed.left) && allFinite (changed.right)) << c.name;
    }
}

// A second change while the first crossfade still runs lets that crossfade finish from
// the older tap, then fades on to the latest setting: exactly as if the second change
// had come when the first crossfade ended, and click-free.
TEST (PhaserEngine, ChangeDuringARunningCrossfadeWaitsForIt)
{
    const double fs = 48000.0;
    auto base = defaultParams();
    base.feedback = 0.5f;
    base.spread = 0.3f;
    struct Case { const char* name; PhaserParams first, second, third; };
    const std::vector<Case> cases {
        { "classic 2 -> 12 -> 8", withMode (base, classic, 2), withMode (base, classic, 12), withMode (base, classic, 8) },
        { "classic 8 -> 4 -> 12", withMode (base, classic, 8), withMode (base, classic, 4), withMode (base, classic, 12) },
        { "classic 12 -> 2 -> 6", withMode (base, classic, 12), withMode (base, classic, 2), withMode (base, classic, 6) },
        { "barberpole 4 -> 10 -> 2", withMode (base, barberpole, 4), withMode (base, barberpole, 10), withMode (base, barberpole, 2) },
        { "barberpole -> classic -> vibe", withMode (base, barberpole, 6), withMode (base, classic, 6), withMode (base, vibe, 6) },
        { "vibe -> barberpole -> vibe", withMode (base, vibe, 6), withMode (base, barberpole, 6), withMode (base, vibe, 6) },
    };

    const size_t firstAt = 24000, secondAt = firstAt + 240; // 5 ms into the 20 ms crossfade
    const size_t firstEnds = firstAt + static_cast<size_t> (0.02 * fs);
    const size_t to = firstEnds + static_cast<size_t> (0.03 * fs);
    const Stereo input = stereoOf (sine (220.0, fs, to + 1000, 0.5f));
    for (const auto& c : cases)
    {
        const auto changed = render (c.first, { { firstAt, c.second }, { secondAt, c.third } }, input, fs);
        const auto whenFirstEnds = render (c.first, { { firstAt, c.second }, { firstEnds, c.third } }, input, fs);
        EXPECT_EQ (changed.left, whenFirstEnds.left) << c.name;
        EXPECT_EQ (changed.right, whenFirstEnds.right) << c.name;

        float steady = 0.0f;
        for (const auto& p : { c.first, c.second, c.third })
            steady = std::max (steady, maxStepBoth (render (p, input, fs), firstAt - 50, to));
        EXPECT_LT (maxStepBoth (changed, firstAt - 50, to), 1.25f * steady) << c.name;
    }
}

// The new mode starts from silent chains with its coefficients in place and takes over
// linearly in 20 ms; from then on it is exactly what a fresh engine in that mode gives.
TEST (PhaserEngine, ModeChangeCrossfadesInTwentyMillisecondsIntoAFreshMode)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        auto p = withMode (defaultParams(), classic, 6);
        p.rate = 0.0f;
        p.feedback = 0.6f;
        const auto next = withMode (p, vibe, 6);

        const size_t changeAt = 16 * 600; // on a control update
        const size_t fadeLength = static_cast<size_t> (0.02 * fs);
        const size_t n = changeAt + 3 * fadeLength;
        const Stereo input = stereoOf (sine (330.0, fs, n, 0.25f));

        const auto changed = render (p, { { changeAt, next } }, input, fs);
        const auto stayed = render (p, input, fs);
        Stereo tail;
        tail.left = slice (input.left, changeAt, n);
        tail.right = slice (input.right, changeAt, n);
        const auto fresh = render (next, tail, fs);

        for (size_t i = 0; i < fadeLength; ++i)
        {
            const float s = static_cast<float> (i) / static_cast<float> (fadeLength);
            const float expected = stayed.left[changeAt + i] + (fresh.left[i] - stayed.left[changeAt + i]) * s;
            ASSERT_NEAR (changed.left[changeAt + i], expected, 1.0e-6f) << fs << " Hz, sample " << i << " of the fade";
        }
        for (size_t i = fadeLength; i < n - changeAt; ++i)
            ASSERT_EQ (changed.left[changeAt + i], fresh.left[i]) << fs << " Hz, sample " << i << " after the change";
    }
}

//==============================================================================
// Every chain weight is (2/3) sin^2 of phases a third apart, so the weights sum to one:
// with depth 0 all chains match and "Barberpole" equals "Classic".
TEST (PhaserEngine, BarberpoleWeightsSumToOne)
{
    const double fs = 48000.0;
    auto p = defaultParams();
    p.depth = 0.0f;
    p.rate = 3.0f;
    p.spread = 0.5f;
    p.feedback = 0.5f;
    const Stereo input = stereoOf (whiteNoise (static_cast<size_t> (fs), 7u, 0.5f));
    const auto classicOut = render (withMode (p, classic, 10), input, fs);
    const auto barberpoleOut = render (withMode (p, barberpole, 10), input, fs);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (barberpoleOut.left[i], classicOut.left[i], 1.0e-5f) << i;
}

TEST (PhaserEngine, StereoOffsetAndWidthShapeTheImage)
{
    const double fs = 48000.0;
    const Stereo input = stereoOf (whiteNoise (24000));
    for (const int mode : { classic, vibe, barberpole })
    {
        auto p = withMode (defaultParams(), mode, 6);
        p.stereo = 0.0f;
        const auto same = render (p, input, fs);
        EXPECT_EQ (same.left, same.right) << "mode " << mode << ": no offset, one image";

        p.stereo = 0.5f;
        const auto wide = render (p, input, fs);
        double difference = 0.0;
        for (size_t i = 0; i < wide.size(); ++i)
            difference = std::max (difference, static_cast<double> (std::abs (wide.left[i] - wide.right[i])));
        EXPECT_GT (difference, 0.1) << "mode " << mode << ": half a cycle apart";

        p.width = 0.0f;
        const auto mono = render (p, input, fs);
        EXPECT_EQ (mono.left, mono.right) << "mode " << mode << ": width 0 is mono";
    }
}

//==============================================================================
TEST (PhaserEngine, ExtremeFeedbackStaysBoundedAndFiniteForMinutesOfNoise)
{
    const double fs = 48000.0;
    struct Case { int mode; float feedback; float amplitude; };
    for (const auto c : { Case { classic, 0.95f, 1.0f }, Case { classic, -0.95f, 4.0f }, Case { vibe, 0.95f, 4.0f }, Case { vibe, -0.95f, 1.0f },
                          Case { barberpole, 0.95f, 1.0f }, Case { barberpole, -0.95f, 4.0f } })
    {
        auto p = withMode (defaultParams(), c.mode, 12);
        p.feedback = c.feedback;
        p.depth = 1.0f;
        p.rate = 0.3f;
        p.spread = 0.5f;
        p.width = 2.0f;
        auto e = preparedEngine (p, fs);

        NoiseSource noise;
        const size_t chunk = 4096;
        const size_t total = static_cast<size_t> (180.0 * fs);
        std::vector<float> l (chunk), r (chunk);
        float highest = 0.0f;
        bool finite = true;
        for (size_t done = 0; done < total; done += chunk)
        {
            noise.fill (l.data(), chunk, c.amplitude);
            noise.fill (r.data(), chunk, c.amplitude);
            e.process (l.data(), r.data(), static_cast<int> (chunk));
            finite = finite && allFinite (l) && allFinite (r);
            highest = std::max ({ highest, peak (l), peak (r) });
        }
        const auto where = ::testing::Message() << "mode " << c.mode << " feedback " << c.feedback << " amplitude " << c.amplitude;
        EXPECT_TRUE (finite) << where;
        EXPECT_LE (highest, 3.5f) << where;
        EXPECT_GT (highest, 1.0f) << where;
        for (int channel = 0; channel < 2; ++channel)
            for (int index = 0; index < chainsOf (c.mode); ++index)
                EXPECT_LE (std::abs (e.chain (c.mode, channel, index).memory), 3.5f) << where;
    }
}

// Stages far above a low tone barely touch it, so the output shows the two limiters: the
// chain input is held under 2.5 (knee at 1.5) and the output under 3.5 (knee at 2).
TEST (PhaserEngine, LoudInputIsHeldAtTheChainInputAndAtTheOutput)
{
    const double fs = 48000.0;
    auto p = withMode (defaultParams(), classic, 2);
    p.center = 4000.0f;
    p.depth = 0.0f;
    p.feedback = 0.0f;
    for (const float amplitude : { 1.0f, 2.0f, 10.0f })
    {
        const auto wet = render (p, stereoOf (sine (50.0, fs, 48000, amplitude)), fs);
        auto limit = [] (float x, float threshold, float ceiling) { return x <= threshold ? x : threshold + (ceiling - threshold) * std::tanh ((x - threshold) / (ceiling - threshold)); };
        const float expected = limit (limit (amplitude, 1.5f, 2.5f), 2.0f, 3.5f);
        EXPECT_NEAR (peak (wet.left, 4800), expected, 0.01f * expected) << "amplitude " << amplitude;
    }
}

// Stages that join the cascade start from silence, not from whatever they held when they
// last ran: after silence, growing the count keeps the output silent.
TEST (PhaserEngine, StagesJoiningTheCascadeStartSilent)
{
    const double fs = 48000.0;
    for (const int mode : { classic, barberpole })
    {
        auto p = withMode (defaultParams(), mode, 12);
        const size_t shrinkAt = 24000, silentFrom = 30000, growAt = 96000;
        Stereo s = stereoOf (whiteNoise (120000));
        std::fill (s.left.begin() + silentFrom, s.left.end(), 0.0f);
        std::fill (s.right.begin() + silentFrom, s.right.end(), 0.0f);
        const auto out = render (p, { { shrinkAt, withMode (p, mode, 4) }, { growAt, withMode (p, mode, 12) } }, s, fs);
        ASSERT_EQ (peak (out.left, growAt - 1000, growAt), 0.0f) << "mode " << mode << ": the four stages have decayed";
        EXPECT_EQ (peak (out.left, growAt), 0.0f) << "mode " << mode;
        EXPECT_EQ (peak (out.right, growAt), 0.0f) << "mode " << mode;
    }
}

// After loud input the tails decay to exact zeros without passing through denormals,
// even where stages sit near a quarter of the sample rate and decay within a few samples.
TEST (PhaserEngine, SilenceAfterLoudInputDecaysToExactZeros)
{
    struct Case { double fs; int mode; float centreHz; float depth; float feedback; };
    std::vector<Case> cases;
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const int mode : { classic, vibe, barberpole })
        {
            cases.push_back ({ fs, mode, 700.0f, 0.8f, 0.95f });
            cases.push_back ({ fs, mode, 700.0f, 0.8f, -0.95f });
            cases.push_back ({ fs, mode, 3200.0f, 0.0f, 0.0f });
            cases.push_back ({ fs, mode, 4000.0f, 1.0f, 0.3f });
        }

    for (const auto& c : cases)
    {
        auto p = withMode (defaultParams(), c.mode, 12);
        p.center = c.centreHz;
        p.depth = c.depth;
        p.feedback = c.feedback;
        p.rate = 2.0f;
        p.spread = 0.5f;

        const size_t loud = static_cast<size_t> (0.5 * c.fs);
        const size_t n = static_cast<size_t> (7.0 * c.fs);
        Stereo s (n);
        const auto noise = whiteNoise (loud);
        std::copy (noise.begin(), noise.end(), s.left.begin());
        std::transform (noise.begin(), noise.end(), s.right.begin(), [] (float x) { return -x; });
        auto e = preparedEngine (p, c.fs);
        processInBlocks (e, s, 512);

        const auto where = ::testing::Message() << c.fs << " Hz, mode " << c.mode << ", centre " << c.centreHz << ", feedback " << c.feedback;
        EXPECT_FALSE (hasDenormals (s.left) || hasDenormals (s.right)) << where;
        EXPECT_EQ (peak (s.left, n - static_cast<size_t> (c.fs)), 0.0f) << where;
        EXPECT_EQ (peak (s.right, n - static_cast<size_t> (c.fs)), 0.0f) << where;
    }
}

//==============================================================================
TEST (PhaserEngine, ResetReproducesTheOutputBitForBit)
{
    const double fs = 48000.0;
    const Stereo input = stereoOf (whiteNoise (30000, 99u, 0.7f));
    for (const int mode : { classic, vibe, barberpole })
    {
        auto p = withMode (defaultParams(), mode, 8);
        p.shape = 1;
        p.feedback = -0.7f;
        p.spread = 0.6f;
        // Halfway through the stage count grows, so stages unused at the reset join in.
        auto runGrowingAt = [] (PhaserEngine& engine, Stereo& s, PhaserParams params, size_t at)
        {
            processSamples (engine, s, 0, at, 128);
            params.stages = 12;
            engine.setParams (params);
            processSamples (engine, s, at, s.size(), 128);
        };

        auto e = preparedEngine (p, fs);
        Stereo first = input;
        runGrowingAt (e, first, p, 15000);

        // Stir up every kind of state: other modes, counts, directions and a crossfade.
        for (const auto& other : { withMode (p, barberpole, 12), withMode (p, classic, 2), withMode (p, vibe, 6) })
        {
            auto stirred = other;
            stirred.shape = 1 - p.shape;
            e.setParams (stirred);
            Stereo scratch = stereoOf (whiteNoise (3000, 5u));
            processInBlocks (e, scratch, 100);
        }

        e.setParams (p);
        e.reset();
        Stereo second = input;
        runGrowingAt (e, second, p, 15000);
        EXPECT_EQ (second.left, first.left) << "mode " << mode;
        EXPECT_EQ (second.right, first.right) << "mode " << mode;
    }
}

TEST (PhaserEngine, BlockSizeDoesNotChangeTheOutput)
{
    const double fs = 44100.0;
    Stereo input;
    input.left = whiteNoise (20000, 3u, 0.8f);
    input.right = sine (300.0, fs, 20000, 0.8f);
    for (const int mode : { classic, vibe, barberpole })
    {
        auto p = withMode (defaultParams(), mode, 10);
        p.feedback = 0.9f;
        p.rate = 4.0f;
        auto whole = preparedEngine (p, fs);
        Stereo reference = input;
        whole.process (reference.left.data(), reference.right.data(), static_cast<int> (reference.size()));

        for (const int blockSize : { 1, 7, 128 })
        {
            auto e = preparedEngine (p, fs);
            Stereo s = input;
            processInBlocks (e, s, blockSize);
            EXPECT_EQ (s.left, reference.left) << "mode " << mode << " block " << blockSize;
            EXPECT_EQ (s.right, reference.right) << "mode " << mode << " block " << blockSize;
        }
    }
}

// Crossfading and settled stretches take different routes through the engine: wherever
// the block edges fall (and whatever the control period's phase there), every sample must
// come out the same.
TEST (PhaserEngine, BlockSizeDoesNotChangeTheOutputAcrossChanges)
{
    const double fs = 48000.0;
    auto p = withMode (defaultParams(), classic, 6);
    p.feedback = 0.9f;
    p.rate = 3.0f;
    p.spread = 0.4f;
    auto loud = withMode (p, barberpole, 12);
    loud.feedback = -0.95f;
    loud.width = 1.8f;
    const std::vector<std::pair<size_t, PhaserParams>> changes {
        { 3001, withMode (p, classic, 12) }, { 4500, withMode (p, barberpole, 4) }, { 9007, loud },
        { 15011, withMode (p, vibe, 8) },    { 21013, withMode (p, classic, 2) },   { 21500, withMode (p, classic, 10) },
    };

    Stereo input;
    input.left = whiteNoise (30000, 17u, 1.5f);
    input.right = sine (440.0, fs, 30000, 0.9f);
    const auto run = [&] (size_t blockSize) {
        auto e = preparedEngine (p, fs);
        Stereo s = input;
        size_t next = 0;
        for (size_t i = 0; i < s.size();)
        {
            if (next < changes.size() && changes[next].first == i)
                e.setParams (changes[next++].second);
            size_t end = std::min (s.size(), i + blockSize);
            if (next < changes.size())
                end = std::min (end, changes[next].first);
            e.process (s.left.data() + i, s.right.data() + i, static_cast<int> (end - i));
            i = end;
        }
        return s;
    };
    const auto whole = run (input.size());
    for (const size_t blockSize : { 1, 5, 16, 17, 128, 1000 })
    {
        const auto s = run (blockSize);
        EXPECT_EQ (s.left, whole.left) << "block " << blockSize;
        EXPECT_EQ (s.right, whole.right) << "block " << blockSize;
    }
}
