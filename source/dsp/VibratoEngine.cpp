#include "VibratoEngine.h"

#include "ControlChunk.h"
#include "GuardedDelayLine.h"
#include "Lanes4.h"
#include "SmoothRandomTrack.h"
#include "SvfLowpass.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace wavecask
{

using namespace lanes4;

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

    constexpr int chunkSamples = 64;

    // Delay slope that bends the pitch up and down by the given cents: a read head
    // moving at slope s plays at 1 - s times the pitch, so (e - 1/e) / 2 spreads the
    // deviation evenly around the unmodulated pitch.
    float pitchSwing (float cents) noexcept
    {
        const float e = std::exp2 (cents / centsPerOctave);
        return 0.5f * (e - 1.0f / e);
    }

} // namespace

//==============================================================================
struct VibratoEngine::Control
{
    // Per sample, and a group of four past the last (copies of it), for four-lane reads.
    static constexpr int length = chunkSamples + 4;
    alignas (16) float sweepRate[length]; // the effective rate
    alignas (16) float excursion[length]; // samples
    alignas (16) float centre[length];    // samples
    alignas (16) float drift[length];     // samples
    alignas (16) float flutter[length];   // samples
    alignas (16) float stereo[length];
    alignas (16) float width[length];
    alignas (16) float fade[length];
    alignas (16) float a1[length], a2[length], a3[length];
    bool toneActive[length];
    bool drifts = false, flutters = false; // anywhere in the chunk

    // The first values only: what a settled chunk reads, in a record of its own so that
    // nothing written to the lines can be taken to change them.
    void copyFirst (const Control& from) noexcept
    {
        sweepRate[0] = from.sweepRate[0];
        excursion[0] = from.excursion[0];
        centre[0] = from.centre[0];
        drift[0] = from.drift[0];
        flutter[0] = from.flutter[0];
        stereo[0] = from.stereo[0];
        width[0] = from.width[0];
        fade[0] = from.fade[0];
        a1[0] = from.a1[0];
        a2[0] = from.a2[0];
        a3[0] = from.a3[0];
        toneActive[0] = from.toneActive[0];
        drifts = from.drifts;
        flutters = from.flutters;
    }

    void repeatLast (int count) noexcept
    {
        for (auto* values : { sweepRate, excursion, centre, drift, flutter, stereo, width, fade, a1, a2, a3 })
            wavecask::repeatLast (values, count, length);
    }
};

void VibratoEngine::prepare (double newSampleRate)
{
    sampleRate = static_cast<float> (newSampleRate);
    maxDelay = static_cast<float> (maxDelaySeconds * newSampleRate);

    lines.prepare (static_cast<int> (maxDelay) + delayCapacityHeadroom);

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
    excursionTargetStale = false;
    driftSamples.jump (driftSamples.target);
    flutterSamples.jump (flutterSamples.target);
    effectiveRate = rate.value;
    updateToneFilters();
}

void VibratoEngine::reset()
{
    lines.clear();
    preIc1 = preIc2 = postIc1 = postIc2 = {};

    sweepPhase = 0.0;
    flutterSlowPhase = 0.0;
    flutterFastPhase = flutterFastStartPhase; // the two flutter tones never start in step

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
    SvfLowpass design;
    design.setG (std::tan (pi * std::min (cutoffHz, maxCutoffRatio * sampleRate) / sampleRate));
    svfA1 = design.a1;
    svfA2 = design.a2;
    svfA3 = design.a3;
    filterTone = tone.value;
    filterType = activeType;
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
    const bool rateMoved = stepUnlessSettled (rate, smoothingPoleValue, SnapRule::relative);
    const bool depthMoved = stepUnlessSettled (depthAmount, smoothingPoleValue, SnapRule::relative);
    if (rateMoved || depthMoved || excursionTargetStale)
    {
        depthSamples.target = excursionTarget();
        excursionTargetStale = false;
    }
    const float target = depthSamples.target;
    for (auto* s : { &depthSamples, &driftSamples, &flutterSamples })
        stepUnlessSettled (*s, smoothingCoefficient, excursionSlewSamples);
    for (auto* s : { &stereo, &tone, &width })
        stepUnlessSettled (*s, smoothingPoleValue, SnapRule::relative);
    return target;
}

