/*
 * Tests a three-band stereo equaliser from two sides: the filter design functions on their own,
 * and the running filter fed with sines, noise and silence. A test fills a target array with
 * flat(), overrides the fields it cares about, and hands it to prepare(), which adopts the targets
 * at once. Later changes go through updateTargets(), which sets a goal that the following
 * process() calls glide towards. Processing overwrites the buffers in place, and each test builds
 * its own WetEq, so no filter state passes between tests.
 */
#include "DspTestUtils.h"
#include "WetEq.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace wavecask;
using namespace wavecask::test;

namespace
{
    using Targets = EqBandTargets[WetEq::numBands];

    // Sets all four fields of each band, so a test can declare an array without initialisers and
    // then override single fields.
    void flat (Targets& t)
    {
        t[0] = { EqFilterType::LowShelf, 150.0f, 0.0f, 0.707f };
        t[1] = { EqFilterType::Peak, 1200.0f, 0.0f, 0.707f };
        t[2] = { EqFilterType::HighShelf, 7000.0f, 0.0f, 0.707f };
    }

    // Gain of the EQ at one frequency, measured with a steady sine after the start-up.
    double measuredGainDb (const Targets& targets, double frequency, double sampleRate)
    {
        WetEq eq;
        eq.prepare (sampleRate, targets);
        // Half a second is 24000 samples at 48 kHz; the amplitude is read from n / 2, here 12000,
        // on, when the filter's transient has died away. Even 40 Hz completes ten cycles in the
        // remaining quarter second.
        const size_t n = static_cast<size_t> (sampleRate * 0.5);
        auto left = sine (frequency, sampleRate, n, 0.25f);
        auto right = left;
        eq.process (left.data(), right.data(), static_cast<int> (n));
        // Dividing by the input amplitude 0.25 gives the gain: a measured 0.5 is a ratio of 2,
        // about 6.02 dB.
        return 20.0 * std::log10 (toneAmplitude (left, frequency, sampleRate, n / 2) / 0.25);
    }

    double designedGainDb (const Targets& targets, double frequency, double sampleRate)
    {
        // The bands run one after another, so their linear gains multiply and their decibels add:
        // +6 dB and -9 dB at one frequency make -3 dB.
        double db = 0.0;
        for (const auto& t : targets)
            db += eqMagnitudeDb (designEqBand (t.type, t.freqHz, t.gainDb, t.q, sampleRate), frequency, sampleRate);
        return db;
    }
}

TEST (WetEq, FlatBandsPassTheSignalUnchanged)
{
    Targets t;
    flat (t);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        WetEq eq;
        eq.prepare (rate, t);
        // Different seeds per channel, so swapped or mixed channels would fail the comparison.
        auto left = whiteNoise (20000, 3u);
        auto right = whiteNoise (20000, 4u);
        const auto inL = left, inR = right;
        eq.process (left.data(), right.data(), 20000);
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_NEAR (left[i], inL[i], 1e-6f) << i;
            ASSERT_NEAR (right[i], inR[i], 1e-6f) << i;
        }
    }
}

TEST (WetEq, MeasuredResponseMatchesTheDesignFormulas)
{
    // The outer bands take only a type and a gain from here; their frequency and Q stay as flat()
    // set them. The middle band is replaced completely.
    struct Case { EqFilterType low; float lowGain; float midFreq, midGain, midQ; EqFilterType high; float highGain; };
    const Case cases[] = {
        { EqFilterType::LowShelf, 6.0f, 1200.0f, -9.0f, 0.707f, EqFilterType::HighShelf, 4.0f },
        { EqFilterType::Peak, -12.0f, 500.0f, 12.0f, 4.0f, EqFilterType::Peak, 18.0f },
        { EqFilterType::LowShelf, -18.0f, 3000.0f, 3.0f, 0.3f, EqFilterType::HighShelf, -18.0f },
    };
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            Targets t;
            flat (t);
            t[0].type = c.low;
            t[0].gainDb = c.lowGain;
            t[1] = { EqFilterType::Peak, c.midFreq, c.midGain, c.midQ };
            t[2].type = c.high;
            t[2].gainDb = c.highGain;
            for (double f : { 40.0, 150.0, 480.0, 1200.0, 3000.0, 7000.0, 15000.0 })
                EXPECT_NEAR (measuredGainDb (t, f, rate), designedGainDb (t, f, rate), 0.05) << f << " Hz at " << rate;
        }
}

