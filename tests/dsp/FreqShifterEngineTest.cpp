/*
 * Renders sines, noise, impulses, constants and silence through a frequency shifter and measures
 * levels, frequencies, echo times and sample-to-sample steps in what comes out. Many tests are a
 * single render with a fresh engine followed by measurements; the others keep one engine across
 * calls to see how it handles new parameters, a reset, silence or a long run. Two tests rebuild
 * the signal path from the Hilbert pair, the biquads and the delay line and demand sample-exact
 * equality, so order and precision of the arithmetic matter there. Engines work in place and are
 * set up with parameters first, then prepare, then reset.
 */
#include "Biquad.h"
#include "DelayLine.h"
#include "DspTestUtils.h"
#include "FreqShifterEngine.h"
#include "HilbertPair.h"
#include "Shapers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace wavecask;
using namespace wavecask::test;

namespace
{

// The parameter defaults as the block frame hands them over.
FreqShifterParams defaultParams()
{
    FreqShifterParams p;
    p.shiftHz = 3.0f;
    p.mode = 0;
    p.feedback = 0.0f;
    p.delayMs = 0.0f;
    p.lfoRate = 0.2f;
    p.lfoDepthHz = 0.0f;
    p.tone = 1.0f;
    p.width = 1.0f;
    return p;
}

// Feedback, LFO depth and filtering stay at their neutral defaults, so shift and mode alone decide
// the output. The LFO rate is nonzero but has no effect at zero depth.
FreqShifterParams shiftOnly (float shiftHz, FreqShifterMode mode)
{
    auto p = defaultParams();
    p.shiftHz = shiftHz;
    p.mode = static_cast<int> (mode);
    return p;
}

// A zero shift keeps the carrier still, so what differs from the plain chain output comes from the
// feedback loop.
FreqShifterParams withFeedback (float feedback, float delayMs)
{
    auto p = shiftOnly (0.0f, FreqShifterMode::Up);
    p.feedback = feedback;
    p.delayMs = delayMs;
    return p;
}

// A busy setting that exercises every stage: sweep, feedback, tone, width.
FreqShifterParams busyParams()
{
    // With a 200 Hz depth around a 120 Hz shift, the effective shift swings from -80 to 320 Hz and
    // so passes through zero in both directions. The values are nonzero and away from neutral
    // because limit, reset and block size errors would otherwise go unheard.
    auto p = defaultParams();
    p.shiftHz = 120.0f;
    p.mode = static_cast<int> (FreqShifterMode::Split);
    p.feedback = 0.7f;
    p.delayMs = 30.0f;
    p.lfoRate = 3.0f;
    p.lfoDepthHz = 200.0f;
    p.tone = 0.5f;
    p.width = 1.5f;
    return p;
}

void prepareEngine (FreqShifterEngine& engine, const FreqShifterParams& p, double sampleRate)
{
    // The parameters go in before prepare and reset so that rendering starts on them instead of
    // moving towards them. The echo tests depend on it: a 10 ms loop at 48 kHz must read 480
    // samples back from the first sample, while a read head slewing there from 2 would need 1912
    // samples.
    engine.setParams (p);
    engine.prepare (sampleRate);
    engine.reset();
}

// Takes the signal by value and returns the processed copy, so callers can reuse one input for
// several renders. The engine is local, so no filter, loop or carrier state carries over between
// renders.
Stereo render (const FreqShifterParams& p, double sampleRate, Stereo signal, int blockSize = 256)
{
    FreqShifterEngine engine;
    prepareEngine (engine, p, sampleRate);
    processInBlocks (engine, signal, blockSize);
    return signal;
}

size_t samplesOf (double seconds, double sampleRate) { return static_cast<size_t> (seconds * sampleRate); }

// The chains' slowest sections (a few hertz) need this long to forget a signal's start.
constexpr double settleSeconds = 0.3;

} // namespace

