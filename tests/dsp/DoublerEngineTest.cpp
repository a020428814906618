#include "DoublerEngine.h"

#include "DspTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace wavecask;
using namespace wavecask::test;

namespace
{

constexpr int micro = 0;
constexpr int tapeAdt = 1;

const char* modeName (int mode) { return mode == micro ? "Micro" : "Tape ADT"; }

// The plug-in's defaults as the block frame hands them over.
DoublerParams defaultParams()
{
    DoublerParams p;
    p.mode = micro;
    p.detuneCents = 9.0f;
    p.delayMs = 12.0f;
    p.spread = 0.3f;
    p.mod = 0.3f;
    p.tone = 1.0f;
    p.width = 1.0f;
    return p;
}

// No detune, no wander, no spread, tone open: a plain delay line.
DoublerParams staticParams (int mode, float delayMs = 12.0f)
{
    auto p = defaultParams();
    p.mode = mode;
    p.detuneCents = 0.0f;
    p.delayMs = delayMs;
    p.spread = 0.0f;
    p.mod = 0.0f;
    return p;
}

DoublerParams extremeParams (int mode)
{
    auto p = defaultParams();
    p.mode = mode;
    p.detuneCents = 50.0f;
    p.delayMs = 50.0f;
    p.spread = 1.0f;
    p.mod = 1.0f;
    p.tone = 0.0f;
    p.width = 2.0f;
    return p;
}

// As the frame does it: params first, then prepare.
DoublerEngine makeEngine (const DoublerParams& p, double sampleRate = 48000.0)
{
    DoublerEngine engine;
    engine.setParams (p);
    engine.prepare (sampleRate);
    return engine;
}

size_t samplesFor (double seconds, double sampleRate) { return static_cast<size_t> (seconds * sampleRate); }

Stereo run (DoublerEngine& engine, Stereo signal, int blockSize = 256)
{
    processInBlocks (engine, signal, blockSize);
    return signal;
}

Stereo run (DoublerEngine& engine, const std::vector<float>& both, int blockSize = 256)
{
    return run (engine, stereoOf (both), blockSize);
}

float windowSamples (double sampleRate) { return 2.0f * std::round (0.015f * static_cast<float> (sampleRate)); }

float samplesPerMs (double sampleRate) { return static_cast<float> (sampleRate) / 1000.0f; }

// Sum of the samples within +-radius of a (fractional) position: an interpolated impulse
// spreads over a few samples, but its samples still add up to the tap's gain.
double tapGain (const std::vector<float>& x, double position, int radius = 6)
{
    const auto centre = static_cast<long> (std::lround (position));
    double sum = 0.0;
    for (long i = centre - radius; i <= centre + radius; ++i)
        if (i >= 0 && i < static_cast<long> (x.size()))
            sum += x[static_cast<size_t> (i)];
    return sum;
}

double cents (double ratio) { return 1200.0 * std::log2 (ratio); }

// Hann-windowed magnitude of one frequency, as toneAmplitude, but the analysing phasor is
// rotated by a recurrence instead of a sine and cosine per sample, so a fine frequency
// search stays cheap.
double phasorAmplitude (const std::vector<float>& x, double frequency, double sampleRate, size_t from)
{
    const size_t n = x.size() - from;
    const double step = 2.0 * testPi * frequency / sampleRate;
    const double stepRe = std::cos (step), stepIm = -std::sin (step);
    double phasorRe = 1.0, phasorIm = 0.0, re = 0.0, im = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * testPi * static_cast<double> (i) / static_cast<double> (n - 1));
        re += w * x[from + i] * phasorRe;
        im += w * x[from + i] * phasorIm;
        windowSum += w;
        const double nextRe = phasorRe * stepRe - phasorIm * stepIm;
        phasorIm = phasorRe * stepIm + phasorIm * stepRe;
        phasorRe = nextRe;
    }
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

// The strongest frequency between lo and hi: a grid search refined three times.
double strongestFrequency (const std::vector<float>& x, double sampleRate, double lo, double hi, size_t from)
{
    double best = lo, bestAmplitude = -1.0, step = (hi - lo) / 100.0;
    for (int pass = 0; pass < 4; ++pass)
    {
        const double start = pass == 0 ? lo : std::max (lo, best - 5.0 * step);
        const double stop = pass == 0 ? hi : std::min (hi, best + 5.0 * step);
        for (double f = start; f <= stop; f += step)
        {
            const double a = phasorAmplitude (x, f, sampleRate, from);
            if (a > bestAmplitude)
            {
                bestAmplitude = a;
                best = f;
            }
        }
        step /= 10.0;
    }
    return best;
}

