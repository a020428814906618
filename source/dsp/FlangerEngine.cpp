#include "FlangerEngine.h"

#include "MathConstants.h"
#include "Shapers.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace wavecask
{

namespace
{
constexpr double maxDelaySeconds = 0.08;
constexpr int delayLineHeadroom = 16; // beyond maxDelay, for the interpolation taps
constexpr double glideSeconds = 0.02;
constexpr double lfoGlideSeconds = 0.003;
constexpr double modeFadeSeconds = 0.005;
constexpr int retuneIntervalSamples = 16;

constexpr float minRateHz = 0.02f;
constexpr float maxRateHz = 10.0f;
constexpr float minManualMs = 0.1f;
constexpr float maxManualMs = 15.0f;
constexpr float maxFeedback = 0.98f;
constexpr float maxWidth = 2.0f;

// The read head never comes closer than two samples to the write head, and between
// samples it moves by less than one sample so the sweep cannot zip.
constexpr float minDelaySamples = 2.0f;
constexpr float maxSlewSamples = 0.9f;

constexpr float sweepOctaves = 1.5f;          // BBD and Digital sweep +-1.5 octaves of delay
constexpr float barberpoleSpanOctaves = 3.0f; // each barberpole tap falls (or rises) through 3 octaves
constexpr int barberpoleTaps = 3;

constexpr float biquadLowestHz = 2000.0f;
constexpr float biquadSpanOctaves = 2.807355f; // log2 (14000 / 2000)
constexpr double butterworthQ = 0.7071;
constexpr float onePoleLowestHz = 700.0f;
constexpr float onePoleSpanOctaves = 4.8f;
constexpr float toneBypassFrom = 0.999f;

constexpr float loopLimitThreshold = 1.2f;
constexpr float loopLimitCeiling = 2.5f;
constexpr float driveGainSpan = 3.0f; // tanh gain 1..4 over the drive range
constexpr float stateFloor = 1.0e-20f;

constexpr std::uint32_t leftRandomSeed = 20903u;
constexpr std::uint32_t rightRandomSeed = 40503u;
} // namespace

void FlangerEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    samplesPerMs = static_cast<float> (sampleRate / 1000.0);
    maxDelay = static_cast<float> (maxDelaySeconds * sampleRate);

    for (auto& channel : channels)
        channel.line.prepare (static_cast<int> (maxDelay) + delayLineHeadroom);

    smoothingCoefficient = smoothingPole (glideSeconds, sampleRate);
    lfoSmoothingCoefficient = smoothingPole (lfoGlideSeconds, sampleRate);
    fadeStep = static_cast<float> (1.0 / (modeFadeSeconds * sampleRate));

    reset();
    updateTargets();
    jumpSmoothersToTargets();

    activeMode = mode;
    fade = 1.0f;
    inputFade = 1.0f;
    skipSlewLimit = true;
    retuneCountdown = 0;
}

void FlangerEngine::reset()
{
    for (auto& channel : channels)
    {
        channel.line.clear();
        channel.biquad.clear();
        channel.onePoleState = 0.0f;
        channel.lfoSmoothed = 0.0f;
    }

    lfoLeft = Lfo {};
    lfoRight = Lfo {};
    randomLeft.restart (leftRandomSeed);
    randomRight.restart (rightRandomSeed);
    barberpolePhase = 0.0;
    skipSlewLimit = true;
}

void FlangerEngine::setParams (const FlangerParams& newParams)
{
    params = newParams;
    updateTargets();
}

void FlangerEngine::updateTargets() noexcept
{
    mode = clampValue (params.mode, static_cast<int> (tapeMode), static_cast<int> (barberpoleMode));
    rate = clampValue (params.rate, minRateHz, maxRateHz);

    const auto requested = static_cast<LfoShape> (params.shape);
    shape = (requested == LfoShape::Sine || requested == LfoShape::Random) ? requested : LfoShape::Triangle;

    const float clampedFeedback = clampValue (params.feedback, -maxFeedback, maxFeedback);
    manualMs.target = clampValue (params.manualMs, minManualMs, maxManualMs);
    depth.target = clampValue (params.depth, 0.0f, 1.0f);
    feedback.target = clampedFeedback;
    tone.target = clampValue (params.tone, 0.0f, 1.0f);
    drive.target = clampValue (params.drive, 0.0f, 1.0f);
    stereo.target = clampValue (params.stereo, 0.0f, 1.0f);
    width.target = clampValue (params.width, 0.0f, maxWidth);
    feedbackSign.target = clampedFeedback < 0.0f ? -1.0f : 1.0f;
}

