#include "AutoFilterEngine.h"

#include "Lfo.h"
#include "MathConstants.h"
#include "Shapers.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace wavecask
{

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

constexpr float outputLimitThreshold = 2.0f;
constexpr float outputLimitCeiling = 3.5f;

float followerCoefficient (float timeMs, float sampleRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (static_cast<double> (timeMs) * 0.001 * sampleRate)));
}

float oneIf (bool condition) noexcept { return condition ? 1.0f : 0.0f; }

inline float drivenSample (float x, float amount, float f, float makeUp) noexcept { return x + (std::tanh (f * x) * makeUp - x) * amount; }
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
        channel.stage1 = {};
        channel.stage2A = {};
        channel.stage2B = {};
        for (auto* lfo : { &channel.currentLfo, &channel.previousLfo })
        {
            lfo->clearPhaseAndRandom();
            // Reseeded as well, so a Random sweep repeats exactly after a reset.
            lfo->random.seed = lfoSeed;
        }
    }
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
}

void AutoFilterEngine::jumpGlidesToTargets() noexcept
{
    for (auto* g : { &log2Cutoff, &reso, &range, &lfoDepth, &envAmount, &stereo, &weightLp, &weightBp, &weightHp, &weightWah, &weight24,
                     &drive, &width })
        g->jumpToTarget();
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
        g->step (controlPole);

    const float rate = clampValue (params.rate, 0.0f, maxRateHz);
    const float envTerm = (1.0f - std::exp (-envelopeCurve * env)) * envAmount.get();

    const float r = reso.get();
    const float k12 = resonanceDamping (butterworth12Damping, r);
    const float k24 = resonanceDamping (butterworth24DampingB, r);
    bpGain12 = std::max (minBandPassGain, k12);
    bpGain24 = std::max (minBandPassGain, k24);
    wahGain = 1.0f / (wahResoScale * r + wahResoOffset);

    float xf = 1.0f;
    if (crossfadeCount > 0)
    {
        xf = 1.0f - static_cast<float> (crossfadeCount) / static_cast<float> (crossfadeLength);
        --crossfadeCount;
    }

    const float newK1 = k12 + (wahGain - k12) * weightWah.get();
    const float newK2 = k24;

    const double phaseOffsets[2] = { 0.0, stereo.value };
    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& channel = channels[c];
        updateChannel (channel, phaseOffsets[c], rate, xf, envTerm, initialise);

        if (initialise)
        {
            channel.k1 = newK1;
            channel.k2 = newK2;
            channel.k1Step = channel.k2Step = 0.0f;
        }
        else
        {
            channel.k1Step = (newK1 - channel.k1) * rampPerSample;
            channel.k2Step = (newK2 - channel.k2) * rampPerSample;
        }
    }
}

void AutoFilterEngine::updateChannel (Channel& channel, double phaseOffset, float rate, float xf, float envTerm, bool initialise) noexcept
{
    const float c = channel.currentLfo.next (rate, controlRate, static_cast<LfoShape> (currentShape), phaseOffset, lfoSmooth);
    const float p = channel.previousLfo.next (rate, controlRate, static_cast<LfoShape> (previousShape), phaseOffset, lfoSmooth);
    const float l = xf >= 1.0f ? c : p + (c - p) * xf;

    // In log2 Hz: the LFO only sweeps upwards from the cutoff, the envelope either way.
    const double lfoShare = 0.5 * static_cast<double> (l) + 0.5;
    const double pos = (lfoShare * lfoDepth.value + static_cast<double> (envTerm)) * range.value + log2Cutoff.value;

    const double clampedPos =
        std::log2 (clampValue (std::exp2 (pos), static_cast<double> (minCutoffHz), static_cast<double> (maxCutoffHz)));
    const double wahPos = wahCentreLog2Hz + wahSpanOctaves * std::tanh ((pos - wahCentreLog2Hz) / wahSpanOctaves);
    const double fc = std::exp2 (clampedPos + (wahPos - clampedPos) * weightWah.value);

    // Both ends of the blend already lie in 20 Hz..18 kHz; the clamp absorbs rounding and
    // keeps the cutoff clear of Nyquist at low sample rates.
    const float ceilingHz = std::min (maxCutoffFractionOfRate * sampleRate, maxCutoffHz);
    channel.cutoffHz = clampValue (static_cast<float> (fc), minCutoffHz, ceilingHz);

    const auto newG = static_cast<float> (std::tan (piDouble * channel.cutoffHz / sampleRate));
    if (initialise)
    {
        channel.g = newG;
        channel.gStep = 0.0f;
    }
    else
    {
        channel.gStep = (newG - channel.g) * rampPerSample;
    }
}

