/*
 * Checks a two-output filter from the outside, by feeding it signals and comparing what comes out.
 * The first two tests share one path: a cosine runs through a new pair, the settling part is
 * dropped, and each output is reduced to one complex amplitude whose angle and size give phase
 * lead and gain. The last test works on raw samples instead and compares two runs of the same
 * noise.
 */
#include "DspTestUtils.h"
#include "HilbertPair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

using namespace wavecask;
using namespace wavecask::test;

namespace
{

struct PairResponse
{
    double phaseLeadDegrees = 0.0; // how far B leads A
    // The test cosine has amplitude 1, so an output's measured amplitude is its gain directly.
    double gainA = 0.0;
    double gainB = 0.0;
};

// Hann-windowed complex amplitude of one frequency (phase relative to a cosine at n = 0).
std::complex<double> phasorOf (const std::vector<double>& x, double frequency, double sampleRate, size_t from)
{
    // At least two samples must remain after from: the window divides by n - 1.
    const size_t n = x.size() - from;
    std::complex<double> sum {};
    double windowSum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * testPi * static_cast<double> (i) / static_cast<double> (n - 1));
        // Counting from the start of x, not of the window, keeps the phase tied to n = 0 wherever
        // the measurement begins.
        const double phase = 2.0 * testPi * frequency * static_cast<double> (from + i) / sampleRate;
        sum += w * x[from + i] * std::polar (1.0, -phase);
        windowSum += w;
    }
    // A real cosine puts only half its amplitude at the positive frequency, hence the 2; dividing
    // by windowSum removes the window's own gain.
    return 2.0 * sum / windowSum;
}

// Runs a freshly designed pair on a unit cosine and measures both outputs once the
// slowest section (a few hertz) has settled.
PairResponse measurePair (double frequency, double sampleRate)
{
    constexpr double settleSeconds = 0.3;
    // 5 Hz gets 2 s and 20 Hz gets 0.5 s; from 50 Hz up the 0.2 s minimum applies.
    const double windowSeconds = std::max (0.2, 10.0 / frequency); // at least ten cycles
    const auto settle = static_cast<size_t> (settleSeconds * sampleRate);
    const auto total = settle + static_cast<size_t> (windowSeconds * sampleRate);

    HilbertPair pair;
    pair.design (sampleRate);
    pair.clear();
    std::vector<double> a (total), b (total);
    for (size_t i = 0; i < total; ++i)
    {
        const auto out = pair.process (std::cos (2.0 * testPi * frequency * static_cast<double> (i) / sampleRate));
        a[i] = out.a;
        b[i] = out.b;
    }

    const auto pa = phasorOf (a, frequency, sampleRate, settle);
    const auto pb = phasorOf (b, frequency, sampleRate, settle);
    PairResponse r;
    // Dividing the phasors subtracts their angles, so phase shift common to both outputs cancels.
    // The result is wrapped to ±180 degrees, well away from the expected 90.
    r.phaseLeadDegrees = std::arg (pb / pa) * 180.0 / testPi;
    r.gainA = std::abs (pa);
    r.gainB = std::abs (pb);
    return r;
}

} // namespace

TEST (HilbertPair, OutputsStayInQuadratureAcrossTheBand)
{
    struct Case
    {
        double sampleRate, lowHz, highHz;
    };
    // At 22.05 kHz the band ends just below Nyquist.
    const Case cases[] = { { 44100.0, 20.0, 20000.0 }, { 48000.0, 20.0, 20000.0 }, { 96000.0, 20.0, 20000.0 },
                           { 192000.0, 20.0, 20000.0 }, { 22050.0, 20.0, 10000.0 } };
    constexpr int pointsPerOctave = 6;

    for (const auto& c : cases)
    {
        // 20 Hz to 20 kHz is about 9.97 octaves, giving 59.8 rounded up to 60 steps, so 61 tones.
        const int points = static_cast<int> (std::ceil (std::log2 (c.highHz / c.lowHz) * pointsPerOctave));
        double worstDegrees = 0.0, worstHz = 0.0;
        for (int k = 0; k <= points; ++k)
        {
            // Equal frequency ratios between tones; k = 0 and k = points land on the band edges.
            const double f = c.lowHz * std::pow (c.highHz / c.lowHz, static_cast<double> (k) / points);
            const auto r = measurePair (f, c.sampleRate);
            EXPECT_NEAR (r.phaseLeadDegrees, 90.0, 0.11) << f << " Hz at " << c.sampleRate;
            // Allpass chains: both outputs keep the input level.
            EXPECT_NEAR (r.gainA, 1.0, 1.0e-4) << f << " Hz at " << c.sampleRate;
            EXPECT_NEAR (r.gainB, 1.0, 1.0e-4) << f << " Hz at " << c.sampleRate;
            if (std::abs (r.phaseLeadDegrees - 90.0) > worstDegrees)
            {
                worstDegrees = std::abs (r.phaseLeadDegrees - 90.0);
                worstHz = f;
            }
        }
        std::printf ("[          ] %.0f Hz: worst quadrature error %.4f deg at %.0f Hz (%.0f..%.0f Hz)\n", c.sampleRate, worstDegrees,
                     worstHz, c.lowHz, c.highHz);
    }
}

TEST (HilbertPair, QuadratureFadesBelowTheBand)
{
    // The lowest sections sit near 5 Hz at every rate, so the deep bass loses quadrature
    // the same way whatever the rate.
    struct Case
    {
        double frequency, expectedDegrees, tolerance;
    };
    // The lead is already 3.2 degrees short of 90 at 10 Hz and 21.4 short at 5 Hz. One expected
    // value serves both rates, which is what ties the fade to hertz rather than to the sample
    // rate.
    const Case cases[] = { { 10.0, 86.8, 0.3 }, { 5.0, 68.6, 0.6 } };
    for (double rate : { 44100.0, 96000.0 })
        for (const auto& c : cases)
            EXPECT_NEAR (measurePair (c.frequency, rate).phaseLeadDegrees, c.expectedDegrees, c.tolerance)
                << c.frequency << " Hz at " << rate;
}

TEST (HilbertPair, ClearRestartsExactly)
{
    const auto noise = whiteNoise (4096, 77u);
    HilbertPair pair;
    pair.design (48000.0);

    // The pair is captured by reference, so its state carries over from one run to the next unless
    // cleared.
    auto run = [&pair, &noise]
    {
        std::vector<double> out;
        for (float x : noise)
        {
            const auto o = pair.process (x);
            out.push_back (o.a);
            out.push_back (o.b);
        }
        return out;
    };

    pair.clear();
    const auto first = run();
    pair.clear();
    const auto second = run();
    // Compared without tolerance: state left from the first run that reached the outputs would
    // make the vectors differ.
    EXPECT_EQ (first, second);
}
