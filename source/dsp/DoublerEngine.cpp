#include "DoublerEngine.h"

#include "MathConstants.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace wavecask
{

namespace
{
    constexpr int microMode = 0;
    constexpr int tapeMode = 1;

    constexpr float maxDelaySeconds = 0.2f;
    constexpr int delayCapacityHeadroom = 16; // the delay line adds 8: room for the cubic taps
    // Half the "Micro" window: two taps 15 ms apart hide each other's jumps.
    constexpr float halfWindowSeconds = 0.015f;
    constexpr double smoothingSeconds = 0.02;
    constexpr float fadeSeconds = 0.005f;

    constexpr float maxDetuneCents = 50.0f;
    constexpr float maxDelayMs = 50.0f;
    constexpr float maxWidth = 2.0f;
    constexpr float centsPerOctave = 1200.0f;
    constexpr float msPerSecond = 1000.0f;

    // Cubic reads need two samples behind the write head.
    constexpr float minReadDelay = 2.0f;
    // Half a sample per sample: a jumping target bends the pitch by at most an octave
    // down or a fifth up while the head travels, instead of tearing the waveform.
    constexpr float readSlewSamples = 0.5f;

    // Below 2 cents the pair's window sweep is too slow to hide its crossfade, so the
    // steady centre tap takes over.
    constexpr float pairMixPerCent = 0.5f;

    constexpr float microWanderMs = 1.0f; // base wander depth at full mod
    constexpr float wowHalfDepthMs = 2.5f; // wow swings over 0..5 ms at full mod
    constexpr float flutterHalfDepthMs = 0.05f; // flutter over 0..0.1 ms
    constexpr float logRatioPerCent = 0.0005776227f; // ln 2 / 1200
    // Scales the detune wander so that, at its typical travel speed, the pitch bends by
    // about the set cents.
    constexpr float tapeWanderSpeed = 0.88f;

    // Left and right wander at slightly different rates so the two sides never move in step.
    struct WanderSetup
    {
        std::uint32_t baseSeed, detuneSeed, wowSeed, flutterSeed;
        float baseHz, detuneHz;
    };

    constexpr WanderSetup wanderSetups[2] = {
        { 0x1357u, 0xA5A5u, 0x0F0Fu, 0x3C3Cu, 0.6f, 0.4f },
        { 0x2468u, 0x5A5Au, 0xF0F0u, 0xC3C3u, 0.7f, 0.452f },
    };
    constexpr float wowHz = 0.15f;
    constexpr float flutterHz = 4.0f;

    constexpr int toneUpdateInterval = 16;
    constexpr float toneLowestHz = 1000.0f;
    constexpr float toneOctaves = 4.3f; // 1 kHz up to about 19.7 kHz
    constexpr float toneOpenFrom = 0.999f;

    constexpr float flushThreshold = 1.0e-20f;

    // A slow one-pole in float stops a few hundred ulps short of its target, where the
    // step rounds to nothing, long before the snap distance is reached. Landing on the
    // target once a step no longer moves the value lets every setting settle exactly
    // (width back at 1 is then a true pass-through, a delay exactly its milliseconds).
    inline void glide (ParamSmoother& smoother, float pole) noexcept
    {
        const float before = smoother.value;
        smoother.step (pole, SnapRule::relative);
        if (smoother.value == before)
            smoother.value = smoother.target;
    }

    struct WanderValues
    {
        float base, detune, wow, flutter;
    };
} // namespace

void DoublerEngine::prepare (double newSampleRate)
{
    sampleRate = static_cast<float> (newSampleRate);
    samplesPerMs = sampleRate / msPerSecond;
    maxDelay = maxDelaySeconds * sampleRate;
    window = 2.0f * std::round (halfWindowSeconds * sampleRate);
    halfWindow = 0.5f * window;
    smoothingPoleValue = smoothingPole (smoothingSeconds, newSampleRate);
    fadeStep = 1.0f / (fadeSeconds * sampleRate);
    tapeWanderSamplesPerCent = logRatioPerCent / tapeWanderSpeed * sampleRate;

    const int capacity = static_cast<int> (maxDelay) + delayCapacityHeadroom;
    for (auto& channel : channels)
        channel.delay.prepare (capacity);

    reset();
    setParams (params);

    // Start exactly at the current settings: no glide when playback begins.
    for (auto* smoother : { &detune, &delayMs, &spread, &mod, &tone, &width })
        smoother->jumpToTarget();
    currentMode = targetMode;
    fade = 1.0f;
    snapPositions = true;
    toneCountdown = 0;
    updateMicroRatios();
}

void DoublerEngine::reset()
{
    for (int i = 0; i < 2; ++i)
    {
        auto& channel = channels[i];
        const auto& setup = wanderSetups[i];
        channel.delay.clear();
        channel.toneState = 0.0f;
        channel.microPhase = 0.0f;
        channel.baseWander.restart (setup.baseSeed);
        channel.detuneWander.restart (setup.detuneSeed);
        channel.wow.restart (setup.wowSeed);
        channel.flutter.restart (setup.flutterSeed);
    }
    snapPositions = true;
}

void DoublerEngine::setParams (const DoublerParams& newParams)
{
    params = newParams;
    setTargets();
}

void DoublerEngine::setTargets() noexcept
{
    targetMode = clampValue (params.mode, microMode, tapeMode);
    detune.target = clampValue (params.detuneCents, 0.0f, maxDetuneCents);
    delayMs.target = clampValue (params.delayMs, 0.0f, maxDelayMs);
    spread.target = clampValue (params.spread, 0.0f, 1.0f);
    mod.target = clampValue (params.mod, 0.0f, 1.0f);
    tone.target = clampValue (params.tone, 0.0f, 1.0f);
    width.target = clampValue (params.width, 0.0f, maxWidth);
}

// A mode change fades the wet signal out, switches at silence (where the read heads may
// jump to their new places) and fades back in.
inline void DoublerEngine::stepFade() noexcept
{
    if (currentMode != targetMode)
    {
        fade -= fadeStep;
        if (fade <= 0.0f)
        {
            fade = 0.0f;
            currentMode = targetMode;
            snapPositions = true;
        }
    }
    else if (fade < 1.0f)
    {
        fade = std::min (1.0f, fade + fadeStep);
    }
}

inline void DoublerEngine::stepSmoothers() noexcept
{
    glide (detune, smoothingPoleValue);
    glide (delayMs, smoothingPoleValue);
    glide (spread, smoothingPoleValue);
    glide (mod, smoothingPoleValue);
    glide (tone, smoothingPoleValue);
    glide (width, smoothingPoleValue);
}

inline void DoublerEngine::updateTone() noexcept
{
    if (--toneCountdown > 0)
        return;

    toneCountdown = toneUpdateInterval;
    const float cutoffHz = toneLowestHz * std::exp2 (toneOctaves * tone.value);
    const float coefficient = std::exp (-twoPi * cutoffHz / sampleRate);
    channels[0].toneCoefficient = coefficient;
    channels[1].toneCoefficient = coefficient;
    toneBypass = tone.value >= toneOpenFrom;
}

// Each window tap's delay grows (left, pitch down) or shrinks (right, pitch up) by
// 1 - ratio samples per sample.
void DoublerEngine::updateMicroRatios() noexcept
{
    ratioDetune = detune.value;
    const float ratioLeft = std::exp2 (-ratioDetune / centsPerOctave);
    const float ratioRight = std::exp2 (ratioDetune / centsPerOctave);
    phaseIncrementLeft = (1.0f - ratioLeft) / window;
    phaseIncrementRight = (1.0f - ratioRight) / window;
}

inline float DoublerEngine::readClamped (const DelayLine& line, float delaySamples) const noexcept
{
    return line.readCubic (std::min (delaySamples, maxDelay));
}

inline float DoublerEngine::moveReadPosition (Channel& channel, float target) const noexcept
{
    float& position = channel.readPosition;
    if (snapPositions)
    {
        position = target;
        return position;
    }

    const float distance = target - position;
    if (distance > readSlewSamples)
        position += readSlewSamples;
    else if (distance < -readSlewSamples)
        position -= readSlewSamples;
    else
        position = target;
    return position;
}

// Two taps sweep through the window half a window apart; each is silent (its crossfade
// weight 0) when it jumps back. A steady centre tap fills in at very small detune.
inline float DoublerEngine::readMicro (Channel& channel, float base, float phaseIncrement, float wander, float pairMix) noexcept
{
    float& phase = channel.microPhase;
    phase += phaseIncrement;
    phase -= std::floor (phase);

    const float target = base + minReadDelay + (wander * 0.5f + 0.5f) * microWanderMs * mod.value * samplesPerMs;
    const float position = moveReadPosition (channel, target);
    const float centre = readClamped (channel.delay, position + halfWindow);
    if (! (pairMix > 0.0f))
        return centre;

    const float tapA = readClamped (channel.delay, position + phase * window);
    const float tapB = readClamped (channel.delay, position + fractionalPart (phase + 0.5f) * window);
    const float weightA = 0.5f - 0.5f * std::cos (twoPi * phase);
    return centre + ((1.0f - weightA) * tapB + weightA * tapA - centre) * pairMix;
}

// Wow and flutter like a tape transport, plus a slow wander whose depth follows the
// detune: every term only lengthens the delay.
inline float DoublerEngine::readTape (Channel& channel, float base, float detuneWander, float wow, float flutter, float wanderDepth) noexcept
{
    const float transportMs = (wow + 1.0f) * wowHalfDepthMs + (flutter + 1.0f) * flutterHalfDepthMs;
    const float target = base + minReadDelay + transportMs * mod.value * samplesPerMs + (detuneWander + 1.0f) * wanderDepth;
    return readClamped (channel.delay, moveReadPosition (channel, target));
}

inline void DoublerEngine::processSample (float& left, float& right) noexcept
{
    stepFade();
    stepSmoothers();
    updateTone();

    // Every source runs in both modes, so a mode change finds them where they would be.
    WanderValues wander[2];
    for (int i = 0; i < 2; ++i)
    {
        auto& channel = channels[i];
        const auto& setup = wanderSetups[i];
        wander[i].base = channel.baseWander.next (setup.baseHz, sampleRate);
        wander[i].detune = channel.detuneWander.next (setup.detuneHz, sampleRate);
        wander[i].wow = channel.wow.next (wowHz, sampleRate);
        wander[i].flutter = channel.flutter.next (flutterHz, sampleRate);
    }

    const float baseLeft = delayMs.value * samplesPerMs;
    const float baseRight = (spread.value + 1.0f) * delayMs.value * samplesPerMs;

    float wetLeft = 0.0f;
    float wetRight = 0.0f;
    if (currentMode == microMode)
    {
        if (detune.value != ratioDetune)
            updateMicroRatios();
        const float pairMix = std::min (pairMixPerCent * detune.value, 1.0f);
        wetLeft = readMicro (channels[0], baseLeft, phaseIncrementLeft, wander[0].base, pairMix);
        wetRight = readMicro (channels[1], baseRight, phaseIncrementRight, wander[1].base, pairMix);
    }
    else
    {
        const float wanderDepth = detune.value * tapeWanderSamplesPerCent;
        wetLeft = readTape (channels[0], baseLeft, wander[0].detune, wander[0].wow, wander[0].flutter, wanderDepth);
        wetRight = readTape (channels[1], baseRight, wander[1].detune, wander[1].wow, wander[1].flutter, wanderDepth);
    }
    snapPositions = false;

    const float inputs[2] = { left, right };
    float* const wet[2] = { &wetLeft, &wetRight };
    for (int i = 0; i < 2; ++i)
    {
        auto& channel = channels[i];
        channel.delay.push (flushBelow (inputs[i], flushThreshold));
        // The filter keeps tracking while open, so closing the tone never clicks.
        channel.toneState = flushBelow ((channel.toneState - *wet[i]) * channel.toneCoefficient + *wet[i], flushThreshold);
        if (! toneBypass)
            *wet[i] = channel.toneState;
    }

    applyWidth (wetLeft, wetRight, width.value);
    left = wetLeft * fade;
    right = wetRight * fade;
}

void DoublerEngine::process (float* left, float* right, int numSamples)
{
    // Not prepared yet: there is no delay line to read.
    if (channels[0].delay.size() == 0)
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
        processSample (left[i], right[i]);
}

} // namespace wavecask
