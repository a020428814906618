#include "AutoFilterEngine.h"

#include "FastMath.h"
#include "Lanes4.h"
#include "Lfo.h"
#include "MathConstants.h"
#include "Shapers.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace wavecask
{

using namespace lanes4;

namespace
{
enum FilterType
{
    lowPassType = 0,
    bandPassType = 1,
    highPassType = 2,
    wahType = 3
};

constexpr float rampPerSample = 1.0f / static_cast<float> (AutoFilterEngine::controlInterval);

constexpr double smoothingSeconds = 0.015;
constexpr double glideSnap = 1.0e-7;
constexpr double shapeCrossfadeSeconds = 0.02;
constexpr float lfoSmooth = 0.1f;
constexpr std::uint32_t lfoSeed = 0x1234567u;

constexpr float minCutoffHz = 20.0f;
constexpr float maxCutoffHz = 18000.0f;
constexpr float maxCutoffFractionOfRate = 0.45f; // clear of the tan() pole at Nyquist
constexpr float maxRangeOctaves = 6.0f;
constexpr float maxRateHz = 40.0f;
constexpr float minAttackMs = 0.1f, maxAttackMs = 1000.0f;
constexpr float minReleaseMs = 1.0f, maxReleaseMs = 5000.0f;

// Butterworth dampings: one section of 2nd order, and the two sections of 4th order.
constexpr float butterworth12Damping = 1.414214f;
constexpr float butterworth24DampingA = 1.847759f;
constexpr float butterworth24DampingB = 0.765367f;

// Q climbs from Butterworth at resonance 0 to this at the knee; past the knee the
// damping goes negative and the section sings on its own.
constexpr float resonanceKnee = 0.9f;
constexpr float kneeQ = 20.0f;
constexpr float resonanceCurve = 1.5f;
constexpr float dampingAtKnee = 1.0f / kneeQ;
constexpr float dampingSlopePastKnee = 1.3f;

// Band-pass output is normalised to unity at the centre only down to this damping, so
// high resonance still peaks instead of thinning the signal out.
constexpr float minBandPassGain = 0.25f;

// Wah: damping 1 / (13 reso + 2), the sweep squeezed around 935 Hz into about
// 350 Hz..2.5 kHz, a vocal-formant span.
constexpr float wahResoScale = 13.0f;
constexpr float wahResoOffset = 2.0f;
constexpr float wahBandPassGain = 2.0f;
constexpr double wahCentreLog2Hz = 9.869;
const double wahSpanOctaves = 0.5 * std::log2 (7.142857);

// The follower's level becomes a sweep share that saturates for loud input.
constexpr float envelopeCurve = 3.0f;

// Drive: tanh(f x) / sqrt(f) with f = 6 drive + 1.
constexpr float driveGainScale = 6.0f;

// The clamp of the cutoff to 20 Hz..18 kHz, in log2 Hz.
const double minCutoffLog2 = std::log2 (static_cast<double> (minCutoffHz));
const double maxCutoffLog2 = std::log2 (static_cast<double> (maxCutoffHz));

constexpr float outputLimitThreshold = 2.0f;
constexpr float outputLimitCeiling = 3.5f;

float followerCoefficient (float timeMs, float sampleRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (static_cast<double> (timeMs) * 0.001 * sampleRate)));
}

float oneIf (bool condition) noexcept { return condition ? 1.0f : 0.0f; }

// The sections' integrator limits, and their amplitude-dependent damping: it rises with
// the band-pass level, so a section tuned to negative damping settles into a bounded
// self-oscillation instead of running away; the limits catch the rest.
constexpr float stateLimitThreshold = 8.0f;
constexpr float stateLimitCeiling = 12.0f;
constexpr float levelDampingScale = 0.1f;
constexpr float maxDamping = 4.0f;
constexpr float flushThreshold = 1.0e-15f;

struct SectionOutputs
{
    F4 hp, bp, lp;
};

