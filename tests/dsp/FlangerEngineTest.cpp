#include "FlangerEngine.h"

#include "DspTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace wavecask;
using namespace wavecask::test;

namespace
{

constexpr double rate48k = 48000.0;

enum : int
{
    tape = 0,
    bbd = 1,
    digital = 2,
    barberpole = 3
};

const char* const modeNames[] = { "Tape", "BBD", "Digital", "Barberpole" };

constexpr int sineShape = static_cast<int> (LfoShape::Sine);
constexpr int triangleShape = static_cast<int> (LfoShape::Triangle);
constexpr int randomShape = static_cast<int> (LfoShape::Random);

// The plug-in's parameter defaults as the frame hands them over.
FlangerParams defaultParams()
{
    FlangerParams p;
    p.mode = bbd;
    p.rate = 0.25f;
    p.depth = 0.7f;
    p.manualMs = 2.0f;
    p.feedback = 0.5f;
    p.shape = triangleShape;
    p.stereo = 0.25f;
    p.tone = 1.0f;
    p.drive = 0.0f;
    p.width = 1.0f;
    return p;
}

// A fixed delay: no sweep, no feedback.
FlangerParams staticDelay (int mode, float manualMs)
{
    auto p = defaultParams();
    p.mode = mode;
    p.depth = 0.0f;
    p.manualMs = manualMs;
    p.feedback = 0.0f;
    return p;
}

size_t samples (double seconds, double sampleRate = rate48k) { return static_cast<size_t> (seconds * sampleRate); }

Stereo render (const FlangerParams& p, Stereo signal, double sampleRate = rate48k)
{
    FlangerEngine engine;
    engine.setParams (p);
    engine.prepare (sampleRate);
    engine.process (signal.left.data(), signal.right.data(), static_cast<int> (signal.size()));
    return signal;
}

// Renders with new params handed over at the given sample positions (sorted).
Stereo renderWithChanges (const FlangerParams& first, const std::vector<std::pair<size_t, FlangerParams>>& changes, Stereo signal)
{
    FlangerEngine engine;
    engine.setParams (first);
    engine.prepare (rate48k);
    size_t position = 0;
    auto processUpTo = [&] (size_t end) {
        if (end > position)
            engine.process (signal.left.data() + position, signal.right.data() + position, static_cast<int> (end - position));
        position = end;
    };
    for (const auto& change : changes)
    {
        processUpTo (change.first);
        engine.setParams (change.second);
    }
    processUpTo (signal.size());
    return signal;
}

// Position of an echo, in samples after `at`: the signed centroid around the strongest
// sample in [from, to). Catmull-Rom reproduces a ramp exactly, so for an impulse through
// the interpolated delay the centroid is the fractional delay itself.
double echoDelay (const std::vector<float>& y, size_t at, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < to; ++i)
        if (std::abs (y[i]) > std::abs (y[best]))
            best = i;
    double moment = 0.0, mass = 0.0;
    for (size_t i = best - 8; i <= best + 8; ++i)
    {
        moment += static_cast<double> (i) * y[i];
        mass += y[i];
    }
    return moment / mass - static_cast<double> (at);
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
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt (aa * bb);
}

double db (double ratio) { return 20.0 * std::log10 (ratio); }

} // namespace

//==============================================================================
// Tape: the swept tap passes through a fixed tap at the manual delay.

TEST (FlangerTape, TapsCancelAtTheCrossingWithNegativeFeedbackAndAddWithPositive)
{
    // Triangle at 0.5 Hz starts at -1 and crosses zero after 0.5 s (plus the 3 ms glide
    // of the LFO output). A 300 Hz tone, one period per RMS window.
    constexpr double toneHz = 300.0;
    constexpr size_t window = 160;
    const double crossingSeconds = 0.5 + 0.003;

    struct Case
    {
        float feedback;
        bool cancels;
    };
    for (const auto c : { Case { -0.5f, true }, Case { -0.98f, true }, Case { 0.5f, false }, Case { 0.0f, false } })
    {
        auto p = defaultParams();
        p.mode = tape;
        p.depth = 1.0f;
        p.rate = 0.5f;
        p.shape = triangleShape;
        p.feedback = c.feedback;
        const auto input = sine (toneHz, rate48k, samples (0.7), 0.5f);
        const auto out = render (p, stereoOf (input)).left;
        const double inputRms = rms (input);

        double quietest = 1.0e9, quietestSeconds = 0.0;
        for (size_t start = samples (0.4); start < samples (0.6); start += 8)
        {
            const double level = rms (out, start, start + window);
            if (level < quietest)
            {
                quietest = level;
                quietestSeconds = (static_cast<double> (start) + window / 2.0) / rate48k;
            }
        }

        if (c.cancels)
        {
            EXPECT_LT (db (quietest / inputRms), -40.0) << "feedback " << c.feedback;
            EXPECT_NEAR (quietestSeconds, crossingSeconds, 0.002) << "feedback " << c.feedback;
        }
        else
        {
            EXPECT_GT (db (quietest / inputRms), -6.0) << "feedback " << c.feedback;
        }
    }
}

