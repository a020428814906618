/*
 * Wraps small vectors of floats, 32-bit integers and doubles in value types with one set of free
 * functions, then builds fast maths on top of them. The primitive layer is written twice under the
 * same names, once with intrinsics and once with arrays, and the code after the #endif uses just
 * those names, so it has a single source for both builds. Comparisons return masks rather than
 * bools, and select, zeroWhere and the bit operations turn the masks into per-lane choices without
 * branches. The chunk functions at the end carry whole buffers through the four-lane functions and
 * finish the remainder with the scalar ones. A change to a primitive in one branch needs the same
 * change in the other, or the two builds drift apart.
 */
#pragma once

#include "FastMath.h"
#include "Sse2.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Four float lanes (and two double lanes for phases): an SSE2 register where the target has
// SSE2 (every x86-64), plain arrays elsewhere. Each lane does exactly the arithmetic of the
// scalar code, so results do not depend on which is used, and the four-lane versions of the
// FastMath.h functions give what the scalar functions give, lane for lane.

namespace wavecask::lanes4
{

#if WAVECASK_SSE2
struct F4
{
    __m128 v;

    // Leaves the lanes uninitialised, so a default-made F4 must be filled before it is read, as
    // gatherTaps4 does with its four outputs.
    F4() noexcept = default;
    // Implicit on purpose of use: the functions below return an intrinsic's raw register and it
    // becomes an F4 here. The float constructor is explicit, so a plain number never turns into
    // four lanes unnoticed.
    F4 (__m128 x) noexcept : v (x) {}
    explicit F4 (float x) noexcept : v (_mm_set1_ps (x)) {}
};

// A type of its own, so that + and - on integer lanes pick the integer instructions and the
// overloads of toFloat and lane0 can tell the two kinds apart.
struct I4
{
    __m128i v;

    I4() noexcept = default;
    I4 (__m128i x) noexcept : v (x) {}
};

struct D2
{
    __m128d v;

    D2() noexcept = default;
    D2 (__m128d x) noexcept : v (x) {}
    explicit D2 (double x) noexcept : v (_mm_set1_pd (x)) {}
};

inline F4 splat (float x) noexcept { return _mm_set1_ps (x); }
inline F4 lanes (float a, float b, float c, float d) noexcept { return _mm_setr_ps (a, b, c, d); }
// Lanes 2 and 3 are zero, because _mm_set_ss clears the upper lanes of both inputs before they are
// interleaved: a b 0 0.
inline F4 lanes2 (float a, float b) noexcept { return _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b)); }
inline F4 load4 (const float* p) noexcept { return _mm_loadu_ps (p); }
inline void store4 (float* p, F4 a) noexcept { _mm_storeu_ps (p, a.v); }
// p must be 16-byte aligned, as the instruction faults otherwise; load4 takes any float address.
inline F4 loadAligned4 (const float* p) noexcept { return _mm_load_ps (p); }
inline void storeAligned4 (float* p, F4 a) noexcept { _mm_store_ps (p, a.v); }
// Reads just two floats, so it can be used at the very end of a buffer where load4 would run past
// it. Lanes 2 and 3 become zero, and p needs no 8-byte alignment in spite of the cast.
inline F4 load2 (const float* p) noexcept { return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))); }
inline void store2 (float* p, F4 a) noexcept { _mm_storel_pi (reinterpret_cast<__m64*> (p), a.v); }
inline void storeHigh2 (float* p, F4 a) noexcept { _mm_storeh_pi (reinterpret_cast<__m64*> (p), a.v); }
inline F4 interleaveLow (F4 a, F4 b) noexcept { return _mm_unpacklo_ps (a.v, b.v); }                        // a0 b0 a1 b1
inline F4 interleaveHigh (F4 a, F4 b) noexcept { return _mm_unpackhi_ps (a.v, b.v); }                       // a2 b2 a3 b3
inline F4 evenLanes (F4 a, F4 b) noexcept { return _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (2, 0, 2, 0)); } // a0 a2 b0 b2
inline F4 oddLanes (F4 a, F4 b) noexcept { return _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (3, 1, 3, 1)); }  // a1 a3 b1 b3
inline F4 keepLow2 (F4 a) noexcept { return _mm_movelh_ps (a.v, _mm_setzero_ps()); }                        // a0 a1 0 0
inline F4 highToLow (F4 a) noexcept { return _mm_movehl_ps (a.v, a.v); }                                    // a2 a3 a2 a3
inline F4 joinLowHalves (F4 a, F4 b) noexcept { return _mm_movelh_ps (a.v, b.v); }                          // a0 a1 b0 b1
inline void transpose (F4& r0, F4& r1, F4& r2, F4& r3) noexcept { _MM_TRANSPOSE4_PS (r0.v, r1.v, r2.v, r3.v); }
inline float lane0 (F4 a) noexcept { return _mm_cvtss_f32 (a.v); }
// The lane number is a run-time value, which a shuffle cannot take, so the register goes through
// memory. i must be 0 to 3.
inline float laneAt (F4 a, int i) noexcept
{
    alignas (16) float v[4];
    _mm_store_ps (v, a.v);
    return v[i];
}

