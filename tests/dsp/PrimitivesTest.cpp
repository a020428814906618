/*
 * Checks the signal-processing building blocks one by one: random generators, LFO, delay line,
 * filters, shapers, smoothers, stereo width and fast math. Each test builds its own objects,
 * drives them with constants, ramps or generated sines, and compares the result with a closed
 * form, a reference from the standard library or a hand-worked number. Objects that carry state
 * are either fresh or cleared between signals, so the tests can run in any order. Exact
 * comparisons mark results that must match to the last bit, while tolerances leave room for float
 * rounding.
 */
#include "Biquad.h"
#include "DcBlocker.h"
#include "DelayLine.h"
#include "FastMath.h"
#include "DspTestUtils.h"
#include "Lanes4.h"
#include "Lcg.h"
#include "Lfo.h"
#include "Shapers.h"
#include "SmoothRandom.h"
#include "Smoothers.h"
#include "SvfLowpass.h"
#include "Width.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace wavecask;
using namespace wavecask::test;

TEST (Lcg, StepsAndDoubleStepAgree)
{
    // Both start from one seed, so two single steps and one double step must land on the same
    // value. The expected seed relies on unsigned arithmetic wrapping modulo 2^32.
    Lcg a { 0x9E3779B9u }, b { 0x9E3779B9u };
    a.step();
    EXPECT_EQ (a.seed, 0x9E3779B9u * 1664525u + 1013904223u);
    a.step();
    b.doubleStep();
    EXPECT_EQ (a.seed, b.seed);
}

TEST (Lcg, ValuesStayInTheirIntervals)
{
    Lcg g { 1u };
    for (int i = 0; i < 100000; ++i)
    {
        // The upper ends are open. The largest 24-bit value gives 16777215 / 8388608 - 1, which is
        // just under 1, and a float holds 24 bits exactly, so nothing rounds up to 1.
        g.step();
        ASSERT_GE (g.unipolar(), 0.0f);
        ASSERT_LT (g.unipolar(), 1.0f);
        ASSERT_GE (g.bipolar(), -1.0f);
        ASSERT_LT (g.bipolar(), 1.0f);
        // The noise form (seed >> 8) * 2^-23 - 1 is the same bipolar value.
        ASSERT_EQ (g.bipolar(), static_cast<float> (g.seed >> 8) * (1.0f / 8388608.0f) - 1.0f);
    }
}

// A fresh LFO reports the value at phase 0 before it advances. The smoothed square is 0 there
// because it is shaped from a sine, which is 0 at that point.
TEST (Lfo, ShapesStartWhereTheyShould)
{
    struct Case { LfoShape shape; float first; };
    for (auto c : { Case { LfoShape::Sine, 0.0f }, Case { LfoShape::Triangle, -1.0f }, Case { LfoShape::SawUp, -1.0f },
                    Case { LfoShape::SawDown, 1.0f }, Case { LfoShape::Square, 0.0f } })
    {
        Lfo lfo;
        EXPECT_NEAR (lfo.next (1.0, 48000.0, c.shape, 0.0, 0.0f), c.first, 1e-6) << static_cast<int> (c.shape);
    }
}

TEST (Lfo, TriangleAndSineAtQuarterPhases)
{
    Lfo tri, sine;
    const double rate = 1.0, fs = 4.0; // a quarter cycle per sample
    const float expectedTri[] = { -1.0f, 0.0f, 1.0f, 0.0f, -1.0f };
    const float expectedSine[] = { 0.0f, 1.0f, 0.0f, -1.0f, 0.0f };
    // With a quarter cycle per call the phases read are 0, 0.25, 0.5, 0.75 and then 0 again, so
    // the fifth value also checks the wrap.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (tri.next (rate, fs, LfoShape::Triangle, 0.0, 0.0f), expectedTri[i], 1e-6);
        EXPECT_NEAR (sine.next (rate, fs, LfoShape::Sine, 0.0, 0.0f), expectedSine[i], 1e-6);
    }
}