//==============================================================================
// Sweep ranges, measured from the echo of an impulse read while the Sine LFO sits at
// its top (after 1 s at 0.25 Hz) and at its bottom (after 3 s).

TEST (FlangerSweep, ReachesTheDelayRangeOfEachMode)
{
    constexpr float manualMs = 5.0f; // 240 samples
    constexpr double manual = 240.0;
    struct Case
    {
        int mode;
        float depth;
        double longest, shortest, tolerance;
    };
    // Tape is linear: (1 + s * depth) * manual, down to the 2-sample floor. BBD and
    // Digital are exponential: 2^(+-1.5 * depth) * manual. The BBD low-pass adds about
    // half a sample of its own delay.
    const Case cases[] = {
        { tape, 1.0f, 2.0 * manual, 2.0, 0.02 },
        { tape, 0.5f, 1.5 * manual, 0.5 * manual, 0.02 },
        { digital, 1.0f, manual * std::exp2 (1.5), manual * std::exp2 (-1.5), 0.02 },
        { digital, 0.5f, manual * std::exp2 (0.75), manual * std::exp2 (-0.75), 0.02 },
        { bbd, 1.0f, manual * std::exp2 (1.5), manual * std::exp2 (-1.5), 1.0 },
    };

    for (const auto& c : cases)
    {
        auto p = defaultParams();
        p.mode = c.mode;
        p.depth = c.depth;
        p.manualMs = manualMs;
        p.feedback = 0.0f;
        p.shape = sineShape;
        p.rate = 0.25f;

        // Each impulse goes in one echo time before the crest or trough of the LFO, so
        // that it is read while the delay stands still (the LFO output lags 3 ms).
        const size_t crest = samples (1.003), trough = samples (3.003);
        const size_t top = crest - static_cast<size_t> (c.longest), bottom = trough - static_cast<size_t> (c.shortest);
        auto input = impulse (samples (3.1), top);
        input[bottom] = 1.0f;
        const auto out = render (p, stereoOf (input)).left;

        // The Tape fixed tap echoes at 240 samples: keep it out of both search windows.
        EXPECT_NEAR (echoDelay (out, top, top + 260, top + 720), c.longest, c.tolerance) << modeNames[c.mode] << " depth " << c.depth;
        EXPECT_NEAR (echoDelay (out, bottom, bottom, bottom + 220), c.shortest, c.tolerance) << modeNames[c.mode] << " depth " << c.depth;
    }
}

TEST (FlangerSweep, ReadHeadMovesAtMostNineTenthsOfASamplePerSample)
{
    // With the Sine LFO at its top (after 1 s at 0.25 Hz) the manual delay jumps from
    // 0.1 to 15 ms. Its 20 ms glide then asks the swept tap for 1.5 (Tape) to 2.1 (BBD,
    // Digital) samples per sample, and the slew limit holds it to 0.9.
    for (const int mode : { tape, bbd, digital })
    {
        auto p = defaultParams();
        p.mode = mode;
        p.depth = 1.0f;
        p.shape = sineShape;
        p.rate = 0.25f;
        p.manualMs = 0.1f;
        p.feedback = 0.0f;
        FlangerEngine engine;
        engine.setParams (p);
        engine.prepare (rate48k);

        float l = 0.0f, r = 0.0f;
        engine.process (&l, &r, 1);
        // The first sample after prepare reads at the delay itself, not slewed from 0.
        EXPECT_FLOAT_EQ (engine.modulatedDelay (0), 4.8f) << modeNames[mode];

        for (size_t i = 1; i < samples (1.0); ++i)
        {
            l = r = 0.0f;
            engine.process (&l, &r, 1);
        }

        p.manualMs = 15.0f;
        engine.setParams (p);
        float previous = engine.modulatedDelay (0), largestMove = 0.0f;
        for (size_t i = 0; i < samples (0.3); ++i)
        {
            l = r = 0.0f;
            engine.process (&l, &r, 1);
            largestMove = std::max (largestMove, std::abs (engine.modulatedDelay (0) - previous));
            previous = engine.modulatedDelay (0);
        }
        EXPECT_LE (largestMove, 0.9f + 1.0e-4f) << modeNames[mode];
        EXPECT_GE (largestMove, 0.89f) << modeNames[mode];
        EXPECT_GT (engine.modulatedDelay (0), 1000.0f) << modeNames[mode]; // it got there
    }
}

