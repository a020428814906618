#pragma once

#include "MathConstants.h"

namespace wavecask
{

// One-pole low-pass with pole p: state = (state - x) p + x, the output, flushed below the
// threshold. Pole 0 leaves the filter out, the state following the signal so that bringing
// the filter back in starts without a step.
inline float onePoleLowpass (float x, float& state, float pole, float flushThreshold) noexcept
{
    if (pole == 0.0f)
    {
        state = x;
        return x;
    }
    state = flushBelow ((state - x) * pole + x, flushThreshold);
    return state;
}

} // namespace wavecask