TEST (FreqShifterEngine, ModesMoveA1kHzSineByTheShift)
{
    // One mode and shift with the frequency a 1 kHz input should have in each channel.
    struct Case
    {
        FreqShifterMode mode;
        float shiftHz;
        double leftHz, rightHz;
    };
    // The sign of the shift and the mode combine: Down with -100 Hz equals Up with 100 Hz. Split
    // sends the left channel up and the right channel down, 1100 and 900 Hz here.
    const Case cases[] = {
        { FreqShifterMode::Up, 100.0f, 1100.0, 1100.0 },   { FreqShifterMode::Down, 100.0f, 900.0, 900.0 },
        { FreqShifterMode::Split, 100.0f, 1100.0, 900.0 }, { FreqShifterMode::Down, -100.0f, 1100.0, 1100.0 },
        { FreqShifterMode::Up, -100.0f, 900.0, 900.0 },
    };

    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto from = samplesOf (settleSeconds, rate);
        // Half a second holds whole cycles of the tones involved, 450, 500 and 550 for 900, 1000
        // and 1100 Hz, so over this window they do not leak into each other's measurement.
        const auto to = from + samplesOf (0.5, rate);
        const auto input = stereoOf (sine (1000.0, rate, to));
        for (const auto& c : cases)
        {
            const auto out = render (shiftOnly (c.shiftHz, c.mode), rate, input);
            const std::pair<const std::vector<float>*, double> channels[] = { { &out.left, c.leftHz }, { &out.right, c.rightHz } };
            for (const auto& [signal, wantedHz] : channels)
            {
                // The image mirrors the wanted tone around the 1000 Hz input: a wanted 1100 Hz has
                // its image at 2000 - 1100 = 900 Hz. In the messages below, &c - cases is the
                // index of the case.
                const double imageHz = 2000.0 - wantedHz;
                // Full level at the shifted frequency; neither the input nor the mirror image remains.
                EXPECT_NEAR (toneDb (*signal, wantedHz, rate, from, to), 0.0, 0.05) << rate << " Hz, case " << (&c - cases);
                EXPECT_LT (toneDb (*signal, imageHz, rate, from, to), -55.0) << rate << " Hz, case " << (&c - cases);
                EXPECT_LT (toneDb (*signal, 1000.0, rate, from, to), -55.0) << rate << " Hz, case " << (&c - cases);
            }
        }
    }
}

TEST (FreqShifterEngine, ShiftBelowZeroFoldsBack)
{
    // 50 Hz moved down by 100 Hz lands on -50 Hz, heard as 50 Hz.
    constexpr double rate = 48000.0;
    const auto from = samplesOf (settleSeconds, rate);
    const auto to = from + samplesOf (0.5, rate);
    const auto input = stereoOf (sine (50.0, rate, to));
    // Both settings turn the carrier the same way, once through the sign of the shift and once
    // through the mode.
    for (const auto& p : { shiftOnly (-100.0f, FreqShifterMode::Up), shiftOnly (100.0f, FreqShifterMode::Down) })
    {
        const auto out = render (p, rate, input);
        EXPECT_NEAR (dominantFrequency (out.left, rate, 20.0, 200.0, from, to), 50.0, 0.05);
        EXPECT_NEAR (toneDb (out.left, 50.0, rate, from, to), 0.0, 0.05);
        // The image would sit at 50 + 100 = 150 Hz, which the fold does not touch.
        EXPECT_LT (toneDb (out.left, 150.0, rate, from, to), -55.0);
    }
}

TEST (FreqShifterEngine, UnwantedSidebandStaysFarBelowTheWantedOne)
{
    // The rejection depends only on how close to 90 degrees the pair is at the input
    // frequency; 0.1 degree of error leaves the image about 61 dB down.
    constexpr double shiftHz = 150.0;
    constexpr int pointsPerOctave = 4;
    constexpr double lowHz = 20.0, highHz = 20000.0;
    // log2 (1000) * 4 is about 39.9, rounded up to 40 steps. The loop below includes both ends, so
    // 41 frequencies are measured.
    const int points = static_cast<int> (std::ceil (std::log2 (highHz / lowHz) * pointsPerOctave));

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // The settling time and window are longer than in the other tone tests because tones can
        // lie close together here: a 20 Hz input gives 170 Hz wanted and 130 Hz image, just 40 Hz
        // apart.
        const auto from = samplesOf (0.5, rate);
        const auto to = from + samplesOf (1.0, rate);
        // The starting value is below any level expected here, so the first point replaces it. The
        // worst case feeds the printed summary; the limit itself is asserted per frequency.
        double worstDb = -1000.0, worstHz = 0.0;
        for (int k = 0; k <= points; ++k)
        {
            const double f = lowHz * std::pow (highHz / lowHz, static_cast<double> (k) / points);
            const auto out = render (shiftOnly (static_cast<float> (shiftHz), FreqShifterMode::Up), rate, stereoOf (sine (f, rate, to)));
            const double wantedDb = toneDb (out.left, f + shiftHz, rate, from, to);
            // Below 150 Hz the difference goes negative and the image folds back, so 20 Hz is
            // checked at 130 Hz.
            const double imageDb = toneDb (out.left, std::abs (f - shiftHz), rate, from, to);
            EXPECT_NEAR (wantedDb, 0.0, 0.05) << f << " Hz at " << rate;
            // Measured relative to the wanted tone. A limit of -55 dB leaves room for a phase
            // error of about 0.2 degrees.
            EXPECT_LT (imageDb - wantedDb, -55.0) << f << " Hz at " << rate;
            if (imageDb - wantedDb > worstDb)
            {
                worstDb = imageDb - wantedDb;
                worstHz = f;
            }
        }
        std::printf ("[          ] %.0f Hz: worst unwanted sideband %.1f dB (input %.0f Hz, 20 Hz..20 kHz)\n", rate, worstDb, worstHz);
    }
}

