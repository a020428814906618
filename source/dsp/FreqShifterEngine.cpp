#include "FreqShifterEngine.h"

#include "FastMath.h"
#include "Lanes4.h"
#include "MathConstants.h"
#include "OnePoleLowpass.h"
#include "Shapers.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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

// The Hilbert pair holds its quadrature from about 15 Hz to 20 kHz. Outside, near DC and
// near half the sample rate, the shifter passes both sidebands, and within half the shift
// of either edge they fold onto each other: there one pass can gain up to 3 dB, and with
// high feedback the loop holds itself up forever (DC comes out as a tone at the shift,
// which a downward shift brings back to DC). So the echo is kept inside that band before
// it re-enters: 0.26 dB less per pass at 20 Hz, 0.1 dB at 15 kHz (48 kHz).
constexpr double butterworthQ = 0.70710678118654752;
constexpr float echoFlush = 1.0e-25f;

// The Hilbert outputs grow with the input; beyond this, converting to float would give
// infinities that the feedback path turns into NaN. Far above any real signal.
constexpr double sampleCeiling = 1.0e30;

constexpr float limiterThreshold = 3.0f;
constexpr float limiterCeiling = 3.8f;

#if WAVECASK_SSE2
// sin and cos of 2 pi phase for two phases (0 <= phase < 1): exact at the quarter turns
// (phase 0 gives exactly 0 and 1), within about 1e-15 elsewhere.
template <bool withCosine>
inline void sinCosPair (__m128d phase, __m128d& sine, __m128d& cosine) noexcept
{
    // The nearest quarter turn and the rest, at most an eighth of a turn (pi / 4).
    const __m128d quarters = _mm_mul_pd (phase, _mm_set1_pd (4.0));
    const __m128i quadrant = _mm_cvttpd_epi32 (_mm_add_pd (quarters, _mm_set1_pd (0.5)));
    const __m128d r = _mm_mul_pd (_mm_sub_pd (quarters, _mm_cvtepi32_pd (quadrant)), _mm_set1_pd (0.5 * piDouble));
    const __m128d r2 = _mm_mul_pd (r, r);
    const __m128d s = sinSeries (lanes4::D2 (r), lanes4::D2 (r2)).v;
    const __m128d c = cosSeries (lanes4::D2 (r2)).v;

    // Turn the pair by the quadrant: (s, c), (c, -s), (-s, -c), (-c, s).
    const __m128i q = _mm_shuffle_epi32 (quadrant, _MM_SHUFFLE (1, 1, 0, 0)); // one quadrant per 64-bit lane
    const __m128i one = _mm_set1_epi32 (1), two = _mm_set1_epi32 (2);
    const __m128d odd = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (q, one), one));
    const __m128d signBit = _mm_set1_pd (-0.0);
    const __m128d negateSine = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (q, two), two));
    sine = _mm_xor_pd (_mm_or_pd (_mm_and_pd (odd, c), _mm_andnot_pd (odd, s)), _mm_and_pd (negateSine, signBit));
    if constexpr (withCosine)
    {
        const __m128d negateCosine = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (_mm_add_epi32 (q, one), two), two));
        cosine = _mm_xor_pd (_mm_or_pd (_mm_and_pd (odd, s), _mm_andnot_pd (odd, c)), _mm_and_pd (negateCosine, signBit));
    }
}

// sines[i] = sin (2 pi phases[i]) and, when asked for, cosines[i] likewise, two at a time.
template <bool withCosine>
inline void sinCosRun (const double* phases, double* sines, double* cosines, int count) noexcept
{
    __m128d s, c = _mm_setzero_pd();
    int i = 0;
    for (; i + 1 < count; i += 2)
    {
        sinCosPair<withCosine> (_mm_loadu_pd (phases + i), s, c);
        _mm_storeu_pd (sines + i, s);
        if constexpr (withCosine)
            _mm_storeu_pd (cosines + i, c);
    }
    if (i < count)
    {
        sinCosPair<withCosine> (_mm_set1_pd (phases[i]), s, c);
        _mm_storel_pd (sines + i, s);
        if constexpr (withCosine)
            _mm_storel_pd (cosines + i, c);
    }
}
#else
template <bool withCosine>
inline void sinCosRun (const double* phases, double* sines, double* cosines, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const double quarters = 4.0 * phases[i];
        const int quadrant = static_cast<int> (quarters + 0.5);
        const double r = (quarters - quadrant) * (0.5 * piDouble);
        const double r2 = r * r;
        const double s = sinSeries (r, r2), c = cosSeries (r2);
        const bool odd = (quadrant & 1) != 0;
        const double sineBase = odd ? c : s, cosineBase = odd ? s : c;
        sines[i] = (quadrant & 2) != 0 ? -sineBase : sineBase;
        if constexpr (withCosine)
            cosines[i] = ((quadrant + 1) & 2) != 0 ? -cosineBase : cosineBase;
    }
}
#endif