inline F4 operator+ (F4 a, F4 b) noexcept { return _mm_add_ps (a.v, b.v); }
inline F4 operator- (F4 a, F4 b) noexcept { return _mm_sub_ps (a.v, b.v); }
inline F4 operator* (F4 a, F4 b) noexcept { return _mm_mul_ps (a.v, b.v); }
inline F4 operator/ (F4 a, F4 b) noexcept { return _mm_div_ps (a.v, b.v); }
// The operand order matters: when either lane is NaN the comparison fails and b is the result.
// tanh4 relies on a bound placed second to get a finite number.
inline F4 min4 (F4 a, F4 b) noexcept { return _mm_min_ps (a.v, b.v); } // a < b ? a : b
inline F4 max4 (F4 a, F4 b) noexcept { return _mm_max_ps (a.v, b.v); } // a > b ? a : b
inline F4 sqrt4 (F4 a) noexcept { return _mm_sqrt_ps (a.v); }
// -0.0f has the sign bit set and no other, so the AND leaves +0 or -0, ready to be OR-ed onto a
// magnitude.
inline F4 signBits (F4 a) noexcept { return _mm_and_ps (a.v, _mm_set1_ps (-0.0f)); }
inline F4 abs4 (F4 a) noexcept { return _mm_and_ps (a.v, _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF))); }
inline F4 orBits (F4 a, F4 b) noexcept { return _mm_or_ps (a.v, b.v); }
inline F4 andBits (F4 a, F4 b) noexcept { return _mm_and_ps (a.v, b.v); }
inline F4 xorBits (F4 a, F4 b) noexcept { return _mm_xor_ps (a.v, b.v); }

// Masks: all bits set in the lanes where the comparison holds.
inline F4 less (F4 a, F4 b) noexcept { return _mm_cmplt_ps (a.v, b.v); }
inline F4 greater (F4 a, F4 b) noexcept { return _mm_cmpgt_ps (a.v, b.v); }
inline F4 atLeast (F4 a, F4 b) noexcept { return _mm_cmpge_ps (a.v, b.v); }
inline F4 atMost (F4 a, F4 b) noexcept { return _mm_cmple_ps (a.v, b.v); }
inline F4 equal (F4 a, F4 b) noexcept { return _mm_cmpeq_ps (a.v, b.v); }
// A true lane becomes the integer -1, which is all bits set, the same pattern the comparisons
// give.
inline F4 laneMask (bool l0, bool l1, bool l2, bool l3) noexcept
{
    return _mm_castsi128_ps (_mm_setr_epi32 (l0 ? -1 : 0, l1 ? -1 : 0, l2 ? -1 : 0, l3 ? -1 : 0));
}
inline F4 lowHalfMask() noexcept { return _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0)); }
inline F4 highHalfMask() noexcept { return _mm_castsi128_ps (_mm_setr_epi32 (0, 0, -1, -1)); }
// The lanes of a where the mask is set, of b elsewhere.
inline F4 select (F4 mask, F4 a, F4 b) noexcept { return _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)); }
// andnot inverts its first operand, so a lane survives where the mask is clear and becomes +0
// where it is set.
inline F4 zeroWhere (F4 mask, F4 a) noexcept { return _mm_andnot_ps (mask.v, a.v); }
// movemask looks at the sign bit of each lane alone. That is enough for real masks, whose lanes
// are all ones or all zeros, but this is no test for nonzero numbers.
inline bool anyLane (F4 mask) noexcept { return _mm_movemask_ps (mask.v) != 0; }

