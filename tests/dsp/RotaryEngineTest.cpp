/*
 * Checks RotaryEngine, a model with a horn and a drum rotor, by comparing its audio, speeds and
 * angles with closed-form values or with the output of a second engine. The tests take their
 * parameters from defaultParams, hand them over with start and then push signals through render or
 * process in blocks. An engine keeps its state from one call to the next, so consecutive renders
 * continue one timeline. A setParams after start begins a change on a running engine, and several
 * tests render silence first to let it finish. Tone tests recover level and delay with helpers
 * such as trackTone, while the equality tests compare samples exactly.
 */
#include "DspTestUtils.h"
#include "RotaryEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

using namespace wavecask;
using namespace wavecask::test;

namespace
{
constexpr double fs = 48000.0;
// Values for RotaryParams::speed. They run from 0 to 2 without a gap, which lets the long noise
// test step through them with i % 3.
constexpr int slow = 0, fast = 1, brake = 2;

// The parameter defaults as the block frame hands them over.
RotaryParams defaultParams()
{
    RotaryParams p;
    p.speed = slow;
    // Rotor speeds are in cycles per second. The tests repeat these four numbers as float literals
    // in their expected values, so a change here has to be carried over to them.
    p.hornSlow = 0.8f;
    p.hornFast = 6.7f;
    p.drumSlow = 0.7f;
    p.drumFast = 5.8f;
    p.ramp = 1.0f;
    p.balance = 0.0f;
    p.micDistance = 0.5f;
    p.micSpread = 0.7f;
    p.drive = 0.2f;
    p.crossover = 800.0f;
    p.width = 1.0f;
    return p;
}

void start (RotaryEngine& engine, const RotaryParams& p, double sampleRate = fs)
{
    // The parameters go in before prepare so that the engine begins at them. Tests read the rotor
    // speeds directly after this call and expect the targets, with no glide from some earlier
    // setting.
    engine.setParams (p);
    engine.prepare (sampleRate);
}

// The signal is taken by value and processed in place, so the caller's input survives and can be
// fed to another engine. The block size changes only how the signal is cut up.
Stereo render (RotaryEngine& engine, Stereo signal, int blockSize = 256)
{
    processInBlocks (engine, signal, blockSize);
    return signal;
}

Stereo silence (size_t n) { return Stereo (n); }

// Rounds to the nearest sample, so 0.002 s at 48 kHz gives 96. Sums of separately rounded
// durations can differ by a sample from the rounded total.
size_t samples (double seconds, double sampleRate = fs) { return static_cast<size_t> (std::lround (seconds * sampleRate)); }

// Amplitude and phase of a tone over consecutive windows of one cycle each (the tone must
// have a whole number of samples per cycle): the envelope and the delay a rotor imposes.
struct ToneTrack
{
    std::vector<double> amplitude, phase;
};

// Correlates each window with a cosine and a sine of the tone's frequency, which yields one
// amplitude and one phase per cycle. Only full windows count, so a remainder shorter than a cycle
// before the end is ignored.
ToneTrack trackTone (const std::vector<float>& x, double frequency, double sampleRate, size_t from, size_t to)
{
    // 150 Hz at 48 kHz gives 320 samples. With a fractional period the rounded window would not
    // hold exactly one cycle, and amplitude and phase would wobble even for a steady tone.
    const auto period = static_cast<size_t> (std::lround (sampleRate / frequency));
    ToneTrack t;
    for (size_t w = from; w + period <= to; w += period)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = w; i < w + period; ++i)
        {
            // The angle is counted from sample 0 and not from the start of the window. A steady
            // tone therefore has the same phase in every window, and only a changing delay moves
            // it.
            const double ph = 2.0 * testPi * frequency * static_cast<double> (i) / sampleRate;
            re += x[i] * std::cos (ph);
            im += x[i] * std::sin (ph);
        }
        // Over one cycle a sine of amplitude A correlates to A * period / 2, so this factor brings
        // back A.
        t.amplitude.push_back (2.0 * std::hypot (re, im) / static_cast<double> (period));
        // For sin (ph + a) the cosine sum is proportional to sin a and the sine sum to cos a.
        // Passing them in this order returns a itself, and a longer delay makes it smaller.
        t.phase.push_back (std::atan2 (re, im));
    }
    // Unwrap so that a delay swing reads as a continuous phase swing.
    for (size_t i = 1; i < t.phase.size(); ++i)
        t.phase[i] -= 2.0 * testPi * std::round ((t.phase[i] - t.phase[i - 1]) / (2.0 * testPi));
    return t;
}

// The vector must not be empty, because the iterator is dereferenced without a check. The same
// goes for maxOf.
double minOf (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); }
double maxOf (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); }

