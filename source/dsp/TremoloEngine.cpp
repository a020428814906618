#include "TremoloEngine.h"

#include "MathConstants.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace wavecask
{

namespace
{
constexpr std::uint32_t lfoSeed = 0x1234567u;

constexpr double smoothingSeconds = 0.02;
constexpr double crossfadeSeconds = 0.015;
constexpr float flushThreshold = 1.0e-20f;

constexpr float minRateHz = 0.1f, maxRateHz = 20.0f;
constexpr float minCrossoverHz = 200.0f, maxCrossoverHz = 2000.0f;
constexpr std::uint32_t crossoverRetuneInterval = 32;
constexpr double crossoverQ = 0.6;
constexpr double maxFilterFraction = 0.45; // of the sample rate

// At full depth "Amp" stops at -30 dB: a tremolo that never quite closes.
constexpr float ampFloorDepth = 0.97f;

// Light-dependent resistor cell: the lamp heats faster than it cools, and the
// resistance follows the light through a curved response.
constexpr double opticalRise1Seconds = 0.006, opticalFall1Seconds = 0.01;
constexpr double opticalRise2Seconds = 0.004, opticalFall2Seconds = 0.012;
constexpr float cellResistanceSpan = 9.0f; // dark 1 .. lit 1 / (9 + 1)
constexpr float cellMinResistance = 0.1f;

// "Chop" gate rounding: a quarter period per unit of smooth, plus a short floor that
// keeps even the hardest edge from clicking.
constexpr double chopSmoothPeriods = 0.25;
constexpr double chopMinSeconds = 0.0005;

constexpr double driveHighPassHz = 8.0;
constexpr double driveReleaseSeconds = 0.003;
constexpr float driveGainSpan = 5.0f;
constexpr float driveBiasSpan = 0.35f;
constexpr float ampDriveLean = 0.6f;

// One glide step of a float one-pole. Such a glide stops moving a few hundred ulps short
// of a target well above zero, long before the absolute snap distance is reached, so
// a step that no longer changes the value also lands on the target.
inline float glide (ParamSmoother& s, float pole) noexcept
{
    const float before = s.value;
    s.step (pole, SnapRule::absolute6);
    if (s.value == before)
        s.value = s.target;
    return s.value;
}

// biasedTanh with tanh(bias) supplied by the caller (same arithmetic): the bias is shared
// by both channels and only moves while the drive glides.
inline float biasedTanhKnownBias (float x, float gain, float bias, float tanhBias) noexcept
{
    return (std::tanh (gain * x + bias) - tanhBias) / (gain * (1.0f - tanhBias * tanhBias));
}

inline bool isSawShape (LfoShape shape) noexcept { return shape == LfoShape::SawUp || shape == LfoShape::SawDown; }

TremoloVoice makeVoice (TremoloType type, LfoShape shape) noexcept
{
    TremoloVoice voice;
    voice.leftLfo.random.seed = lfoSeed;
    voice.rightLfo.random.seed = lfoSeed;
    voice.type = type;
    voice.shape = shape;
    return voice;
}

TremoloType clampedType (int type) noexcept { return static_cast<TremoloType> (clampValue (type, 0, 4)); }
LfoShape clampedShape (int shape) noexcept { return static_cast<LfoShape> (clampValue (shape, 0, 5)); }
} // namespace

TremoloEngine::TremoloEngine() { prepare (sampleRate); }

void TremoloEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    smoothingPoleValue = smoothingPole (smoothingSeconds, sampleRate);
    fadeLength = std::max (1, static_cast<int> (crossfadeSeconds * sampleRate));

    opticalRise1 = smoothingPole (opticalRise1Seconds, sampleRate);
    opticalFall1 = smoothingPole (opticalFall1Seconds, sampleRate);
    opticalRise2 = smoothingPole (opticalRise2Seconds, sampleRate);
    opticalFall2 = smoothingPole (opticalFall2Seconds, sampleRate);

    driveRadiusOn = static_cast<float> (std::exp (-twoPiDouble * driveHighPassHz / sampleRate));
    driveRadiusOff = smoothingPole (driveReleaseSeconds, sampleRate);

    updateTargets();
    jumpToTargets();
    reset();
}

void TremoloEngine::reset()
{
    const auto type = clampedType (params.type);
    const auto shape = clampedShape (params.shape);
    voiceA = makeVoice (type, shape);
    voiceB = voiceA;
    fadeCounter = fadeLength;

    for (auto& band : lowBands)
        band = LowBand {};
    for (auto& highPass : driveHighPass)
        highPass = DriveHighPass {};
    ampExponentL = ampExponentR = 0.0f;
    crossoverSteps = 0;

    updateTargets();
    jumpToTargets();
}

void TremoloEngine::setParams (const TremoloParams& newParams)
{
    const auto type = clampedType (newParams.type);
    const auto shape = clampedShape (newParams.shape);
    if (type != voiceA.type || shape != voiceA.shape)
    {
        // The old setting keeps running from the same LFO phases while it fades out.
        voiceB = voiceA;
        fadeCounter = 0;
        voiceA.type = type;
        voiceA.shape = shape;
    }
    params = newParams;
}