// Drops the fraction towards zero: 1.9 gives 1 and -1.9 gives -1. Lanes must fit a 32-bit integer;
// one that does not comes out here as the smallest int.
inline I4 truncateToInt (F4 a) noexcept { return _mm_cvttps_epi32 (a.v); }
inline I4 roundToInt (F4 a) noexcept { return _mm_cvtps_epi32 (a.v); } // to the nearest, halves to even
inline F4 toFloat (I4 a) noexcept { return _mm_cvtepi32_ps (a.v); }
inline I4 splatInt (int x) noexcept { return _mm_set1_epi32 (x); }
inline I4 lanesInt (int a, int b, int c, int d) noexcept { return _mm_setr_epi32 (a, b, c, d); }
inline I4 operator+ (I4 a, I4 b) noexcept { return _mm_add_epi32 (a.v, b.v); }
inline I4 operator- (I4 a, I4 b) noexcept { return _mm_sub_epi32 (a.v, b.v); }
inline I4 operator& (I4 a, I4 b) noexcept { return _mm_and_si128 (a.v, b.v); }
// Moves an integer to where a float keeps its exponent (bits 23 to 30). With the bias of 127 added
// first, asFloat then reads the result as a power of two: 3 + 127 = 130 becomes 8.0.
inline I4 shiftLeft23 (I4 a) noexcept { return _mm_slli_epi32 (a.v, 23); }
inline I4 shiftRight23 (I4 a) noexcept { return _mm_srli_epi32 (a.v, 23); } // logical
inline F4 asFloat (I4 a) noexcept { return _mm_castsi128_ps (a.v); }
inline I4 asInt (F4 a) noexcept { return _mm_castps_si128 (a.v); }
inline void storeInts (int* p, I4 a) noexcept { _mm_store_si128 (reinterpret_cast<__m128i*> (p), a.v); } // p 16-byte aligned
inline int lane0 (I4 a) noexcept { return _mm_cvtsi128_si32 (a.v); }
// movemask_epi8 gives one bit per byte, sixteen in all, so 0xffff means that all four bytes of all
// four lanes matched.
inline bool allLanesEqual (I4 a, int x) noexcept { return _mm_movemask_epi8 (_mm_cmpeq_epi32 (a.v, _mm_set1_epi32 (x))) == 0xffff; }
inline bool anyLaneAbove (I4 a, int x) noexcept { return _mm_movemask_epi8 (_mm_cmpgt_epi32 (a.v, _mm_set1_epi32 (x))) != 0; }

inline D2 loadD (const double* p) noexcept { return _mm_loadu_pd (p); }
inline D2 splatD (double x) noexcept { return _mm_set1_pd (x); }
// The conversion to double is exact; lanes 2 and 3 are ignored, so the upper pair has to go
// through highToLow first.
inline D2 widen (F4 a) noexcept { return _mm_cvtps_pd (a.v); } // lanes 0 and 1
inline D2 operator+ (D2 a, D2 b) noexcept { return _mm_add_pd (a.v, b.v); }
inline D2 operator* (D2 a, D2 b) noexcept { return _mm_mul_pd (a.v, b.v); }
// x - floor(x) for 0 <= x < 2.
inline D2 wrapOnce (D2 a) noexcept
{
    // The comparison mask ANDed with 1.0 is 1.0 or 0.0, so one subtraction serves both cases: 1.25
    // gives 0.25, 0.75 stays, and exactly 1.0 gives 0. A value of 2 or more would still be 1 or
    // more afterwards.
    const __m128d one = _mm_set1_pd (1.0);
    return _mm_sub_pd (a.v, _mm_and_pd (_mm_cmpge_pd (a.v, one), one));
}
// Each conversion leaves its two floats in the low half of a register, and movelh joins the halves
// in the order lo0 lo1 hi0 hi1.
inline F4 toFloat (D2 lo, D2 hi) noexcept { return _mm_movelh_ps (_mm_cvtpd_ps (lo.v), _mm_cvtpd_ps (hi.v)); }
#else
struct F4
{
    float v[4];

    F4() noexcept = default;
    // The intrinsics version of F4 has no such constructor, so code meant for both builds makes
    // four different lanes with lanes().
    F4 (float a, float b, float c, float d) noexcept : v { a, b, c, d } {}
    explicit F4 (float x) noexcept : v { x, x, x, x } {}
};

struct I4
{
    std::int32_t v[4];

    I4() noexcept = default;
    I4 (std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) noexcept : v { a, b, c, d } {}
};

struct D2
{
    double v[2];

    D2() noexcept = default;
    D2 (double a, double b) noexcept : v { a, b } {}
    explicit D2 (double x) noexcept : v { x, x } {}
};

