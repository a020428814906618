/*
 * Checks a stereo ring modulator by sending test signals through it and comparing the output with
 * closed formulas, reference renders or fixed bounds. A typical test takes a parameter preset,
 * changes the fields it is about and hands it with a signal to run, which uses a fresh engine, or
 * to runWithChange, which swaps the parameters in mid-signal. Some tests drive an engine by hand
 * to read its carrier frequency or to place several changes. Engines get setParams, prepare and
 * reset, in that order, before their first sample. Renders of the same input therefore start from
 * the same state and can be compared sample by sample, often bit for bit.
 */
#include "RingModEngine.h"

#include "DspTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

using namespace wavecask;
using namespace wavecask::test;

namespace
{

// The order of these codes matters: the out-of-range test expects mode 7 to act like am, the
// highest mode, and wave 9 like squareWave, the highest wave, while negative codes fall back to 0.
constexpr int ring = 0, am = 1;
constexpr int sineWave = 0, triangleWave = 1, squareWave = 2;

// The frame's defaults: Ring, 440 Hz sine, depth 100 %, LFO 0.5 Hz without sweep, tone off.
RingModParams defaultParams()
{
    RingModParams p;
    p.mode = ring;
    p.carrierHz = 440.0f;
    p.wave = sineWave;
    p.depth = 1.0f;
    p.lfoRate = 0.5f;
    p.lfoDepth = 0.0f;
    p.stereo = 0.0f;
    p.tone = 1.0f;
    p.drive = 0.0f;
    p.width = 1.0f;
    return p;
}

// A "busy" setting: every per-sample path of the engine is in use.
RingModParams busyParams()
{
    auto p = defaultParams();
    p.carrierHz = 700.0f;
    p.wave = squareWave;
    p.lfoRate = 3.0f;
    p.lfoDepth = 0.8f;
    p.stereo = 0.6f;
    p.tone = 0.3f;
    p.drive = 0.7f;
    // Width differs from 1 and stereo from 0 here, so a test that compares the output with the
    // plain input, or left with right, has to set those fields back first.
    p.width = 1.4f;
    return p;
}

// Prepared the way the frame does it: params first, then prepare, then reset on selection.
void prepareEngine (RingModEngine& engine, const RingModParams& p, double sampleRate)
{
    engine.setParams (p);
    engine.prepare (sampleRate);
    engine.reset();
}

// The signal is taken by value and processed in place, so callers can reuse one input for several
// runs. A new engine for each call means that two runs differ only through their arguments.
Stereo run (const RingModParams& p, Stereo signal, double sampleRate, int blockSize = 512)
{
    RingModEngine engine;
    prepareEngine (engine, p, sampleRate);
    processInBlocks (engine, signal, blockSize);
    return signal;
}

// Runs `before` for the first `changeAt` samples and `after` from there on.
Stereo runWithChange (const RingModParams& before, const RingModParams& after, size_t changeAt, Stereo signal, double sampleRate,
                      int blockSize = 512)
{
    // One engine plays both halves without a reset, so carrier phase, sweep and filter state carry
    // on across the change.
    RingModEngine engine;
    prepareEngine (engine, before, sampleRate);
    // changeAt must not exceed the signal's length, because the unsigned subtraction would wrap
    // round to a huge size. Processing the halves separately also puts a block boundary exactly at
    // changeAt, whatever the block size.
    Stereo head (changeAt), tail (signal.size() - changeAt);
    std::copy (signal.left.begin(), signal.left.begin() + static_cast<std::ptrdiff_t> (changeAt), head.left.begin());
    std::copy (signal.right.begin(), signal.right.begin() + static_cast<std::ptrdiff_t> (changeAt), head.right.begin());
    std::copy (signal.left.begin() + static_cast<std::ptrdiff_t> (changeAt), signal.left.end(), tail.left.begin());
    std::copy (signal.right.begin() + static_cast<std::ptrdiff_t> (changeAt), signal.right.end(), tail.right.begin());
    processInBlocks (engine, head, blockSize);
    engine.setParams (after);
    processInBlocks (engine, tail, blockSize);
    std::copy (head.left.begin(), head.left.end(), signal.left.begin());
    std::copy (head.right.begin(), head.right.end(), signal.right.begin());
    std::copy (tail.left.begin(), tail.left.end(), signal.left.begin() + static_cast<std::ptrdiff_t> (changeAt));
    std::copy (tail.right.begin(), tail.right.end(), signal.right.begin() + static_cast<std::ptrdiff_t> (changeAt));
    return signal;
}

// A constant input makes the modulator visible: in Ring mode at full depth the output is the
// carrier scaled by value.
Stereo dc (size_t n, float value = 1.0f) { return stereoOf (std::vector<float> (n, value)); }

// Power of each DFT bin 0..n/2 of exactly one period of a periodic signal.
std::vector<double> periodPowerSpectrum (const std::vector<float>& x)
{
    const size_t n = x.size();
    // The input is real, so bins above n/2 mirror the lower ones and are left out. 441 samples
    // give 221 bins, 0 to 220.
    std::vector<double> power (n / 2 + 1);
    for (size_t k = 0; k < power.size(); ++k)
    {
        std::complex<double> sum;
        // A direct sum works for any length, including 441, which is no power of two. Its cost
        // grows with the square of n, so it suits short periods. Taking k * i modulo n first keeps
        // the angle within one turn, which preserves precision.
        for (size_t i = 0; i < n; ++i)
            sum += static_cast<double> (x[i]) * std::polar (1.0, -2.0 * testPi * static_cast<double> (k * i % n) / static_cast<double> (n));
        // std::norm returns the squared magnitude, so an amplitude needs a square root later.
        power[k] = std::norm (sum);
    }
    return power;
}

// The energy is a plain sum of squared bin magnitudes, not scaled by the length, so it is
// meaningful only as a ratio between signals of equal length. The fundamental is a true amplitude.
struct AliasMeasure
{
    double nonHarmonicEnergy;
    double fundamental;
};

// Energy outside the odd harmonics (all that an ideal square or triangle has) of a carrier
// whose fundamental sits at fundamentalBin, and the fundamental's amplitude.
AliasMeasure measureAliasing (const std::vector<float>& onePeriod, size_t fundamentalBin)
{
    const auto power = periodPowerSpectrum (onePeriod);
    AliasMeasure m { 0.0, 0.0 };
    for (size_t k = 0; k < power.size(); ++k)
    {
        // With the fundamental at bin 31, bins 31, 93, 155 and 217 are accepted. Bin 0 and the
        // even harmonics such as 62 count as unwanted, as does a folded one: harmonic 9 belongs at
        // bin 279 and comes back at 441 - 279 = 162.
        const bool oddHarmonic = k % fundamentalBin == 0 && (k / fundamentalBin) % 2 == 1;
        if (! oddHarmonic)
            m.nonHarmonicEnergy += power[k];
    }
    // A sine of amplitude A that fits the period exactly gives a bin magnitude of A * n / 2, so
    // doubling and dividing by n recovers A.
    m.fundamental = 2.0 * std::sqrt (power[fundamentalBin]) / static_cast<double> (onePeriod.size());
    return m;
}

// t is the phase in cycles, from 0 up to but not including 1. The triangle starts at -1, crosses 0
// at 0.25 and peaks at 1 at 0.5; a wave code other than triangleWave gives the square.
double naiveCarrier (int wave, double t)
{
    if (wave == triangleWave)
        return t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t;
    return t < 0.5 ? 1.0 : -1.0;
}

} // namespace

