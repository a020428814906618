#include "RingModEngine.h"

#include "FastMath.h"
#include "MathConstants.h"
#include "OnePoleLowpass.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace wavecask
{

namespace
{
constexpr double smoothingSeconds = 0.02;
constexpr double crossfadeSeconds = 0.01;
constexpr double snapDistance = 1.0e-7;

constexpr float minCarrierHz = 1.0f;
constexpr float maxCarrierHz = 5000.0f;
// Keeps the carrier (and its band-limiting residuals) below Nyquist at any sweep.
constexpr double carrierLimitRatio = 0.45;
// ln 4: a full LFO swing moves the carrier two octaves either way.
constexpr double sweepLogRange = 1.3862944;

constexpr float minLfoRateHz = 0.05f;
constexpr float maxLfoRateHz = 10.0f;

// At stereo 1 the right LFO runs half a cycle and the right carrier a quarter cycle
// (sine against cosine) away from the left.
constexpr double lfoStereoOffset = 0.5;
constexpr double carrierStereoOffset = 0.25;

// Below this the saturating multiplier is indistinguishable from the plain product.
constexpr double plainProductDrive = 1.0e-4;
// Softness of the multiplier's edge at full drive.
constexpr double fullDriveSoftness = 0.04;

constexpr float toneMinHz = 150.0f;
constexpr float toneOctaves = 7.0f;
constexpr float toneFlushThreshold = 1.0e-20f;

// The two LFO values (left, right) at the LFO phase; 0 without a sweep, where they would
// be multiplied by 0 anyway.
inline void lfoValues (double phase, double lfoDepth, double stereo, double& left, double& right) noexcept
{
    left = right = 0.0;
    if (lfoDepth != 0.0)
    {
        left = sinCycles (static_cast<float> (phase));
        right = sinCycles (static_cast<float> (wrapOnce (phase + lfoStereoOffset * stereo)));
    }
}

// Samples per pass of the swept carrier's first loop (kept on the stack).
constexpr int sweepChunk = 32;
} // namespace

void RingModEngine::prepare (double newSampleRate)
{
    sampleRate = static_cast<float> (newSampleRate);
    carrierLimitHz = carrierLimitRatio * sampleRate;
    samplePeriod = 1.0 / static_cast<double> (sampleRate);
    smoothingCoefficient = std::exp (-1.0 / (smoothingSeconds * sampleRate));
    crossfadeLength = std::max (static_cast<int> (crossfadeSeconds * sampleRate), 1);

    reset();
    setParams (params); // the tone coefficient depends on the rate

    for (auto* glide : { &logCarrier, &depth, &lfoDepth, &stereo, &drive, &toneCoef, &width })
        glide->jumpToTarget();

    currentMode = previousMode = targetMode;
    currentWave = previousWave = targetWave;
    crossfadeIndex = -1;
}

void RingModEngine::reset()
{
    voice = {};

    // Selecting the engine starts on the current mode and wave without a crossfade; the
    // glides keep their values.
    crossfadeIndex = -1;
    currentMode = previousMode = clampValue (params.mode, 0, 1);
    currentWave = previousWave = clampValue (params.wave, 0, 2);

    for (auto* carrier : { &carrierLeft, &carrierRight })
        *carrier = { std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0 };
    softnessDrive = -1.0;
}

void RingModEngine::setParams (const RingModParams& newParams)
{
    params = newParams;

    logCarrier.retarget (std::log (clampValue (params.carrierHz, minCarrierHz, maxCarrierHz)));
    depth.retarget (clampValue (params.depth, 0.0f, 1.0f));
    lfoDepth.retarget (clampValue (params.lfoDepth, 0.0f, 1.0f));
    lfoRate = clampValue (params.lfoRate, minLfoRateHz, maxLfoRateHz);
    lfoIncrement = static_cast<double> (lfoRate) / static_cast<double> (sampleRate);
    stereo.retarget (clampValue (params.stereo, 0.0f, 1.0f));
    drive.retarget (clampValue (params.drive, 0.0f, 1.0f));
    width.retarget (clampValue (params.width, 0.0f, 2.0f));

    const float tone = clampValue (params.tone, 0.0f, 1.0f);
    float coefficient = 0.0f; // fully open: no filter at all
    if (tone < 1.0f)
    {
        const float cutoffHz = std::fmin (static_cast<float> (carrierLimitRatio) * sampleRate, toneMinHz * std::exp2 (toneOctaves * tone));
        coefficient = std::exp (-twoPi * cutoffHz / sampleRate);
    }
    toneCoef.retarget (coefficient);

    targetMode = clampValue (params.mode, 0, 1);
    targetWave = clampValue (params.wave, 0, 2);
}

inline void RingModEngine::startPendingCrossfade() noexcept
{
    // A change that arrives during a crossfade waits for it to finish.
    if (crossfadeIndex >= 0 || (currentMode == targetMode && currentWave == targetWave))
        return;
    previousMode = currentMode;
    previousWave = currentWave;
    currentMode = targetMode;
    currentWave = targetWave;
    crossfadeIndex = 0;
}

inline void RingModEngine::stepSmoothers() noexcept
{
    const double a = smoothingCoefficient;
    logCarrier.step (a); // settles on its own; a snap would show as a tiny pitch jump
    depth.stepWithSnap (a, snapDistance);
    lfoDepth.stepWithSnap (a, snapDistance);
    stereo.stepWithSnap (a, snapDistance);
    drive.stepWithSnap (a, snapDistance);
    toneCoef.stepWithSnap (a, snapDistance);
    width.stepWithSnap (a, snapDistance);
}

inline void RingModEngine::updateDriveSoftness() noexcept
{
    if (drive.value == softnessDrive)
        return;
    softnessDrive = drive.value;
    plainProduct = drive.value <= plainProductDrive;
    softness = softnessSquared = 0.0f;
    if (! plainProduct)
    {
        const double s = fullDriveSoftness / (drive.value * std::sqrt (drive.value));
        softness = static_cast<float> (s);
        softnessSquared = static_cast<float> (s * s);
    }
}

// Phase increment per sample of one channel's carrier at the given exponent (ln Hz); exp
// runs only when the exponent moved.
inline double RingModEngine::carrierIncrement (double exponent, CarrierState& carrier, double limitHz, double samplePeriod) noexcept
{
    if (exponent != carrier.lastExponent)
    {
        carrier.lastExponent = exponent;
        const double hz = expInline (exponent);
        carrier.hz = hz < limitHz ? hz : limitHz;
        carrier.increment = carrier.hz * samplePeriod;
    }
    return carrier.increment;
}

RingModEngine::Settings RingModEngine::currentSettings() const noexcept
{
    Settings s;
    s.logCarrier = logCarrier.value;
    s.lfoDepth = lfoDepth.value;
    s.stereo = stereo.value;
    s.depth = static_cast<float> (depth.value);
    s.tone = static_cast<float> (toneCoef.value);
    s.width = static_cast<float> (width.value);
    s.p = softness;
    s.p2 = softnessSquared;
    s.plainProduct = plainProduct;
    return s;
}

// Nothing glides and no crossfade runs or waits: only setParams can change that, so the
// whole block can run with its settings held in registers.
bool RingModEngine::isSteady() const noexcept
{
    for (const auto* glide : { &logCarrier, &depth, &lfoDepth, &stereo, &drive, &toneCoef, &width })
        if (! glide->settled)
            return false;
    return crossfadeIndex < 0 && currentMode == targetMode && currentWave == targetWave && softnessDrive == drive.value;
}

// One stereo frame at the carrier increments dtL and dtR: steps the carrier phases and
// the tone states. During a crossfade the old mode and wave are blended in.
template <bool crossfading>
inline void RingModEngine::renderFrame (float& left, float& right, double dtL, double dtR, const Settings& s, Voice& v) noexcept
{
    const double tL = v.phaseLeft;
    const double tR = wrapOnce (v.phaseRight + carrierStereoOffset * s.stereo);
    v.phaseLeft = wrapOnce (v.phaseLeft + dtL);
    v.phaseRight = wrapOnce (v.phaseRight + dtR);
    // Without stereo offsets both channels usually run the very same carrier.
    const bool sameCarrier = tL == tR && dtL == dtR;

    const float xL = left, xR = right;
    const float mL = ringModCarrier (s.wave, tL, dtL);
    const float mR = sameCarrier ? mL : ringModCarrier (s.wave, tR, dtR);
    float yL = ringModApply (s.mode, xL, mL, s.depth, s.plainProduct, s.p, s.p2);
    float yR = ringModApply (s.mode, xR, mR, s.depth, s.plainProduct, s.p, s.p2);

    if constexpr (crossfading)
    {
        // The old setting runs on the same phases, so the blend never dips in level.
        const float oL = ringModSample (previousMode, previousWave, xL, tL, dtL, s.depth, s.plainProduct, s.p, s.p2);
        const float oR = ringModSample (previousMode, previousWave, xR, tR, dtR, s.depth, s.plainProduct, s.p, s.p2);
        const float w = static_cast<float> (crossfadeIndex + 1) / static_cast<float> (crossfadeLength + 1);
        yL = oL + (yL - oL) * w;
        yR = oR + (yR - oR) * w;
        if (++crossfadeIndex >= crossfadeLength)
            crossfadeIndex = -1;
    }

    yL = onePoleLowpass (yL, v.toneLeft, s.tone, toneFlushThreshold);
    yR = onePoleLowpass (yR, v.toneRight, s.tone, toneFlushThreshold);
    applyWidth (yL, yR, s.width);
    left = yL;
    right = yR;
}

void RingModEngine::processMoving (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        startPendingCrossfade();
        stepSmoothers();
        updateDriveSoftness();
        Settings s = currentSettings();
        s.mode = currentMode;
        s.wave = currentWave;

        double sweepLeft, sweepRight;
        lfoValues (voice.lfoPhase, s.lfoDepth, s.stereo, sweepLeft, sweepRight);
        voice.lfoPhase = wrapOnce (voice.lfoPhase + lfoIncrement);
        const double dtL = carrierIncrement (sweepLeft * s.lfoDepth * sweepLogRange + s.logCarrier, carrierLeft, carrierLimitHz, samplePeriod);
        const double dtR = carrierIncrement (sweepRight * s.lfoDepth * sweepLogRange + s.logCarrier, carrierRight, carrierLimitHz, samplePeriod);

        if (crossfadeIndex >= 0)
            renderFrame<true> (left[i], right[i], dtL, dtR, s, voice);
        else
            renderFrame<false> (left[i], right[i], dtL, dtR, s, voice);
    }
}