// The offset shifts only the phase that is read, not the stored one: a triangle at phase 0 with
// offset 0.25 reads 0 while the phase stays 0. An offset of 1.25 on phase 0.1 gives 1.35, which
// must read the same as 0.35.
TEST (Lfo, RateZeroHoldsAndOffsetsWrap)
{
    Lfo held;
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ (held.next (0.0, 48000.0, LfoShape::Triangle, 0.25, 0.0f), 0.0f);
    EXPECT_EQ (held.phase, 0.0);

    Lfo a, b;
    a.phase = b.phase = 0.1;
    EXPECT_FLOAT_EQ (a.next (1.0, 48000.0, LfoShape::Sine, 1.25, 0.0f), b.next (1.0, 48000.0, LfoShape::Sine, 0.25, 0.0f));
}

// Phase 0.2 tells the shapes apart: the sine is about 0.951 there and the triangle about -0.2, so
// a fallback to another shape would show.
TEST (Lfo, UnknownShapeFallsBackToSine)
{
    Lfo a, b;
    a.phase = b.phase = 0.2;
    EXPECT_FLOAT_EQ (a.next (1.0, 100.0, static_cast<LfoShape> (17), 0.0, 0.0f), b.next (1.0, 100.0, LfoShape::Sine, 0.0, 0.0f));
}

TEST (Lfo, SquareRoundsWithSmooth)
{
    Lfo hard, soft;
    // Just after the rising zero crossing the sine is about 0.125, so the steepness decides the
    // output. At full smoothing the steepness is 1 and the result is about 0.164; dividing by
    // tanh(1) keeps the peak at 1.
    hard.phase = soft.phase = 0.02;
    const float h = hard.next (1.0, 48000.0, LfoShape::Square, 0.0, 0.0f);
    const float s = soft.next (1.0, 48000.0, LfoShape::Square, 0.0, 1.0f);
    EXPECT_GT (h, 0.99f);           // k = 61: nearly square
    EXPECT_NEAR (s, std::tanh (std::sin (twoPi * 0.02f)) / std::tanh (1.0f), 1e-6);
}

TEST (Lfo, RandomJumpsAtTheWrapWithoutSmoothing)
{
    Lfo lfo;
    const double fs = 100.0, rate = 10.0; // wraps every 10 samples
    float held = lfo.next (rate, fs, LfoShape::Random, 0.0, 0.0f);
    EXPECT_EQ (held, 0.0f);
    int changes = 0;
    for (int i = 1; i < 100; ++i)
    {
        const float v = lfo.next (rate, fs, LfoShape::Random, 0.0, 0.0f);
        if (v != held)
        {
            ++changes;
            EXPECT_EQ (v, lfo.randomTarget); // jumps straight to the new value
        }
        held = v;
    }
    // The count has slack because 0.1 has no exact binary form, so the summed phase may cross 1 a
    // call early or late.
    EXPECT_GE (changes, 8);
    EXPECT_LE (changes, 10);
}

TEST (Lfo, RandomGlidesWithHalfPeriodTimeConstant)
{
    Lfo lfo;
    lfo.randomTarget = 1.0f;
    lfo.randomValue = 0.0f;
    const double fs = 1000.0, rate = 1.0; // half a period = 500 samples
    // The phase gets only to about 0.5 in 500 calls, so no wrap draws a new target and the glide
    // heads for 1 throughout. One time constant covers 1 - 1/e, about 0.632 of the way.
    for (int i = 0; i < 500; ++i)
        lfo.next (rate, fs, LfoShape::Random, 0.0, 1.0f);
    EXPECT_NEAR (lfo.randomValue, 1.0 - std::exp (-1.0), 2e-3);
}

TEST (SmoothRandom, StaysInRangeAndSegmentsVaryInLength)
{
    SmoothRandom r;
    r.restart (0x1357u);
    const float fs = 1000.0f, rate = 10.0f; // nominal period 100 samples
    int lastStart = -1, shortest = 1 << 30, longest = 0;
    float previousPhase = 1.0f;
    for (int i = 0; i < 200000; ++i)
    {
        const float v = r.next (rate, fs);
        ASSERT_GE (v, -1.0f);
        ASSERT_LE (v, 1.0f);
        // The phase falls only when a segment ends, so a drop marks a start. Beginning with
        // previousPhase at 1 makes the first segment count, and lastStart at -1 keeps it from
        // being measured before it has an end.
        if (r.phase < previousPhase) // a new segment started
        {
            if (lastStart >= 0)
            {
                shortest = std::min (shortest, i - lastStart);
                longest = std::max (longest, i - lastStart);
            }
            lastStart = i;
        }
        previousPhase = r.phase;
    }
    // The bounds hold the extremes from both sides: lengths must stay within 76 to 144 samples and
    // must also come close to both ends. Since no segment may pass 144 samples, the run holds well
    // over a thousand of them.
    EXPECT_GE (shortest, 76);
    EXPECT_LE (shortest, 80);
    EXPECT_GE (longest, 140);
    EXPECT_LE (longest, 144);
}