//==============================================================================
// Carrier and sample functions

TEST (RingModCarrier, ResidualsAreContinuousAndTheRampResidualIntegratesTheStepResidual)
{
    // dt is the phase step per sample, so 0.05 means 20 samples a cycle. The edge sits at phase 0,
    // and as phase wraps at 1, values just under 1 lie just before the edge.
    const double dt = 0.05;
    // A step residual of height 2 is -1 just after the edge and +1 just before it, and 0
    // one sample away on either side.
    EXPECT_DOUBLE_EQ (polyBlep (0.0, dt), -1.0);
    EXPECT_NEAR (polyBlep (1.0 - 1e-12, dt), 1.0, 1e-9);
    EXPECT_NEAR (polyBlep (dt - 1e-12, dt), 0.0, 1e-9);
    EXPECT_NEAR (polyBlep (1.0 - dt + 1e-12, dt), 0.0, 1e-9);
    // Half a cycle from the edge the correction must be exactly 0, hence no tolerance: it may
    // touch only the samples next to an edge.
    EXPECT_EQ (polyBlep (0.5, dt), 0.0);

    // The ramp residual is continuous (1/6 at the corner from both sides, 0 one sample away),
    // and its slope in samples is half the step residual (a unit step).
    EXPECT_DOUBLE_EQ (polyBlamp (0.0, dt), 1.0 / 6.0);
    EXPECT_NEAR (polyBlamp (1.0 - 1e-12, dt), 1.0 / 6.0, 1e-9);
    EXPECT_NEAR (polyBlamp (dt - 1e-12, dt), 0.0, 1e-9);
    EXPECT_NEAR (polyBlamp (1.0 - dt + 1e-12, dt), 0.0, 1e-9);
    EXPECT_EQ (polyBlamp (0.5, dt), 0.0);

    // tau is the distance from the corner in samples. Stopping at 0.95 keeps tau + h and tau - h
    // within one sample of the corner, where the residuals are not zero.
    for (double tau = -0.95; tau < 0.95; tau += 0.05)
    {
        // The step residual jumps from +1 to -1 at the corner, so a difference taken across it
        // would match neither side.
        if (std::abs (tau) < 0.01)
            continue; // the corner itself
        const double h = 1e-6;
        // Turns a signed distance in samples into a wrapped phase: 0.5 becomes 0.025 and -0.5
        // becomes 0.975.
        const auto at = [&] (double s) { return s < 0.0 ? 1.0 + s * dt : s * dt; };
        const double slopePerSample = (polyBlamp (at (tau + h), dt) - polyBlamp (at (tau - h), dt)) / (2.0 * h);
        EXPECT_NEAR (slopePerSample, 0.5 * polyBlep (at (tau), dt), 1e-6) << "tau " << tau;
    }
}

