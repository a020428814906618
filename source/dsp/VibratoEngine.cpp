#include "VibratoEngine.h"

#include "MathConstants.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace wavecask
{

namespace
{
    constexpr int cleanType = 0;
    constexpr int tapeType = 1;
    constexpr int bbdType = 2;

    // Mode code digits: type * 10 + shape digit.
    constexpr int typeDigitScale = 10;
    constexpr int sineDigit = 0;
    constexpr int triangleDigit = 1;
    constexpr int randomDigit = 5;

    constexpr double maxDelaySeconds = 0.15;
    constexpr int delayCapacityHeadroom = 16;
    constexpr double baseDelaySeconds = 0.001;
    constexpr long minBaseDelaySamples = 3; // a sample of margin above the cubic read's minimum
    constexpr float minDelaySamples = 2.0f; // the cubic read's newest tap is one sample old
    constexpr float maxExcursionSeconds = 0.06f;

    constexpr double smoothingSeconds = 0.02;
    constexpr float fadeSeconds = 0.005f;
    // Limits how fast the read head may travel when an excursion changes.
    constexpr float excursionSlewSamples = 0.015f;

    constexpr float minRateHz = 0.1f;
    constexpr float maxRateHz = 14.0f;
    constexpr float minEffectiveRateHz = 0.01f;
    constexpr float maxDepthCents = 100.0f;
    constexpr float centsPerOctave = 1200.0f;

    // Peak slope of one cycle of each sweep shape, per unit amplitude and cycle.
    constexpr float sineShapeConstant = twoPi;
    constexpr float triangleShapeConstant = 4.0f;
    constexpr float randomShapeConstant = pi;

    // Wander and flutter: their depths are pitch deviations at a nominal rate.
    constexpr float tapeWanderCents = 18.0f;
    constexpr float tapeWanderHz = 0.55f;
    constexpr float tapeFlutterCents = 6.0f;
    constexpr float flutterSlowHz = 7.3f;
    constexpr float flutterFastHz = 11.7f;
    constexpr float flutterMeanHz = 0.5f * (flutterSlowHz + flutterFastHz);
    constexpr double flutterFastStartPhase = 0.37;
    constexpr float flutterGainHz = 0.7f;
    constexpr float flutterPairMix = 0.5f; // the two tones averaged, so the pair peaks at 1
    constexpr float wanderCents = 15.0f;
    constexpr float wanderHz = 0.9f;

    // Tape wow: the sweep's gain wanders over 0.6..0.8 and its centre by +-0.2.
    constexpr float wowGainRateRatio = 0.5f;
    constexpr float wowGainCentre = 0.7f;
    constexpr float wowGainSpread = 0.1f;
    constexpr float wowOffsetRateRatio = 0.6f;
    constexpr float wowOffsetSpread = 0.2f;
    constexpr float flutterGainCentre = 0.75f;
    constexpr float flutterGainSpread = 0.25f;

    constexpr std::uint32_t randomLeftSeed = 0x1234u;
    constexpr std::uint32_t randomRightSeed = 0x8765u;
    constexpr std::uint32_t wowOffsetSeed = 0x2468u;
    constexpr std::uint32_t wowGainSeed = 0x4242u;
    constexpr std::uint32_t driftLeftSeed = 0x1357u;
    constexpr std::uint32_t driftRightSeed = 0x9753u;
    constexpr std::uint32_t flutterGainSeed = 0x5555u;

    constexpr int toneUpdateInterval = 32;
    constexpr float toneBypassBelow = 0.999f;
    constexpr float bbdToneLowestHz = 2000.0f;
    constexpr float bbdToneRange = 5.0f;
    constexpr float toneLowestHz = 1500.0f;
    constexpr float toneRange = 13.333f;
    constexpr float maxCutoffRatio = 0.45f;

    // The bucket brigade's input stage: mostly linear with a soft tanh share.
    constexpr float bbdLinearShare = 0.75f;
    constexpr float bbdSaturatedShare = 0.25f;
    constexpr float flushThreshold = 1.0e-15f;

    // Delay slope that bends the pitch up and down by the given cents: a read head
    // moving at slope s plays at 1 - s times the pitch, so (e - 1/e) / 2 spreads the
    // deviation evenly around the unmodulated pitch.
    float pitchSwing (float cents) noexcept
    {
        const float e = std::exp2 (cents / centsPerOctave);
        return 0.5f * (e - 1.0f / e);
    }

    float triangleWave (float x) noexcept { return 1.0f - 4.0f * std::abs (x - 0.5f); }

    // A slow one-pole in float stalls short of its target: a few hundred ulps away the
    // step rounds to nothing, before the snap distance is reached (a 20 ms glide at 48 kHz
    // stalls about 6e-5 of the value away). Landing on the target once a step no longer
    // moves the value lets rates, width and excursions settle exactly. A settled smoother
    // is left alone, since stepping it changes nothing. Returns whether the value moved.
    bool glide (ParamSmoother& smoother, float pole) noexcept
    {
        const float before = smoother.value;
        if (before == smoother.target)
            return false;
        smoother.step (pole, SnapRule::relative);
        if (smoother.value == before)
            smoother.value = smoother.target;
        return true;
    }

    void slew (SlewSmoother& smoother, float coefficient) noexcept
    {
        const float before = smoother.value;
        if (before == smoother.target)
            return;
        smoother.step (coefficient, excursionSlewSamples);
        if (smoother.value == before)
            smoother.value = smoother.target;
    }
} // namespace

void VibratoEngine::prepare (double newSampleRate)
{
    sampleRate = static_cast<float> (newSampleRate);
    maxDelay = static_cast<float> (maxDelaySeconds * newSampleRate);

    const int capacity = static_cast<int> (maxDelay) + delayCapacityHeadroom;
    delayLeft.prepare (capacity);
    delayRight.prepare (capacity);

    baseDelay = static_cast<float> (std::max (std::lround (baseDelaySeconds * newSampleRate), minBaseDelaySamples));
    smoothingPoleValue = smoothingPole (smoothingSeconds, newSampleRate);
    smoothingCoefficient = 1.0f - smoothingPoleValue;
    fadeStep = 1.0f / (fadeSeconds * sampleRate);

    reset();
    setActiveCode (modeCode (params));
    filterCountdown = 0;
    fade = 1.0f;
    setTargets();

    // Start exactly at the current settings: no glide when playback begins.
    rate.jumpToTarget();
    depthAmount.jumpToTarget();
    stereo.jumpToTarget();
    tone.jumpToTarget();
    width.jumpToTarget();
    depthSamples.jump (excursionTarget());
    driftSamples.jump (driftSamples.target);
    flutterSamples.jump (flutterSamples.target);
    effectiveRate = rate.value;
    updateToneFilters();
}

void VibratoEngine::reset()
{
    delayLeft.clear();
    delayRight.clear();
    for (auto* filter : { &preLeft, &preRight, &postLeft, &postRight })
        filter->clear();

    sweepLfo.clearPhaseAndRandom();
    flutterSlow.clearPhaseAndRandom();
    flutterFast.clearPhaseAndRandom();
    flutterFast.phase = flutterFastStartPhase; // the two flutter tones never start in step

    randomLeft.restart (randomLeftSeed);
    randomRight.restart (randomRightSeed);
    wowOffset.restart (wowOffsetSeed);
    wowGain.restart (wowGainSeed);
    driftLeft.restart (driftLeftSeed);
    driftRight.restart (driftRightSeed);
    flutterGain.restart (flutterGainSeed);

    filterCountdown = 0;
}

void VibratoEngine::setParams (const VibratoParams& newParams)
{
    params = newParams;
    setTargets();
}

int VibratoEngine::modeCode (const VibratoParams& p) noexcept
{
    const int type = clampValue (p.type, cleanType, bbdType);
    int shapeDigit = triangleDigit;
    if (p.shape == static_cast<int> (LfoShape::Sine))
        shapeDigit = sineDigit;
    else if (p.shape == static_cast<int> (LfoShape::Random))
        shapeDigit = randomDigit;
    return type * typeDigitScale + shapeDigit;
}

void VibratoEngine::setActiveCode (int code) noexcept
{
    activeCode = code;
    activeType = code / typeDigitScale;
    activeShape = code % typeDigitScale;
}

void VibratoEngine::setTargets() noexcept
{
    rate.target = clampValue (params.rate, minRateHz, maxRateHz);
    depthAmount.target = pitchSwing (clampValue (params.depthCents, 0.0f, maxDepthCents));

    excursionTargetStale = true;
    if (activeShape == sineDigit)
        shapeConstant = sineShapeConstant;
    else if (activeShape == randomDigit)
        shapeConstant = randomShapeConstant;
    else
        shapeConstant = triangleShapeConstant;

    // Wander follows a smooth random source (peak slope pi per nominal period), the
    // flutter pair a sine near their mean rate.
    const float drift = clampValue (params.drift, 0.0f, 1.0f);
    if (activeType == tapeType)
    {
        driftSamples.target = pitchSwing (tapeWanderCents * drift) * sampleRate / (pi * tapeWanderHz);
        flutterSamples.target = pitchSwing (tapeFlutterCents * drift) * sampleRate / (twoPi * flutterMeanHz);
    }
    else
    {
        driftSamples.target = pitchSwing (wanderCents * drift) * sampleRate / (pi * wanderHz);
        flutterSamples.target = 0.0f;
    }

    stereo.target = clampValue (params.stereo, 0.0f, 1.0f);
    tone.target = clampValue (params.tone, 0.0f, 1.0f);
    width.target = clampValue (params.width, 0.0f, 2.0f);
}

// The sweep excursion that gives the set pitch deviation at the current rate; beyond
// 60 ms the delay would be heard as an echo, so deep slow settings fall short instead.
float VibratoEngine::excursionTarget() const noexcept
{
    return std::min (maxExcursionSeconds * sampleRate, depthAmount.value * sampleRate / (shapeConstant * rate.value));
}

void VibratoEngine::updateToneFilters() noexcept
{
    filterCountdown = toneUpdateInterval;
    toneActive = tone.value < toneBypassBelow;

    const float cutoffHz = activeType == bbdType ? bbdToneLowestHz * std::pow (bbdToneRange, tone.value)
                                                 : toneLowestHz * std::pow (toneRange, tone.value);
    const float g = std::tan (pi * std::min (cutoffHz, maxCutoffRatio * sampleRate) / sampleRate);
    for (auto* filter : { &preLeft, &preRight, &postLeft, &postRight })
        filter->setG (g);
}

// Type and shape changes dip the wet signal to silence and switch at the bottom, so
// the jump of the read head is never heard.
void VibratoEngine::stepFade (int code) noexcept
{
    if (code != activeCode)
    {
        fade -= fadeStep;
        if (fade <= 0.0f)
        {
            fade = 0.0f;
            setActiveCode (code);
            filterCountdown = 0;
            setTargets();
        }
    }
    else if (fade < 1.0f)
    {
        fade = std::min (1.0f, fade + fadeStep);
    }
}

// Returns the excursion target of this sample.
float VibratoEngine::stepSmoothers() noexcept
{
    const bool rateMoved = glide (rate, smoothingPoleValue);
    const bool depthMoved = glide (depthAmount, smoothingPoleValue);
    if (rateMoved || depthMoved || excursionTargetStale)
    {
        depthSamples.target = excursionTarget();
        excursionTargetStale = false;
    }
    const float target = depthSamples.target;
    slew (depthSamples, smoothingCoefficient);
    slew (driftSamples, smoothingCoefficient);
    slew (flutterSamples, smoothingCoefficient);

    glide (stereo, smoothingPoleValue);
    glide (tone, smoothingPoleValue);
    glide (width, smoothingPoleValue);
    return target;
}

float VibratoEngine::sweepShape (double phase) const noexcept
{
    const auto x = static_cast<float> (fractionalPart (phase));
    return activeShape == sineDigit ? std::sin (twoPi * x) : triangleWave (x);
}

VibratoEngine::Modulation VibratoEngine::nextModulation (float sweepRate) noexcept
{
    Modulation m {};

    const double phase = sweepLfo.phase;
    sweepLfo.advance (sweepRate, sampleRate);
    const float stereoAmount = stereo.value;
    if (activeShape == randomDigit)
    {
        m.sweepLeft = randomLeft.next (sweepRate, sampleRate);
        m.sweepRight = m.sweepLeft + (randomRight.next (sweepRate, sampleRate) - m.sweepLeft) * stereoAmount;
    }
    else
    {
        m.sweepLeft = sweepShape (phase);
        m.sweepRight = stereoAmount == 0.0f ? m.sweepLeft : sweepShape (phase + static_cast<double> (stereoAmount));
    }

    if (activeType == tapeType)
    {
        const float gain = wowGain.next (wowGainRateRatio * sweepRate, sampleRate) * wowGainSpread + wowGainCentre;
        const float offset = wowOffset.next (wowOffsetRateRatio * sweepRate, sampleRate) * wowOffsetSpread;
        m.sweepLeft = m.sweepLeft * gain + offset;
        m.sweepRight = m.sweepRight * gain + offset;

        m.driftLeft = m.driftRight = driftLeft.next (tapeWanderHz, sampleRate);

        const auto q1 = static_cast<float> (flutterSlow.phase);
        const auto q2 = static_cast<float> (flutterFast.phase);
        flutterSlow.advance (flutterSlowHz, sampleRate);
        flutterFast.advance (flutterFastHz, sampleRate);
        const float flutterLevel = flutterGain.next (flutterGainHz, sampleRate) * flutterGainSpread + flutterGainCentre;
        m.flutter = (std::sin (twoPi * q1) + std::sin (twoPi * q2)) * flutterLevel * flutterPairMix;
    }
    else
    {
        // The flutter oscillators hold their phases until "Tape" returns.
        m.driftLeft = driftLeft.next (wanderHz, sampleRate);
        m.driftRight = m.driftLeft + (driftRight.next (wanderHz, sampleRate) - m.driftLeft) * stereoAmount;
        m.flutter = 0.0f;
    }
    return m;
}

float VibratoEngine::processChannel (float x, float delay, DelayLine& line, SvfLowpass& pre, SvfLowpass& post) noexcept
{
    const float y = line.readCubic (delay);

    const float yf = post.process (y);
    post.flush (flushThreshold);
    const float xf = pre.process (x);
    pre.flush (flushThreshold);

    float written = x;
    float output = toneActive ? yf : y;
    if (activeType == bbdType)
    {
        written = flushBelow (bbdLinearShare * xf + bbdSaturatedShare * std::tanh (xf), flushThreshold);
        output = yf;
    }
    line.push (written);

    if (fade != 1.0f)
        output *= fade;
    return output;
}

void VibratoEngine::process (float* left, float* right, int numSamples)
{
    const int code = modeCode (params);

    for (int i = 0; i < numSamples; ++i)
    {
        stepFade (code);
        const float target = stepSmoothers();

        // While the excursion shrinks towards its target the sweep slows by the same
        // ratio, so the pitch deviation follows the new depth at once.
        const float excursion = depthSamples.value;
        effectiveRate = excursion > target ? std::max (minEffectiveRateHz, target * rate.value / excursion) : rate.value;

        const float centre = excursion + baseDelay + driftSamples.value + flutterSamples.value;

        if (--filterCountdown <= 0)
            updateToneFilters();

        const Modulation m = nextModulation (effectiveRate);
        const float flutter = m.flutter * flutterSamples.value;
        const float delayL = clampValue (centre + m.sweepLeft * excursion + m.driftLeft * driftSamples.value + flutter, minDelaySamples, maxDelay);
        const float delayR = clampValue (centre + m.sweepRight * excursion + m.driftRight * driftSamples.value + flutter, minDelaySamples, maxDelay);

        left[i] = processChannel (left[i], delayL, delayLeft, preLeft, postLeft);
        right[i] = processChannel (right[i], delayR, delayRight, preRight, postRight);
        applyWidth (left[i], right[i], width.value);
    }
}

} // namespace wavecask