TEST (FreqShifterEngine, ZeroShiftIsTheAllpassCopyAtFullLevel)
{
    constexpr double rate = 48000.0;
    Stereo input;
    // Different seeds per channel, so swapped or mixed channels would not match the reference.
    input.left = whiteNoise (48000, 5u, 0.5f);
    input.right = whiteNoise (48000, 6u, 0.5f);

    // Without a shift the direction of the carrier is irrelevant, so Up and Split must meet the
    // same expectation.
    for (auto mode : { FreqShifterMode::Up, FreqShifterMode::Split })
    {
        auto p = shiftOnly (0.0f, mode);
        p.lfoRate = 4.0f; // running, but without depth it moves nothing
        const auto out = render (p, rate, input);

        // Expected: the B chain of a pair on the input (plus the engine's tiny offset).
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& in = ch == 0 ? input.left : input.right;
            const auto& y = ch == 0 ? out.left : out.right;
            HilbertPair pair;
            pair.design (rate);
            pair.clear();
            float largestDifferenceFromDry = 0.0f;
            for (size_t i = 0; i < in.size(); ++i)
            {
                // The offset is added in double and the result is then rounded to float. The
                // comparison below is exact, so this has to follow the engine's arithmetic step by
                // step; the offset counts when a sample is zero or extremely small.
                const auto expected = static_cast<float> (pair.process (static_cast<double> (in[i]) + 1.0e-30).b);
                // Stops at the first mismatch, since one deviation in the recursive chain would
                // carry on into the samples after it.
                ASSERT_EQ (y[i], expected) << "sample " << i;
                largestDifferenceFromDry = std::max (largestDifferenceFromDry, std::abs (y[i] - in[i]));
            }
            // An allpass changes phase but not level, so noise keeps its RMS; the largest
            // difference below shows that the phase did change.
            EXPECT_NEAR (rms (y) / rms (in), 1.0, 0.01);
            EXPECT_GT (largestDifferenceFromDry, 0.1f); // phase-shifted, not the dry signal
        }
    }
}

TEST (FreqShifterEngine, FeedbackReturnsAfterTheDelayAndNeverSooner)
{
    // A delay setting and the sample index at which its first echo must show up, such as 10 ms *
    // 48 samples per ms = 480.
    struct Case
    {
        float delayMs;
        double sampleRate;
        size_t firstEcho;
    };
    // Delays shorter than two samples are held at two: the loop reads before it writes.
    const Case cases[] = { { 0.0f, 48000.0, 2 }, { 0.01f, 48000.0, 2 }, { 10.0f, 48000.0, 480 }, { 10.0f, 96000.0, 960 } };
    constexpr float feedback = 0.5f;

    for (const auto& c : cases)
    {
        auto p = shiftOnly (0.0f, FreqShifterMode::Up);
        p.delayMs = c.delayMs;
        // Has to be longer than the latest echo in the table, 960 samples at 96 kHz.
        const auto input = stereoOf (impulse (2000));
        // Both renders share the same delay and differ in feedback alone, so the first sample
        // where they part is the arrival of the first echo.
        const auto dry = render (p, c.sampleRate, input);
        p.feedback = feedback;
        const auto fed = render (p, c.sampleRate, input);

        size_t first = 0;
        while (first < fed.size() && fed.left[first] == dry.left[first])
            ++first;
        EXPECT_EQ (first, c.firstEcho) << c.delayMs << " ms at " << c.sampleRate;

        // The first echo is the first output sample through the first taps of the band
        // limits, saturated, scaled by the feedback and passed through the chain once more
        // (whose first impulse sample is that same value).
        const float y0 = dry.left[0];
        const float bandFirstTap = designLowOrHighPass (FreqShifterEngine::echoLowestHz, c.sampleRate, std::sqrt (0.5), false).b0
                                 * designLowOrHighPass (FreqShifterEngine::echoHighestHz, c.sampleRate, std::sqrt (0.5), true).b0;
        // If no echo arrived, first equals the length, and this stops the test before the next
        // line reads past the end.
        ASSERT_LT (first, fed.size());
        EXPECT_NEAR (fed.left[first] - dry.left[first], feedback * std::tanh (bandFirstTap * y0) * y0, 1.0e-6);
    }
}

