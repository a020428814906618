#include "TremoloEngine.h"

#include "DspTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace wavecask;
using namespace wavecask::test;

namespace
{
constexpr double fs48 = 48000.0;

const TremoloType allTypes[] = { TremoloType::Amp, TremoloType::Optical, TremoloType::Harmonic, TremoloType::Pan, TremoloType::Chop };
const LfoShape allShapes[] = { LfoShape::Sine, LfoShape::Triangle, LfoShape::Square, LfoShape::SawUp, LfoShape::SawDown, LfoShape::Random };

std::string nameOf (TremoloType type)
{
    const char* names[] = { "Amp", "Optical", "Harmonic", "Pan", "Chop" };
    return names[static_cast<int> (type)];
}

std::string nameOf (LfoShape shape)
{
    const char* names[] = { "Sine", "Triangle", "Square", "SawUp", "SawDown", "Random" };
    return names[static_cast<int> (shape)];
}

// The parameter defaults as the block frame hands them over.
TremoloParams defaultParams()
{
    TremoloParams p;
    p.type = 0;
    p.rate = 4.0f;
    p.depth = 0.6f;
    p.shape = 0;
    p.smooth = 0.3f;
    p.stereo = 0.0f;
    p.crossover = 700.0f;
    p.drive = 0.0f;
    p.width = 1.0f;
    return p;
}

TremoloParams makeParams (TremoloType type, LfoShape shape, float depth = 1.0f, float rateHz = 2.0f, float smooth = 0.0f)
{
    auto p = defaultParams();
    p.type = static_cast<int> (type);
    p.shape = static_cast<int> (shape);
    p.depth = depth;
    p.rate = rateHz;
    p.smooth = smooth;
    return p;
}

Stereo constant (size_t n, float left, float right)
{
    Stereo s (n);
    std::fill (s.left.begin(), s.left.end(), left);
    std::fill (s.right.begin(), s.right.end(), right);
    return s;
}

Stereo noise (size_t n, float amplitude = 0.5f)
{
    Stereo s;
    s.left = whiteNoise (n, 11u, amplitude);
    s.right = whiteNoise (n, 22u, amplitude);
    return s;
}

size_t samples (double seconds, double sampleRate = fs48) { return static_cast<size_t> (seconds * sampleRate); }

Stereo render (const TremoloParams& p, Stereo signal, double sampleRate = fs48, int blockSize = 256)
{
    TremoloEngine engine;
    engine.setParams (p);
    engine.prepare (sampleRate);
    processInBlocks (engine, signal, blockSize);
    return signal;
}

// Runs `before` up to sample changeAt, then hands over `after` (as the frame does between blocks).
Stereo renderWithChange (const TremoloParams& before, const TremoloParams& after, Stereo signal, size_t changeAt,
                         double sampleRate = fs48)
{
    TremoloEngine engine;
    engine.setParams (before);
    engine.prepare (sampleRate);
    const auto head = static_cast<int> (changeAt);
    const auto tail = static_cast<int> (signal.size() - changeAt);
    engine.process (signal.left.data(), signal.right.data(), head);
    engine.setParams (after);
    engine.process (signal.left.data() + head, signal.right.data() + head, tail);
    return signal;
}

bool identical (const Stereo& a, const Stereo& b, size_t from = 0)
{
    for (size_t i = from; i < a.size(); ++i)
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
            return false;
    return true;
}

// First index from which a and b agree bit for bit to the end.
size_t firstIdenticalTail (const Stereo& a, const Stereo& b)
{
    size_t i = a.size();
    while (i > 0 && a.left[i - 1] == b.left[i - 1] && a.right[i - 1] == b.right[i - 1])
        --i;
    return i;
}

float minOf (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min (to, x.size());
    return *std::min_element (x.begin() + static_cast<std::ptrdiff_t> (from), x.begin() + static_cast<std::ptrdiff_t> (to));
}

float maxOf (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min (to, x.size());
    return *std::max_element (x.begin() + static_cast<std::ptrdiff_t> (from), x.begin() + static_cast<std::ptrdiff_t> (to));
}

double correlation (const std::vector<double>& a, const std::vector<double>& b)
{
    double ma = 0.0, mb = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double> (a.size());
    mb /= static_cast<double> (b.size());
    double sab = 0.0, saa = 0.0, sbb = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt (saa * sbb);
}

double toDb (double gain) { return 20.0 * std::log10 (gain); }
} // namespace

// ---------------------------------------------------------------------------------------
// Levels of each type