// clampValue (v, -sampleCeiling, sampleCeiling), NaN included, in the operand order of
// the SSE2 max and min instructions so that it compiles without branches.
inline double limitToCeiling (double v) noexcept
{
    const double aboveFloor = -sampleCeiling > v ? -sampleCeiling : v;
    return sampleCeiling < aboveFloor ? sampleCeiling : aboveFloor;
}

// The channels' shifts: the same in Up, negated in Down, mirrored in Split.
inline double leftShift (FreqShifterMode m, double f) noexcept { return m == FreqShifterMode::Down ? -f : f; }
inline double rightShift (FreqShifterMode m, double f) noexcept { return m == FreqShifterMode::Up ? f : -f; }
} // namespace

//==============================================================================
void FreqShifterEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    samplePeriod = 1.0 / sampleRate;
    smoothingCoefficient = std::exp (-1.0 / (glideSeconds * sampleRate));
    echoHighPass = designLowOrHighPass (echoLowestHz, sampleRate, butterworthQ, false);
    echoLowPass = designLowOrHighPass (echoHighestHz, sampleRate, butterworthQ, true);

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

    for (auto* glide : { &shift, &lfoDepth, &feedback, &toneCoef, &width, &delaySmoothed })
        glide->jumpToTarget();
    delayNow = delaySmoothed.target;
    smoothersSettled = true;
}

void FreqShifterEngine::reset()
{
    for (auto& ch : channels)
    {
        ch.hilbert.clear();
        ch.feedbackDelay.clear();
        ch.echoHighPass.clear();
        ch.echoLowPass.clear();
        ch.toneState = 0.0f;
    }
    carrierPhases[0] = carrierPhases[1] = 0.0;
    lfoPhase = 0.0;
}

void FreqShifterEngine::setParams (const FreqShifterParams& newParams)
{
    params = newParams;

    shift.target = clampValue (params.shiftHz, -maxShiftHz, maxShiftHz);
    mode = clampValue (params.mode, static_cast<int> (FreqShifterMode::Up), static_cast<int> (FreqShifterMode::Split));
    feedback.target = clampValue (params.feedback, 0.0f, maxFeedback);
    const double delaySamples = static_cast<double> (clampValue (params.delayMs, 0.0f, maxDelayMs)) * secondsPerMs * sampleRate;
    delaySmoothed.target = std::fmax (delaySamples, minDelaySamples);
    lfoRate = clampValue (params.lfoRate, minLfoRateHz, maxLfoRateHz);
    lfoIncrement = static_cast<double> (lfoRate) / sampleRate;
    lfoDepth.target = clampValue (params.lfoDepthHz, 0.0f, maxLfoDepthHz);
    width.target = clampValue (params.width, 0.0f, maxWidth);

    const double t = static_cast<double> (clampValue (params.tone, 0.0f, 1.0f));
    if (t >= 1.0)
    {
        toneCoef.target = 0.0f; // fully open: the filter is left out
    }
    else
    {
        const double cutoffHz = std::fmin (maxCutoffFraction * sampleRate, toneLowestHz * std::exp2 (toneOctaves * t));
        toneCoef.target = static_cast<float> (std::exp (-twoPiDouble * cutoffHz / sampleRate));
    }

    // The smoothers run again until a step leaves them all unchanged.
    smoothersSettled = false;
}