TEST (FreqShifterEngine, DelayReadMovesAtMostAQuarterSamplePerSample)
{
    constexpr double rate = 48000.0;
    FreqShifterEngine engine;
    auto p = shiftOnly (0.0f, FreqShifterMode::Up);
    p.feedback = 0.5f;
    prepareEngine (engine, p, rate);
    EXPECT_DOUBLE_EQ (engine.currentDelaySamples(), 2.0);

    // New parameters without a prepare or reset, so the read head has to travel from 2 to 4800
    // samples instead of starting there.
    p.delayMs = 100.0f; // 4800 samples
    engine.setParams (p);
    // Processing is in place, so the output of one call is the input of the next. The values are
    // irrelevant because the test looks at the delay position.
    float l = 0.0f, r = 0.0f;
    double previous = engine.currentDelaySamples();
    double largestMove = 0.0;
    // 10000 samples at a quarter sample each cover 2500, which brings the head to 2502, still well
    // short of 4800.
    for (int i = 0; i < 10000; ++i)
    {
        engine.process (&l, &r, 1);
        largestMove = std::max (largestMove, std::abs (engine.currentDelaySamples() - previous));
        previous = engine.currentDelaySamples();
    }
    EXPECT_LE (largestMove, 0.25 + 1.0e-12);
    EXPECT_NEAR (engine.currentDelaySamples(), 2.0 + 0.25 * 10000, 1.0e-6); // slewing all the way so far

    // The remaining 2298 samples need 9192 steps at full speed; 15000 leave time to settle on the
    // target.
    for (int i = 0; i < 15000; ++i)
        engine.process (&l, &r, 1);
    EXPECT_NEAR (engine.currentDelaySamples(), 4800.0, 1.0e-3);
}

TEST (FreqShifterEngine, FullFeedbackStaysBoundedForMinutesOfNoise)
{
    struct Case
    {
        float delayMs, shiftHz, lfoDepthHz, tone;
        FreqShifterMode mode;
        float amplitude;
        double seconds;
    };
    const Case cases[] = {
        { 500.0f, 5.0f, 500.0f, 1.0f, FreqShifterMode::Up, 1.0f, 180.0 },    // the longest delay, swept hard
        { 0.0f, -300.0f, 0.0f, 1.0f, FreqShifterMode::Down, 1.0f, 30.0 },    // the shortest loop
        { 50.0f, 700.0f, 200.0f, 0.3f, FreqShifterMode::Split, 4.0f, 30.0 }, // hot input into the limiter
    };
    // One engine runs through all of a case's chunks, so its loop keeps building up, while noise
    // and checks are handled a second at a time instead of holding three minutes of audio.
    constexpr double rate = 48000.0;
    constexpr size_t chunk = 48000;

    for (const auto& c : cases)
    {
        auto p = defaultParams();
        p.feedback = 0.95f;
        p.delayMs = c.delayMs;
        p.shiftHz = c.shiftHz;
        p.lfoDepthHz = c.lfoDepthHz;
        // One sweep lasts about 3.3 seconds, so the 180 second case goes through 54 of them.
        p.lfoRate = 0.3f;
        p.tone = c.tone;
        p.mode = static_cast<int> (c.mode);
        p.width = 2.0f;

        FreqShifterEngine engine;
        prepareEngine (engine, p, rate);
        float largest = 0.0f;
        bool finite = true, denormals = false;
        double lastRms = 0.0;
        const auto chunks = static_cast<size_t> (c.seconds * rate) / chunk;
        for (size_t k = 0; k < chunks; ++k)
        {
            Stereo s;
            // Odd seeds go left and even seeds right: 1 and 2 for the first chunk, 3 and 4 for the
            // next. No noise repeats within a case.
            s.left = whiteNoise (chunk, static_cast<std::uint32_t> (2 * k + 1), c.amplitude);
            s.right = whiteNoise (chunk, static_cast<std::uint32_t> (2 * k + 2), c.amplitude);
            processInBlocks (engine, s, 512);
            largest = std::max ({ largest, peak (s.left), peak (s.right) });
            finite = finite && allFinite (s.left) && allFinite (s.right);
            denormals = denormals || hasDenormals (s.left) || hasDenormals (s.right);
            // Overwritten per chunk, so the check after the loop sees the level of the last
            // second.
            lastRms = rms (s.left);
        }
        EXPECT_TRUE (finite) << "case " << (&c - cases);
        EXPECT_FALSE (denormals) << "case " << (&c - cases);
        // 3.8 is the ceiling of the output's soft limiter, the same value the sample-exact loop
        // test passes to softLimit.
        EXPECT_LE (largest, 3.8f) << "case " << (&c - cases);
        EXPECT_GT (lastRms, 0.3) << "case " << (&c - cases); // still sounding, not choked
    }
}