// One sample of four trapezoidal state-variable sections on inputs x with coefficient g
// and damping k; where `nonlinear` is set, the damping rises with the previous band-pass
// level (capped at 4). The integrator states pass through softLimit (8, 12), which leaves
// them alone while they stay within 8.
template <typename Bank>
inline SectionOutputs stepSections (Bank& bank, F4 x, F4 nonlinear) noexcept
{
    const F4 g = loadAligned4 (bank.g), k = loadAligned4 (bank.k);
    const F4 ic1 = loadAligned4 (bank.ic1), ic2 = loadAligned4 (bank.ic2), lastBp = loadAligned4 (bank.lastBp);

    const F4 bp2 = lastBp * lastBp;
    const F4 keff = select (nonlinear, min4 (k + splat (levelDampingScale) * bp2 * bp2, splat (maxDamping)), k);
    const F4 a1 = splat (1.0f) / ((g + keff) * g + splat (1.0f));
    const F4 a2 = a1 * g;
    const F4 a3 = a2 * g;
    const F4 v3 = x - ic2;
    const F4 bp = a1 * ic1 + a2 * v3;
    const F4 lp = ic2 + a2 * ic1 + a3 * v3;
    const F4 nextIc1 = splat (2.0f) * bp - ic1;
    const F4 nextIc2 = splat (2.0f) * lp - ic2;
    storeAligned4 (bank.ic1, nextIc1);
    storeAligned4 (bank.ic2, nextIc2);
    const F4 limit = splat (stateLimitThreshold);
    if (anyLane (orBits (greater (abs4 (nextIc1), limit), greater (abs4 (nextIc2), limit))))
    {
        for (int i = 0; i < 4; ++i)
        {
            bank.ic1[i] = softLimit (bank.ic1[i], stateLimitThreshold, stateLimitCeiling);
            bank.ic2[i] = softLimit (bank.ic2[i], stateLimitThreshold, stateLimitCeiling);
        }
    }
    storeAligned4 (bank.lastBp, bp);
    return { x - keff * bp - lp, bp, lp };
}

// Lanes 0 and 2 of a bank-A result (the 12 dB sections), or 1 and 3 (the first 24 dB
// sections), as lanes 0 and 1.
inline F4 evenLanesFirst (F4 a) noexcept { return evenLanes (a, a); }
inline F4 oddLanesFirst (F4 a) noexcept { return keepLow2 (oddLanes (a, a)); }

inline float drivenSample (float x, float amount, float f, float makeUp) noexcept { return x + (tanhFast (f * x) * makeUp - x) * amount; }
} // namespace

//==============================================================================
float AutoFilterEngine::resonanceDamping (float k0, float r) noexcept
{
    if (r <= resonanceKnee)
    {
        const float q0 = 1.0f / k0;
        return 1.0f / (q0 * std::pow (kneeQ / q0, std::pow (r / resonanceKnee, resonanceCurve)));
    }
    return dampingAtKnee - (r - resonanceKnee) * dampingSlopePastKnee;
}

float AutoFilterEngine::cutoffHz (int channel) const noexcept
{
    return channels[static_cast<size_t> (clampValue (channel, 0, 1))].cutoffHz;
}

//==============================================================================
void AutoFilterEngine::prepare (double newSampleRate)
{
    setParams (params);
    sampleRate = static_cast<float> (newSampleRate);
    controlRate = sampleRate / static_cast<float> (controlInterval);
    controlPole = std::exp (-1.0 / (smoothingSeconds * controlRate));
    samplePole = std::exp (-1.0 / (smoothingSeconds * sampleRate));
    crossfadeLength = std::max (static_cast<int> (shapeCrossfadeSeconds * controlRate), 1);
    reset();
}

void AutoFilterEngine::reset()
{
    for (auto& channel : channels)
    {
        channel.gCutoffHz = -1.0f; // the rate may have changed
        for (auto* lfo : { &channel.currentLfo, &channel.previousLfo })
        {
            lfo->clearPhaseAndRandom();
            // Reseeded as well, so a Random sweep repeats exactly after a reset.
            lfo->random.seed = lfoSeed;
        }
    }
    bankA = {};
    bankB = {};
    // The first 24 dB sections keep their Butterworth damping.
    bankA.k[1] = bankA.k[3] = butterworth24DampingA;
    env = 0.0f;

    setTargets();
    jumpGlidesToTargets();

    currentShape = previousShape = clampValue (params.shape, 0, 5);
    crossfadeCount = 0;

    updateCoefficients (true);
    controlCountdown = controlInterval;
}

void AutoFilterEngine::setParams (const AutoFilterParams& newParams)
{
    params = newParams;
    setTargets();
}

