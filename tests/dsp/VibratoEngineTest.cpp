/*
 * Drives a VibratoEngine with synthetic signals and checks its delay, pitch, stereo image,
 * filtering and repeatability from the audio it returns and a few of its getters. A typical case
 * builds a VibratoParams, lets makeEngine turn it into a prepared engine, streams a signal through
 * in blocks, and skips the opening stretch before judging the result. Two measuring tools carry
 * most of the modulation checks: a ramp that exposes the read position sample by sample, and
 * zero-crossing spacing that gives pitch. An engine keeps its state between calls, so a case
 * either continues one engine on purpose or makes a new one for an independent measurement. Exact
 * equality is used where the signal path should be bit-identical, and tolerances where rounding or
 * random movement enters.
 */
#include "VibratoEngine.h"

#include "DspTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

using namespace wavecask;
using namespace wavecask::test;

namespace
{

constexpr int clean = 0;
constexpr int tape = 1;
constexpr int bbd = 2;

// VibratoParams takes the shape as a number, so the enum values are converted once here and the
// case tables can hold plain ints.
constexpr int sineShape = static_cast<int> (LfoShape::Sine);
constexpr int triangleShape = static_cast<int> (LfoShape::Triangle);
constexpr int randomShape = static_cast<int> (LfoShape::Random);

const char* typeName (int type) { return type == clean ? "Clean" : (type == tape ? "Tape" : "BBD"); }

// The plug-in's defaults as the block frame hands them over.
VibratoParams defaultParams()
{
    VibratoParams p;
    p.type = clean;
    p.rate = 5.0f;
    p.depthCents = 25.0f;
    p.shape = sineShape;
    p.drift = 0.0f;
    p.stereo = 0.0f;
    p.tone = 1.0f;
    p.width = 1.0f;
    return p;
}

// Zero depth removes the periodic sweep, and drift is zero from the defaults as well, so the read
// position stands still until a case raises drift. That isolates filtering, saturation, drift and
// flutter from the vibrato itself.
VibratoParams staticParams (int type)
{
    auto p = defaultParams();
    p.type = type;
    p.depthCents = 0.0f;
    return p;
}

// As the frame does it: params first, then prepare.
VibratoEngine makeEngine (const VibratoParams& p, double sampleRate)
{
    // Because the parameters are in place before prepare, the engine starts at its targets instead
    // of gliding towards them. ExcursionFollowsDepthAndRateUpToSixPercentOfTheSampleRate relies on
    // this when it reads the excursion before any audio has run.
    VibratoEngine engine;
    engine.setParams (p);
    engine.prepare (sampleRate);
    return engine;
}

// The cast truncates, so a fractional count loses its remainder: 0.05 s at 22050 Hz is 1102.5 and
// becomes 1102. The duration must not be negative, since the result is unsigned.
size_t samplesFor (double seconds, double sampleRate) { return static_cast<size_t> (seconds * sampleRate); }

// The signal is taken by value and processed in place, so the caller's copy stays untouched and
// can feed another engine. The engine is taken by reference and carries its delay line, phases and
// glides into the next call.
Stereo runStereo (VibratoEngine& engine, Stereo signal, int blockSize = 256)
{
    processInBlocks (engine, signal, blockSize);
    return signal;
}

// Both channels receive the same samples, so any difference between the outputs comes from the
// engine's stereo, drift or random movement and not from the input.
Stereo run (VibratoEngine& engine, const std::vector<float>& both, int blockSize = 256)
{
    return runStereo (engine, stereoOf (both), blockSize);
}

// An octave is 1200 cents, so a ratio of 2 gives 1200 and 0.5 gives -1200. The ratio must be
// positive for the logarithm to be finite.
double cents (double ratio) { return 1200.0 * std::log2 (ratio); }

// A straight line through a fractional delay comes out shifted by exactly the delay
// (Catmull-Rom reproduces straight lines), so a ramp reveals the read position of every
// sample. The ramp crosses zero at zeroAt, where float resolution is finest.
struct DelayTrack
{
    // One delay in samples per input sample, held as double because the differences of interest
    // are small fractions of a sample.
    std::vector<double> left, right;
};

// Only meaningful while the signal path is linear and unfiltered: the ramp reaches values far
// beyond full scale, so the BBD stage would bend it, and a tone below 1 would smear it. The
// callers therefore use clean or tape at full tone. They also discard the first half second, where
// the read position can still lie before the start of the ramp.
DelayTrack measureDelays (VibratoEngine& engine, size_t total, size_t zeroAt)
{
    // A power of two, so dividing by it later adds no rounding. Float resolution still sets a
    // limit far from zeroAt: 480000 samples away the ramp is 468.75, where neighbouring floats are
    // 2^-15 apart, which is 1/32 of a sample of delay. Callers put zeroAt in the middle of the
    // stretch they analyse to keep that error small at both ends.
    constexpr double slope = 1.0 / 1024.0;
    Stereo ramp (total);
    for (size_t i = 0; i < total; ++i)
        ramp.left[i] = ramp.right[i] = static_cast<float> ((static_cast<double> (i) - static_cast<double> (zeroAt)) * slope);
    const auto out = runStereo (engine, ramp);

    DelayTrack track;
    track.left.resize (total);
    track.right.resize (total);
    for (size_t i = 0; i < total; ++i)
    {
        // With a delay of d samples the output is (position - d) * slope, so dividing by the slope
        // and subtracting from position leaves d. At position 100 with an output of 52 / 1024 the
        // delay is 100 - 52 = 48 samples.
        const double position = static_cast<double> (i) - static_cast<double> (zeroAt);
        track.left[i] = position - out.left[i] / slope;
        track.right[i] = position - out.right[i] / slope;
    }
    return track;
}

// Takes the half-open range from, to, so the sample at to is left out. Both must lie within x and
// from must not exceed to.
std::vector<double> slice (const std::vector<double>& x, size_t from, size_t to) { return { x.begin() + static_cast<std::ptrdiff_t> (from), x.begin() + static_cast<std::ptrdiff_t> (to) }; }

// The iterator is dereferenced without a check, so x must hold at least one element; the same goes
// for minOf.
double maxOf (const std::vector<double>& x) { return *std::max_element (x.begin(), x.end()); }
double minOf (const std::vector<double>& x) { return *std::min_element (x.begin(), x.end()); }

// The offset is subtracted in double before narrowing. Removing the large constant part of a delay
// first leaves the float its full precision for the small movement around it.
std::vector<float> asFloats (const std::vector<double>& x, double offset)
{
    std::vector<float> out (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<float> (x[i] - offset);
    return out;
}

// Instantaneous pitch of a sine, as the ratio output / input frequency, one value per
// period, from the spacing of rising zero crossings (linearly interpolated).
struct PitchRange
{
    // The extremes start inverted so that the first measured period replaces both. If fewer than
    // two crossings are found they keep these values, and the comparisons in the callers fail
    // instead of passing by accident.
    double highestCents = -1.0e9, lowestCents = 1.0e9;
};

PitchRange measurePitch (const std::vector<float>& y, double inputHz, double sampleRate, size_t from)
{
    PitchRange range;
    // Negative means no crossing seen yet. A real crossing lies at or after sample from, so it
    // can't be mistaken for this marker.
    double lastCrossing = -1.0;
    for (size_t i = from + 1; i < y.size(); ++i)
    {
        // The strict test on the previous sample and the inclusive one on the current sample make
        // a sample of exactly 0 count once, on arrival. They also guarantee that the two values
        // differ, so the interpolation below can't divide by zero.
        if (! (y[i - 1] < 0.0f && y[i] >= 0.0f))
            continue;
        // The fraction is how far the line from the negative sample has risen when it meets zero.
        // For -0.2 followed by 0.3 it is -0.2 / -0.5 = 0.4, placing the crossing 0.4 samples after
        // index i - 1. Without it a 48-sample period could be off by a whole sample, or about 36
        // cents.
        const double crossing = static_cast<double> (i - 1) + y[i - 1] / (y[i - 1] - y[i]);
        if (lastCrossing >= 0.0)
        {
            const double c = cents (sampleRate / (crossing - lastCrossing) / inputHz);
            range.highestCents = std::max (range.highestCents, c);
            range.lowestCents = std::min (range.lowestCents, c);
        }
        lastCrossing = crossing;
    }
    return range;
}

// White noise of any length without holding it all: one-second chunks of fresh noise.
template <typename Visit>
void streamNoise (VibratoEngine& engine, double sampleRate, double seconds, Visit visit)
{
    const auto chunk = samplesFor (1.0, sampleRate);
    // A fractional duration is cut to whole seconds, so 2.9 would run two chunks.
    const auto chunks = static_cast<int> (seconds);
    for (int k = 0; k < chunks; ++k)
    {
        Stereo s;
        // Left takes the even seeds and right the odd ones, so no chunk repeats another and the
        // channels don't share a sequence. Fixed seeds keep the run repeatable.
        s.left = whiteNoise (chunk, 1000u + 2u * static_cast<std::uint32_t> (k));
        s.right = whiteNoise (chunk, 1001u + 2u * static_cast<std::uint32_t> (k));
        processInBlocks (engine, s, 512);
        // The visitor sees the processed chunk, because processInBlocks has overwritten s. The
        // chunk is gone afterwards, so the visitor must extract what it needs now.
        visit (s);
    }
}

} // namespace

//==============================================================================
// The unmodulated delay

TEST (VibratoEngine, ZeroDepthIsAPureDelayOfAboutOneMillisecond)
{
    struct Case { double sampleRate; size_t baseDelay; };
    // One millisecond rounded to whole samples, but never less than 3: at 2000 Hz a millisecond is
    // only 2 samples and the expected delay is still 3. At 22050 Hz, 22.05 rounds to 22.
    for (auto c : { Case { 2000.0, 3 }, Case { 22050.0, 22 }, Case { 44100.0, 44 }, Case { 48000.0, 48 }, Case { 96000.0, 96 }, Case { 192000.0, 192 } })
    {
        for (int type : { clean, tape, bbd })
        {
            SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << typeName (type));
            auto p = staticParams (type);
            p.shape = randomShape; // the random sources run but must not move the head
            p.stereo = 0.3f;
            auto engine = makeEngine (p, c.sampleRate);

            constexpr size_t at = 1000;
            const auto out = run (engine, impulse (at + 2000, at));
            const auto arrival = at + c.baseDelay;
            for (const auto* channel : { &out.left, &out.right })
            {
                // Nothing may come out early, in any type. This catches a read position that
                // wanders ahead of the base delay as well as interpolation spilling into earlier
                // samples.
                EXPECT_EQ (peak (*channel, 0, arrival), 0.0f);
                if (type == bbd)
                {
                    EXPECT_NE ((*channel)[arrival], 0.0f); // filtered, but it arrives on time
                }
                else
                {
                    // Exact comparison works because the delay is a whole number of samples, where
                    // the interpolation returns the stored sample itself. With tone at 1 neither
                    // clean nor tape filters the signal, so a single unscaled impulse must remain.
                    EXPECT_EQ (*channel, impulse (at + 2000, arrival));
                }
            }
        }
    }
}

