#include "AutoFilterEngine.h"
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
constexpr int lowPass = 0;
constexpr int bandPass = 1;
constexpr int highPass = 2;
constexpr int wah = 3;
constexpr int slope12 = 0;
constexpr int slope24 = 1;

constexpr double fs48 = 48000.0;
constexpr size_t tick = AutoFilterEngine::controlInterval;

// Butterworth dampings of the 12 dB section and of the second 24 dB section.
constexpr float k12Butterworth = 1.414214f;
constexpr float k24Butterworth = 0.765367f;

// The parameter defaults as the block frame hands them over (percentages / 100).
AutoFilterParams defaultParams()
{
    AutoFilterParams p;
    p.type = lowPass;
    p.slope = slope12;
    p.cutoffHz = 800.0f;
    p.reso = 0.4f;
    p.rangeOct = 3.0f;
    p.lfoDepth = 0.6f;
    p.rate = 1.0f;
    p.shape = 0;
    p.envAmount = 0.0f;
    p.attackMs = 5.0f;
    p.releaseMs = 150.0f;
    p.stereo = 0.0f;
    p.drive = 0.0f;
    p.width = 1.0f;
    return p;
}

// A filter that stays put: no LFO, no envelope, no sweep range.
AutoFilterParams fixedFilter (int type, int slope, float cutoffHz, float reso)
{
    AutoFilterParams p = defaultParams();
    p.type = type;
    p.slope = slope;
    p.cutoffHz = cutoffHz;
    p.reso = reso;
    p.rangeOct = 0.0f;
    p.lfoDepth = 0.0f;
    return p;
}

// A filter swept by the LFO alone, over `range` octaves above the cutoff.
AutoFilterParams lfoSweep (int shape, float rate, float cutoffHz, float range)
{
    AutoFilterParams p = defaultParams();
    p.shape = shape;
    p.rate = rate;
    p.cutoffHz = cutoffHz;
    p.rangeOct = range;
    p.lfoDepth = 1.0f;
    return p;
}

AutoFilterEngine preparedEngine (const AutoFilterParams& p, double fs)
{
    AutoFilterEngine e;
    e.setParams (p);
    e.prepare (fs);
    return e;
}

Stereo render (AutoFilterEngine& e, Stereo signal, int blockSize = 256)
{
    processInBlocks (e, signal, blockSize);
    return signal;
}

Stereo render (const AutoFilterParams& p, const Stereo& input, double fs, int blockSize = 256)
{
    auto e = preparedEngine (p, fs);
    return render (e, input, blockSize);
}

// Renders with a parameter change just before sample `at`.
Stereo renderWithChange (const AutoFilterParams& before, const AutoFilterParams& after, size_t at, const Stereo& input, double fs)
{
    auto e = preparedEngine (before, fs);
    Stereo out = input;
    e.process (out.left.data(), out.right.data(), static_cast<int> (at));
    e.setParams (after);
    const auto rest = static_cast<int> (out.size() - at);
    e.process (out.left.data() + at, out.right.data() + at, rest);
    return out;
}

// Level of a tone in the output relative to its level in the input, dB, measured over
// the second half of the signal once the filter has settled.
double gainDb (const AutoFilterParams& p, double frequency, double fs, float amplitude = 0.001f)
{
    const auto n = static_cast<size_t> (0.5 * fs);
    const auto out = render (p, stereoOf (sine (frequency, fs, n, amplitude)), fs);
    return toneDb (out.left, frequency, fs, n / 2, n) - 20.0 * std::log10 (amplitude);
}

// log2 of the cutoff of each channel at every control tick. The engine runs one tick
// per 16-sample block; entry 0 is the cutoff set by prepare.
struct Trajectory
{
    std::vector<double> left, right; // log2 Hz
    std::vector<float> leftHz, rightHz;
};

void appendTicks (AutoFilterEngine& e, Trajectory& t, size_t numTicks, float inputLevel = 0.0f)
{
    float l[tick], r[tick];
    for (size_t k = 0; k < numTicks; ++k)
    {
        std::fill (l, l + tick, inputLevel);
        std::fill (r, r + tick, inputLevel);
        e.process (l, r, static_cast<int> (tick));
        t.leftHz.push_back (e.cutoffHz (0));
        t.rightHz.push_back (e.cutoffHz (1));
        t.left.push_back (std::log2 (t.leftHz.back()));
        t.right.push_back (std::log2 (t.rightHz.back()));
    }
}

Trajectory trajectory (const AutoFilterParams& p, double fs, size_t numTicks, float inputLevel = 0.0f)
{
    auto e = preparedEngine (p, fs);
    Trajectory t;
    appendTicks (e, t, numTicks, inputLevel);
    return t;
}

double largestTickStep (const std::vector<double>& x, size_t from, size_t to)
{
    double m = 0.0;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        m = std::max (m, std::abs (x[i] - x[i - 1]));
    return m;
}