void AutoFilterEngine::setTargets() noexcept
{
    log2Cutoff.target = std::log2 (static_cast<double> (clampValue (params.cutoffHz, minCutoffHz, maxCutoffHz)));
    reso.target = clampValue (params.reso, 0.0f, 1.0f);
    range.target = clampValue (params.rangeOct, 0.0f, maxRangeOctaves);
    lfoDepth.target = clampValue (params.lfoDepth, 0.0f, 1.0f);
    envAmount.target = clampValue (params.envAmount, -1.0f, 1.0f);
    stereo.target = clampValue (params.stereo, 0.0f, 1.0f);

    const int t = clampValue (params.type, 0, 3);
    weightLp.target = oneIf (t == lowPassType);
    weightBp.target = oneIf (t == bandPassType);
    weightHp.target = oneIf (t == highPassType);
    weightWah.target = oneIf (t == wahType);
    weight24.target = oneIf (params.slope == 1 && t != wahType);

    drive.target = clampValue (params.drive, 0.0f, 1.0f);
    width.target = clampValue (params.width, 0.0f, 2.0f);

    attackCoef = followerCoefficient (clampValue (params.attackMs, minAttackMs, maxAttackMs), sampleRate);
    releaseCoef = followerCoefficient (clampValue (params.releaseMs, minReleaseMs, maxReleaseMs), sampleRate);

    sampleGlidesSettled = false;
}

void AutoFilterEngine::jumpGlidesToTargets() noexcept
{
    for (auto* g : { &log2Cutoff, &reso, &range, &lfoDepth, &envAmount, &stereo, &weightLp, &weightBp, &weightHp, &weightWah, &weight24,
                     &drive, &width })
        g->jumpToTarget();
    sampleGlidesSettled = true;
}

//==============================================================================
void AutoFilterEngine::updateCoefficients (bool initialise) noexcept
{
    const int s = clampValue (params.shape, 0, 5);
    if (s != currentShape)
    {
        previousShape = currentShape;
        crossfadeCount = crossfadeLength;
        currentShape = s;
        // The outgoing waveform continues from where it was: a Random LFO's glide state
        // lives only in the LFO that was playing it.
        for (auto& channel : channels)
            channel.previousLfo = channel.currentLfo;
    }

    for (auto* g : { &log2Cutoff, &reso, &range, &lfoDepth, &envAmount, &stereo })
        stepUnlessSettled (*g, controlPole, glideSnap);

    const float rate = clampValue (params.rate, 0.0f, maxRateHz);
    const float envTerm = (1.0f - std::exp (-envelopeCurve * env)) * envAmount.get();

    // The dampings depend on the resonance alone.
    const float r = reso.get();
    if (r != dampingReso)
    {
        dampingReso = r;
        k12 = resonanceDamping (butterworth12Damping, r);
        k24 = resonanceDamping (butterworth24DampingB, r);
        bpGain12 = std::max (minBandPassGain, k12);
        bpGain24 = std::max (minBandPassGain, k24);
        wahGain = 1.0f / (wahResoScale * r + wahResoOffset);
    }

    float xf = 1.0f;
    if (crossfadeCount > 0)
    {
        xf = 1.0f - static_cast<float> (crossfadeCount) / static_cast<float> (crossfadeLength);
        --crossfadeCount;
    }

    const float newK1 = k12 + (wahGain - k12) * weightWah.get();
    const float newK2 = k24;

    const double phaseOffsets[2] = { 0.0, stereo.value };
    for (int c = 0; c < 2; ++c)
        setRamps (c, updateChannel (channels[static_cast<size_t> (c)], phaseOffsets[c], rate, xf, envTerm), newK1, newK2, initialise);
}

