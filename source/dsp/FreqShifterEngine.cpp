#include "FreqShifterEngine.h"

#include "MathConstants.h"
#include "Shapers.h"
#include "Width.h"

#include <cmath>

namespace wavecask
{

namespace
{
constexpr double glideSeconds = 0.02;
constexpr double snapDistance = 1.0e-7;

constexpr float maxShiftHz = 2000.0f;
constexpr float maxFeedback = 0.95f;
constexpr double secondsPerMs = 0.001;
constexpr float maxDelayMs = 500.0f;
constexpr double maxDelaySeconds = secondsPerMs * maxDelayMs;
constexpr int delayTapRoom = 16; // the delay line adds 8 more
constexpr double minDelaySamples = 2.0; // the feedback is read before this sample is written
constexpr double maxDelaySlewPerSample = 0.25; // keeps a moving read head from zipping
constexpr float minLfoRateHz = 0.02f;
constexpr float maxLfoRateHz = 10.0f;
constexpr float maxLfoDepthHz = 500.0f;
constexpr float maxWidth = 2.0f;

// Tone: a one-pole low-pass whose corner sweeps seven octaves up from 150 Hz.
constexpr double toneLowestHz = 150.0;
constexpr double toneOctaves = 7.0;
constexpr double maxCutoffFraction = 0.45;

// Keeps the double allpass states away from the denormal range on silence.
constexpr double antiDenormal = 1.0e-30;
constexpr float toneFlush = 1.0e-25f;

// The Hilbert outputs grow with the input; beyond this, converting to float would give
// infinities that the feedback path turns into NaN. Far above any real signal.
constexpr double sampleCeiling = 1.0e30;

constexpr float limiterThreshold = 3.0f;
constexpr float limiterCeiling = 3.8f;

double glide (double value, double target, double coefficient) noexcept { return (value - target) * coefficient + target; }

double glideAndSnap (double value, double target, double coefficient) noexcept
{
    const double v = glide (value, target, coefficient);
    return std::abs (v - target) < snapDistance ? target : v;
}
} // namespace

void FreqShifterEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    smoothingCoefficient = std::exp (-1.0 / (glideSeconds * sampleRate));

    // Room for the longest delay plus the interpolation taps.
    const int capacity = static_cast<int> (maxDelaySeconds * sampleRate) + delayTapRoom;
    for (auto& ch : channels)
    {
        ch.hilbert.design (sampleRate);
        ch.hilbert.clear();
        ch.feedbackDelay.prepare (capacity);
    }

    reset();
    setParams (params);

    shiftNow = shiftTarget;
    lfoDepthNow = lfoDepthTarget;
    feedbackNow = feedbackTarget;
    toneCoefNow = toneCoefTarget;
    widthNow = widthTarget;
    delaySmoothed = delayTarget;
    delayNow = delayTarget;
}

void FreqShifterEngine::reset()
{
    for (auto& ch : channels)
    {
        ch.hilbert.clear();
        ch.feedbackDelay.clear();
        ch.toneState = 0.0f;
        ch.carrierPhase = 0.0;
    }
    lfo.clearPhaseAndRandom();
}

void FreqShifterEngine::setParams (const FreqShifterParams& newParams)
{
    params = newParams;

    shiftTarget = clampValue (params.shiftHz, -maxShiftHz, maxShiftHz);
    mode = clampValue (params.mode, static_cast<int> (FreqShifterMode::Up), static_cast<int> (FreqShifterMode::Split));
    feedbackTarget = clampValue (params.feedback, 0.0f, maxFeedback);
    const double delaySamples = static_cast<double> (clampValue (params.delayMs, 0.0f, maxDelayMs)) * secondsPerMs * sampleRate;
    delayTarget = std::fmax (delaySamples, minDelaySamples);
    lfoRate = clampValue (params.lfoRate, minLfoRateHz, maxLfoRateHz);
    lfoDepthTarget = clampValue (params.lfoDepthHz, 0.0f, maxLfoDepthHz);
    widthTarget = clampValue (params.width, 0.0f, maxWidth);

    const double t = static_cast<double> (clampValue (params.tone, 0.0f, 1.0f));
    if (t >= 1.0)
    {
        toneCoefTarget = 0.0f; // fully open: the filter is left out
    }
    else
    {
        const double cutoffHz = std::fmin (maxCutoffFraction * sampleRate, toneLowestHz * std::exp2 (toneOctaves * t));
        toneCoefTarget = static_cast<float> (std::exp (-twoPiDouble * cutoffHz / sampleRate));
    }
}