// True when a sample of fade, smoothing and filter updates would change nothing: then
// the rest of the block runs with everything they feed held fixed.
bool VibratoEngine::settled (int code) const noexcept
{
    if (code != activeCode || fade != 1.0f || excursionTargetStale)
        return false;
    for (const auto* s : { &rate, &depthAmount, &stereo, &tone, &width })
        if (s->value != s->target)
            return false;
    for (const auto* s : { &depthSamples, &driftSamples, &flutterSamples })
        if (s->value != s->target)
            return false;
    return filterTone == tone.value && filterType == activeType;
}

// True when this sample's fade step reaches the bottom and switches type or shape.
bool VibratoEngine::switchesType (int code) const noexcept { return code != activeCode && fade - fadeStep <= 0.0f; }

void VibratoEngine::record (Control& c, int m) const noexcept
{
    c.sweepRate[m] = effectiveRate;
    c.excursion[m] = depthSamples.value;
    c.centre[m] = depthSamples.value + baseDelay + driftSamples.value + flutterSamples.value;
    c.drift[m] = driftSamples.value;
    c.flutter[m] = flutterSamples.value;
    c.stereo[m] = stereo.value;
    c.width[m] = width.value;
    c.fade[m] = fade;
    c.toneActive[m] = toneActive;
    c.a1[m] = svfA1;
    c.a2[m] = svfA2;
    c.a3[m] = svfA3;
    c.drifts = c.drifts || driftSamples.value != 0.0f;
    c.flutters = c.flutters || flutterSamples.value != 0.0f;
}

