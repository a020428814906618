#pragma once

namespace wavecask
{

// One-pole, one-zero DC blocker; R sets the corner (R = exp(-2 pi fc / fs)).
struct DcBlocker
{
    float x1 = 0.0f, y1 = 0.0f;

    void clear() noexcept { x1 = y1 = 0.0f; }

    float process (float x, float r) noexcept
    {
        const float y = x - x1 + r * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

} // namespace wavecask