//==============================================================================
// Barberpole: three crossfaded taps whose delays all fall (or rise) through their cycle.
// A falling delay raises the pitch of what passes (Doppler), a rising one lowers it.

TEST (FlangerBarberpole, SweepDirectionFollowsTheSignOfFeedback)
{
    constexpr double toneHz = 1000.0;
    struct Case
    {
        float feedback;
        bool delaysFall;
    };
    for (const auto c : { Case { 0.5f, true }, Case { 0.0f, true }, Case { -0.0001f, false }, Case { -0.5f, false } })
    {
        auto p = defaultParams();
        p.mode = barberpole;
        p.manualMs = 5.0f;
        p.depth = 1.0f;
        p.rate = 1.0f;
        p.feedback = c.feedback;
        const auto out = render (p, stereoOf (sine (toneHz, rate48k, samples (1.5), 0.3f))).left;

        // A tap at the manual delay moves by 240 * ln 2 * 3 / 48000 samples per sample: +-1 %.
        const double heard = dominantFrequency (out, rate48k, 970.0, 1030.0, samples (1.0), samples (1.5));
        if (c.delaysFall)
        {
            EXPECT_GT (heard, toneHz + 5.0) << "feedback " << c.feedback;
        }
        else
        {
            EXPECT_LT (heard, toneHz - 5.0) << "feedback " << c.feedback;
        }
    }
}

//==============================================================================
// Tone: one-pole in the loop of Tape, Digital and Barberpole (bypassed at 100 %), a
// low-pass biquad in and out of the BBD line at all settings.