namespace detail
{
    // Takes the lane count from the size of the array, so the same loop serves the four lanes of
    // F4 and I4 and the two of D2.
    template <typename T, typename Op>
    inline T each (const T& a, const T& b, Op op) noexcept
    {
        T r {};
        for (size_t j = 0; j < sizeof (r.v) / sizeof (r.v[0]); ++j)
            r.v[j] = op (a.v[j], b.v[j]);
        return r;
    }
    // memcpy is the defined way to look at a float's bits; reading it through a cast pointer would
    // break the aliasing rules.
    inline std::uint32_t bitsOf (float x) noexcept
    {
        std::uint32_t b;
        std::memcpy (&b, &x, sizeof (b));
        return b;
    }
    inline float fromBits (std::uint32_t b) noexcept
    {
        float x;
        std::memcpy (&x, &b, sizeof (x));
        return x;
    }
    // All bits set is a NaN when read as a float, so a mask belongs in bit operations and select,
    // not in arithmetic or comparisons.
    inline float maskOf (bool c) noexcept { return fromBits (c ? 0xFFFFFFFFu : 0u); }
    inline F4 bitwise (F4 a, F4 b, std::uint32_t (*op) (std::uint32_t, std::uint32_t)) noexcept
    {
        F4 r {};
        for (int j = 0; j < 4; ++j)
            r.v[j] = fromBits (op (bitsOf (a.v[j]), bitsOf (b.v[j])));
        return r;
    }
} // namespace detail

inline F4 splat (float x) noexcept { return F4 (x); }
inline F4 lanes (float a, float b, float c, float d) noexcept { return { a, b, c, d }; }
inline F4 lanes2 (float a, float b) noexcept { return { a, b, 0.0f, 0.0f }; }
inline F4 load4 (const float* p) noexcept { return { p[0], p[1], p[2], p[3] }; }
inline void store4 (float* p, F4 a) noexcept { std::memcpy (p, a.v, sizeof (a.v)); }
// Works at any address in this branch, but callers must still keep p 16-byte aligned for the
// intrinsics version.
inline F4 loadAligned4 (const float* p) noexcept { return load4 (p); }
inline void storeAligned4 (float* p, F4 a) noexcept { store4 (p, a); }
inline F4 load2 (const float* p) noexcept { return { p[0], p[1], 0.0f, 0.0f }; }
inline void store2 (float* p, F4 a) noexcept { std::memcpy (p, a.v, 2 * sizeof (float)); }
inline void storeHigh2 (float* p, F4 a) noexcept { std::memcpy (p, a.v + 2, 2 * sizeof (float)); }
inline F4 interleaveLow (F4 a, F4 b) noexcept { return { a.v[0], b.v[0], a.v[1], b.v[1] }; }
inline F4 interleaveHigh (F4 a, F4 b) noexcept { return { a.v[2], b.v[2], a.v[3], b.v[3] }; }
inline F4 evenLanes (F4 a, F4 b) noexcept { return { a.v[0], a.v[2], b.v[0], b.v[2] }; }
inline F4 oddLanes (F4 a, F4 b) noexcept { return { a.v[1], a.v[3], b.v[1], b.v[3] }; }
inline F4 keepLow2 (F4 a) noexcept { return { a.v[0], a.v[1], 0.0f, 0.0f }; }
inline F4 highToLow (F4 a) noexcept { return { a.v[2], a.v[3], a.v[2], a.v[3] }; }
inline F4 joinLowHalves (F4 a, F4 b) noexcept { return { a.v[0], a.v[1], b.v[0], b.v[1] }; }
inline void transpose (F4& r0, F4& r1, F4& r2, F4& r3) noexcept
{
    // The rows are both input and output, so all four are copied before the first is overwritten.
    const F4 a = r0, b = r1, c = r2, d = r3;
    r0 = { a.v[0], b.v[0], c.v[0], d.v[0] };
    r1 = { a.v[1], b.v[1], c.v[1], d.v[1] };
    r2 = { a.v[2], b.v[2], c.v[2], d.v[2] };
    r3 = { a.v[3], b.v[3], c.v[3], d.v[3] };
}
inline float lane0 (F4 a) noexcept { return a.v[0]; }
inline float laneAt (F4 a, int i) noexcept { return a.v[i]; }

inline F4 operator+ (F4 a, F4 b) noexcept { return detail::each (a, b, [] (float x, float y) { return x + y; }); }
inline F4 operator- (F4 a, F4 b) noexcept { return detail::each (a, b, [] (float x, float y) { return x - y; }); }
inline F4 operator* (F4 a, F4 b) noexcept { return detail::each (a, b, [] (float x, float y) { return x * y; }); }
inline F4 operator/ (F4 a, F4 b) noexcept { return detail::each (a, b, [] (float x, float y) { return x / y; }); }
// Written out rather than with std::min, which returns its first argument when a NaN is involved;
// this form returns b, as the SSE2 instruction does.
inline F4 min4 (F4 a, F4 b) noexcept { return detail::each (a, b, [] (float x, float y) { return x < y ? x : y; }); }
inline F4 max4 (F4 a, F4 b) noexcept { return detail::each (a, b, [] (float x, float y) { return x > y ? x : y; }); }
inline F4 sqrt4 (F4 a) noexcept { return { std::sqrt (a.v[0]), std::sqrt (a.v[1]), std::sqrt (a.v[2]), std::sqrt (a.v[3]) }; }
inline F4 signBits (F4 a) noexcept { return detail::bitwise (a, splat (-0.0f), [] (std::uint32_t x, std::uint32_t y) { return x & y; }); }
inline F4 abs4 (F4 a) noexcept { return detail::bitwise (a, splat (-0.0f), [] (std::uint32_t x, std::uint32_t y) { return x & ~y; }); }
inline F4 orBits (F4 a, F4 b) noexcept { return detail::bitwise (a, b, [] (std::uint32_t x, std::uint32_t y) { return x | y; }); }
inline F4 andBits (F4 a, F4 b) noexcept { return detail::bitwise (a, b, [] (std::uint32_t x, std::uint32_t y) { return x & y; }); }
inline F4 xorBits (F4 a, F4 b) noexcept { return detail::bitwise (a, b, [] (std::uint32_t x, std::uint32_t y) { return x ^ y; }); }