TEST (FreqShifterEngine, HugeInputLeavesNoInfinityOrNaNBehind)
{
    constexpr double rate = 48000.0;
    auto p = busyParams();
    p.feedback = 0.95f;
    p.tone = 1.0f;
    FreqShifterEngine engine;
    prepareEngine (engine, p, rate);

    Stereo burst (4800);
    for (size_t i = 0; i < burst.size(); ++i)
    {
        // Neither pattern averages to zero: the left has one positive sample for two negative
        // ones, and the right's positive peaks are far smaller than its negative ones. The low end
        // is overloaded along with the top.
        burst.left[i] = (i % 3 == 0) ? FLT_MAX : -FLT_MAX;
        burst.right[i] = (i % 2 == 0) ? 1.0e30f : -FLT_MAX;
    }
    processInBlocks (engine, burst, 128);
    EXPECT_TRUE (allFinite (burst.left) && allFinite (burst.right));
    EXPECT_LE (std::max (peak (burst.left), peak (burst.right)), 3.8f);

    // Afterwards the loop drains like any other echo.
    Stereo quiet (samplesOf (20.0, rate));
    processInBlocks (engine, quiet, 512);
    EXPECT_TRUE (allFinite (quiet.left) && allFinite (quiet.right));
    // Looks at the last of the 20 seconds. By then 19 seconds of 30 ms round trips have passed,
    // about 633, and 0.95 to that power is below 1e-14.
    EXPECT_LT (peak (quiet.left, quiet.size() - 48000), 1.0e-4f);
}

TEST (FreqShifterEngine, ToneFullyOpenLeavesSignalAndLoopUnfiltered)
{
    // With the tone open and no shift, output and loop are the bare chain with the
    // band-limited, saturated echo added in front of it.
    constexpr double rate = 48000.0;
    constexpr float feedback = 0.9f;
    constexpr float delaySamples = 240.0f; // 5 ms
    auto p = shiftOnly (0.0f, FreqShifterMode::Up);
    p.feedback = feedback;
    p.delayMs = 5.0f;
    p.tone = 1.0f;
    const auto input = stereoOf (whiteNoise (48000, 9u, 0.25f));
    const auto out = render (p, rate, input);

    HilbertPair pair;
    pair.design (rate);
    pair.clear();
    DelayLine loop;
    // Sized for the longest delay setting, half a second, with some samples to spare; the reads
    // here go back 240.
    loop.prepare (static_cast<int> (0.5 * rate) + 16);
    const auto highPass = designLowOrHighPass (FreqShifterEngine::echoLowestHz, rate, std::sqrt (0.5), false);
    const auto lowPass = designLowOrHighPass (FreqShifterEngine::echoHighestHz, rate, std::sqrt (0.5), true);
    BiquadState highPassState, lowPassState;
    for (size_t i = 0; i < input.size(); ++i)
    {
        // The loop is read before the current output is pushed, so a delay of 240 returns the
        // output from 240 samples ago. Filtering comes before the saturation; swapping the two
        // would change the result.
        const float echo = lowPassState.process (lowPass, highPassState.process (highPass, loop.readCubic (delaySamples)));
        const float x = input.left[i] + std::tanh (echo) * feedback;
        const auto y = static_cast<float> (pair.process (static_cast<double> (x) + 1.0e-30).b);
        // The loop stores the value before the output limiter. Pushing the limited one would make
        // the echoes differ as soon as the limiter acts.
        loop.push (y);
        // Both channels carry the same noise, so the left one stands for both.
        ASSERT_EQ (out.left[i], softLimit (y, 3.0f, 3.8f)) << "sample " << i;
    }
}

TEST (FreqShifterEngine, ToneLowPassesBetween150HzAnd19kHz)
{
    struct Case
    {
        float tone;
        double frequency, expectedDb, tolerance;
    };
    // The corner follows 150 Hz * 2^(7 * tone). 4800 Hz is 32 times the lowest corner, five
    // octaves, hence about -30 dB. By the same rule a tone of 1 would put the corner at 19.2 kHz
    // and cost about 2 dB at 15 kHz; expecting 0 dB there shows that fully open means no filter.
    const Case cases[] = {
        { 0.0f, 150.0, -3.01, 0.1 },   // corner at 150 Hz
        { 0.0f, 4800.0, -30.0, 0.3 },  // a decade and a half above: one pole, 6 dB per octave
        { 0.5f, 1697.0, -3.01, 0.1 },  // halfway: 150 Hz * 2^3.5
        { 0.99f, 100.0, 0.0, 0.05 },   // nearly open: the bass is untouched
        { 1.0f, 15000.0, 0.0, 0.05 },  // open
    };
    constexpr double rate = 48000.0;
    const auto from = samplesOf (settleSeconds, rate);
    const auto to = from + samplesOf (0.5, rate);
    for (const auto& c : cases)
    {
        auto p = shiftOnly (0.0f, FreqShifterMode::Up);
        p.tone = c.tone;
        const auto out = render (p, rate, stereoOf (sine (c.frequency, rate, to)));
        EXPECT_NEAR (toneDb (out.left, c.frequency, rate, from, to), c.expectedDb, c.tolerance) << c.tone << ", " << c.frequency << " Hz";
    }
}