TEST (FlangerTone, FullToneBypassesTheLoopFilterButNotTheBbdLowPass)
{
    // With no sweep every mode reads one echo at the manual delay (96 samples) and
    // feeds it back: the second echo over the first is the loop's gain on a click.
    constexpr float feedback = 0.9f;
    struct Case
    {
        int mode;
        float tone;
        bool unfiltered;
    };
    const Case cases[] = {
        { tape, 1.0f, true },      { digital, 1.0f, true },     { barberpole, 1.0f, true }, { tape, 0.8f, false },
        { digital, 0.8f, false }, { barberpole, 0.8f, false }, { bbd, 1.0f, false },       { bbd, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        auto p = staticDelay (c.mode, 2.0f);
        p.feedback = feedback;
        p.tone = c.tone;
        const auto out = render (p, stereoOf (impulse (400))).left;
        const float first = peak (out, 88, 110), second = peak (out, 184, 206);
        if (c.unfiltered)
        {
            EXPECT_NEAR (first, 1.0f, 1.0e-5f) << modeNames[c.mode] << " tone " << c.tone;
            EXPECT_NEAR (second / first, feedback, 1.0e-5f) << modeNames[c.mode] << " tone " << c.tone;
        }
        else
        {
            EXPECT_LT (second / first, 0.95f * feedback) << modeNames[c.mode] << " tone " << c.tone;
        }
    }
}

TEST (FlangerTone, BbdLowPassSitsBetween2And14KHz)
{
    struct Case
    {
        int mode;
        float tone;
        double frequency, expectedDb, toleranceDb;
    };
    const Case cases[] = {
        { bbd, 1.0f, 14000.0, -3.01, 0.1 },    // Butterworth corner at full tone
        { bbd, 1.0f, 1000.0, 0.0, 0.05 },
        { bbd, 0.0f, 2000.0, -3.01, 0.1 },     // corner at tone 0
        { bbd, 0.0f, 8000.0, -25.7, 0.3 },     // two octaves above, a little more than 12 dB per octave once warped
        { digital, 1.0f, 14000.0, 0.0, 0.01 }, // the loop filter never touches the output
        { digital, 0.0f, 14000.0, 0.0, 0.01 },
        { tape, 0.0f, 14000.0, 0.0, 0.01 },
    };
    for (const auto& c : cases)
    {
        auto p = staticDelay (c.mode, 2.0f);
        p.tone = c.tone;
        const auto out = render (p, stereoOf (sine (c.frequency, rate48k, samples (0.3)))).left;
        EXPECT_NEAR (toneDb (out, c.frequency, rate48k, samples (0.1), samples (0.3)), c.expectedDb, c.toleranceDb)
            << modeNames[c.mode] << " tone " << c.tone << " at " << c.frequency << " Hz";
    }
}

//==============================================================================
// Random shape: one shared random sweep at stereo 0, two independent ones from 50 %.

TEST (FlangerRandom, StereoSplitsTheRandomSweep)
{
    auto p = defaultParams();
    p.mode = digital;
    p.shape = randomShape;
    p.rate = 10.0f;
    p.depth = 1.0f;
    p.manualMs = 5.0f;
    p.feedback = 0.0f;

    struct Sweep
    {
        Stereo out;
        std::vector<double> left, right; // LFO position recovered from the delay: log2 (d / manual) / 1.5
    };
    auto sweep = [&] (float stereo, double seconds) {
        auto q = p;
        q.stereo = stereo;
        FlangerEngine engine;
        engine.setParams (q);
        engine.prepare (rate48k);
        Sweep s;
        s.out = stereoOf (whiteNoise (samples (seconds)));
        constexpr int stride = 64;
        for (size_t start = 0; start < s.out.size(); start += stride)
        {
            engine.process (s.out.left.data() + start, s.out.right.data() + start, stride);
            s.left.push_back (std::log2 (engine.modulatedDelay (0) / 240.0) / 1.5);
            s.right.push_back (std::log2 (engine.modulatedDelay (1) / 240.0) / 1.5);
        }
        return s;
    };

    // About 600 random segments.
    constexpr double seconds = 60.0;
    const auto shared = sweep (0.0f, seconds);
    EXPECT_EQ (shared.out.left, shared.out.right);

    const auto quarter = sweep (0.25f, seconds);
    const double quarterCorrelation = correlation (quarter.left, quarter.right);
    EXPECT_GT (quarterCorrelation, 0.5); // half of each: about 0.7
    EXPECT_LT (quarterCorrelation, 0.9);

    const auto half = sweep (0.5f, seconds);
    EXPECT_LT (std::abs (correlation (half.left, half.right)), 0.2);
    // The sweep swings over the whole range on both sides.
    for (const auto* v : { &half.left, &half.right })
    {
        EXPECT_GT (*std::max_element (v->begin(), v->end()), 0.8);
        EXPECT_LT (*std::min_element (v->begin(), v->end()), -0.8);
    }

    // From 50 % on the right sweep is already its own: more stereo changes nothing.
    const auto full = sweep (1.0f, 2.0);
    const auto halfShort = sweep (0.5f, 2.0);
    EXPECT_EQ (full.out.left, halfShort.out.left);
    EXPECT_EQ (full.out.right, halfShort.out.right);
    // The left channel never depends on stereo.
    EXPECT_EQ (full.out.left, slice (shared.out.left, 0, full.out.size()));
}

//==============================================================================
// Changes while playing.

namespace
{
// A 220 Hz tone at half scale; steady playback steps by about 0.0144 per sample, and
// more with the feedback comb and the Doppler of the sweep.
Stereo clickProbe (double seconds) { return stereoOf (sine (220.0, rate48k, samples (seconds), 0.5f)); }

FlangerParams movingParams (int mode)
{
    auto p = defaultParams();
    p.mode = mode;
    p.depth = 0.5f;
    p.rate = 0.5f;
    p.manualMs = 3.0f;
    p.feedback = 0.5f;
    p.tone = 0.7f;
    p.drive = 0.2f;
    return p;
}
} // namespace

TEST (FlangerModes, ChangesAreClickFree)
{
    const size_t change = samples (0.5), end = samples (1.2);
    for (int from = 0; from < 4; ++from)
    {
        for (int to = 0; to < 4; ++to)
        {
            if (from == to)
                continue;
            const auto a = movingParams (from), b = movingParams (to);
            const auto steadyA = render (a, clickProbe (1.2)).left;
            const auto steadyB = render (b, clickProbe (1.2)).left;
            const float steady = std::max (maxStep (steadyA, samples (0.2), end), maxStep (steadyB, samples (0.2), end));

            const auto switched = renderWithChanges (a, { { change, b } }, clickProbe (1.2)).left;
            EXPECT_LE (maxStep (switched, change - 1, change + samples (0.1)), 1.3f * steady) << modeNames[from] << " to " << modeNames[to];

            // Flipping back half-way down the fade: the fade turns round without a step.
            const auto flipped = renderWithChanges (a, { { change, b }, { change + 120, a } }, clickProbe (1.2)).left;
            EXPECT_LE (maxStep (flipped, change - 1, change + samples (0.1)), 1.3f * steady)
                << modeNames[from] << " to " << modeNames[to] << " and back";
        }
    }
}

TEST (FlangerModes, ChangeLeavesNothingOfTheOldMode)
{
    // A ringing Digital comb (15 ms, 90 %) and then silence: after the 5 ms fade-down the
    // lines are cleared and the new mode starts from nothing.
    auto ringing = staticDelay (digital, 15.0f);
    ringing.feedback = 0.9f;
    auto next = ringing;
    next.mode = tape;

    const size_t change = samples (0.5);
    auto input = whiteNoise (samples (1.0), 7u, 0.5f);
    std::fill (input.begin() + static_cast<std::ptrdiff_t> (change), input.end(), 0.0f);

    const auto kept = renderWithChanges (ringing, {}, stereoOf (input));
    const auto switched = renderWithChanges (ringing, { { change, next } }, stereoOf (input));

    const size_t fadeBottom = change + 240;
    EXPECT_GT (peak (kept.left, fadeBottom, input.size()), 0.01f); // without a change the comb rings on
    EXPECT_EQ (peak (switched.left, fadeBottom, input.size()), 0.0f);
    EXPECT_EQ (peak (switched.right, fadeBottom, input.size()), 0.0f);
}

TEST (FlangerShape, ChangesAreClickFree)
{
    // A shape change may jump the LFO from one end to the other: the 3 ms glide and the
    // 0.9-sample slew limit turn the jump into a quick swoop, so no step exceeds the
    // tone's own slope by more than the slew allows (1.9x).
    const int shapes[] = { sineShape, randomShape, triangleShape, randomShape, sineShape, triangleShape };
    for (const int mode : { tape, digital, bbd })
    {
        auto p = defaultParams();
        p.mode = mode;
        p.depth = 1.0f;
        p.manualMs = 5.0f;
        p.rate = 2.0f;
        p.feedback = 0.0f;

        float steady = 0.0f;
        for (const int shape : { sineShape, triangleShape, randomShape })
        {
            auto q = p;
            q.shape = shape;
            steady = std::max (steady, maxStep (render (q, clickProbe (2.5)).left, samples (0.1)));
        }

        std::vector<std::pair<size_t, FlangerParams>> changes;
        for (size_t k = 1; k < std::size (shapes); ++k)
        {
            auto q = p;
            q.shape = shapes[k];
            changes.emplace_back (samples (0.37 * static_cast<double> (k)), q);
        }
        p.shape = shapes[0];
        const auto switched = renderWithChanges (p, changes, clickProbe (2.5)).left;
        EXPECT_LE (maxStep (switched, samples (0.1)), 2.0f * steady) << modeNames[mode];
    }
}

//==============================================================================
// Extremes.

TEST (FlangerFeedback, ExtremesStayBoundedAndFiniteForMinutesOfNoise)
{
    // The loop is soft-limited to 2.5; Catmull-Rom may overshoot that by a quarter between
    // samples and the BBD low-pass by a little more. Three minutes with drive, and a
    // shorter run without (the drive only ever pulls the loop further in).
    constexpr float bound = 3.5f;
    struct Case
    {
        float drive;
        double seconds;
    };
    for (int mode = 0; mode < 4; ++mode)
    {
        for (const float feedback : { 0.98f, -0.98f })
        {
            for (const auto c : { Case { 1.0f, 180.0 }, Case { 0.0f, 20.0 } })
            {
                auto p = defaultParams();
                p.mode = mode;
                p.feedback = feedback;
                p.drive = c.drive;
                p.depth = 1.0f;
                p.rate = 3.0f;
                p.manualMs = 1.0f;
                p.width = 2.0f;
                Stereo signal;
                signal.left = whiteNoise (samples (c.seconds), 11u);
                signal.right = whiteNoise (samples (c.seconds), 12u);
                const auto out = render (p, std::move (signal));

                float midPeak = 0.0f;
                for (size_t i = 0; i < out.size(); ++i)
                    midPeak = std::max (midPeak, std::abs (0.5f * (out.left[i] + out.right[i])));
                // Width 2 doubles the side; the mid part is what the loop bounds.
                EXPECT_LE (midPeak, bound) << modeNames[mode] << " fb " << feedback << " drive " << c.drive;
                for (const auto* channel : { &out.left, &out.right })
                {
                    ASSERT_TRUE (allFinite (*channel)) << modeNames[mode] << " fb " << feedback << " drive " << c.drive;
                    EXPECT_LE (peak (*channel), 2.0f * bound) << modeNames[mode] << " fb " << feedback << " drive " << c.drive;
                    EXPECT_FALSE (hasDenormals (*channel));
                }
            }
        }
    }
}

TEST (FlangerFeedback, SignOfTheLoopPerMode)
{
    // No sweep, full tone: every mode echoes the click at 96 samples and again at 192.
    // Tape inverts its fixed tap with negative feedback, so with the taps together it
    // is silent; Barberpole takes only the magnitude of feedback into its loop.
    struct Case
    {
        int mode;
        float feedback, firstEcho, secondEcho;
    };
    const Case cases[] = {
        { digital, -0.9f, 1.0f, -0.9f },   { digital, 0.9f, 1.0f, 0.9f }, { barberpole, -0.9f, 1.0f, 0.9f },
        { barberpole, 0.9f, 1.0f, 0.9f }, { tape, 0.9f, 1.0f, 0.9f },    { tape, -0.9f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto p = staticDelay (c.mode, 2.0f);
        p.feedback = c.feedback;
        const auto out = render (p, stereoOf (impulse (400))).left;
        EXPECT_NEAR (out[96], c.firstEcho, 1.0e-5f) << modeNames[c.mode] << " fb " << c.feedback;
        EXPECT_NEAR (out[192], c.secondEcho, 1.0e-5f) << modeNames[c.mode] << " fb " << c.feedback;
        if (c.firstEcho == 0.0f)
        {
            EXPECT_LT (peak (out), 1.0e-6f) << modeNames[c.mode] << " fb " << c.feedback;
        }
    }
}

TEST (FlangerFeedback, HugeInputStaysBounded)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        auto p = defaultParams();
        p.mode = mode;
        p.feedback = 0.98f;
        const auto out = render (p, stereoOf (whiteNoise (samples (1.0), 3u, 1.0e6f)));
        EXPECT_TRUE (allFinite (out.left)) << modeNames[mode];
        EXPECT_LE (peak (out.left), 3.5f) << modeNames[mode];
    }
}

