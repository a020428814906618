#pragma once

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

} // namespace wavecask