//==============================================================================
// Inline: called twice per sample, and only from this file.
inline float AutoFilterEngine::processChannel (Channel& channel, float x, float wLp, float wBp, float wHp, float wWah, float w24) noexcept
{
    channel.g += channel.gStep;
    channel.k1 += channel.k1Step;
    channel.k2 += channel.k2Step;
    const float g = channel.g;

    const auto s1 = channel.stage1.stepNonlinear (x, g, channel.k1);
    const float y12 = s1.hp * wHp + s1.bp * bpGain12 * wBp + s1.lp * wLp + s1.bp * wahBandPassGain * wahGain * wWah;

    const auto s2a = channel.stage2A.stepLinear (x, g, butterworth24DampingA);
    const float u = s2a.hp * wHp + s2a.bp * butterworth24DampingA * wBp + s2a.lp * wLp + x * wWah;

    const auto s2b = channel.stage2B.stepNonlinear (u, g, channel.k2);
    const float y24 = s2b.hp * wHp + s2b.bp * bpGain24 * wBp + s2b.lp * wLp + s2b.bp * wahBandPassGain * wahGain * wWah;

    return y12 + (y24 - y12) * w24;
}

void AutoFilterEngine::process (float* left, float* right, int numSamples)
{
    auto& leftChannel = channels[0];
    auto& rightChannel = channels[1];

    for (int i = 0; i < numSamples; ++i)
    {
        float xL = left[i];
        float xR = right[i];

        // The follower hears the input before the drive colours it.
        const float level = std::max (std::abs (xL), std::abs (xR));
        env = (env - level) * (level > env ? attackCoef : releaseCoef) + level;

        if (controlCountdown == 0)
        {
            updateCoefficients (false);
            controlCountdown = controlInterval;
        }
        --controlCountdown;

        drive.step (samplePole);
        const float d = drive.get();
        if (d > 0.0f)
        {
            const float f = driveGainScale * d + 1.0f;
            const float makeUp = 1.0f / std::sqrt (f);
            xL = drivenSample (xL, d, f, makeUp);
            xR = drivenSample (xR, d, f, makeUp);
        }

        for (auto* w : { &weightLp, &weightBp, &weightHp, &weightWah, &weight24 })
            w->step (samplePole);
        const float wLp = weightLp.get(), wBp = weightBp.get(), wHp = weightHp.get(), wWah = weightWah.get(), w24 = weight24.get();

        float yL = processChannel (leftChannel, xL, wLp, wBp, wHp, wWah, w24);
        float yR = processChannel (rightChannel, xR, wLp, wBp, wHp, wWah, w24);

        width.step (samplePole);
        applyWidth (yL, yR, width.get());

        left[i] = softLimit (yL, outputLimitThreshold, outputLimitCeiling);
        right[i] = softLimit (yR, outputLimitThreshold, outputLimitCeiling);
    }

    flushStates();
}

void AutoFilterEngine::flushStates() noexcept
{
    for (auto& channel : channels)
        for (auto* stage : { &channel.stage1, &channel.stage2A, &channel.stage2B })
            stage->flush();
    env = flushBelow (env, FilterStage::flushThreshold);
}

} // namespace wavecask