TEST (SmoothRandom, FirstStepStartsFromZero)
{
    SmoothRandom r;
    r.restart (20903u);
    EXPECT_EQ (r.next (1.0f, 48000.0f), 0.0f); // cos interpolation at phase 0 gives previous = 0
    EXPECT_NE (r.target, 0.0f);
}

TEST (DelayLine, SizesArePowersOfTwoWithRoom)
{
    struct Case { int capacity, size; };
    // The cases fit a margin of 8 samples on top of the capacity, rounded up to a power of two and
    // at least 16. So 4088 + 8 just fits 4096, while 4090 + 8 needs 8192.
    for (auto c : { Case { 0, 16 }, Case { 8, 16 }, Case { 9, 32 }, Case { 3840, 4096 }, Case { 4088, 4096 }, Case { 4090, 8192 } })
    {
        DelayLine d;
        d.prepare (c.capacity);
        EXPECT_EQ (d.size(), c.size) << c.capacity;
    }
}

TEST (DelayLine, IntegerDelaysReturnPastInputs)
{
    DelayLine d;
    d.prepare (64);
    for (int i = 1; i <= 40; ++i)
        d.push (static_cast<float> (i));
    // Delay 1 is the newest sample, not delay 0, so after pushing 1 to 40 a delay of d returns 41
    // - d.
    EXPECT_FLOAT_EQ (d.readCubic (1.0f), 40.0f);
    EXPECT_FLOAT_EQ (d.readCubic (2.0f), 39.0f);
    EXPECT_FLOAT_EQ (d.readCubic (10.0f), 31.0f);
}

TEST (DelayLine, CubicReadIsExactOnCubicsAndHalfwayOnLines)
{
    DelayLine d;
    d.prepare (64);
    // A ramp: Catmull-Rom reproduces linear signals exactly.
    for (int i = 0; i < 50; ++i)
        d.push (static_cast<float> (i));
    // The newest value, 49, sits at delay 1, so delay 5.5 lies 4.5 samples further back and reads
    // 44.5.
    EXPECT_NEAR (d.readCubic (5.5f), 49.0f - 4.5f, 1e-5);
    EXPECT_NEAR (d.readCubic (2.25f), 49.0f - 1.25f, 1e-5);

    // Between samples of a sine the interpolation error is tiny.
    DelayLine s;
    s.prepare (256);
    const auto x = sine (1000.0, 48000.0, 200);
    for (float v : x)
        s.push (v);
    // Starting at 2 leaves a newer neighbour for the four-point read, and stopping below 100 stays
    // well inside the 200 samples pushed.
    for (float dly = 2.0f; dly < 100.0f; dly += 0.37f)
    {
        const double t = 199.0 - (dly - 1.0);
        EXPECT_NEAR (s.readCubic (dly), std::sin (2.0 * testPi * 1000.0 * t / 48000.0), 2e-4) << dly;
    }
}

TEST (DelayLine, ClearSilences)
{
    DelayLine d;
    d.prepare (32);
    for (int i = 0; i < 30; ++i)
        d.push (1.0f);
    d.clear();
    EXPECT_EQ (d.readCubic (5.0f), 0.0f);
}

// Evaluates the transfer function on the unit circle. The variable z holds the inverse of z, hence
// the negative angle, and the leading denominator coefficient is taken as 1, so a1 and a2 must be
// stored normalised and with the sign they have in the denominator.
static double biquadMagnitude (const BiquadCoeffs& c, double f, double fs)
{
    const std::complex<double> z = std::polar (1.0, -2.0 * testPi * f / fs);
    const auto num = static_cast<double> (c.b0) + static_cast<double> (c.b1) * z + static_cast<double> (c.b2) * z * z;
    const auto den = 1.0 + static_cast<double> (c.a1) * z + static_cast<double> (c.a2) * z * z;
    return std::abs (num / den);
}