TEST (RingModCarrier, SquareAndTriangleAreBandLimited)
{
    // 3.1 kHz at 44.1 kHz repeats exactly every 441 samples (31 cycles), so one period
    // of 441 samples splits the carrier exactly into 100 Hz bins.
    const double fs = 44100.0, carrierHz = 3100.0;
    const size_t period = 441, fundamentalBin = 31;

    struct Case
    {
        int wave;
        double idealFundamental;
        double minImprovementDb;
    };
    // The ideal values are the first Fourier coefficients of waves between -1 and 1: about 1.273
    // for the square and 0.811 for the triangle. Triangle harmonics fall with the square of their
    // number, so its naive form aliases less to begin with.
    for (const auto c : { Case { squareWave, 4.0 / testPi, 15.0 }, Case { triangleWave, 8.0 / (testPi * testPi), 12.0 } })
    {
        auto p = defaultParams();
        p.wave = c.wave;
        p.carrierHz = static_cast<float> (carrierHz);
        // Ring at full depth on a constant 1 leaves the carrier itself.
        const auto out = run (p, dc (2 * period), fs);
        // The second period is analysed, which leaves out whatever is special about the first
        // samples after a reset.
        const auto bandLimited = slice (out.left, period, 2 * period);

        std::vector<float> naive (period);
        // The index starts at the same second period as the slice. For i = 0 the argument is 441 *
        // 3100 / 44100 = 31 whole cycles, which fractionalPart reduces to phase 0.
        for (size_t i = 0; i < period; ++i)
            naive[i] = static_cast<float> (naiveCarrier (c.wave, fractionalPart (static_cast<double> (period + i) * carrierHz / fs)));

        const auto limited = measureAliasing (bandLimited, fundamentalBin);
        const auto plain = measureAliasing (naive, fundamentalBin);
        // Energies take a factor of 10 in decibels, while the amplitude ratio further down takes
        // 20.
        const double improvementDb = 10.0 * std::log10 (plain.nonHarmonicEnergy / limited.nonHarmonicEnergy);
        std::printf ("[ measure  ] %s at 3.1 kHz / 44.1 kHz: aliasing %.1f dB below the naive carrier\n",
                     c.wave == squareWave ? "square" : "triangle", improvementDb);
        // Stores the figure in GoogleTest's report under a key for each wave, so it can be
        // followed from run to run without reading the console output.
        RecordProperty (c.wave == squareWave ? "squareAliasImprovementDb" : "triangleAliasImprovementDb", std::to_string (improvementDb));

        // 15 dB means that the aliasing energy must be about 32 times smaller than that of the
        // naive square; 12 dB is about 16 times for the triangle.
        EXPECT_GE (improvementDb, c.minImprovementDb) << "wave " << c.wave;
        // Band-limiting must not cost the fundamental more than a fraction of a dB.
        EXPECT_NEAR (20.0 * std::log10 (limited.fundamental / c.idealFundamental), 0.0, 0.5) << "wave " << c.wave;
    }
}

TEST (RingModCarrier, FullDriveApproachesAHardEdgedMultiplier)
{
    // p keeps the saturating product smooth and sets its ceiling of 1 + p = 1.04 times the smaller
    // factor. Its square is handed over ready-made, so the two values must be kept in step.
    const float p = 0.04f, p2 = p * p;
    // Well above p: 1.04 * x * m / max(|x|, |m|), i.e. the smaller magnitude with the
    // product's sign. Carrier at phase 0.25 (sine 1) or 0.75 (sine -1) or scaled by x.
    struct Case
    {
        float x;
        double phase;
    };
    for (const auto c : { Case { 0.5f, 0.25 }, Case { -0.3f, 0.25 }, Case { 0.9f, 0.75 }, Case { 2.0f, 0.75 }, Case { 0.4f, 0.1 },
                          Case { -1.5f, 0.6 } })
    {
        const double m = std::sin (2.0 * testPi * c.phase);
        // For x = -1.5 at phase 0.6, m is -0.588. The product 0.882 divided by 1.5 leaves 0.588,
        // and 1.04 times that is +0.611.
        const double hardEdged = 1.04 * c.x * m / std::max (std::abs (static_cast<double> (c.x)), std::abs (m));
        const float driven = ringModSample (ring, sineWave, c.x, c.phase, 0.01, 1.0f, false, p, p2);
        EXPECT_NEAR (driven, hardEdged, 0.01 * std::abs (hardEdged)) << "x " << c.x << " phase " << c.phase;

        // The plain product is exactly x * m.
        EXPECT_NEAR (ringModSample (ring, sineWave, c.x, c.phase, 0.01, 1.0f, true, 0.0f, 0.0f), c.x * m, 1e-6);
    }

    // Never louder than (1 + p) times the smaller of the two, and finite at zero.
    for (float x = -2.0f; x <= 2.0f; x += 0.01f)
        for (double phase = 0.0; phase < 1.0; phase += 0.01)
        {
            // The grid includes x close to 0 at phase 0, where the hard-edged formula above would
            // divide by almost nothing.
            const float r = ringModSample (ring, sineWave, x, phase, 0.01, 1.0f, false, p, p2);
            const double m = std::sin (2.0 * testPi * phase);
            // ASSERT stops at the first bad point; EXPECT could print thousands of failures from
            // this grid.
            ASSERT_TRUE (std::isfinite (r));
            ASSERT_LE (std::abs (r), 1.04 * std::min (std::abs (static_cast<double> (x)), std::abs (m)) + 1e-6);
        }
}

TEST (RingModEngine, DriveMovesFromThePlainProductToAClippedProduct)
{
    const double fs = 48000.0;
    // At 100 Hz a cycle lasts 480 samples, so the run covers ten whole cycles and the crest falls
    // exactly on sample 120.
    const size_t n = 4800;
    auto p = defaultParams();
    p.carrierHz = 100.0f;
    const auto input = dc (n, 0.5f);

    // Up to 1e-4 the product is exactly plain; just above it the saturating form is
    // still indistinguishable from it.
    p.drive = 0.0f;
    const auto plain = run (p, input, fs);
    p.drive = 1.0e-4f;
    EXPECT_EQ (run (p, input, fs).left, plain.left);
    p.drive = 2.0e-4f;
    const auto barelyDriven = run (p, input, fs);
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR (barelyDriven.left[i], plain.left[i], 1e-4);

    // At full drive 0.5 times a sine carrier clips at 1.04 * 0.5 wherever |m| > 0.5.
    p.drive = 1.0f;
    const auto driven = run (p, input, fs);
    EXPECT_NEAR (peak (plain.left), 0.5f, 1e-4);
    EXPECT_NEAR (peak (driven.left), 0.52f, 0.002);
    size_t flatTop = 0, loud = 0;
    for (size_t i = 0; i < n; ++i)
        if (std::abs (plain.left[i]) > 0.4f) // |m| > 0.8
        {
            ++loud;
            flatTop += std::abs (std::abs (driven.left[i]) - 0.52f) < 0.01f ? 1 : 0;
        }
    // |sin| is above 0.8 for about 41 % of a cycle, roughly 1970 of the 4800 samples. Asking for
    // more than 1200 makes sure that the flat-top comparison is not met by an empty set.
    EXPECT_GT (loud, n / 4);
    EXPECT_EQ (flatTop, loud);
}