// Nothing read from the lines is written back, so a chunk is written first and then read
// four samples at a time, as long as the newest writes stay clear of the oldest reads.
// Each stage does per sample exactly what the sample-by-sample order would. With
// varying, the control values are per sample; otherwise the first holds throughout.
template <int type, bool varying>
void VibratoEngine::run (const Control& shared, float* left, float* right, int numSamples) noexcept
{
    // A settled chunk reads its values from a record of its own, which nothing written
    // to the lines can be taken to change, so they stay in registers.
    Control held;
    if constexpr (! varying)
        held.copyFirst (shared);
    const Control& c = varying ? shared : held;

    constexpr bool tape = type == tapeType;
    constexpr bool bbd = type == bbdType;
    const bool randomShape = activeShape == randomDigit;
    const bool sineShape = activeShape == sineDigit;

    using Read = ControlReads<varying>;

    auto line = lines.run();
    const int longestChunk = std::min (chunkSamples, line.size - static_cast<int> (maxDelay) - 3);

    const auto fs = static_cast<double> (sampleRate);
    const double flutterSlowIncrement = static_cast<double> (flutterSlowHz) / fs;
    const double flutterFastIncrement = static_cast<double> (flutterFastHz) / fs;
    const bool drifts = c.drifts, flutters = c.flutters;
    const bool stereoApart = varying || c.stereo[0] != 0.0f;
    const F4 minDelay = splat (minDelaySamples), maxDelayV = splat (maxDelay);
    const float widthNow = c.width[0];
    const bool widthMoves = varying || widthNow != 1.0f;
    const bool fading = varying || c.fade[0] != 1.0f;

    // Lanes 0 and 1: the output filter (left, right); lanes 2 and 3: the input filter.
    SvfLowpass4 filters { lanes (postIc1[0], postIc1[1], preIc1[0], preIc1[1]), lanes (postIc2[0], postIc2[1], preIc2[0], preIc2[1]) };
    SvfLowpass4 inputFilter { lanes2 (preIc1[0], preIc1[1]), lanes2 (preIc2[0], preIc2[1]) };

    alignas (16) double sweepPhases[chunkSamples];
    alignas (16) double flutterPhases[2][chunkSamples];
    SmoothRandomTrack<chunkSamples> sweepTrack[2], wowGainTrack, wowOffsetTrack, driftTrack[2], flutterGainTrack;
    alignas (16) float delays[2][chunkSamples];
    alignas (16) float read[2][chunkSamples];
    alignas (16) float input[2 * chunkSamples]; // stereo pairs
    alignas (16) float output[2 * chunkSamples];
    alignas (16) float written[2 * chunkSamples];

    for (int start = 0; start < numSamples;)
    {
        const int n = std::min (longestChunk, numSamples - start);
        const int n4 = (n + 3) & ~3;
        const int first = varying ? start : 0; // the control index of the chunk's first sample
        float* const inLeft = left + start;
        float* const inRight = right + start;

        // Oscillator phases and random sources, sample by sample; past the end the last
        // values repeat.
        for (int m = 0; m < n; ++m)
        {
            const float r = Read::at (c.sweepRate, first + m);
            sweepPhases[m] = sweepPhase;
            sweepPhase += static_cast<double> (r) / fs;
            if (sweepPhase >= 1.0)
                sweepPhase -= 1.0;
            if (randomShape)
            {
                randomLeft.advance (r, sampleRate);
                randomRight.advance (r, sampleRate);
                sweepTrack[0].record (randomLeft, m);
                sweepTrack[1].record (randomRight, m);
            }
            if constexpr (tape)
            {
                wowGain.advance (wowGainRateRatio * r, sampleRate);
                wowOffset.advance (wowOffsetRateRatio * r, sampleRate);
                driftLeft.advance (tapeWanderHz, sampleRate);
                wowGainTrack.record (wowGain, m);
                wowOffsetTrack.record (wowOffset, m);
                driftTrack[0].record (driftLeft, m);
                flutterPhases[0][m] = flutterSlowPhase;
                flutterPhases[1][m] = flutterFastPhase;
                flutterSlowPhase += flutterSlowIncrement;
                if (flutterSlowPhase >= 1.0)
                    flutterSlowPhase -= 1.0;
                flutterFastPhase += flutterFastIncrement;
                if (flutterFastPhase >= 1.0)
                    flutterFastPhase -= 1.0;
                flutterGain.advance (flutterGainHz, sampleRate);
                flutterGainTrack.record (flutterGain, m);
            }
            else
            {
                // The flutter oscillators hold their phases until "Tape" returns.
                driftLeft.advance (wanderHz, sampleRate);
                driftRight.advance (wanderHz, sampleRate);
                if (drifts)
                {
                    driftTrack[0].record (driftLeft, m);
                    driftTrack[1].record (driftRight, m);
                }
            }
        }
        for (int m = n; m < n4; ++m)
        {
            sweepPhases[m] = sweepPhases[n - 1];
            flutterPhases[0][m] = flutterPhases[0][n - 1];
            flutterPhases[1][m] = flutterPhases[1][n - 1];
        }
        for (auto* track : { &sweepTrack[0], &sweepTrack[1], &wowGainTrack, &wowOffsetTrack, &driftTrack[0], &driftTrack[1], &flutterGainTrack })
            track->repeatLast (n, n4);

        // Read delays, four samples at a time (control values past the chunk are unused).
        for (int m = 0; m < n4; m += 4)
        {
            const int k = first + m;
            const F4 stereoV = Read::four (c.stereo, k);
            F4 sweepLeft, sweepRight;
            if (randomShape)
            {
                sweepLeft = sweepTrack[0].output (m);
                sweepRight = sweepLeft + (sweepTrack[1].output (m) - sweepLeft) * stereoV;
            }
            else
            {
                const D2 p01 = loadD (&sweepPhases[m]), p23 = loadD (&sweepPhases[m + 2]);
                const F4 p = toFloat (p01, p23);
                sweepLeft = sineShape ? sinCycles4 (p) : triangle4 (p);
                sweepRight = sweepLeft;
                if (stereoApart)
                {
                    // Right sweep at the stereo offset, or the left one itself at offset 0.
                    const D2 offset01 = widen (varying ? load2 (c.stereo + k) : splat (c.stereo[0]));
                    const D2 offset23 = widen (varying ? load2 (c.stereo + k + 2) : splat (c.stereo[0]));
                    const F4 q = toFloat (wrapOnce (p01 + offset01), wrapOnce (p23 + offset23));
                    sweepRight = select (equal (stereoV, splat (0.0f)), sweepLeft, sineShape ? sinCycles4 (q) : triangle4 (q));
                }
            }

            F4 driftL = splat (0.0f), driftR = splat (0.0f), flutter = splat (0.0f);
            if constexpr (tape)
            {
                const F4 gain = wowGainTrack.output (m) * splat (wowGainSpread) + splat (wowGainCentre);
                const F4 offset = wowOffsetTrack.output (m) * splat (wowOffsetSpread);
                sweepLeft = sweepLeft * gain + offset;
                sweepRight = sweepRight * gain + offset;
                if (drifts)
                    driftL = driftR = driftTrack[0].output (m);
                if (flutters)
                {
                    const F4 q1 = toFloat (loadD (&flutterPhases[0][m]), loadD (&flutterPhases[0][m + 2]));
                    const F4 q2 = toFloat (loadD (&flutterPhases[1][m]), loadD (&flutterPhases[1][m + 2]));
                    const F4 level = flutterGainTrack.output (m) * splat (flutterGainSpread) + splat (flutterGainCentre);
                    flutter = (sinCycles4 (q1) + sinCycles4 (q2)) * level * splat (flutterPairMix);
                }
            }
            else if (drifts)
            {
                driftL = driftTrack[0].output (m);
                driftR = driftL + (driftTrack[1].output (m) - driftL) * stereoV;
            }

            // A zero depth adds an exact zero, so an unused source may stand at 0.
            const F4 centre = Read::four (c.centre, k), excursion = Read::four (c.excursion, k);
            const F4 driftDepth = Read::four (c.drift, k);
            const F4 flutterPart = flutter * Read::four (c.flutter, k);
            store4 (&delays[0][m], min4 (max4 (centre + sweepLeft * excursion + driftL * driftDepth + flutterPart, minDelay), maxDelayV));
            store4 (&delays[1][m], min4 (max4 (centre + sweepRight * excursion + driftR * driftDepth + flutterPart, minDelay), maxDelayV));
        }

        interleavePairs (inLeft, inRight, input, n);

        // The tone filter coefficients of sample m.
        const auto coefficients = [&] (int sample, F4& a1, F4& a2, F4& a3) {
            a1 = splat (Read::at (c.a1, sample));
            a2 = splat (Read::at (c.a2, sample));
            a3 = splat (Read::at (c.a3, sample));
        };
        F4 a1, a2, a3;
        coefficients (first, a1, a2, a3);

        // What is written: the input, or in "BBD" the input through the input filter and a
        // soft saturation. The "BBD" input filter runs here, the others' with the output filter.
        const float* toWrite = input;
        if constexpr (bbd)
        {
            int m = 0;
            for (; m < n; ++m)
            {
                if constexpr (varying)
                    coefficients (first + m, a1, a2, a3);
                store2 (&written[2 * m], inputFilter.process (load2 (&input[2 * m]), a1, a2, a3, flushThreshold));
            }
            const auto saturate = [] (F4 xf) {
                return flushBelow4 (splat (bbdLinearShare) * xf + splat (bbdSaturatedShare) * tanh4 (xf), flushThreshold);
            };
            for (m = 0; m + 2 <= n; m += 2)
                store4 (&written[2 * m], saturate (load4 (&written[2 * m])));
            if (m < n)
                store2 (&written[2 * m], saturate (load2 (&written[2 * m])));
            toWrite = written;
        }

        const int chunkWrite = line.writeIndex;
        line.push (toWrite, n);

        // Each sample read as before its own write.
        for (int m = 0; m < n4; m += 4)
        {
            store4 (&read[0][m], readCubic4 (line.left(), chunkWrite + m, line.mask, load4 (&delays[0][m])));
            store4 (&read[1][m], readCubic4 (line.right(), chunkWrite + m, line.mask, load4 (&delays[1][m])));
        }
        interleavePairs (read[0], read[1], output, n4);

        // The filters, sample by sample; "BBD" always hears its output filter, the others
        // only while the tone is below fully open.
        for (int m = 0; m < n; ++m)
        {
            if constexpr (varying)
                coefficients (first + m, a1, a2, a3);
            if constexpr (bbd)
            {
                store2 (&output[2 * m], filters.process (load2 (&output[2 * m]), a1, a2, a3, flushThreshold));
            }
            else
            {
                const F4 both = filters.process (joinLowHalves (load2 (&output[2 * m]), load2 (&input[2 * m])), a1, a2, a3, flushThreshold);
                if (c.toneActive[varying ? first + m : 0])
                    store2 (&output[2 * m], both);
            }
        }

        // Output: the fade, then width, back to separate channels.
        writeFadedWidth<varying, true> (output, c.fade, c.width, first, fading, widthMoves, inLeft, inRight, n);
        start += n;
    }

    lines.finish (line);
    alignas (16) float values[4];
    store4 (values, filters.ic1);
    postIc1 = { values[0], values[1] };
    if constexpr (! bbd)
        preIc1 = { values[2], values[3] };
    store4 (values, filters.ic2);
    postIc2 = { values[0], values[1] };
    if constexpr (! bbd)
        preIc2 = { values[2], values[3] };
    if constexpr (bbd)
    {
        store4 (values, inputFilter.ic1);
        preIc1 = { values[0], values[1] };
        store4 (values, inputFilter.ic2);
        preIc2 = { values[0], values[1] };
    }
}