// Ticks between successive wraps of a rising saw (where the cutoff drops back).
std::vector<size_t> sawWrapSpacings (const std::vector<double>& log2Hz)
{
    std::vector<size_t> wraps;
    for (size_t i = 1; i < log2Hz.size(); ++i)
        if (log2Hz[i] < log2Hz[i - 1] - 0.5)
            wraps.push_back (i);
    std::vector<size_t> spacings;
    for (size_t i = 1; i < wraps.size(); ++i)
        spacings.push_back (wraps[i] - wraps[i - 1]);
    return spacings;
}

// Analog Butterworth magnitude at the prewarped frequency ratio: what a trapezoidal
// (bilinear, prewarped at the cutoff) realisation gives exactly.
double butterworthDb (double frequency, double cutoffHz, double fs, int order, bool isHighPass)
{
    double ratio = std::tan (testPi * frequency / fs) / std::tan (testPi * cutoffHz / fs);
    if (isHighPass)
        ratio = 1.0 / ratio;
    return -10.0 * std::log10 (1.0 + std::pow (ratio, 2 * order));
}

// Normalised second-order band-pass at quality q, prewarped.
double bandPassDb (double frequency, double centreHz, double fs, double q)
{
    const double ratio = std::tan (testPi * frequency / fs) / std::tan (testPi * centreHz / fs);
    const double detune = ratio - 1.0 / ratio;
    return -10.0 * std::log10 (1.0 + q * q * detune * detune);
}

std::vector<float> noiseWithTone (size_t n, double fs, std::uint32_t seed)
{
    auto x = whiteNoise (n, seed, 0.1f);
    const auto s = sine (700.0, fs, n, 0.3f);
    for (size_t i = 0; i < n; ++i)
        x[i] += s[i];
    return x;
}
} // namespace

//==============================================================================
TEST (AutoFilterDamping, RisesFromButterworthToQ20ThenTurnsNegative)
{
    struct Case
    {
        float k0, reso, expected;
    };
    const Case cases[] = {
        { k12Butterworth, 0.0f, k12Butterworth }, { k24Butterworth, 0.0f, k24Butterworth }, // Butterworth at 0
        { k12Butterworth, 0.9f, 0.05f },          { k24Butterworth, 0.9f, 0.05f },          // Q 20 at the knee
        { k12Butterworth, 0.95f, -0.015f },       { k12Butterworth, 1.0f, -0.08f },         // negative past it
    };
    for (const auto& c : cases)
        EXPECT_NEAR (AutoFilterEngine::resonanceDamping (c.k0, c.reso), c.expected, 1.0e-5f) << "k0 " << c.k0 << " reso " << c.reso;

    // Monotonic and continuous through the knee.
    float previous = AutoFilterEngine::resonanceDamping (k12Butterworth, 0.0f);
    for (int i = 1; i <= 1000; ++i)
    {
        const float k = AutoFilterEngine::resonanceDamping (k12Butterworth, static_cast<float> (i) / 1000.0f);
        EXPECT_LT (k, previous) << "reso " << i / 1000.0f;
        EXPECT_LT (previous - k, 0.01f) << "reso " << i / 1000.0f;
        previous = k;
    }
}

//==============================================================================
TEST (AutoFilterResponse, ResonanceZeroIsButterworthAtEverySampleRate)
{
    struct Case
    {
        int type, slope;
        double frequencyRatio; // of the cutoff
    };
    const Case cases[] = {
        { lowPass, slope12, 1.0 },  { lowPass, slope12, 2.0 },  { lowPass, slope24, 1.0 },  { lowPass, slope24, 2.0 },
        { highPass, slope12, 1.0 }, { highPass, slope12, 0.5 }, { highPass, slope24, 1.0 }, { highPass, slope24, 0.5 },
    };
    constexpr double cutoffHz = 1000.0;
    for (const double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto& c : cases)
        {
            const double f = cutoffHz * c.frequencyRatio;
            const double expected = butterworthDb (f, cutoffHz, fs, c.slope == slope24 ? 4 : 2, c.type == highPass);
            EXPECT_NEAR (gainDb (fixedFilter (c.type, c.slope, static_cast<float> (cutoffHz), 0.0f), f, fs), expected, 0.05)
                << "fs " << fs << " type " << c.type << " slope " << c.slope << " at " << f << " Hz";
        }

    // The point of the 24 dB slope: about 12 dB more rejection an octave above the cutoff.
    const double lp12 = gainDb (fixedFilter (lowPass, slope12, 1000.0f, 0.0f), 2000.0, fs48);
    const double lp24 = gainDb (fixedFilter (lowPass, slope24, 1000.0f, 0.0f), 2000.0, fs48);
    EXPECT_NEAR (lp12 - lp24, butterworthDb (2000.0, 1000.0, fs48, 2, false) - butterworthDb (2000.0, 1000.0, fs48, 4, false), 0.05);
    EXPECT_NEAR (lp12 - lp24, 11.9, 0.1);
}

