#pragma once

#include "MathConstants.h"

#include <cmath>

namespace wavecask
{

struct BiquadCoeffs
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// Second-order Butterworth-style low- or high-pass (RBJ cookbook), normalised by a0.
// The frequency is held below 0.45 of the sample rate.
inline BiquadCoeffs designLowOrHighPass (double frequency, double sampleRate, double q, bool lowPass) noexcept
{
    const double f = std::fmin (frequency, 0.45 * sampleRate);
    const double w = twoPiDouble * f / sampleRate;
    const double cs = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;

    BiquadCoeffs c;
    if (lowPass)
    {
        c.b0 = c.b2 = static_cast<float> ((1.0 - cs) / 2.0 / a0);
        c.b1 = static_cast<float> ((1.0 - cs) / a0);
    }
    else
    {
        c.b0 = c.b2 = static_cast<float> ((1.0 + cs) / 2.0 / a0);
        c.b1 = static_cast<float> (-(1.0 + cs) / a0);
    }
    c.a1 = static_cast<float> (-2.0 * cs / a0);
    c.a2 = static_cast<float> ((1.0 - alpha) / a0);
    return c;
}

// Transposed direct form II state for one channel.
struct BiquadState
{
    float z1 = 0.0f, z2 = 0.0f;

    void clear() noexcept { z1 = z2 = 0.0f; }

    float process (const BiquadCoeffs& c, float x) noexcept
    {
        const float y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }

    void flush (float threshold) noexcept
    {
        z1 = flushBelow (z1, threshold);
        z2 = flushBelow (z2, threshold);
    }
};

} // namespace wavecask