//==============================================================================
// Main behaviour

TEST (RingModEngine, DepthZeroPassesTheInputInEveryModeAndWave)
{
    const auto input = Stereo { stereoOf (whiteNoise (4800, 7u)) };
    for (int mode : { ring, am })
        for (int wave : { sineWave, triangleWave, squareWave })
            for (float drive : { 0.0f, 1.0f })
            {
                auto p = busyParams();
                p.mode = mode;
                p.wave = wave;
                p.drive = drive;
                p.depth = 0.0f;
                // Tone and width shape the signal whatever the depth, so both must be neutral for
                // the input to come through. Sweep and stereo stay active, since they must have no
                // effect at depth 0.
                p.tone = 1.0f;
                p.width = 1.0f;
                const auto out = run (p, input, 48000.0);
                // The comparison is exact, so a dry/wet blend that rounds even the last bit of the
                // input at depth 0 would fail.
                EXPECT_EQ (out.left, input.left) << "mode " << mode << " wave " << wave << " drive " << drive;
                EXPECT_EQ (out.right, input.right) << "mode " << mode << " wave " << wave << " drive " << drive;
            }
}

TEST (RingModEngine, AmAtFullDepthKeepsThePeakGainAtOne)
{
    const double fs = 48000.0, carrierHz = 480.0;
    const size_t n = 9600;

    auto p = defaultParams();
    p.mode = am;
    p.carrierHz = static_cast<float> (carrierHz);

    // Sine carrier: x * (1 + m) / 2, checked on a constant and on a sine input (the
    // tolerance allows for the carrier's frequency being held as a float logarithm).
    const auto x = sine (1000.0, fs, n, 0.8f);
    for (const auto& input : { dc (n, 1.0f), stereoOf (x) })
    {
        const auto out = run (p, input, fs);
        for (size_t i = 0; i < n; ++i)
        {
            // A carrier cycle is 100 samples here: at i = 25 m is 1 and the input passes at full
            // level, at i = 75 m is -1 and the output is 0.
            const double m = std::sin (2.0 * testPi * carrierHz * static_cast<double> (i) / fs);
            ASSERT_NEAR (out.left[i], input.left[i] * (1.0 + m) / 2.0, 1e-4) << i;
        }
    }

    // Any carrier: a constant 1 is modulated between 0 and at most 1.
    for (int wave : { sineWave, triangleWave, squareWave })
    {
        p.wave = wave;
        const auto out = run (p, dc (n, 1.0f), fs);
        // (1 + m) / 2 stays between 0 and 1 only while m stays between -1 and 1, so this also
        // shows that the band-limited waves do not overshoot. The lower bound on the peak below
        // rules out getting there by simply turning the level down.
        EXPECT_LE (peak (out.left), 1.0f + 1e-6f) << "wave " << wave;
        EXPECT_GT (peak (out.left), 0.99f) << "wave " << wave;
        EXPECT_GE (*std::min_element (out.left.begin(), out.left.end()), -1e-6f) << "wave " << wave;
    }
}

TEST (RingModEngine, RingProductOfTwoSinesGivesSumAndDifference)
{
    const double fs = 48000.0;
    // One second holds a whole number of cycles of 300, 700, 1000 and 1300 Hz, so these tones are
    // orthogonal over the run and do not blur each other's measurement.
    const size_t n = 48000;
    auto p = defaultParams();
    p.carrierHz = 300.0f;
    const auto out = run (p, stereoOf (sine (1000.0, fs, n)), fs);

    // sin(a) sin(b) = (cos(a - b) - cos(a + b)) / 2: half amplitude at 700 and 1300 Hz,
    // neither the input nor the carrier left over.
    EXPECT_NEAR (toneAmplitude (out.left, 700.0, fs), 0.5, 0.005);
    EXPECT_NEAR (toneAmplitude (out.left, 1300.0, fs), 0.5, 0.005);
    EXPECT_LT (toneDb (out.left, 1000.0, fs), -80.0);
    EXPECT_LT (toneDb (out.left, 300.0, fs), -80.0);
    EXPECT_EQ (out.left, out.right);
}

TEST (RingModEngine, SweepCoversFourOctavesButStaysBelowTheLimit)
{
    struct Case
    {
        double fs;
        float carrierHz;
        // The sweep reaches two octaves either way, so the range is a quarter of the carrier to
        // four times it, capped at 0.45 of the sample rate. 5000 Hz would reach 20000 Hz: the cap
        // cuts that to 19845 at 44.1 kHz and 9922.5 at 22.05 kHz, but at 96 kHz it lies at 43200
        // and does not act.
        double lowestHz, highestHz;
    };
    for (const auto c : { Case { 48000.0, 1000.0f, 250.0, 4000.0 }, Case { 44100.0, 5000.0f, 1250.0, 0.45 * 44100.0 },
                          Case { 22050.0, 5000.0f, 1250.0, 0.45 * 22050.0 }, Case { 96000.0, 5000.0f, 1250.0, 20000.0 } })
    {
        auto p = defaultParams();
        p.carrierHz = c.carrierHz;
        p.lfoDepth = 1.0f;
        p.lfoRate = 10.0f;
        RingModEngine engine;
        prepareEngine (engine, p, c.fs);

        double lowest = 1e9, highest = 0.0;
        float l = 1.0f, r = 1.0f;
        for (int i = 0; i < static_cast<int> (c.fs / 10.0) + 1; ++i) // one LFO cycle
        {
            // Single-sample blocks let lastCarrierHz be read after every sample, so the extremes
            // of the sweep are not skipped inside a block.
            engine.process (&l, &r, 1);
            lowest = std::min (lowest, engine.lastCarrierHz (0));
            highest = std::max (highest, engine.lastCarrierHz (0));
            ASSERT_LE (engine.lastCarrierHz (1), 0.45 * c.fs);
            // process writes its output over l and r, so the input has to be restored for the next
            // sample.
            l = r = 1.0f;
        }
        EXPECT_NEAR (lowest, c.lowestHz, c.lowestHz * 1e-4) << c.fs << " Hz";
        EXPECT_NEAR (highest, c.highestHz, c.highestHz * 1e-4) << c.fs << " Hz";
    }
}

