#pragma once

#include <cmath>

namespace wavecask
{

constexpr float pi = 3.14159265358979323846f;
constexpr float twoPi = 6.28318530717958647692f;
constexpr double piDouble = 3.14159265358979323846;
constexpr double twoPiDouble = 6.28318530717958647692;
constexpr float sqrt2 = 1.41421356237309504880f;

template <typename T>
constexpr T clampValue (T v, T lo, T hi) noexcept
{
    return v < lo ? lo : (hi < v ? hi : v);
}

// Recursive states below the threshold are set to 0 so that decaying feedback never
// reaches the denormal range, whatever the floating-point mode. One test of the magnitude:
// two sign tests on signed audio states would be a coin toss for the branch predictor.
template <typename T>
inline T flushBelow (T v, T threshold) noexcept
{
    return std::abs (v) < threshold ? T (0) : v;
}

// x - floor(x), in [0, 1) for either sign.
inline double fractionalPart (double x) noexcept { return x - std::floor (x); }
inline float fractionalPart (float x) noexcept { return x - std::floor (x); }

// fractionalPart for 0 <= x < 2 (a phase plus less than a cycle), without the rounding call.
inline double wrapOnce (double x) noexcept { return x >= 1.0 ? x - 1.0 : x; }

// fractionalPart for -1 <= x < 2 (a phase moved by less than a cycle either way).
inline double wrapOnceEitherWay (double x) noexcept
{
    if (x >= 1.0)
        return x - 1.0;
    if (x < 0.0)
        return x + 1.0;
    return x;
}

} // namespace wavecask
