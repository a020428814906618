#pragma once

#include "MathConstants.h"

#include <cmath>

namespace wavecask
{

// Trapezoidal state-variable filter, low-pass output, Butterworth damping k = sqrt 2.
struct SvfLowpass
{
    static constexpr float damping = 1.4142135f;

    float ic1 = 0.0f, ic2 = 0.0f;
    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;

    // The caller keeps cutoffHz at or below 0.45 of the sample rate.
    void setCutoff (float cutoffHz, float sampleRate) noexcept { setG (std::tan (pi * cutoffHz / sampleRate)); }

    void setG (float g) noexcept
    {
        a1 = 1.0f / (1.0f + g * (g + damping));
        a2 = g * a1;
        a3 = g * a2;
    }

    void clear() noexcept { ic1 = ic2 = 0.0f; }

    float process (float x) noexcept
    {
        const float v3 = x - ic2;
        const float v1 = a1 * ic1 + a2 * v3;
        const float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0f * v1 - ic1;
        ic2 = 2.0f * v2 - ic2;
        return v2;
    }

    void flush (float threshold) noexcept
    {
        ic1 = flushBelow (ic1, threshold);
        ic2 = flushBelow (ic2, threshold);
    }
};

} // namespace wavecask