inline F4 less (F4 a, F4 b) noexcept { return detail::each (a, b, [] (float x, float y) { return detail::maskOf (x < y); }); }
inline F4 greater (F4 a, F4 b) noexcept { return detail::each (a, b, [] (float x, float y) { return detail::maskOf (x > y); }); }
inline F4 atLeast (F4 a, F4 b) noexcept { return detail::each (a, b, [] (float x, float y) { return detail::maskOf (x >= y); }); }
inline F4 atMost (F4 a, F4 b) noexcept { return detail::each (a, b, [] (float x, float y) { return detail::maskOf (x <= y); }); }
inline F4 equal (F4 a, F4 b) noexcept { return detail::each (a, b, [] (float x, float y) { return detail::maskOf (x == y); }); }
inline F4 laneMask (bool l0, bool l1, bool l2, bool l3) noexcept
{
    return { detail::maskOf (l0), detail::maskOf (l1), detail::maskOf (l2), detail::maskOf (l3) };
}
inline F4 lowHalfMask() noexcept { return laneMask (true, true, false, false); }
inline F4 highHalfMask() noexcept { return laneMask (false, false, true, true); }
// Chooses whole lanes, whereas the intrinsics version merges bit by bit. The two agree as long as
// each mask lane is all ones or all zeros.
inline F4 select (F4 mask, F4 a, F4 b) noexcept
{
    F4 r {};
    for (int j = 0; j < 4; ++j)
        r.v[j] = detail::bitsOf (mask.v[j]) != 0 ? a.v[j] : b.v[j];
    return r;
}
inline F4 zeroWhere (F4 mask, F4 a) noexcept { return select (mask, splat (0.0f), a); }
inline bool anyLane (F4 mask) noexcept
{
    using detail::bitsOf;
    return (bitsOf (mask.v[0]) | bitsOf (mask.v[1]) | bitsOf (mask.v[2]) | bitsOf (mask.v[3])) != 0;
}

inline I4 truncateToInt (F4 a) noexcept
{
    return { static_cast<std::int32_t> (a.v[0]), static_cast<std::int32_t> (a.v[1]), static_cast<std::int32_t> (a.v[2]),
             static_cast<std::int32_t> (a.v[3]) };
}
// nearbyint follows the current rounding mode, as the SSE2 conversion does. In the default mode
// halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
inline I4 roundToInt (F4 a) noexcept
{
    return { static_cast<std::int32_t> (std::nearbyint (a.v[0])), static_cast<std::int32_t> (std::nearbyint (a.v[1])),
             static_cast<std::int32_t> (std::nearbyint (a.v[2])), static_cast<std::int32_t> (std::nearbyint (a.v[3])) };
}
inline F4 toFloat (I4 a) noexcept
{
    return { static_cast<float> (a.v[0]), static_cast<float> (a.v[1]), static_cast<float> (a.v[2]), static_cast<float> (a.v[3]) };
}
inline I4 splatInt (int x) noexcept { return { x, x, x, x }; }
inline I4 lanesInt (int a, int b, int c, int d) noexcept { return { a, b, c, d }; }
inline I4 operator+ (I4 a, I4 b) noexcept { return detail::each (a, b, [] (std::int32_t x, std::int32_t y) { return x + y; }); }
inline I4 operator- (I4 a, I4 b) noexcept { return detail::each (a, b, [] (std::int32_t x, std::int32_t y) { return x - y; }); }
inline I4 operator& (I4 a, I4 b) noexcept { return detail::each (a, b, [] (std::int32_t x, std::int32_t y) { return x & y; }); }
// The shift is done unsigned so that bits moving into or past the sign position are well defined.
inline I4 shiftLeft23 (I4 a) noexcept
{
    I4 r {};
    for (int j = 0; j < 4; ++j)
        r.v[j] = static_cast<std::int32_t> (static_cast<std::uint32_t> (a.v[j]) << 23);
    return r;
}
// Unsigned again, so zeros come in from the left. A signed shift could copy the sign bit down into
// the result.
inline I4 shiftRight23 (I4 a) noexcept
{
    I4 r {};
    for (int j = 0; j < 4; ++j)
        r.v[j] = static_cast<std::int32_t> (static_cast<std::uint32_t> (a.v[j]) >> 23);
    return r;
}
inline F4 asFloat (I4 a) noexcept
{
    F4 r {};
    for (int j = 0; j < 4; ++j)
        r.v[j] = detail::fromBits (static_cast<std::uint32_t> (a.v[j]));
    return r;
}
inline I4 asInt (F4 a) noexcept
{
    I4 r {};
    for (int j = 0; j < 4; ++j)
        r.v[j] = static_cast<std::int32_t> (detail::bitsOf (a.v[j]));
    return r;
}
inline void storeInts (int* p, I4 a) noexcept { std::memcpy (p, a.v, sizeof (a.v)); }
inline int lane0 (I4 a) noexcept { return a.v[0]; }
inline bool allLanesEqual (I4 a, int x) noexcept { return a.v[0] == x && a.v[1] == x && a.v[2] == x && a.v[3] == x; }
inline bool anyLaneAbove (I4 a, int x) noexcept { return a.v[0] > x || a.v[1] > x || a.v[2] > x || a.v[3] > x; }

