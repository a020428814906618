#include "ChorusEngine.h"
#include "DspTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace wavecask;
using namespace wavecask::test;

namespace
{
constexpr double fs48 = 48000.0;

// The parameter defaults, converted the way the block frame converts them.
ChorusParams defaultParams()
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

ChorusParams modeParams (ChorusMode mode, int voices = 2)
{
    auto p = defaultParams();
    p.mode = static_cast<int> (mode);
    p.voices = voices;
    return p;
}

// A plain delay: no sweep, no colour filter, nothing fed back.
ChorusParams staticParams (ChorusMode mode, int voices = 2)
{
    auto p = modeParams (mode, voices);
    p.depth = 0.0f;
    p.tone = 1.0f;
    return p;
}

ChorusEngine preparedEngine (const ChorusParams& p, double sampleRate = fs48)
{
    ChorusEngine e;
    e.setParams (p);
    e.prepare (sampleRate);
    return e;
}

Stereo run (ChorusEngine& e, Stereo signal)
{
    e.process (signal.left.data(), signal.right.data(), static_cast<int> (signal.size()));
    return signal;
}

Stereo silence (size_t n) { return Stereo (n); }

size_t samplesFor (double seconds, double sampleRate) { return static_cast<size_t> (std::lround (seconds * sampleRate)); }

// One tap's read delay at every sample (processed one sample at a time), keeping every
// decimation-th value.
std::vector<float> tapTrace (ChorusEngine& e, int channel, int voice, size_t n, size_t decimation = 1)
{
    std::vector<float> trace;
    for (size_t i = 0; i < n; ++i)
    {
        float l = 0.1f, r = -0.1f; // the taps do not depend on the signal
        e.process (&l, &r, 1);
        if (i % decimation == 0)
            trace.push_back (e.tapDelaySamples (channel, voice));
    }
    return trace;
}

struct Arrival
{
    double delay;
    double gain;
};

constexpr int arrivalHalfWidth = 6;

// Centre and area of an impulse that arrived around a given delay: the cubic
// interpolator spreads it over four samples but keeps its area and its centre.
Arrival measureArrival (const std::vector<float>& y, double around)
{
    const auto centre = static_cast<int> (std::lround (around));
    double area = 0.0, moment = 0.0;
    for (int n = centre - arrivalHalfWidth; n <= centre + arrivalHalfWidth; ++n)
    {
        area += y[static_cast<size_t> (n)];
        moment += n * static_cast<double> (y[static_cast<size_t> (n)]);
    }
    return {area != 0.0 ? moment / area : 0.0, area};
}

// Largest magnitude outside the windows of the expected arrivals.
float peakOutside (std::vector<float> y, const std::vector<Arrival>& arrivals)
{
    for (const auto& a : arrivals)
    {
        const auto centre = static_cast<int> (std::lround (a.delay));
        for (int n = centre - arrivalHalfWidth; n <= centre + arrivalHalfWidth; ++n)
            y[static_cast<size_t> (n)] = 0.0f;
    }
    return peak (y);
}

double correlation (const std::vector<float>& a, const std::vector<float>& b)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        ab += static_cast<double> (a[i]) * b[i];
        aa += static_cast<double> (a[i]) * a[i];
        bb += static_cast<double> (b[i]) * b[i];
    }
    return ab / std::sqrt (aa * bb);
}

std::vector<float> difference (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> d (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}
} // namespace

//==============================================================================
// Voice layouts: an impulse at a slow sweep rate arrives once per voice, at the voice's
// delay, with the voice's pan weight.