TEST (FreqShifterEngine, NewShiftGlidesIn)
{
    // A constant input lies below the chains' band, where both outputs equal it, so the
    // output traces the carrier itself: sqrt(2) cos(2 pi theta + pi/4). Counting its
    // zero crossings measures how far the carrier turned.
    constexpr double rate = 48000.0;
    constexpr double glideSeconds = 0.02;
    constexpr double newShiftHz = 1000.0;
    FreqShifterEngine engine;
    prepareEngine (engine, shiftOnly (0.0f, FreqShifterMode::Up), rate);
    std::vector<float> settle (samplesOf (1.0, rate), 1.0f), settleRight = settle;
    // One second of the constant lets the chains' start-up die away; otherwise it would add zero
    // crossings that do not come from the carrier.
    engine.process (settle.data(), settleRight.data(), static_cast<int> (settle.size()));
    EXPECT_NEAR (settle.back(), 1.0f, 1.0e-6f); // no shift: the constant passes

    // Set on the running engine, since a prepare or reset would start it at the new shift and skip
    // the glide.
    engine.setParams (shiftOnly (static_cast<float> (newShiftHz), FreqShifterMode::Up));
    std::vector<float> left (samplesOf (glideSeconds, rate), 1.0f), right = left;
    engine.process (left.data(), right.data(), static_cast<int> (left.size()));
    // A crossing is a sign change between neighbouring samples, two per carrier turn.
    int crossings = 0;
    for (size_t i = 1; i < left.size(); ++i)
        crossings += (left[i] < 0.0f) != (left[i - 1] < 0.0f) ? 1 : 0;

    // One time constant of exponential glide turns the carrier by f (T - tau (1 - 1/e)).
    const double cycles = newShiftHz * (glideSeconds - glideSeconds * (1.0 - std::exp (-1.0)));
    EXPECT_NEAR (crossings, 2.0 * cycles, 1.5);
}

TEST (FreqShifterEngine, LfoSweepsTheShiftAroundItsBase)
{
    // 1 kHz through a 500 Hz shift swept by +-100 Hz at 1 Hz: the LFO starts at zero, so
    // it peaks a quarter second in and bottoms out at three quarters.
    constexpr double rate = 48000.0;
    auto p = shiftOnly (500.0f, FreqShifterMode::Split);
    p.lfoRate = 1.0f;
    p.lfoDepthHz = 100.0f;
    const auto out = render (p, rate, stereoOf (sine (1000.0, rate, samplesOf (1.0, rate))));

    struct Case
    {
        double atSeconds, leftHz, rightHz;
    };
    // At the peak the shift is 600 Hz, so the left reads 1000 + 600 and the right 1000 - 600. At
    // the trough it is 400 Hz.
    const Case cases[] = { { 0.25, 1600.0, 400.0 }, { 0.75, 1400.0, 600.0 } };
    // The window spans 20 ms on either side of an extreme, where the sweep is nearly flat: at its
    // edges the shift has moved by less than 1 Hz, within the 2 Hz tolerance.
    const auto halfWindow = samplesOf (0.02, rate);
    for (const auto& c : cases)
    {
        const auto centre = samplesOf (c.atSeconds, rate);
        EXPECT_NEAR (dominantFrequency (out.left, rate, 1200.0, 1800.0, centre - halfWindow, centre + halfWindow), c.leftHz, 2.0);
        EXPECT_NEAR (dominantFrequency (out.right, rate, 200.0, 800.0, centre - halfWindow, centre + halfWindow), c.rightHz, 2.0);
    }
}

TEST (FreqShifterEngine, WidthZeroFoldsSplitToMono)
{
    constexpr double rate = 48000.0;
    auto p = shiftOnly (100.0f, FreqShifterMode::Split);
    p.width = 0.0f;
    const auto from = samplesOf (settleSeconds, rate);
    const auto to = from + samplesOf (0.5, rate);
    const auto out = render (p, rate, stereoOf (sine (1000.0, rate, to)));
    // Exact equality, because at zero width both channels must carry the same sum of the two
    // sides.
    EXPECT_EQ (out.left, out.right);
    // Each side's shifted tone at half level in both channels.
    EXPECT_NEAR (toneDb (out.left, 1100.0, rate, from, to), -6.02, 0.05);
    EXPECT_NEAR (toneDb (out.left, 900.0, rate, from, to), -6.02, 0.05);
}