TEST (RingModEngine, StereoOffsetsTheRightLfoByHalfACycleAndTheCarrierByAQuarter)
{
    const double fs = 48000.0;
    const size_t n = 4800;

    // At stereo 0 both channels use the same carrier: identical input, identical output.
    {
        auto p = busyParams();
        p.stereo = 0.0f;
        p.width = 1.0f;
        const auto out = run (p, stereoOf (whiteNoise (n, 3u)), fs);
        EXPECT_EQ (out.left, out.right);
    }

    // Stereo 1 without a sweep: 480 Hz has a 100-sample period, so the right carrier runs
    // 25 samples ahead of the left one (cosine against sine).
    {
        auto p = defaultParams();
        p.carrierHz = 480.0f;
        p.stereo = 1.0f;
        const auto out = run (p, dc (n), fs);
        for (size_t i = 0; i + 25 < n; ++i)
            ASSERT_NEAR (out.right[i], out.left[i + 25], 1e-5) << i;
        // The right carrier starts a quarter cycle in, where a sine is at its crest.
        EXPECT_NEAR (out.right[0], 1.0f, 1e-6);
    }

    // Stereo 1 with full sweep: the right LFO is inverted, so the two carriers sit at
    // reciprocal ratios around the centre, and the left follows 4^sin.
    {
        // The peak of 4000 Hz stays well below the cap of 0.45 * 48000 = 21600 Hz. A capped
        // channel would break the reciprocal relation checked below.
        const double centreHz = 1000.0, lfoHz = 2.0;
        auto p = defaultParams();
        p.carrierHz = static_cast<float> (centreHz);
        p.lfoRate = static_cast<float> (lfoHz);
        p.lfoDepth = 1.0f;
        p.stereo = 1.0f;
        RingModEngine engine;
        prepareEngine (engine, p, fs);
        // 24000 samples are exactly one cycle of the 2 Hz sweep. The input can be silence, as only
        // the carrier frequencies are read.
        for (int i = 0; i < 24000; ++i)
        {
            float l = 0.0f, r = 0.0f;
            engine.process (&l, &r, 1);
            // At i = 6000 the sine is 1, so the left carrier is at 4000 Hz and the right at 250
            // Hz; their product is 1000 squared, as at every other point of the sweep.
            const double expectedLeft = centreHz * std::pow (4.0, std::sin (2.0 * testPi * lfoHz * i / fs));
            ASSERT_NEAR (engine.lastCarrierHz (0), expectedLeft, expectedLeft * 1e-5) << i;
            ASSERT_NEAR (engine.lastCarrierHz (0) * engine.lastCarrierHz (1), centreHz * centreHz, centreHz * centreHz * 1e-5) << i;
        }
    }
}

TEST (RingModEngine, ToneFilterCornerAndOff)
{
    for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto p = defaultParams();
        p.depth = 0.0f; // the filter alone
        p.tone = 0.0f;
        const size_t n = static_cast<size_t> (fs); // one second; the first half settles
        const auto at150 = run (p, stereoOf (sine (150.0, fs, n)), fs);
        const auto at1500 = run (p, stereoOf (sine (1500.0, fs, n)), fs);
        // A first-order low-pass is 3.01 dB down at its corner and about 20 dB down a decade above
        // it. The two readings together fix both the corner at 150 Hz and the slope.
        EXPECT_NEAR (toneDb (at150.left, 150.0, fs, n / 2), -3.01, 0.1) << fs;
        EXPECT_NEAR (toneDb (at1500.left, 1500.0, fs, n / 2), -20.0, 0.6) << fs;

        // Halfway the corner is three and a half octaves up.
        p.tone = 0.5f;
        // This comes to about 1697 Hz, so the knob moves the corner by octaves and not by equal
        // steps in hertz.
        const double cornerHz = 150.0 * std::pow (2.0, 3.5);
        const auto atCorner = run (p, stereoOf (sine (cornerHz, fs, n)), fs);
        EXPECT_NEAR (toneDb (atCorner.left, cornerHz, fs, n / 2), -3.01, 0.15) << fs;
    }
    // Tone 1 (100 %) is no filter at all: covered bit for bit by the depth-0 test.
}

//==============================================================================
// Changes