TEST (ChorusLayout, ImpulseArrivesAtEachVoiceDelayWithItsPan)
{
    // 48 kHz, 7 ms centre = 336 samples, full depth, full spread, the LFO starting at
    // phase 0 and barely moving (0.05 Hz) while the impulse passes.
    struct Case
    {
        const char* name;
        ChorusMode mode;
        int voices;
        int shape;
        std::vector<Arrival> left, right;
        double tolerance; // samples the sweep moves while the impulse passes
    };
    // clang-format off
    const double third = 1.0 / 3.0, sin120 = std::sqrt (3.0) / 2.0;
    const std::vector<Case> cases{
        // 3.5 ms sweep; the right tap half a cycle behind: triangle -1 left, +1 right.
        {"Compact", ChorusMode::Compact, 2, 1, {{336.0 - 168.0, 1.0}}, {{336.0 + 168.0, 1.0}}, 0.5},
        // 3 ms sweep, voices a quarter cycle apart, hard left and hard right.
        {"Stereo", ChorusMode::Stereo, 2, 0, {{336.0, 1.0}}, {{336.0 + 144.0, 1.0}}, 0.5},
        // 2.5 ms sweep, three voices a third apart, left / centre / right.
        {"Tri", ChorusMode::Tri, 2, 0, {{336.0, 2.0 * third}, {336.0 + 120.0 * sin120, third}},
         {{336.0 + 120.0 * sin120, third}, {336.0 - 120.0 * sin120, 2.0 * third}}, 0.5},
        // 1 ms sweep, the right voice 12 % longer and half a cycle away.
        {"Ensemble", ChorusMode::Ensemble, 2, 1, {{336.0 - 48.0, 1.0}}, {{336.0 * 1.12 + 48.0, 1.0}}, 0.5},
        // 2.3 ms sweep shared by the slow and the shimmer LFO (the shimmer moves it most).
        {"Strings", ChorusMode::Strings, 2, 1, {{336.0, 2.0 * third}, {336.0 + 110.4 * sin120, third}},
         {{336.0 + 110.4 * sin120, third}, {336.0 - 110.4 * sin120, 2.0 * third}}, 1.5},
        // One centred voice still stereo: the right tap half a cycle behind.
        {"Clean 1", ChorusMode::Clean, 1, 1, {{336.0 - 144.0, 1.0}}, {{336.0 + 144.0, 1.0}}, 0.5},
        {"Clean 2", ChorusMode::Clean, 2, 1, {{336.0 - 144.0, 1.0}}, {{336.0 + 144.0, 1.0}}, 0.5},
        // Triangle at 1/3 and 2/3 of a cycle: both at +1/3.
        {"Clean 3", ChorusMode::Clean, 3, 1, {{336.0 - 144.0, 2.0 * third}, {336.0 + 48.0, third}}, {{336.0 + 48.0, 1.0}}, 0.5},
        // Sine at quarter cycles: 0, +1, 0, -1; pans -1, -1/3, +1/3, +1.
        {"Clean 4", ChorusMode::Clean, 4, 0, {{336.0, 0.5 + 1.0 / 6.0}, {336.0 + 144.0, third}},
         {{336.0, third}, {336.0 + 144.0, 1.0 / 6.0}, {336.0 - 144.0, 0.5}}, 0.5},
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = modeParams (c.mode, c.voices);
        p.rate = 0.05f;
        p.depth = 1.0f;
        p.spread = 1.0f;
        p.tone = 1.0f;
        p.shape = c.shape;
        auto engine = preparedEngine (p);
        const auto out = run (engine, stereoOf (impulse (1024)));

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& y = ch == 0 ? out.left : out.right;
            const auto& expected = ch == 0 ? c.left : c.right;
            for (const auto& a : expected)
            {
                const auto measured = measureArrival (y, a.delay);
                EXPECT_NEAR (measured.delay, a.delay, c.tolerance) << "channel " << ch;
                EXPECT_NEAR (measured.gain, a.gain, 0.02) << "channel " << ch << " at " << a.delay;
            }
            // Colour modes leave only the DC blocker's faint tail elsewhere.
            EXPECT_LT (peakOutside (y, expected), 0.01f) << "channel " << ch;
        }
    }
}

TEST (ChorusLayout, SpreadZeroGivesEveryVoiceToBothChannelsAtTheSameTime)
{
    struct Case
    {
        const char* name;
        ChorusMode mode;
        int voices;
        bool rightTapLags; // at full spread
    };
    const Case cases[] = {
        {"Compact", ChorusMode::Compact, 2, true},    {"Stereo", ChorusMode::Stereo, 2, false},   {"Tri", ChorusMode::Tri, 2, false},
        {"Ensemble", ChorusMode::Ensemble, 2, false}, {"Strings", ChorusMode::Strings, 2, false}, {"Clean 1", ChorusMode::Clean, 1, true},
        {"Clean 2", ChorusMode::Clean, 2, false},     {"Clean 3", ChorusMode::Clean, 3, false},   {"Clean 4", ChorusMode::Clean, 4, false},
    };
    const size_t n = samplesFor (0.5, fs48);
    const auto input = stereoOf (whiteNoise (n, 77u, 0.5f));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const float spread : {0.0f, 1.0f})
        {
            auto p = modeParams (c.mode, c.voices);
            p.rate = 3.0f;
            p.depth = 1.0f;
            p.spread = spread;
            p.feedback = 0.4f;
            auto engine = preparedEngine (p);

            auto signal = input;
            bool tapsEqual = true;
            for (size_t i = 0; i < n; ++i)
            {
                engine.process (&signal.left[i], &signal.right[i], 1);
                for (int v = 0; v < 4; ++v)
                    tapsEqual = tapsEqual && engine.tapDelaySamples (0, v) == engine.tapDelaySamples (1, v);
            }

            if (spread == 0.0f)
            {
                EXPECT_TRUE (tapsEqual);
                EXPECT_EQ (signal.left, signal.right); // same input, same weights, same taps
            }
            else
            {
                EXPECT_EQ (tapsEqual, !c.rightTapLags);
                EXPECT_GT (rms (difference (signal.left, signal.right)), 0.1 * rms (signal.left));
            }
        }
    }
}

TEST (ChorusLayout, DepthNeverPullsATapTooCloseToTheWriteHead)
{
    // Compact, triangle, full depth: the sweep covers exactly base - d .. base + d with
    // d = min(3.5 ms, 0.95 (base - 3)), so a tap never comes nearer than
    // 0.05 base + 2.85 samples, nor nearer than 2 samples once clamped.
    struct Case
    {
        double sampleRate;
        float delayMs;
        double expectedMin, expectedMax;
    };
    const Case cases[] = {
        {48000.0, 7.0f, 336.0 - 168.0, 336.0 + 168.0}, // the depth itself is the limit
        {48000.0, 1.0f, 0.05 * 48.0 + 2.85, 48.0 + 0.95 * 45.0},
        {22050.0, 1.0f, 0.05 * 22.05 + 2.85, 22.05 + 0.95 * 19.05},
        {8000.0, 1.0f, 0.05 * 8.0 + 2.85, 8.0 + 0.95 * 5.0},
        {2000.0, 1.0f, 2.0, 2.0}, // base of 2 samples: no room to sweep at all
        {1000.0, 1.0f, 2.0, 2.0}, // base below 2 samples: held at 2
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        SCOPED_TRACE (c.delayMs);
        auto p = modeParams (ChorusMode::Compact);
        p.rate = 10.0f;
        p.depth = 1.0f;
        p.delayMs = c.delayMs;
        auto engine = preparedEngine (p, c.sampleRate);
        for (int ch = 0; ch < 2; ++ch)
        {
            engine.reset();
            const auto trace = tapTrace (engine, ch, 0, samplesFor (0.11, c.sampleRate)); // one full cycle
            const auto [lo, hi] = std::minmax_element (trace.begin(), trace.end());
            // The right tap's extreme may fall between two samples.
            EXPECT_GE (*lo, c.expectedMin - 1e-4) << "channel " << ch;
            EXPECT_NEAR (*lo, c.expectedMin, 0.01) << "channel " << ch;
            EXPECT_LE (*hi, c.expectedMax + 1e-4) << "channel " << ch;
            EXPECT_NEAR (*hi, c.expectedMax, 0.02) << "channel " << ch;
        }
    }
}