TEST (FlangerFeedback, SilenceAfterLoudInputDecaysToExactZeros)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        for (const float feedback : { 0.98f, -0.98f })
        {
            for (const float tone : { 1.0f, 0.5f })
            {
                auto p = defaultParams();
                p.mode = mode;
                p.feedback = feedback;
                p.tone = tone;
                auto input = whiteNoise (samples (20.0), 5u);
                std::fill (input.begin() + static_cast<std::ptrdiff_t> (samples (0.5)), input.end(), 0.0f);
                const auto out = render (p, stereoOf (input));
                EXPECT_FALSE (hasDenormals (out.left) || hasDenormals (out.right)) << modeNames[mode] << " fb " << feedback;
                EXPECT_EQ (peak (out.left, samples (19.0)), 0.0f) << modeNames[mode] << " fb " << feedback << " tone " << tone;
                EXPECT_EQ (peak (out.right, samples (19.0)), 0.0f) << modeNames[mode] << " fb " << feedback << " tone " << tone;
            }
        }
    }
}

TEST (FlangerParamsRecord, OutOfRangeValuesActAsTheirLimits)
{
    struct Case
    {
        std::string name;
        std::function<void (FlangerParams&)> outside, limit;
    };
    const std::vector<Case> cases = {
        { "mode above", [] (FlangerParams& p) { p.mode = 7; }, [] (FlangerParams& p) { p.mode = barberpole; } },
        { "mode below", [] (FlangerParams& p) { p.mode = -2; }, [] (FlangerParams& p) { p.mode = tape; } },
        { "square shape", [] (FlangerParams& p) { p.shape = 2; }, [] (FlangerParams& p) { p.shape = triangleShape; } },
        { "saw shape", [] (FlangerParams& p) { p.shape = 4; }, [] (FlangerParams& p) { p.shape = triangleShape; } },
        { "feedback above", [] (FlangerParams& p) { p.feedback = 1.5f; }, [] (FlangerParams& p) { p.feedback = 0.98f; } },
        { "feedback below", [] (FlangerParams& p) { p.feedback = -3.0f; }, [] (FlangerParams& p) { p.feedback = -0.98f; } },
        { "manual above", [] (FlangerParams& p) { p.manualMs = 40.0f; }, [] (FlangerParams& p) { p.manualMs = 15.0f; } },
        { "manual below", [] (FlangerParams& p) { p.manualMs = 0.0f; }, [] (FlangerParams& p) { p.manualMs = 0.1f; } },
        { "synced rate", [] (FlangerParams& p) { p.rate = 266.4f; }, [] (FlangerParams& p) { p.rate = 10.0f; } },
        { "rate 0", [] (FlangerParams& p) { p.rate = 0.0f; }, [] (FlangerParams& p) { p.rate = 0.02f; } },
        { "depth", [] (FlangerParams& p) { p.depth = 2.0f; }, [] (FlangerParams& p) { p.depth = 1.0f; } },
        { "width", [] (FlangerParams& p) { p.width = 3.0f; }, [] (FlangerParams& p) { p.width = 2.0f; } },
        { "drive", [] (FlangerParams& p) { p.drive = -1.0f; }, [] (FlangerParams& p) { p.drive = 0.0f; } },
    };
    for (int mode = 0; mode < 4; ++mode)
    {
        for (const auto& c : cases)
        {
            auto outside = defaultParams(), limit = defaultParams();
            outside.mode = limit.mode = mode;
            outside.drive = limit.drive = 0.3f;
            c.outside (outside);
            c.limit (limit);
            Stereo input;
            input.left = whiteNoise (samples (0.3), 1u);
            input.right = whiteNoise (samples (0.3), 2u);
            const auto a = render (outside, input), b = render (limit, input);
            EXPECT_EQ (a.left, b.left) << c.name << " in " << modeNames[mode];
            EXPECT_EQ (a.right, b.right) << c.name << " in " << modeNames[mode];
            EXPECT_TRUE (allFinite (a.left));
        }
    }
}