inline D2 loadD (const double* p) noexcept { return { p[0], p[1] }; }
inline D2 splatD (double x) noexcept { return D2 (x); }
inline D2 widen (F4 a) noexcept { return { static_cast<double> (a.v[0]), static_cast<double> (a.v[1]) }; }
inline D2 operator+ (D2 a, D2 b) noexcept { return detail::each (a, b, [] (double x, double y) { return x + y; }); }
inline D2 operator* (D2 a, D2 b) noexcept { return detail::each (a, b, [] (double x, double y) { return x * y; }); }
// Subtracts 1 at most once per lane, so a phase plus an increment below 1 comes back into 0 to 1.
inline D2 wrapOnce (D2 a) noexcept { return { a.v[0] >= 1.0 ? a.v[0] - 1.0 : a.v[0], a.v[1] >= 1.0 ? a.v[1] - 1.0 : a.v[1] }; }
inline F4 toFloat (D2 lo, D2 hi) noexcept
{
    return { static_cast<float> (lo.v[0]), static_cast<float> (lo.v[1]), static_cast<float> (hi.v[0]), static_cast<float> (hi.v[1]) };
}
#endif

// The smallest of the four lanes (std::min in pairs).
inline float minLane (F4 a) noexcept
{
    // Going through memory keeps this independent of the register type, so one version serves both
    // builds.
    alignas (16) float v[4];
    store4 (v, a);
    return std::min (std::min (v[0], v[1]), std::min (v[2], v[3]));
}

//==============================================================================
// The FastMath.h functions and the shapers on four lanes.

// flushBelow on each lane.
inline F4 flushBelow4 (F4 a, float threshold) noexcept { return zeroWhere (less (abs4 (a), splat (threshold)), a); }

// log2Fast: log2(x) for positive, normal x.
inline F4 log2Fast4 (F4 x) noexcept
{
    const F4 one = splat (1.0f);
    const I4 bits = asInt (x);
    // The mask removes the sign bit, which the shift leaves just above the exponent, and 127 is
    // the exponent's bias. For 12.0 the field holds 130, giving 3. Zero ends up as -127 and a
    // negative number gives the logarithm of its magnitude.
    I4 exponent = (shiftRight23 (bits) & splatInt (0xff)) - splatInt (127);
    F4 m = orBits (asFloat (bits & splatInt (0x007fffff)), one); // the mantissa in [1, 2)
    // Halving mantissas above the square root of 2 keeps m between about 0.707 and 1.414, so u
    // below stays within about 0.172 of zero and five series terms suffice. For 12.0, m goes from
    // 1.5 to 0.75 and the exponent from 3 to 4.
    const F4 above = greater (m, splat (1.41421356f));
    m = select (above, m * splat (0.5f), m);
    exponent = exponent - asInt (above); // the mask is -1 where the mantissa was halved
    const F4 u = (m - one) / (m + one);
    const F4 u2 = u * u;
    // ln(m) = 2u (1 + u^2/3 + u^4/5 + u^6/7 + u^8/9), evaluated from the innermost term outwards.
    // For m = 0.75, u is -0.1429 and lnM about -0.2877.
    const F4 series = one + u2 * (splat (0.333333333f) + u2 * (splat (0.2f) + u2 * (splat (0.142857143f) + u2 * splat (0.111111111f))));
    const F4 lnM = splat (2.0f) * u * series;
    // 1.4427 is 1 / ln 2. For 12.0 this adds -0.4150 to 4, giving 3.5850. A power of two has u = 0
    // and comes out exact.
    return toFloat (exponent) + lnM * splat (1.44269504088896f);
}