TEST (ChorusLayout, StringsSweepsWithTwoUnrelatedLfosAndIgnoresSpreadForTiming)
{
    // The slow sweep at 0.75 x rate carries 20/23 of the depth, the shimmer at
    // 6 sqrt(rate / 0.8) Hz carries 3/23, and the main LFO plays no part.
    struct Case
    {
        float rate;
        double slowHz, shimmerHz;
    };
    const double depthSamples = 2.3 * 48.0;
    for (const auto c : {Case{0.8f, 0.6, 6.0}, Case{3.2f, 2.4, 12.0}})
    {
        SCOPED_TRACE (c.rate);
        auto p = modeParams (ChorusMode::Strings);
        p.rate = c.rate;
        p.depth = 1.0f;
        p.spread = 1.0f;
        auto engine = preparedEngine (p);

        constexpr size_t decimation = 16;
        const double traceRate = fs48 / decimation;
        const auto left = tapTrace (engine, 0, 0, samplesFor (20.0, fs48), decimation);
        engine.reset();
        const auto right = tapTrace (engine, 1, 0, samplesFor (20.0, fs48), decimation);
        EXPECT_EQ (left, right);

        EXPECT_NEAR (toneAmplitude (left, c.slowHz, traceRate), depthSamples * 20.0 / 23.0, 0.02 * depthSamples);
        EXPECT_NEAR (toneAmplitude (left, c.shimmerHz, traceRate), depthSamples * 3.0 / 23.0, 0.02 * depthSamples);
        EXPECT_LT (toneAmplitude (left, c.rate, traceRate), 0.02 * depthSamples);
    }
}

//==============================================================================
// Colour: noise, tone, DC blocking and drive, and "Clean" without any of them.

TEST (ChorusColour, CleanIgnoresNoiseDriveToneAndDcBlocking)
{
    for (const int voices : {1, 2, 3, 4})
    {
        SCOPED_TRACE (voices);
        auto coloured = staticParams (ChorusMode::Clean, voices);
        coloured.spread = 0.0f;
        coloured.noise = 1.0f;
        coloured.drive = 1.0f;
        coloured.tone = 0.0f;

        // A bare delay: exactly the impulse 7 ms later and nothing else.
        auto engine = preparedEngine (coloured);
        const auto out = run (engine, stereoOf (impulse (2048)));
        auto expected = impulse (2048, 336);
        EXPECT_EQ (out.left, expected);
        EXPECT_EQ (out.right, expected);

        // DC passes untouched.
        engine.reset();
        const auto dc = run (engine, stereoOf (std::vector<float> (4800, 0.5f)));
        EXPECT_EQ (dc.left.back(), 0.5f);
        EXPECT_EQ (dc.right.back(), 0.5f);

        // With a sweep and feedback, the colour settings still change nothing.
        auto plain = coloured;
        plain.noise = plain.drive = 0.0f;
        plain.tone = 1.0f;
        for (auto* p : {&coloured, &plain})
        {
            p->depth = 0.8f;
            p->spread = 0.7f;
            p->feedback = 0.6f;
        }
        auto a = preparedEngine (coloured);
        auto b = preparedEngine (plain);
        const auto input = stereoOf (whiteNoise (24000, 5u, 0.8f));
        const auto outA = run (a, input);
        const auto outB = run (b, input);
        EXPECT_EQ (outA.left, outB.left);
        EXPECT_EQ (outA.right, outB.right);
    }
}

TEST (ChorusColour, ColourModesBlockDc)
{
    for (const auto mode : {ChorusMode::Compact, ChorusMode::Stereo, ChorusMode::Tri, ChorusMode::Ensemble, ChorusMode::Strings})
    {
        SCOPED_TRACE (static_cast<int> (mode));
        auto engine = preparedEngine (staticParams (mode));
        const auto out = run (engine, stereoOf (std::vector<float> (samplesFor (0.5, fs48), 0.5f)));
        EXPECT_LT (peak (out.left, out.size() - 100), 1.0e-4f);
        EXPECT_LT (peak (out.right, out.size() - 100), 1.0e-4f);
    }
}