TEST (FlangerWidth, ZeroIsMonoAndTheOutputIsWetOnly)
{
    auto p = defaultParams();
    p.stereo = 1.0f;
    p.width = 0.0f;
    const auto mono = render (p, stereoOf (whiteNoise (samples (0.5))));
    EXPECT_EQ (mono.left, mono.right);

    // A 5 ms delay without feedback: nothing of the dry input comes out before the echo.
    const auto delayed = render (staticDelay (digital, 5.0f), stereoOf (impulse (samples (0.1))));
    EXPECT_EQ (peak (delayed.left, 0, 238), 0.0f);
    EXPECT_NEAR (peak (delayed.left), 1.0f, 1.0e-6f);
}

//==============================================================================
// Lifecycle.

TEST (FlangerLifecycle, ResetReproducesTheOutputBitForBit)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        for (const int shape : { sineShape, randomShape })
        {
            auto p = defaultParams();
            p.mode = mode;
            p.shape = shape;
            p.tone = 0.6f;
            p.drive = 0.4f;
            p.feedback = -0.7f;
            p.rate = 3.0f;
            FlangerEngine engine;
            engine.setParams (p);
            engine.prepare (rate48k);

            const auto input = whiteNoise (samples (1.0), 9u);
            auto first = stereoOf (input);
            engine.process (first.left.data(), first.right.data(), static_cast<int> (first.size()));
            engine.reset();
            auto second = stereoOf (input);
            engine.process (second.left.data(), second.right.data(), static_cast<int> (second.size()));

            EXPECT_EQ (first.left, second.left) << modeNames[mode] << " shape " << shape;
            EXPECT_EQ (first.right, second.right) << modeNames[mode] << " shape " << shape;
            EXPECT_EQ (first.left, render (p, stereoOf (input)).left) << modeNames[mode] << " shape " << shape;
        }
    }
}