// Ratio of the quietest to the loudest point of a tone's envelope (1 means no tremolo).
double envelopeRatio (const std::vector<float>& x, size_t from, size_t to)
{
    // The quietest level starts far above any expected peak so that the first window replaces it.
    // The range has to hold at least one window, otherwise the result is a division by zero.
    float loudest = 0.0f, quietest = 1.0e9f;
    // Two milliseconds hold four cycles at 2 kHz, enough for the peak to follow the envelope and
    // not the waveform. The length is based on fs, so this helper suits signals at that rate only.
    const size_t window = samples (0.002);
    for (size_t w = from; w + window <= to; w += window)
    {
        const float p = peak (x, w, w + window);
        loudest = std::max (loudest, p);
        quietest = std::min (quietest, p);
    }
    return quietest / loudest;
}

bool identical (const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    const auto offset = static_cast<std::ptrdiff_t> (from);
    // The sizes are compared first, so the second range cannot run past its end. The comparison
    // has no tolerance, and a NaN on either side makes it fail. The offset must not exceed the
    // size.
    return a.size() == b.size() && std::equal (a.begin() + offset, a.end(), b.begin() + offset);
}
} // namespace

TEST (RotaryEngine, RotorsStartAtSpeedAndTurnInOppositeDirections)
{
    // Drum turns backwards: after one second at slow speed the horn is 0.8 cycles on from 0,
    // the drum 0.7 cycles back from 0.25.
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        RotaryEngine e;
        start (e, defaultParams(), rate);
        // The expected value is a float literal because the parameter is a float. The double 0.8
        // differs from 0.8f by about 1.2e-8, more than this comparison accepts.
        EXPECT_DOUBLE_EQ (e.hornSpeedHz(), 0.8f) << rate;
        EXPECT_DOUBLE_EQ (e.drumSpeedHz(), 0.7f) << rate;
        EXPECT_EQ (e.hornPhaseCycles(), 0.0);
        EXPECT_EQ (e.drumPhaseCycles(), 0.25);

        render (e, silence (samples (1.0, rate)));
        EXPECT_NEAR (e.hornPhaseCycles(), 0.8, 1e-6) << rate;
        // Phases are kept within one cycle: 0.25 - 0.7 = -0.45 wraps to 0.55.
        EXPECT_NEAR (e.drumPhaseCycles(), 0.55, 1e-6) << rate;
    }
}

TEST (RotaryEngine, SpeedChangesGlideWithTheirInertiaScaledByRamp)
{
    struct Case
    {
        int from, to;
        double hornTau, drumTau; // seconds at ramp 1
    };
    const Case cases[] = { { slow, fast, 0.33, 1.35 }, { fast, slow, 0.45, 1.8 } };

    for (const auto& c : cases)
        for (float ramp : { 0.25f, 1.0f, 4.0f })
        {
            auto p = defaultParams();
            p.ramp = ramp;
            p.speed = c.from;
            RotaryEngine e;
            start (e, p);
            const double hornStart = e.hornSpeedHz(), drumStart = e.drumSpeedHz();
            p.speed = c.to;
            e.setParams (p);
            const double hornTarget = c.to == fast ? 6.7f : 0.8f;
            const double drumTarget = c.to == fast ? 5.8f : 0.7f;

            // After one time constant a one-pole glide has covered 1 - 1/e of the way.
            const size_t hornN = samples (c.hornTau * ramp), drumN = samples (c.drumTau * ramp);
            render (e, silence (hornN));
            // The quotient is the share of the way still to go, so one formula serves rising and
            // falling glides. From 0.8 to 6.7 Hz at ramp 1, the horn should have reached about
            // 4.53 Hz after 0.33 s.
            EXPECT_NEAR ((e.hornSpeedHz() - hornTarget) / (hornStart - hornTarget), std::exp (-1.0), 1e-3)
                << c.from << "->" << c.to << " ramp " << ramp;
            // The horn's time has already been rendered, so only the rest is added. The horn has
            // the shorter time constant in both cases, which keeps this unsigned difference from
            // wrapping.
            render (e, silence (drumN - hornN));
            EXPECT_NEAR ((e.drumSpeedHz() - drumTarget) / (drumStart - drumTarget), std::exp (-1.0), 1e-3)
                << c.from << "->" << c.to << " ramp " << ramp;
        }
}