TEST (AutoFilterResponse, BandPassGainAtTheCentreIsMaxOfQuarterAndDamping)
{
    constexpr double centreHz = 1000.0;
    for (const int slope : { slope12, slope24 })
        for (const float reso : { 0.0f, 0.4f, 0.7f, 0.85f, 0.9f })
        {
            const float k = AutoFilterEngine::resonanceDamping (slope == slope24 ? k24Butterworth : k12Butterworth, reso);
            // Unity while the damping is at least 0.25, then a peak of 0.25 / k.
            const double expected = 20.0 * std::log10 (std::max (0.25f, k) / k);
            EXPECT_NEAR (gainDb (fixedFilter (bandPass, slope, static_cast<float> (centreHz), reso), centreHz, fs48), expected, 0.05)
                << "slope " << slope << " reso " << reso;
        }
    EXPECT_NEAR (gainDb (fixedFilter (bandPass, slope12, 1000.0f, 0.9f), 1000.0, fs48), 20.0 * std::log10 (0.25 / 0.05), 0.05);
}

TEST (AutoFilterResponse, WahIsANarrowBandPassWithSixDbPeakWhateverTheSlope)
{
    for (const float reso : { 0.0f, 0.5f, 1.0f })
    {
        const auto p = fixedFilter (wah, slope12, 935.0f, reso);
        const double centreHz = preparedEngine (p, fs48).cutoffHz (0);
        const double q = 13.0 * reso + 2.0;
        EXPECT_NEAR (gainDb (p, centreHz, fs48), 20.0 * std::log10 (2.0), 0.05) << "reso " << reso;
        for (const double ratio : { 0.5, 1.25, 2.0 })
            EXPECT_NEAR (gainDb (p, centreHz * ratio, fs48), 20.0 * std::log10 (2.0) + bandPassDb (centreHz * ratio, centreHz, fs48, q),
                         0.1)
                << "reso " << reso << " at " << ratio << " x centre";
    }

    // The slope has no effect on "Wah": the outputs are identical sample for sample.
    auto p = defaultParams();
    p.type = wah;
    p.reso = 0.7f;
    p.rate = 3.0f;
    p.envAmount = 0.5f;
    const auto input = stereoOf (noiseWithTone (48000, fs48, 5u));
    const auto out12 = render (p, input, fs48);
    p.slope = slope24;
    const auto out24 = render (p, input, fs48);
    EXPECT_EQ (out12.left, out24.left);
    EXPECT_EQ (out12.right, out24.right);
}

TEST (AutoFilterResponse, DriveBoostsQuietInputAndSaturatesLoudInput)
{
    struct Case
    {
        float drive;
        double quietGain; // small-signal slope of x + (tanh(f x) / sqrt(f) - x) drive, f = 6 drive + 1
        double loudPeak;  // the same curve at x = 1
    };
    const Case cases[] = { { 0.0f, 1.0, 1.0 },
                           { 0.5f, 1.5, 0.5 * 1.0 + 0.5 * std::tanh (4.0) / 2.0 },
                           { 1.0f, std::sqrt (7.0), std::tanh (7.0) / std::sqrt (7.0) } };
    for (const auto& c : cases)
    {
        auto p = fixedFilter (lowPass, slope12, 18000.0f, 0.0f);
        p.drive = c.drive;
        EXPECT_NEAR (gainDb (p, 50.0, fs48), 20.0 * std::log10 (c.quietGain), 0.02) << "drive " << c.drive;

        // A slow full-scale sine through a wide-open filter shows the drive curve's peak.
        const auto out = render (p, stereoOf (sine (20.0, fs48, 48000, 1.0f)), fs48);
        EXPECT_NEAR (peak (out.left, 24000), c.loudPeak, 0.01) << "drive " << c.drive;
    }
}

TEST (AutoFilterResponse, OutputLimiterCapsHotSignalsSoftly)
{
    // A slow sine at 3x full scale through a wide-open filter: identity up to 2, then
    // a tanh knee towards 3.5.
    const auto p = fixedFilter (lowPass, slope12, 18000.0f, 0.0f);
    const auto out = render (p, stereoOf (sine (20.0, fs48, 48000, 3.0f)), fs48);
    EXPECT_NEAR (peak (out.left, 24000), 2.0 + 1.5 * std::tanh (1.0 / 1.5), 0.005);
    const auto moderate = render (p, stereoOf (sine (20.0, fs48, 48000, 1.9f)), fs48);
    EXPECT_NEAR (peak (moderate.left, 24000), 1.9, 0.005);
}

//==============================================================================
TEST (AutoFilterSweep, RangeZeroHoldsTheCutoffWhateverTheModulation)
{
    auto p = lfoSweep (2, 40.0f, 1000.0f, 0.0f);
    p.envAmount = 1.0f;
    p.stereo = 0.3f;
    const auto t = trajectory (p, fs48, 3000, 1.0f);
    for (size_t i = 0; i < t.left.size(); ++i)
    {
        ASSERT_EQ (t.left[i], t.left[0]) << "tick " << i;
        ASSERT_EQ (t.right[i], t.left[0]) << "tick " << i;
    }
    EXPECT_NEAR (std::exp2 (t.left[0]), 1000.0, 1.0e-3);
}

