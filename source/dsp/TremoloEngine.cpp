#include "TremoloEngine.h"

#include "FastMath.h"
#include "Lanes4.h"
#include "MathConstants.h"
#include "Width.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <type_traits>

namespace wavecask
{

using namespace lanes4;

namespace
{
constexpr std::uint32_t lfoSeed = 0x1234567u;

// Samples per pass of a steady block.
constexpr int chunkSize = 64;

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

// biasedTanh with tanh(bias) and the scale 1 / (gain (1 - tanh(bias)^2)) supplied by the
// caller, and tanhInline for the per-sample tanh: bias and scale only move while the drive
// glides (or with the "Amp" lean).
inline float biasedTanhScale (float gain, float tanhBias) noexcept { return 1.0f / (gain * (1.0f - tanhBias * tanhBias)); }

inline float biasedTanhKnownBias (float x, float gain, float bias, float tanhBias, float scale) noexcept
{
    return (tanhInline (gain * x + bias) - tanhBias) * scale;
}

// One stage of the cell following the light x, faster up than down; its light, held at 0
// and above.
inline float cellStage (float& state, float x, float rise, float fall) noexcept
{
    const float c = x > state ? rise : fall;
    state = flushBelow (x + (state - x) * c, flushThreshold);
    return std::max (state, 0.0f);
}

inline bool isSawShape (LfoShape shape) noexcept { return shape == LfoShape::SawUp || shape == LfoShape::SawDown; }

// Lfo::next's wave at phase p for every shape but Random, with sinCycles and tanhInline in
// place of the C library's sin and tanh.
inline float lfoWave (LfoShape shape, float p, float squareSteepness, float squareScale) noexcept
{
    switch (shape)
    {
        case LfoShape::Triangle: return 1.0f - 4.0f * std::abs (p - 0.5f);
        case LfoShape::Square: return tanhInline (squareSteepness * sinCycles (p)) * squareScale;
        case LfoShape::SawUp: return 2.0f * p - 1.0f;
        case LfoShape::SawDown: return 1.0f - 2.0f * p;
        case LfoShape::Random: // handled by the caller
        case LfoShape::Sine:
        default: return sinCycles (p);
    }
}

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

