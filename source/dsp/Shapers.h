#pragma once

#include "FastMath.h"

#include <cmath>

namespace wavecask
{

// Identity up to the threshold, then a tanh knee that approaches the ceiling with
// slope 1 at the threshold.
inline float softLimit (float x, float threshold, float ceiling) noexcept
{
    const float m = std::abs (x);
    if (m <= threshold)
        return x;
    const float span = ceiling - threshold;
    const float limited = threshold + span * std::tanh ((m - threshold) / span);
    return x < 0.0f ? -limited : limited;
}

// softLimit with tanhFast in place of the C library's tanh (the same curve to 2e-7).
inline float softLimitFast (float x, float threshold, float ceiling) noexcept
{
    const float m = std::abs (x);
    if (m <= threshold)
        return x;
    const float span = ceiling - threshold;
    const float limited = threshold + span * tanhFast ((m - threshold) / span);
    return x < 0.0f ? -limited : limited;
}

// Asymmetric saturation through 0 with slope 1: the bias moves the operating point
// along the tanh so positive and negative half-waves clip differently.
inline float biasedTanh (float x, float gain, float bias) noexcept
{
    const float tb = std::tanh (bias);
    return (std::tanh (gain * x + bias) - tb) / (gain * (1.0f - tb * tb));
}

} // namespace wavecask