TEST (FlangerLifecycle, BlockSizeDoesNotChangeTheOutput)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        auto p = defaultParams();
        p.mode = mode;
        p.shape = randomShape;
        p.rate = 4.0f;
        p.tone = 0.5f;
        p.drive = 0.5f;
        Stereo input;
        input.left = whiteNoise (samples (0.5), 1u);
        input.right = whiteNoise (samples (0.5), 2u);
        const auto whole = render (p, input);
        for (const int blockSize : { 1, 7, 128 })
        {
            FlangerEngine engine;
            engine.setParams (p);
            engine.prepare (rate48k);
            auto blocks = input;
            processInBlocks (engine, blocks, blockSize);
            EXPECT_EQ (blocks.left, whole.left) << modeNames[mode] << " blocks of " << blockSize;
            EXPECT_EQ (blocks.right, whole.right) << modeNames[mode] << " blocks of " << blockSize;
        }
    }
}

TEST (FlangerLifecycle, DelayAndToneFollowTheSampleRate)
{
    for (const double sampleRate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // 5 ms is 5 ms at every rate.
        const auto echo = render (staticDelay (digital, 5.0f), stereoOf (impulse (samples (0.1, sampleRate))), sampleRate).left;
        const double expected = 0.005 * sampleRate;
        EXPECT_NEAR (echoDelay (echo, 0, 10, echo.size() - 10), expected, 0.01) << sampleRate;
        EXPECT_EQ (peak (echo, 0, static_cast<size_t> (expected) - 2), 0.0f) << sampleRate;

        // The BBD corner at tone 0 stays at 2 kHz.
        auto p = staticDelay (bbd, 2.0f);
        p.tone = 0.0f;
        const auto tone = render (p, stereoOf (sine (2000.0, sampleRate, samples (0.3, sampleRate))), sampleRate).left;
        EXPECT_NEAR (toneDb (tone, 2000.0, sampleRate, samples (0.1, sampleRate), samples (0.3, sampleRate)), -3.01, 0.1) << sampleRate;

        // The longest sweep fits the line at every rate.
        for (int mode = 0; mode < 4; ++mode)
        {
            auto heavy = defaultParams();
            heavy.mode = mode;
            heavy.manualMs = 15.0f;
            heavy.depth = 1.0f;
            heavy.rate = 10.0f;
            heavy.feedback = -0.98f;
            heavy.drive = 1.0f;
            const auto out = render (heavy, stereoOf (whiteNoise (samples (1.0, sampleRate))), sampleRate);
            EXPECT_TRUE (allFinite (out.left) && allFinite (out.right)) << modeNames[mode] << " at " << sampleRate;
            EXPECT_LE (peak (out.left), 3.5f) << modeNames[mode] << " at " << sampleRate;
        }
    }
}