TEST (RotaryEngine, BrakeStopsBothRotorsAndHoldsTheirAngles)
{
    // Inertia plus constant friction a: dv/dt = -v / (tau r) - a / r, so the rotor stops after
    // tau r ln(1 + v0 / (a tau)).
    auto stopSeconds = [] (double v0, double tau, double friction, double ramp)
    {
        // For the horn from 0.8 Hz at ramp 1 this is 0.45 * ln (1 + 0.8 / 0.135), about 0.87 s.
        // The drum from 0.7 Hz needs about 2.3 s.
        return tau * ramp * std::log (1.0 + v0 / (friction * tau));
    };

    for (int from : { slow, fast })
        for (float ramp : { 0.25f, 1.0f, 4.0f })
        {
            auto p = defaultParams();
            p.speed = from;
            p.ramp = ramp;
            RotaryEngine e;
            start (e, p);
            const double hornStop = stopSeconds (e.hornSpeedHz(), 0.45, 0.3, ramp);
            const double drumStop = stopSeconds (e.drumSpeedHz(), 1.8, 0.15, ramp);
            p.speed = brake;
            e.setParams (p);

            // The stop is bracketed: at 98 % of the computed time the horn must still turn, and at
            // 102 % it must rest.
            render (e, silence (samples (0.98 * hornStop)));
            EXPECT_GT (e.hornSpeedHz(), 0.0) << from << " ramp " << ramp;
            render (e, silence (samples (0.04 * hornStop)));
            // Exactly zero is required. Inertia alone would decay exponentially and leave a small
            // speed at this point; the friction term is what ends the motion in finite time.
            EXPECT_EQ (e.hornSpeedHz(), 0.0) << from << " ramp " << ramp;

            // The horn checks have used up 102 % of the horn's time, so this goes on to 98 % of
            // the drum's. It relies on the drum stopping well after the horn, which holds from
            // both speeds.
            render (e, silence (samples (0.98 * drumStop) - samples (1.02 * hornStop)));
            EXPECT_GT (e.drumSpeedHz(), 0.0) << from << " ramp " << ramp;
            render (e, silence (samples (0.04 * drumStop)));
            EXPECT_EQ (e.drumSpeedHz(), 0.0) << from << " ramp " << ramp;

            const double hornAngle = e.hornPhaseCycles(), drumAngle = e.drumPhaseCycles();
            // Three more seconds would turn even a tiny leftover speed into a changed angle, so
            // the angles are compared without tolerance.
            render (e, silence (samples (3.0)));
            EXPECT_EQ (e.hornSpeedHz(), 0.0);
            EXPECT_EQ (e.drumSpeedHz(), 0.0);
            EXPECT_EQ (e.hornPhaseCycles(), hornAngle);
            EXPECT_EQ (e.drumPhaseCycles(), drumAngle);
        }
}

TEST (RotaryEngine, StoppedRotorsLeaveASteadyFilteredTone)
{
    // Once the rotors rest, a steady tone in either band keeps one level: no tremolo is left.
    for (double freq : { 150.0, 3000.0 })
    {
        auto p = defaultParams();
        p.speed = brake;
        p.drive = 0.0f;
        RotaryEngine e;
        start (e, p);
        const auto out = render (e, stereoOf (sine (freq, fs, samples (3.0), 0.5f)));
        // The first second is left out so that start-up does not count. Both tones fit the
        // one-cycle windows, with 320 samples per cycle at 150 Hz and 16 at 3 kHz.
        const auto track = trackTone (out.left, freq, fs, samples (1.0), out.size());
        // Makes sure a real tone came through, since a flat level near zero would say nothing
        // about tremolo.
        EXPECT_GT (minOf (track.amplitude), 0.1) << freq;
        EXPECT_NEAR (minOf (track.amplitude) / maxOf (track.amplitude), 1.0, 1e-4) << freq;
    }
}