TEST (AutoFilterSweep, FullDepthSweepsFromTheCutoffUpByTheRange)
{
    // Triangle starts at -1: the sweep starts at the cutoff itself; stereo 0.5 puts the
    // right channel at the top.
    auto p = lfoSweep (1, 2.0f, 500.0f, 3.0f);
    p.stereo = 0.5f;
    const auto t = trajectory (p, fs48, 3000); // two periods
    EXPECT_NEAR (std::exp2 (t.left[0]), 500.0, 0.01);
    EXPECT_NEAR (std::exp2 (t.right[0]), 4000.0, 0.1);
    for (const auto* side : { &t.left, &t.right })
    {
        EXPECT_NEAR (std::exp2 (*std::min_element (side->begin(), side->end())), 500.0, 0.01);
        EXPECT_NEAR (std::exp2 (*std::max_element (side->begin(), side->end())), 4000.0, 0.1);
    }
    // Half a period on, the channels have swapped ends.
    EXPECT_NEAR (std::exp2 (t.left[750]), 4000.0, 0.1);
    EXPECT_NEAR (std::exp2 (t.right[750]), 500.0, 0.01);
}

TEST (AutoFilterSweep, RateZeroFreezesAndSyncedRatesAreClampedTo40Hz)
{
    // Frozen sine at phase 0: half the sweep, 500 Hz * 2^(3 / 2).
    const auto frozen = trajectory (lfoSweep (0, 0.0f, 500.0f, 3.0f), fs48, 3000);
    for (const double v : frozen.left)
        ASSERT_EQ (v, frozen.left[0]);
    EXPECT_NEAR (std::exp2 (frozen.left[0]), 500.0 * std::pow (2.0, 1.5), 0.01);

    // A rising saw wraps once per period: controlRate / rate ticks.
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        const double controlRate = fs / static_cast<double> (tick);
        for (const float rate : { 2.0f, 40.0f })
        {
            const auto spacings =
                sawWrapSpacings (trajectory (lfoSweep (3, rate, 200.0f, 4.0f), fs, static_cast<size_t> (controlRate * 1.2)).left);
            ASSERT_FALSE (spacings.empty());
            for (const size_t s : spacings)
                EXPECT_NEAR (static_cast<double> (s), controlRate / rate, 1.0) << "fs " << fs << " rate " << rate;
        }
    }

    // 266.4 Hz (999 BPM, 1/64) runs exactly as 40 Hz.
    const auto at40 = trajectory (lfoSweep (3, 40.0f, 200.0f, 4.0f), fs48, 1000);
    const auto synced = trajectory (lfoSweep (3, 266.4f, 200.0f, 4.0f), fs48, 1000);
    EXPECT_EQ (synced.left, at40.left);
    EXPECT_EQ (sawWrapSpacings (synced.left).front(), 75u);
}

TEST (AutoFilterSweep, EnvelopeSweepsUpOrDownByItsSaturatingShare)
{
    // A sustained full-scale input drives the follower to 1: envTerm = (1 - e^-3) amount.
    const double envShare = 1.0 - std::exp (-3.0);
    for (const float amount : { -1.0f, -0.5f, 0.5f, 1.0f })
    {
        auto p = fixedFilter (lowPass, slope12, 2000.0f, 0.4f);
        p.rangeOct = 2.0f;
        p.envAmount = amount;
        p.attackMs = 1.0f;
        p.drive = 1.0f; // the follower hears the input before the drive squashes it
        const auto t = trajectory (p, fs48, 1000, 1.0f);
        EXPECT_NEAR ((t.left.back() - std::log2 (2000.0)) / 2.0, envShare * amount, 1.0e-4) << "amount " << amount;
    }

    // Follower timing: 1 - 1/e of the way after the attack time, 1/e left after the release time.
    auto p = fixedFilter (lowPass, slope12, 2000.0f, 0.4f);
    p.rangeOct = 1.0f;
    p.envAmount = 1.0f;
    p.attackMs = 10.0f;
    p.releaseMs = 100.0f;
    auto e = preparedEngine (p, fs48);
    const auto envelopeAt = [] (const Trajectory& t) { return -std::log (1.0 - (t.left.back() - std::log2 (2000.0))) / 3.0; };
    // The latest tick of n 16-sample blocks sees the follower after 16 (n - 1) + 1 samples.
    const auto samplesSeen = [] (size_t blocks) { return static_cast<double> (16 * (blocks - 1) + 1); };
    Trajectory t;
    appendTicks (e, t, 30, 1.0f); // 10 ms
    EXPECT_NEAR (envelopeAt (t), 1.0 - std::exp (-samplesSeen (30) / 480.0), 1.0e-4);
    appendTicks (e, t, 570, 1.0f); // settle at full scale
    EXPECT_NEAR (envelopeAt (t), 1.0, 1.0e-4);
    appendTicks (e, t, 300, 0.0f); // 100 ms of silence
    EXPECT_NEAR (envelopeAt (t), std::exp (-samplesSeen (300) / 4800.0), 1.0e-4);
}