void FlangerEngine::jumpSmoothersToTargets() noexcept
{
    for (auto* s : { &manualMs, &depth, &feedback, &tone, &drive, &stereo, &width, &feedbackSign })
        s->jumpToTarget();
}

void FlangerEngine::stepSmoothers() noexcept
{
    // A settled smoother would step onto its own target: skip the work.
    for (auto* s : { &manualMs, &depth, &feedback, &tone, &drive, &stereo, &width, &feedbackSign })
        if (! s->settled())
            s->step (smoothingCoefficient, SnapRule::relative);
}

void FlangerEngine::stepModeFade() noexcept
{
    if (mode != activeMode)
    {
        fade -= fadeStep;
        if (fade <= 0.0f)
        {
            // Switch at the bottom of the fade with empty lines, so nothing of the old
            // mode's comb rings on in the new one.
            activeMode = mode;
            fade = 0.0f;
            inputFade = 0.0f;
            clearLinesAndFilters();
            skipSlewLimit = true;
        }
        else
        {
            // The line input follows the output fade down too: if the mode flips back
            // mid-fade, the fade-in then starts from where it is without a step.
            inputFade = fade;
        }
    }
    else if (fade < 1.0f)
    {
        fade = std::min (1.0f, fade + fadeStep);
        inputFade = fade;
    }
}

void FlangerEngine::clearLinesAndFilters() noexcept
{
    for (auto& channel : channels)
    {
        channel.line.clear();
        channel.biquad.clear();
        channel.onePoleState = 0.0f;
    }
}

void FlangerEngine::retuneToneFilters() noexcept
{
    const float t = tone.value;
    biquadCoeffs = designLowOrHighPass (biquadLowestHz * std::exp2 (biquadSpanOctaves * t), sampleRate, butterworthQ, true);
    const double onePoleHz = onePoleLowestHz * std::exp2 (onePoleSpanOctaves * t);
    onePolePole = static_cast<float> (std::exp (-twoPiDouble * onePoleHz / sampleRate));
    toneBypass = t >= toneBypassFrom;
}

void FlangerEngine::stepLfos() noexcept
{
    // With the Random shape the LFOs still run, so Sine or Triangle pick up a running phase.
    const auto lfoShape = shape == LfoShape::Random ? LfoShape::Triangle : shape;
    float lfoL = lfoLeft.next (rate, sampleRate, lfoShape, 0.0, 0.0f);
    float lfoR = lfoRight.next (rate, sampleRate, lfoShape, stereo.value, 0.0f);

    const auto sampleRateF = static_cast<float> (sampleRate);
    const float r1 = randomLeft.next (rate, sampleRateF);
    const float r2 = randomRight.next (rate, sampleRateF);

    if (shape == LfoShape::Random)
    {
        // The right sweep leaves the left one as stereo rises and is its own from 50 % on.
        lfoL = r1;
        lfoR = r1 + (r2 - r1) * std::min (2.0f * stereo.value, 1.0f);
    }

    const float k3 = lfoSmoothingCoefficient;
    channels[0].lfoSmoothed = lfoL + (channels[0].lfoSmoothed - lfoL) * k3;
    channels[1].lfoSmoothed = lfoR + (channels[1].lfoSmoothed - lfoR) * k3;
}

// Both states go to zero together, and only once both are below the floor: zeroing one
// on its own kicks the other, and inside the feedback loop those kicks keep a tiny
// (about 1e-19) limit cycle alive for ever instead of letting the tail die.
void FlangerEngine::flushBiquadWhenSilent (BiquadState& state) noexcept
{
    if (std::abs (state.z1) < stateFloor && std::abs (state.z2) < stateFloor)
        state.clear();
}

float FlangerEngine::slewLimited (float target, float& previous) const noexcept
{
    previous = skipSlewLimit ? target : clampValue (target, previous - maxSlewSamples, previous + maxSlewSamples);
    return previous;
}

float FlangerEngine::toneLoop (Channel& channel, float signal) const noexcept
{
    // The one-pole keeps following the signal while bypassed, so leaving the bypass
    // does not restart it from a stale value.
    channel.onePoleState = flushBelow (signal + (channel.onePoleState - signal) * onePolePole, stateFloor);
    return toneBypass ? signal : channel.onePoleState;
}

