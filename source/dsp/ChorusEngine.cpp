#include "ChorusEngine.h"

#include "MathConstants.h"
#include "Shapers.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace wavecask
{

namespace
{
constexpr int numModes = 6;
constexpr int codeRadix = 10; // one decimal digit each for mode, voice count and shape

constexpr float maxDelaySeconds = 0.06f;
constexpr int delayLineHeadroom = 16; // room for the interpolation taps past the longest delay
constexpr float minDelayMs = 1.0f;
constexpr float maxDelayMs = 40.0f;
constexpr float minRateHz = 0.05f;
constexpr float maxRateHz = 10.0f;

// "Strings": a slow sweep and a faster shimmer that never line up with each other.
constexpr float slowRateRatio = 0.75f;
constexpr float shimmerRateHz = 6.0f; // at the default 0.8 Hz rate, following its square root
constexpr float shimmerReferenceRateHz = 0.8f;
constexpr float slowSweepShare = 20.0f / 23.0f;
constexpr float shimmerShare = 3.0f / 23.0f;

// The sweep keeps every tap at least 5 % of the centre delay plus 2.85 samples behind
// the write head, so the read never overtakes the newest samples.
constexpr float sweepLimit = 0.95f;
constexpr float tapGuardSamples = 3.0f;
constexpr float minTapSamples = 2.0f; // Catmull-Rom also reads one sample nearer: the newest one at 2

constexpr double smoothingSeconds = 0.02;
constexpr float maxDelaySlewSamples = 0.4f; // per sample: the read head glides, it never jumps
constexpr float fadeSeconds = 0.005f;
constexpr float dcCornerHz = 5.0f;
constexpr float flushThreshold = 1.0e-15f;

constexpr int toneUpdateInterval = 32;
constexpr float toneBypassFrom = 0.999f;
constexpr float toneBaseHz = 1500.0f;
constexpr float toneSpanRatio = 13.333f; // 1.5 kHz up to about 20 kHz
constexpr float maxCutoffRatio = 0.45f;

constexpr float noiseLevel = 0.006f; // hiss of an analogue bucket-brigade line at full noise
constexpr float feedbackThreshold = 1.0f;
constexpr float feedbackCeiling = 1.5f;

constexpr std::uint32_t leftNoiseSeed = 0x9E3779B9u;
constexpr std::uint32_t rightNoiseSeed = 0x7F4A7C15u;

struct FixedModeLayout
{
    int numVoices;
    std::array<ChorusVoice, 3> voices;
    float stereoOffset;
    float depthScaleMs;
    float toneScale;
    float noiseScale;
    bool dualLfo;
};

constexpr float third = 1.0f / 3.0f;
constexpr float twoThirds = 2.0f / 3.0f;

// Every mode except "Clean", in ChorusMode order.
constexpr std::array<FixedModeLayout, 5> fixedModes{{
    {1, {{{0.0f, 0.0f, 1.0f}}}, 0.5f, 3.5f, 1.0f, 1.0f, false},                                                 // Compact
    {2, {{{0.0f, -1.0f, 1.0f}, {0.25f, 1.0f, 1.0f}}}, 0.0f, 3.0f, 1.6f, 0.35f, false},                          // Stereo
    {3, {{{0.0f, -1.0f, 1.0f}, {third, 0.0f, 1.0f}, {twoThirds, 1.0f, 1.0f}}}, 0.0f, 2.5f, 1.4f, 0.35f, false}, // Tri
    {2, {{{0.0f, -1.0f, 1.0f}, {0.5f, 1.0f, 1.12f}}}, 0.0f, 1.0f, 1.25f, 0.5f, false},                          // Ensemble
    {3, {{{0.0f, -1.0f, 1.0f}, {third, 0.0f, 1.0f}, {twoThirds, 1.0f, 1.0f}}}, 0.0f, 2.3f, 0.8f, 0.7f, true},   // Strings
}};

constexpr float cleanDepthScaleMs = 3.0f;
constexpr float cleanSingleVoiceStereoOffset = 0.5f;

inline float sweepWave (float phase, bool triangle) noexcept
{
    return triangle ? 1.0f - 4.0f * std::abs (phase - 0.5f) : std::sin (twoPi * phase);
}

inline float cyclePosition (double phase) noexcept { return static_cast<float> (fractionalPart (phase)); }

// Near its target a one-pole step shrinks below half a float step and the value stops
// moving, short of the snap distance for most targets; snap there too, so that every
// glide ends exactly on its target. A settled value is not stepped at all.
template<typename Smoother, typename... StepArgs>
inline void stepAndSettle (Smoother& s, StepArgs... args) noexcept
{
    if (s.value == s.target)
        return;
    const float before = s.value;
    s.step (args...);
    if (s.value == before)
        s.value = s.target;
}
} // namespace

int chorusModeCode (const ChorusParams& p) noexcept
{
    const int mode = clampValue (p.mode, 0, numModes - 1);
    const int voices = mode == static_cast<int> (ChorusMode::Clean) ? clampValue (p.voices, 1, ChorusModeLayout::maxVoices) : 0;
    const int shape = mode == static_cast<int> (ChorusMode::Strings) ? 0 : clampValue (p.shape, 0, 1);
    return (mode * codeRadix + voices) * codeRadix + shape;
}

ChorusModeLayout buildChorusLayout (int modeCode) noexcept
{
    const int mode = clampValue (modeCode / (codeRadix * codeRadix), 0, numModes - 1);
    const int cleanVoices = clampValue ((modeCode / codeRadix) % codeRadix, 1, ChorusModeLayout::maxVoices);

    ChorusModeLayout l;
    l.triangle = modeCode % codeRadix == 1;

    if (mode == static_cast<int> (ChorusMode::Clean))
    {
        l.numVoices = cleanVoices;
        for (int i = 0; i < cleanVoices; ++i)
        {
            auto& v = l.voices[static_cast<size_t> (i)];
            v.phaseOffset = static_cast<float> (i) / static_cast<float> (cleanVoices);
            v.pan = cleanVoices == 1 ? 0.0f : 2.0f * static_cast<float> (i) / static_cast<float> (cleanVoices - 1) - 1.0f;
        }
        // A lone voice still sounds wide: the right tap sweeps behind the left one.
        l.stereoOffset = cleanVoices == 1 ? cleanSingleVoiceStereoOffset : 0.0f;
        l.depthScaleMs = cleanDepthScaleMs;
        l.toneScale = 1.0f;
        l.noiseScale = 0.0f;
        l.colour = false;
        l.dualLfo = false;
    }
    else
    {
        const auto& fixed = fixedModes[static_cast<size_t> (mode)];
        l.numVoices = fixed.numVoices;
        for (int i = 0; i < fixed.numVoices; ++i)
            l.voices[static_cast<size_t> (i)] = fixed.voices[static_cast<size_t> (i)];
        l.stereoOffset = fixed.stereoOffset;
        l.depthScaleMs = fixed.depthScaleMs;
        l.toneScale = fixed.toneScale;
        l.noiseScale = fixed.noiseScale;
        l.colour = true;
        l.dualLfo = fixed.dualLfo;
    }

    l.voiceGain = 1.0f / static_cast<float> (l.numVoices);
    return l;
}

void ChorusEngine::DriveCurve::setDrive (float newDrive) noexcept
{
    drive = newDrive;
    gain = 1.0f + gainPerDrive * newDrive;
    bias = biasPerDrive * newDrive;
    tanhBias = std::tanh (bias);
    denominator = gain * (1.0f - tanhBias * tanhBias);
}

void ChorusEngine::prepare (double newSampleRate)
{
    sampleRate = static_cast<float> (newSampleRate);
    maxDelay = maxDelaySeconds * sampleRate;
    for (auto& channel : channels)
        channel.line.prepare (static_cast<int> (maxDelay) + delayLineHeadroom);

    smoothingPoleValue = smoothingPole (smoothingSeconds, newSampleRate);
    slewCoefficient = 1.0f - smoothingPoleValue;
    fadeStep = 1.0f / (fadeSeconds * sampleRate);
    dcCoefficient = std::exp (-twoPi * dcCornerHz / sampleRate);
    prepared = true;

    reset();
    rebuildLayout (chorusModeCode (params));
    fade = 1.0f;
    writeColour = layout.colour ? 1.0f : 0.0f;
    setTargets();
    jumpSmoothersToTargets();
    driveCurve.setDrive (drive.value);
    updateToneFilters();
}

void ChorusEngine::reset()
{
    for (auto& channel : channels)
    {
        channel.line.clear();
        channel.postFilter.clear();
        channel.preFilter.clear();
        channel.dcBlocker.clear();
    }
    // The hiss restarts from its seeds too, so that output after a reset is repeatable.
    channels[0].noise.seed = leftNoiseSeed;
    channels[1].noise.seed = rightNoiseSeed;

    mainLfo.clearPhaseAndRandom();
    slowLfo.clearPhaseAndRandom();
    fastLfo.clearPhaseAndRandom();
    toneCountdown = 0;
}

void ChorusEngine::setParams (const ChorusParams& newParams)
{
    params = newParams;
    setTargets();
}

float ChorusEngine::tapDelaySamples (int channel, int voice) const noexcept
{
    return tapDelays[static_cast<size_t> (clampValue (channel, 0, 1))]
                    [static_cast<size_t> (clampValue (voice, 0, ChorusModeLayout::maxVoices - 1))];
}

void ChorusEngine::setTargets() noexcept
{
    const float samplesPerMs = sampleRate / 1000.0f;
    delay.target = clampValue (params.delayMs, minDelayMs, maxDelayMs) * samplesPerMs;
    depth.target = clampValue (params.depth, 0.0f, 1.0f) * layout.depthScaleMs * samplesPerMs;
    feedback.target = clampValue (params.feedback, -0.9f, 0.9f);
    tone.target = clampValue (params.tone, 0.0f, 1.0f);

    if (layout.colour)
    {
        drive.target = clampValue (params.drive, 0.0f, 1.0f);
        noise.target = clampValue (params.noise, 0.0f, 1.0f) * noiseLevel * layout.noiseScale;
    }
    else
    {
        drive.target = 0.0f;
        noise.target = 0.0f;
    }

    spread.target = clampValue (params.spread, 0.0f, 1.0f);
    width.target = clampValue (params.width, 0.0f, 2.0f);
}

void ChorusEngine::jumpSmoothersToTargets() noexcept
{
    delay.value = delay.target;
    for (auto* s : {&depth, &feedback, &tone, &drive, &noise, &spread, &width})
        s->jumpToTarget();
}

void ChorusEngine::rebuildLayout (int modeCode) noexcept
{
    activeCode = modeCode;
    layout = buildChorusLayout (modeCode);
    for (auto& channelTaps : tapDelays)
        channelTaps.fill (0.0f);
}

void ChorusEngine::updateToneFilters() noexcept
{
    toneCountdown = toneUpdateInterval;
    toneActive = tone.value < toneBypassFrom;

    const float cutoffHz = std::min (toneBaseHz * std::pow (toneSpanRatio, tone.value) * layout.toneScale, maxCutoffRatio * sampleRate);
    for (auto& channel : channels)
    {
        channel.postFilter.setCutoff (cutoffHz, sampleRate);
        channel.preFilter.setCutoff (cutoffHz, sampleRate);
    }
}

void ChorusEngine::stepFade (int modeCode) noexcept
{
    if (modeCode != activeCode)
    {
        fade -= fadeStep;
        if (fade <= 0.0f)
        {
            // At the bottom of the fade nothing is heard, so the layout can change.
            fade = 0.0f;
            rebuildLayout (modeCode);
            setTargets();
            toneCountdown = 0;
        }
    }
    else if (fade < 1.0f)
    {
        fade = std::min (1.0f, fade + fadeStep);
    }

    if (layout.colour ? writeColour < 1.0f : writeColour > 0.0f)
        writeColour = layout.colour ? std::min (1.0f, writeColour + fadeStep) : std::max (0.0f, writeColour - fadeStep);
}

void ChorusEngine::stepSmoothers() noexcept
{
    stepAndSettle (delay, slewCoefficient, maxDelaySlewSamples);
    for (auto* s : {&depth, &feedback, &tone, &drive, &noise, &spread, &width})
        stepAndSettle (*s, smoothingPoleValue, SnapRule::relative);
    if (drive.value != driveCurve.drive)
        driveCurve.setDrive (drive.value);
}

void ChorusEngine::sumVoices (double mainPhase, double slowPhase, double fastPhase, float& sumLeft, float& sumRight) noexcept
{
    const float spreadNow = spread.value;
    const float depthNow = depth.value;
    const float delayNow = delay.value;
    const float rightOffset = spreadNow * layout.stereoOffset;
    const float gain = layout.voiceGain;
    const bool dualLfo = layout.dualLfo;
    const bool triangle = layout.triangle;
    const auto& leftLine = channels[0].line;
    const auto& rightLine = channels[1].line;
    float left = 0.0f;
    float right = 0.0f;

    for (int v = 0; v < layout.numVoices; ++v)
    {
        const auto voice = layout.voices[static_cast<size_t> (v)];
        const float base = delayNow * voice.delayScale;
        const float sweep = std::max (0.0f, std::min (depthNow, sweepLimit * (base - tapGuardSamples)));

        float delayLeft = 0.0f;
        float delayRight = 0.0f;
        if (dualLfo)
        {
            const float slow = std::sin (twoPi * cyclePosition (voice.phaseOffset + slowPhase));
            const float fast = std::sin (twoPi * cyclePosition (voice.phaseOffset + fastPhase));
            delayLeft = base + slow * sweep * slowSweepShare + fast * sweep * shimmerShare;
            delayRight = delayLeft;
        }
        else
        {
            const double q = voice.phaseOffset + mainPhase;
            delayLeft = base + sweepWave (cyclePosition (q), triangle) * sweep;
            delayRight = rightOffset == 0.0f ? delayLeft : base + sweepWave (cyclePosition (q + rightOffset), triangle) * sweep;
        }

        delayLeft = clampValue (delayLeft, minTapSamples, maxDelay);
        delayRight = clampValue (delayRight, minTapSamples, maxDelay);
        tapDelays[0][static_cast<size_t> (v)] = delayLeft;
        tapDelays[1][static_cast<size_t> (v)] = delayRight;

        left += leftLine.readCubic (delayLeft) * (1.0f - spreadNow * voice.pan) * gain;
        right += rightLine.readCubic (delayRight) * (1.0f + spreadNow * voice.pan) * gain;
    }

    sumLeft = left;
    sumRight = right;
}

float ChorusEngine::processChannel (Channel& channel, float sum, float input) noexcept
{
    const bool colour = layout.colour;

    float y = sum;
    if (colour && noise.value > 0.0f)
    {
        channel.noise.step();
        y += noise.value * channel.noise.bipolar();
    }
    // The colour filters and the DC blocker run in every mode, heard or not, so that a
    // change into a colour mode finds them settled on the signal instead of starting from
    // rest (their step response would be written into the delay line and heard one delay
    // later, after the fade has already opened again).
    const float darkened = channel.postFilter.process (y);
    channel.postFilter.flush (flushThreshold);
    if (colour)
    {
        if (toneActive)
            y = darkened;
        y = flushBelow (y, flushThreshold);
    }

    // What is fed back is what is heard: through a layout change the loop fades with the
    // output, so the jump at the bottom of the fade is never written into the delay line
    // (it would come back one loop later at full level). The limiter holds the loop even
    // at full feedback with drive.
    const float fedBack = flushBelow (softLimit (y * fade * feedback.value, feedbackThreshold, feedbackCeiling), flushThreshold);
    float w = fedBack + input;

    const float blocked = channel.dcBlocker.process (w, dcCoefficient);
    const float darkenedBlocked = channel.preFilter.process (blocked);
    channel.preFilter.flush (flushThreshold);
    if (writeColour > 0.0f)
    {
        float coloured = toneActive ? darkenedBlocked : blocked;
        const float d = drive.value;
        if (d > 0.0f)
            coloured += (driveCurve.shape (coloured) - coloured) * d;
        coloured = flushBelow (coloured, flushThreshold);
        // Switching the colour of what is written in or out at once would leave a step
        // in the delay line, heard one delay later: it crosses over while the fade opens.
        w = writeColour >= 1.0f ? coloured : w + (coloured - w) * writeColour;
    }

    channel.line.push (w);
    return y;
}

void ChorusEngine::flushBlockStates() noexcept
{
    for (auto& channel : channels)
    {
        channel.postFilter.flush (flushThreshold);
        channel.preFilter.flush (flushThreshold);
        channel.dcBlocker.x1 = flushBelow (channel.dcBlocker.x1, flushThreshold);
        channel.dcBlocker.y1 = flushBelow (channel.dcBlocker.y1, flushThreshold);
    }
}

void ChorusEngine::process (float* left, float* right, int numSamples)
{
    if (!prepared)
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    const float rate = clampValue (params.rate, minRateHz, maxRateHz);
    const double mainRate = rate;
    const double slowRate = slowRateRatio * rate;
    const double fastRate = shimmerRateHz * std::sqrt (rate / shimmerReferenceRateHz);
    const double fs = sampleRate;
    const int code = chorusModeCode (params);

    for (int i = 0; i < numSamples; ++i)
    {
        stepFade (code);
        stepSmoothers();
        if (--toneCountdown <= 0)
            updateToneFilters();

        const double mainPhase = mainLfo.phase;
        mainLfo.advance (mainRate, fs);
        double slowPhase = 0.0;
        double fastPhase = 0.0;
        if (layout.dualLfo)
        {
            slowPhase = slowLfo.phase;
            slowLfo.advance (slowRate, fs);
            fastPhase = fastLfo.phase;
            fastLfo.advance (fastRate, fs);
        }

        float sumLeft = 0.0f;
        float sumRight = 0.0f;
        sumVoices (mainPhase, slowPhase, fastPhase, sumLeft, sumRight);

        float outLeft = processChannel (channels[0], sumLeft, left[i]);
        float outRight = processChannel (channels[1], sumRight, right[i]);
        if (fade < 1.0f)
        {
            outLeft *= fade;
            outRight *= fade;
        }
        applyWidth (outLeft, outRight, width.value);
        left[i] = outLeft;
        right[i] = outRight;
    }

    flushBlockStates();
}

} // namespace wavecask