void FreqShifterEngine::advanceSmoothers() noexcept
{
    const double a = smoothingCoefficient;
    const double before[] = { shift.value, lfoDepth.value, feedback.value, toneCoef.value, width.value, delaySmoothed.value, delayNow };
    shift.step (a);
    lfoDepth.step (a);
    feedback.step (a, snapDistance);
    toneCoef.step (a, snapDistance);
    width.step (a, snapDistance);
    delaySmoothed.step (a);
    delayNow += clampValue (delaySmoothed.value - delayNow, -maxDelaySlewPerSample, maxDelaySlewPerSample);
    const double after[] = { shift.value, lfoDepth.value, feedback.value, toneCoef.value, width.value, delaySmoothed.value, delayNow };
    smoothersSettled = std::equal (std::begin (before), std::end (before), std::begin (after));
}

FreqShifterEngine::Settings FreqShifterEngine::currentSettings() const noexcept
{
    Settings s;
    s.shiftHz = shift.value;
    s.lfoDepthHz = lfoDepth.value;
    s.delay = delayNow;
    s.feedback = feedback.get();
    s.toneCoef = toneCoef.get();
    s.width = width.get();
    return s;
}

//==============================================================================
// The echo re-enters band-limited and through a tanh, so repeated passes saturate instead
// of growing.
inline float FreqShifterEngine::echoOf (Channel& channel, float delayed) const noexcept
{
    const float inBand = channel.echoLowPass.process (echoLowPass, channel.echoHighPass.process (echoHighPass, delayed));
    return std::tanh (inBand);
}

// Rotating the analytic signal by the carrier keeps one sideband only; with B leading A,
// a carrier running forwards raises every frequency. The loop carries the toned signal,
// so each pass darkens further.
inline float FreqShifterEngine::shiftChannel (Channel& channel, float x, double cosine, double sine, const Settings& s) noexcept
{
    if (s.feedback > 0.0f)
        x += echoOf (channel, channel.feedbackDelay.readCubic (static_cast<float> (s.delay))) * s.feedback;

    const auto quadrature = channel.hilbert.process (static_cast<double> (x) + antiDenormal);
    const double shifted = cosine * quadrature.b - sine * quadrature.a;
    const float y = onePoleLowpass (static_cast<float> (limitToCeiling (shifted)), channel.toneState, s.toneCoef, toneFlush);
    channel.feedbackDelay.push (y);
    return y;
}

// shiftChannel over a run of samples whose feedback reads all reach back before the run,
// stage by stage: the echoes, then the pair with its state in registers, then the carrier
// mix, tone and loop write. The same arithmetic, sample for sample.
void FreqShifterEngine::shiftRun (Channel& channel, float* x, const double* cosines, const double* sines, int stride, int n,
                                  const Settings& s) noexcept
{
    double input[maxRun];
    if (s.feedback > 0.0f)
    {
        float echo[maxRun];
        channel.feedbackDelay.readRun (static_cast<float> (s.delay), echo, n);
        for (int j = 0; j < n; ++j)
            input[j] = static_cast<double> (x[j] + echoOf (channel, echo[j]) * s.feedback) + antiDenormal;
    }
    else
    {
        for (int j = 0; j < n; ++j)
            input[j] = static_cast<double> (x[j]) + antiDenormal;
    }

    double quadrature[2 * maxRun]; // A and B of each sample
    channel.hilbert.processBlock (input, quadrature, n);

    float tone = channel.toneState;
    for (int j = 0; j < n; ++j)
    {
        const double shifted = cosines[stride * j] * quadrature[2 * j + 1] - sines[stride * j] * quadrature[2 * j];
        const float y = onePoleLowpass (static_cast<float> (limitToCeiling (shifted)), tone, s.toneCoef, toneFlush);
        channel.feedbackDelay.push (y);
        x[j] = y;
    }
    channel.toneState = tone;
}

void FreqShifterEngine::processSmoothing (float* left, float* right, int numSamples) noexcept
{
    const auto m = static_cast<FreqShifterMode> (mode);
    for (int i = 0; i < numSamples; ++i)
    {
        advanceSmoothers();
        const Settings s = currentSettings();

        // Without depth the sweep adds nothing: sin * 0 + shift is the shift itself.
        double f = s.shiftHz;
        if (s.lfoDepthHz != 0.0)
        {
            double sweep;
            sinCosRun<false> (&lfoPhase, &sweep, nullptr, 1);
            f = sweep * s.lfoDepthHz + s.shiftHz;
        }
        lfoPhase = wrapOnceEitherWay (lfoPhase + lfoIncrement);

        double sines[2], cosines[2];
        sinCosRun<true> (carrierPhases, sines, cosines, 2);

        float l = shiftChannel (channels[0], left[i], cosines[0], sines[0], s);
        float r = shiftChannel (channels[1], right[i], cosines[1], sines[1], s);

        carrierPhases[0] = wrapOnceEitherWay (carrierPhases[0] + leftShift (m, f) * samplePeriod);
        carrierPhases[1] = wrapOnceEitherWay (carrierPhases[1] + rightShift (m, f) * samplePeriod);

        applyWidth (l, r, s.width);
        left[i] = softLimit (l, limiterThreshold, limiterCeiling);
        right[i] = softLimit (r, limiterThreshold, limiterCeiling);
    }
}