TEST (FreqShifterEngine, OutOfRangeParamsActAsTheirLimits)
{
    // Two edits of the same parameter, one beyond its range and one exactly at the limit, that
    // must render identically. Lambdas without captures convert to these plain function pointers.
    struct Case
    {
        const char* what;
        void (*outside) (FreqShifterParams&);
        void (*limit) (FreqShifterParams&);
    };
    const Case cases[] = {
        { "shift high", [] (FreqShifterParams& q) { q.shiftHz = 5000.0f; }, [] (FreqShifterParams& q) { q.shiftHz = 2000.0f; } },
        { "shift low", [] (FreqShifterParams& q) { q.shiftHz = -5000.0f; }, [] (FreqShifterParams& q) { q.shiftHz = -2000.0f; } },
        { "mode high", [] (FreqShifterParams& q) { q.mode = 7; }, [] (FreqShifterParams& q) { q.mode = 2; } },
        { "mode low", [] (FreqShifterParams& q) { q.mode = -3; }, [] (FreqShifterParams& q) { q.mode = 0; } },
        { "feedback high", [] (FreqShifterParams& q) { q.feedback = 1.5f; }, [] (FreqShifterParams& q) { q.feedback = 0.95f; } },
        { "feedback low", [] (FreqShifterParams& q) { q.feedback = -0.5f; }, [] (FreqShifterParams& q) { q.feedback = 0.0f; } },
        { "delay high", [] (FreqShifterParams& q) { q.delayMs = 900.0f; }, [] (FreqShifterParams& q) { q.delayMs = 500.0f; } },
        { "delay low", [] (FreqShifterParams& q) { q.delayMs = -10.0f; }, [] (FreqShifterParams& q) { q.delayMs = 0.0f; } },
        { "synced rate", [] (FreqShifterParams& q) { q.lfoRate = 266.4f; }, [] (FreqShifterParams& q) { q.lfoRate = 10.0f; } },
        { "rate low", [] (FreqShifterParams& q) { q.lfoRate = 0.0f; }, [] (FreqShifterParams& q) { q.lfoRate = 0.02f; } },
        { "depth high", [] (FreqShifterParams& q) { q.lfoDepthHz = 900.0f; }, [] (FreqShifterParams& q) { q.lfoDepthHz = 500.0f; } },
        { "depth low", [] (FreqShifterParams& q) { q.lfoDepthHz = -50.0f; }, [] (FreqShifterParams& q) { q.lfoDepthHz = 0.0f; } },
        { "tone high", [] (FreqShifterParams& q) { q.tone = 1.5f; }, [] (FreqShifterParams& q) { q.tone = 1.0f; } },
        { "tone low", [] (FreqShifterParams& q) { q.tone = -1.0f; }, [] (FreqShifterParams& q) { q.tone = 0.0f; } },
        { "width high", [] (FreqShifterParams& q) { q.width = 3.0f; }, [] (FreqShifterParams& q) { q.width = 2.0f; } },
        { "width low", [] (FreqShifterParams& q) { q.width = -1.0f; }, [] (FreqShifterParams& q) { q.width = 0.0f; } },
    };

    constexpr double rate = 48000.0;
    Stereo input;
    // A 500 ms delay is 24000 samples, so the last 12000 of the 36000 contain echoes. With a
    // shorter signal the long delay would not be heard, and the case would pass whatever its
    // limit.
    input.left = whiteNoise (36000, 21u, 0.5f); // longer than the longest delay
    input.right = whiteNoise (36000, 22u, 0.5f);
    for (const auto& c : cases)
    {
        // Both start from the busy setting so that a wrong limit is audible. From the defaults,
        // the delay would be hidden by zero feedback and the LFO rate by zero depth.
        auto outside = busyParams(), limit = busyParams();
        c.outside (outside);
        c.limit (limit);
        const auto a = render (outside, rate, input);
        const auto b = render (limit, rate, input);
        EXPECT_TRUE (allFinite (a.left) && allFinite (a.right)) << c.what;
        EXPECT_TRUE (a.left == b.left && a.right == b.right) << c.what;
    }
}

TEST (FreqShifterEngine, ResetReproducesTheOutputExactly)
{
    constexpr double rate = 48000.0;
    Stereo input;
    input.left = whiteNoise (96000, 31u, 0.7f);
    input.right = whiteNoise (96000, 32u, 0.7f);

    FreqShifterEngine engine;
    prepareEngine (engine, busyParams(), rate);
    auto first = input;
    processInBlocks (engine, first, 256);
    // Just a reset, with no new prepare or parameters: it has to restore everything the first pass
    // moved, including delay contents, filter states, carrier and LFO phase.
    engine.reset();
    auto second = input;
    processInBlocks (engine, second, 256);

    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
    EXPECT_GT (rms (first.left), 0.1); // a real signal was compared
}

TEST (FreqShifterEngine, BlockSizeDoesNotChangeTheOutput)
{
    constexpr double rate = 44100.0;
    Stereo input;
    input.left = whiteNoise (30000, 41u, 0.5f);
    input.right = whiteNoise (30000, 42u, 0.5f);
    // The reference handles all 30000 samples in a single call.
    const auto whole = render (busyParams(), rate, input, static_cast<int> (input.size()));
    // 7 does not divide 30000, so that run ends on a short block of 5 samples. Anything advanced
    // once per block instead of once per sample would differ between these sizes.
    for (int blockSize : { 1, 7, 128 })
    {
        const auto blocked = render (busyParams(), rate, input, blockSize);
        EXPECT_EQ (blocked.left, whole.left) << blockSize;
        EXPECT_EQ (blocked.right, whole.right) << blockSize;
    }
}

