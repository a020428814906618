#pragma once

#include "MathConstants.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Per-sample transcendental functions in a cheaper exact form, accurate to about one
// part in ten million. tanhFast is over twice as fast as the C library's tanhf on
// baseline x86-64; the C library's expf is already fast, so expFast is for constant
// folding and vectorisable loops only. The series are templates so that the four-lane
// versions (Lanes4.h) run the very same operations and match these lane for lane.

namespace wavecask
{

// sin(pi v) for |v| <= 0.5: the Taylor series to the 11th power, error below 6e-8.
template <typename T>
inline T sinPiSeries (T v) noexcept
{
    const T v2 = v * v;
    return v * (T (3.14159265358979f) + v2 * (T (-5.16771278004997f) + v2 * (T (2.55016403987735f)
                + v2 * (T (-0.599264529320792f) + v2 * (T (0.0821458866111282f) + v2 * T (-0.00737043094571435f))))));
}

// 2^f for |f| <= 0.5: e^(f ln 2) to the 7th power, relative error below 1e-8.
template <typename T>
inline T exp2Series (T f) noexcept
{
    return T (1.0f) + f * (T (0.693147180559945f) + f * (T (0.240226506959101f) + f * (T (0.0555041086648216f)
                + f * (T (0.00961812910762848f) + f * (T (0.00133335581464284f) + f * (T (0.000154035303933816f) + f * T (1.52527338040598e-05f)))))));
}

// tanh(a) for 0 <= a < 0.125: the Taylor series to the 9th power, exact to float precision.
template <typename T>
inline T tanhSeries (T a) noexcept
{
    const T a2 = a * a;
    return a * (T (1.0f) + a2 * (T (-0.333333333333333f) + a2 * (T (0.133333333333333f) + a2 * (T (-0.053968253968254f) + a2 * T (0.0218694885361552f)))));
}

// sin(2 pi p) for a phase p in cycles, 0 <= p <= 1.
inline float sinCycles (float p) noexcept
{
    // Fold onto a quarter wave: v in [-0.5, 0.5] with sin(2 pi p) = sin(pi v).
    float v = 2.0f * p;
    if (v > 1.0f)
        v -= 2.0f;
    if (v > 0.5f)
        v = 1.0f - v;
    else if (v < -0.5f)
        v = -1.0f - v;
    return sinPiSeries (v);
}

// cos(2 pi p) for 0 <= p <= 1.
inline float cosCycles (float p) noexcept
{
    const float q = p + 0.25f;
    return sinCycles (q > 1.0f ? q - 1.0f : q);
}

// 2^x for -126 < x < 127.
inline float exp2Fast (float x) noexcept
{
    // 2^x = 2^n * 2^f with n the nearest integer, so |f| <= 0.5.
    const float rounded = x >= 0.0f ? x + 0.5f : x - 0.5f;
    const int n = static_cast<int> (rounded);
    const float f = x - static_cast<float> (n);
    const float mantissa = exp2Series (f);

    const std::uint32_t bits = static_cast<std::uint32_t> (n + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return mantissa * scale;
}

inline float expFast (float x) noexcept
{
    constexpr float log2e = 1.44269504088896f;
    return exp2Fast (x * log2e);
}

namespace detail
{
    // tanh(x) from its series near 0, 1 - 2 / (e^2a + 1) with the given e^x, and 1 from 9 on.
    template <typename Exp>
    inline float tanhFrom (float x, Exp exp) noexcept
    {
        const float a = std::abs (x);
        float t;
        if (a < 0.125f)
            t = tanhSeries (a);
        else if (a < 9.0f)
            t = 1.0f - 2.0f / (exp (2.0f * a) + 1.0f);
        else
            t = 1.0f; // tanh(9) rounds to 1 in float
        return x < 0.0f ? -t : t;
    }
} // namespace detail

// tanh(x) with an absolute error below 2e-7 (relative below 1e-6).
inline float tanhFast (float x) noexcept
{
    return detail::tanhFrom (x, [] (float v) { return std::exp (v); });
}

// tanhFast with expFast in place of the C library's exp: the same pieces and accuracy, and
// no call in a sample loop to force every live register out to memory. tanh4 (Lanes4.h)
// gives the same value lane for lane.
inline float tanhInline (float x) noexcept
{
    return detail::tanhFrom (x, [] (float v) { return expFast (v); });
}

// log2(x) for a positive, normal x, with an error below 1e-7.
inline float log2Fast (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    int exponent = static_cast<int> ((bits >> 23) & 0xffu) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u; // the mantissa as a float in [1, 2)
    float m;
    std::memcpy (&m, &bits, sizeof (m));
    if (m > 1.41421356f) // centre the mantissa on 1: m in [0.707, 1.414]
    {
        m *= 0.5f;
        ++exponent;
    }
    // ln m = 2 atanh u with u = (m - 1) / (m + 1), |u| <= 0.172: five terms of the series.
    const float u = (m - 1.0f) / (m + 1.0f);
    const float u2 = u * u;
    const float lnM = 2.0f * u * (1.0f + u2 * (0.333333333f + u2 * (0.2f + u2 * (0.142857143f + u2 * 0.111111111f))));
    constexpr float invLn2 = 1.44269504088896f;
    return static_cast<float> (exponent) + lnM * invLn2;
}

//==============================================================================
// Double precision, to about one ulp, inline (no library call in the loops that use them).

// sin r and cos r for |r| <= pi / 4 (r2 = r * r): the Taylor series to the 15th and 14th
// powers, error below 1e-15; for double or two doubles at once.
template <typename T>
inline T sinSeries (T r, T r2) noexcept
{
    return r * (T (1.0) + r2 * (T (-1.0 / 6) + r2 * (T (1.0 / 120) + r2 * (T (-1.0 / 5040) + r2 * (T (1.0 / 362880)
                + r2 * (T (-1.0 / 39916800) + r2 * (T (1.0 / 6227020800) + r2 * T (-1.0 / 1307674368000))))))));
}

template <typename T>
inline T cosSeries (T r2) noexcept
{
    return T (1.0) + r2 * (T (-0.5) + r2 * (T (1.0 / 24) + r2 * (T (-1.0 / 720) + r2 * (T (1.0 / 40320) + r2 * (T (-1.0 / 3628800)
                + r2 * (T (1.0 / 479001600) + r2 * T (-1.0 / 87178291200)))))));
}

// e^r 2^k for |r| <= 0.35: the Taylor series of e^r to the 12th power (relative error below
// 2e-16), summed in a tree of powers of r rather than Horner's chain, for a short dependency path.
inline double expReducedTimesPowerOfTwo (double r, int k) noexcept
{
    constexpr double c2 = 1.0 / 2, c3 = 1.0 / 6, c4 = 1.0 / 24, c5 = 1.0 / 120, c6 = 1.0 / 720, c7 = 1.0 / 5040, c8 = 1.0 / 40320,
                     c9 = 1.0 / 362880, c10 = 1.0 / 3628800, c11 = 1.0 / 39916800, c12 = 1.0 / 479001600;
    const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const double low = (1.0 + r) + (c2 + c3 * r) * r2;
    const double middle = (c4 + c5 * r) + (c6 + c7 * r) * r2;
    const double high = (c8 + c9 * r) + (c10 + c11 * r) * r2 + c12 * r4;
    const double e = low + middle * r4 + high * r8;

    const std::uint64_t bits = static_cast<std::uint64_t> (k + 1023) << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return e * scale;
}

// e^x for |x| < 700: e^x = 2^k e^r with |r| <= ln 2 / 2, ln 2 split in two so that r is exact.
inline double expInline (double x) noexcept
{
    constexpr double log2e = 1.4426950408889634, ln2High = 0.693147180369123816490, ln2Low = 1.90821492927058770002e-10;
    const double scaled = x * log2e;
    const int k = static_cast<int> (scaled >= 0.0 ? scaled + 0.5 : scaled - 0.5);
    const double r = (x - k * ln2High) - k * ln2Low;
    return expReducedTimesPowerOfTwo (r, k);
}

// 2^x for |x| < 1000: 2^x = 2^k e^(f ln 2) with |f| <= 0.5.
inline double exp2Inline (double x) noexcept
{
    const int k = static_cast<int> (x >= 0.0 ? x + 0.5 : x - 0.5);
    const double r = (x - k) * 0.6931471805599453;
    return expReducedTimesPowerOfTwo (r, k);
}

// tan x for 0 <= x < pi / 2 to about 1e-15 relative: sine over cosine within pi / 4, or the
// cotangent of pi / 2 - x beyond.
inline double tanInline (double x) noexcept
{
    const bool beyond = x > 0.25 * piDouble;
    const double r = beyond ? 0.5 * piDouble - x : x;
    const double r2 = r * r;
    const double sine = sinSeries (r, r2);
    const double cosine = cosSeries (r2);
    return beyond ? cosine / sine : sine / cosine;
}

} // namespace wavecask