TEST (AutoFilterSweep, CutoffStaysBetween20HzAnd18kHzAndClearOfNyquist)
{
    struct Case
    {
        const char* name;
        AutoFilterParams params;
        float inputLevel;
        bool reachesTop;
    };
    auto up = lfoSweep (2, 40.0f, 18000.0f, 6.0f);
    up.envAmount = 1.0f;
    up.stereo = 0.5f;
    auto down = lfoSweep (4, 3.0f, 20.0f, 6.0f);
    down.lfoDepth = 0.0f;
    down.envAmount = -1.0f;
    auto sweepAll = lfoSweep (1, 40.0f, 20.0f, 6.0f);
    sweepAll.envAmount = 1.0f;
    const Case cases[] = { { "up", up, 2.0f, true }, { "down", down, 2.0f, false }, { "whole band", sweepAll, 0.5f, true } };

    for (const double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto& c : cases)
        {
            const double ceilingHz = std::min (18000.0, 0.45 * fs);
            const auto t = trajectory (c.params, fs, 4000, c.inputLevel);
            for (const auto* side : { &t.leftHz, &t.rightHz })
            {
                const double top = *std::max_element (side->begin(), side->end());
                const double bottom = *std::min_element (side->begin(), side->end());
                EXPECT_LE (top, ceilingHz) << c.name << " at " << fs;
                EXPECT_GE (bottom, 20.0) << c.name << " at " << fs;
                if (c.reachesTop)
                    EXPECT_NEAR (top, ceilingHz, ceilingHz * 1.0e-5) << c.name << " at " << fs;
                else
                    EXPECT_NEAR (bottom, 20.0, 1.0e-3) << c.name << " at " << fs;
            }
        }
}

TEST (AutoFilterSweep, WahKeepsItsCutoffInTheVocalRange)
{
    // 2^(9.869 +- 1.418): about 350 Hz..2.5 kHz, reached at the extremes of the sweep.
    const double lowHz = std::exp2 (9.869 - 0.5 * std::log2 (7.142857));
    const double highHz = std::exp2 (9.869 + 0.5 * std::log2 (7.142857));
    double lowest = 1.0e9, highest = 0.0;
    for (const float cutoff : { 20.0f, 400.0f, 935.0f, 5000.0f, 18000.0f })
        for (const float envAmount : { -1.0f, 0.0f, 1.0f })
        {
            auto p = lfoSweep (1, 20.0f, cutoff, 6.0f);
            p.type = wah;
            p.slope = slope24;
            p.envAmount = envAmount;
            const auto t = trajectory (p, fs48, 600, 1.0f);
            for (const double v : t.left)
            {
                lowest = std::min (lowest, std::exp2 (v));
                highest = std::max (highest, std::exp2 (v));
            }
        }
    EXPECT_GE (lowest, lowHz * 0.999);
    EXPECT_LE (highest, highHz * 1.001);
    EXPECT_NEAR (lowest, lowHz, 5.0);
    EXPECT_NEAR (highest, highHz, 25.0);
    EXPECT_NEAR (lowHz, 350.0, 1.0);
    EXPECT_NEAR (highHz, 2500.0, 2.0);
}

//==============================================================================
TEST (AutoFilterChanges, TypeAndSlopeMorphWithA15msTimeConstant)
{
    // With the 12 dB sections running whatever the weights, a morph is the exact blend
    // (1 - w) old + w new of the two steady responses, w = 1 - exp(-t / 15 ms).
    struct Case
    {
        int fromType, fromSlope, toType, toSlope;
    };
    const Case cases[] = { { lowPass, slope12, highPass, slope12 },
                           { bandPass, slope12, lowPass, slope12 },
                           { lowPass, slope12, lowPass, slope24 },
                           { highPass, slope24, highPass, slope12 } };
    const size_t n = 14400;
    const size_t at = 4800;
    const auto input = stereoOf (noiseWithTone (n, fs48, 9u));
    const double pole = std::exp (-1.0 / (0.015 * fs48));

    for (const auto& c : cases)
    {
        const auto from = fixedFilter (c.fromType, c.fromSlope, 1200.0f, 0.5f);
        const auto to = fixedFilter (c.toType, c.toSlope, 1200.0f, 0.5f);
        const auto a = render (from, input, fs48);
        const auto b = render (to, input, fs48);
        const auto changed = renderWithChange (from, to, at, input, fs48);

        for (const size_t m : { 48u, 720u, 2160u }) // 1, 15 and 45 ms after the change
        {
            // Least-squares fit of w over a short window, against the same fit of the
            // exact weight curve.
            double num = 0.0, den = 0.0, expected = 0.0;
            for (size_t i = at + m - 12; i < at + m + 12; ++i)
            {
                const double d = b.left[i] - a.left[i];
                num += (changed.left[i] - a.left[i]) * d;
                den += d * d;
                expected += (1.0 - std::pow (pole, static_cast<double> (i - at + 1))) * d * d;
            }
            EXPECT_NEAR (num / den, expected / den, 1.0e-4)
                << c.fromType << "/" << c.fromSlope << " -> " << c.toType << "/" << c.toSlope << " at " << m;
        }
    }
}