TEST (FreqShifterEngine, SilenceAfterLoudInputDecaysWithoutDenormals)
{
    // With the tone filter in, its flush takes the output to exact zeros; open, the
    // chains' anti-denormal offset leaves a residue far below anything audible.
    struct Case
    {
        float tone;
        float ceiling;
    };
    const Case cases[] = { { 0.5f, 0.0f }, { 1.0f, 1.0e-25f } };
    for (double rate : { 44100.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            auto p = busyParams();
            p.feedback = 0.6f;
            p.delayMs = 20.0f;
            p.tone = c.tone;
            FreqShifterEngine engine;
            prepareEngine (engine, p, rate);

            Stereo loud;
            loud.left = whiteNoise (samplesOf (1.0, rate), 51u, 1.0f);
            loud.right = whiteNoise (samplesOf (1.0, rate), 52u, 1.0f);
            processInBlocks (engine, loud, 512);

            Stereo tail (samplesOf (8.0, rate));
            // The same engine goes on from the loud second, so this is the decay of its own loop.
            // Seven seconds of 20 ms trips are 350 passes at 0.6 feedback, far beyond what float
            // can represent.
            processInBlocks (engine, tail, 512);
            const auto lastSecond = tail.size() - samplesOf (1.0, rate);
            EXPECT_LE (std::max (peak (tail.left, lastSecond), peak (tail.right, lastSecond)), c.ceiling) << c.tone << " at " << rate;
            // Covers the whole tail, because denormals would turn up on the way down and not just
            // at its end.
            EXPECT_FALSE (hasDenormals (tail.left) || hasDenormals (tail.right)) << c.tone << " at " << rate;
        }
    }
}

TEST (FreqShifterEngine, ModeAndShiftChangesAreClickFree)
{
    // A mode change flips the carrier's direction but not its phase, and a new shift
    // glides, so the output has no jump at the change. (157 Hz leaves the carrier half a
    // cycle round at the change, where restarting it would jump.)
    struct Case
    {
        FreqShifterParams before, after;
    };
    // At the change, 157 Hz has run for half a second, 78.5 turns.
    const Case cases[] = {
        { shiftOnly (157.0f, FreqShifterMode::Up), shiftOnly (157.0f, FreqShifterMode::Down) },
        { shiftOnly (157.0f, FreqShifterMode::Down), shiftOnly (157.0f, FreqShifterMode::Split) },
        { shiftOnly (157.0f, FreqShifterMode::Split), shiftOnly (157.0f, FreqShifterMode::Up) },
        { shiftOnly (0.0f, FreqShifterMode::Up), shiftOnly (1000.0f, FreqShifterMode::Up) },
        { shiftOnly (1000.0f, FreqShifterMode::Up), shiftOnly (-300.0f, FreqShifterMode::Up) },
        { withFeedback (0.5f, 10.0f), withFeedback (0.5f, 40.0f) }, // the loop's read head moves, it does not jump
    };
    constexpr double rate = 48000.0;
    const auto changeAt = samplesOf (0.5, rate);
    const auto input = stereoOf (sine (440.0, rate, 2 * changeAt));

    for (const auto& c : cases)
    {
        FreqShifterEngine engine;
        prepareEngine (engine, c.before, rate);
        auto s = input;
        engine.process (s.left.data(), s.right.data(), static_cast<int> (changeAt));
        engine.setParams (c.after);
        // Carries on in the same buffers at the sample where the first call stopped, so the sine
        // itself has no break and a jump must come from the parameter change.
        engine.process (s.left.data() + changeAt, s.right.data() + changeAt, static_cast<int> (changeAt));

        const auto steadyFrom = samplesOf (settleSeconds, rate);
        // Leaves time for the slowest transition: from 10 to 40 ms the read head travels 1440
        // samples, which takes 5760 steps or 0.12 seconds at a quarter sample each.
        const auto afterGlide = changeAt + samplesOf (0.2, rate);
        for (const auto* channel : { &s.left, &s.right })
        {
            // The larger step of the two steady stretches, because the new setting may be steeper
            // by nature: 440 Hz moved up by 1000 Hz has bigger steps than before.
            const float steady = std::max (maxStep (*channel, steadyFrom, changeAt), maxStep (*channel, afterGlide));
            // Starts one sample early so that the step across the change itself is included. The 5
            // percent margin allows for ordinary variation.
            EXPECT_LE (maxStep (*channel, changeAt - 1, afterGlide), 1.05f * steady) << "case " << (&c - cases);
        }
    }
}