//==============================================================================
// Block processing: glides, slew-limited jumps, mode changes and short taps give the same
// output whatever the host's block size.

namespace
{
// Renders with new params at the given sample positions (sorted), in host blocks of at
// most blockSize samples, cut at the changes.
Stereo renderInBlocks (const FlangerParams& first, const std::vector<std::pair<size_t, FlangerParams>>& changes, Stereo signal, int blockSize,
                       double sampleRate = rate48k)
{
    FlangerEngine engine;
    engine.setParams (first);
    engine.prepare (sampleRate);
    size_t next = 0;
    for (size_t start = 0; start < signal.size();)
    {
        if (next < changes.size() && changes[next].first == start)
            engine.setParams (changes[next++].second);
        size_t end = std::min (signal.size(), start + static_cast<size_t> (blockSize));
        if (next < changes.size())
            end = std::min (end, changes[next].first);
        engine.process (signal.left.data() + start, signal.right.data() + start, static_cast<int> (end - start));
        start = end;
    }
    return signal;
}
} // namespace

TEST (FlangerLifecycle, AutomationDoesNotDependOnBlockSize)
{
    auto a = defaultParams();
    a.mode = tape;
    a.shape = sineShape;
    a.rate = 2.0f;
    a.feedback = 0.6f;
    a.tone = 0.6f;
    auto b = a; // glides everywhere, the manual delay far enough to hit the slew limit
    b.manualMs = 12.0f;
    b.depth = 1.0f;
    b.feedback = -0.8f;
    b.tone = 0.2f;
    b.drive = 0.7f;
    b.stereo = 0.9f;
    b.width = 1.7f;
    auto c = b; // a mode change during the glides
    c.mode = barberpole;
    c.shape = randomShape;
    auto d = c;
    d.mode = bbd;
    d.feedback = 0.9f;
    d.tone = 1.0f;
    d.width = 1.0f;
    auto e = d;
    e.mode = digital;
    e.shape = triangleShape;
    e.manualMs = 0.5f;
    const std::vector<std::pair<size_t, FlangerParams>> changes = { { 3001, b }, { 7003, c }, { 12007, d }, { 16011, e } };

    Stereo input;
    input.left = sine (330.0, rate48k, samples (0.5), 0.5f);
    input.right = whiteNoise (samples (0.5), 21u, 0.5f);
    const auto reference = renderInBlocks (a, changes, input, 1);
    EXPECT_GT (rms (reference.left), 0.05);
    for (const int blockSize : { 7, 64, 128, 1000 })
    {
        const auto out = renderInBlocks (a, changes, input, blockSize);
        EXPECT_EQ (out.left, reference.left) << "blocks of " << blockSize;
        EXPECT_EQ (out.right, reference.right) << "blocks of " << blockSize;
    }
}

TEST (FlangerLifecycle, ShortTapsGiveTheSameOutputInAnyBlockSize)
{
    // The shortest manual delay at a low sample rate keeps the taps within a few samples of
    // the write head, so that only a few samples at a time can be worked out together.
    for (int mode = 0; mode < 4; ++mode)
    {
        auto p = defaultParams();
        p.mode = mode;
        p.manualMs = 0.1f;
        p.depth = 1.0f;
        p.rate = 10.0f;
        p.feedback = 0.98f;
        p.drive = 0.5f;
        p.tone = 0.4f;
        const auto input = stereoOf (whiteNoise (samples (1.0, 22050.0), 31u, 0.5f));
        const auto reference = renderInBlocks (p, {}, input, 1, 22050.0);
        const auto out = renderInBlocks (p, {}, input, 256, 22050.0);
        EXPECT_EQ (out.left, reference.left) << modeNames[mode];
        EXPECT_EQ (out.right, reference.right) << modeNames[mode];
        EXPECT_TRUE (allFinite (out.left));
    }
}

TEST (FlangerTape, FixedTapFollowsTheManualDelayThroughAGlide)
{
    // At depth 0 the swept tap sits on the fixed one; with negative feedback the two cancel
    // exactly, and keep cancelling while the manual delay glides (both slew-limited alike).
    auto p = staticDelay (tape, 1.0f);
    p.feedback = -0.5f;
    auto longer = p;
    longer.manualMs = 14.0f;
    auto shorter = p;
    shorter.manualMs = 3.0f;
    const auto out = renderInBlocks (p, { { 4000, longer }, { 20000, shorter } }, stereoOf (whiteNoise (samples (0.7))), 256);
    EXPECT_EQ (peak (out.left), 0.0f);
    EXPECT_EQ (peak (out.right), 0.0f);
}