TEST (RingModEngine, ModeAndWaveChangesCrossfadeLinearlyOverTenMilliseconds)
{
    struct Change
    {
        int fromMode, fromWave, toMode, toWave;
    };
    for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto c : { Change { ring, sineWave, am, sineWave }, Change { am, triangleWave, ring, squareWave },
                              Change { ring, squareWave, ring, triangleWave } })
        {
            auto from = busyParams();
            from.mode = c.fromMode;
            from.wave = c.fromWave;
            from.tone = 1.0f; // the blend is seen directly
            from.width = 1.0f;
            // Both settings share carrier, sweep and stereo, so their phases run in step and the
            // two reference renders line up with the switched one.
            auto to = from;
            to.mode = c.toMode;
            to.wave = c.toWave;

            const size_t n = static_cast<size_t> (0.1 * fs), k = n / 3;
            // The fade length is cut to whole samples: 480 at 48 kHz, but 220 at 22.05 kHz, where
            // 10 ms would be 220.5.
            const auto length = static_cast<size_t> (0.01 * fs);
            const auto input = stereoOf (sine (300.0, fs, n, 0.7f));
            const auto oldOnly = run (from, input, fs);
            const auto newOnly = run (to, input, fs);
            const auto switched = runWithChange (from, to, k, input, fs);

            for (size_t i = 0; i < k; ++i)
                ASSERT_EQ (switched.left[i], oldOnly.left[i]);
            for (size_t i = 0; i < length; ++i)
            {
                // The weights run from 1 / (length + 1) to length / (length + 1), for example
                // 1/481 to 480/481. The first faded sample already moves and the last has not
                // quite arrived, so neither end repeats a pure old or new value.
                const float w = static_cast<float> (i + 1) / static_cast<float> (length + 1);
                const float expected = oldOnly.left[k + i] + (newOnly.left[k + i] - oldOnly.left[k + i]) * w;
                ASSERT_NEAR (switched.left[k + i], expected, 1e-6) << fs << " Hz, sample " << i;
            }
            // Exact equality again: once the fade is over, the output must come from the new
            // setting alone, with no trace of the blend or of a shifted phase.
            for (size_t i = k + length; i < n; ++i)
                ASSERT_EQ (switched.left[i], newOnly.left[i]) << fs << " Hz, sample " << i;
        }
}

TEST (RingModEngine, AWaveChangeDuringACrossfadeWaitsForItToEnd)
{
    const double fs = 48000.0;
    // The first fade covers samples 1000 to 1479 and the second 1480 to 1959; from 1960 on the
    // output is the plain sine version again.
    const size_t n = 4800, k = 1000, length = 480;
    auto sineParams = defaultParams();
    sineParams.carrierHz = 220.0f;
    auto squareParams = sineParams;
    squareParams.wave = squareWave;

    const auto input = stereoOf (sine (330.0, fs, n, 0.7f));
    const auto sineOnly = run (sineParams, input, fs);
    const auto squareOnly = run (squareParams, input, fs);

    // Sine to square at k, back to sine 100 samples later (2 ms, inside the first fade).
    RingModEngine engine;
    prepareEngine (engine, sineParams, fs);
    auto out = input;
    engine.process (out.left.data(), out.right.data(), static_cast<int> (k));
    engine.setParams (squareParams);
    engine.process (out.left.data() + k, out.right.data() + k, 100);
    // This request arrives at sample 1100, in the middle of the fade. The engine has to hold it
    // back and still act on it later without another setParams call.
    engine.setParams (sineParams);
    engine.process (out.left.data() + k + 100, out.right.data() + k + 100, static_cast<int> (n - k - 100));

    const auto blend = [] (float a, float b, size_t i) { return a + (b - a) * static_cast<float> (i + 1) / static_cast<float> (length + 1); };
    for (size_t i = 0; i < length; ++i)
    {
        ASSERT_NEAR (out.left[k + i], blend (sineOnly.left[k + i], squareOnly.left[k + i], i), 1e-6) << "first fade " << i;
        // The second fade begins on the very next sample after the first, with its weights
        // starting over and no pure square sample in between.
        ASSERT_NEAR (out.left[k + length + i], blend (squareOnly.left[k + length + i], sineOnly.left[k + length + i], i), 1e-6)
            << "second fade " << i;
    }
    for (size_t i = k + 2 * length; i < n; ++i)
        ASSERT_EQ (out.left[i], sineOnly.left[i]) << i;
}

TEST (RingModEngine, ChangesAreClickFree)
{
    const double fs = 48000.0;
    const size_t n = 19200;
    Stereo input (n);
    // The channels carry different tones because a width change does nothing to two identical
    // channels.
    input.left = sine (110.0, fs, n, 0.5f);
    input.right = sine (137.0, fs, n, 0.5f);

    struct Case
    {
        const char* name;
        int fromMode;
        void (*change) (RingModParams&);
        bool hardSwitchWouldClick; // false where even an instant change is continuous
    };
    const Case cases[] = {
        { "Ring to AM", ring, [] (RingModParams& p) { p.mode = am; }, true },
        { "AM to Ring", am, [] (RingModParams& p) { p.mode = ring; }, true },
        { "sine to triangle", ring, [] (RingModParams& p) { p.wave = triangleWave; }, true },
        { "AM sine to Ring triangle", am,
          [] (RingModParams& p)
          {
              p.mode = ring;
              p.wave = triangleWave;
          },
          true },
        { "depth 1 to 0", ring, [] (RingModParams& p) { p.depth = 0.0f; }, true },
        { "drive 0 to 1", ring, [] (RingModParams& p) { p.drive = 1.0f; }, true },
        { "stereo 0 to 1", ring, [] (RingModParams& p) { p.stereo = 1.0f; }, true },
        { "width 1 to 0", ring, [] (RingModParams& p) { p.width = 0.0f; }, true },
        { "carrier 100 to 40 Hz", ring, [] (RingModParams& p) { p.carrierHz = 40.0f; }, false },
        { "sweep 0 to 1", ring, [] (RingModParams& p) { p.lfoDepth = 1.0f; }, false },
        { "tone off to 0", ring, [] (RingModParams& p) { p.tone = 0.0f; }, false },
    };

    // Separate indices allow one render at sample i to be compared with another at an earlier
    // sample j, which is the jump an instant switch would make.
    const auto difference = [] (const Stereo& a, const Stereo& b, size_t i, size_t j)
    { return std::max (std::abs (a.left[i] - b.left[j]), std::abs (a.right[i] - b.right[j])); };

    for (const auto& c : cases)
    {
        auto from = defaultParams();
        from.mode = c.fromMode;
        // A slow carrier and sweep keep the ordinary steps between samples small, so that a click
        // stands out against them.
        from.carrierHz = 100.0f;
        from.lfoRate = 0.2f;
        auto to = from;
        c.change (to);

        const auto oldOnly = run (from, input, fs);
        const auto newOnly = run (to, input, fs);
        // The largest step that either setting makes by itself, in either channel, is the
        // yardstick for a click.
        const float steady = std::max ({ maxStep (oldOnly.left), maxStep (newOnly.left), maxStep (oldOnly.right), maxStep (newOnly.right) });

        // Switch where the two settings differ most.
        size_t k = n / 4;
        // The search covers samples 4800 to 9599, which keeps k - 1 valid and leaves at least half
        // of the run for the transition to finish.
        for (size_t i = n / 4; i < n / 2; ++i)
            if (difference (newOnly, oldOnly, i, i) > difference (newOnly, oldOnly, k, k))
                k = i;
        if (c.hardSwitchWouldClick)
        {
            // A hard switch would put new sample k right after old sample k - 1. Unless that jump
            // is well above the steady steps, passing the limit below would prove nothing.
            EXPECT_GT (difference (newOnly, oldOnly, k, k - 1), 3.0f * steady) << c.name << ": the fixture cannot show a click";
        }

        const auto switched = runWithChange (from, to, k, input, fs);
        // Starting at k - 1 brings in the step from the last old sample to the first one after the
        // change, where a click would sit.
        EXPECT_LE (maxStep (switched.left, k - 1), 1.15f * steady) << c.name;
        EXPECT_LE (maxStep (switched.right, k - 1), 1.15f * steady) << c.name;
    }
}