bool bitIdentical (const Stereo& a, const Stereo& b, size_t from = 0)
{
    return std::equal (a.left.begin() + static_cast<std::ptrdiff_t> (from), a.left.end(), b.left.begin() + static_cast<std::ptrdiff_t> (from))
           && std::equal (a.right.begin() + static_cast<std::ptrdiff_t> (from), a.right.end(), b.right.begin() + static_cast<std::ptrdiff_t> (from));
}

struct Range
{
    float lowest = 1.0e30f;
    float highest = -1.0e30f;

    void add (float v)
    {
        lowest = std::min (lowest, v);
        highest = std::max (highest, v);
    }
};

// Steps the engine on silence one sample at a time and records where both read heads go.
void trackReadPositions (DoublerEngine& engine, size_t numSamples, Range& left, Range& right)
{
    float l = 0.0f, r = 0.0f;
    for (size_t i = 0; i < numSamples; ++i)
    {
        l = r = 0.0f;
        engine.process (&l, &r, 1);
        left.add (engine.readPosition (0));
        right.add (engine.readPosition (1));
    }
}

// ---------------------------------------------------------------------------------------
// "Micro": delay of the centre tap, pitch of the pair, and the blend between them

struct PureDelayCase
{
    double sampleRate;
    float delayMs;
};

// With no detune only the centre tap sounds: the input comes out delayed by
// delay + 2 + half the window, whole and unshifted.
TEST (DoublerEngine, MicroWithoutDetuneIsTheInputDelayedThroughTheCentreTap)
{
    const PureDelayCase cases[] = {
        { 22050.0, 20.0f }, { 44100.0, 10.0f }, { 48000.0, 12.0f }, { 96000.0, 12.0f }, { 192000.0, 5.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("sample rate " + std::to_string (c.sampleRate));
        auto engine = makeEngine (staticParams (micro, c.delayMs), c.sampleRate);
        const auto out = run (engine, impulse (samplesFor (0.2, c.sampleRate), 10));

        const double expected = 10.0 + c.delayMs * samplesPerMs (c.sampleRate) + 2.0 + 0.5 * windowSamples (c.sampleRate);
        for (const auto* channel : { &out.left, &out.right })
        {
            const auto at = static_cast<size_t> (std::max_element (channel->begin(), channel->end()) - channel->begin());
            EXPECT_NEAR (static_cast<double> (at), expected, 0.5);
            EXPECT_NEAR (tapGain (*channel, expected), 1.0, 1.0e-5);
            EXPECT_NEAR (tapGain (*channel, expected, static_cast<int> (channel->size())), 1.0, 1.0e-5) << "energy away from the tap";
        }
    }

    // 12 ms at 48 kHz is a whole number of samples: 576 + 2 + 720, exactly.
    auto engine = makeEngine (staticParams (micro), 48000.0);
    const auto out = run (engine, impulse (4096));
    for (size_t i = 0; i < out.size(); ++i)
    {
        const float expected = i == 1298 ? 1.0f : 0.0f;
        ASSERT_EQ (out.left[i], expected) << "sample " << i;
        ASSERT_EQ (out.right[i], expected) << "sample " << i;
    }
}

struct PitchCase
{
    double frequency;
    float detuneCents;
};

// Measured over half a second: long enough to resolve a few cents, short enough that the
// slow crossfade of the pair does not split the line into sidebands.
TEST (DoublerEngine, MicroShiftsLeftDownAndRightUpBySetCents)
{
    constexpr double sampleRate = 48000.0;
    const PitchCase cases[] = { { 1000.0, 20.0f }, { 1000.0, 50.0f }, { 440.0, 9.0f }, { 200.0, 30.0f }, { 1000.0, 3.0f }, { 1000.0, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.frequency) + " Hz, " + std::to_string (c.detuneCents) + " cents");
        auto p = staticParams (micro);
        p.detuneCents = c.detuneCents;
        auto engine = makeEngine (p, sampleRate);
        const auto out = run (engine, sine (c.frequency, sampleRate, samplesFor (0.6, sampleRate), 0.5f));

        // The search band holds both shifted pitches, so a shift of the wrong sign shows.
        const double lo = c.frequency * std::exp2 (-(c.detuneCents + 10.0) / 1200.0);
        const double hi = c.frequency * std::exp2 ((c.detuneCents + 10.0) / 1200.0);
        const size_t from = samplesFor (0.1, sampleRate);
        const double left = strongestFrequency (out.left, sampleRate, lo, hi, from);
        const double right = strongestFrequency (out.right, sampleRate, lo, hi, from);
        EXPECT_NEAR (left, c.frequency * std::exp2 (-c.detuneCents / 1200.0), 0.0003 * c.frequency);
        EXPECT_NEAR (right, c.frequency * std::exp2 (c.detuneCents / 1200.0), 0.0003 * c.frequency);
        EXPECT_NEAR (cents (left / c.frequency), -c.detuneCents, 0.5);
        EXPECT_NEAR (cents (right / c.frequency), c.detuneCents, 0.5);
    }
}