TEST (RotaryEngine, BalanceMutesOneRotorAndCentreKeepsBoth)
{
    auto renderWith = [] (float balance, const Stereo& in) {
        auto p = defaultParams();
        p.drive = 0.0f; // linear, so the bands add up
        p.balance = balance;
        // A new engine for each call starts the rotors at the same angles. The sum of the drum and
        // horn renders below can only match the centred one because of that.
        RotaryEngine e;
        start (e, p);
        return render (e, in);
    };

    // -100 % leaves only the drum: a high tone (which the drum band rejects) drops by more
    // than 50 dB. +100 % leaves only the horn: the same for a low tone.
    const size_t settle = samples (0.1);
    const auto high = stereoOf (sine (6000.0, fs, samples (1.0), 0.5f));
    const double highWithHorn = rms (renderWith (1.0f, high).left, settle);
    EXPECT_GT (highWithHorn, 0.1);
    // A factor of 0.003 is about -50 dB. Measuring against the render with the horn keeps the
    // limit independent of the rotor's own gain.
    EXPECT_LT (rms (renderWith (-1.0f, high).left, settle), 0.003 * highWithHorn);
    const auto low = stereoOf (sine (100.0, fs, samples (1.0), 0.5f));
    const double lowWithDrum = rms (renderWith (-1.0f, low).left, settle);
    EXPECT_GT (lowWithDrum, 0.1);
    EXPECT_LT (rms (renderWith (1.0f, low).left, settle), 0.003 * lowWithDrum);

    // At the centre both rotors play at the full gains they have when alone.
    Stereo noise;
    noise.left = whiteNoise (samples (1.0), 11u, 0.5f);
    noise.right = whiteNoise (samples (1.0), 12u, 0.5f);
    const auto both = renderWith (0.0f, noise), drumOnly = renderWith (-1.0f, noise), hornOnly = renderWith (1.0f, noise);
    for (size_t i = 0; i < both.size(); ++i)
    {
        // ASSERT leaves the test at the first mismatch, where EXPECT could report tens of
        // thousands of samples. The small tolerance covers rounding, as the bands are summed here
        // outside the engine.
        ASSERT_NEAR (both.left[i], drumOnly.left[i] + hornOnly.left[i], 1e-5f) << i;
        ASSERT_NEAR (both.right[i], drumOnly.right[i] + hornOnly.right[i], 1e-5f) << i;
    }
}

TEST (RotaryEngine, GlidesSettleExactlyOnTheirTargets)
{
    // A glide that stops a hair short would leave the muted rotor faintly audible or the
    // width step active: after settling, the output must equal an engine started there.
    struct Case
    {
        const char* name;
        // A pointer to member lets one loop glide different fields.
        float RotaryParams::*field;
        float from, to;
    };
    const Case cases[] = { { "balance to drum", &RotaryParams::balance, 0.0f, -1.0f },
                           { "balance to horn", &RotaryParams::balance, 0.3f, 1.0f },
                           { "width to 1 from 0", &RotaryParams::width, 0.0f, 1.0f },
                           { "width to 1 from 2", &RotaryParams::width, 2.0f, 1.0f } };

    Stereo noise;
    noise.left = whiteNoise (samples (2.0), 21u, 0.5f);
    noise.right = whiteNoise (samples (2.0), 22u, 0.5f);
    for (const auto& c : cases)
    {
        auto p = defaultParams();
        p.*c.field = c.to;
        RotaryEngine settled;
        // This engine has the target from its first sample. The other starts at the old value and
        // gets the target afterwards, so it has to glide there.
        start (settled, p);
        p.*c.field = c.from;
        RotaryEngine gliding;
        start (gliding, p);
        p.*c.field = c.to;
        gliding.setParams (p);

        const auto a = render (gliding, noise), b = render (settled, noise);
        // The first second is left for the glide. Speed is the same in both engines, so the rotor
        // angles agree and a leftover of the glided field would show up as a difference.
        EXPECT_TRUE (identical (a.left, b.left, samples (1.0))) << c.name;
        EXPECT_TRUE (identical (a.right, b.right, samples (1.0))) << c.name;
    }
}

TEST (RotaryEngine, ZeroSpreadGivesIdenticalChannels)
{
    Stereo in;
    // The two inputs differ on purpose, so equal outputs cannot simply come from equal inputs.
    in.left = whiteNoise (samples (1.0), 31u, 0.5f);
    in.right = sine (440.0, fs, samples (1.0), 0.5f);

    auto p = defaultParams();
    p.micSpread = 0.0f;
    RotaryEngine e;
    start (e, p);
    const auto same = render (e, in);
    EXPECT_TRUE (identical (same.left, same.right));
    EXPECT_GT (rms (same.left), 0.05);

    // With the mics spread the two sides hear each rotor at different angles.
    for (float balance : { -1.0f, 1.0f })
    {
        p.micSpread = 0.7f;
        // Each rotor is heard alone, so that a spread on one cannot hide a missing spread on the
        // other.
        p.balance = balance;
        RotaryEngine spread;
        start (spread, p);
        const auto out = render (spread, in);
        std::vector<float> difference (out.size());
        for (size_t i = 0; i < out.size(); ++i)
            difference[i] = out.left[i] - out.right[i];
        EXPECT_GT (rms (difference), 0.1 * rms (out.left)) << balance;
    }
}