TEST (Biquad, LowAndHighPassResponses)
{
    const double fs = 48000.0;
    const auto lp = designLowOrHighPass (1000.0, fs, 0.7071, true);
    const auto hp = designLowOrHighPass (1000.0, fs, 0.7071, false);
    EXPECT_NEAR (biquadMagnitude (lp, 0.0, fs), 1.0, 1e-5);
    EXPECT_NEAR (biquadMagnitude (hp, fs / 2, fs), 1.0, 1e-5);
    // With a Q of 0.7071 the gain at the cutoff equals Q, which is -3.01 dB. A decade away a
    // second-order slope leaves about 0.01, under the 0.02 limit below.
    EXPECT_NEAR (20 * std::log10 (biquadMagnitude (lp, 1000.0, fs)), -3.01, 0.02);
    EXPECT_NEAR (20 * std::log10 (biquadMagnitude (hp, 1000.0, fs)), -3.01, 0.02);
    EXPECT_LT (biquadMagnitude (lp, 10000.0, fs), 0.02);
    EXPECT_LT (biquadMagnitude (hp, 100.0, fs), 0.02);
}

TEST (Biquad, FrequencyHeldBelow045OfTheRate)
{
    // 40000 Hz lies above half the rate, and the design must treat it as 0.45 * 44100 = 19845 Hz.
    // Equality is exact because both calls should compute from the same frequency.
    const auto capped = designLowOrHighPass (40000.0, 44100.0, 0.7, true);
    const auto atLimit = designLowOrHighPass (0.45 * 44100.0, 44100.0, 0.7, true);
    EXPECT_EQ (capped.b0, atLimit.b0);
    EXPECT_EQ (capped.a1, atLimit.a1);
}

TEST (Biquad, TransposedDirectFormMatchesTheTransferFunction)
{
    const double fs = 48000.0;
    const auto c = designLowOrHighPass (2000.0, fs, 0.7071, true);
    BiquadState s;
    // Testing at the cutoff, where the gain is about 0.707, makes the result depend on the
    // feedback terms as well as the feedforward ones.
    const auto x = sine (2000.0, fs, 48000);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = s.process (c, x[i]);
    EXPECT_NEAR (toneAmplitude (y, 2000.0, fs, 4800), biquadMagnitude (c, 2000.0, fs), 2e-3);
}

TEST (SvfLowpass, PassesDcAndCutsHighs)
{
    const float fs = 48000.0f;
    SvfLowpass f;
    f.setCutoff (1000.0f, fs);
    float y = 0.0f;
    for (int i = 0; i < 20000; ++i)
        y = f.process (1.0f);
    EXPECT_NEAR (y, 1.0f, 1e-5);

    SvfLowpass g;
    g.setCutoff (1000.0f, fs);
    const auto hi = sine (10000.0, fs, 48000);
    const auto mid = sine (1000.0, fs, 48000);
    std::vector<float> yh (hi.size()), ym (mid.size());
    for (size_t i = 0; i < hi.size(); ++i)
        yh[i] = g.process (hi[i]);
    // Clearing drops the state left by the 10 kHz run but must keep the cutoff, since the -3.01 dB
    // check at 1000 Hz relies on the earlier setCutoff.
    g.clear();
    for (size_t i = 0; i < mid.size(); ++i)
        ym[i] = g.process (mid[i]);
    EXPECT_NEAR (20 * std::log10 (toneAmplitude (ym, 1000.0, fs, 4800)), -3.01, 0.05);
    EXPECT_LT (toneAmplitude (yh, 10000.0, fs, 4800), 0.015);
}