// Below 2 cents the centre tap and the pitch-shifted pair share the output; from 2 cents
// on only the pair sounds. An impulse sent in while the window phase is about a quarter
// through shows all three taps apart: the centre at half the window, the pair at phase
// and phase + 0.5 of it.
TEST (DoublerEngine, MicroBlendsCentreTapWithPairBelowTwoCents)
{
    constexpr double sampleRate = 48000.0;
    const float window = windowSamples (sampleRate);
    const float detunes[] = { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 5.0f };

    for (const float detune : detunes)
    {
        SCOPED_TRACE ("detune " + std::to_string (detune));
        auto p = staticParams (micro, 0.0f);
        p.detuneCents = detune;
        auto engine = makeEngine (p, sampleRate);

        // Run silence until the left window phase is near a quarter (the right one is then
        // near three quarters); without detune the phases never move.
        std::vector<float> silenceL (256), silenceR (256);
        while (detune > 0.0f && engine.microPhase (0) < 0.2f)
        {
            std::fill (silenceL.begin(), silenceL.end(), 0.0f);
            std::fill (silenceR.begin(), silenceR.end(), 0.0f);
            engine.process (silenceL.data(), silenceR.data(), 256);
        }

        const float phases[2] = { engine.microPhase (0), engine.microPhase (1) };
        const auto out = run (engine, impulse (4096));
        const double pairMix = std::min (0.5 * detune, 1.0);
        const std::vector<float>* channels[2] = { &out.left, &out.right };

        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE (ch == 0 ? "left" : "right");
            const auto& x = *channels[ch];
            const double position = 2.0; // no delay, no wander
            const double phase = phases[ch];
            EXPECT_NEAR (tapGain (x, position + 0.5 * window), 1.0 - pairMix, 0.01) << "centre tap";
            EXPECT_NEAR (tapGain (x, position, static_cast<int> (x.size())), 1.0, 0.01) << "total gain";
            if (detune > 0.0f)
            {
                // A tap whose delay grows by `slope` per sample meets the impulse at
                // m = delay0 / (1 - slope), compressed in time by 1 - slope.
                const double slope = 1.0 - std::exp2 ((ch == 0 ? -detune : detune) / 1200.0);
                auto arrival = [&] (double tapPhase) { return (position + tapPhase * window) / (1.0 - slope); };
                auto weightAt = [&] (double tapPhase) { return 0.5 - 0.5 * std::cos (2.0 * testPi * (phase + slope / window * arrival (tapPhase))); };
                const double phaseB = phase + 0.5 - std::floor (phase + 0.5);
                EXPECT_NEAR (tapGain (x, arrival (phase)), pairMix * weightAt (phase) / (1.0 - slope), 0.01) << "tap a";
                EXPECT_NEAR (tapGain (x, arrival (phaseB)), pairMix * (1.0 - weightAt (phaseB)) / (1.0 - slope), 0.01) << "tap b";
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Read positions: base delay, spread, wander ranges, slew limit, bounds

TEST (DoublerEngine, SpreadLengthensTheRightDelay)
{
    constexpr double sampleRate = 48000.0;
    struct SpreadCase
    {
        float spread;
        size_t rightAt; // (1 + spread) * 576 + 2 + 720
    };
    const SpreadCase cases[] = { { 0.0f, 1298 }, { 0.5f, 1586 }, { 1.0f, 1874 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("spread " + std::to_string (c.spread));
        auto p = staticParams (micro);
        p.spread = c.spread;
        auto engine = makeEngine (p, sampleRate);
        const auto out = run (engine, impulse (4096));
        EXPECT_EQ (out.left[1298], 1.0f);
        EXPECT_EQ (out.right[c.rightAt], 1.0f);
        EXPECT_FLOAT_EQ (peak (out.right), 1.0f);
        EXPECT_FLOAT_EQ (tapGain (out.right, static_cast<double> (c.rightAt), 8), 1.0);
    }
}

TEST (DoublerEngine, TapeWithoutDelayStillDelaysByTwoSamples)
{
    auto engine = makeEngine (staticParams (tapeAdt, 0.0f));
    const auto out = run (engine, impulse (64, 5));
    for (size_t i = 0; i < out.size(); ++i)
    {
        EXPECT_EQ (out.left[i], i == 7 ? 1.0f : 0.0f) << "sample " << i;
        EXPECT_EQ (out.right[i], i == 7 ? 1.0f : 0.0f) << "sample " << i;
    }
}

struct WanderCase
{
    const char* name;
    int mode;
    float detuneCents;
    float mod;
    float lowestAboveBaseMs; // wander range above base + 2 samples
    float highestAboveBaseMs;
};

// Where each mode's random sources may take the read head. With no mod "Micro" holds the
// base delay exactly; in "Tape ADT" only the detune wander moves it.
TEST (DoublerEngine, ReadPositionsWanderWithinEachModesRange)
{
    constexpr double sampleRate = 48000.0;
    const float k = samplesPerMs (sampleRate);
    constexpr float delayMs = 12.0f;
    constexpr float spread = 0.5f;
    // Detune wander depth per cent, in ms: ln 2 / 1200 / 0.88 seconds.
    const float wanderMsPerCent = 0.0005776227f / 0.88f * 1000.0f;

    const WanderCase cases[] = {
        { "Micro, no mod", micro, 9.0f, 0.0f, 0.0f, 0.0f },
        { "Micro, full mod", micro, 9.0f, 1.0f, 0.0f, 1.0f },
        { "Tape, no mod", tapeAdt, 30.0f, 0.0f, 0.0f, 2.0f * 30.0f * wanderMsPerCent },
        { "Tape, no detune", tapeAdt, 0.0f, 1.0f, 0.0f, 5.1f },
        { "Tape, still", tapeAdt, 0.0f, 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = staticParams (c.mode, delayMs);
        p.spread = spread;
        p.detuneCents = c.detuneCents;
        p.mod = c.mod;
        auto engine = makeEngine (p, sampleRate);

        Range left, right;
        trackReadPositions (engine, samplesFor (30.0, sampleRate), left, right);

        const float bases[2] = { delayMs * k + 2.0f, (spread + 1.0f) * delayMs * k + 2.0f };
        const Range* ranges[2] = { &left, &right };
        for (int ch = 0; ch < 2; ++ch)
        {
            const float lowest = bases[ch] + c.lowestAboveBaseMs * k;
            const float highest = bases[ch] + c.highestAboveBaseMs * k;
            if (c.highestAboveBaseMs == 0.0f)
            {
                EXPECT_EQ (ranges[ch]->lowest, bases[ch]) << "channel " << ch;
                EXPECT_EQ (ranges[ch]->highest, bases[ch]) << "channel " << ch;
                continue;
            }
            const float tolerance = 0.01f + 1.0e-4f * highest; // float rounding of the depth
            EXPECT_GE (ranges[ch]->lowest, lowest - tolerance) << "channel " << ch;
            EXPECT_LE (ranges[ch]->highest, highest + tolerance) << "channel " << ch;
            // The wander really travels: at least half of its range in 30 s.
            EXPECT_GT (ranges[ch]->highest - ranges[ch]->lowest, 0.5f * (highest - lowest)) << "channel " << ch;
        }
    }
}

// A jump of the delay setting glides, and the read head additionally travels at most half
// a sample per sample; it then lands exactly on the new delay.
TEST (DoublerEngine, DelayChangeSlewsTheReadHeadAndLandsExactly)
{
    constexpr double sampleRate = 48000.0;
    const float k = samplesPerMs (sampleRate);

    for (const int mode : { micro, tapeAdt })
    {
        SCOPED_TRACE (modeName (mode));
        auto engine = makeEngine (staticParams (mode, 0.0f), sampleRate);
        float l = 0.0f, r = 0.0f;
        engine.process (&l, &r, 1); // the first sample places the heads
        engine.setParams (staticParams (mode, 50.0f));

        float previous = engine.readPosition (0);
        float largestMove = 0.0f;
        bool limited = false;
        for (size_t i = 0; i < samplesFor (1.0, sampleRate); ++i)
        {
            l = r = 0.0f;
            engine.process (&l, &r, 1);
            const float move = std::abs (engine.readPosition (0) - previous);
            largestMove = std::max (largestMove, move);
            limited = limited || move == 0.5f;
            previous = engine.readPosition (0);
        }
        EXPECT_LE (largestMove, 0.5f);
        EXPECT_TRUE (limited) << "a 2400-sample jump must hit the slew limit";
        EXPECT_EQ (engine.readPosition (0), 50.0f * k + 2.0f);
        EXPECT_EQ (engine.readPosition (1), 50.0f * k + 2.0f);
    }
}

// The farthest tap (in "Micro" the pair reaches up to a whole window behind the head)
// stays inside the 0.2 s the delay lines are sized for, at every extreme.
TEST (DoublerEngine, NoReadPositionExceedsTheMaximumDelay)
{
    for (const double sampleRate : { 22050.0, 48000.0, 192000.0 })
    {
        for (const int mode : { micro, tapeAdt })
        {
            SCOPED_TRACE (std::string (modeName (mode)) + " at " + std::to_string (sampleRate));
            auto engine = makeEngine (extremeParams (mode), sampleRate);
            const float window = windowSamples (sampleRate);
            const auto noise = whiteNoise (samplesFor (20.0, sampleRate), 99u);

            float farthest = 0.0f;
            bool finite = true;
            for (size_t i = 0; i < noise.size(); ++i)
            {
                float l = noise[i], r = -noise[i];
                engine.process (&l, &r, 1);
                finite = finite && std::isfinite (l) && std::isfinite (r);
                for (int ch = 0; ch < 2; ++ch)
                {
                    float reach = engine.readPosition (ch);
                    if (mode == micro)
                    {
                        const float phase = engine.microPhase (ch);
                        reach += window * std::max ({ 0.5f, phase, phase + 0.5f - std::floor (phase + 0.5f) });
                    }
                    farthest = std::max (farthest, reach);
                }
            }
            EXPECT_TRUE (finite);
            EXPECT_LE (farthest, 0.2f * static_cast<float> (sampleRate));
            EXPECT_GT (farthest, 0.1f * static_cast<float> (sampleRate)) << "the extremes should reach far";
        }
    }
}

// ---------------------------------------------------------------------------------------
// Tone

struct ToneCase
{
    float tone;
    double frequency;
};

// A one-pole low-pass at 1 kHz * 2^(4.3 * tone); measured through the plain delay.
TEST (DoublerEngine, ToneIsAOnePoleLowPass)
{
    constexpr double sampleRate = 48000.0;
    const ToneCase cases[] = { { 0.0f, 200.0 }, { 0.0f, 1000.0 }, { 0.0f, 8000.0 }, { 0.5f, 4000.0 }, { 0.9f, 15000.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("tone " + std::to_string (c.tone) + " at " + std::to_string (c.frequency) + " Hz");
        auto p = staticParams (micro);
        p.tone = c.tone;
        auto engine = makeEngine (p, sampleRate);
        const auto out = run (engine, sine (c.frequency, sampleRate, samplesFor (0.5, sampleRate)));

        const double cutoffHz = 1000.0 * std::exp2 (4.3 * c.tone);
        const double pole = std::exp (-2.0 * testPi * cutoffHz / sampleRate);
        const double w = 2.0 * testPi * c.frequency / sampleRate;
        const double response = (1.0 - pole) / std::sqrt (1.0 - 2.0 * pole * std::cos (w) + pole * pole);
        EXPECT_NEAR (toneDb (out.left, c.frequency, sampleRate, samplesFor (0.1, sampleRate)), 20.0 * std::log10 (response), 0.05);
        EXPECT_NEAR (toneDb (out.right, c.frequency, sampleRate, samplesFor (0.1, sampleRate)), 20.0 * std::log10 (response), 0.05);
    }
}

// From 99.9 % on the filter is out of the signal path but keeps tracking it, so lowering
// the tone later engages it without a step.
TEST (DoublerEngine, ToneOpensFullyFromNinetyNinePointNinePercentAndKeepsTracking)
{
    constexpr double sampleRate = 48000.0;
    const auto input = sine (3000.0, sampleRate, samplesFor (0.5, sampleRate), 0.5f);

    auto runWithTone = [&] (float tone)
    {
        auto p = staticParams (micro);
        p.tone = tone;
        auto engine = makeEngine (p, sampleRate);
        return run (engine, input);
    };
    const auto open = runWithTone (1.0f);
    const auto nearlyOpen = runWithTone (0.999f);
    const auto justClosed = runWithTone (0.998f);

    // Open: the input itself, delayed by 576 + 2 + 720 samples.
    for (size_t i = 1298; i < input.size(); ++i)
        ASSERT_EQ (open.left[i], input[i - 1298]) << "sample " << i;
    EXPECT_TRUE (bitIdentical (open, nearlyOpen));
    EXPECT_FALSE (bitIdentical (open, justClosed));

    // Close the tone while a loud sine plays: if the filter state had been left behind,
    // the first filtered sample would jump by the signal's size.
    auto p = staticParams (micro);
    auto engine = makeEngine (p, sampleRate);
    auto before = run (engine, sine (200.0, sampleRate, samplesFor (0.5, sampleRate), 0.9f));
    p.tone = 0.99f;
    engine.setParams (p);
    const auto after = run (engine, sine (200.0, sampleRate, samplesFor (0.5, sampleRate), 0.9f, 2.0 * testPi * 200.0 * 0.5));

    const float steadyStep = maxStep (before.left, samplesFor (0.1, sampleRate));
    std::vector<float> joined (before.left.end() - 1000, before.left.end());
    joined.insert (joined.end(), after.left.begin(), after.left.begin() + 2000);
    EXPECT_LE (maxStep (joined), 1.05f * steadyStep);
}

// ---------------------------------------------------------------------------------------
// Mode change, smoothing, clamping, width

TEST (DoublerEngine, ModeChangeFadesOutAndInWithoutClick)
{
    constexpr double sampleRate = 48000.0;
    const size_t second = samplesFor (1.0, sampleRate);

    for (const int from : { micro, tapeAdt })
    {
        const int to = 1 - from;
        SCOPED_TRACE (std::string (modeName (from)) + " to " + modeName (to));
        auto p = defaultParams();
        p.mode = from;
        auto engine = makeEngine (p, sampleRate);
        const auto input = sine (220.0, sampleRate, 2 * second, 0.5f);

        // Block-wise as the frame does it: the change arrives between two blocks.
        Stereo first = stereoOf (slice (input, 0, second));
        Stereo rest = stereoOf (slice (input, second, 2 * second));
        processInBlocks (engine, first, 256);
        p.mode = to;
        engine.setParams (p);
        processInBlocks (engine, rest, 256);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& a = ch == 0 ? first.left : first.right;
            const auto& b = ch == 0 ? rest.left : rest.right;
            std::vector<float> joined (a.end() - 4800, a.end());
            joined.insert (joined.end(), b.begin(), b.begin() + 9600);

            const float steady = std::max (maxStep (a, samplesFor (0.3, sampleRate)), maxStep (b, samplesFor (0.1, sampleRate)));
            EXPECT_LE (maxStep (joined), 1.15f * steady) << "channel " << ch;

            // The switch happens in silence: 5 ms down to exactly zero, 5 ms back up.
            const auto silentAt = std::find (b.begin(), b.end(), 0.0f) - b.begin();
            EXPECT_NEAR (static_cast<double> (silentAt), 0.005 * sampleRate, 2.0) << "channel " << ch;
            EXPECT_GT (rms (b, samplesFor (0.02, sampleRate), samplesFor (0.1, sampleRate)), 0.2) << "channel " << ch;
        }
    }
}

// Every random source runs in both modes, so once the fade is over the read heads are
// exactly where an engine that had always been in the new mode has them. Into "Tape ADT"
// the output then matches bit for bit; the "Micro" window phases rest while "Tape ADT"
// plays, so back in "Micro" only the heads match.
TEST (DoublerEngine, ModeChangeArrivesWhereTheNewModeWouldBe)
{
    constexpr double sampleRate = 48000.0;
    const auto input = whiteNoise (samplesFor (2.0, sampleRate), 17u, 0.5f);
    const size_t switchAt = samplesFor (1.3, sampleRate);
    const size_t settled = switchAt + samplesFor (0.011, sampleRate); // 5 ms out, 5 ms in

    for (const int to : { tapeAdt, micro })
    {
        SCOPED_TRACE (std::string ("to ") + modeName (to));
        auto p = defaultParams();
        p.mode = to;
        auto always = makeEngine (p, sampleRate);
        const auto expected = run (always, stereoOf (input));

        p.mode = 1 - to;
        auto switched = makeEngine (p, sampleRate);
        Stereo out = stereoOf (input);
        switched.process (out.left.data(), out.right.data(), static_cast<int> (switchAt));
        p.mode = to;
        switched.setParams (p);
        switched.process (out.left.data() + switchAt, out.right.data() + switchAt, static_cast<int> (input.size() - switchAt));

        EXPECT_EQ (switched.readPosition (0), always.readPosition (0));
        EXPECT_EQ (switched.readPosition (1), always.readPosition (1));
        EXPECT_FALSE (bitIdentical (out, expected, switchAt - 100));
        if (to == tapeAdt)
        {
            EXPECT_TRUE (bitIdentical (out, expected, settled));
        }
    }
}

// Settings moved away and back again settle exactly where they were: the output matches
// an engine that never moved, bit for bit (width back at 1 is a true pass-through).
TEST (DoublerEngine, SettingsMovedAndRestoredSettleExactly)
{
    constexpr double sampleRate = 48000.0;
    struct MoveCase
    {
        const char* name;
        void (*move) (DoublerParams&);
    };
    const MoveCase cases[] = {
        { "width", [] (DoublerParams& p) { p.width = 1.5f; } },
        { "delay", [] (DoublerParams& p) { p.delayMs = 30.0f; } },
        { "spread", [] (DoublerParams& p) { p.spread = 0.9f; } },
        { "mod", [] (DoublerParams& p) { p.mod = 0.9f; } },
    };
    const auto input = whiteNoise (samplesFor (3.0, sampleRate), 7u, 0.5f);
    const size_t moveAt = samplesFor (0.2, sampleRate);
    const size_t restoreAt = samplesFor (0.6, sampleRate);
    const size_t compareFrom = samplesFor (2.0, sampleRate);

    for (const int mode : { micro, tapeAdt })
    {
        auto p = defaultParams();
        p.mode = mode;
        auto reference = makeEngine (p, sampleRate);
        const auto expected = run (reference, input);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (modeName (mode)) + ", " + c.name);
            auto engine = makeEngine (p, sampleRate);
            Stereo out = stereoOf (input);
            auto moved = p;
            c.move (moved);
            engine.process (out.left.data(), out.right.data(), static_cast<int> (moveAt));
            engine.setParams (moved);
            engine.process (out.left.data() + moveAt, out.right.data() + moveAt, static_cast<int> (restoreAt - moveAt));
            engine.setParams (p);
            engine.process (out.left.data() + restoreAt, out.right.data() + restoreAt, static_cast<int> (input.size() - restoreAt));
            EXPECT_TRUE (bitIdentical (out, expected, compareFrom));
        }
    }
}

// Out-of-range records behave exactly like their clamped versions.
TEST (DoublerEngine, ParametersAreClampedToTheirRanges)
{
    auto wild = defaultParams();
    wild.mode = 7;
    wild.detuneCents = 80.0f;
    wild.delayMs = -5.0f;
    wild.spread = 1.5f;
    wild.mod = -0.5f;
    wild.tone = 2.0f;
    wild.width = 3.0f;
    auto clamped = defaultParams();
    clamped.mode = tapeAdt;
    clamped.detuneCents = 50.0f;
    clamped.delayMs = 0.0f;
    clamped.spread = 1.0f;
    clamped.mod = 0.0f;
    clamped.tone = 1.0f;
    clamped.width = 2.0f;

    const auto input = whiteNoise (samplesFor (0.5, 48000.0), 3u);
    auto a = makeEngine (wild);
    auto b = makeEngine (clamped);
    const auto outA = run (a, stereoOf (input));
    const auto outB = run (b, stereoOf (input));
    EXPECT_TRUE (bitIdentical (outA, outB));
    EXPECT_GT (rms (outA.left), 0.1);
}

TEST (DoublerEngine, WidthZeroIsMono)
{
    auto p = defaultParams();
    p.width = 0.0f;
    auto engine = makeEngine (p);
    const auto out = run (engine, whiteNoise (samplesFor (0.3, 48000.0), 5u));
    EXPECT_TRUE (std::equal (out.left.begin(), out.left.end(), out.right.begin()));
    EXPECT_GT (rms (out.left), 0.1);
}

// ---------------------------------------------------------------------------------------
// Robustness: reproducibility, block sizes, long noise, silence

TEST (DoublerEngine, ResetReproducesTheOutputOfAFreshEngine)
{
    const auto input = whiteNoise (samplesFor (1.0, 48000.0), 11u);

    for (const auto& p : { defaultParams(), extremeParams (micro), extremeParams (tapeAdt) })
    {
        SCOPED_TRACE (modeName (p.mode));
        auto fresh = makeEngine (p);
        const auto expected = run (fresh, stereoOf (input));

        auto used = makeEngine (p);
        run (used, whiteNoise (samplesFor (1.3, 48000.0), 12u));
        used.reset();
        const auto again = run (used, stereoOf (input));
        EXPECT_TRUE (bitIdentical (expected, again));
        EXPECT_GT (rms (again.left), 0.05);
    }
}

TEST (DoublerEngine, BlockSizeDoesNotChangeTheOutput)
{
    const auto input = whiteNoise (samplesFor (0.5, 48000.0), 21u);

    for (const auto& p : { defaultParams(), extremeParams (micro), extremeParams (tapeAdt) })
    {
        SCOPED_TRACE (modeName (p.mode));
        auto whole = makeEngine (p);
        const auto expected = run (whole, stereoOf (input), static_cast<int> (input.size()));
        for (const int blockSize : { 1, 7, 128 })
        {
            auto engine = makeEngine (p);
            EXPECT_TRUE (bitIdentical (expected, run (engine, stereoOf (input), blockSize))) << "block size " << blockSize;
        }
    }
}

// Three minutes of full-scale noise while the settings sweep their extremes and the
// mode flips: no feedback path, so the output stays within the interpolation overshoot
// (1.25 for Catmull-Rom) times the width gain (1.5 L - 0.5 R at width 2).
TEST (DoublerEngine, MinutesOfNoiseAtExtremesStayBoundedAndFinite)
{
    constexpr double sampleRate = 48000.0;
    const size_t total = samplesFor (180.0, sampleRate);
    const size_t segment = samplesFor (2.5, sampleRate);
    auto left = whiteNoise (total, 31u);
    auto right = whiteNoise (total, 32u);

    auto p = extremeParams (micro);
    auto engine = makeEngine (p, sampleRate);
    for (size_t start = 0, index = 0; start < total; start += segment, ++index)
    {
        p.mode = static_cast<int> (index % 2);
        p.detuneCents = (index % 3 == 0) ? 50.0f : static_cast<float> (index % 7) * 0.4f;
        p.delayMs = (index % 4 < 2) ? 50.0f : 0.0f;
        p.spread = (index % 5 < 3) ? 1.0f : 0.0f;
        p.tone = (index % 6 < 3) ? 0.0f : 1.0f;
        engine.setParams (p);
        const size_t n = std::min (segment, total - start);
        engine.process (left.data() + start, right.data() + start, static_cast<int> (n));
    }
    EXPECT_TRUE (allFinite (left) && allFinite (right));
    EXPECT_FALSE (hasDenormals (left) || hasDenormals (right));
    const float loudest = std::max (peak (left), peak (right));
    EXPECT_LE (loudest, 2.5f);
    EXPECT_GT (loudest, 0.5f);
}

// Once the delay lines have emptied and the tone filter has decayed, the output is
// exact zeros, with no denormal tail on the way.
TEST (DoublerEngine, SilenceAfterLoudInputDecaysToExactZeros)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int mode : { micro, tapeAdt })
        {
            for (const float tone : { 0.0f, 1.0f })
            {
                SCOPED_TRACE (std::string (modeName (mode)) + ", tone " + std::to_string (tone) + " at " + std::to_string (sampleRate));
                auto p = extremeParams (mode);
                p.tone = tone;
                auto engine = makeEngine (p, sampleRate);
                auto input = whiteNoise (samplesFor (1.0, sampleRate), 41u);
                input.resize (samplesFor (2.0, sampleRate), 0.0f);
                const auto out = run (engine, input);
                EXPECT_FALSE (hasDenormals (out.left) || hasDenormals (out.right));
                EXPECT_EQ (peak (out.left, samplesFor (1.5, sampleRate)), 0.0f);
                EXPECT_EQ (peak (out.right, samplesFor (1.5, sampleRate)), 0.0f);
            }
        }
    }
}

TEST (DoublerEngine, TinyInputIsFlushedBeforeTheDelay)
{
    auto engine = makeEngine (staticParams (tapeAdt, 0.0f));
    const auto out = run (engine, std::vector<float> (256, 5.0e-21f));
    EXPECT_EQ (peak (out.left), 0.0f);
    EXPECT_EQ (peak (out.right), 0.0f);
}

TEST (DoublerEngine, UnpreparedEngineIsSilent)
{
    DoublerEngine engine;
    engine.setParams (defaultParams());
    std::vector<float> l (64, 0.5f), r (64, 0.5f);
    engine.process (l.data(), r.data(), 64);
    EXPECT_EQ (peak (l), 0.0f);
    EXPECT_EQ (peak (r), 0.0f);
}

} // namespace