TEST (RotaryEngine, OneInputChannelReachesBothOutputs)
{
    const auto x = sine (440.0, fs, samples (1.0), 0.5f);
    std::vector<float> half (x.size());
    std::transform (x.begin(), x.end(), half.begin(), [] (float v) { return 0.5f * v; });

    RotaryEngine reference;
    start (reference, defaultParams());
    // Halving both channels gives the same average as the full tone on one side: (x + 0) / 2 = (x
    // / 2 + x / 2) / 2. Halving a float is exact in the normal range, which allows an exact
    // comparison below.
    const auto expected = render (reference, stereoOf (half));

    for (bool onLeft : { true, false })
    {
        Stereo in (x.size());
        (onLeft ? in.left : in.right) = x;
        RotaryEngine e;
        start (e, defaultParams());
        const auto out = render (e, in);
        EXPECT_GT (rms (out.left), 0.1) << onLeft;
        EXPECT_GT (rms (out.right), 0.1) << onLeft;
        EXPECT_TRUE (identical (out.left, expected.left)) << onLeft;
        EXPECT_TRUE (identical (out.right, expected.right)) << onLeft;
    }
}

TEST (RotaryEngine, DrumModulationFollowsMicDistanceAtEverySampleRate)
{
    // A low tone through the drum alone: the level swings between 1 - depth and 1 (depth
    // 0.5 close, 0.2 far) and the delay swings by twice the Doppler excursion (0.18 ms close,
    // 0.1 ms far), whatever the sample rate. 150 Hz has a whole number of samples per cycle
    // at every rate tested.
    struct Case
    {
        float distance;
        double depth, dopplerMs;
    };
    const double freq = 150.0;
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (auto c : { Case { 0.0f, 0.5, 0.18 }, Case { 1.0f, 0.2, 0.1 } })
        {
            auto p = defaultParams();
            p.balance = -1.0f;
            p.drive = 0.0f;
            p.micDistance = c.distance;
            RotaryEngine e;
            start (e, p, rate);
            // Two seconds at 0.7 Hz are 1.4 turns. The part tracked after the first 0.1 s still
            // covers more than a full turn, so it contains both extremes of level and delay.
            const auto out = render (e, stereoOf (sine (freq, rate, samples (2.0, rate), 0.5f)));
            const auto t = trackTone (out.left, freq, rate, samples (0.1, rate), out.size());

            EXPECT_NEAR (minOf (t.amplitude) / maxOf (t.amplitude), 1.0 - c.depth, 0.01) << rate << " distance " << c.distance;
            // Phase divided by 2 pi f is a time. In the close case a swing of 0.36 ms at 150 Hz
            // appears as about 0.34 radians.
            const double delaySwingMs = (maxOf (t.phase) - minOf (t.phase)) / (2.0 * testPi * freq) * 1000.0;
            EXPECT_NEAR (delaySwingMs, 2.0 * c.dopplerMs, 0.01) << rate << " distance " << c.distance;
        }
}

TEST (RotaryEngine, CloserMicsHearDeeperHornModulation)
{
    auto hornRatio = [] (float distance, double freq) {
        auto p = defaultParams();
        p.balance = 1.0f;
        p.drive = 0.0f;
        p.micDistance = distance;
        RotaryEngine e;
        start (e, p);
        const auto out = render (e, stereoOf (sine (freq, fs, samples (3.0), 0.5f)));
        // The remaining 2.5 s hold two turns at 0.8 Hz, so the loudest and quietest angles are
        // both seen. A smaller ratio means deeper modulation.
        return envelopeRatio (out.left, samples (0.5), out.size());
    };
    for (double freq : { 2000.0, 4000.0 })
    {
        const double close = hornRatio (0.0f, freq), far = hornRatio (1.0f, freq);
        // Far away the horn still swings by at least its 0.4 level depth.
        EXPECT_LT (far, 0.6 + 0.01) << freq;
        EXPECT_LT (close, 0.6 * far) << freq;
    }
}

TEST (RotaryEngine, CrossoverSendsLowsToTheDrumAndHighsToTheHorn)
{
    auto bandLevel = [] (float crossover, float balance, double freq, float glideFrom) {
        auto p = defaultParams();
        p.drive = 0.0f;
        p.balance = balance;
        p.crossover = glideFrom;
        RotaryEngine e;
        start (e, p);
        // When glideFrom equals the crossover this changes nothing and the split is tested as
        // started. Otherwise it moves between 500 and 1200 Hz, or from 900 to 800 Hz, and the
        // filters must end up just as selective.
        p.crossover = crossover;
        e.setParams (p);
        render (e, silence (samples (1.0))); // let a crossover glide finish
        const auto out = render (e, stereoOf (sine (freq, fs, samples (1.0), 0.5f)));
        return rms (out.left, samples (0.1));
    };

    // Two octaves from the split a fourth-order Linkwitz-Riley band is down by about 48 dB.
    for (float crossover : { 500.0f, 800.0f, 1200.0f })
        for (float glideFrom : { crossover, 1700.0f - crossover })
        {
            // A split at 800 Hz is probed at 200 and 3200 Hz.
            const double low = crossover / 4.0, high = crossover * 4.0;
            const double lowInDrum = bandLevel (crossover, -1.0f, low, glideFrom);
            const double lowInHorn = bandLevel (crossover, 1.0f, low, glideFrom);
            const double highInDrum = bandLevel (crossover, -1.0f, high, glideFrom);
            const double highInHorn = bandLevel (crossover, 1.0f, high, glideFrom);
            EXPECT_GT (lowInDrum, 0.25) << crossover;
            EXPECT_GT (highInHorn, 0.2) << crossover;
            // The limit of 0.01 is -40 dB, which leaves about 8 dB for the rotors' own level
            // differences.
            EXPECT_LT (lowInHorn, lowInDrum * 0.01) << crossover << " from " << glideFrom;
            EXPECT_LT (highInDrum, highInHorn * 0.01) << crossover << " from " << glideFrom;
        }
}