TEST (Shapers, SoftLimitIsIdentityUpToThresholdAndNeverPassesCeiling)
{
    struct Limit { float t, c; };
    for (auto l : { Limit { 1.0f, 1.5f }, Limit { 1.2f, 2.5f }, Limit { 1.5f, 2.5f }, Limit { 2.0f, 3.5f }, Limit { 3.0f, 3.8f } })
    {
        for (float x = -l.t; x <= l.t; x += 0.01f)
            ASSERT_EQ (softLimit (x, l.t, l.c), x);
        // Growing by a factor of 1.7 reaches a million in few steps. The ceiling itself is
        // allowed, because for huge inputs the float result may round to it.
        for (float x = l.t; x < 1.0e6f; x *= 1.7f)
        {
            ASSERT_LE (softLimit (x, l.t, l.c), l.c);
            ASSERT_GE (softLimit (-x, l.t, l.c), -l.c);
            ASSERT_GE (softLimit (x, l.t, l.c), l.t);
        }
        // Slope 1 at the threshold: continuous and smooth.
        const float e = 1.0e-3f;
        EXPECT_NEAR ((softLimit (l.t + e, l.t, l.c) - l.t) / e, 1.0f, 2e-3);
    }
}

TEST (Shapers, BiasedTanhPassesZeroWithUnitSlopeAndSaturatesAsymmetrically)
{
    for (float k : { 1.0f, 2.2f, 6.0f })
        for (float b : { 0.0f, 0.15f, 0.35f })
        {
            EXPECT_NEAR (biasedTanh (0.0f, k, b), 0.0f, 1e-7);
            const float e = 1.0e-4f;
            // The central difference cancels the curvature that the bias adds at zero, so it
            // measures the slope alone.
            EXPECT_NEAR ((biasedTanh (e, k, b) - biasedTanh (-e, k, b)) / (2 * e), 1.0f, 1e-2);
        }
    EXPECT_NE (std::abs (biasedTanh (2.0f, 3.0f, 0.3f)), std::abs (biasedTanh (-2.0f, 3.0f, 0.3f)));
    EXPECT_NEAR (biasedTanh (2.0f, 3.0f, 0.0f), -biasedTanh (-2.0f, 3.0f, 0.0f), 1e-6);
}