void TremoloEngine::updateTargets() noexcept
{
    depth.target = clampValue (params.depth, 0.0f, 1.0f);
    drive.target = clampValue (params.drive, 0.0f, 1.0f);
    stereo.target = clampValue (params.stereo, 0.0f, 1.0f);
    smooth.target = clampValue (params.smooth, 0.0f, 1.0f);
    width.target = clampValue (params.width, 0.0f, 2.0f);
    crossoverHz.target = clampValue (params.crossover, minCrossoverHz, maxCrossoverHz);
    rateHz = clampValue (params.rate, minRateHz, maxRateHz);
}

void TremoloEngine::jumpToTargets() noexcept
{
    for (auto* s : { &depth, &drive, &stereo, &smooth, &width, &crossoverHz })
        s->jumpToTarget();
    updateDriveBias();
    tuneCrossover (crossoverHz.value);
}

void TremoloEngine::tuneCrossover (float frequencyHz) noexcept
{
    lowPassCoeffs = designLowOrHighPass (frequencyHz, sampleRate, crossoverQ, true);
    const double f = std::fmin (static_cast<double> (frequencyHz), maxFilterFraction * sampleRate);
    const double t = std::tan (piDouble * f / sampleRate);
    allPassCoeff = static_cast<float> ((t - 1.0) / (t + 1.0));
}

void TremoloEngine::stepCrossover() noexcept
{
    if (crossoverHz.settled())
        return;
    glide (crossoverHz, smoothingPoleValue);
    ++crossoverSteps;
    // Retuning is costly, and a 20 ms glide sounds just as smooth in 32-sample steps.
    if (crossoverSteps % crossoverRetuneInterval == 0 || crossoverHz.settled())
        tuneCrossover (crossoverHz.value);
}

float TremoloEngine::lowBandStep (LowBand& band, float x) noexcept
{
    const float y = band.lowPass.process (lowPassCoeffs, x);
    band.lowPass.flush (flushThreshold);

    // A first-order all-pass at the crossover adds phase lag to the low band without
    // changing its level.
    const float w = y - allPassCoeff * band.allPassState;
    const float low = band.allPassState + allPassCoeff * w;
    band.allPassState = flushBelow (w, flushThreshold);
    return low;
}

// Both cell stages (and the chop gate below) sink toward 0 through long closed stretches
// of a slow square; they are flushed so they never turn denormal.
float TremoloEngine::opticalGain (TremoloChannelState& cell, float u, float depthAmount) const noexcept
{
    const float c1 = u > cell.opticalStage1 ? opticalRise1 : opticalFall1;
    cell.opticalStage1 = flushBelow (u + (cell.opticalStage1 - u) * c1, flushThreshold);
    const float stage1 = std::max (cell.opticalStage1, 0.0f);
    const float p = stage1 * std::sqrt (stage1); // stage1^1.5

    const float c2 = p > cell.opticalStage2 ? opticalRise2 : opticalFall2;
    cell.opticalStage2 = flushBelow (p + (cell.opticalStage2 - p) * c2, flushThreshold);
    const float stage2 = std::max (cell.opticalStage2, 0.0f);
    const float v = std::sqrt (stage2 * std::sqrt (stage2)); // stage2^0.75

    const float resistance = 1.0f / (cellResistanceSpan * v + 1.0f);
    const float opening = (resistance - cellMinResistance) / (1.0f - cellMinResistance);
    return 1.0f - (1.0f - opening) * depthAmount;
}

float TremoloEngine::chopGain (TremoloChannelState& cell, float target, float pole, float depthAmount) noexcept
{
    cell.chopGate = flushBelow (target + (cell.chopGate - target) * pole, flushThreshold);
    return 1.0f - (1.0f - cell.chopGate) * depthAmount;
}