TEST (RotaryEngine, ChangesAreClickFree)
{
    struct Case
    {
        const char* name;
        std::function<void (RotaryParams&)> before, after;
    };
    // These helpers return a setter for one field. They capture by value because the setter
    // outlives the call that made it.
    auto speed = [] (int s) { return [s] (RotaryParams& p) { p.speed = s; }; };
    auto value = [] (float RotaryParams::*field, float v) { return [field, v] (RotaryParams& p) { p.*field = v; }; };
    const Case cases[] = {
        { "slow to fast", speed (slow), speed (fast) },
        { "fast to slow", speed (fast), speed (slow) },
        { "fast to brake", speed (fast), speed (brake) },
        { "brake to fast", speed (brake), speed (fast) },
        { "horn to drum", value (&RotaryParams::balance, 1.0f), value (&RotaryParams::balance, -1.0f) },
        { "drum to horn", value (&RotaryParams::balance, -1.0f), value (&RotaryParams::balance, 1.0f) },
        { "mics close in", value (&RotaryParams::micDistance, 1.0f), value (&RotaryParams::micDistance, 0.0f) },
        { "mics spread", value (&RotaryParams::micSpread, 0.0f), value (&RotaryParams::micSpread, 1.0f) },
        { "drive up", value (&RotaryParams::drive, 0.0f), value (&RotaryParams::drive, 1.0f) },
        { "drive down", value (&RotaryParams::drive, 1.0f), value (&RotaryParams::drive, 0.0f) },
        { "crossover up", value (&RotaryParams::crossover, 500.0f), value (&RotaryParams::crossover, 1200.0f) },
        { "width up", value (&RotaryParams::width, 0.0f), value (&RotaryParams::width, 2.0f) },
    };

    // Two tones, one in each band. A jump only clicks as much as the signal moves at that
    // instant, so each change is tried at a few moments and the worst one counts.
    auto tone = sine (150.0, fs, samples (7.0), 0.3f);
    const auto upper = sine (1500.0, fs, tone.size(), 0.3f, 1.0);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] += upper[i];

    for (const auto& c : cases)
        for (double changeSeconds : { 2.0, 2.13, 2.31 })
        {
            auto p = defaultParams();
            c.before (p);
            RotaryEngine e;
            start (e, p);
            auto out = stereoOf (tone);
            const size_t change = samples (changeSeconds);
            // Everything up to the change goes through as one block, and the next call starts at
            // the following sample. The new parameters therefore take effect exactly at this
            // index.
            e.process (out.left.data(), out.right.data(), static_cast<int> (change));
            c.after (p);
            e.setParams (p);
            e.process (out.left.data() + change, out.right.data() + change, static_cast<int> (out.size() - change));

            for (const auto* channel : { &out.left, &out.right })
            {
                // The steady signal on either side of the change sets the scale. The later window
                // starts at 6 s to give the slow drum glide time to finish.
                const float before = maxStep (*channel, samples (1.0), change);
                const float after = maxStep (*channel, samples (6.0), channel->size());
                // Starts one sample early so that the step from the last old sample to the first
                // new one is included.
                const float across = maxStep (*channel, change - 1, change + samples (0.2));
                // The louder of the two steady states counts, since a change may end with steeper
                // waves than it began with. The 15 % allows for the transition itself.
                EXPECT_LT (across, 1.15f * std::max (before, after)) << c.name << " at " << changeSeconds;
            }
        }
}