TEST (WetEq, DesignsAtTheirAnchorPoints)
{
    const double fs = 48000.0;
    // A bell reaches its gain at its centre; a shelf half its gain at its corner.
    EXPECT_NEAR (eqMagnitudeDb (designEqBand (EqFilterType::Peak, 1000.0, 9.0, 1.0, fs), 1000.0, fs), 9.0, 1e-6);
    EXPECT_NEAR (eqMagnitudeDb (designEqBand (EqFilterType::LowShelf, 200.0, 12.0, 0.707, fs), 200.0, fs), 6.0, 0.01);
    // 10 Hz lies far below the 200 Hz corner, on the shelf's plateau, so the full gain is
    // expected. The 23 kHz probe below does the same for the high shelf, just under the 24 kHz
    // Nyquist limit.
    EXPECT_NEAR (eqMagnitudeDb (designEqBand (EqFilterType::LowShelf, 200.0, 12.0, 0.707, fs), 10.0, fs), 12.0, 0.05);
    EXPECT_NEAR (eqMagnitudeDb (designEqBand (EqFilterType::HighShelf, 5000.0, -12.0, 0.707, fs), 5000.0, fs), -6.0, 0.01);
    EXPECT_NEAR (eqMagnitudeDb (designEqBand (EqFilterType::HighShelf, 5000.0, -12.0, 0.707, fs), 23000.0, fs), -12.0, 0.05);
}

TEST (WetEq, ClampsFrequencyAndQ)
{
    // At this rate the upper frequency limit is 0.499 * 44100 = 22005.9 Hz. The other limits are
    // 20 Hz, and 0.05 to 20 for Q.
    const double fs = 44100.0;
    auto same = [] (const EqCoefficients& a, const EqCoefficients& b) {
        // Exact equality is right here: a clamped argument goes through the same arithmetic as the
        // limit itself, so no rounding difference can arise.
        return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
    };
    EXPECT_TRUE (same (designEqBand (EqFilterType::Peak, 30000.0, 6.0, 1.0, fs), designEqBand (EqFilterType::Peak, 0.499 * fs, 6.0, 1.0, fs)));
    EXPECT_TRUE (same (designEqBand (EqFilterType::Peak, 5.0, 6.0, 1.0, fs), designEqBand (EqFilterType::Peak, 20.0, 6.0, 1.0, fs)));
    EXPECT_TRUE (same (designEqBand (EqFilterType::Peak, 900.0, 6.0, 0.01, fs), designEqBand (EqFilterType::Peak, 900.0, 6.0, 0.05, fs)));
    EXPECT_TRUE (same (designEqBand (EqFilterType::Peak, 900.0, 6.0, 50.0, fs), designEqBand (EqFilterType::Peak, 900.0, 6.0, 20.0, fs)));
}

TEST (WetEq, NoGlideAfterPrepareButGlidesAfterward)
{
    const double fs = 48000.0;
    Targets t;
    flat (t);
    t[1].gainDb = 12.0f;
    t[1].freqHz = 2000.0f;
    WetEq eq;
    eq.prepare (fs, t);
    EXPECT_FLOAT_EQ (eq.band (1).currentGainDb(), 12.0f);
    EXPECT_FLOAT_EQ (eq.band (1).currentFreq(), 2000.0f);

    // A new target glides with a 20 ms time constant, in steps of 16 samples.
    t[1].gainDb = 0.0f;
    eq.updateTargets (t);
    // 960 samples are 20 ms at 48 kHz: one time constant, or 60 glide steps. The gain should have
    // fallen from 12 dB to 12 / e, about 4.41 dB.
    std::vector<float> l (960, 0.0f), r (960, 0.0f);
    eq.process (l.data(), r.data(), 960);
    EXPECT_NEAR (eq.band (1).currentGainDb(), 12.0 * std::exp (-1.0), 0.25);
    // One more second is 50 time constants, ample for the glide to finish and snap to the target.
    std::vector<float> more (48000, 0.0f), more2 (48000, 0.0f);
    eq.process (more.data(), more2.data(), 48000);
    EXPECT_EQ (eq.band (1).currentGainDb(), 0.0f); // lands exactly on its target
    EXPECT_TRUE (eq.band (1).isSettled());
}