TEST (VibratoEngine, DelaySettlesAtExactlyBaseDelayAfterDepthAndDriftReturnToZero)
{
    constexpr double fs = 44100.0;
    // BBD is left out because its filters are always in the path and would spread the impulse over
    // several samples.
    for (int type : { clean, tape })
    {
        SCOPED_TRACE (typeName (type));
        auto p = defaultParams();
        p.type = type;
        p.depthCents = 60.0f;
        p.drift = 0.7f;
        p.stereo = 0.5f;
        auto engine = makeEngine (p, fs);
        // Gets the sweep and drift moving first, so that the later return to zero is a real glide
        // and not just the starting state.
        run (engine, whiteNoise (samplesFor (1.0, fs)));

        p.depthCents = 0.0f;
        p.drift = 0.0f;
        engine.setParams (p);
        // The silence does two jobs: it gives the glides time to land and it flushes the noise
        // from the delay line, so the impulse that follows is measured alone.
        run (engine, std::vector<float> (samplesFor (2.0, fs), 0.0f));
        EXPECT_EQ (engine.excursionSamples(), 0.0f);

        // The impulse goes in at 100 and must come out at 144, 44 samples later, which is one
        // millisecond at 44.1 kHz. A glide that stopped just short of zero would leave a
        // fractional delay and break the equality.
        const auto out = run (engine, impulse (1000, 100));
        EXPECT_EQ (out.left, impulse (1000, 144));
        EXPECT_EQ (out.right, impulse (1000, 144));
    }
}

//==============================================================================
// Pitch and excursion