TEST (ChorusColour, ToneFullyOpenBypassesAndClosedSitsAtTheModeCutoff)
{
    // Depth 0 and full spread: the left output is the input 7 ms later through the write
    // filter and the read filter, two Butterworth low-passes, together -6 dB at cutoff.
    struct Case
    {
        const char* name;
        ChorusMode mode;
        double closedCutoffHz; // 1500 Hz x the mode's tone scale
    };
    const Case cases[] = {
        {"Compact", ChorusMode::Compact, 1500.0},   {"Stereo", ChorusMode::Stereo, 2400.0},   {"Tri", ChorusMode::Tri, 2100.0},
        {"Ensemble", ChorusMode::Ensemble, 1875.0}, {"Strings", ChorusMode::Strings, 1200.0},
    };
    const size_t n = samplesFor (0.6, fs48);
    const size_t from = samplesFor (0.1, fs48);
    const auto gainDb = [&] (ChorusParams p, double hz)
    {
        auto engine = preparedEngine (p);
        const auto out = run (engine, stereoOf (sine (hz, fs48, n, 0.5f)));
        return toneDb (out.left, hz, fs48, from) - 20.0 * std::log10 (0.5);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = staticParams (c.mode);
        p.spread = 1.0f;

        p.tone = 0.0f;
        EXPECT_NEAR (gainDb (p, c.closedCutoffHz), -6.02, 0.1);
        EXPECT_NEAR (gainDb (p, c.closedCutoffHz / 8.0), 0.0, 0.1);
        EXPECT_LT (gainDb (p, c.closedCutoffHz * 4.0), -40.0);

        for (const float open : {1.0f, 0.999f})
        {
            p.tone = open;
            EXPECT_NEAR (gainDb (p, 20000.0), 0.0, 0.05) << "tone " << open;
            EXPECT_NEAR (gainDb (p, 1000.0), 0.0, 0.05) << "tone " << open;
        }
    }

    // Just below fully open the filters are in: Compact at 0.99 cuts about 19.5 kHz.
    auto p = staticParams (ChorusMode::Compact);
    p.spread = 1.0f;
    p.tone = 0.99f;
    EXPECT_LT (gainDb (p, 20000.0), -6.0);
}