TEST (TremoloEngine, FullDepthFloorPerType)
{
    // DC input 1 makes the output the gain itself. "Amp" bottoms out at -30 dB; the
    // optical cell and the chop gate close completely.
    struct Case
    {
        TremoloType type;
        LfoShape shape;
        float floorLo, floorHi;
    };
    const Case cases[] = {
        { TremoloType::Amp, LfoShape::Sine, 0.0299f, 0.0301f },
        { TremoloType::Amp, LfoShape::Square, 0.0299f, 0.0301f },
        { TremoloType::Optical, LfoShape::Square, 0.0f, 1.0e-4f },
        { TremoloType::Chop, LfoShape::Square, 0.0f, 0.0f },
        { TremoloType::Chop, LfoShape::Sine, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto out = render (makeParams (c.type, c.shape), constant (samples (1.0), 1.0f, 1.0f));
        for (const auto* channel : { &out.left, &out.right })
        {
            const float lowest = minOf (*channel);
            EXPECT_GE (lowest, c.floorLo) << nameOf (c.type) << " " << nameOf (c.shape);
            EXPECT_LE (lowest, c.floorHi) << nameOf (c.type) << " " << nameOf (c.shape);
            EXPECT_GT (maxOf (*channel), 0.999f) << nameOf (c.type) << " " << nameOf (c.shape);
        }
    }
}

TEST (TremoloEngine, AmpAttenuationIsLinearInDecibels)
{
    // Sine LFO at 2.5 Hz: a quarter cycle is 4800 samples. At phase 0 the LFO is at its
    // centre, so the level sits halfway (in dB) between unity and the floor.
    const double rate = 2.5;
    for (const float depth : { 1.0f, 0.5f })
    {
        const auto out = render (makeParams (TremoloType::Amp, LfoShape::Sine, depth, static_cast<float> (rate)),
                                 constant (samples (0.5), 1.0f, 1.0f));
        const double floorGain = 1.0 - 0.97 * depth;
        const size_t quarter = samples (0.25 / rate);
        EXPECT_NEAR (toDb (out.left[0]), 0.5 * toDb (floorGain), 0.01) << depth;
        EXPECT_NEAR (out.left[quarter], 1.0, 1.0e-5) << depth;
        EXPECT_NEAR (toDb (out.left[3 * quarter]), toDb (floorGain), 0.01) << depth;
    }
}

TEST (TremoloEngine, PanKeepsPowerAndEachSideItsOwnInput)
{
    // 1 Hz sine over a left input of 1 and a right input of 0.5.
    auto p = makeParams (TremoloType::Pan, LfoShape::Sine, 1.0f, 1.0f);
    const auto out = render (p, constant (samples (1.0), 1.0f, 0.5f));
    const auto gainL = [&] (size_t i) { return out.left[i] / 1.0f; };
    const auto gainR = [&] (size_t i) { return out.right[i] / 0.5f; };

    EXPECT_NEAR (gainL (0), 1.0f, 1.0e-6f);
    EXPECT_NEAR (gainR (0), 1.0f, 1.0e-6f);
    EXPECT_NEAR (gainL (12000), 0.0f, 1.0e-4f);
    EXPECT_NEAR (gainR (12000), std::sqrt (2.0f), 1.0e-5f);
    EXPECT_NEAR (gainL (36000), std::sqrt (2.0f), 1.0e-5f);
    EXPECT_NEAR (gainR (36000), 0.0f, 1.0e-4f);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (gainL (i) * gainL (i) + gainR (i) * gainR (i), 2.0f, 1.0e-5f) << i;

    // The stereo offset has no say in the pan position.
    p.stereo = 0.37f;
    EXPECT_TRUE (identical (out, render (p, constant (samples (1.0), 1.0f, 0.5f))));
}

TEST (TremoloEngine, HarmonicBandsMoveInOppositePhase)
{
    // A 50 Hz tone well under the 700 Hz split and a 6 kHz tone above it, swept at 2 Hz.
    const size_t n = samples (1.5);
    const auto low = sine (50.0, fs48, n, 0.5f);
    const auto high = sine (6000.0, fs48, n, 0.5f);
    Stereo input (n);
    for (size_t i = 0; i < n; ++i)
        input.left[i] = input.right[i] = low[i] + high[i];
    const auto out = render (makeParams (TremoloType::Harmonic, LfoShape::Sine, 1.0f, 2.0f), input);

    const size_t window = samples (0.04);
    std::vector<double> lowEnvelope, highEnvelope;
    for (size_t from = samples (0.1); from + window <= n; from += window / 2)
    {
        lowEnvelope.push_back (toneAmplitude (out.left, 50.0, fs48, from, from + window));
        highEnvelope.push_back (toneAmplitude (out.left, 6000.0, fs48, from, from + window));
    }
    EXPECT_LT (correlation (lowEnvelope, highEnvelope), -0.95);

    // LFO at +1 (t = 0.625 s): high band open, low band ducked; at -1 (t = 0.875 s) the
    // other way round.
    const auto at = [&] (double t, double f) { return toneAmplitude (out.left, f, fs48, samples (t) - window / 2, samples (t) + window / 2); };
    EXPECT_GT (at (0.625, 6000.0), 0.48);
    EXPECT_LT (at (0.875, 6000.0), 0.02);
    EXPECT_GT (at (0.875, 50.0), 0.48);
    EXPECT_LT (at (0.625, 50.0), 0.35 * at (0.875, 50.0));
}

TEST (TremoloEngine, OpticalCellDarkensFastAndRecoversSlowly)
{
    // 1 Hz hard square at full depth: the lamp lights at the start of each cycle and goes
    // dark half a cycle later. The cell takes the level 20 dB down in about 8 ms, but
    // needs about 48 ms to climb back to half gain.
    const auto out = render (makeParams (TremoloType::Optical, LfoShape::Square, 1.0f, 1.0f), constant (samples (2.0), 1.0f, 1.0f));
    const size_t lit = samples (1.0), dark = samples (1.5);
    size_t darken = lit, recover = dark;
    while (out.left[darken] > 0.1f)
        ++darken;
    while (out.left[recover] < 0.5f)
        ++recover;
    const double darkenMs = 1000.0 * static_cast<double> (darken - lit) / fs48;
    const double recoverMs = 1000.0 * static_cast<double> (recover - dark) / fs48;
    EXPECT_GT (darkenMs, 7.0);
    EXPECT_LT (darkenMs, 9.5);
    EXPECT_GT (recoverMs, 45.0);
    EXPECT_LT (recoverMs, 51.0);
}

// ---------------------------------------------------------------------------------------
// "Chop"

TEST (TremoloEngine, ChopSawShapesGiveRampSlices)
{
    // 2 Hz, smooth 0: the gate follows the saw within its 0.5 ms rounding.
    for (const auto shape : { LfoShape::SawUp, LfoShape::SawDown })
    {
        const auto out = render (makeParams (TremoloType::Chop, shape), constant (samples (1.0), 1.0f, 1.0f));
        const size_t period = samples (0.5);
        for (size_t i = 0; i < out.size(); ++i)
        {
            const size_t inCycle = i % period;
            if (inCycle < samples (0.01))
                continue; // the gate is still swinging back after the wrap
            const double phase = static_cast<double> (inCycle) / static_cast<double> (period);
            const double ramp = shape == LfoShape::SawUp ? phase : 1.0 - phase;
            ASSERT_NEAR (out.left[i], ramp, 0.002) << nameOf (shape) << " at " << i;
            const float slope = out.left[i] - out.left[i - 1];
            ASSERT_TRUE (shape == LfoShape::SawUp ? slope > 0.0f : slope < 0.0f) << nameOf (shape) << " at " << i;
        }
    }
}

TEST (TremoloEngine, ChopGateEdgesAreRoundedBySmooth)
{
    // The gate rises with a time constant of 0.25 * smooth / rate + 0.5 ms.
    struct Case
    {
        LfoShape shape;
        double edgePhase; // where the LFO turns non-negative within a cycle
    };
    const double rate = 2.0;
    for (const auto c : { Case { LfoShape::Sine, 0.0 }, Case { LfoShape::Triangle, 0.25 }, Case { LfoShape::Square, 0.0 } })
    {
        for (const float smooth : { 0.0f, 0.1f, 0.4f })
        {
            const auto out = render (makeParams (TremoloType::Chop, c.shape, 1.0f, static_cast<float> (rate), smooth),
                                     constant (samples (1.0), 1.0f, 1.0f));
            const double tauSamples = (0.25 * smooth / rate + 0.0005) * fs48;

            // The rising edge of the second cycle: the first sample where the gate turns up.
            size_t edge = samples ((1.0 + c.edgePhase) / rate) - 50;
            while (out.left[edge] <= out.left[edge - 1])
                ++edge;
            ASSERT_LT (edge, samples ((1.0 + c.edgePhase) / rate) + 50) << nameOf (c.shape);

            const float closed = 1.0f - out.left[edge - 1];
            size_t j = 0;
            while (1.0f - out.left[edge + j] > closed * static_cast<float> (std::exp (-1.0)))
                ++j;
            EXPECT_NEAR (static_cast<double> (j + 1), tauSamples, std::max (1.0, 0.005 * tauSamples))
                << nameOf (c.shape) << " smooth " << smooth;
        }
    }
}

TEST (TremoloEngine, ChopGateMovesOnlyAtCycleBoundaries)
{
    // With the Random shape and full smooth the LFO itself must stay hard in "Chop": the
    // gate heads for one target per cycle, so it runs one way between wraps.
    const double rate = 4.0;
    const auto out = render (makeParams (TremoloType::Chop, LfoShape::Random, 1.0f, static_cast<float> (rate), 1.0f),
                             constant (samples (6.0), 1.0f, 1.0f));
    const size_t period = samples (1.0 / rate);
    int rising = 0, falling = 0;
    for (size_t start = period; start + period <= out.size(); start += period)
    {
        int direction = 0;
        for (size_t i = start + 3; i < start + period - 3; ++i)
        {
            const float step = out.left[i] - out.left[i - 1];
            const int d = step > 0.0f ? 1 : (step < 0.0f ? -1 : 0);
            if (d == 0)
                continue;
            if (direction == 0)
                direction = d;
            ASSERT_EQ (d, direction) << "turned mid-cycle at " << i;
        }
        rising += direction > 0 ? 1 : 0;
        falling += direction < 0 ? 1 : 0;
    }
    EXPECT_GT (rising, 2);
    EXPECT_GT (falling, 2);
}

TEST (TremoloEngine, SmoothRoundsSquareAndRandomOutsideChop)
{
    // DC input: the output is the gain curve itself.
    for (const auto type : { TremoloType::Amp, TremoloType::Harmonic, TremoloType::Pan })
    {
        for (const auto shape : { LfoShape::Square, LfoShape::Random })
        {
            const auto hard = render (makeParams (type, shape, 1.0f, 2.0f, 0.0f), constant (samples (3.0), 1.0f, 1.0f));
            const auto soft = render (makeParams (type, shape, 1.0f, 2.0f, 0.8f), constant (samples (3.0), 1.0f, 1.0f));
            EXPECT_GT (maxStep (hard.left), 4.0f * maxStep (soft.left)) << nameOf (type) << " " << nameOf (shape);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Stereo, crossover, depth

TEST (TremoloEngine, StereoOffsetLeadsTheRightChannel)
{
    // 2 Hz: an offset of 0.25 cycles puts the right channel 6000 samples ahead.
    auto p = makeParams (TremoloType::Amp, LfoShape::Sine);
    const auto mono = render (p, constant (samples (1.0), 1.0f, 1.0f));
    EXPECT_TRUE (mono.left == mono.right);

    p.stereo = 0.25f;
    const auto out = render (p, constant (samples (1.0), 1.0f, 1.0f));
    for (size_t i = 0; i + 6000 < out.size(); ++i)
        ASSERT_NEAR (out.right[i], out.left[i + 6000], 1.0e-4f) << i;
}

TEST (TremoloEngine, CrossoverAffectsOnlyHarmonic)
{
    const size_t n = samples (0.5), changeAt = samples (0.1);
    for (const auto type : allTypes)
    {
        const auto before = makeParams (type, LfoShape::Sine, 0.8f, 3.0f);
        auto after = before;
        after.crossover = 2000.0f;
        const auto steady = render (before, noise (n));
        const auto moved = renderWithChange (before, after, noise (n), changeAt);
        if (type == TremoloType::Harmonic)
        {
            std::vector<float> difference (n);
            for (size_t i = 0; i < n; ++i)
                difference[i] = moved.left[i] - steady.left[i];
            EXPECT_GT (rms (difference, changeAt), 0.01);
        }
        else
        {
            EXPECT_TRUE (identical (steady, moved)) << nameOf (type);
        }
    }
}

TEST (TremoloEngine, CrossoverGlidesOverTwentyMillisecondsAndLands)
{
    TremoloEngine engine;
    auto p = makeParams (TremoloType::Harmonic, LfoShape::Sine);
    engine.setParams (p);
    engine.prepare (fs48);
    EXPECT_EQ (engine.smoothedCrossoverHz(), 700.0f);

    p.crossover = 2000.0f;
    engine.setParams (p);
    auto signal = noise (samples (1.0));
    engine.process (signal.left.data(), signal.right.data(), static_cast<int> (samples (0.02)));
    EXPECT_NEAR (engine.smoothedCrossoverHz(), 2000.0 - 1300.0 * std::exp (-1.0), 1.0);

    const auto done = static_cast<int> (samples (0.02));
    engine.process (signal.left.data() + done, signal.right.data() + done, static_cast<int> (signal.size()) - done);
    EXPECT_EQ (engine.smoothedCrossoverHz(), 2000.0f);
}

TEST (TremoloEngine, GlidesSettleExactlyOnTheirTargets)
{
    // Depth, width, stereo and smooth leave no state behind, so once a glide has landed
    // the output matches an engine that ran at the new value all along. A glide that
    // stalls just short of its target never matches.
    struct Case
    {
        const char* name;
        TremoloParams before, after;
    };
    auto chop = makeParams (TremoloType::Chop, LfoShape::Square, 0.6f);
    auto chopFull = chop;
    chopFull.depth = 1.0f;
    auto amp = makeParams (TremoloType::Amp, LfoShape::Square, 0.3f, 3.0f, 0.3f);
    auto ampDeep = amp;
    ampDeep.depth = 0.9f;
    auto narrow = amp;
    narrow.width = 0.5f;
    auto offset = amp;
    offset.stereo = 0.5f;
    auto softer = amp;
    softer.smooth = 0.6f;
    auto harmonic = makeParams (TremoloType::Harmonic, LfoShape::Sine, 0.5f);
    auto harmonicOff = harmonic;
    harmonicOff.depth = 0.0f;

    const Case cases[] = {
        { "depth to full", chop, chopFull }, { "depth up", amp, ampDeep },   { "width back to 1", narrow, amp },
        { "stereo", amp, offset },           { "smooth", amp, softer },      { "depth to 0 bypasses", harmonic, harmonicOff },
    };
    const size_t n = samples (2.0), changeAt = samples (0.1), settled = samples (1.5);
    for (const auto& c : cases)
    {
        const auto moved = renderWithChange (c.before, c.after, noise (n), changeAt);
        const auto reference = render (c.after, noise (n));
        EXPECT_TRUE (identical (moved, reference, settled)) << c.name;
    }
}

TEST (TremoloEngine, DepthZeroPassesTheInputToDriveAndWidth)
{
    const size_t n = samples (0.5);
    const auto input = noise (n);
    Stereo drivenAmp;
    for (const auto type : allTypes)
    {
        for (const auto shape : { LfoShape::Sine, LfoShape::Square, LfoShape::Random })
        {
            auto p = makeParams (type, shape, 0.0f, 7.0f, 0.2f);
            p.stereo = 0.3f;
            EXPECT_TRUE (identical (render (p, input), input)) << nameOf (type) << " " << nameOf (shape);

            // With drive and width the result no longer depends on the type or shape.
            p.drive = 0.7f;
            p.width = 1.5f;
            const auto driven = render (p, input);
            if (drivenAmp.size() == 0)
            {
                drivenAmp = driven;
                EXPECT_FALSE (identical (driven, input));
            }
            EXPECT_TRUE (identical (driven, drivenAmp)) << nameOf (type) << " " << nameOf (shape);
        }
    }

    auto mono = makeParams (TremoloType::Amp, LfoShape::Sine, 0.0f);
    mono.width = 0.0f;
    const auto out = render (mono, input);
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ (out.left[i], out.right[i]);
}

// ---------------------------------------------------------------------------------------
// Type and shape changes

TEST (TremoloEngine, TypeAndShapeChangesAreClickFree)
{
    // 100 Hz tone, 3 Hz LFO at full depth. The largest step from just before the change
    // to 10 ms after the crossfade is compared with the largest step of either setting in
    // steady playback. The saw shapes' own edges at the cycle wraps are left out of the
    // steady measure (none falls near the change; the shape cases run without stereo
    // offset so both channels wrap together).
    const size_t n = samples (0.6), changeAt = samples (0.2), windowEnd = changeAt + samples (0.015) + samples (0.01);
    const size_t settle = samples (0.05), period = samples (1.0 / 3.0);
    Stereo input (n);
    input.left = sine (100.0, fs48, n, 0.5f);
    input.right = sine (100.0, fs48, n, 0.5f, 1.0);

    const auto steadyStep = [&] (const TremoloParams& p) {
        const auto out = render (p, input);
        float largest = 0.0f;
        for (size_t i = settle; i < n; ++i)
        {
            const size_t fromWrap = std::min (i % period, period - i % period);
            if (fromWrap > 3)
                largest = std::max ({ largest, std::abs (out.left[i] - out.left[i - 1]), std::abs (out.right[i] - out.right[i - 1]) });
        }
        return largest;
    };
    const auto check = [&] (const TremoloParams& a, const TremoloParams& b, const std::string& what) {
        const auto out = renderWithChange (a, b, input, changeAt);
        const float across = std::max (maxStep (out.left, changeAt - 1, windowEnd), maxStep (out.right, changeAt - 1, windowEnd));
        EXPECT_LE (across, 1.1f * std::max (steadyStep (a), steadyStep (b))) << what;
    };

    for (const auto from : allTypes)
        for (const auto to : allTypes)
            if (from != to)
            {
                auto a = makeParams (from, LfoShape::Sine, 1.0f, 3.0f, 0.3f);
                auto b = makeParams (to, LfoShape::Sine, 1.0f, 3.0f, 0.3f);
                a.stereo = b.stereo = 0.25f;
                check (a, b, "type " + nameOf (from) + " -> " + nameOf (to));
            }

    for (const auto type : { TremoloType::Amp, TremoloType::Chop })
        for (const auto from : allShapes)
            for (const auto to : allShapes)
                if (from != to)
                {
                    const auto a = makeParams (type, from, 1.0f, 3.0f, 0.3f);
                    const auto b = makeParams (type, to, 1.0f, 3.0f, 0.3f);
                    check (a, b, nameOf (type) + " shape " + nameOf (from) + " -> " + nameOf (to));
                }
}

TEST (TremoloEngine, ChangeCrossfadesForFifteenMilliseconds)
{
    // For settings without per-voice memory, the output after the crossfade is exactly
    // that of an engine which ran the new setting from the start (same LFO phases).
    struct Case
    {
        TremoloType fromType;
        LfoShape fromShape;
        TremoloType toType;
        LfoShape toShape;
    };
    const Case cases[] = {
        { TremoloType::Amp, LfoShape::Sine, TremoloType::Pan, LfoShape::Sine },
        { TremoloType::Amp, LfoShape::Sine, TremoloType::Amp, LfoShape::Triangle },
        { TremoloType::Harmonic, LfoShape::Square, TremoloType::Harmonic, LfoShape::SawDown },
        { TremoloType::Pan, LfoShape::Random, TremoloType::Harmonic, LfoShape::Random },
    };
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        const size_t n = samples (0.3, sampleRate), changeAt = samples (0.1, sampleRate);
        const auto fadeLength = static_cast<size_t> (0.015 * sampleRate);
        for (const auto& c : cases)
        {
            const auto a = makeParams (c.fromType, c.fromShape, 0.9f, 5.0f, 0.4f);
            const auto b = makeParams (c.toType, c.toShape, 0.9f, 5.0f, 0.4f);
            const auto changed = renderWithChange (a, b, noise (n), changeAt, sampleRate);
            const auto reference = render (b, noise (n), sampleRate);
            const size_t tail = firstIdenticalTail (changed, reference);
            EXPECT_GE (tail, changeAt + fadeLength - 1) << sampleRate << " " << nameOf (c.toType);
            EXPECT_LE (tail, changeAt + fadeLength) << sampleRate << " " << nameOf (c.toType);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Drive

TEST (TremoloEngine, DriveAddsHarmonicsWithoutDc)
{
    // Depth 0 leaves only the drive: a 200 Hz sine at 0.8.
    const size_t n = samples (1.5), from = samples (0.5);
    const auto input = stereoOf (sine (200.0, fs48, n, 0.8f));
    auto p = makeParams (TremoloType::Amp, LfoShape::Sine, 0.0f);

    const auto clean = render (p, input);
    EXPECT_LT (toneDb (clean.left, 400.0, fs48, from) - toneDb (clean.left, 200.0, fs48, from), -100.0);

    p.drive = 1.0f;
    const auto driven = render (p, input);
    const double fundamentalDb = toneDb (driven.left, 200.0, fs48, from);
    EXPECT_GT (toneDb (driven.left, 400.0, fs48, from) - fundamentalDb, -30.0); // the bias gives even harmonics
    EXPECT_GT (toneDb (driven.left, 600.0, fs48, from) - fundamentalDb, -30.0);
    double mean = 0.0;
    for (size_t i = from; i < n; ++i)
        mean += driven.left[i];
    EXPECT_LT (std::abs (mean / static_cast<double> (n - from)), 1.0e-3);
}

TEST (TremoloEngine, AmpDrivePushesHarderInTheDips)
{
    // Second harmonic of a 1 kHz tone at the bottom of a slow full-depth "Amp" dip,
    // against the same tone at the dip's level without modulation: the drive gain is
    // 1.6 times higher in the dip, and so is the small-signal second harmonic (+4.1 dB).
    const size_t n = samples (2.0);
    auto modulated = makeParams (TremoloType::Amp, LfoShape::Sine, 1.0f, 0.5f);
    modulated.drive = 1.0f;
    const auto dipped = render (modulated, stereoOf (sine (1000.0, fs48, n, 0.8f)));

    auto plain = modulated;
    plain.depth = 0.0f;
    const auto quiet = render (plain, stereoOf (sine (1000.0, fs48, n, 0.8f * 0.03f)));

    const size_t from = samples (1.49), to = samples (1.51); // LFO at -1 at 1.5 s
    const auto secondHarmonicDb = [&] (const Stereo& s) {
        return toneDb (s.left, 2000.0, fs48, from, to) - toneDb (s.left, 1000.0, fs48, from, to);
    };
    EXPECT_NEAR (toneAmplitude (dipped.left, 1000.0, fs48, from, to), 0.8 * 0.03, 0.002);
    EXPECT_NEAR (secondHarmonicDb (dipped) - secondHarmonicDb (quiet), toDb (1.6), 0.5);
}

TEST (TremoloEngine, DriveExtremesStayBoundedOnMinutesOfNoise)
{
    // Three minutes of full-scale white noise per type, everything at its extreme. The
    // drive limits hard (peaks near 0.45 even at width 2), so 1.0 is a generous bound.
    constexpr int block = 4096;
    const int blocks = static_cast<int> (180.0 * fs48) / block;
    for (const auto type : allTypes)
    {
        auto p = makeParams (type, LfoShape::Random, 1.0f, 20.0f, 0.0f);
        p.drive = 1.0f;
        p.width = 2.0f;
        p.stereo = 0.5f;
        p.crossover = 2000.0f;
        TremoloEngine engine;
        engine.setParams (p);
        engine.prepare (fs48);

        std::uint32_t seed = 777u;
        Stereo buffer (block);
        float highest = 0.0f;
        bool finite = true;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                buffer.left[static_cast<size_t> (i)] = static_cast<float> (seed >> 8) * (2.0f / 16777216.0f) - 1.0f;
                seed = seed * 1664525u + 1013904223u;
                buffer.right[static_cast<size_t> (i)] = static_cast<float> (seed >> 8) * (2.0f / 16777216.0f) - 1.0f;
            }
            engine.process (buffer.left.data(), buffer.right.data(), block);
            finite = finite && allFinite (buffer.left) && allFinite (buffer.right);
            highest = std::max ({ highest, peak (buffer.left), peak (buffer.right) });
        }
        EXPECT_TRUE (finite) << nameOf (type);
        EXPECT_LT (highest, 1.0f) << nameOf (type);
    }
}

// ---------------------------------------------------------------------------------------
// Lifecycle

TEST (TremoloEngine, SilenceAfterLoudInputDecaysToExactZeros)
{
    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        for (const auto type : allTypes)
        {
            auto p = makeParams (type, LfoShape::Random, 1.0f, 5.0f, 0.5f);
            p.drive = 1.0f;
            p.width = 1.5f;
            auto signal = noise (samples (4.0, sampleRate), 1.0f);
            std::fill (signal.left.begin() + static_cast<std::ptrdiff_t> (samples (1.0, sampleRate)), signal.left.end(), 0.0f);
            std::fill (signal.right.begin() + static_cast<std::ptrdiff_t> (samples (1.0, sampleRate)), signal.right.end(), 0.0f);
            const auto out = render (p, signal, sampleRate);
            EXPECT_FALSE (hasDenormals (out.left) || hasDenormals (out.right)) << nameOf (type);
            EXPECT_EQ (peak (out.left, samples (3.0, sampleRate)), 0.0f) << nameOf (type) << " " << sampleRate;
            EXPECT_EQ (peak (out.right, samples (3.0, sampleRate)), 0.0f) << nameOf (type) << " " << sampleRate;
        }
    }
}

TEST (TremoloEngine, BlockSizeDoesNotChangeTheOutput)
{
    // Starts with a type change and a crossover glide in flight.
    const size_t n = samples (0.5);
    for (const auto type : allTypes)
    {
        auto start = makeParams (TremoloType::Amp, LfoShape::Sine);
        auto p = makeParams (type, LfoShape::Random, 0.8f, 6.0f, 0.5f);
        p.drive = 0.5f;
        p.stereo = 0.3f;
        p.width = 1.4f;
        p.crossover = 1500.0f;
        const auto run = [&] (int blockSize) {
            TremoloEngine engine;
            engine.setParams (start);
            engine.prepare (fs48);
            engine.setParams (p);
            auto signal = noise (n);
            processInBlocks (engine, signal, blockSize);
            return signal;
        };
        const auto whole = run (static_cast<int> (n));
        for (const int blockSize : { 1, 7, 128 })
            EXPECT_TRUE (identical (run (blockSize), whole)) << nameOf (type) << " block " << blockSize;
    }
}

TEST (TremoloEngine, ResetReproducesTheOutput)
{
    const size_t n = samples (0.4);
    for (const auto type : allTypes)
    {
        auto p = makeParams (type, LfoShape::Random, 0.9f, 6.0f, 0.3f);
        p.drive = 0.4f;
        p.stereo = 0.2f;
        TremoloEngine engine;
        engine.setParams (p);
        engine.prepare (fs48);
        auto first = noise (n);
        engine.process (first.left.data(), first.right.data(), static_cast<int> (n));

        // Leave it mid-crossfade in another setting, then come back and reset.
        auto other = makeParams (TremoloType::Optical, LfoShape::SawUp, 0.5f, 1.0f);
        other.crossover = 1900.0f;
        engine.setParams (other);
        auto scratch = noise (n / 2);
        engine.process (scratch.left.data(), scratch.right.data(), static_cast<int> (n / 2 - 100));
        engine.setParams (p);
        engine.reset();

        auto second = noise (n);
        engine.process (second.left.data(), second.right.data(), static_cast<int> (n));
        EXPECT_TRUE (identical (first, second)) << nameOf (type);
    }
}

TEST (TremoloEngine, LfoRateHoldsAtEverySampleRate)
{
    // 2.5 Hz: the "Amp" gain peaks a quarter cycle (0.1 s) in and bottoms out at three quarters.
    for (const double sampleRate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto out = render (makeParams (TremoloType::Amp, LfoShape::Sine, 1.0f, 2.5f), constant (samples (0.5, sampleRate), 1.0f, 1.0f),
                                 sampleRate);
        EXPECT_NEAR (out.left[samples (0.1, sampleRate)], 1.0f, 1.0e-5f) << sampleRate;
        EXPECT_NEAR (out.left[samples (0.3, sampleRate)], 0.03f, 1.0e-5f) << sampleRate;
        EXPECT_NEAR (minOf (out.left, 0, samples (0.4, sampleRate)), 0.03f, 1.0e-5f) << sampleRate;
    }
}

TEST (TremoloEngine, OutOfRangeParamsAreHeldToTheirRanges)
{
    // A tempo-synced rate arrives unclamped (266.4 Hz at 999 BPM and 1/64).
    TremoloParams wild;
    wild.type = 9;
    wild.rate = 266.4f;
    wild.depth = 2.0f;
    wild.shape = -3;
    wild.smooth = 5.0f;
    wild.stereo = -1.0f;
    wild.crossover = 50.0f;
    wild.drive = 3.0f;
    wild.width = 7.0f;

    TremoloParams held;
    held.type = 4;
    held.rate = 20.0f;
    held.depth = 1.0f;
    held.shape = 0;
    held.smooth = 1.0f;
    held.stereo = 0.0f;
    held.crossover = 200.0f;
    held.drive = 1.0f;
    held.width = 2.0f;

    const auto out = render (wild, noise (samples (0.5)));
    EXPECT_TRUE (allFinite (out.left) && allFinite (out.right));
    EXPECT_TRUE (identical (out, render (held, noise (samples (0.5)))));
}

TEST (TremoloEngine, BlockSizeDoesNotChangeTheOutputAcrossGlidesAndChanges)
{
    // Blocks in which values glide, a crossfade runs or the drive dies away take another
    // route through the engine than settled blocks; wherever the block edges fall, every
    // sample must come out the same. Changes arrive between blocks at fixed samples.
    struct Change
    {
        size_t at;
        TremoloParams params;
    };
    auto start = makeParams (TremoloType::Optical, LfoShape::Square, 0.7f, 5.0f, 0.2f);
    start.drive = 0.6f;
    start.stereo = 0.3f;
    auto amp = makeParams (TremoloType::Amp, LfoShape::Sine, 1.0f, 5.0f, 0.5f);
    amp.drive = 1.0f;
    amp.width = 1.6f;
    auto harmonic = makeParams (TremoloType::Harmonic, LfoShape::Triangle, 0.5f, 5.0f, 0.5f);
    harmonic.crossover = 1800.0f;
    harmonic.stereo = 0.6f;
    auto pan = makeParams (TremoloType::Pan, LfoShape::Random, 0.8f, 9.0f, 0.7f);
    auto chop = makeParams (TremoloType::Chop, LfoShape::SawUp, 0.0f, 3.0f, 0.4f);
    chop.drive = 0.3f;
    const std::vector<Change> changes { { 4001, amp }, { 11003, harmonic }, { 19005, pan }, { 26007, chop } };

    const size_t n = samples (0.75);
    const auto run = [&] (size_t blockSize) {
        TremoloEngine engine;
        engine.setParams (start);
        engine.prepare (fs48);
        auto signal = noise (n);
        size_t next = 0;
        for (size_t i = 0; i < n;)
        {
            if (next < changes.size() && changes[next].at == i)
                engine.setParams (changes[next++].params);
            size_t end = std::min (n, i + blockSize);
            if (next < changes.size())
                end = std::min (end, changes[next].at);
            engine.process (signal.left.data() + i, signal.right.data() + i, static_cast<int> (end - i));
            i = end;
        }
        return signal;
    };
    const auto whole = run (n);
    for (const size_t blockSize : { 1, 3, 64, 65, 100, 511 })
        EXPECT_TRUE (identical (run (blockSize), whole)) << "block " << blockSize;
}