TEST (RotaryEngine, DriveAddsHarmonicsButNoOffset)
{
    // The biased curve clips the half-waves differently: even harmonics appear, and the
    // offset it would add is high-passed away before it reaches the drum.
    const double freq = 200.0;
    for (float drive : { 0.0f, 1.0f })
    {
        auto p = defaultParams();
        p.drive = drive;
        p.balance = -1.0f;
        // Resting rotors add no tremolo or Doppler sidebands, so a second harmonic can be put down
        // to the drive curve.
        p.speed = brake;
        RotaryEngine e;
        start (e, p);
        const auto out = render (e, stereoOf (sine (freq, fs, samples (3.0), 0.9f)));
        // Two seconds let the start-up transient die away. The last second holds 200 whole cycles
        // of 240 samples, so the tone itself cancels in the mean and only an offset remains.
        const size_t from = samples (2.0);
        const double fundamental = toneAmplitude (out.left, freq, fs, from);
        const double second = toneAmplitude (out.left, 2.0 * freq, fs, from);
        double mean = 0.0;
        for (size_t i = from; i < out.size(); ++i)
            mean += out.left[i];
        mean /= static_cast<double> (out.size() - from);

        if (drive > 0.0f)
            EXPECT_GT (second, 0.01 * fundamental);
        else
            EXPECT_LT (second, 1e-4 * fundamental);
        EXPECT_LT (std::abs (mean), 1e-3 * fundamental) << drive;
    }
}

TEST (RotaryEngine, FullDriveStaysBoundedOnMinutesOfNoise)
{
    // Hot, closest, widest: three minutes of full-scale noise while the speed keeps changing.
    auto p = defaultParams();
    p.drive = 1.0f;
    p.micDistance = 0.0f;
    p.width = 2.0f;
    p.speed = fast;
    RotaryEngine e;
    start (e, p);

    const size_t chunk = samples (10.0);
    float loudest = 0.0f;
    bool finite = true;
    for (int i = 0; i < 18; ++i)
    {
        // Speed repeats every three chunks and crossover every two, so six chunks pass through all
        // combinations and the 18 chunks do so three times.
        p.speed = i % 3;
        p.crossover = i % 2 == 0 ? 500.0f : 1200.0f;
        e.setParams (p);
        Stereo in;
        in.left = whiteNoise (chunk, 100u + static_cast<std::uint32_t> (i));
        in.right = whiteNoise (chunk, 200u + static_cast<std::uint32_t> (i));
        const auto out = render (e, in, 512);
        // Tracked apart from the peak because comparisons with NaN are false, so a maximum could
        // pass over one.
        finite = finite && allFinite (out.left) && allFinite (out.right);
        loudest = std::max ({ loudest, peak (out.left), peak (out.right) });
    }
    EXPECT_TRUE (finite);
    EXPECT_LT (loudest, 2.0f);
    // A lower limit as well, because a silent output would also count as bounded.
    EXPECT_GT (loudest, 0.05f);
}

TEST (RotaryEngine, SilenceAfterLoudInputDecaysToExactZeros)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (float drive : { 0.0f, 1.0f })
        {
            auto p = defaultParams();
            p.drive = drive;
            p.speed = fast;
            RotaryEngine e;
            start (e, p, rate);
            // Only the first second is filled with noise; the other three are the silence in which
            // the tails must end.
            Stereo in (samples (4.0, rate));
            const auto loud = whiteNoise (samples (1.0, rate), 41u);
            std::copy (loud.begin(), loud.end(), in.left.begin());
            std::copy (loud.begin(), loud.end(), in.right.begin());
            // Drive released during the silence: its high-pass tail must die out too.
            const size_t half = samples (2.0, rate);
            e.process (in.left.data(), in.right.data(), static_cast<int> (half));
            p.drive = 0.0f;
            e.setParams (p);
            // The drive change arrives one second after the noise has stopped, and the checks
            // below begin one second after that.
            e.process (in.left.data() + half, in.right.data() + half, static_cast<int> (in.size() - half));

            // Looks at the whole output, because a decaying tail passes through the denormal range
            // on its way to zero unless it is cut off earlier.
            EXPECT_FALSE (hasDenormals (in.left) || hasDenormals (in.right)) << rate << " drive " << drive;
            EXPECT_EQ (peak (in.left, samples (3.0, rate)), 0.0f) << rate << " drive " << drive;
            EXPECT_EQ (peak (in.right, samples (3.0, rate)), 0.0f) << rate << " drive " << drive;
        }
}