//==============================================================================
// Robustness

TEST (RingModEngine, OutOfRangeParamsBehaveLikeTheirLimits)
{
    struct Case
    {
        const char* name;
        void (*raw) (RingModParams&);
        void (*limit) (RingModParams&);
    };
    // Together the pairs state the accepted ranges: carrier 1 to 5000 Hz, LFO rate 0.05 to 10 Hz,
    // width 0 to 2, and 0 to 1 for the other continuous settings tested.
    const Case cases[] = {
        { "mode 7", [] (RingModParams& p) { p.mode = 7; }, [] (RingModParams& p) { p.mode = am; } },
        { "mode -2", [] (RingModParams& p) { p.mode = -2; }, [] (RingModParams& p) { p.mode = ring; } },
        { "wave 9", [] (RingModParams& p) { p.wave = 9; }, [] (RingModParams& p) { p.wave = squareWave; } },
        { "wave -1", [] (RingModParams& p) { p.wave = -1; }, [] (RingModParams& p) { p.wave = sineWave; } },
        { "carrier 0 Hz", [] (RingModParams& p) { p.carrierHz = 0.0f; }, [] (RingModParams& p) { p.carrierHz = 1.0f; } },
        { "carrier 20 kHz", [] (RingModParams& p) { p.carrierHz = 20000.0f; }, [] (RingModParams& p) { p.carrierHz = 5000.0f; } },
        { "depth 1.5", [] (RingModParams& p) { p.depth = 1.5f; }, [] (RingModParams& p) { p.depth = 1.0f; } },
        { "depth -0.5", [] (RingModParams& p) { p.depth = -0.5f; }, [] (RingModParams& p) { p.depth = 0.0f; } },
        { "synced rate 266.4 Hz", [] (RingModParams& p) { p.lfoRate = 266.4f; }, [] (RingModParams& p) { p.lfoRate = 10.0f; } },
        { "rate 0", [] (RingModParams& p) { p.lfoRate = 0.0f; }, [] (RingModParams& p) { p.lfoRate = 0.05f; } },
        { "sweep 3", [] (RingModParams& p) { p.lfoDepth = 3.0f; }, [] (RingModParams& p) { p.lfoDepth = 1.0f; } },
        { "stereo 2", [] (RingModParams& p) { p.stereo = 2.0f; }, [] (RingModParams& p) { p.stereo = 1.0f; } },
        { "tone -1", [] (RingModParams& p) { p.tone = -1.0f; }, [] (RingModParams& p) { p.tone = 0.0f; } },
        { "tone 5", [] (RingModParams& p) { p.tone = 5.0f; }, [] (RingModParams& p) { p.tone = 1.0f; } },
        { "drive 4", [] (RingModParams& p) { p.drive = 4.0f; }, [] (RingModParams& p) { p.drive = 1.0f; } },
        { "width 3", [] (RingModParams& p) { p.width = 3.0f; }, [] (RingModParams& p) { p.width = 2.0f; } },
        { "width -1", [] (RingModParams& p) { p.width = -1.0f; }, [] (RingModParams& p) { p.width = 0.0f; } },
    };
    Stereo input (9600);
    input.left = whiteNoise (9600, 1u, 0.8f);
    input.right = whiteNoise (9600, 2u, 0.8f);
    for (const auto& c : cases)
    {
        // The busy preset is needed for the changes to show: with the default sweep depth of 0, a
        // wrong limit on the LFO rate would leave the output untouched.
        auto raw = busyParams();
        auto limited = busyParams();
        c.raw (raw);
        c.limit (limited);
        const auto a = run (raw, input, 48000.0);
        const auto b = run (limited, input, 48000.0);
        EXPECT_TRUE (a.left == b.left && a.right == b.right) << c.name;
        // Two infinities of the same sign compare equal, so the equality check would not notice
        // both runs overflowing alike.
        EXPECT_TRUE (allFinite (a.left) && allFinite (a.right)) << c.name;
    }
}