void FreqShifterEngine::processSettled (float* left, float* right, int numSamples) noexcept
{
    const Settings s = currentSettings();
    const auto m = static_cast<FreqShifterMode> (mode);
    const double period = samplePeriod, lfoStep = lfoIncrement;

    // With feedback, a run may not be longer than the loop: every read must reach back
    // before the run's first write (cubic taps reach one sample closer than the delay).
    int runLength = maxRun;
    if (s.feedback > 0.0f)
        runLength = clampValue (static_cast<int> (static_cast<float> (s.delay)) - 1, 1, maxRun);

    double lfo = lfoPhase;
    double thetaL = carrierPhases[0], thetaR = carrierPhases[1];
    double shifts[maxRun], phases[2 * maxRun], sines[2 * maxRun], cosines[2 * maxRun];

    for (int start = 0; start < numSamples; start += runLength)
    {
        const int n = std::min (runLength, numSamples - start);

        // The carriers first, as they do not depend on the signal: the swept shift, then
        // the carrier phases, then their sines and cosines.
        if (s.lfoDepthHz != 0.0)
        {
            double lfoPhases[maxRun];
            for (int j = 0; j < n; ++j)
            {
                lfoPhases[j] = lfo;
                lfo = wrapOnceEitherWay (lfo + lfoStep);
            }
            sinCosRun<false> (lfoPhases, shifts, nullptr, n);
            for (int j = 0; j < n; ++j)
                shifts[j] = shifts[j] * s.lfoDepthHz + s.shiftHz;
        }
        else
        {
            for (int j = 0; j < n; ++j)
            {
                shifts[j] = s.shiftHz;
                lfo = wrapOnceEitherWay (lfo + lfoStep);
            }
        }

        // Up and Down keep carriers that start in step in step (the same increments from
        // the same phase): then one series serves both. Otherwise the phases interleave,
        // left and right.
        const bool inStep = m != FreqShifterMode::Split && thetaL == thetaR;
        for (int j = 0; j < n; ++j)
        {
            phases[inStep ? j : 2 * j] = thetaL;
            phases[inStep ? j : 2 * j + 1] = thetaR;
            thetaL = wrapOnceEitherWay (thetaL + leftShift (m, shifts[j]) * period);
            thetaR = wrapOnceEitherWay (thetaR + rightShift (m, shifts[j]) * period);
        }
        const int stride = inStep ? 1 : 2;
        sinCosRun<true> (phases, sines, cosines, stride * n);

        float* const l = left + start;
        float* const r = right + start;
        shiftRun (channels[0], l, cosines, sines, stride, n, s);
        shiftRun (channels[1], r, cosines + stride - 1, sines + stride - 1, stride, n, s);

        for (int j = 0; j < n; ++j)
        {
            applyWidth (l[j], r[j], s.width);
            l[j] = softLimit (l[j], limiterThreshold, limiterCeiling);
            r[j] = softLimit (r[j], limiterThreshold, limiterCeiling);
        }
    }

    lfoPhase = lfo;
    carrierPhases[0] = thetaL;
    carrierPhases[1] = thetaR;
}

void FreqShifterEngine::process (float* left, float* right, int numSamples)
{
    // Not prepared yet: there is no delay line to read.
    if (channels[0].feedbackDelay.size() == 0)
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    // Both paths compute the same samples. Once the smoothers have settled they stay so
    // until setParams, and the settled path can run the stages a run of samples at a time.
    if (smoothersSettled)
        processSettled (left, right, numSamples);
    else
        processSmoothing (left, right, numSamples);

    for (auto& ch : channels)
    {
        ch.echoHighPass.flush (echoFlush);
        ch.echoLowPass.flush (echoFlush);
    }
}

} // namespace wavecask