TEST (RotaryEngine, ResetReproducesTheOutput)
{
    auto p = defaultParams();
    p.drive = 0.6f;
    Stereo in;
    in.left = whiteNoise (samples (1.5), 51u, 0.5f);
    in.right = whiteNoise (samples (1.5), 52u, 0.5f);

    auto play = [&] (RotaryEngine& e) {
        auto out = in;
        const size_t change = samples (0.5);
        e.process (out.left.data(), out.right.data(), static_cast<int> (change));
        auto q = p;
        q.speed = fast;
        q.crossover = 1100.0f;
        e.setParams (q);
        e.process (out.left.data() + change, out.right.data() + change, static_cast<int> (out.size() - change));
        // Hands the original parameters back without processing anything. The reset that follows
        // then has to return to these and not to the changed speed and crossover.
        e.setParams (p);
        return out;
    };

    RotaryEngine e;
    start (e, p);
    const auto first = play (e);
    e.reset();
    const auto second = play (e);
    RotaryEngine fresh;
    start (fresh, p);
    // The new engine shows that reset equals a fresh start, and not merely that two runs of one
    // engine agree.
    const auto third = play (fresh);

    EXPECT_TRUE (identical (first.left, second.left) && identical (first.right, second.right));
    EXPECT_TRUE (identical (first.left, third.left) && identical (first.right, third.right));
}

TEST (RotaryEngine, BlockSizeDoesNotChangeTheOutput)
{
    // Glides in progress across the blocks: speed, crossover, balance and width all moving.
    auto p = defaultParams();
    Stereo in;
    in.left = whiteNoise (samples (1.0), 61u, 0.5f);
    in.right = sine (700.0, fs, samples (1.0), 0.5f);
    auto q = p;
    q.speed = fast;
    q.crossover = 1200.0f;
    q.balance = 0.5f;
    q.width = 1.5f;
    q.drive = 0.8f;

    auto play = [&] (int blockSize) {
        RotaryEngine e;
        start (e, p);
        // Set after start, so the glides begin at the first sample and are still running across
        // the early block edges.
        e.setParams (q);
        return render (e, in, blockSize);
    };
    const auto whole = play (static_cast<int> (in.size()));
    // 48000 samples are 6857 blocks of 7 and one sample more, so a short last block is covered
    // too.
    for (int blockSize : { 1, 7, 128 })
    {
        const auto out = play (blockSize);
        EXPECT_TRUE (identical (out.left, whole.left) && identical (out.right, whole.right)) << blockSize;
    }
}

TEST (RotaryEngine, BlockSizeDoesNotChangeTheOutputAcrossGlidesAndChanges)
{
    // Settled and gliding stretches take different routes through the engine: wherever the
    // block edges fall, every sample must come out the same. Changes arrive between blocks
    // at fixed samples: speed, brake, drive up and off, balance, distance, spread, width and
    // crossover.
    struct Change
    {
        size_t at;
        std::function<void (RotaryParams&)> apply;
    };
    // Must be in ascending order, because the loop below looks only at the next entry. The
    // positions are odd, so they do not fall on the edges of 64-sample blocks.
    const std::vector<Change> changes {
        { 3001, [] (RotaryParams& p) { p.speed = fast; p.drive = 1.0f; } },
        { 9003, [] (RotaryParams& p) { p.micSpread = 0.1f; p.micDistance = 0.0f; p.width = 1.7f; } },
        { 15005, [] (RotaryParams& p) { p.speed = brake; p.balance = -0.4f; p.crossover = 1200.0f; } },
        { 21007, [] (RotaryParams& p) { p.drive = 0.0f; p.width = 1.0f; } },
        { 27009, [] (RotaryParams& p) { p.speed = slow; p.balance = 0.6f; p.crossover = 500.0f; } },
    };

    Stereo in;
    in.left = whiteNoise (samples (0.75), 71u, 0.6f);
    in.right = sine (330.0, fs, in.left.size(), 0.5f);
    const auto run = [&] (size_t blockSize) {
        auto p = defaultParams();
        RotaryEngine e;
        start (e, p);
        auto out = in;
        const size_t n = out.size();
        size_t next = 0;
        for (size_t i = 0; i < n;)
        {
            if (next < changes.size() && changes[next].at == i)
            {
                // The changes add up in one parameter set, so fields an entry does not mention
                // keep their earlier values.
                changes[next++].apply (p);
                e.setParams (p);
            }
            size_t end = std::min (n, i + blockSize);
            // Cuts the block short at the next change. With blocks of 64 the one starting at 2944
            // ends at 3001 and not 3008, and the following block starts there.
            if (next < changes.size())
                end = std::min (end, changes[next].at);
            e.process (out.left.data() + i, out.right.data() + i, static_cast<int> (end - i));
            i = end;
        }
        return out;
    };
    // The reference is split at the changes as well, so it consists of six long stretches, the
    // longest blocks this schedule permits.
    const auto whole = run (in.size());
    for (const size_t blockSize : { 1, 3, 64, 65, 100, 511 })
    {
        const auto out = run (blockSize);
        EXPECT_TRUE (identical (out.left, whole.left) && identical (out.right, whole.right)) << "block " << blockSize;
    }
}