TEST (DcBlocker, RemovesDcAndKeepsAudio)
{
    // The pole for a 5 Hz corner is about 0.99935, a time constant near 32 ms. One second is about
    // 31 of those, so the step has decayed far below the limit.
    const float fs = 48000.0f, r = std::exp (-2.0f * pi * 5.0f / fs);
    DcBlocker dc;
    float y = 0.0f;
    for (int i = 0; i < 48000; ++i)
        y = dc.process (1.0f, r);
    EXPECT_LT (std::abs (y), 1e-3f);

    dc.clear();
    const auto x = sine (1000.0, fs, 48000);
    std::vector<float> out (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = dc.process (x[i], r);
    EXPECT_NEAR (toneAmplitude (out, 1000.0, fs, 4800), 1.0, 1e-3);
}

TEST (Smoothers, OnePoleReachesTimeConstantAndSnaps)
{
    const double fs = 48000.0;
    const float k = smoothingPole (0.02, fs);
    ParamSmoother s;
    s.target = 1.0f;
    // 0.02 s at 48 kHz is 960 samples, exactly one time constant, so the value should be about
    // 0.632.
    for (int i = 0; i < 960; ++i)
        s.step (k, SnapRule::relative);
    EXPECT_NEAR (s.value, 1.0 - std::exp (-1.0), 1e-4);
    for (int i = 0; i < 48000; ++i)
        s.step (k, SnapRule::relative);
    // Where float steps stall short of the target, the glide lands on it.
    EXPECT_EQ (s.value, 1.0f);
    // Floats near 2000 are about 1.2e-4 apart, far more than the 1e-7 snap distance. A step covers
    // only about 1/960 of the gap, so it can round away while still some 0.06 short; the distance
    // test alone would not finish the glide.
    for (float target : { 168.0f, 0.3f, 12.0f, 2000.0f })
    {
        ParamSmoother glide;
        glide.value = 1.5f;
        glide.target = target;
        for (int i = 0; i < 200000; ++i)
            glide.step (k, SnapRule::absolute7);
        EXPECT_EQ (glide.value, target) << target;
    }

    // A fast pole reaches the snap distance and lands exactly.
    ParamSmoother fast;
    fast.target = 0.75f;
    for (int i = 0; i < 100; ++i)
        fast.step (0.5f, SnapRule::relative);
    EXPECT_EQ (fast.value, 0.75f);
}

TEST (Smoothers, SnapRules)
{
    struct Case { SnapRule rule; float target, distance; };
    // The relative cases fit 1e-6 times the target's size, with the size taken as at least 1;
    // otherwise the distance would shrink to nothing for targets near zero.
    for (auto c : { Case { SnapRule::relative, 1000.0f, 1.0e-3f }, Case { SnapRule::relative, 0.25f, 1.0e-6f },
                    Case { SnapRule::absolute6, 1000.0f, 1.0e-6f }, Case { SnapRule::absolute7, 0.5f, 1.0e-7f } })
    {
        ParamSmoother s;
        s.target = c.target;
        EXPECT_FLOAT_EQ (s.snapDistance (c.rule), c.distance);
    }

    // A value just outside the distance keeps gliding; one inside lands.
    ParamSmoother outside, inside;
    outside.target = inside.target = 1000.0f;
    // The distance here is 1e-3 and one step halves the gap. 4e-3 becomes 2e-3 and keeps going,
    // while 1.1e-3 becomes 0.55e-3 and lands, so the test applies to the gap left after the step.
    outside.value = 1000.0f + 4.0e-3f;
    inside.value = 1000.0f + 1.1e-3f;
    outside.step (0.5f, SnapRule::relative);
    inside.step (0.5f, SnapRule::relative);
    EXPECT_NE (outside.value, 1000.0f);
    EXPECT_EQ (inside.value, 1000.0f);
}

TEST (Smoothers, SlewLimitsTheStep)
{
    SlewSmoother s;
    s.target = 100.0f;
    float before = s.value;
    for (int i = 0; i < 100; ++i)
    {
        // The first argument is the share of the gap to move, not the share to keep as in
        // ParamSmoother. Half of 100 far exceeds 0.4, so every step is clamped and 100 steps give
        // 40.
        s.step (0.5f, 0.4f);
        ASSERT_LE (s.value - before, 0.4f + 1e-5f);
        before = s.value;
    }
    EXPECT_NEAR (s.value, 40.0f, 1e-3);
    s.value = 100.0f - 5.0e-5f;
    // A zero coefficient rules out gliding, so only the snap can close the gap.
    s.step (0.0f, 0.4f);
    EXPECT_EQ (s.value, 100.0f); // within 1e-4: snaps

    // A slow glide towards a far read position lands exactly.
    SlewSmoother head;
    head.value = 22.0f;
    head.target = 1920.0f;
    // Converts the pole to the share moved, about 0.00104. The clamp rules until the gap is near
    // 384, then the glide turns exponential and must still finish although floats near 1920 are
    // spaced wider than 1e-4.
    const float c = 1.0f - smoothingPole (0.02, 48000.0);
    for (int i = 0; i < 500000; ++i)
        head.step (c, 0.4f);
    EXPECT_EQ (head.value, 1920.0f);
}

TEST (Width, UnityIsBitIdenticalAndExtremes)
{
    float l = 0.3f, r = -0.71f;
    // Splitting into mid and side and adding them again could round, so unity width must leave the
    // samples exactly as they were.
    applyWidth (l, r, 1.0f);
    EXPECT_EQ (l, 0.3f);
    EXPECT_EQ (r, -0.71f);

    float ml = 0.3f, mr = -0.7f;
    applyWidth (ml, mr, 0.0f);
    EXPECT_FLOAT_EQ (ml, -0.2f);
    EXPECT_FLOAT_EQ (mr, -0.2f);

    // applyWidth writes in place, so each case needs a fresh pair. Here the mid is -0.2 and the
    // side 0.5; doubling the side gives 0.8 and -1.2.
    float wl = 0.3f, wr = -0.7f;
    applyWidth (wl, wr, 2.0f);
    EXPECT_FLOAT_EQ (wl, -0.2f + 1.0f);
    EXPECT_FLOAT_EQ (wr, -0.2f - 1.0f);
}

TEST (FastMath, AccurateOverTheirWholeRange)
{
    // Keeps the largest error with the input that caused it, so a failure names the worst point
    // instead of stopping at the first.
    struct Worst { double error = 0.0; double at = 0.0; void note (double e, double x) { if (e > error) { error = e; at = x; } } };
    Worst sine, cosine, expo, tanhAbs, logarithm;
    for (int i = 0; i <= 2000000; ++i)
    {
        // Computing the phase from the index avoids accumulated rounding and hits both 0 and 1
        // exactly.
        const float p = static_cast<float> (i) / 2000000.0f;
        sine.note (std::abs (sinCycles (p) - std::sin (2.0 * testPi * p)), p);
        cosine.note (std::abs (cosCycles (p) - std::cos (2.0 * testPi * p)), p);
    }
    // The exponential is judged by relative error because its values span many decades; tanh stays
    // within 1, so absolute error suits it.
    for (float x = -20.0f; x <= 20.0f; x += 0.00037f)
        expo.note (std::abs (expFast (x) / std::exp (static_cast<double> (x)) - 1.0), x);
    for (float x = -20.0f; x <= 20.0f; x += 0.00013f)
        tanhAbs.note (std::abs (tanhFast (x) - std::tanh (static_cast<double> (x))), x);

    for (float x = 1.0e-30f; x < 1.0e30f; x *= 1.0007f)
    {
        const double exact = std::log2 (static_cast<double> (x));
        // The logarithm is 0 at x = 1, where a purely relative error would blow up, so the divisor
        // never drops below 1.
        logarithm.note (std::abs (log2Fast (x) - exact) / std::max (1.0, std::abs (exact)), x);
    }

    EXPECT_LT (logarithm.error, 1.2e-7) << "at " << logarithm.at; // relative to the result, or absolute below 1
    EXPECT_LT (sine.error, 2.0e-7) << "at " << sine.at;
    EXPECT_LT (cosine.error, 4.0e-7) << "at " << cosine.at; // the quarter-turn shift rounds near 1
    EXPECT_LT (expo.error, 1.5e-6) << "at " << expo.at;     // the argument's own rounding dominates
    EXPECT_LT (tanhAbs.error, 2.0e-7) << "at " << tanhAbs.at;
}

TEST (FastMath, ExactAtAnchorsAndSymmetric)
{
    EXPECT_EQ (sinCycles (0.0f), 0.0f);
    EXPECT_EQ (sinCycles (0.5f), 0.0f);
    EXPECT_EQ (sinCycles (1.0f), 0.0f);
    EXPECT_NEAR (sinCycles (0.25f), 1.0f, 1e-7f);
    EXPECT_NEAR (sinCycles (0.75f), -1.0f, 1e-7f);
    EXPECT_EQ (tanhFast (0.0f), 0.0f);
    EXPECT_EQ (tanhFast (100.0f), 1.0f);
    EXPECT_EQ (tanhFast (-100.0f), -1.0f);
    for (float x : { 1.0e-6f, 0.01f, 0.3f, 2.0f, 7.5f })
    {
        EXPECT_EQ (tanhFast (-x), -tanhFast (x));
        // The ratio checks relative accuracy near zero. At 1e-6 the absolute bound of 2e-7 used in
        // the sweep would still let through an error of 20 percent.
        EXPECT_NEAR (tanhFast (x) / x, std::tanh (static_cast<double> (x)) / x, 1e-6);
    }
    EXPECT_EQ (exp2Fast (0.0f), 1.0f);
    EXPECT_EQ (exp2Fast (10.0f), 1024.0f);
    EXPECT_EQ (exp2Fast (-3.0f), 0.125f);
    EXPECT_EQ (log2Fast (1.0f), 0.0f);
    EXPECT_EQ (log2Fast (8.0f), 3.0f);
    EXPECT_EQ (log2Fast (0.25f), -2.0f);
}

TEST (FastMath, FourLaneLogarithmIsTheScalarOneLaneForLane)
{
    // Across the normal range, with the mantissa on both sides of the halving point.
    std::vector<float> xs { 1.41421344f, 1.41421356f, 1.41421368f, 0.70710677f, 1.0f, 2.0f, 1.17549435e-38f, 3.0e38f };
    for (float x = 1.0e-37f; x < 1.0e37f; x *= 1.013f)
        xs.push_back (x);
    // load4 takes four floats at a time, so the padding keeps the last group from reading past the
    // end of the vector.
    while (xs.size() % 4 != 0)
        xs.push_back (1.0f);
    for (size_t i = 0; i < xs.size(); i += 4)
    {
        float four[4];
        lanes4::store4 (four, lanes4::log2Fast4 (lanes4::load4 (xs.data() + i)));
        for (size_t j = 0; j < 4; ++j)
            ASSERT_EQ (four[j], log2Fast (xs[i + j])) << "at " << xs[i + j];
    }
}