void RingModEngine::processSteady (float* left, float* right, int numSamples) noexcept
{
    // Settings and state in locals: the buffer stores could alias the members and would
    // force them to be reloaded every sample.
    Settings s = currentSettings();
    s.mode = currentMode;
    s.wave = currentWave;
    Voice v = voice;
    const double lfoStep = lfoIncrement, limitHz = carrierLimitHz, period = samplePeriod;

    if (s.lfoDepth == 0.0)
    {
        // No sweep: one increment per channel serves the whole block.
        const double dtL = carrierIncrement (s.logCarrier, carrierLeft, limitHz, period);
        const double dtR = carrierIncrement (s.logCarrier, carrierRight, limitHz, period);
        for (int i = 0; i < numSamples; ++i)
        {
            v.lfoPhase = wrapOnce (v.lfoPhase + lfoStep);
            renderFrame<false> (left[i], right[i], dtL, dtR, s, v);
        }
    }
    else
    {
        // The sweep does not depend on the signal: computing a run of increments first
        // lets those samples overlap instead of waiting on each other's exp.
        double dtL[sweepChunk], dtR[sweepChunk];
        double exponentL = 0.0, exponentR = 0.0;
        for (int start = 0; start < numSamples; start += sweepChunk)
        {
            const int n = std::min (sweepChunk, numSamples - start);
            for (int j = 0; j < n; ++j)
            {
                double sweepLeft, sweepRight;
                lfoValues (v.lfoPhase, s.lfoDepth, s.stereo, sweepLeft, sweepRight);
                v.lfoPhase = wrapOnce (v.lfoPhase + lfoStep);
                exponentL = sweepLeft * s.lfoDepth * sweepLogRange + s.logCarrier;
                exponentR = sweepRight * s.lfoDepth * sweepLogRange + s.logCarrier;
                const double hzL = expInline (exponentL), hzR = expInline (exponentR);
                dtL[j] = (hzL < limitHz ? hzL : limitHz) * period;
                dtR[j] = (hzR < limitHz ? hzR : limitHz) * period;
            }
            for (int j = 0; j < n; ++j)
                renderFrame<false> (left[start + j], right[start + j], dtL[j], dtR[j], s, v);
        }
        // Leave the carriers as the per-sample path would have: on the last exponent.
        carrierIncrement (exponentL, carrierLeft, limitHz, period);
        carrierIncrement (exponentR, carrierRight, limitHz, period);
    }
    voice = v;
}

void RingModEngine::process (float* left, float* right, int numSamples)
{
    // Both paths compute the same samples; the steady one skips the per-sample checks.
    if (isSteady())
        processSteady (left, right, numSamples);
    else
        processMoving (left, right, numSamples);
}

} // namespace wavecask
