#include "RingModEngine.h"

#include "MathConstants.h"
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

// Phase plus increment, wrapped once: increments stay below one cycle.
inline double advancePhase (double phase, double increment) noexcept
{
    phase += increment;
    return phase >= 1.0 ? phase - 1.0 : phase;
}
} // namespace

void RingModEngine::prepare (double newSampleRate)
{
    sampleRate = static_cast<float> (newSampleRate);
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
    lfoLeft.clearPhaseAndRandom();
    lfoRight.clearPhaseAndRandom();
    carrierPhaseLeft = carrierPhaseRight = 0.0;
    toneStateLeft = toneStateRight = 0.0f;

    // Selecting the engine starts on the current mode and wave without a crossfade; the
    // glides keep their values.
    crossfadeIndex = -1;
    currentMode = previousMode = clampValue (params.mode, 0, 1);
    currentWave = previousWave = clampValue (params.wave, 0, 2);

    lastExponentLeft = lastExponentRight = std::numeric_limits<double>::quiet_NaN();
    carrierHzLeft = carrierHzRight = 0.0;
}

void RingModEngine::setParams (const RingModParams& newParams)
{
    params = newParams;

    logCarrier.target = std::log (clampValue (params.carrierHz, minCarrierHz, maxCarrierHz));
    depth.target = clampValue (params.depth, 0.0f, 1.0f);
    lfoDepth.target = clampValue (params.lfoDepth, 0.0f, 1.0f);
    lfoRate = clampValue (params.lfoRate, minLfoRateHz, maxLfoRateHz);
    stereo.target = clampValue (params.stereo, 0.0f, 1.0f);
    drive.target = clampValue (params.drive, 0.0f, 1.0f);
    width.target = clampValue (params.width, 0.0f, 2.0f);

    const float tone = clampValue (params.tone, 0.0f, 1.0f);
    float coefficient = 0.0f; // fully open: no filter at all
    if (tone < 1.0f)
    {
        const float cutoffHz = std::fmin (static_cast<float> (carrierLimitRatio) * sampleRate, toneMinHz * std::exp2 (toneOctaves * tone));
        coefficient = std::exp (-twoPi * cutoffHz / sampleRate);
    }
    toneCoef.target = coefficient;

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

// Phase increment per sample of one channel's carrier, swept by lfoValue (-1..1).
inline double RingModEngine::carrierIncrement (double lfoValue, double& lastExponent, double& lastHz) const noexcept
{
    const double exponent = lfoValue * lfoDepth.value * sweepLogRange + logCarrier.value;
    if (exponent != lastExponent)
    {
        lastExponent = exponent;
        lastHz = std::fmin (std::exp (exponent), carrierLimitRatio * sampleRate);
    }
    return lastHz / sampleRate;
}

inline float RingModEngine::applyTone (float y, float& state, float coefficient) const noexcept
{
    if (coefficient == 0.0f)
    {
        // Track the output so that engaging the filter starts without a step.
        state = y;
        return y;
    }
    state = flushBelow ((state - y) * coefficient + y, toneFlushThreshold);
    return state;
}

void RingModEngine::process (float* left, float* right, int numSamples)
{
    const double rate = sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        startPendingCrossfade();
        stepSmoothers();

        const double lfoPhaseLeft = lfoLeft.phase;
        const double lfoPhaseRight = lfoRight.phase;
        lfoLeft.advance (lfoRate, rate);
        lfoRight.advance (lfoRate, rate);

        // Without a sweep the LFO value is multiplied by 0 anyway.
        double sweepLeft = 0.0, sweepRight = 0.0;
        if (lfoDepth.value != 0.0)
        {
            sweepLeft = std::sin (twoPi * static_cast<float> (fractionalPart (lfoPhaseLeft)));
            sweepRight = std::sin (twoPi * static_cast<float> (fractionalPart (lfoPhaseRight + lfoStereoOffset * stereo.value)));
        }
        const double dtL = carrierIncrement (sweepLeft, lastExponentLeft, carrierHzLeft);
        const double dtR = carrierIncrement (sweepRight, lastExponentRight, carrierHzRight);

        const double phaseLeft = carrierPhaseLeft;
        const double phaseRight = fractionalPart (carrierPhaseRight + carrierStereoOffset * stereo.value);
        carrierPhaseLeft = advancePhase (carrierPhaseLeft, dtL);
        carrierPhaseRight = advancePhase (carrierPhaseRight, dtR);

        const bool plainProduct = drive.value <= plainProductDrive;
        float p = 0.0f, p2 = 0.0f;
        if (! plainProduct)
        {
            const double softness = fullDriveSoftness / (drive.value * std::sqrt (drive.value));
            p = static_cast<float> (softness);
            p2 = static_cast<float> (softness * softness);
        }

        const auto depthNow = static_cast<float> (depth.value);
        const float xL = left[i];
        const float xR = right[i];
        float yL = ringModSample (currentMode, currentWave, xL, phaseLeft, dtL, depthNow, plainProduct, p, p2);
        float yR = ringModSample (currentMode, currentWave, xR, phaseRight, dtR, depthNow, plainProduct, p, p2);

        if (crossfadeIndex >= 0)
        {
            // The old setting runs on the same phases, so the blend never dips in level.
            const float oL = ringModSample (previousMode, previousWave, xL, phaseLeft, dtL, depthNow, plainProduct, p, p2);
            const float oR = ringModSample (previousMode, previousWave, xR, phaseRight, dtR, depthNow, plainProduct, p, p2);
            const float w = static_cast<float> (crossfadeIndex + 1) / static_cast<float> (crossfadeLength + 1);
            yL = oL + (yL - oL) * w;
            yR = oR + (yR - oR) * w;
            if (++crossfadeIndex >= crossfadeLength)
                crossfadeIndex = -1;
        }

        const auto toneCoefficient = static_cast<float> (toneCoef.value);
        yL = applyTone (yL, toneStateLeft, toneCoefficient);
        yR = applyTone (yR, toneStateRight, toneCoefficient);

        applyWidth (yL, yR, static_cast<float> (width.value));
        left[i] = yL;
        right[i] = yR;
    }
}

} // namespace wavecask