TEST (AutoFilterChanges, TypeAndSlopeChangesAreClickFree)
{
    struct Case
    {
        int fromType, fromSlope, toType, toSlope;
    };
    const Case cases[] = { { lowPass, slope12, bandPass, slope12 }, { bandPass, slope12, highPass, slope12 },
                           { lowPass, slope12, highPass, slope24 }, { lowPass, slope24, wah, slope24 },
                           { wah, slope12, highPass, slope12 },     { highPass, slope24, lowPass, slope12 },
                           { lowPass, slope12, lowPass, slope24 } };
    const size_t n = 19200;
    const size_t at = 9600;
    const auto input = stereoOf (sine (300.0, fs48, n, 0.5f));

    for (const auto& c : cases)
    {
        const auto from = fixedFilter (c.fromType, c.fromSlope, 1000.0f, 0.5f);
        const auto to = fixedFilter (c.toType, c.toSlope, 1000.0f, 0.5f);
        const auto a = render (from, input, fs48);
        const auto b = render (to, input, fs48);
        const auto changed = renderWithChange (from, to, at, input, fs48);
        const float steady = std::max (maxStep (a.left, at - 4800, at), maxStep (b.left, at, n));

        // A hard switch somewhere in a period would jump by far more than playback steps.
        float hardJump = 0.0f;
        for (size_t i = at; i < at + 160; ++i)
            hardJump = std::max (hardJump, std::abs (b.left[i] - a.left[i - 1]));
        EXPECT_GT (hardJump, 3.0f * steady);

        EXPECT_LT (maxStep (changed.left, at - 1, n), 1.1f * steady)
            << c.fromType << "/" << c.fromSlope << " -> " << c.toType << "/" << c.toSlope;
        // Once the morph has settled the output is the new response.
        EXPECT_NEAR (peak (changed.left, n - 4800, n), peak (b.left, n - 4800, n), 1.0e-3f);
    }
}

TEST (AutoFilterChanges, CutoffGlidesAt15msAndEveryGlideArrivesExactly)
{
    // The cutoff moves in log2 Hz by one 15 ms step per control tick, and lands exactly.
    const auto from = fixedFilter (lowPass, slope12, 500.0f, 0.4f);
    auto to = from;
    to.cutoffHz = 2000.0f;
    auto e = preparedEngine (from, fs48);
    float l[2 * tick] = {}, r[2 * tick] = {};
    e.process (l, r, static_cast<int> (tick)); // the next block starts with a tick
    e.setParams (to);
    Trajectory t;
    appendTicks (e, t, 3000);
    const double pole = std::exp (-1.0 / (0.015 * fs48 / static_cast<double> (tick)));
    for (const size_t k : { 0u, 10u, 45u, 99u })
    {
        const double expected =
            std::log2 (2000.0) + (std::log2 (500.0) - std::log2 (2000.0)) * std::pow (pole, static_cast<double> (k + 1));
        EXPECT_NEAR (t.left[k], expected, 1.0e-5) << "tick " << k;
    }
    EXPECT_EQ (t.leftHz.back(), preparedEngine (to, fs48).cutoffHz (0));

    // Type weights and width land exactly too: once they have, a morphed engine plays
    // the new setting bit for bit (its 12 dB section ran the same all along).
    auto wideLowPass = fixedFilter (lowPass, slope12, 1000.0f, 0.6f);
    wideLowPass.width = 1.6f;
    const auto highPassAtOne = fixedFilter (highPass, slope12, 1000.0f, 0.6f);
    auto morphed = preparedEngine (wideLowPass, fs48);
    morphed.setParams (highPassAtOne);
    auto steady = preparedEngine (highPassAtOne, fs48);
    const auto input = stereoOf (whiteNoise (48000, 23u, 0.5f));
    const auto morphedOut = render (morphed, input);
    const auto steadyOut = render (steady, input);
    EXPECT_NE (morphedOut.left[100], steadyOut.left[100]);
    EXPECT_EQ (slice (morphedOut.left, 24000, 48000), slice (steadyOut.left, 24000, 48000));
    EXPECT_EQ (slice (morphedOut.right, 24000, 48000), slice (steadyOut.right, 24000, 48000));
}

TEST (AutoFilterChanges, ShapeChangesCrossfadeOver20ms)
{
    // Sine to Square part-way up the sweep: the sweep position blends linearly from the
    // old waveform to the new one over 20 ms of control ticks, then is the new one exactly.
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        const auto fadeTicks = static_cast<size_t> (0.02 * fs / static_cast<double> (tick));
        const size_t switchTick = 400;
        const size_t ticks = switchTick + 2 * fadeTicks;
        const auto sinePath = trajectory (lfoSweep (0, 1.0f, 200.0f, 4.0f), fs, ticks);
        const auto squarePath = trajectory (lfoSweep (2, 1.0f, 200.0f, 4.0f), fs, ticks);

        auto e = preparedEngine (lfoSweep (0, 1.0f, 200.0f, 4.0f), fs);
        Trajectory t;
        appendTicks (e, t, switchTick);
        e.setParams (lfoSweep (2, 1.0f, 200.0f, 4.0f));
        appendTicks (e, t, ticks - switchTick);

        for (size_t i = switchTick; i < ticks; ++i)
        {
            const double xf = std::min (1.0, static_cast<double> (i - switchTick) / static_cast<double> (fadeTicks));
            EXPECT_NEAR (t.left[i], sinePath.left[i] + (squarePath.left[i] - sinePath.left[i]) * xf, 1.0e-5)
                << "fs " << fs << " tick " << i;
        }
        EXPECT_EQ (t.left.back(), squarePath.left.back());
        // The square is far from the sine here, so a cut would have jumped.
        EXPECT_GT (std::abs (squarePath.left[switchTick] - sinePath.left[switchTick]), 0.3);
        EXPECT_LT (largestTickStep (t.left, switchTick - 1, ticks), 0.05) << "fs " << fs;
    }
}

