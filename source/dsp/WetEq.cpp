/*
 * Computes bell and shelf biquad coefficients, evaluates their response, and filters a stereo
 * block in place through bands in series. New targets are only stored; tick moves the current
 * values towards them on every 16th sample, and redesign turns those values into the float
 * coefficients the audio loop uses. For each block WetEq::process picks the bands that would
 * change the signal and runs them in array order. Prepare has to come first: it sets the sample
 * rate and the glide coefficient, which is 0 until then, so nothing would glide.
 */
#include "WetEq.h"

#include "MathConstants.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace wavecask
{

EqCoefficients designEqBand (EqFilterType type, double freqHz, double gainDb, double q, double sampleRate) noexcept
{
    // Staying below half the sample rate keeps w under pi, so sin (w) and alpha stay positive. At
    // 48 kHz the ceiling is 23952 Hz.
    const double f = clampValue (freqHz, 20.0, 0.499 * sampleRate);
    const double qq = clampValue (q, 0.05, 20.0);
    // A is the square root of the linear gain, since it enters both numerator and denominator: +12
    // dB is a gain of 3.98 and gives A = 1.995. At 0 dB A is 1 and the b and a coefficients match
    // in all three designs.
    const double A = std::sqrt (std::pow (10.0, gainDb / 20.0));
    const double w = twoPiDouble * f / sampleRate;
    const double cs = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * qq);

    double b0, b1, b2, a0, a1, a2;
    switch (type)
    {
        case EqFilterType::LowShelf:
        {
            const double s = 2.0 * std::sqrt (A) * alpha;
            b0 = A * ((A + 1) - (A - 1) * cs + s);
            b1 = 2 * A * ((A - 1) - (A + 1) * cs);
            b2 = A * ((A + 1) - (A - 1) * cs - s);
            a0 = (A + 1) + (A - 1) * cs + s;
            a1 = -2 * ((A - 1) + (A + 1) * cs);
            a2 = (A + 1) + (A - 1) * cs - s;
            break;
        }
        case EqFilterType::HighShelf:
        {
            const double s = 2.0 * std::sqrt (A) * alpha;
            b0 = A * ((A + 1) + (A - 1) * cs + s);
            b1 = -2 * A * ((A - 1) + (A + 1) * cs);
            b2 = A * ((A + 1) + (A - 1) * cs - s);
            a0 = (A + 1) - (A - 1) * cs + s;
            a1 = 2 * ((A - 1) - (A + 1) * cs);
            a2 = (A + 1) - (A - 1) * cs - s;
            break;
        }
        case EqFilterType::Peak:
        default:
            b0 = 1 + alpha * A;
            b1 = -2 * cs;
            b2 = 1 - alpha * A;
            a0 = 1 + alpha / A;
            a1 = -2 * cs;
            a2 = 1 - alpha / A;
            break;
    }
    // Dividing by a0 makes the leading feedback coefficient 1, which is why it is not stored.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

std::complex<double> eqResponse (const EqCoefficients& c, double freqHz, double sampleRate) noexcept
{
    const std::complex<double> z1 = std::polar (1.0, -twoPiDouble * freqHz / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}

double eqMagnitudeDb (const EqCoefficients& c, double freqHz, double sampleRate) noexcept
{
    // The floor keeps the logarithm finite where the response is zero; the lowest result is -240
    // dB.
    return 20.0 * std::log10 (std::max (std::abs (eqResponse (c, freqHz, sampleRate)), 1.0e-12));
}

// Targets should be set beforehand, because the band starts on them without a glide. At 48 kHz the
// glide coefficient comes to 1 - exp (-16 / 960), about 0.0165 per step.
void EqBand::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    clearState();
    tickCount = 0;
    // 20 ms time constant applied in steps of 16 samples.
    smoothCoeff = static_cast<float> (1.0 - std::exp (-static_cast<double> (redesignInterval) / (0.02 * sampleRate)));
    jumpToTargets();
}

void EqBand::setTargets (const EqBandTargets& targets) noexcept
{
    typeTarget = targets.type;
    freqTarget = targets.freqHz;
    gainTarget = targets.gainDb;
    qTarget = targets.q;
}

void EqBand::jumpToTargets() noexcept
{
    filterType = typeTarget;
    freq = freqTarget;
    gainDb = gainTarget;
    q = qTarget;
    redesign();
}

void EqBand::clearState() noexcept
{
    z1[0] = z1[1] = z2[0] = z2[1] = 0.0f;
}

void EqBand::flushStates() noexcept
{
    constexpr float threshold = 1.0e-15f;
    for (int c = 0; c < 2; ++c)
    {
        z1[c] = flushBelow (z1[c], threshold);
        z2[c] = flushBelow (z2[c], threshold);
    }
}

bool EqBand::passesUnchanged() const noexcept
{
    // The exact comparison with 0 dB can succeed because tick lands gainDb on its target. The
    // states count too: a non-zero one still holds a tail that has to be played out.
    return isSettled() && gainDb == 0.0f && z1[0] == 0.0f && z1[1] == 0.0f && z2[0] == 0.0f && z2[1] == 0.0f;
}

bool EqBand::isSettled() const noexcept
{
    return filterType == typeTarget && freq == freqTarget && gainDb == gainTarget && q == qTarget;
}

void EqBand::tick() noexcept
{
    if (++tickCount < redesignInterval)
        return;
    tickCount = 0;

    // A band at its targets keeps its coefficients: the redesign would give the same ones.
    if (isSettled())
        return;

    // The type cannot glide, so it switches at once, while the filter states carry over.
    filterType = typeTarget;
    // Interpolating logarithms gives equal musical steps: with a coefficient of 0.0165, a move
    // from 1000 to 2000 Hz starts with a step to about 1011.5 Hz. The floor of 1 Hz keeps the
    // logarithm finite.
    const float logFreq = std::log (std::fmax (freq, 1.0f));
    const float logTarget = std::log (std::fmax (freqTarget, 1.0f));
    freq = std::exp (logFreq + (logTarget - logFreq) * smoothCoeff);
    gainDb += (gainTarget - gainDb) * smoothCoeff;
    q += (qTarget - q) * smoothCoeff;

    // In float the glide stalls a hair short of its target; land on it once the rest is
    // inaudible, so that a settled band stops redesigning.
    if (std::abs (freq - freqTarget) <= 1.0e-5f * freqTarget)
        freq = freqTarget;
    // This tolerance is absolute, unlike those for frequency and Q, because a gain target of 0 dB
    // would shrink a relative one to nothing.
    if (std::abs (gainDb - gainTarget) <= 1.0e-4f)
        gainDb = gainTarget;
    if (std::abs (q - qTarget) <= 1.0e-5f * qTarget)
        q = qTarget;
    redesign();
}

void EqBand::process (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples;)
    {
        // Any redesign happens here, before the sample is filtered, so the coefficients copied
        // below hold for the whole stretch. The counter is at most 15 afterwards, so a stretch has
        // at least one sample.
        tick();
        // This sample and the ones whose ticks do not reach the next redesign.
        const int stretch = std::min (numSamples - i, redesignInterval - tickCount);
        const float c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
        float l1 = z1[0], l2 = z2[0], r1 = z1[1], r2 = z2[1];
        for (int j = i; j < i + stretch; ++j)
        {
            const float xl = left[j], xr = right[j];
            const float yl = c0 * xl + l1;
            const float yr = c0 * xr + r1;
            // The first state takes the old second state, so it must be updated before l2 and r2
            // are overwritten.
            l1 = c1 * xl - d1 * yl + l2;
            r1 = c1 * xr - d1 * yr + r2;
            l2 = c2 * xl - d2 * yl;
            r2 = c2 * xr - d2 * yr;
            left[j] = yl;
            right[j] = yr;
        }
        z1[0] = l1;
        z2[0] = l2;
        z1[1] = r1;
        z2[1] = r2;
        // tick has already counted the first sample of the stretch. From a counter of 0 it gives
        // 1, the stretch is 15 samples, and adding 14 leaves 15, so the next tick redesigns.
        tickCount += stretch - 1;
        i += stretch;
    }
}