    // The cached poles depend on the sample rate.
    shapeConstantsA = shapeConstantsB = ShapeConstants {};
    chopConstants = ChopConstants {};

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
    if (! stepUnlessSettled (crossoverHz, smoothingPoleValue, SnapRule::absolute6))
        return;
    ++crossoverSteps;
    // Retuning is costly, and a 20 ms glide sounds just as smooth in 32-sample steps.
    if (crossoverSteps % crossoverRetuneInterval == 0 || crossoverHz.settled())
        tuneCrossover (crossoverHz.value);
}

inline float TremoloEngine::lowBandStep (LowBand& band, float x) noexcept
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
inline float TremoloEngine::opticalGain (TremoloChannelState& cell, float u, float depthAmount) const noexcept
{
    const float stage1 = cellStage (cell.opticalStage1, u, opticalRise1, opticalFall1);
    const float p = stage1 * std::sqrt (stage1); // stage1^1.5
    const float stage2 = cellStage (cell.opticalStage2, p, opticalRise2, opticalFall2);
    const float v = std::sqrt (stage2 * std::sqrt (stage2)); // stage2^0.75

    // Resistance r = 1 / (9v + 1) opens the gain by (r - 0.1) / 0.9, so it closes it by
    // 1 - (r - 0.1) / 0.9 = 10v / (9v + 1): one division instead of two.
    constexpr float closingScale = cellResistanceSpan / (1.0f - cellMinResistance);
    const float closing = closingScale * v / (cellResistanceSpan * v + 1.0f);
    return 1.0f - closing * depthAmount;
}

inline float TremoloEngine::chopGain (TremoloChannelState& cell, float target, float pole, float depthAmount) noexcept
{
    cell.chopGate = flushBelow (target + (cell.chopGate - target) * pole, flushThreshold);
    return 1.0f - (1.0f - cell.chopGate) * depthAmount;
}

void TremoloEngine::updateShapeConstants (ShapeConstants& c, float lfoSmooth) const noexcept
{
    c.smooth = lfoSmooth;
    c.rateHz = rateHz;
    // A rounded square, hardest at smooth 0.
    c.squareSteepness = 60.0f * (1.0f - lfoSmooth) * (1.0f - lfoSmooth) + 1.0f;
    c.squareScale = 1.0f / std::tanh (c.squareSteepness);
    // The random glide has a time constant of half a period (at least one sample).
    c.randomPole = 0.0f;
    if (lfoSmooth > 0.0f)
    {
        const double glideSamples = 0.5 * sampleRate * lfoSmooth / std::fmax (rateHz, 0.01);
        c.randomPole = static_cast<float> (std::exp (-1.0 / std::fmax (1.0, glideSamples)));
    }
}

void TremoloEngine::updateChopPole (float smoothAmount) noexcept
{
    chopConstants.smooth = smoothAmount;
    chopConstants.rateHz = rateHz;
    const double tauSeconds = chopSmoothPeriods * static_cast<double> (smoothAmount) / rateHz + chopMinSeconds;
    chopConstants.pole = static_cast<float> (std::exp (-1.0 / (tauSeconds * sampleRate)));
}

// Both LFOs of a voice start together with one seed and one rate, so they step in
// lockstep; the right one only reads its wave at an offset, and without one it reads the
// left value (Random ignores the offset).
inline void TremoloEngine::stepLfos (TremoloVoice& voice, LfoShape shape, const ShapeConstants& c, double rightOffset, float& lfoL,
                                     float& lfoR) const noexcept
{
    if (shape == LfoShape::Random)
    {
        voice.leftLfo.advanceBy (lfoIncrement);
        voice.rightLfo.advanceBy (lfoIncrement);
        auto& l = voice.leftLfo;
        l.randomValue = l.randomTarget + (l.randomValue - l.randomTarget) * c.randomPole;
        voice.rightLfo.randomValue = l.randomValue;
        lfoL = lfoR = l.randomValue;
        return;
    }
    lfoL = lfoWave (shape, voice.leftLfo.readPhase (0.0), c.squareSteepness, c.squareScale);
    lfoR = rightOffset == 0.0 ? lfoL : lfoWave (shape, voice.rightLfo.readPhase (rightOffset), c.squareSteepness, c.squareScale);
    voice.leftLfo.advanceBy (lfoIncrement);
    voice.rightLfo.advanceBy (lfoIncrement);
}

// The LFO smooth and right-channel offset a voice of this type uses, with its shape
// constants brought up to date.
template <TremoloType Type>
inline double TremoloEngine::prepareLfos (ShapeConstants& shapeConstants, const VoiceInput& in) const noexcept
{
    // "Chop" keeps its LFO hard: its gate smoother does the rounding instead.
    const float lfoSmooth = Type == TremoloType::Chop ? 0.0f : in.smooth;
    if (lfoSmooth != shapeConstants.smooth || rateHz != shapeConstants.rateHz)
        updateShapeConstants (shapeConstants, lfoSmooth);
    return Type == TremoloType::Pan ? 0.0 : static_cast<double> (in.stereo);
}

// A voice's output for its LFO values: the gain of each type.
template <TremoloType Type>
inline TremoloEngine::VoiceOutput TremoloEngine::voiceOutput (TremoloVoice& voice, float lfoL, float lfoR, const VoiceInput& in) noexcept
{
    const float gL = 0.5f - 0.5f * lfoL, gR = 0.5f - 0.5f * lfoR;
    const float uL = 0.5f + 0.5f * lfoL, uR = 0.5f + 0.5f * lfoR;
    const float d = in.depth;

    VoiceOutput out { in.xL, in.xR, gL, gR };
    if constexpr (Type == TremoloType::Amp)
    {
        // Attenuation linear in decibels: gain = floor^g = 2^(g log2 floor).
        if (d != depthForFloor)
        {
            depthForFloor = d;
            log2AmpFloor = std::log2 (1.0f - ampFloorDepth * d);
        }
        const float gainL = exp2Fast (gL * log2AmpFloor);
        const float gainR = gR == gL ? gainL : exp2Fast (gR * log2AmpFloor);
        out.left = in.xL * gainL;
        out.right = in.xR * gainR;
    }
    else if constexpr (Type == TremoloType::Optical)
    {
        out.left = in.xL * opticalGain (voice.channels[0], uL, d);
        out.right = in.xR * opticalGain (voice.channels[1], uR, d);
    }
    else if constexpr (Type == TremoloType::Harmonic)
    {
        // The bands swell and duck in opposite phase.
        const float highL = in.xL - in.lowL, highR = in.xR - in.lowR;
        out.left = highL * (1.0f - gL * d) + in.lowL * (1.0f - uL * d);
        out.right = highR * (1.0f - gR * d) + in.lowR * (1.0f - uR * d);
    }
    else if constexpr (Type == TremoloType::Pan)
    {
        // Constant-power pan driven by the left LFO; each side keeps its own input.
        // theta = (lfo d + 1) pi / 4 is (lfo d + 1) / 8 of a cycle.
        const float thetaCycles = (lfoL * d + 1.0f) * 0.125f;
        out.left = in.xL * sqrt2 * cosCycles (thetaCycles);
        out.right = in.xR * sqrt2 * sinCycles (thetaCycles);
    }
    else // Chop
    {
        if (in.smooth != chopConstants.smooth || rateHz != chopConstants.rateHz)
            updateChopPole (in.smooth);
        const float pole = chopConstants.pole;
        const bool ramps = isSawShape (voice.shape);
        const float targetL = ramps ? uL : (lfoL >= 0.0f ? 1.0f : 0.0f);
        const float targetR = ramps ? uR : (lfoR >= 0.0f ? 1.0f : 0.0f);
        out.left = in.xL * chopGain (voice.channels[0], targetL, pole, d);
        out.right = in.xR * chopGain (voice.channels[1], targetR, pole, d);
    }
    return out;
}

template <TremoloType Type>
inline TremoloEngine::VoiceOutput TremoloEngine::stepVoiceAs (TremoloVoice& voice, ShapeConstants& shapeConstants, const VoiceInput& in) noexcept
{
    const double rightOffset = prepareLfos<Type> (shapeConstants, in);
    float lfoL, lfoR;
    stepLfos (voice, voice.shape, shapeConstants, rightOffset, lfoL, lfoR);
    return voiceOutput<Type> (voice, lfoL, lfoR, in);
}

TremoloEngine::VoiceOutput TremoloEngine::stepVoice (TremoloVoice& voice, ShapeConstants& shapeConstants, const VoiceInput& in) noexcept
{
    switch (voice.type)
    {
        case TremoloType::Amp: return stepVoiceAs<TremoloType::Amp> (voice, shapeConstants, in);
        case TremoloType::Optical: return stepVoiceAs<TremoloType::Optical> (voice, shapeConstants, in);
        case TremoloType::Harmonic: return stepVoiceAs<TremoloType::Harmonic> (voice, shapeConstants, in);
        case TremoloType::Pan: return stepVoiceAs<TremoloType::Pan> (voice, shapeConstants, in);
        case TremoloType::Chop:
        default: return stepVoiceAs<TremoloType::Chop> (voice, shapeConstants, in);
    }
}

inline float TremoloEngine::driveStep (DriveHighPass& highPass, float x, float ampExponent) const noexcept
{
    const float driveAmount = drive.value;
    float z = 0.0f;
    if (driveAmount > 0.0f)
    {
        float gain = driveGain, scale = driveScale;
        if (voiceA.type == TremoloType::Amp)
        {
            gain *= 1.0f + ampDriveLean * depth.value * ampExponent;
            scale = biasedTanhScale (gain, tanhDriveBias);
        }
        z = biasedTanhKnownBias (x, gain, driveBias, tanhDriveBias, scale) - x;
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
    driveGain = driveGainSpan * drive.value + 1.0f;
    driveScale = biasedTanhScale (driveGain, tanhDriveBias);
}

void TremoloEngine::process (float* left, float* right, int numSamples)
{
    updateTargets();
    lfoIncrement = rateHz / sampleRate;

    // Glides that have landed stay put until the next block brings new targets, and a
    // drive that is off with its high-pass died out stays silent: such a block skips them.
    BlockFlags flags;
    flags.gliding = ! (depth.settled() && smooth.settled() && stereo.settled() && drive.settled() && width.settled());
    flags.driveIdle = drive.settled() && drive.value == 0.0f && driveHighPass[0].x1 == 0.0f && driveHighPass[0].y1 == 0.0f
                      && driveHighPass[1].x1 == 0.0f && driveHighPass[1].y1 == 0.0f;

    // While values glide or a crossfade runs, each sample steps everything in turn.
    int i = 0;
    for (; i < numSamples && (flags.gliding || fadeCounter < fadeLength); ++i)
        processSample (left, right, i, flags);

    // Otherwise voice A runs alone with fixed values: the block goes in chunks, one stage
    // over the whole chunk at a time, with loops made for its type and shape. Each sample
    // gets the same arithmetic as above.
    while (i < numSamples)
    {
        const int n = std::min (chunkSize, numSamples - i);
        switch (voiceA.type)
        {
            case TremoloType::Amp: processChunk<TremoloType::Amp> (left + i, right + i, n, flags); break;
            case TremoloType::Optical: processChunk<TremoloType::Optical> (left + i, right + i, n, flags); break;
            case TremoloType::Harmonic: processChunk<TremoloType::Harmonic> (left + i, right + i, n, flags); break;
            case TremoloType::Pan: processChunk<TremoloType::Pan> (left + i, right + i, n, flags); break;
            case TremoloType::Chop:
            default: processChunk<TremoloType::Chop> (left + i, right + i, n, flags); break;
        }
        i += n;
    }
}

void TremoloEngine::processSample (float* left, float* right, int i, BlockFlags flags) noexcept
{
    const float k = smoothingPoleValue;
    const float xL = left[i], xR = right[i];

    if (flags.gliding)
    {
        for (auto* s : { &depth, &smooth, &stereo, &drive, &width })
            stepUnlessSettled (*s, k, SnapRule::absolute6);
        if (drive.value != driveForBias)
            updateDriveBias();
    }
    VoiceInput in { xL, xR, 0.0f, 0.0f, depth.value, smooth.value, stereo.value };
    stepCrossover();
    in.lowL = lowBandStep (lowBands[0], xL);
    in.lowR = lowBandStep (lowBands[1], xR);

    const VoiceOutput a = stepVoice (voiceA, shapeConstantsA, in);
    if (voiceA.type == TremoloType::Amp)
    {
        ampExponentL = a.ampExponentL;
        ampExponentR = a.ampExponentR;
    }

    float outL = a.left, outR = a.right;
    if (fadeCounter < fadeLength)
    {
        const VoiceOutput b = stepVoice (voiceB, shapeConstantsB, in);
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

    if (! flags.driveIdle)
    {
        outL = driveStep (driveHighPass[0], outL, ampExponentL);
        outR = driveStep (driveHighPass[1], outR, ampExponentR);
    }
    applyWidth (outL, outR, width.value);
    left[i] = outL;
    right[i] = outR;
}

template <TremoloType Type>
void TremoloEngine::processChunk (float* left, float* right, int numSamples, BlockFlags flags) noexcept
{
    // Each stage runs over the whole chunk before the next: the work without memory runs
    // four samples at a time, the recursions run through short scalar loops. Every stage
    // but the last writes to local arrays, which cannot alias the engine's states.
    const auto n = static_cast<size_t> (numSamples);
    using Chunk = std::array<float, chunkSize>;
    alignas (16) Chunk lfoL, lfoR, lowL, lowR, outL, outR, gL, gR, scratchL, scratchR;

    // The band split runs whatever the type, so that "Harmonic" finds it settled.
    const auto splitBands = [&] (auto retuning) {
        for (size_t i = 0; i < n; ++i)
        {
            if constexpr (retuning.value)
                stepCrossover();
            const float l = lowBandStep (lowBands[0], left[i]);
            const float r = lowBandStep (lowBands[1], right[i]);
            if constexpr (Type == TremoloType::Harmonic)
            {
                lowL[i] = l;
                lowR[i] = r;
            }
        }
    };
    if (crossoverHz.settled())
        splitBands (std::false_type());
    else
        splitBands (std::true_type());

    // LFOs: the phases step through the chunk, then the waves are taken from them.
    VoiceInput in { 0.0f, 0.0f, 0.0f, 0.0f, depth.value, smooth.value, stereo.value };
    const double rightOffset = prepareLfos<Type> (shapeConstantsA, in);
    const auto& shape = shapeConstantsA;
    const bool sameLfo = rightOffset == 0.0;
    if (voiceA.shape == LfoShape::Random)
    {
        for (size_t i = 0; i < n; ++i)
            stepLfos (voiceA, LfoShape::Random, shape, rightOffset, lfoL[i], lfoR[i]);
    }
    else
    {
        for (size_t i = 0; i < n; ++i)
        {
            scratchL[i] = voiceA.leftLfo.readPhase (0.0);
            scratchR[i] = voiceA.rightLfo.readPhase (rightOffset);
            voiceA.leftLfo.advanceBy (lfoIncrement);
            voiceA.rightLfo.advanceBy (lfoIncrement);
        }
        const size_t channels = sameLfo ? 1 : 2;
        for (size_t c = 0; c < channels; ++c)
        {
            const float* phase = c == 0 ? scratchL.data() : scratchR.data();
            float* wave = c == 0 ? lfoL.data() : lfoR.data();
            switch (voiceA.shape)
            {
                case LfoShape::Square:
                    sinCyclesChunk (phase, wave, n);
                    for (size_t i = 0; i < n; ++i)
                        wave[i] = shape.squareSteepness * wave[i];
                    tanhInlineChunk (wave, wave, n);
                    for (size_t i = 0; i < n; ++i)
                        wave[i] = wave[i] * shape.squareScale;
                    break;
                case LfoShape::Sine: sinCyclesChunk (phase, wave, n); break;
                default:
                    for (size_t i = 0; i < n; ++i)
                        wave[i] = lfoWave (voiceA.shape, phase[i], shape.squareSteepness, shape.squareScale);
                    break;
            }
        }
        if (sameLfo)
            lfoR = lfoL;
    }

    // The voice's gains.
    const float d = in.depth;
    for (size_t i = 0; i < n; ++i)
    {
        gL[i] = 0.5f - 0.5f * lfoL[i];
        gR[i] = 0.5f - 0.5f * lfoR[i];
    }
    if constexpr (Type == TremoloType::Amp)
    {
        if (d != depthForFloor)
        {
            depthForFloor = d;
            log2AmpFloor = std::log2 (1.0f - ampFloorDepth * d);
        }
        for (size_t i = 0; i < n; ++i)
        {
            scratchL[i] = gL[i] * log2AmpFloor;
            scratchR[i] = gR[i] * log2AmpFloor;
        }
        exp2FastChunk (scratchL.data(), scratchL.data(), n);
        exp2FastChunk (scratchR.data(), scratchR.data(), n);
        for (size_t i = 0; i < n; ++i)
        {
            outL[i] = left[i] * scratchL[i];
            outR[i] = right[i] * scratchR[i];
        }
    }
    else if constexpr (Type == TremoloType::Optical)
    {
        opticalChunk (voiceA.channels[0], lfoL.data(), left, outL.data(), d, n);
        opticalChunk (voiceA.channels[1], lfoR.data(), right, outR.data(), d, n);
    }
    else
    {
        for (size_t i = 0; i < n; ++i)
        {
            in.xL = left[i];
            in.xR = right[i];
            if constexpr (Type == TremoloType::Harmonic)
            {
                in.lowL = lowL[i];
                in.lowR = lowR[i];
            }
            const VoiceOutput out = voiceOutput<Type> (voiceA, lfoL[i], lfoR[i], in);
            outL[i] = out.left;
            outR[i] = out.right;
        }
    }

    // Depth 0 passes the input on (the voice still ran for its cell and gate states).
    if (d == 0.0f)
    {
        std::copy (left, left + n, outL.begin());
        std::copy (right, right + n, outR.begin());
    }

    if (! flags.driveIdle)
    {
        driveChunk (driveHighPass[0], outL.data(), Type == TremoloType::Amp ? gL.data() : nullptr, n);
        driveChunk (driveHighPass[1], outR.data(), Type == TremoloType::Amp ? gR.data() : nullptr, n);
    }
    if constexpr (Type == TremoloType::Amp)
    {
        if (n > 0)
        {
            ampExponentL = gL[n - 1];
            ampExponentR = gR[n - 1];
        }
    }

    const float w = width.value;
    for (size_t i = 0; i < n; ++i)
    {
        applyWidth (outL[i], outR[i], w);
        left[i] = outL[i];
        right[i] = outR[i];
    }
}

// opticalGain over a chunk: the two cell recursions run as scalar loops, the powers and the
// resistance four samples at a time.
void TremoloEngine::opticalChunk (TremoloChannelState& cell, const float* lfo, const float* x, float* out, float depthAmount, size_t n) const noexcept
{
    alignas (16) std::array<float, chunkSize> a, b;
    float stage1 = cell.opticalStage1;
    for (size_t i = 0; i < n; ++i)
        a[i] = cellStage (stage1, 0.5f + 0.5f * lfo[i], opticalRise1, opticalFall1);
    cell.opticalStage1 = stage1;
    sqrtChunk (a.data(), b.data(), n);
    for (size_t i = 0; i < n; ++i)
        a[i] = a[i] * b[i]; // stage1^1.5

    float stage2 = cell.opticalStage2;
    for (size_t i = 0; i < n; ++i)
        a[i] = cellStage (stage2, a[i], opticalRise2, opticalFall2);
    cell.opticalStage2 = stage2;
    sqrtChunk (a.data(), b.data(), n);
    for (size_t i = 0; i < n; ++i)
        a[i] = a[i] * b[i];
    sqrtChunk (a.data(), b.data(), n); // stage2^0.75

    constexpr float closingScale = cellResistanceSpan / (1.0f - cellMinResistance);
    for (size_t i = 0; i < n; ++i)
    {
        const float v = b[i];
        const float closing = closingScale * v / (cellResistanceSpan * v + 1.0f);
        out[i] = x[i] * (1.0f - closing * depthAmount);
    }
}

// driveStep over a chunk, in place: the curve four samples at a time, then the high-pass
// recursion. ampExponents is given for "Amp" (its lean), else null.
void TremoloEngine::driveChunk (DriveHighPass& highPass, float* x, const float* ampExponents, size_t n) const noexcept
{
    alignas (16) std::array<float, chunkSize> z, scale;
    const float driveAmount = drive.value;
    if (driveAmount > 0.0f)
    {
        for (size_t i = 0; i < n; ++i)
        {
            float gain = driveGain;
            scale[i] = driveScale;
            if (ampExponents != nullptr)
            {
                gain *= 1.0f + ampDriveLean * depth.value * ampExponents[i];
                scale[i] = biasedTanhScale (gain, tanhDriveBias);
            }
            z[i] = gain * x[i] + driveBias;
        }
        tanhInlineChunk (z.data(), z.data(), n);
        for (size_t i = 0; i < n; ++i)
            z[i] = (z[i] - tanhDriveBias) * scale[i] - x[i];
    }
    else
    {
        std::fill (z.begin(), z.begin() + static_cast<std::ptrdiff_t> (n), 0.0f);
    }

    const float r = driveAmount > 0.0f ? driveRadiusOn : driveRadiusOff;
    float x1 = highPass.x1, y1 = highPass.y1;
    for (size_t i = 0; i < n; ++i)
    {
        y1 = flushBelow (r * (z[i] + y1 - x1), flushThreshold);
        x1 = z[i];
        x[i] = x[i] + y1;
    }
    highPass.x1 = x1;
    highPass.y1 = y1;
}

} // namespace wavecask