TEST (AutoFilterChanges, LeavingRandomShapeContinuesFromTheRandomValue)
{
    // Sine -> Random -> Sine: the second fade must start from the random value that
    // was playing, not from a waveform nobody heard.
    const auto sweep = [] (int shape) { return lfoSweep (shape, 5.0f, 200.0f, 4.0f); };
    const auto lfoOf = [] (double log2Hz) { return 2.0 * (log2Hz - std::log2 (200.0)) / 4.0 - 1.0; };

    auto e = preparedEngine (sweep (0), fs48);
    Trajectory t;
    appendTicks (e, t, 300);
    e.setParams (sweep (5));
    appendTicks (e, t, 1200);
    while (std::abs (lfoOf (t.left.back())) < 0.5 && t.left.size() < 20000)
        appendTicks (e, t, 1);
    ASSERT_GT (std::abs (lfoOf (t.left.back())), 0.5);

    // Steady Random playback moves the LFO by at most about 0.1 per tick (a glide of
    // 30 ticks plus the fade); a cut to the stale value would move it by over 0.5.
    const size_t switchTick = t.left.size();
    e.setParams (sweep (0));
    appendTicks (e, t, 100);
    double largestLfoStep = 0.0;
    for (size_t i = switchTick; i < t.left.size(); ++i)
        largestLfoStep = std::max (largestLfoStep, std::abs (lfoOf (t.left[i]) - lfoOf (t.left[i - 1])));
    EXPECT_LT (largestLfoStep, 0.15);
}

//==============================================================================
TEST (AutoFilterStability, ExtremeResonanceAndDriveStayBoundedForMinutesOfNoise)
{
    struct Case
    {
        const char* name;
        int type, slope;
        float reso, drive, inputAmplitude;
    };
    const Case cases[] = { { "low-pass 24 dB", lowPass, slope24, 1.0f, 1.0f, 1.0f },
                           { "band-pass 12 dB", bandPass, slope12, 0.95f, 1.0f, 1.0f },
                           { "high-pass 24 dB hot", highPass, slope24, 1.0f, 0.0f, 4.0f },
                           { "wah", wah, slope12, 1.0f, 1.0f, 1.0f } };
    for (const auto& c : cases)
    {
        auto p = lfoSweep (2, 7.0f, 60.0f, 6.0f);
        p.type = c.type;
        p.slope = c.slope;
        p.reso = c.reso;
        p.drive = c.drive;
        p.envAmount = 1.0f;
        p.stereo = 0.25f;
        auto e = preparedEngine (p, fs48);

        constexpr int blockSize = 512;
        const auto blocks = static_cast<int> (180.0 * fs48 / blockSize);
        std::uint32_t seed = 42u;
        std::vector<float> l (blockSize), r (blockSize);
        float highest = 0.0f;
        bool finite = true;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                l[static_cast<size_t> (i)] = c.inputAmplitude * (static_cast<float> (seed >> 8) * (2.0f / 16777216.0f) - 1.0f);
                seed = seed * 1664525u + 1013904223u;
                r[static_cast<size_t> (i)] = c.inputAmplitude * (static_cast<float> (seed >> 8) * (2.0f / 16777216.0f) - 1.0f);
            }
            e.process (l.data(), r.data(), blockSize);
            finite = finite && allFinite (l) && allFinite (r);
            highest = std::max ({ highest, peak (l), peak (r) });
        }
        EXPECT_TRUE (finite) << c.name;
        EXPECT_LE (highest, 3.5f) << c.name;
        EXPECT_GT (highest, 0.1f) << c.name;
    }
}

TEST (AutoFilterStability, PastTheKneeTheFilterSingsAtItsCutoffWithBoundedLevel)
{
    // Negative damping: once excited, the section keeps oscillating near the cutoff, its
    // level held by the amplitude-dependent damping; unexcited it stays silent.
    for (const int slope : { slope12, slope24 })
    {
        const auto p = fixedFilter (lowPass, slope, 800.0f, 1.0f);
        auto e = preparedEngine (p, fs48);
        const auto silentStart = render (e, Stereo (4800));
        EXPECT_EQ (peak (silentStart.left), 0.0f);

        render (e, stereoOf (whiteNoise (4800, 31u, 0.5f)));
        const auto ringing = render (e, Stereo (static_cast<size_t> (5.0 * fs48)));
        const size_t lastPart = ringing.size() - 9600; // the last 200 ms
        EXPECT_NEAR (dominantFrequency (ringing.left, fs48, 400.0, 1600.0, lastPart), 800.0, 40.0) << "slope " << slope;
        EXPECT_GT (peak (ringing.left, lastPart), 0.5f) << "slope " << slope;
        EXPECT_LT (peak (ringing.left, lastPart), 2.0f) << "slope " << slope;
    }
}