TremoloEngine::VoiceOutput TremoloEngine::stepVoice (TremoloVoice& voice, const VoiceInput& in) noexcept
{
    // "Chop" keeps its LFO hard: its gate smoother does the rounding instead.
    const float lfoSmooth = voice.type == TremoloType::Chop ? 0.0f : in.smooth;
    const double rightOffset = voice.type == TremoloType::Pan ? 0.0 : static_cast<double> (in.stereo);
    const float lfoL = voice.leftLfo.next (rateHz, sampleRate, voice.shape, 0.0, lfoSmooth);
    const float lfoR = voice.rightLfo.next (rateHz, sampleRate, voice.shape, rightOffset, lfoSmooth);

    const float gL = 0.5f - 0.5f * lfoL, gR = 0.5f - 0.5f * lfoR;
    const float uL = 0.5f + 0.5f * lfoL, uR = 0.5f + 0.5f * lfoR;
    const float d = in.depth;

    VoiceOutput out { in.xL, in.xR, gL, gR };
    switch (voice.type)
    {
        case TremoloType::Amp:
        {
            // Attenuation linear in decibels: gain = floor^g.
            const float logFloor = std::log (1.0f - ampFloorDepth * d);
            out.left = in.xL * std::exp (gL * logFloor);
            out.right = in.xR * std::exp (gR * logFloor);
            break;
        }
        case TremoloType::Optical:
            out.left = in.xL * opticalGain (voice.channels[0], uL, d);
            out.right = in.xR * opticalGain (voice.channels[1], uR, d);
            break;
        case TremoloType::Harmonic:
        {
            // The bands swell and duck in opposite phase.
            const float highL = in.xL - in.lowL, highR = in.xR - in.lowR;
            out.left = highL * (1.0f - gL * d) + in.lowL * (1.0f - uL * d);
            out.right = highR * (1.0f - gR * d) + in.lowR * (1.0f - uR * d);
            break;
        }
        case TremoloType::Pan:
        {
            // Constant-power pan driven by the left LFO; each side keeps its own input.
            const float theta = (lfoL * d + 1.0f) * (0.25f * pi);
            out.left = in.xL * sqrt2 * std::cos (theta);
            out.right = in.xR * sqrt2 * std::sin (theta);
            break;
        }
        case TremoloType::Chop:
        {
            const double tauSeconds = chopSmoothPeriods * static_cast<double> (in.smooth) / rateHz + chopMinSeconds;
            const auto pole = static_cast<float> (std::exp (-1.0 / (tauSeconds * sampleRate)));
            const bool ramps = isSawShape (voice.shape);
            const float targetL = ramps ? uL : (lfoL >= 0.0f ? 1.0f : 0.0f);
            const float targetR = ramps ? uR : (lfoR >= 0.0f ? 1.0f : 0.0f);
            out.left = in.xL * chopGain (voice.channels[0], targetL, pole, d);
            out.right = in.xR * chopGain (voice.channels[1], targetR, pole, d);
            break;
        }
    }
    return out;
}

float TremoloEngine::driveStep (DriveHighPass& highPass, float x, float ampExponent) const noexcept
{
    const float driveAmount = drive.value;
    float z = 0.0f;
    if (driveAmount > 0.0f)
    {
        float gain = driveGainSpan * driveAmount + 1.0f;
        if (voiceA.type == TremoloType::Amp)
            gain *= 1.0f + ampDriveLean * depth.value * ampExponent;
        z = biasedTanhKnownBias (x, gain, driveBias, tanhDriveBias) - x;
    }

    if (driveAmount > 0.0f || highPass.x1 != 0.0f || highPass.y1 != 0.0f)
    {
        // Only the distortion is high-passed, so the bias adds no DC and no
        // infrasonic thump; once drive is off the residue dies out in a few ms.
        const float r = driveAmount > 0.0f ? driveRadiusOn : driveRadiusOff;
        highPass.y1 = flushBelow (r * (z + highPass.y1 - highPass.x1), flushThreshold);
        highPass.x1 = z;
        return x + highPass.y1;
    }
    return x;
}

void TremoloEngine::updateDriveBias() noexcept
{
    driveForBias = drive.value;
    driveBias = driveBiasSpan * drive.value;
    tanhDriveBias = std::tanh (driveBias);
}

void TremoloEngine::process (float* left, float* right, int numSamples)
{
    updateTargets();
    const float k = smoothingPoleValue;

    for (int i = 0; i < numSamples; ++i)
    {
        const float xL = left[i], xR = right[i];

        VoiceInput in { xL, xR, 0.0f, 0.0f, glide (depth, k), glide (smooth, k), glide (stereo, k) };
        if (glide (drive, k) != driveForBias)
            updateDriveBias();
        glide (width, k);
        stepCrossover();
        in.lowL = lowBandStep (lowBands[0], xL);
        in.lowR = lowBandStep (lowBands[1], xR);

        const bool fading = fadeCounter < fadeLength;
        const VoiceOutput a = stepVoice (voiceA, in);
        if (voiceA.type == TremoloType::Amp)
        {
            ampExponentL = a.ampExponentL;
            ampExponentR = a.ampExponentR;
        }

        float outL = a.left, outR = a.right;
        if (fading)
        {
            const VoiceOutput b = stepVoice (voiceB, in);
            ++fadeCounter;
            const float mix = static_cast<float> (fadeCounter) / static_cast<float> (fadeLength);
            outL = b.left + (a.left - b.left) * mix;
            outR = b.right + (a.right - b.right) * mix;
        }
        else if (in.depth == 0.0f)
        {
            outL = xL;
            outR = xR;
        }

        outL = driveStep (driveHighPass[0], outL, ampExponentL);
        outR = driveStep (driveHighPass[1], outR, ampExponentR);
        applyWidth (outL, outR, width.value);
        left[i] = outL;
        right[i] = outR;
    }
}

} // namespace wavecask