TEST (ChorusColour, NoiseLevelFollowsTheModeAndIsIndependentPerChannel)
{
    // Uniform hiss of 0.006 x the mode's noise scale: RMS = level / sqrt 3.
    struct Case
    {
        const char* name;
        ChorusMode mode;
        double noiseScale;
    };
    const Case cases[] = {
        {"Compact", ChorusMode::Compact, 1.0},   {"Stereo", ChorusMode::Stereo, 0.35},  {"Tri", ChorusMode::Tri, 0.35},
        {"Ensemble", ChorusMode::Ensemble, 0.5}, {"Strings", ChorusMode::Strings, 0.7}, {"Clean", ChorusMode::Clean, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = modeParams (c.mode);
        p.tone = 1.0f;
        p.noise = 1.0f;
        auto engine = preparedEngine (p);
        const auto out = run (engine, silence (samplesFor (1.0, fs48)));
        const double expected = 0.006 * c.noiseScale / std::sqrt (3.0);
        EXPECT_NEAR (rms (out.left), expected, 0.02 * expected + 1e-12);
        EXPECT_NEAR (rms (out.right), expected, 0.02 * expected + 1e-12);
        if (c.noiseScale > 0.0)
        {
            EXPECT_LT (std::abs (correlation (out.left, out.right)), 0.05);
        }
    }
}

TEST (ChorusColour, DriveAddsEvenHarmonics)
{
    // The biased curve clips the two half-waves differently.
    const size_t n = samplesFor (0.6, fs48);
    const size_t from = samplesFor (0.1, fs48);
    const auto secondHarmonicDb = [&] (float drive)
    {
        auto p = staticParams (ChorusMode::Compact);
        p.drive = drive;
        auto engine = preparedEngine (p);
        const auto out = run (engine, stereoOf (sine (300.0, fs48, n, 0.8f)));
        return toneDb (out.left, 600.0, fs48, from) - toneDb (out.left, 300.0, fs48, from);
    };
    EXPECT_LT (secondHarmonicDb (0.0f), -90.0);
    EXPECT_GT (secondHarmonicDb (0.5f), -45.0);
    EXPECT_GT (secondHarmonicDb (1.0f), secondHarmonicDb (0.5f) + 6.0);
}

//==============================================================================
// Feedback.

TEST (ChorusFeedback, EchoesRepeatEveryDelayWithTheFeedbackSign)
{
    struct Case
    {
        float feedback;
        float expected; // the clamped gain per trip
    };
    for (const auto c : {Case{0.5f, 0.5f}, Case{-0.5f, -0.5f}, Case{0.9f, 0.9f}, Case{2.0f, 0.9f}, Case{-2.0f, -0.9f}})
    {
        SCOPED_TRACE (c.feedback);
        auto p = staticParams (ChorusMode::Clean);
        p.spread = 0.0f;
        p.feedback = c.feedback;
        auto engine = preparedEngine (p);
        const auto out = run (engine, stereoOf (impulse (1200)));
        EXPECT_FLOAT_EQ (out.left[336], 1.0f);
        EXPECT_FLOAT_EQ (out.left[672], c.expected);
        EXPECT_FLOAT_EQ (out.left[1008], c.expected * c.expected);
        EXPECT_EQ (out.left[500], 0.0f);
    }
}

TEST (ChorusFeedback, FedBackPartIsLimitedToOneAndAHalf)
{
    // A loud constant through "Clean" at +-90 %: without the limiter the loop would settle
    // at 10 / (1 - 0.9) = 100; limited, the fed-back part saturates near +-1.5.
    for (const float fb : {0.9f, -0.9f})
    {
        SCOPED_TRACE (fb);
        auto p = staticParams (ChorusMode::Clean);
        p.spread = 0.0f;
        p.feedback = fb;
        auto engine = preparedEngine (p);
        const auto out = run (engine, stereoOf (std::vector<float> (samplesFor (0.5, fs48), 10.0f)));
        const float expected = fb > 0.0f ? 11.5f : 8.5f;
        EXPECT_NEAR (out.left.back(), expected, 0.01f);
        EXPECT_LE (peak (out.left), 11.5f);
    }
}

TEST (ChorusFeedback, ExtremeFeedbackWithDriveStaysBoundedForMinutesOfNoise)
{
    // Three minutes of full-scale noise at +-90 % feedback with full drive, noise and
    // depth, the fastest sweep and the shortest loop. Bounds: with full drive nothing
    // written into the line exceeds 0.534 (the biased curve's ceiling), a cubic read
    // overshoots by at most 1.25 and the voice weights sum to 1, so a colour mode stays
    // below 0.75 after hiss and the read filter. "Clean" has no drive: the limiter holds
    // what is written to 1.5 + 1, so it stays below 1.25 x 2.5 = 3.125.
    const size_t n = samplesFor (180.0, fs48);
    const auto input = whiteNoise (n, 2024u, 1.0f);
    struct Case
    {
        ChorusMode mode;
        int voices;
        float feedback;
        float bound;
    };
    const Case cases[] = {{ChorusMode::Compact, 2, 0.9f, 0.75f},  {ChorusMode::Stereo, 2, -0.9f, 0.75f},
                          {ChorusMode::Tri, 2, 0.9f, 0.75f},      {ChorusMode::Ensemble, 2, -0.9f, 0.75f},
                          {ChorusMode::Strings, 2, -0.9f, 0.75f}, {ChorusMode::Clean, 4, 0.9f, 3.125f},
                          {ChorusMode::Clean, 1, -0.9f, 3.125f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (static_cast<int> (c.mode));
        SCOPED_TRACE (c.feedback);
        auto p = modeParams (c.mode, c.voices);
        p.rate = 10.0f;
        p.depth = 1.0f;
        p.delayMs = 1.0f;
        p.spread = 1.0f;
        p.feedback = c.feedback;
        p.drive = 1.0f;
        p.noise = 1.0f;
        p.tone = 0.5f;
        auto engine = preparedEngine (p);
        Stereo signal;
        signal.left = input;
        signal.right.assign (input.rbegin(), input.rend());
        processInBlocks (engine, signal, 512);
        ASSERT_TRUE (allFinite (signal.left));
        ASSERT_TRUE (allFinite (signal.right));
        EXPECT_FALSE (hasDenormals (signal.left));
        EXPECT_FALSE (hasDenormals (signal.right));
        EXPECT_LT (peak (signal.left), c.bound);
        EXPECT_LT (peak (signal.right), c.bound);
        EXPECT_GT (rms (signal.left), 0.05);
    }
}

//==============================================================================
// Changes, fades and smoothing.

TEST (ChorusChanges, LayoutChangesFadeOutAndInWithoutClicks)
{
    struct Case
    {
        const char* name;
        ChorusParams before, after;
    };
    auto stereoSine = modeParams (ChorusMode::Stereo);
    stereoSine.shape = 0;
    auto darkStrings = modeParams (ChorusMode::Strings);
    darkStrings.tone = 0.2f;
    auto darkClean = modeParams (ChorusMode::Clean, 3);
    darkClean.tone = 0.2f;
    const Case cases[] = {
        {"Stereo to Tri", modeParams (ChorusMode::Stereo), modeParams (ChorusMode::Tri)},
        {"Compact to Ensemble", modeParams (ChorusMode::Compact), modeParams (ChorusMode::Ensemble)},
        {"Tri to Strings", modeParams (ChorusMode::Tri), modeParams (ChorusMode::Strings)},
        {"triangle to sine", modeParams (ChorusMode::Stereo), stereoSine},
        {"Clean 2 to 4 voices", modeParams (ChorusMode::Clean, 2), modeParams (ChorusMode::Clean, 4)},
        {"Clean 4 to 1 voice", modeParams (ChorusMode::Clean, 4), modeParams (ChorusMode::Clean, 1)},
        {"Strings to Clean", modeParams (ChorusMode::Strings), modeParams (ChorusMode::Clean, 3)},
        {"Clean to Stereo", modeParams (ChorusMode::Clean, 2), modeParams (ChorusMode::Stereo)},
        // The written signal loses its dark filter: crossed over, not switched.
        {"dark Strings to Clean", darkStrings, darkClean},
        {"Clean to dark Strings", darkClean, darkStrings},
    };

    // Two full sweeps at 2 Hz before and after the change give the steady step size.
    const size_t second = samplesFor (1.0, fs48);
    const size_t fadeSamples = samplesFor (0.005, fs48);
    const double hz = 220.0;
    for (const float fb : {0.0f, 0.7f, -0.7f})
    {
        for (auto c : cases)
        {
            SCOPED_TRACE (c.name);
            SCOPED_TRACE (fb);
            for (auto* p : {&c.before, &c.after})
            {
                p->depth = 0.7f;
                p->feedback = fb;
                p->rate = 2.0f;
            }
            auto engine = preparedEngine (c.before);
            const auto a = run (engine, stereoOf (sine (hz, fs48, second, 0.5f)));
            engine.setParams (c.after);

            // Sample by sample through the fade, to follow its gain.
            auto b = stereoOf (sine (hz, fs48, 2 * second, 0.5f, 2.0 * testPi * hz * static_cast<double> (second) / fs48));
            std::vector<float> gains;
            for (size_t i = 0; i < 3 * fadeSamples; ++i)
            {
                engine.process (&b.left[i], &b.right[i], 1);
                gains.push_back (engine.fadeGain());
            }
            engine.process (b.left.data() + 3 * fadeSamples, b.right.data() + 3 * fadeSamples,
                            static_cast<int> (b.size() - 3 * fadeSamples));

            // Down to 0 over 5 ms, silent for that one sample, back to 1 over 5 ms.
            const auto bottom = static_cast<size_t> (std::min_element (gains.begin(), gains.end()) - gains.begin());
            EXPECT_EQ (gains[bottom], 0.0f);
            EXPECT_NEAR (static_cast<double> (bottom), static_cast<double> (fadeSamples), 1.0);
            EXPECT_NEAR (gains[fadeSamples / 2], 0.5f, 0.01f);
            EXPECT_EQ (gains[2 * fadeSamples + 2], 1.0f);
            EXPECT_EQ (b.left[bottom], 0.0f);
            EXPECT_EQ (b.right[bottom], 0.0f);

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& before = ch == 0 ? a.left : a.right;
                const auto& after = ch == 0 ? b.left : b.right;
                // A linear fade may add at most peak / fadeSamples to the steady step.
                const float steady = std::max (maxStep (before, second / 2), maxStep (after, second));
                const float bound =
                    1.02f * steady + std::max (peak (before, second / 2), peak (after, second)) / static_cast<float> (fadeSamples);
                // The change and the following echoes of it (the loop is 3 to 12 ms long).
                std::vector<float> across (before.end() - 100, before.end());
                across.insert (across.end(), after.begin(), after.begin() + static_cast<std::ptrdiff_t> (samplesFor (0.1, fs48)));
                EXPECT_LT (maxStep (across), bound) << "channel " << ch;
            }
        }
    }
}

TEST (ChorusChanges, ChangesThatKeepTheLayoutDoNotFade)
{
    struct Case
    {
        const char* name;
        ChorusParams before, after;
    };
    auto strings = modeParams (ChorusMode::Strings);
    auto stringsSine = strings;
    stringsSine.shape = 0;
    auto stereo = modeParams (ChorusMode::Stereo, 2);
    const Case cases[] = {
        {"Strings shape", strings, stringsSine},
        {"Stereo voices", stereo, modeParams (ChorusMode::Stereo, 4)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto changed = preparedEngine (c.before);
        auto unchanged = preparedEngine (c.before);
        const auto input = stereoOf (whiteNoise (9600, 9u, 0.5f));
        run (changed, input);
        run (unchanged, input);
        changed.setParams (c.after);
        const auto a = run (changed, input);
        const auto b = run (unchanged, input);
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
        EXPECT_EQ (changed.fadeGain(), 1.0f);
    }
}

TEST (ChorusChanges, DelayGlidesAtMostFourTenthsOfASamplePerSample)
{
    auto p = staticParams (ChorusMode::Clean, 1);
    p.delayMs = 1.0f;
    auto engine = preparedEngine (p);
    tapTrace (engine, 0, 0, 10);
    EXPECT_EQ (engine.tapDelaySamples (0, 0), 48.0f);

    p.delayMs = 40.0f;
    engine.setParams (p);
    const auto trace = tapTrace (engine, 0, 0, samplesFor (1.0, fs48));
    EXPECT_NEAR (trace[0], 48.4f, 1e-4f);
    float largest = 0.0f;
    for (size_t i = 1; i < trace.size(); ++i)
        largest = std::max (largest, std::abs (trace[i] - trace[i - 1]));
    EXPECT_NEAR (largest, 0.4f, 1e-3f);
    EXPECT_EQ (trace.back(), 1920.0f);

    p.delayMs = 0.2f; // below the range: held at 1 ms
    engine.setParams (p);
    const auto back = tapTrace (engine, 0, 0, samplesFor (1.0, fs48));
    EXPECT_NEAR (back[0], 1920.0f - 0.4f, 1e-3f);
    EXPECT_EQ (back.back(), 48.0f);
}

TEST (ChorusChanges, WidthGlidesWithTwentyMillisecondTimeConstant)
{
    // "Clean", one voice, no sweep: left input 1 and right input 0 come out as 1 and 0.
    // Narrowing to mono moves the right output to (1 - w) / 2, w falling as exp(-t / 20 ms).
    for (const double sampleRate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE (sampleRate);
        auto p = staticParams (ChorusMode::Clean, 1);
        p.spread = 0.0f;
        auto engine = preparedEngine (p, sampleRate);
        Stereo signal (samplesFor (0.05, sampleRate));
        std::fill (signal.left.begin(), signal.left.end(), 1.0f);
        auto settled = run (engine, signal);
        ASSERT_EQ (settled.left.back(), 1.0f);
        ASSERT_EQ (settled.right.back(), 0.0f);

        p.width = 0.0f;
        engine.setParams (p);
        const size_t tau = samplesFor (0.02, sampleRate);
        const auto out = run (engine, signal);
        EXPECT_NEAR (out.right[tau - 1], 0.5 * (1.0 - std::exp (-1.0)), 1e-4);
        EXPECT_NEAR (out.left[tau - 1], 0.5 * (1.0 + std::exp (-1.0)), 1e-4);
        EXPECT_NEAR (out.right.back(), 0.5 * (1.0 - std::exp (-2.5)), 1e-4);
    }
}

TEST (ChorusChanges, GlidesEndExactlyOnTheirTargets)
{
    // Width only shapes the output, so once a glide back to 100 % has ended the output is
    // bit-identical to an engine that stayed at 100 % all along: the glide must land on
    // 1 exactly, not hang a float step short of it.
    for (const double sampleRate : {48000.0, 192000.0})
    {
        SCOPED_TRACE (sampleRate);
        auto p = modeParams (ChorusMode::Tri);
        auto steady = preparedEngine (p, sampleRate);
        p.width = 0.3f;
        auto moved = preparedEngine (p, sampleRate);
        p.width = 1.0f;
        moved.setParams (p);

        const auto input = stereoOf (sine (500.0, sampleRate, samplesFor (1.0, sampleRate), 0.5f));
        run (steady, input);
        run (moved, input);
        const auto a = run (steady, input);
        const auto b = run (moved, input);
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
    }
}

//==============================================================================
// Rates, sample rates, blocks, reset and silence.

TEST (ChorusTiming, SweepRateIsInHertzAndHeldToItsRange)
{
    // Compact, triangle, full depth, 7 ms: from phase 0 the left tap rises linearly from
    // 3.5 ms at 4 x 3.5 ms per cycle, so after 20 ms it sits at 3.5 + 14 x rate x 0.02 ms.
    struct Case
    {
        float rate, heldRate;
    };
    const Case rates[] = {{2.0f, 2.0f}, {10.0f, 10.0f}, {50.0f, 10.0f}, {0.0f, 0.05f}, {-3.0f, 0.05f}};
    for (const double sampleRate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        for (const auto c : rates)
        {
            SCOPED_TRACE (sampleRate);
            SCOPED_TRACE (c.rate);
            auto p = modeParams (ChorusMode::Compact);
            p.depth = 1.0f;
            p.rate = c.rate;
            auto engine = preparedEngine (p, sampleRate);
            const size_t n = samplesFor (0.02, sampleRate);
            const auto trace = tapTrace (engine, 0, 0, n + 1);
            const double msPerSample = 1000.0 / sampleRate;
            EXPECT_NEAR (trace[0] * msPerSample, 3.5, 1e-5);
            EXPECT_NEAR (trace[n] * msPerSample, 3.5 + 14.0 * c.heldRate * 0.02, 1e-4);
        }
    }
}

TEST (ChorusTiming, CentreDelayIsInMillisecondsAtEverySampleRate)
{
    for (const double sampleRate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        for (const float delayMs : {1.0f, 7.0f, 40.0f})
        {
            SCOPED_TRACE (sampleRate);
            SCOPED_TRACE (delayMs);
            auto p = staticParams (ChorusMode::Clean);
            p.spread = 0.0f;
            p.delayMs = delayMs;
            auto engine = preparedEngine (p, sampleRate);
            const double expected = delayMs * sampleRate / 1000.0;
            const auto out = run (engine, stereoOf (impulse (static_cast<size_t> (expected) + 64)));
            const auto arrival = measureArrival (out.left, expected);
            EXPECT_NEAR (arrival.delay, expected, 0.01);
            EXPECT_NEAR (arrival.gain, 1.0, 1e-4);
        }
    }
}

TEST (ChorusTiming, OutputDoesNotDependOnBlockSize)
{
    auto p = modeParams (ChorusMode::Strings);
    p.feedback = 0.5f;
    p.drive = 0.3f;
    p.noise = 0.5f;
    p.width = 1.4f;
    for (const auto mode : {ChorusMode::Stereo, ChorusMode::Strings, ChorusMode::Clean})
    {
        SCOPED_TRACE (static_cast<int> (mode));
        p.mode = static_cast<int> (mode);
        const size_t n = samplesFor (0.5, fs48);
        Stereo input;
        input.left = sine (330.0, fs48, n, 0.5f);
        input.right = whiteNoise (n, 3u, 0.5f);

        auto whole = preparedEngine (p);
        const auto reference = run (whole, input);
        for (const int blockSize : {1, 7, 128})
        {
            SCOPED_TRACE (blockSize);
            auto engine = preparedEngine (p);
            auto signal = input;
            processInBlocks (engine, signal, blockSize);
            EXPECT_EQ (signal.left, reference.left);
            EXPECT_EQ (signal.right, reference.right);
        }
    }
}

TEST (ChorusTiming, ResetReproducesTheOutputExactly)
{
    for (const auto mode : {ChorusMode::Compact, ChorusMode::Strings, ChorusMode::Clean})
    {
        SCOPED_TRACE (static_cast<int> (mode));
        auto p = modeParams (mode, 3);
        p.feedback = -0.6f;
        p.noise = 0.8f;
        p.drive = 0.4f;
        const auto input = stereoOf (whiteNoise (samplesFor (0.5, fs48), 11u, 0.7f));

        auto engine = preparedEngine (p);
        const auto first = run (engine, input);
        engine.reset();
        const auto second = run (engine, input);
        EXPECT_EQ (first.left, second.left);
        EXPECT_EQ (first.right, second.right);
    }
}

TEST (ChorusTiming, LoudInputDecaysToExactSilence)
{
    struct Case
    {
        ChorusMode mode;
        float feedback;
    };
    for (const auto c : {Case{ChorusMode::Stereo, 0.9f}, Case{ChorusMode::Strings, -0.9f}, Case{ChorusMode::Clean, 0.9f}})
    {
        SCOPED_TRACE (static_cast<int> (c.mode));
        auto p = modeParams (c.mode, 4);
        p.feedback = c.feedback;
        p.drive = 0.5f;
        p.tone = 0.3f;
        auto engine = preparedEngine (p);
        Stereo signal = silence (samplesFor (9.0, fs48));
        const auto loud = whiteNoise (samplesFor (1.0, fs48), 8u, 1.0f);
        std::copy (loud.begin(), loud.end(), signal.left.begin());
        std::copy (loud.rbegin(), loud.rend(), signal.right.begin());
        processInBlocks (engine, signal, 256);

        EXPECT_FALSE (hasDenormals (signal.left));
        EXPECT_FALSE (hasDenormals (signal.right));
        const size_t lastSecond = signal.size() - samplesFor (1.0, fs48);
        EXPECT_EQ (peak (signal.left, lastSecond), 0.0f);
        EXPECT_EQ (peak (signal.right, lastSecond), 0.0f);
    }
}

TEST (ChorusTiming, ProcessBeforePrepareIsSilent)
{
    ChorusEngine engine;
    engine.setParams (defaultParams());
    auto signal = stereoOf (sine (440.0, fs48, 64));
    processInBlocks (engine, signal, 64);
    EXPECT_EQ (peak (signal.left), 0.0f);
    EXPECT_EQ (peak (signal.right), 0.0f);
}

//==============================================================================
// Block processing: parameter glides, layout changes and short taps give the same output
// whatever the host's block size.

namespace
{
struct ParamsAt
{
    size_t sample;
    ChorusParams params;
};

// Hands each record over at its sample, cutting the host blocks there.
Stereo runWithChanges (const std::vector<ParamsAt>& changes, Stereo signal, int blockSize, double sampleRate = fs48)
{
    ChorusEngine engine;
    engine.setParams (changes.front().params);
    engine.prepare (sampleRate);
    size_t next = 1;
    for (size_t start = 0; start < signal.size();)
    {
        if (next < changes.size() && changes[next].sample == start)
            engine.setParams (changes[next++].params);
        size_t end = std::min (signal.size(), start + static_cast<size_t> (blockSize));
        if (next < changes.size())
            end = std::min (end, changes[next].sample);
        engine.process (signal.left.data() + start, signal.right.data() + start, static_cast<int> (end - start));
        start = end;
    }
    return signal;
}
} // namespace

TEST (ChorusTiming, AutomationDoesNotDependOnBlockSize)
{
    auto a = modeParams (ChorusMode::Stereo);
    a.feedback = 0.4f;
    auto b = a; // every glide at once
    b.depth = 0.9f;
    b.delayMs = 9.0f;
    b.spread = 0.9f;
    b.feedback = -0.6f;
    b.tone = 0.3f;
    b.drive = 0.6f;
    b.noise = 0.7f;
    b.width = 1.6f;
    auto c = b; // a layout change during the glides
    c.mode = static_cast<int> (ChorusMode::Strings);
    auto d = c; // a lone voice whose right tap lag follows the spread glide, sine sweep
    d.mode = static_cast<int> (ChorusMode::Clean);
    d.voices = 1;
    d.shape = 0;
    d.spread = 0.2f;
    auto e = d; // back to colour with the tone fully open, and width back to 1
    e.mode = static_cast<int> (ChorusMode::Compact);
    e.tone = 1.0f;
    e.width = 1.0f;
    e.drive = 0.0f;
    const std::vector<ParamsAt> changes = {{0, a}, {3001, b}, {7003, c}, {12007, d}, {16011, e}};

    const size_t n = samplesFor (0.5, fs48);
    Stereo input;
    input.left = sine (330.0, fs48, n, 0.5f);
    input.right = whiteNoise (n, 21u, 0.5f);
    const auto reference = runWithChanges (changes, input, 1);
    EXPECT_GT (rms (reference.left), 0.05);
    for (const int blockSize : {7, 64, 128, 1000})
    {
        SCOPED_TRACE (blockSize);
        const auto out = runWithChanges (changes, input, blockSize);
        EXPECT_EQ (out.left, reference.left);
        EXPECT_EQ (out.right, reference.right);
    }
}

TEST (ChorusTiming, ShortTapsGiveTheSameOutputInAnyBlockSize)
{
    // 1 ms at a low sample rate keeps the taps within a few samples of the write head, so
    // that only a few samples at a time can be worked out together.
    for (const double sampleRate : {8000.0, 2000.0})
    {
        for (const auto mode : {ChorusMode::Compact, ChorusMode::Strings, ChorusMode::Clean})
        {
            SCOPED_TRACE (sampleRate);
            SCOPED_TRACE (static_cast<int> (mode));
            auto p = modeParams (mode, 4);
            p.delayMs = 1.0f;
            p.depth = 1.0f;
            p.rate = 10.0f;
            p.feedback = 0.9f;
            p.drive = 0.5f;
            p.tone = 0.4f;
            const auto input = stereoOf (whiteNoise (samplesFor (1.0, sampleRate), 31u, 0.5f));
            const auto reference = runWithChanges ({{0, p}}, input, 1, sampleRate);
            const auto out = runWithChanges ({{0, p}}, input, 256, sampleRate);
            EXPECT_EQ (out.left, reference.left);
            EXPECT_EQ (out.right, reference.right);
            EXPECT_TRUE (allFinite (out.left));
        }
    }
}