// sinCycles: sin(2 pi p) for 0 <= p <= 1.
inline F4 sinCycles4 (F4 p) noexcept
{
    const F4 one = splat (1.0f), half = splat (0.5f);
    // Counts in half cycles from here on, so the result wanted is sin(pi v) with v from 0 to 2.
    F4 v = splat (2.0f) * p;
    v = select (greater (v, one), v - splat (2.0f), v);
    // Folds v into -0.5 to 0.5, the quarter waves around zero, by the symmetry sin(pi v) = sin(pi
    // (1 - v)). For p = 0.4, v = 0.8 folds to 0.2. For p = 0.6, v = 1.2 has become -0.8 and folds
    // to -0.2, so the two results have opposite signs.
    v = select (greater (v, half), one - v, select (less (v, splat (-0.5f)), splat (-1.0f) - v, v));
    return sinPiSeries (v);
}

// cosCycles: cos(2 pi p) for 0 <= p <= 1.
inline F4 cosCycles4 (F4 p) noexcept
{
    // Cosine is sine a quarter cycle ahead. q can reach 1.25, beyond what sinCycles4 accepts,
    // hence the wrap: p = 0.9 gives 1.15 and then 0.15.
    const F4 q = p + splat (0.25f);
    return sinCycles4 (select (greater (q, splat (1.0f)), q - splat (1.0f), q));
}

// The triangle wave of Lfo: 1 - 4 |p - 0.5|.
inline F4 triangle4 (F4 p) noexcept { return splat (1.0f) - splat (4.0f) * abs4 (p - splat (0.5f)); }

// exp2Fast: 2^x for -126 < x < 127.
inline F4 exp2Fast4 (F4 x) noexcept
{
    // x + 0.5 with the sign of x truncates to the nearest integer, as x +- 0.5 does there.
    const I4 n = truncateToInt (x + orBits (splat (0.5f), signBits (x)));
    // What is left after rounding lies within half a unit of zero, where a short series is
    // accurate. For x = 3.7, n is 4 and f is -0.3.
    const F4 f = x - toFloat (n);
    // 2^x = 2^f * 2^n, with 2^n built directly in the exponent bits: 0.8123 * 16 = 12.996 for x =
    // 3.7. n + 127 has to stay within 1 to 254, which is where the limits on x come from.
    return exp2Series (f) * asFloat (shiftLeft23 (n + splatInt (127)));
}

namespace detail
{
    // exp2Fast4 for 0 <= x < 127, where rounding to the nearest integer needs no sign.
    inline F4 exp2NonNegative4 (F4 x) noexcept
    {
        const I4 n = truncateToInt (x + splat (0.5f));
        const F4 f = x - toFloat (n);
        return exp2Series (f) * asFloat (shiftLeft23 (n + splatInt (127)));
    }
} // namespace detail

// tanhInline: every piece is computed and the lane's own picked, so lanes that take
// different pieces cost no mispredicted branches.
inline F4 tanh4 (F4 x) noexcept
{
    // tanh is odd, so the work is done on the magnitude and the sign is put back at the end.
    const F4 a = abs4 (x);
    const F4 nearZero = tanhSeries (a);
    // Lanes from 9 on take 1 below; holding their exponent at 18 keeps the scale bits sane.
    constexpr float log2e = 1.44269504088896f;
    // e is exp(2a), written as a power of two. The cap gives an exponent of at most about 26, well
    // inside the range of exp2NonNegative4.
    const F4 e = detail::exp2NonNegative4 (min4 (splat (2.0f) * a, splat (18.0f)) * splat (log2e));
    // tanh(a) = 1 - 2 / (exp(2a) + 1); for a = 1 this is 1 - 2 / 8.389 = 0.7616. Near zero it
    // subtracts two almost equal numbers and loses digits, which is why lanes below 0.125 take the
    // series instead.
    const F4 middle = splat (1.0f) - splat (2.0f) / (e + splat (1.0f));
    // At 9 the true value is about 3e-8 short of 1, less than one float step, so the constant
    // joins on without an audible jump. A NaN lane fails both comparisons and takes the 1 as well.
    const F4 t = select (less (a, splat (0.125f)), nearZero, select (less (a, splat (9.0f)), middle, splat (1.0f)));
    // Negated where x < 0 (not at -0), as tanhInline does.
    return xorBits (t, andBits (less (x, splat (0.0f)), splat (-0.0f)));
}