template <bool varying>
void VibratoEngine::runActiveType (const Control& c, float* left, float* right, int numSamples) noexcept
{
    if (activeType == tapeType)
        run<tapeType, varying> (c, left, right, numSamples);
    else if (activeType == bbdType)
        run<bbdType, varying> (c, left, right, numSamples);
    else
        run<cleanType, varying> (c, left, right, numSamples);
}

void VibratoEngine::process (float* left, float* right, int numSamples)
{
    const int code = modeCode (params);

    Control control;
    for (int i = 0; i < numSamples;)
    {
        if (settled (code))
        {
            // Nothing moves but the oscillators and the signal: one control record for the rest.
            effectiveRate = rate.value;
            control.drifts = control.flutters = false;
            record (control, 0);
            runActiveType<false> (control, left + i, right + i, numSamples - i);
            skipSchedule (filterCountdown, numSamples - i, toneUpdateInterval);
            break;
        }

        // Sample by sample through the smoothers, as far as the chunk reaches, the values
        // settle or the type switches (which must begin a chunk of its own).
        control.drifts = control.flutters = false;
        int count = 0;
        while (count < chunkSamples && i + count < numSamples && (count == 0 || ! (switchesType (code) || settled (code))))
        {
            stepFade (code);
            const float target = stepSmoothers();

            // While the excursion shrinks towards its target the sweep slows by the same
            // ratio, so the pitch deviation follows the new depth at once.
            const float excursion = depthSamples.value;
            effectiveRate = excursion > target ? std::max (minEffectiveRateHz, target * rate.value / excursion) : rate.value;

            if (--filterCountdown <= 0)
                updateToneFilters();

            record (control, count++);
        }
        control.repeatLast (count);
        runActiveType<true> (control, left + i, right + i, count);
        i += count;
    }
}

} // namespace wavecask