void EqBand::redesign() noexcept
{
    const auto c = designEqBand (filterType, freq, gainDb, q, sampleRate);
    b0 = static_cast<float> (c.b0);
    b1 = static_cast<float> (c.b1);
    b2 = static_cast<float> (c.b2);
    a1 = static_cast<float> (c.a1);
    a2 = static_cast<float> (c.a2);
}

void WetEq::prepare (double sampleRate, const EqBandTargets (&targets)[numBands])
{
    for (int b = 0; b < numBands; ++b)
    {
        // Targets go in before prepare, which jumps to them.
        bands[b].setTargets (targets[b]);
        bands[b].prepare (sampleRate);
    }
}

void WetEq::updateTargets (const EqBandTargets (&targets)[numBands]) noexcept
{
    for (int b = 0; b < numBands; ++b)
        bands[b].setTargets (targets[b]);
}

void WetEq::process (float* left, float* right, int numSamples) noexcept
{
    EqBand* active[numBands];
    int numActive = 0;
    for (auto& band : bands)
    {
        // Whether a band can be skipped depends on its own values and states alone, so this can be
        // decided for all bands before any of them runs.
        if (band.passesUnchanged())
            band.skip (numSamples);
        else
            active[numActive++] = &band;
    }

    // Each band's output depends only on its own input, so the bands can run one after
    // the other over the block.
    for (int b = 0; b < numActive; ++b)
    {
        active[b]->process (left, right, numSamples);
        // Flushing after the block lets a settled 0 dB band reach exactly zero states, the
        // condition for skipping it in a later block.
        active[b]->flushStates();
    }
}

} // namespace wavecask