// softLimit (Shapers.h) with the tanh above.
inline F4 softLimit4 (F4 x, float threshold, float ceiling) noexcept
{
    const F4 m = abs4 (x);
    const F4 over = greater (m, splat (threshold));
    // With no lane over the threshold the input is returned untouched and the division and tanh
    // are skipped.
    if (! anyLane (over))
        return x;
    const float span = ceiling - threshold;
    // The curve leaves the threshold with a slope of 1 and approaches the ceiling. With threshold
    // 0.5 and ceiling 1, an input of -1.5 has m = 1.5, so tanh(2) = 0.964 gives 0.982, and the
    // sign makes it -0.982.
    const F4 limited = splat (threshold) + splat (span) * tanh4 ((m - splat (threshold)) / splat (span));
    // OR can set the sign because limited is positive in the lanes that are used. Lanes at or
    // below the threshold also got a value, from a negative or zero tanh argument, but it is
    // dropped here.
    return select (over, orBits (limited, signBits (x)), x);
}

//==============================================================================
// Whole chunks: out[i] = f (in[i]) for n samples, four at a time where SSE2 is there and
// the scalar function for the rest. Lane for lane the same, so the output does not depend
// on where a chunk starts.
template <typename Scalar, typename Lanes>
inline void mapChunk (const float* in, float* out, size_t n, Scalar scalar, [[maybe_unused]] Lanes fourLanes) noexcept
{
    // Shared by both loops, so the scalar one carries on where the vector one stopped: with n =
    // 10, samples 0 to 7 go four at a time and 8 and 9 singly.
    size_t i = 0;
#if WAVECASK_SSE2
    // Testing i + 4 <= n rather than i <= n - 4 matters, since n is unsigned and n - 4 would wrap
    // round for a chunk shorter than four. Each block is loaded before it is stored, so out may be
    // the same buffer as in.
    for (; i + 4 <= n; i += 4)
        store4 (out + i, fourLanes (load4 (in + i)));
#endif
    for (; i < n; ++i)
        out[i] = scalar (in[i]);
}

// The inputs must be phases from 0 to 1, as sinCycles4 folds once and does not wrap. Passing
// lambdas gives mapChunk a type of its own for each function, so the calls can be inlined into its
// loops.
inline void sinCyclesChunk (const float* in, float* out, size_t n) noexcept
{
    mapChunk (in, out, n, [] (float x) { return sinCycles (x); }, [] (F4 x) { return sinCycles4 (x); });
}

inline void cosCyclesChunk (const float* in, float* out, size_t n) noexcept
{
    mapChunk (in, out, n, [] (float x) { return cosCycles (x); }, [] (F4 x) { return cosCycles4 (x); });
}

// Inputs must stay inside the range of exp2Fast4, since nothing here clamps them.
inline void exp2FastChunk (const float* in, float* out, size_t n) noexcept
{
    mapChunk (in, out, n, [] (float x) { return exp2Fast (x); }, [] (F4 x) { return exp2Fast4 (x); });
}

inline void tanhInlineChunk (const float* in, float* out, size_t n) noexcept
{
    mapChunk (in, out, n, [] (float x) { return tanhInline (x); }, [] (F4 x) { return tanh4 (x); });
}

// Square roots are correctly rounded both in SSE2 and in IEEE scalar code, so the vector part and
// the remainder agree exactly. Negative inputs give NaN.
inline void sqrtChunk (const float* in, float* out, size_t n) noexcept
{
    mapChunk (in, out, n, [] (float x) { return std::sqrt (x); }, [] (F4 x) { return sqrt4 (x); });
}

// Two channels as stereo pairs: pairs[2i] = left[i], pairs[2i + 1] = right[i].
inline void interleavePairs (const float* left, const float* right, float* pairs, int n) noexcept
{
    // No #if is needed here, as the lane functions used exist in both builds. pairs needs room for
    // 2n floats and must not overlap the inputs, because it fills twice as fast as they are read.
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const F4 l = load4 (left + i), r = load4 (right + i);
        // Four samples make eight floats: l0 r0 l1 r1 go to the first half and l2 r2 l3 r3 to the
        // second, four floats further on.
        store4 (pairs + 2 * i, interleaveLow (l, r));
        store4 (pairs + 2 * i + 4, interleaveHigh (l, r));
    }
    // Handles the last one to three samples, or the whole run when n is below four.
    for (; i < n; ++i)
    {
        pairs[2 * i] = left[i];
        pairs[2 * i + 1] = right[i];
    }
}

} // namespace wavecask::lanes4