TEST (VibratoEngine, PitchDeviationMatchesTheSetCents)
{
    struct Case { double sampleRate; int shape; float centsSet; float rateHz; double carrierHz; };
    for (auto c : { Case { 48000.0, sineShape, 25.0f, 5.0f, 1000.0 }, Case { 44100.0, triangleShape, 25.0f, 5.0f, 1000.0 },
                    Case { 96000.0, sineShape, 50.0f, 2.0f, 1500.0 }, Case { 48000.0, sineShape, 100.0f, 6.0f, 1000.0 },
                    Case { 22050.0, triangleShape, 10.0f, 0.5f, 500.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, shape " << c.shape << ", " << c.centsSet << " ct at " << c.rateHz << " Hz");
        auto p = defaultParams();
        p.shape = c.shape;
        p.depthCents = c.centsSet;
        p.rate = c.rateHz;
        auto engine = makeEngine (p, c.sampleRate);

        // After 0.3 s of settling, two full sweep cycles follow, so both pitch extremes occur in
        // the measured part whatever the starting phase. At 0.5 Hz that makes 4.3 s.
        const double seconds = 0.3 + 2.0 / c.rateHz;
        const auto out = run (engine, sine (c.carrierHz, c.sampleRate, samplesFor (seconds, c.sampleRate), 0.5f));
        const auto pitch = measurePitch (out.left, c.carrierHz, c.sampleRate, samplesFor (0.3, c.sampleRate));

        // The pitch swings evenly around the input's: up and down by the set cents.
        const double tolerance = 0.04 * c.centsSet + 0.1;
        EXPECT_NEAR (pitch.highestCents, c.centsSet, tolerance);
        EXPECT_NEAR (pitch.lowestCents, -c.centsSet, tolerance);
        // A delay changing by at most s per sample gives ratios of 1 + s and 1 - s, which are not
        // symmetric in cents. For 100 cents s is about 0.0578, so the ideal extremes are about
        // +97.3 and -103.1. Half their distance is about 100.2, which cancels the skew, so this
        // check can be held to 0.3 while the single sides need 4.1.
        EXPECT_NEAR (0.5 * (pitch.highestCents - pitch.lowestCents), c.centsSet, 0.3);
    }
}

TEST (VibratoEngine, ExcursionFollowsDepthAndRateUpToSixPercentOfTheSampleRate)
{
    struct Case { double sampleRate; int shape; float centsSet; float rateHz; float excursion; };
    // The uncapped sine values equal half of 2^(c/1200) - 2^(-c/1200), times the sample rate, over
    // 2 pi times the LFO rate: for 25 cents at 5 Hz, 0.0144411 * 48000 / 31.4159 = 22.064. A
    // triangle covers four excursions per cycle at constant speed, so it needs 2 pi / 4 times as
    // much for the same pitch. The cap is 0.06 * 48000 = 2880 samples.
    const Case cases[] = {
        { 48000.0, sineShape, 25.0f, 5.0f, 22.0643f },
        { 48000.0, triangleShape, 25.0f, 5.0f, 34.6586f }, // 22.0643 * 2 pi / 4
        { 48000.0, sineShape, 25.0f, 0.1f, 1103.216f },
        { 48000.0, sineShape, 100.0f, 1.0f, 441.5166f },
        { 48000.0, sineShape, 100.0f, 0.1f, 2880.0f }, // 4415 asked for: capped
        { 48000.0, randomShape, 100.0f, 0.1f, 2880.0f }, // 8830 asked for: capped
        { 22050.0, sineShape, 100.0f, 0.1f, 1323.0f },
        { 96000.0, sineShape, 100.0f, 0.1f, 5760.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, shape " << c.shape << ", " << c.centsSet << " ct at " << c.rateHz << " Hz");
        auto p = defaultParams();
        p.shape = c.shape;
        p.depthCents = c.centsSet;
        p.rate = c.rateHz;
        auto engine = makeEngine (p, c.sampleRate);
        EXPECT_NEAR (engine.excursionSamples(), c.excursion, c.excursion * 1.0e-5f);
        // Reading the excursion again after half a second shows that it starts at its target and
        // stays there, with no hidden glide.
        run (engine, whiteNoise (samplesFor (0.5, c.sampleRate)));
        EXPECT_NEAR (engine.excursionSamples(), c.excursion, c.excursion * 1.0e-5f);
    }
}

TEST (VibratoEngine, DeepSlowSweepIsCappedAndFallsShortOfTheSetPitch)
{
    // 100 cents at 0.1 Hz would need 92 ms of excursion; the cap holds it at 60 ms, so
    // the pitch only reaches 1 + 0.06 * 2 pi * 0.1 = +64.1 / -66.5 cents.
    constexpr double fs = 22050.0;
    auto p = defaultParams();
    p.depthCents = 100.0f;
    p.rate = 0.1f;

    // The ramp and the sine each need an engine that starts from the beginning, so the delay and
    // the pitch are measured on two engines with equal settings. The measured 10 s hold exactly
    // one cycle at 0.1 Hz, enough to meet both turning points.
    auto probe = makeEngine (p, fs);
    const size_t total = samplesFor (10.5, fs);
    const auto track = measureDelays (probe, total, samplesFor (5.5, fs));
    const auto sweep = slice (track.left, samplesFor (0.5, fs), total);
    // The sweep runs upwards from the base delay, so its shortest delay is the 22 samples of one
    // millisecond. Its full travel is twice the excursion, 2 * 1323 = 2646 samples.
    EXPECT_NEAR (minOf (sweep), 22.0, 0.5);
    EXPECT_NEAR (maxOf (sweep) - minOf (sweep), 2.0 * 0.06 * fs, 1.0);

    auto engine = makeEngine (p, fs);
    const auto out = run (engine, sine (500.0, fs, total, 0.5f));
    const auto pitch = measurePitch (out.left, 500.0, fs, samplesFor (0.5, fs));
    EXPECT_NEAR (pitch.highestCents, 64.07, 0.5);
    EXPECT_NEAR (pitch.lowestCents, -66.53, 0.5);
}

TEST (VibratoEngine, LoweringDepthFastSlowsTheSweepButNeverBelowAHundredthHertz)
{
    constexpr double fs = 48000.0;
    // The slowest rate must fall between slowestHz and fastestSlowHz, and the time until the full
    // rate returns between the two durations.
    struct Case { float fromCents, toCents, rateHz, slowestHz, fastestSlowHz; double minSeconds, maxSeconds; };
    const Case cases[] = {
        // Excursion 883 -> 0 samples at 0.015 samples per sample, then the 20 ms tail:
        // about 1.44 s at the 0.01 Hz floor.
        { 100.0f, 0.0f, 0.5f, 0.01f, 0.01f, 1.3, 1.6 },
        // Half the depth: the sweep slows to no less than the new excursion over the old
        // one (a quarter of its rate here) and recovers as the excursion catches up.
        { 100.0f, 50.0f, 0.5f, 0.24f, 0.35f, 0.6, 0.85 },
        { 50.0f, 25.0f, 5.0f, 2.4f, 4.5f, 0.15, 0.35 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fromCents << " -> " << c.toCents << " ct at " << c.rateHz << " Hz");
        auto p = defaultParams();
        p.depthCents = c.fromCents;
        p.rate = c.rateHz;
        auto engine = makeEngine (p, fs);
        run (engine, whiteNoise (samplesFor (0.2, fs)));
        // The rate getter must report the set value exactly in the steady state, since the loop
        // below treats anything lower as slowed.
        EXPECT_EQ (engine.effectiveRateHz(), c.rateHz);

        p.depthCents = c.toCents;
        engine.setParams (p);
        const auto noise = whiteNoise (samplesFor (3.0, fs));
        float slowest = c.rateHz;
        size_t slowSamples = 0;
        // The engine is fed one sample at a time because the effective rate can only be read
        // between calls. Larger blocks could step over the slowest moment.
        for (size_t i = 0; i < noise.size(); ++i)
        {
            float l = noise[i], r = noise[i];
            engine.process (&l, &r, 1);
            slowest = std::min (slowest, engine.effectiveRateHz());
            // Overwritten on each slowed sample, so it ends as the count up to the last one. That
            // measures the time from the depth change to full recovery, even if the rate were to
            // touch its target briefly in between.
            if (engine.effectiveRateHz() < c.rateHz)
                slowSamples = i + 1;
        }
        EXPECT_GE (slowest, 0.01f);
        EXPECT_GE (slowest, c.slowestHz);
        EXPECT_LE (slowest, c.fastestSlowHz);
        EXPECT_GE (static_cast<double> (slowSamples) / fs, c.minSeconds);
        EXPECT_LE (static_cast<double> (slowSamples) / fs, c.maxSeconds);
        EXPECT_EQ (engine.effectiveRateHz(), c.rateHz);
    }
}

TEST (VibratoEngine, RatesOutsideTheRangeAreClamped)
{
    constexpr double fs = 48000.0;
    // The excursion follows the clamped rate, not the requested one: 266.4 Hz counts as 14 Hz,
    // giving 22.0643 * 5 / 14 = 7.880 samples. At the lower limit of 0.1 Hz it is 22.0643 * 50 =
    // 1103.2.
    struct Case { float requested, used, excursion; };
    // 25 cents: 22.064 samples of excursion at 5 Hz, inversely proportional to the rate.
    for (auto c : { Case { 266.4f, 14.0f, 7.88012f }, Case { 20.0f, 14.0f, 7.88012f }, Case { 14.0f, 14.0f, 7.88012f },
                    Case { 0.05f, 0.1f, 1103.216f }, Case { 0.0f, 0.1f, 1103.216f }, Case { -3.0f, 0.1f, 1103.216f } })
    {
        SCOPED_TRACE (c.requested);
        auto p = defaultParams();
        auto engine = makeEngine (p, fs);
        p.rate = c.requested; // a tempo-synced rate arrives unclamped
        engine.setParams (p);
        // The longest journey is from 22 to 1103 samples, about 72000 samples or 1.5 s at this
        // speed, so 3 s let the glide land before the exact checks.
        run (engine, whiteNoise (samplesFor (3.0, fs))); // the excursion travels 0.015 samples per sample
        EXPECT_EQ (engine.effectiveRateHz(), c.used);
        EXPECT_NEAR (engine.excursionSamples(), c.excursion, c.excursion * 1.0e-5f);
    }

    // The getters could report the limit while the sweep ran at another speed, so the rate is also
    // measured from the movement of the delay. Here the excessive rate is already set before
    // prepare, which covers clamping at the start as well as in a later change.
    auto p = defaultParams();
    p.rate = 266.4f;
    auto engine = makeEngine (p, fs);
    const size_t total = samplesFor (2.5, fs);
    const auto track = measureDelays (engine, total, samplesFor (1.5, fs));
    // The sweep is centred on the base delay plus the excursion, 48 + 7.88 samples. Removing that
    // leaves an oscillation around zero, so a constant can't hide the sweep's frequency.
    const auto sweep = asFloats (slice (track.left, samplesFor (0.5, fs), total), 48.0 + 7.88);
    EXPECT_NEAR (dominantFrequency (sweep, fs, 1.0, 40.0), 14.0, 0.05);
}

//==============================================================================
// Stereo and width

TEST (VibratoEngine, StereoOffsetsTheRightSweep)
{
    constexpr double fs = 48000.0;
    // How the right sweep relates to the left. Stereo shifts the periodic shapes by that fraction
    // of a cycle: 0.25 is a quarter turn, 0.5 half a turn, and 1 a full turn back into phase. For
    // the random shape it leads to a separate movement instead.
    enum Relation { identical, inPhase, opposite, quadrature, independent };
    struct Case { int shape; float stereo; Relation relation; };
    for (auto c : { Case { sineShape, 0.0f, identical }, Case { sineShape, 1.0f, inPhase }, Case { sineShape, 0.5f, opposite },
                    Case { sineShape, 0.25f, quadrature }, Case { triangleShape, 1.0f, inPhase }, Case { triangleShape, 0.5f, opposite },
                    Case { randomShape, 0.0f, identical }, Case { randomShape, 1.0f, independent } })
    {
        SCOPED_TRACE (testing::Message() << "shape " << c.shape << ", stereo " << c.stereo);
        auto p = defaultParams();
        p.shape = c.shape;
        p.rate = 2.0f;
        p.stereo = c.stereo;
        auto engine = makeEngine (p, fs);
        const auto excursion = static_cast<double> (engine.excursionSamples());
        // The delay swings from the base of 48 samples up to 48 plus twice the excursion, so this
        // is its midpoint. Deviations from it are signed, which the sum and radius checks below
        // need.
        const double centre = 48.0 + excursion;

        const size_t total = samplesFor (1.5, fs);
        const auto track = measureDelays (engine, total, samplesFor (1.0, fs));
        double largestSum = 0.0, largestDifference = 0.0, largestRadiusError = 0.0, largestSwing = 0.0;
        for (size_t i = samplesFor (0.5, fs); i < total; ++i)
        {
            const double l = track.left[i] - centre, r = track.right[i] - centre;
            // Each figure tests one relation: opposite sweeps sum to zero, in-phase ones have no
            // difference, and a quarter turn keeps l * l + r * r constant, as sine and cosine do.
            // The radius then equals the excursion at each sample.
            largestSum = std::max (largestSum, std::abs (l + r));
            largestDifference = std::max (largestDifference, std::abs (l - r));
            largestRadiusError = std::max (largestRadiusError, std::abs (std::hypot (l, r) - excursion));
            largestSwing = std::max (largestSwing, std::abs (l));
        }

        // The periodic shapes pass through both turning points in the measured second, two cycles
        // at 2 Hz. A random sweep is not held to reaching its full excursion in that time.
        if (c.shape != randomShape)
        {
            EXPECT_NEAR (largestSwing, excursion, 0.05);
        }
        switch (c.relation)
        {
            // With no offset the two channels must match bit for bit. A full-turn offset gets a
            // small tolerance instead, since it reaches the same phase by a different calculation.
            case identical: EXPECT_EQ (track.left, track.right); break;
            case inPhase: EXPECT_LT (largestDifference, 0.02); break;
            case opposite: EXPECT_LT (largestSum, 0.02); break;
            case quadrature: EXPECT_LT (largestRadiusError, 0.05); break;
            case independent: EXPECT_GT (largestDifference, 0.3 * excursion); break;
        }
    }
}

TEST (VibratoEngine, WidthScalesTheSideSignal)
{
    constexpr double fs = 44100.0;
    // The input is the same on both channels, so the stereo offset and the drift are what create a
    // side signal. Without them the width checks would have nothing to scale.
    auto p = defaultParams();
    p.stereo = 0.5f;
    p.drift = 0.4f;
    const auto input = sine (700.0, fs, samplesFor (0.5, fs), 0.5f);
    auto reference = makeEngine (p, fs);
    const auto normal = run (reference, input);

    for (float width : { 0.0f, 0.5f, 2.0f })
    {
        SCOPED_TRACE (width);
        p.width = width;
        auto engine = makeEngine (p, fs);
        const auto out = run (engine, input);
        double error = 0.0;
        for (size_t i = 0; i < input.size(); ++i)
        {
            // Splits the width 1 output into the channels' average and half their difference, then
            // scales only the latter. Left 0.6 and right 0.2 give mid 0.4 and side 0.2, so at
            // width 2 the outputs must be 0.8 and 0.
            const double mid = 0.5 * (normal.left[i] + normal.right[i]);
            const double side = 0.5 * (normal.left[i] - normal.right[i]) * width;
            error = std::max ({ error, std::abs (out.left[i] - (mid + side)), std::abs (out.right[i] - (mid - side)) });
        }
        EXPECT_LT (error, 1.0e-6);
        if (width == 0.0f)
        {
            // At width 0 both channels are the mid signal alone, which must be identical and not
            // merely within the error bound.
            EXPECT_EQ (out.left, out.right);
        }
    }

    // Width touches only the output, so once a glide back to 1 has landed the engine is
    // bit-transparent again: the same as one that stayed at 1 all along.
    p.width = 2.0f;
    auto gliding = makeEngine (p, fs);
    p.width = 1.0f;
    gliding.setParams (p);
    const auto glided = run (gliding, input);
    // The first 0.4 s are left out because the width is still moving from 2 to 1 near the start.
    // What follows has to match exactly.
    const auto from = samplesFor (0.4, fs);
    EXPECT_EQ (slice (glided.left, from, input.size()), slice (normal.left, from, input.size()));
    EXPECT_EQ (slice (glided.right, from, input.size()), slice (normal.right, from, input.size()));
}

//==============================================================================
// Types

TEST (VibratoEngine, ToneLowPassesByTypeAndBbdNeverBypasses)
{
    struct Case { double sampleRate; int type; float tone; double probeHz, gainDb, toleranceDb; };
    // Below full tone the clean and tape cutoff rises geometrically from 1500 Hz towards 20 kHz:
    // tone 0.5 gives sqrt(1500 * 20000) = 5477.16 Hz. BBD runs from 2 kHz to 10 kHz. The figures
    // fit second-order low-passes with a frequency-warped cutoff: at 15 kHz, tan(pi * 15 / 48) /
    // tan(pi * 10 / 48) = 1.950, so each BBD filter loses 10 * log10(1 + 1.950^4) = 11.9 dB, and
    // two lose 23.8.
    const Case cases[] = {
        { 48000.0, clean, 1.0f, 15000.0, 0.0, 0.01 }, // full tone: no filter at all
        { 48000.0, tape, 1.0f, 15000.0, 0.0, 0.01 },
        { 48000.0, bbd, 1.0f, 10000.0, -6.02, 0.1 }, // input and output filter, each -3 dB at 10 kHz
        { 48000.0, bbd, 1.0f, 15000.0, -23.79, 0.2 },
        { 48000.0, bbd, 1.0f, 1000.0, 0.0, 0.05 },
        { 22050.0, bbd, 1.0f, 9922.5, -6.02, 0.1 }, // cutoff held at 0.45 of the sample rate
        { 48000.0, bbd, 0.0f, 2000.0, -6.02, 0.1 },
        { 48000.0, clean, 0.0f, 1500.0, -3.01, 0.05 }, // output filter only
        { 48000.0, clean, 0.0f, 15000.0, -47.27, 0.3 },
        { 48000.0, tape, 0.5f, 5477.16, -3.01, 0.05 },
        { 96000.0, clean, 0.7f, 9194.77, -3.01, 0.05 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << typeName (c.type) << ", tone " << c.tone << ", " << c.probeHz << " Hz");
        auto p = staticParams (c.type);
        p.tone = c.tone;
        auto engine = makeEngine (p, c.sampleRate);
        constexpr float level = 0.1f; // quiet enough that the BBD stage stays linear
        const auto out = run (engine, sine (c.probeHz, c.sampleRate, samplesFor (1.0, c.sampleRate), level));
        const auto from = samplesFor (0.2, c.sampleRate);
        // The input level of 0.1 is -20 dB, so subtracting it turns the measured tone level into
        // the gain of the engine. The first 0.2 s are skipped to leave out the filters' start-up.
        EXPECT_NEAR (toneDb (out.left, c.probeHz, c.sampleRate, from) - 20.0 * std::log10 (level), c.gainDb, c.toleranceDb);
        EXPECT_NEAR (toneDb (out.right, c.probeHz, c.sampleRate, from) - 20.0 * std::log10 (level), c.gainDb, c.toleranceDb);
    }
}

TEST (VibratoEngine, BbdSaturatesLoudInputSoftly)
{
    constexpr double fs = 48000.0;
    // The bounds apply to the third harmonic relative to the fundamental. BBD must show it clearly
    // at full level and almost lose it at 0.01, which proves that the distortion depends on level.
    // The -200 dB limits only say that no minimum is expected.
    struct Case { int type; float level; double lowestDb, highestDb; };
    for (auto c : { Case { bbd, 1.0f, -45.0, -25.0 }, Case { bbd, 0.01f, -200.0, -80.0 }, Case { clean, 1.0f, -200.0, -100.0 },
                    Case { tape, 1.0f, -200.0, -100.0 } })
    {
        SCOPED_TRACE (testing::Message() << typeName (c.type) << " at " << c.level);
        auto engine = makeEngine (staticParams (c.type), fs);
        const auto out = run (engine, sine (1000.0, fs, samplesFor (1.0, fs), c.level));
        const auto from = samplesFor (0.2, fs);
        const double thirdDb = toneDb (out.left, 3000.0, fs, from) - toneDb (out.left, 1000.0, fs, from);
        EXPECT_GE (thirdDb, c.lowestDb);
        EXPECT_LE (thirdDb, c.highestDb);
        // The saturation may only round peaks off; gain above the input level fails here.
        EXPECT_LE (peak (out.left), c.level);
    }
}

TEST (VibratoEngine, TapeWowNarrowsTheSweepAndLetsItWander)
{
    constexpr double fs = 48000.0;
    // Drift stays at zero, so the narrowing found in tape comes from its wow on the sweep and not
    // from the drift setting. Eight seconds give the slow wander time to show.
    auto p = defaultParams();
    const auto input = sine (1000.0, fs, samplesFor (8.0, fs), 0.5f);
    const auto from = samplesFor (0.3, fs);

    auto cleanEngine = makeEngine (p, fs);
    const auto cleanPitch = measurePitch (run (cleanEngine, input).left, 1000.0, fs, from);
    p.type = tape;
    auto tapeEngine = makeEngine (p, fs);
    const auto tapePitch = measurePitch (run (tapeEngine, input).left, 1000.0, fs, from);

    // The wow gain keeps the sweep between 0.6 and 0.8 of its depth; the wandering
    // gain and centre add a little slope of their own.
    EXPECT_NEAR (cleanPitch.highestCents, 25.0, 1.0);
    EXPECT_GT (tapePitch.highestCents, 0.55 * cleanPitch.highestCents);
    EXPECT_LT (tapePitch.highestCents, 0.95 * cleanPitch.highestCents);
    // The lowest pitch is negative, so the comparisons are reversed: with -25 cents for clean,
    // tape must lie below -13.75 and above -23.75.
    EXPECT_LT (tapePitch.lowestCents, 0.55 * cleanPitch.lowestCents);
    EXPECT_GT (tapePitch.lowestCents, 0.95 * cleanPitch.lowestCents);
}

TEST (VibratoEngine, TapeFlutterAddsTonesAt7Point3And11Point7Hz)
{
    constexpr double fs = 48000.0;
    const size_t total = samplesFor (8.5, fs);
    // A fresh engine per call keeps the measurements independent. The delay track's mean is
    // removed first, so what remains is movement around zero, and toneAmplitude reads one
    // frequency of it in samples of delay.
    auto flutterAt = [&] (int type, double hz)
    {
        auto p = staticParams (type);
        p.drift = 1.0f;
        auto engine = makeEngine (p, fs);
        const auto track = measureDelays (engine, total, samplesFor (4.5, fs));
        const auto sweep = slice (track.left, samplesFor (0.5, fs), total);
        double mean = 0.0;
        for (double d : sweep)
            mean += d / static_cast<double> (sweep.size());
        return toneAmplitude (asFloats (sweep, mean), hz, fs);
    };

    // 2.79 samples of flutter depth at 48 kHz, shared between the two tones and scaled
    // by the flutter gain (0.5..1).
    EXPECT_GT (flutterAt (tape, 7.3), 0.6);
    EXPECT_GT (flutterAt (tape, 11.7), 0.6);
    EXPECT_LT (flutterAt (tape, 7.3), 1.4);
    EXPECT_LT (flutterAt (tape, 11.7), 1.4);
    // A frequency between the two tones must stay nearly empty, which shows that the movement sits
    // in two narrow tones and isn't broad wander. The clean cases show that drift alone doesn't
    // produce them.
    EXPECT_LT (flutterAt (tape, 9.5), 0.15);
    EXPECT_LT (flutterAt (clean, 7.3), 0.15);
    EXPECT_LT (flutterAt (clean, 11.7), 0.15);
}

TEST (VibratoEngine, DriftWandersWithinItsDepth)
{
    struct Case { double sampleRate; int type; float stereo; double driftSamples, flutterSamples; bool channelsTogether; };
    const Case cases[] = {
        { 48000.0, clean, 0.0f, 147.092, 0.0, true },
        { 48000.0, clean, 1.0f, 147.092, 0.0, false }, // each channel its own wander
        { 22050.0, clean, 0.0f, 67.570, 0.0, true },
        { 48000.0, tape, 1.0f, 288.837, 2.787, true }, // a tape moves both tracks together
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << typeName (c.type) << ", stereo " << c.stereo);
        auto p = staticParams (c.type);
        p.drift = 1.0f;
        p.stereo = c.stereo;
        auto engine = makeEngine (p, c.sampleRate);

        const size_t total = samplesFor (20.5, c.sampleRate);
        const auto track = measureDelays (engine, total, samplesFor (10.5, c.sampleRate));
        // The same rule as the table of base delays above: one millisecond, rounded, with a
        // minimum of 3 samples.
        const double base = std::max (std::round (0.001 * c.sampleRate), 3.0);
        for (const auto* channel : { &track.left, &track.right })
        {
            const auto wander = slice (*channel, samplesFor (0.5, c.sampleRate), total);
            EXPECT_GE (minOf (wander), base - 0.1);
            // The wander is added upwards from the base, so its range is twice its depth: 48 to 48
            // + 2 * 147.092 = 342.2 samples for clean at 48 kHz. The extra 0.1 covers the ramp's
            // float resolution about 10 s away from its zero.
            EXPECT_LE (maxOf (wander), base + 2.0 * (c.driftSamples + c.flutterSamples) + 0.1);
            // Staying inside the bounds would also pass for a head that never moved, so at least
            // half of the possible range has to be used within 20 s.
            EXPECT_GT (maxOf (wander) - minOf (wander), c.driftSamples);
        }
        if (c.channelsTogether)
        {
            EXPECT_EQ (track.left, track.right);
        }
        else
        {
            double largestDifference = 0.0;
            for (size_t i = 0; i < total; ++i)
                largestDifference = std::max (largestDifference, std::abs (track.left[i] - track.right[i]));
            // The channels need to part by a clear share of the depth; a tiny rounding difference
            // would not show that each has its own wander.
            EXPECT_GT (largestDifference, 0.3 * c.driftSamples);
        }
    }
}

TEST (VibratoEngine, FlutterOscillatorsHoldTheirPhasesOutsideTape)
{
    constexpr double fs = 48000.0;
    auto p = staticParams (tape);
    p.drift = 1.0f;
    auto engine = makeEngine (p, fs);
    // The two oscillators start at different phases, and the second phase check below builds on
    // the 0.37. Phases are counted in turns, from 0 up to 1.
    EXPECT_EQ (engine.flutterPhase (0), 0.0);
    EXPECT_EQ (engine.flutterPhase (1), 0.37);

    const auto silence = [&] (double seconds) { run (engine, std::vector<float> (samplesFor (seconds, fs), 0.0f)); };
    silence (0.5);
    // 0.5 * 7.3 = 3.65 turns, of which the fraction 0.65 remains; the second gives 0.37 + 5.85 =
    // 6.22, hence 0.22.
    EXPECT_NEAR (engine.flutterPhase (0), 0.65, 1.0e-6); // 0.5 s * 7.3 Hz
    EXPECT_NEAR (engine.flutterPhase (1), 0.22, 1.0e-6); // 0.37 + 0.5 s * 11.7 Hz

    // The same engine passes through both types in turn, returning to tape between them, so the
    // phases carry over from the first round to the second.
    for (int other : { clean, bbd })
    {
        SCOPED_TRACE (typeName (other));
        p.type = other;
        engine.setParams (p);
        silence (0.05); // past the 5 ms fade
        // Taken only after the fade, because the tape oscillators keep running until the engine
        // has actually switched type.
        const double held0 = engine.flutterPhase (0), held1 = engine.flutterPhase (1);
        silence (1.0);
        EXPECT_EQ (engine.flutterPhase (0), held0);
        EXPECT_EQ (engine.flutterPhase (1), held1);

        p.type = tape;
        engine.setParams (p);
        silence (0.1);
        // Resumed after the fade-out (about 240 samples still in the old type).
        const double expectedSamples = samplesFor (0.1, fs) - 240.0;
        // The phases wrap at 1, so the difference is reduced to a fraction of a turn before
        // comparing. With 4800 - 240 = 4560 samples the first should have advanced 0.6935 turns
        // and the second 1.1115, which reads as 0.1115. The tolerance is two samples' worth of
        // advance.
        const double advanced0 = fractionalPart (engine.flutterPhase (0) - held0);
        const double advanced1 = fractionalPart (engine.flutterPhase (1) - held1);
        EXPECT_NEAR (advanced0, fractionalPart (expectedSamples * 7.3 / fs), 2.0 * 7.3 / fs);
        EXPECT_NEAR (advanced1, fractionalPart (expectedSamples * 11.7 / fs), 2.0 * 11.7 / fs);
    }
}

//==============================================================================
// Changes, reproducibility and robustness

TEST (VibratoEngine, TypeShapeAndDepthChangesAreClickFree)
{
    constexpr double fs = 48000.0;
    struct Case { int fromType, fromShape, toType, toShape; float toDepth, toRate; };
    const Case cases[] = {
        { clean, sineShape, tape, sineShape, 25.0f, 5.0f },
        { tape, sineShape, bbd, sineShape, 25.0f, 5.0f },
        { bbd, sineShape, clean, sineShape, 25.0f, 5.0f },
        { tape, randomShape, clean, triangleShape, 25.0f, 5.0f },
        { clean, sineShape, clean, triangleShape, 25.0f, 5.0f },
        { clean, triangleShape, clean, randomShape, 25.0f, 5.0f },
        { bbd, randomShape, bbd, sineShape, 25.0f, 5.0f },
        { clean, sineShape, clean, sineShape, 100.0f, 5.0f }, // glides, no fade
        { tape, sineShape, tape, sineShape, 25.0f, 0.3f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << typeName (c.fromType) << " shape " << c.fromShape << " -> " << typeName (c.toType)
                                         << " shape " << c.toShape << ", " << c.toDepth << " ct at " << c.toRate << " Hz");
        auto p = defaultParams();
        p.type = c.fromType;
        p.shape = c.fromShape;
        p.drift = 0.3f;
        p.stereo = 0.4f;
        p.tone = 0.7f;
        auto engine = makeEngine (p, fs);

        const auto input = sine (440.0, fs, samplesFor (2.5, fs), 0.5f);
        const size_t change = samplesFor (1.0, fs);
        // The input is cut at the sample where the settings change, so both parts join without a
        // gap and the change falls exactly at sample 48000.
        Stereo before (change), after (input.size() - change);
        std::copy (input.begin(), input.begin() + static_cast<std::ptrdiff_t> (change), before.left.begin());
        std::copy (input.begin(), input.begin() + static_cast<std::ptrdiff_t> (change), before.right.begin());
        std::copy (input.begin() + static_cast<std::ptrdiff_t> (change), input.end(), after.left.begin());
        std::copy (input.begin() + static_cast<std::ptrdiff_t> (change), input.end(), after.right.begin());

        processInBlocks (engine, before, 256);
        p.type = c.toType;
        p.shape = c.toShape;
        p.depthCents = c.toDepth;
        p.rate = c.toRate;
        engine.setParams (p);
        processInBlocks (engine, after, 256);

        const size_t half = samplesFor (0.5, fs);
        for (auto [first, second] : { std::pair { &before.left, &after.left }, std::pair { &before.right, &after.right } })
        {
            // Both parts are joined again so that the step across the change itself is measured
            // too; checked separately, a click at the seam would go unseen.
            std::vector<float> joined (*first);
            joined.insert (joined.end(), second->begin(), second->end());
            // The normal step size comes from the half second before the change and from a half
            // second starting one second after it, when the new settings have settled. Taking the
            // larger one allows for the two settings having different output levels or pitch
            // swings.
            const float steady = std::max (maxStep (joined, change - half, change), maxStep (joined, change + 2 * half, change + 3 * half));
            // Guards the relative limit below: had the output been nearly silent, the comparison
            // would say nothing about clicks.
            EXPECT_GT (steady, 0.01f);
            EXPECT_LE (maxStep (joined, change - 10, change + half), 1.15f * steady);

            const bool fades = c.fromType != c.toType || c.fromShape != c.toShape;
            // A type or shape change fades out to exactly zero before switching, so an exact 0
            // must appear within 6 ms, or 288 samples. Changes of depth or rate alone glide, and
            // no sample there may be exactly zero.
            const auto dip = std::find (joined.begin() + static_cast<std::ptrdiff_t> (change),
                                        joined.begin() + static_cast<std::ptrdiff_t> (change + samplesFor (0.006, fs)), 0.0f);
            EXPECT_EQ (dip != joined.begin() + static_cast<std::ptrdiff_t> (change + samplesFor (0.006, fs)), fades);
        }
    }
}

TEST (VibratoEngine, ResetReproducesTheOutputExactly)
{
    constexpr double fs = 48000.0;
    for (int type : { clean, tape, bbd })
    {
        SCOPED_TRACE (typeName (type));
        // Nearly every setting is away from its neutral value, so that the sweep, drift, filters
        // and width all hold state or affect the output. State that reset failed to restore would
        // then show up as a difference.
        auto p = defaultParams();
        p.type = type;
        p.shape = type == bbd ? sineShape : randomShape;
        p.depthCents = 60.0f;
        p.rate = 3.0f;
        p.drift = 1.0f;
        p.stereo = 0.6f;
        p.tone = 0.4f;
        p.width = 1.3f;
        const auto input = whiteNoise (samplesFor (1.5, fs));

        auto engine = makeEngine (p, fs);
        const auto first = run (engine, input);
        // Called without setting the parameters again, so it has to keep them while restarting the
        // delay line, phases and random sources. The fresh engine then shows that this state
        // equals the one after prepare.
        engine.reset();
        const auto second = run (engine, input);
        auto fresh = makeEngine (p, fs);
        const auto third = run (fresh, input);

        // Two silent outputs would also compare equal, so the output must first prove to carry
        // signal.
        EXPECT_GT (rms (first.left), 0.1);
        EXPECT_EQ (first.left, second.left);
        EXPECT_EQ (first.right, second.right);
        EXPECT_EQ (first.left, third.left);
        EXPECT_EQ (first.right, third.right);
    }
}

TEST (VibratoEngine, BlockSizeDoesNotChangeTheOutput)
{
    constexpr double fs = 44100.0;
    for (int type : { clean, tape, bbd })
    {
        SCOPED_TRACE (typeName (type));
        auto p = defaultParams();
        p.type = type;
        p.shape = randomShape;
        p.drift = 0.6f;
        p.stereo = 0.4f;
        p.tone = 0.5f;
        const auto input = whiteNoise (samplesFor (0.7, fs));
        auto whole = makeEngine (p, fs);
        // The whole input goes through in a single block as the reference. Random steps, drift and
        // filters must therefore advance by samples and not by calls, down to the block size of 1.
        const auto reference = run (whole, input, static_cast<int> (input.size()));
        for (int blockSize : { 1, 7, 128 })
        {
            SCOPED_TRACE (blockSize);
            auto engine = makeEngine (p, fs);
            const auto out = run (engine, input, blockSize);
            EXPECT_EQ (out.left, reference.left);
            EXPECT_EQ (out.right, reference.right);
        }
    }
}

TEST (VibratoEngine, StaysFiniteAndBoundedThroughMinutesOfNoiseAtExtremes)
{
    constexpr double fs = 48000.0;
    struct Case { int type, shape; float tone; };
    for (auto c : { Case { clean, sineShape, 1.0f }, Case { tape, randomShape, 0.0f }, Case { bbd, triangleShape, 0.5f } })
    {
        SCOPED_TRACE (typeName (c.type));
        auto p = defaultParams();
        p.type = c.type;
        p.shape = c.shape;
        p.depthCents = 100.0f;
        p.rate = 14.0f;
        p.drift = 1.0f;
        p.stereo = 1.0f;
        p.tone = c.tone;
        p.width = 2.0f;
        auto engine = makeEngine (p, fs);
        bool finite = true;
        float loudest = 0.0f;
        // Three minutes of stereo floats would take about 69 MB, so each chunk is reduced to a
        // finite flag and a peak and then dropped. The flag stays false once any chunk has failed.
        streamNoise (engine, fs, 180.0, [&] (const Stereo& out)
        {
            finite = finite && allFinite (out.left) && allFinite (out.right);
            loudest = std::max ({ loudest, peak (out.left), peak (out.right) });
        });
        EXPECT_TRUE (finite);
        // Pure delay and low-pass: Catmull-Rom overshoot (1.25) times a little filter
        // ringing, doubled at most by width 2 for uncorrelated channels.
        EXPECT_LT (loudest, 4.0f);
        // Keeps the upper bound meaningful by ruling out an output that has gone quiet.
        EXPECT_GT (loudest, 0.5f);
    }
}

TEST (VibratoEngine, SilenceAfterLoudInputDecaysToExactZeros)
{
    for (double fs : { 44100.0, 96000.0 })
    {
        for (int type : { clean, tape, bbd })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, " << typeName (type));
            auto p = defaultParams();
            p.type = type;
            p.shape = randomShape;
            p.depthCents = 50.0f;
            p.drift = 0.5f;
            p.stereo = 0.5f;
            p.tone = 0.3f;
            auto engine = makeEngine (p, fs);
            auto signal = whiteNoise (samplesFor (0.5, fs));
            // Extends the half second of noise with zeros to 3 s. The check for silence starts at
            // 2 s, which gives the delay line and the filters 1.5 s to empty.
            signal.resize (samplesFor (3.0, fs), 0.0f);
            const auto out = run (engine, signal);
            // Checked over the whole output, since a decaying filter passes through denormals on
            // its way to zero unless it is cut off, and these can slow processing badly.
            EXPECT_FALSE (hasDenormals (out.left));
            EXPECT_FALSE (hasDenormals (out.right));
            // Exact zero, not just a low level: a filter or a glide that keeps a tiny remainder
            // alive fails here.
            EXPECT_EQ (peak (out.left, samplesFor (2.0, fs)), 0.0f);
            EXPECT_EQ (peak (out.right, samplesFor (2.0, fs)), 0.0f);
        }
    }
}

//==============================================================================
// Block processing

namespace
{
// A set of parameters and the sample from which it applies.
struct ParamsAt
{
    size_t sample;
    VibratoParams params;
};

// Hands each record over at its sample, cutting the host blocks there.
Stereo runWithChanges (const std::vector<ParamsAt>& changes, Stereo signal, int blockSize, double sampleRate)
{
    // The list must not be empty, and its first record is in force from the start without a glide;
    // its sample number is not read. The others must follow in ascending order, because a record
    // lying behind the current position would make a block end before it starts.
    auto engine = makeEngine (changes.front().params, sampleRate);
    size_t next = 1;
    for (size_t start = 0; start < signal.size();)
    {
        if (next < changes.size() && changes[next].sample == start)
            engine.setParams (changes[next++].params);
        // A block ends at the signal's end, at the block size or at the next change, whichever
        // comes first. With blocks of 64 and a change at 3001, the block from 2944 is cut to 57
        // samples and the next one starts at 3001, so the change lands on the same sample for each
        // block size.
        size_t end = std::min (signal.size(), start + static_cast<size_t> (blockSize));
        if (next < changes.size())
            end = std::min (end, changes[next].sample);
        engine.process (signal.left.data() + start, signal.right.data() + start, static_cast<int> (end - start));
        start = end;
    }
    return signal;
}
} // namespace

TEST (VibratoEngine, AutomationDoesNotDependOnBlockSize)
{
    constexpr double fs = 48000.0;
    auto a = defaultParams();
    a.type = tape;
    a.drift = 0.5f;
    a.stereo = 0.3f;
    a.tone = 0.6f;
    auto b = a; // every glide at once, the depth falling fast enough to slow the sweep
    b.depthCents = 5.0f;
    b.rate = 9.0f;
    b.drift = 1.0f;
    b.stereo = 0.8f;
    b.tone = 0.2f;
    b.width = 1.6f;
    auto c = b; // a type and shape change during the glides
    c.type = bbd;
    c.shape = randomShape;
    c.depthCents = 80.0f;
    auto d = c;
    d.type = clean;
    d.shape = triangleShape;
    d.stereo = 0.0f;
    d.tone = 1.0f;
    d.width = 1.0f;
    // None of these positions is a multiple of the block sizes tried, so each change forces a
    // shortened block. They follow closely enough, 4002 samples or about 83 ms apart at first, for
    // a change to arrive while earlier ones are still being worked off.
    const std::vector<ParamsAt> changes = { { 0, a }, { 3001, b }, { 7003, c }, { 12007, d } };

    Stereo input;
    input.left = sine (330.0, fs, samplesFor (0.5, fs), 0.5f);
    // The channels carry different signals here, so samples swapped or mixed up between them at a
    // block edge would be noticed.
    input.right = whiteNoise (samplesFor (0.5, fs), 21u, 0.5f);
    // One sample per call is the reference, as it leaves no room for work shared across a block.
    // The larger sizes must give the same bits.
    const auto reference = runWithChanges (changes, input, 1, fs);
    EXPECT_GT (rms (reference.left), 0.1);
    for (int blockSize : { 7, 64, 128, 1000 })
    {
        SCOPED_TRACE (blockSize);
        const auto out = runWithChanges (changes, input, blockSize, fs);
        EXPECT_EQ (out.left, reference.left);
        EXPECT_EQ (out.right, reference.right);
    }
}

TEST (VibratoEngine, LongBlocksMatchSampleBySampleWhereTheLineIsNearlyFull)
{
    // At 54.4 kHz the longest delay (8160 samples) leaves the 8192-sample line little room
    // beyond it for writing ahead of the reads.
    for (double fs : { 54400.0, 2000.0 })
    {
        for (int type : { clean, tape, bbd })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, " << typeName (type));
            auto p = defaultParams();
            p.type = type;
            p.depthCents = 100.0f;
            p.rate = 0.1f;
            p.drift = 1.0f;
            p.stereo = 0.5f;
            p.tone = 0.5f;
            const auto input = stereoOf (whiteNoise (samplesFor (4.0, fs)));
            const auto reference = runWithChanges ({ { 0, p } }, input, 1, fs);
            // A block of 4096 is far longer than the 32 samples left beyond the longest delay.
            // Writing such a block in one go would overwrite samples still to be read, so the
            // output would differ from the one-sample reference.
            const auto out = runWithChanges ({ { 0, p } }, input, 4096, fs);
            EXPECT_EQ (out.left, reference.left);
            EXPECT_EQ (out.right, reference.right);
        }
    }
}