// The channel's sweep at this tick: its cutoff, and the new g.
float AutoFilterEngine::updateChannel (Channel& channel, double phaseOffset, float rate, float xf, float envTerm) noexcept
{
    float c;
    if (static_cast<LfoShape> (currentShape) == LfoShape::Sine)
    {
        // Lfo::next for the sine, with the polynomial sine: the phase read before the step.
        auto& lfo = channel.currentLfo;
        const float p = lfo.readPhase (phaseOffset);
        lfo.advance (rate, controlRate);
        c = sinCycles (p);
    }
    else
    {
        c = channel.currentLfo.next (rate, controlRate, static_cast<LfoShape> (currentShape), phaseOffset, lfoSmooth);
    }
    float l = c;
    if (xf < 1.0f)
    {
        // The outgoing shape is heard only during a crossfade; at the next shape change it
        // is replaced by a copy of the current one, so between fades it need not run.
        const float p = channel.previousLfo.next (rate, controlRate, static_cast<LfoShape> (previousShape), phaseOffset, lfoSmooth);
        l = p + (c - p) * xf;
    }

    // In log2 Hz: the LFO only sweeps upwards from the cutoff, the envelope either way.
    const double lfoShare = 0.5 * static_cast<double> (l) + 0.5;
    const double pos = (lfoShare * lfoDepth.value + static_cast<double> (envTerm)) * range.value + log2Cutoff.value;

    // log2 (clamp (2^pos, 20, 18000)), without the round trip through hertz.
    const double clampedPos = clampValue (pos, minCutoffLog2, maxCutoffLog2);
    double blended = clampedPos;
    if (weightWah.value != 0.0)
    {
        const double wahPos = wahCentreLog2Hz + wahSpanOctaves * std::tanh ((pos - wahCentreLog2Hz) / wahSpanOctaves);
        blended = clampedPos + (wahPos - clampedPos) * weightWah.value;
    }
    const double fc = exp2Inline (blended);

    // Both ends of the blend already lie in 20 Hz..18 kHz; the clamp absorbs rounding and
    // keeps the cutoff clear of Nyquist at low sample rates.
    const float ceilingHz = std::min (maxCutoffFractionOfRate * sampleRate, maxCutoffHz);
    channel.cutoffHz = clampValue (static_cast<float> (fc), minCutoffHz, ceilingHz);

    // tan only while the cutoff moves.
    if (channel.cutoffHz != channel.gCutoffHz)
    {
        channel.gCutoffHz = channel.cutoffHz;
        channel.g = static_cast<float> (tanInline (piDouble * channel.cutoffHz / sampleRate));
    }
    return channel.g;
}

// Starts the coefficient ramps of one channel towards the new values over the next
// control interval, or sets them at once. Every lane of a channel ramps alike.
void AutoFilterEngine::setRamps (int c, float newG, float newK1, float newK2, bool initialise) noexcept
{
    const int first = 2 * c, second = 2 * c + 1;
    if (initialise)
    {
        bankA.g[first] = bankA.g[second] = bankB.g[c] = newG;
        bankA.k[first] = newK1;
        bankB.k[c] = newK2;
        bankA.gStep[first] = bankA.gStep[second] = bankB.gStep[c] = 0.0f;
        bankA.kStep[first] = bankB.kStep[c] = 0.0f;
        return;
    }
    const float gStep = (newG - bankA.g[first]) * rampPerSample;
    bankA.gStep[first] = bankA.gStep[second] = bankB.gStep[c] = gStep;
    bankA.kStep[first] = (newK1 - bankA.k[first]) * rampPerSample;
    bankB.kStep[c] = (newK2 - bankB.k[c]) * rampPerSample;
}

// Steps the per-sample glides; true once all of them sit on their targets (each snaps
// there exactly, and then stays).
inline bool AutoFilterEngine::stepSampleGlides() noexcept
{
    bool settled = true;
    for (auto* g : { &drive, &weightLp, &weightBp, &weightHp, &weightWah, &weight24, &width })
    {
        stepUnlessSettled (*g, samplePole, glideSnap);
        settled = settled && g->settled();
    }
    return settled;
}

inline AutoFilterEngine::Mix AutoFilterEngine::currentMix() const noexcept
{
    return { weightLp.get(), weightBp.get(), weightHp.get(), weightWah.get(), weight24.get(), drive.get(), width.get() };
}

// The gains of the output mixes in lanes, and the drive's, for the current weights and
// band-pass gains. Band-pass and wah outputs of a section share one gain.
inline AutoFilterEngine::MixGains AutoFilterEngine::mixGains (const Mix& m) const noexcept
{
    MixGains g;
    const float wahBand = wahBandPassGain * wahGain * m.weightWah;
    const float band12 = bpGain12 * m.weightBp + wahBand;
    const float intoSecond = butterworth24DampingA * m.weightBp;
    const float band24 = bpGain24 * m.weightBp + wahBand;
    for (int i = 0; i < 4; ++i)
    {
        const bool second = (i & 1) != 0;
        g.weightHp[i] = m.weightHp;
        g.weightLp[i] = m.weightLp;
        g.bandA[i] = second ? intoSecond : band12;
        g.inputA[i] = second ? m.weightWah : 0.0f;
        g.bandB[i] = band24;
        g.weight24[i] = m.weight24;
    }
    g.driveGain = driveGainScale * m.drive + 1.0f;
    g.driveMakeUp = 1.0f / std::sqrt (g.driveGain);
    return g;
}