TEST (AutoFilterStability, SilenceAfterLoudInputDecaysToExactZeros)
{
    struct Case
    {
        const char* name;
        AutoFilterParams params;
    };
    auto resonant = defaultParams();
    resonant.slope = slope24;
    resonant.reso = 0.9f;
    resonant.drive = 1.0f;
    resonant.envAmount = -1.0f;
    auto wahCase = defaultParams();
    wahCase.type = wah;
    wahCase.reso = 1.0f;
    auto bright = lfoSweep (0, 3.0f, 18000.0f, 0.0f);
    bright.type = highPass;
    const Case cases[] = {
        { "defaults", defaultParams() }, { "resonant 24 dB", resonant }, { "wah", wahCase }, { "high-pass at 18 kHz", bright }
    };

    for (const double fs : { 44100.0, 96000.0 })
        for (const auto& c : cases)
        {
            const auto loud = static_cast<size_t> (fs);
            Stereo signal (static_cast<size_t> (4.0 * fs));
            const auto noise = whiteNoise (loud, 3u, 2.0f);
            std::copy (noise.begin(), noise.end(), signal.left.begin());
            std::copy (noise.rbegin(), noise.rend(), signal.right.begin());
            const auto out = render (c.params, signal, fs);
            EXPECT_FALSE (hasDenormals (out.left) || hasDenormals (out.right)) << c.name << " at " << fs;
            EXPECT_EQ (peak (out.left, out.size() - loud), 0.0f) << c.name << " at " << fs;
            EXPECT_EQ (peak (out.right, out.size() - loud), 0.0f) << c.name << " at " << fs;
        }
}

//==============================================================================
TEST (AutoFilterTiming, ResetReproducesTheOutputExactly)
{
    auto p = lfoSweep (5, 6.0f, 300.0f, 4.0f); // Random shape
    p.reso = 0.7f;
    p.envAmount = -0.6f;
    p.stereo = 0.3f;
    p.drive = 0.5f;
    p.width = 1.4f;
    const auto input = stereoOf (noiseWithTone (96000, fs48, 11u));
    auto e = preparedEngine (p, fs48);
    const auto first = render (e, input);
    e.setParams (fixedFilter (highPass, slope24, 5000.0f, 1.0f)); // something else in between
    render (e, input);
    e.setParams (p);
    e.reset();
    const auto second = render (e, input);
    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
    EXPECT_GT (rms (first.left), 0.01);
}

TEST (AutoFilterTiming, StartsAtItsSettingsWithoutAGlide)
{
    // Right after prepare the filter already sits at its cutoff, resonance and type: an
    // impulse at the first sample rings exactly as one arriving much later.
    auto p = fixedFilter (bandPass, slope24, 700.0f, 0.8f);
    p.drive = 0.4f;
    p.width = 0.5f;
    const size_t later = 4800, length = 2400;
    const auto first = render (p, stereoOf (impulse (length, 0, 0.5f)), fs48);
    const auto delayed = render (p, stereoOf (impulse (later + length, later, 0.5f)), fs48);
    EXPECT_EQ (first.left, slice (delayed.left, later, later + length));
    EXPECT_GT (peak (first.left), 0.001f);
}

TEST (AutoFilterTiming, BlockSizeDoesNotChangeTheOutput)
{
    auto p = defaultParams();
    p.rate = 4.0f;
    p.envAmount = 0.7f;
    p.stereo = 0.25f;
    p.slope = slope24;
    p.drive = 0.3f;
    const auto input = stereoOf (noiseWithTone (20000, fs48, 13u));
    const auto whole = render (p, input, fs48, static_cast<int> (input.size()));
    for (const int blockSize : { 1, 7, 128 })
    {
        const auto blocks = render (p, input, fs48, blockSize);
        EXPECT_EQ (blocks.left, whole.left) << "block " << blockSize;
        EXPECT_EQ (blocks.right, whole.right) << "block " << blockSize;
    }
}

TEST (AutoFilterTiming, WidthZeroIsMonoAndWidthOneLeavesTheStereoSweep)
{
    auto p = lfoSweep (1, 2.0f, 300.0f, 4.0f);
    p.stereo = 0.5f;
    const auto input = stereoOf (whiteNoise (24000, 17u, 0.5f));
    const auto wide = render (p, input, fs48);
    // Early on the left filter sits near 300 Hz and the right one near 4.8 kHz.
    EXPECT_GT (rms (wide.right, 0, 2400) / rms (wide.left, 0, 2400), 2.0);
    p.width = 0.0f;
    const auto mono = render (p, input, fs48);
    EXPECT_EQ (mono.left, mono.right);
}