TEST (RingModEngine, ExtremesStayBoundedForMinutesOfNoise)
{
    const double fs = 48000.0;
    // 8.64 million samples per channel, enough for a slow build-up in the filter or phase state to
    // show.
    const size_t n = static_cast<size_t> (180.0 * fs);
    Stereo input (n);
    input.left = whiteNoise (n, 11u);
    input.right = whiteNoise (n, 12u);

    for (int mode : { ring, am })
    {
        auto p = defaultParams();
        p.mode = mode;
        p.carrierHz = 5000.0f;
        p.wave = squareWave;
        p.lfoRate = 10.0f;
        p.lfoDepth = 1.0f;
        p.stereo = 1.0f;
        p.tone = 0.0f;
        p.drive = 1.0f;
        p.width = 2.0f;
        const auto out = run (p, input, fs);
        ASSERT_TRUE (allFinite (out.left) && allFinite (out.right)) << "mode " << mode;
        // Product at most 1.04 of the input, the tone filter never overshoots, width 2 at most doubles.
        EXPECT_LE (std::max (peak (out.left), peak (out.right)), 2.0f * 1.04f) << "mode " << mode;
        // A silent output would also satisfy the peak limit, so a minimum level is required as
        // well.
        EXPECT_GT (rms (out.left), 0.01) << "mode " << mode;
    }
}

TEST (RingModEngine, SilenceAfterLoudInputDecaysToExactZeros)
{
    const double fs = 48000.0;
    // Half a second of noise is followed by one and a half seconds of silence. The zero check
    // starts at sample 48000, half a second into the silence.
    const size_t loud = 24000, n = 96000;
    Stereo input (n);
    const auto noise = whiteNoise (loud, 5u, 1.0f);
    std::copy (noise.begin(), noise.end(), input.left.begin());
    std::copy (noise.begin(), noise.end(), input.right.begin());

    for (int mode : { ring, am })
        for (float tone : { 0.0f, 0.6f, 1.0f })
        {
            auto p = busyParams();
            p.mode = mode;
            p.tone = tone;
            const auto out = run (p, input, fs);
            // A decaying filter tail passes through subnormal floats, which many processors handle
            // slowly. The whole run is checked, so the engine must cut the tail off before it gets
            // that small.
            EXPECT_FALSE (hasDenormals (out.left) || hasDenormals (out.right)) << "mode " << mode << " tone " << tone;
            // Within half a second of silence the slowest tone setting has flushed.
            EXPECT_EQ (peak (out.left, loud + 24000), 0.0f) << "mode " << mode << " tone " << tone;
            EXPECT_EQ (peak (out.right, loud + 24000), 0.0f) << "mode " << mode << " tone " << tone;
        }
}

TEST (RingModEngine, BlockSizeDoesNotChangeTheOutput)
{
    const double fs = 44100.0;
    const size_t n = 9000, changeAt = 1792; // a multiple of 1, 7 and 128
    Stereo input (n);
    input.left = whiteNoise (n, 21u, 0.7f);
    input.right = whiteNoise (n, 22u, 0.7f);
    const auto before = busyParams();
    auto after = before;
    after.mode = am;
    after.wave = triangleWave;

    // The block size exceeds both halves, so the head of 1792 samples and the tail of 7208 are
    // each processed in one call.
    const auto whole = runWithChange (before, after, changeAt, input, fs, static_cast<int> (n));
    for (int blockSize : { 1, 7, 128 })
    {
        const auto blocks = runWithChange (before, after, changeAt, input, fs, blockSize);
        // Bit equality means that smoothing, sweep and fade must advance per sample; anything
        // updated once per block would give a different result at block size 1.
        EXPECT_EQ (blocks.left, whole.left) << "block " << blockSize;
        EXPECT_EQ (blocks.right, whole.right) << "block " << blockSize;
    }
}

TEST (RingModEngine, ResetAndPrepareReproduceTheOutput)
{
    const double fs = 48000.0;
    const size_t n = 24000;
    Stereo input (n);
    input.left = whiteNoise (n, 31u, 0.7f);
    input.right = whiteNoise (n, 32u, 0.7f);
    const auto p = busyParams();

    RingModEngine engine;
    prepareEngine (engine, p, fs);
    auto first = input;
    processInBlocks (engine, first, 256);

    // Reset restarts phases, filters and the mode state.
    engine.reset();
    auto second = input;
    processInBlocks (engine, second, 256);
    EXPECT_EQ (second.left, first.left);
    EXPECT_EQ (second.right, first.right);

    // After a mode change has run, prepare starts over exactly like a fresh engine.
    auto other = p;
    other.mode = am;
    engine.setParams (other);
    auto scratch = input;
    // 24000 samples are far more than the 480 of a fade, so the engine has fully settled in AM
    // before it is prepared again.
    processInBlocks (engine, scratch, 256);
    // Going back to p asks for another mode change, and no sample is processed before prepare. If
    // that change survived, the third render would open with a fade from AM and differ from the
    // first.
    engine.setParams (p);
    engine.prepare (fs);
    engine.reset();
    auto third = input;
    processInBlocks (engine, third, 256);
    EXPECT_EQ (third.left, first.left);
    EXPECT_EQ (third.right, first.right);
}

TEST (RingModEngine, CarrierFrequencyAtEverySampleRate)
{
    for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto p = defaultParams();
        p.carrierHz = 1000.0f;
        const auto out = run (p, dc (8192), fs);
        EXPECT_NEAR (dominantFrequency (out.left, fs, 500.0, 2000.0), 1000.0, 0.5) << fs;
        // At 22.05 kHz a cycle lasts 22.05 samples, so crests mostly fall between samples. The
        // sampling points drift from cycle to cycle, and within 8192 samples some land close
        // enough to the top for this tolerance.
        EXPECT_NEAR (peak (out.left), 1.0f, 1e-3) << fs;
    }
}