//==============================================================================
template <bool smoothing>
void AutoFilterEngine::run (float* left, float* right, int numSamples) noexcept
{
    // Locals for the loop: stores to the buffers could alias the members otherwise.
    SectionBank a = bankA, b = bankB;
    float envelope = env;
    const float attack = attackCoef, release = releaseCoef;
    Mix m = currentMix();
    MixGains mix = mixGains (m);

    const F4 nonlinearA = laneMask (true, false, true, false);
    const F4 nonlinearB = laneMask (true, true, true, true);

    for (int i = 0; i < numSamples; ++i)
    {
        float xL = left[i];
        float xR = right[i];

        // The follower hears the input before the drive colours it.
        const float level = std::max (std::abs (xL), std::abs (xR));
        envelope = (envelope - level) * (level > envelope ? attack : release) + level;

        if (controlCountdown == 0)
        {
            bankA = a;
            bankB = b;
            env = envelope;
            updateCoefficients (false);
            a = bankA;
            b = bankB;
            controlCountdown = controlInterval;
            if constexpr (! smoothing)
                mix = mixGains (m); // the band-pass gains may have moved
        }
        --controlCountdown;

        if constexpr (smoothing)
        {
            if (! sampleGlidesSettled)
                sampleGlidesSettled = stepSampleGlides();
            m = currentMix();
            mix = mixGains (m);
        }

        if (m.drive > 0.0f)
        {
            xL = drivenSample (xL, m.drive, mix.driveGain, mix.driveMakeUp);
            xR = drivenSample (xR, m.drive, mix.driveGain, mix.driveMakeUp);
        }

        // The coefficient ramps.
        for (auto* bank : { &a, &b })
        {
            storeAligned4 (bank->g, loadAligned4 (bank->g) + loadAligned4 (bank->gStep));
            storeAligned4 (bank->k, loadAligned4 (bank->k) + loadAligned4 (bank->kStep));
        }

        // The 12 dB sections and the first 24 dB sections on the input; the output mix of
        // each 12 dB section, and the input of each second 24 dB section, in one go.
        const F4 x = lanes (xL, xL, xR, xR);
        const F4 wHp = loadAligned4 (mix.weightHp), wLp = loadAligned4 (mix.weightLp);
        const auto s1 = stepSections (a, x, nonlinearA);
        const F4 mixedA = s1.hp * wHp + s1.bp * loadAligned4 (mix.bandA) + s1.lp * wLp + x * loadAligned4 (mix.inputA);

        // The second 24 dB sections (lanes 0 and 1) on that mix.
        const auto s2 = stepSections (b, oddLanesFirst (mixedA), nonlinearB);
        const F4 y24 = s2.hp * wHp + s2.bp * loadAligned4 (mix.bandB) + s2.lp * wLp;
        const F4 y12 = evenLanesFirst (mixedA);
        const F4 y = y12 + (y24 - y12) * loadAligned4 (mix.weight24);

        float yL = laneAt (y, 0), yR = laneAt (y, 1);
        applyWidth (yL, yR, m.width);
        left[i] = softLimit (yL, outputLimitThreshold, outputLimitCeiling);
        right[i] = softLimit (yR, outputLimitThreshold, outputLimitCeiling);
    }

    bankA = a;
    bankB = b;
    env = envelope;
}

void AutoFilterEngine::process (float* left, float* right, int numSamples)
{
    // Both loops compute the same samples; the settled one holds the mix in registers.
    if (sampleGlidesSettled)
        run<false> (left, right, numSamples);
    else
        run<true> (left, right, numSamples);
    flushStates();
}

void AutoFilterEngine::flushStates() noexcept
{
    for (auto* bank : { &bankA, &bankB })
        for (int i = 0; i < 4; ++i)
        {
            bank->ic1[i] = flushBelow (bank->ic1[i], flushThreshold);
            bank->ic2[i] = flushBelow (bank->ic2[i], flushThreshold);
            bank->lastBp[i] = flushBelow (bank->lastBp[i], flushThreshold);
        }
    env = flushBelow (env, flushThreshold);
}

} // namespace wavecask