float FlangerEngine::barberpoleSum (const Channel& channel, float manualDelay, double barberpoleOffset) const noexcept
{
    // Each tap is faded in and out with a raised cosine over its cycle, silent where its
    // delay wraps from one end of the span to the other; the three windows sum to 1.
    float sum = 0.0f;
    for (int t = 0; t < barberpoleTaps; ++t)
    {
        const auto q = static_cast<float> (fractionalPart (static_cast<double> (t) / barberpoleTaps + barberpolePhase + barberpoleOffset));
        const float d = clampValue (std::exp2 ((0.5f - q) * barberpoleSpanOctaves * depth.value) * manualDelay, minDelaySamples, maxDelay);
        sum += (1.0f - std::cos (twoPi * q)) / static_cast<float> (barberpoleTaps) * channel.line.readCubic (d);
    }
    return sum;
}

float FlangerEngine::shapeLoopInput (float f) const noexcept
{
    f = softLimit (f, loopLimitThreshold, loopLimitCeiling);
    const float driveAmount = drive.value;
    if (driveAmount > 0.0f)
    {
        const float g = driveGainSpan * driveAmount + 1.0f;
        f += (std::tanh (g * f) / g - f) * driveAmount;
    }
    return flushBelow (f, stateFloor);
}

float FlangerEngine::processChannel (Channel& channel, float input, float manualDelay, double barberpoleOffset) noexcept
{
    const float s = channel.lfoSmoothed;
    float out = 0.0f;
    float loop = 0.0f;
    float loopGain = feedback.value;

    switch (activeMode)
    {
        case tapeMode:
        {
            // The swept tap passes through the fixed one; with negative feedback the fixed
            // tap is inverted and the two cancel at the crossing (through-zero).
            const float d1 = slewLimited (clampValue ((s * depth.value + 1.0f) * manualDelay, minDelaySamples, maxDelay),
                                          channel.previousModulatedDelay);
            const float d2 = slewLimited (manualDelay, channel.previousManualDelay);
            out = (channel.line.readCubic (d1) + feedbackSign.value * channel.line.readCubic (d2)) * 0.5f;
            loop = toneLoop (channel, out);
            break;
        }
        case bbdMode:
        {
            // The bucket-brigade's anti-alias filter colours everything that leaves the line.
            const float sweep = std::exp2 (sweepOctaves * depth.value * s);
            const float d = slewLimited (clampValue (sweep * manualDelay, minDelaySamples, maxDelay), channel.previousModulatedDelay);
            out = channel.biquad.process (biquadCoeffs, channel.line.readCubic (d));
            flushBiquadWhenSilent (channel.biquad);
            loop = out;
            break;
        }
        case digitalMode:
        {
            const float sweep = std::exp2 (sweepOctaves * depth.value * s);
            const float d = slewLimited (clampValue (sweep * manualDelay, minDelaySamples, maxDelay), channel.previousModulatedDelay);
            out = channel.line.readCubic (d);
            loop = toneLoop (channel, out);
            break;
        }
        case barberpoleMode:
        default:
        {
            // The sign of feedback sets the direction; the loop takes its magnitude.
            out = barberpoleSum (channel, manualDelay, barberpoleOffset);
            loop = toneLoop (channel, out);
            loopGain = std::abs (feedback.value);
            break;
        }
    }

    channel.line.push (shapeLoopInput (input * inputFade + loop * loopGain));
    return out;
}

void FlangerEngine::process (float* left, float* right, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        stepModeFade();
        stepSmoothers();

        if (--retuneCountdown <= 0)
        {
            retuneCountdown = retuneIntervalSamples;
            retuneToneFilters();
        }

        stepLfos();

        const float manualDelay = std::max (samplesPerMs * manualMs.value, minDelaySamples);

        if (activeMode == barberpoleMode)
        {
            const double direction = feedback.value >= 0.0f ? 1.0 : -1.0;
            barberpolePhase = fractionalPart (barberpolePhase + direction * rate / sampleRate);
        }

        float outL = processChannel (channels[0], left[i], manualDelay, 0.0);
        float outR = processChannel (channels[1], right[i], manualDelay, stereo.value);
        skipSlewLimit = false;

        applyWidth (outL, outR, width.value);
        left[i] = outL * fade;
        right[i] = outR * fade;
    }
}

} // namespace wavecask
