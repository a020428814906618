#pragma once

#include "Lanes4.h"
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

// SvfLowpass on four lanes, each with its own coefficients a1, a2, a3 (those of setG), the
// states flushed below the threshold at every step.
struct SvfLowpass4
{
    lanes4::F4 ic1, ic2;

    lanes4::F4 process (lanes4::F4 x, lanes4::F4 a1, lanes4::F4 a2, lanes4::F4 a3, float flushThreshold) noexcept
    {
        using namespace lanes4;
        const F4 v3 = x - ic2;
        const F4 v1 = a1 * ic1 + a2 * v3;
        const F4 v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = flushBelow4 (splat (2.0f) * v1 - ic1, flushThreshold);
        ic2 = flushBelow4 (splat (2.0f) * v2 - ic2, flushThreshold);
        return v2;
    }

    // Steps only the lanes set in the mask; the others keep their state.
    lanes4::F4 process (lanes4::F4 x, lanes4::F4 a1, lanes4::F4 a2, lanes4::F4 a3, float flushThreshold, lanes4::F4 lanesStepped) noexcept
    {
        using namespace lanes4;
        const F4 old1 = ic1, old2 = ic2;
        const F4 v2 = process (x, a1, a2, a3, flushThreshold);
        ic1 = select (lanesStepped, ic1, old1);
        ic2 = select (lanesStepped, ic2, old2);
        return v2;
    }
};

} // namespace wavecask