TEST (WetEq, FrequencyGlidesOnALogScale)
{
    const double fs = 48000.0;
    Targets t;
    flat (t);
    t[1].freqHz = 100.0f;
    WetEq eq;
    eq.prepare (fs, t);
    t[1].freqHz = 10000.0f;
    eq.updateTargets (t);
    std::vector<float> l (960, 0.0f), r (960, 0.0f);
    eq.process (l.data(), r.data(), 960);
    // One time constant: 63 % of the way in octaves, not in hertz.
    const double expected = 100.0 * std::pow (100.0, 1.0 - std::exp (-1.0));
    // The expected value is about 1837 Hz; a glide linear in hertz would already be near 6358 Hz,
    // far outside the 5 % tolerance.
    EXPECT_NEAR (eq.band (1).currentFreq(), expected, expected * 0.05);
}

TEST (WetEq, TypeChangeTakesEffectAtTheNextRedesignWithoutClearingState)
{
    const double fs = 48000.0;
    Targets t;
    flat (t);
    t[0] = { EqFilterType::Peak, 150.0f, 9.0f, 0.707f };
    WetEq eq;
    eq.prepare (fs, t);
    auto noise = whiteNoise (4800, 8u, 0.5f);
    auto noiseR = noise;
    eq.process (noise.data(), noiseR.data(), 4800);

    t[0].type = EqFilterType::LowShelf;
    eq.updateTargets (t);
    // The input is now silent, so a non-zero first sample can only come from the filter's memory.
    // Clearing the state on a type change would make it exactly zero.
    std::vector<float> l (32, 0.0f), r (32, 0.0f);
    eq.process (l.data(), r.data(), 32);
    EXPECT_EQ (eq.band (0).type(), EqFilterType::LowShelf);
    EXPECT_NE (l[0], 0.0f); // the old state still rings into the new shape
}

TEST (WetEq, SilenceAfterSignalLeavesNoDenormals)
{
    Targets t;
    flat (t);
    t[0].gainDb = 12.0f;
    // A narrow, strongly boosted low band rings for long, so its tail falls slowly through the
    // tiny values where denormals would appear.
    t[1] = { EqFilterType::Peak, 60.0f, 18.0f, 10.0f };
    t[2].gainDb = -12.0f;
    WetEq eq;
    eq.prepare (48000.0, t);
    auto l = whiteNoise (4800, 1u);
    auto r = whiteNoise (4800, 2u);
    eq.process (l.data(), r.data(), 4800);
    // Twenty seconds are 960000 samples, exactly 1875 blocks of 512, so the last block ends at the
    // end of the buffer. Another length would need a shorter final block.
    std::vector<float> sl (48000 * 20, 0.0f), sr (48000 * 20, 0.0f);
    for (size_t start = 0; start < sl.size(); start += 512)
        eq.process (sl.data() + start, sr.data() + start, 512);
    EXPECT_EQ (sl.back(), 0.0f);
    EXPECT_FALSE (hasDenormals (sl));
    EXPECT_FALSE (hasDenormals (sr));
}

TEST (WetEq, ABandBackAtZeroDecibelsEndsUpPassingTheSignalBitForBit)
{
    Targets t;
    flat (t);
    t[1] = { EqFilterType::Peak, 900.0f, 12.0f, 6.0f };
    WetEq eq;
    eq.prepare (48000.0, t);
    t[1].gainDb = 0.0f;
    eq.updateTargets (t);

    // 153600 samples are 3.2 s, or 160 time constants, so the gain glide is long over before the
    // pass-through state is checked.
    auto warm = whiteNoise (256 * 600, 5u, 0.5f), warmR = warm;
    for (size_t start = 0; start < warm.size(); start += 256)
        eq.process (warm.data() + start, warmR.data() + start, 256);
    ASSERT_TRUE (eq.band (1).passesUnchanged());

    const auto input = whiteNoise (4096, 6u, 0.5f);
    auto l = input, r = input;
    eq.process (l.data(), r.data(), 4096);
    EXPECT_EQ (l, input);
    EXPECT_EQ (r, input);

    // A new target still glides from exactly where the band was.
    t[1].gainDb = 6.0f;
    eq.updateTargets (t);
    // A single 16-sample glide step is enough to lift the gain above zero; silence will do, since
    // only the band's gain is read.
    std::vector<float> quiet (16, 0.0f), quietR (16, 0.0f);
    eq.process (quiet.data(), quietR.data(), 16);
    EXPECT_GT (eq.band (1).currentGainDb(), 0.0f);
}
