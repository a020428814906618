#pragma once

#include "Lanes4.h"

namespace wavecask
{

// Mid/side width: 0 is mono, 1 leaves the pair untouched (bit for bit), 2 doubles the side.
inline void applyWidth (float& left, float& right, float width) noexcept
{
    if (width == 1.0f)
        return;
    const float mid = (left + right) * 0.5f;
    const float side = (left - right) * 0.5f * width;
    left = mid + side;
    right = mid - side;
}

// applyWidth on four samples of each channel, a width per sample.
inline void applyWidth4 (lanes4::F4& left, lanes4::F4& right, lanes4::F4 width) noexcept
{
    using namespace lanes4;
    const F4 mid = (left + right) * splat (0.5f);
    const F4 side = (left - right) * splat (0.5f) * width;
    const F4 unchanged = equal (width, splat (1.0f)); // width 1 leaves both bit for bit
    left = select (unchanged, left, mid + side);
    right = select (unchanged, right, mid - side);
}

} // namespace wavecask