void FreqShifterEngine::advanceSmoothers() noexcept
{
    const double a = smoothingCoefficient;
    shiftNow = glide (shiftNow, shiftTarget, a);
    lfoDepthNow = glide (lfoDepthNow, lfoDepthTarget, a);
    feedbackNow = glideAndSnap (feedbackNow, feedbackTarget, a);
    toneCoefNow = glideAndSnap (toneCoefNow, toneCoefTarget, a);
    widthNow = glideAndSnap (widthNow, widthTarget, a);
    delaySmoothed = glide (delaySmoothed, delayTarget, a);
    delayNow += clampValue (delaySmoothed - delayNow, -maxDelaySlewPerSample, maxDelaySlewPerSample);
}

double FreqShifterEngine::sweptShiftHz() noexcept
{
    const double p = lfo.phase;
    lfo.advance (static_cast<double> (lfoRate), sampleRate);
    return std::sin (twoPiDouble * fractionalPart (p)) * lfoDepthNow + shiftNow;
}

FreqShifterEngine::Carrier FreqShifterEngine::carrierOf (double phase) noexcept
{
    const double theta = twoPiDouble * phase;
    return { std::cos (theta), std::sin (theta) };
}

float FreqShifterEngine::shiftChannel (Channel& channel, float x, const Carrier& carrier, float feedbackGain,
                                       float toneCoefficient) noexcept
{
    // The echo re-enters through a tanh so repeated passes saturate instead of growing.
    if (feedbackGain > 0.0f)
        x += std::tanh (channel.feedbackDelay.readCubic (static_cast<float> (delayNow))) * feedbackGain;

    const auto quadrature = channel.hilbert.process (static_cast<double> (x) + antiDenormal);

    // Rotating the analytic signal by the carrier keeps one sideband only; with B leading
    // A, a carrier running forwards raises every frequency.
    const double shifted = carrier.cosine * quadrature.b - carrier.sine * quadrature.a;
    auto y = static_cast<float> (clampValue (shifted, -sampleCeiling, sampleCeiling));

    if (toneCoefficient != 0.0f)
    {
        channel.toneState = flushBelow ((channel.toneState - y) * toneCoefficient + y, toneFlush);
        y = channel.toneState;
    }
    else
    {
        channel.toneState = y; // so the filter starts from the signal when it comes in
    }

    // The loop carries the toned signal, so each pass darkens further.
    channel.feedbackDelay.push (y);
    return y;
}

void FreqShifterEngine::advanceCarrier (Channel& channel, double shiftHz) const noexcept
{
    channel.carrierPhase = fractionalPart (channel.carrierPhase + shiftHz / sampleRate);
}

void FreqShifterEngine::process (float* left, float* right, int numSamples)
{
    auto& leftChannel = channels[0];
    auto& rightChannel = channels[1];

    for (int i = 0; i < numSamples; ++i)
    {
        advanceSmoothers();

        const double f = sweptShiftHz();
        const auto m = static_cast<FreqShifterMode> (mode);
        const double leftShiftHz = m == FreqShifterMode::Down ? -f : f;
        const double rightShiftHz = m == FreqShifterMode::Up ? f : -f;

        const auto feedbackGain = static_cast<float> (feedbackNow);
        const auto toneCoefficient = static_cast<float> (toneCoefNow);
        // Up and Down run both carriers in step: one evaluation serves both.
        const auto leftCarrier = carrierOf (leftChannel.carrierPhase);
        const bool inStep = rightChannel.carrierPhase == leftChannel.carrierPhase;
        const auto rightCarrier = inStep ? leftCarrier : carrierOf (rightChannel.carrierPhase);
        float l = shiftChannel (leftChannel, left[i], leftCarrier, feedbackGain, toneCoefficient);
        float r = shiftChannel (rightChannel, right[i], rightCarrier, feedbackGain, toneCoefficient);

        advanceCarrier (leftChannel, leftShiftHz);
        advanceCarrier (rightChannel, rightShiftHz);

        applyWidth (l, r, static_cast<float> (widthNow));
        left[i] = softLimit (l, limiterThreshold, limiterCeiling);
        right[i] = softLimit (r, limiterThreshold, limiterCeiling);
    }
}

} // namespace wavecask
