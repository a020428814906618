#include "VibratoEngine.h"

#include "SvfLowpass.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define WAVECASK_VIBRATO_SSE2 1
#else
#define WAVECASK_VIBRATO_SSE2 0
#endif

namespace wavecask
{

namespace
{
    constexpr int cleanType = 0;
    constexpr int tapeType = 1;
    constexpr int bbdType = 2;

    // Mode code digits: type * 10 + shape digit.
    constexpr int typeDigitScale = 10;
    constexpr int sineDigit = 0;
    constexpr int triangleDigit = 1;
    constexpr int randomDigit = 5;

    constexpr double maxDelaySeconds = 0.15;
    constexpr int delayCapacityHeadroom = 16;
    constexpr double baseDelaySeconds = 0.001;
    constexpr long minBaseDelaySamples = 3; // a sample of margin above the cubic read's minimum
    constexpr float minDelaySamples = 2.0f; // the cubic read's newest tap is one sample old
    constexpr float maxExcursionSeconds = 0.06f;

    constexpr double smoothingSeconds = 0.02;
    constexpr float fadeSeconds = 0.005f;
    // Limits how fast the read head may travel when an excursion changes.
    constexpr float excursionSlewSamples = 0.015f;

    constexpr float minRateHz = 0.1f;
    constexpr float maxRateHz = 14.0f;
    constexpr float minEffectiveRateHz = 0.01f;
    constexpr float maxDepthCents = 100.0f;
    constexpr float centsPerOctave = 1200.0f;

    // Peak slope of one cycle of each sweep shape, per unit amplitude and cycle.
    constexpr float sineShapeConstant = twoPi;
    constexpr float triangleShapeConstant = 4.0f;
    constexpr float randomShapeConstant = pi;

    // Wander and flutter: their depths are pitch deviations at a nominal rate.
    constexpr float tapeWanderCents = 18.0f;
    constexpr float tapeWanderHz = 0.55f;
    constexpr float tapeFlutterCents = 6.0f;
    constexpr float flutterSlowHz = 7.3f;
    constexpr float flutterFastHz = 11.7f;
    constexpr float flutterMeanHz = 0.5f * (flutterSlowHz + flutterFastHz);
    constexpr double flutterFastStartPhase = 0.37;
    constexpr float flutterGainHz = 0.7f;
    constexpr float flutterPairMix = 0.5f; // the two tones averaged, so the pair peaks at 1
    constexpr float wanderCents = 15.0f;
    constexpr float wanderHz = 0.9f;

    // Tape wow: the sweep's gain wanders over 0.6..0.8 and its centre by +-0.2.
    constexpr float wowGainRateRatio = 0.5f;
    constexpr float wowGainCentre = 0.7f;
    constexpr float wowGainSpread = 0.1f;
    constexpr float wowOffsetRateRatio = 0.6f;
    constexpr float wowOffsetSpread = 0.2f;
    constexpr float flutterGainCentre = 0.75f;
    constexpr float flutterGainSpread = 0.25f;

    constexpr std::uint32_t randomLeftSeed = 0x1234u;
    constexpr std::uint32_t randomRightSeed = 0x8765u;
    constexpr std::uint32_t wowOffsetSeed = 0x2468u;
    constexpr std::uint32_t wowGainSeed = 0x4242u;
    constexpr std::uint32_t driftLeftSeed = 0x1357u;
    constexpr std::uint32_t driftRightSeed = 0x9753u;
    constexpr std::uint32_t flutterGainSeed = 0x5555u;

    constexpr int toneUpdateInterval = 32;
    constexpr float toneBypassBelow = 0.999f;
    constexpr float bbdToneLowestHz = 2000.0f;
    constexpr float bbdToneRange = 5.0f;
    constexpr float toneLowestHz = 1500.0f;
    constexpr float toneRange = 13.333f;
    constexpr float maxCutoffRatio = 0.45f;

    // The bucket brigade's input stage: mostly linear with a soft tanh share.
    constexpr float bbdLinearShare = 0.75f;
    constexpr float bbdSaturatedShare = 0.25f;
    constexpr float flushThreshold = 1.0e-15f;

    // The three samples after the end of each line repeat its first three.
    constexpr int lineGuard = 3;
    constexpr int chunkSamples = 64;

    // Delay slope that bends the pitch up and down by the given cents: a read head
    // moving at slope s plays at 1 - s times the pitch, so (e - 1/e) / 2 spreads the
    // deviation evenly around the unmodulated pitch.
    float pitchSwing (float cents) noexcept
    {
        const float e = std::exp2 (cents / centsPerOctave);
        return 0.5f * (e - 1.0f / e);
    }

    // A slow one-pole in float stalls short of its target: a few hundred ulps away the
    // step rounds to nothing, before the snap distance is reached (a 20 ms glide at 48 kHz
    // stalls about 6e-5 of the value away). Landing on the target once a step no longer
    // moves the value lets rates, width and excursions settle exactly. A settled smoother
    // is left alone, since stepping it changes nothing. Returns whether the value moved.
    bool glide (ParamSmoother& smoother, float pole) noexcept
    {
        const float before = smoother.value;
        if (before == smoother.target)
            return false;
        smoother.step (pole, SnapRule::relative);
        if (smoother.value == before)
            smoother.value = smoother.target;
        return true;
    }

    void slew (SlewSmoother& smoother, float coefficient) noexcept
    {
        const float before = smoother.value;
        if (before == smoother.target)
            return;
        smoother.step (coefficient, excursionSlewSamples);
        if (smoother.value == before)
            smoother.value = smoother.target;
    }

    //==============================================================================
// Four float lanes (and two double lanes for the LFO phases): SSE2, which every x86-64
// processor has, or plain arrays elsewhere. Each lane does exactly the arithmetic the
// scalar code would, so results do not depend on which is used.
#if WAVECASK_VIBRATO_SSE2
struct F4
{
    __m128 v;
};
struct I4
{
    __m128i v;
};
struct D2
{
    __m128d v;
};

inline F4 splat (float x) noexcept { return {_mm_set1_ps (x)}; }
inline F4 lanes (float a, float b, float c, float d) noexcept { return {_mm_setr_ps (a, b, c, d)}; }
inline F4 lanes2 (float a, float b) noexcept { return {_mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b))}; }
inline F4 load4 (const float* p) noexcept { return {_mm_loadu_ps (p)}; }
inline void store4 (float* p, F4 a) noexcept { _mm_storeu_ps (p, a.v); }
inline F4 load2 (const float* p) noexcept { return {_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p)))}; }
inline void store2 (float* p, F4 a) noexcept { _mm_storel_pi (reinterpret_cast<__m64*> (p), a.v); }
inline F4 interleaveLow (F4 a, F4 b) noexcept { return {_mm_unpacklo_ps (a.v, b.v)}; }  // a0 b0 a1 b1
inline F4 interleaveHigh (F4 a, F4 b) noexcept { return {_mm_unpackhi_ps (a.v, b.v)}; } // a2 b2 a3 b3
inline F4 evenLanes (F4 a, F4 b) noexcept { return {_mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (2, 0, 2, 0))}; } // a0 a2 b0 b2
inline F4 oddLanes (F4 a, F4 b) noexcept { return {_mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (3, 1, 3, 1))}; }  // a1 a3 b1 b3
inline F4 operator+ (F4 a, F4 b) noexcept { return {_mm_add_ps (a.v, b.v)}; }
inline F4 operator- (F4 a, F4 b) noexcept { return {_mm_sub_ps (a.v, b.v)}; }
inline F4 operator* (F4 a, F4 b) noexcept { return {_mm_mul_ps (a.v, b.v)}; }
inline F4 operator/ (F4 a, F4 b) noexcept { return {_mm_div_ps (a.v, b.v)}; }
inline F4 min4 (F4 a, F4 b) noexcept { return {_mm_min_ps (a.v, b.v)}; }
inline F4 max4 (F4 a, F4 b) noexcept { return {_mm_max_ps (a.v, b.v)}; }
inline F4 signBits (F4 a) noexcept { return {_mm_and_ps (a.v, _mm_set1_ps (-0.0f))}; }
inline F4 abs4 (F4 a) noexcept { return {_mm_and_ps (a.v, _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF)))}; }
inline F4 orBits (F4 a, F4 b) noexcept { return {_mm_or_ps (a.v, b.v)}; }
inline F4 less (F4 a, F4 b) noexcept { return {_mm_cmplt_ps (a.v, b.v)}; }
inline F4 greater (F4 a, F4 b) noexcept { return {_mm_cmpgt_ps (a.v, b.v)}; }
inline F4 equal (F4 a, F4 b) noexcept { return {_mm_cmpeq_ps (a.v, b.v)}; }
inline F4 select (F4 mask, F4 a, F4 b) noexcept { return {_mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v))}; }
inline F4 zeroWhere (F4 mask, F4 a) noexcept { return {_mm_andnot_ps (mask.v, a.v)}; }
inline F4 joinLowHalves (F4 a, F4 b) noexcept { return {_mm_movelh_ps (a.v, b.v)}; } // a0 a1 b0 b1
inline void transpose (F4& r0, F4& r1, F4& r2, F4& r3) noexcept { _MM_TRANSPOSE4_PS (r0.v, r1.v, r2.v, r3.v); }

inline I4 truncateToInt (F4 a) noexcept { return {_mm_cvttps_epi32 (a.v)}; }
inline F4 toFloat (I4 a) noexcept { return {_mm_cvtepi32_ps (a.v)}; }
inline I4 splatInt (int x) noexcept { return {_mm_set1_epi32 (x)}; }
inline I4 operator- (I4 a, I4 b) noexcept { return {_mm_sub_epi32 (a.v, b.v)}; }
inline I4 operator+ (I4 a, I4 b) noexcept { return {_mm_add_epi32 (a.v, b.v)}; }
inline I4 operator& (I4 a, I4 b) noexcept { return {_mm_and_si128 (a.v, b.v)}; }
inline I4 lanesInt (int a, int b, int c, int d) noexcept { return {_mm_setr_epi32 (a, b, c, d)}; }
inline I4 shiftLeft23 (I4 a) noexcept { return {_mm_slli_epi32 (a.v, 23)}; }
inline F4 asFloat (I4 a) noexcept { return {_mm_castsi128_ps (a.v)}; }
inline void storeInts (int* p, I4 a) noexcept { _mm_store_si128 (reinterpret_cast<__m128i*> (p), a.v); }

inline D2 loadD (const double* p) noexcept { return {_mm_loadu_pd (p)}; }
inline D2 widen (F4 a) noexcept { return {_mm_cvtps_pd (a.v)}; } // lanes 0 and 1
inline D2 operator+ (D2 a, D2 b) noexcept { return {_mm_add_pd (a.v, b.v)}; }
// x - floor(x) for 0 <= x < 2.
inline D2 wrapOnce (D2 a) noexcept
{
    const __m128d one = _mm_set1_pd (1.0);
    return {_mm_sub_pd (a.v, _mm_and_pd (_mm_cmpge_pd (a.v, one), one))};
}
inline F4 toFloat (D2 lo, D2 hi) noexcept { return {_mm_movelh_ps (_mm_cvtpd_ps (lo.v), _mm_cvtpd_ps (hi.v))}; }
#else
struct F4
{
    float v[4];
};
struct I4
{
    std::int32_t v[4];
};
struct D2
{
    double v[2];
};

template<typename T, typename Op>
inline T each (const T& a, const T& b, Op op) noexcept
{
    T r{};
    for (size_t j = 0; j < sizeof (r.v) / sizeof (r.v[0]); ++j)
        r.v[j] = op (a.v[j], b.v[j]);
    return r;
}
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
inline float maskOf (bool c) noexcept { return fromBits (c ? 0xFFFFFFFFu : 0u); }

inline F4 splat (float x) noexcept { return {{x, x, x, x}}; }
inline F4 lanes (float a, float b, float c, float d) noexcept { return {{a, b, c, d}}; }
inline F4 lanes2 (float a, float b) noexcept { return {{a, b, 0.0f, 0.0f}}; }
inline F4 load4 (const float* p) noexcept { return {{p[0], p[1], p[2], p[3]}}; }
inline void store4 (float* p, F4 a) noexcept { std::memcpy (p, a.v, sizeof (a.v)); }
inline F4 load2 (const float* p) noexcept { return {{p[0], p[1], 0.0f, 0.0f}}; }
inline void store2 (float* p, F4 a) noexcept { std::memcpy (p, a.v, 2 * sizeof (float)); }
inline F4 interleaveLow (F4 a, F4 b) noexcept { return {{a.v[0], b.v[0], a.v[1], b.v[1]}}; }
inline F4 interleaveHigh (F4 a, F4 b) noexcept { return {{a.v[2], b.v[2], a.v[3], b.v[3]}}; }
inline F4 evenLanes (F4 a, F4 b) noexcept { return {{a.v[0], a.v[2], b.v[0], b.v[2]}}; }
inline F4 oddLanes (F4 a, F4 b) noexcept { return {{a.v[1], a.v[3], b.v[1], b.v[3]}}; }
inline F4 operator+ (F4 a, F4 b) noexcept { return each (a, b, [] (float x, float y) { return x + y; }); }
inline F4 operator- (F4 a, F4 b) noexcept { return each (a, b, [] (float x, float y) { return x - y; }); }
inline F4 operator* (F4 a, F4 b) noexcept { return each (a, b, [] (float x, float y) { return x * y; }); }
inline F4 operator/ (F4 a, F4 b) noexcept { return each (a, b, [] (float x, float y) { return x / y; }); }
inline F4 min4 (F4 a, F4 b) noexcept { return each (a, b, [] (float x, float y) { return x < y ? x : y; }); }
inline F4 max4 (F4 a, F4 b) noexcept { return each (a, b, [] (float x, float y) { return x > y ? x : y; }); }
inline F4 bitwise (F4 a, F4 b, std::uint32_t (*op) (std::uint32_t, std::uint32_t)) noexcept
{
    F4 r{};
    for (int j = 0; j < 4; ++j)
        r.v[j] = fromBits (op (bitsOf (a.v[j]), bitsOf (b.v[j])));
    return r;
}
inline F4 signBits (F4 a) noexcept { return bitwise (a, splat (-0.0f), [] (std::uint32_t x, std::uint32_t y) { return x & y; }); }
inline F4 abs4 (F4 a) noexcept { return bitwise (a, splat (-0.0f), [] (std::uint32_t x, std::uint32_t y) { return x & ~y; }); }
inline F4 orBits (F4 a, F4 b) noexcept { return bitwise (a, b, [] (std::uint32_t x, std::uint32_t y) { return x | y; }); }
inline F4 less (F4 a, F4 b) noexcept { return each (a, b, [] (float x, float y) { return maskOf (x < y); }); }
inline F4 greater (F4 a, F4 b) noexcept { return each (a, b, [] (float x, float y) { return maskOf (x > y); }); }
inline F4 equal (F4 a, F4 b) noexcept { return each (a, b, [] (float x, float y) { return maskOf (x == y); }); }
inline F4 select (F4 mask, F4 a, F4 b) noexcept
{
    F4 r{};
    for (int j = 0; j < 4; ++j)
        r.v[j] = bitsOf (mask.v[j]) != 0 ? a.v[j] : b.v[j];
    return r;
}
inline F4 zeroWhere (F4 mask, F4 a) noexcept { return select (mask, splat (0.0f), a); }
inline F4 joinLowHalves (F4 a, F4 b) noexcept { return {{a.v[0], a.v[1], b.v[0], b.v[1]}}; }
inline void transpose (F4& r0, F4& r1, F4& r2, F4& r3) noexcept
{
    const F4 a = r0, b = r1, c = r2, d = r3;
    for (int j = 0; j < 4; ++j)
    {
        r0.v[j] = j == 0 ? a.v[0] : j == 1 ? b.v[0] : j == 2 ? c.v[0] : d.v[0];
        r1.v[j] = j == 0 ? a.v[1] : j == 1 ? b.v[1] : j == 2 ? c.v[1] : d.v[1];
        r2.v[j] = j == 0 ? a.v[2] : j == 1 ? b.v[2] : j == 2 ? c.v[2] : d.v[2];
        r3.v[j] = j == 0 ? a.v[3] : j == 1 ? b.v[3] : j == 2 ? c.v[3] : d.v[3];
    }
}

inline I4 truncateToInt (F4 a) noexcept
{
    return {{static_cast<std::int32_t> (a.v[0]), static_cast<std::int32_t> (a.v[1]), static_cast<std::int32_t> (a.v[2]),
             static_cast<std::int32_t> (a.v[3])}};
}
inline F4 toFloat (I4 a) noexcept
{
    return {{static_cast<float> (a.v[0]), static_cast<float> (a.v[1]), static_cast<float> (a.v[2]), static_cast<float> (a.v[3])}};
}
inline I4 splatInt (int x) noexcept { return {{x, x, x, x}}; }
inline I4 lanesInt (int a, int b, int c, int d) noexcept { return {{a, b, c, d}}; }
inline I4 operator- (I4 a, I4 b) noexcept { return each (a, b, [] (std::int32_t x, std::int32_t y) { return x - y; }); }
inline I4 operator+ (I4 a, I4 b) noexcept { return each (a, b, [] (std::int32_t x, std::int32_t y) { return x + y; }); }
inline I4 operator& (I4 a, I4 b) noexcept { return each (a, b, [] (std::int32_t x, std::int32_t y) { return x & y; }); }
inline I4 shiftLeft23 (I4 a) noexcept
{
    I4 r{};
    for (int j = 0; j < 4; ++j)
        r.v[j] = static_cast<std::int32_t> (static_cast<std::uint32_t> (a.v[j]) << 23);
    return r;
}
inline F4 asFloat (I4 a) noexcept
{
    F4 r{};
    for (int j = 0; j < 4; ++j)
        r.v[j] = fromBits (static_cast<std::uint32_t> (a.v[j]));
    return r;
}
inline void storeInts (int* p, I4 a) noexcept { std::memcpy (p, a.v, sizeof (a.v)); }

inline D2 loadD (const double* p) noexcept { return {{p[0], p[1]}}; }
inline D2 widen (F4 a) noexcept { return {{static_cast<double> (a.v[0]), static_cast<double> (a.v[1])}}; }
inline D2 operator+ (D2 a, D2 b) noexcept { return each (a, b, [] (double x, double y) { return x + y; }); }
inline D2 wrapOnce (D2 a) noexcept { return {{a.v[0] >= 1.0 ? a.v[0] - 1.0 : a.v[0], a.v[1] >= 1.0 ? a.v[1] - 1.0 : a.v[1]}}; }
inline F4 toFloat (D2 lo, D2 hi) noexcept
{
    return {{static_cast<float> (lo.v[0]), static_cast<float> (lo.v[1]), static_cast<float> (hi.v[0]), static_cast<float> (hi.v[1])}};
}
#endif

inline F4 flushSmall (F4 a) noexcept { return zeroWhere (less (abs4 (a), splat (flushThreshold)), a); }

// sinCycles (FastMath.h) on four lanes: sin(2 pi p) for 0 <= p <= 1.
inline F4 sinCycles4 (F4 p) noexcept
{
    const F4 one = splat (1.0f), half = splat (0.5f);
    F4 v = splat (2.0f) * p;
    v = select (greater (v, one), v - splat (2.0f), v);
    v = select (greater (v, half), one - v, select (less (v, splat (-0.5f)), splat (-1.0f) - v, v));
    const F4 v2 = v * v;
    return v * (splat (3.14159265358979f)
                + v2 * (splat (-5.16771278004997f)
                        + v2 * (splat (2.55016403987735f)
                                + v2 * (splat (-0.599264529320792f) + v2 * (splat (0.0821458866111282f) + v2 * splat (-0.00737043094571435f))))));
}

// cosCycles (FastMath.h) on four lanes: cos(2 pi p) for 0 <= p <= 1.
inline F4 cosCycles4 (F4 p) noexcept
{
    const F4 q = p + splat (0.25f);
    return sinCycles4 (select (greater (q, splat (1.0f)), q - splat (1.0f), q));
}

inline F4 triangle4 (F4 p) noexcept { return splat (1.0f) - splat (4.0f) * abs4 (p - splat (0.5f)); }

// exp2Fast (FastMath.h) on four lanes, for 0 <= x < 127.
inline F4 exp2Positive4 (F4 x) noexcept
{
    const I4 n = truncateToInt (x + splat (0.5f));
    const F4 f = x - toFloat (n);
    const F4 mantissa =
        splat (1.0f)
        + f * (splat (0.693147180559945f)
               + f * (splat (0.240226506959101f)
                      + f * (splat (0.0555041086648216f)
                             + f * (splat (0.00961812910762848f)
                                    + f * (splat (0.00133335581464284f) + f * (splat (0.000154035303933816f) + f * splat (1.52527338040598e-05f)))))));
    return mantissa * asFloat (shiftLeft23 (n + splatInt (127)));
}

// tanhFast (FastMath.h) on four lanes.
inline F4 tanh4 (F4 x) noexcept
{
    const F4 a = abs4 (x);
    const F4 a2 = a * a;
    const F4 nearZero =
        a * (splat (1.0f) + a2 * (splat (-0.333333333333333f) + a2 * (splat (0.133333333333333f) + a2 * (splat (-0.053968253968254f) + a2 * splat (0.0218694885361552f)))));
    constexpr float log2e = 1.44269504088896f;
    const F4 e = exp2Positive4 (min4 (splat (2.0f) * a, splat (18.0f)) * splat (log2e));
    const F4 middle = splat (1.0f) - splat (2.0f) / (e + splat (1.0f));
    const F4 t = select (less (a, splat (0.125f)), nearZero, select (less (a, splat (9.0f)), middle, splat (1.0f)));
    return orBits (t, signBits (x));
}


    // SmoothRandom::next without the output: the state moves exactly as there, and the
    // output is worked out from it four samples at a time where it is used.
    inline void advanceRandom (SmoothRandom& r, float rate, float sampleRate) noexcept
    {
        r.phase += r.increment;
        if (r.phase >= 1.0f)
        {
            r.previous = r.target;
            r.phase -= 1.0f;
            Lcg draw { r.random.seed };
            draw.step();
            r.target = draw.bipolar();
            r.random.doubleStep();
            const float increment = (0.7f + 0.6f * r.random.unipolar()) * rate / sampleRate;
            r.increment = increment > 1.0e-6f ? increment : 1.0e-6f;
        }
    }

    // A source's state per sample, for its output four samples at a time.
    struct RandomTrack
    {
        alignas (16) float phase[chunkSamples];
        alignas (16) float previous[chunkSamples];
        alignas (16) float target[chunkSamples];

        void record (const SmoothRandom& r, int m) noexcept
        {
            phase[m] = r.phase;
            previous[m] = r.previous;
            target[m] = r.target;
        }

        void repeatLast (int n, int n4) noexcept
        {
            for (int m = n; m < n4; ++m)
            {
                phase[m] = phase[n - 1];
                previous[m] = previous[n - 1];
                target[m] = target[n - 1];
            }
        }

        // previous + (target - previous) * (0.5 - 0.5 cos(pi phase)), as SmoothRandom::next.
        F4 output (int m) const noexcept
        {
            const F4 p = load4 (&previous[m]);
            return p + (load4 (&target[m]) - p) * (splat (0.5f) - splat (0.5f) * cosCycles4 (splat (0.5f) * load4 (&phase[m])));
        }
    };

    // DelayLine::readCubic for four consecutive samples of one line, the delays d (in
    // samples, read before that sample's write) counted from the write position of the
    // first of them.
    inline F4 readCubic4 (const float* line, int writeIndex, int mask, F4 d) noexcept
    {
        const I4 whole = truncateToInt (d);
        const F4 t = d - toFloat (whole);
        alignas (16) int first[4];
        storeInts (first, (splatInt (writeIndex - 2) + lanesInt (0, 1, 2, 3) - whole) & splatInt (mask));
        F4 e = load4 (line + first[0]);
        F4 c = load4 (line + first[1]);
        F4 b = load4 (line + first[2]);
        F4 a = load4 (line + first[3]);
        transpose (e, c, b, a); // now the oldest to newest of the four samples, per sample
        return b + t * (splat (0.5f) * (c - a) + t * (a - splat (2.5f) * b + splat (2.0f) * c - splat (0.5f) * e + t * (splat (1.5f) * (b - c) + splat (0.5f) * (e - a))));
    }

    // SvfLowpass on four lanes sharing one cutoff, the states flushed below 1e-15.
    struct Svf4
    {
        F4 ic1, ic2;

        F4 process (F4 x, F4 a1, F4 a2, F4 a3) noexcept
        {
            const F4 v3 = x - ic2;
            const F4 v1 = a1 * ic1 + a2 * v3;
            const F4 v2 = ic2 + a2 * ic1 + a3 * v3;
            ic1 = flushSmall (splat (2.0f) * v1 - ic1);
            ic2 = flushSmall (splat (2.0f) * v2 - ic2);
            return v2;
        }
    };
} // namespace

//==============================================================================
struct VibratoEngine::Control
{
    // Per sample, and a group of four past the last (copies of it), for four-lane reads.
    static constexpr int length = chunkSamples + 4;
    alignas (16) float sweepRate[length]; // the effective rate
    alignas (16) float excursion[length]; // samples
    alignas (16) float centre[length];    // samples
    alignas (16) float drift[length];     // samples
    alignas (16) float flutter[length];   // samples
    alignas (16) float stereo[length];
    alignas (16) float width[length];
    alignas (16) float fade[length];
    alignas (16) float a1[length], a2[length], a3[length];
    bool toneActive[length];
    bool drifts = false, flutters = false; // anywhere in the chunk

    // The first values only: what a settled chunk reads, in a record of its own so that
    // nothing written to the lines can be taken to change them.
    void copyFirst (const Control& from) noexcept
    {
        sweepRate[0] = from.sweepRate[0];
        excursion[0] = from.excursion[0];
        centre[0] = from.centre[0];
        drift[0] = from.drift[0];
        flutter[0] = from.flutter[0];
        stereo[0] = from.stereo[0];
        width[0] = from.width[0];
        fade[0] = from.fade[0];
        a1[0] = from.a1[0];
        a2[0] = from.a2[0];
        a3[0] = from.a3[0];
        toneActive[0] = from.toneActive[0];
        drifts = from.drifts;
        flutters = from.flutters;
    }

    void repeatLast (int count) noexcept
    {
        for (auto* values : { sweepRate, excursion, centre, drift, flutter, stereo, width, fade, a1, a2, a3 })
            std::fill (values + count, values + std::min (length, count + 4), values[count - 1]);
    }
};

void VibratoEngine::DelayLines::prepare (int capacity)
{
    // The size DelayLine::prepare gives: 16, doubled while smaller than capacity + 8.
    size = 16;
    while (size < capacity + 8)
        size *= 2;
    mask = size - 1;
    storage.assign (2 * static_cast<size_t> (size + lineGuard), 0.0f); // the left line, then the right
    writeIndex = 0;
}

void VibratoEngine::DelayLines::clear() noexcept
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    writeIndex = 0;
}

void VibratoEngine::prepare (double newSampleRate)
{
    sampleRate = static_cast<float> (newSampleRate);
    maxDelay = static_cast<float> (maxDelaySeconds * newSampleRate);

    lines.prepare (static_cast<int> (maxDelay) + delayCapacityHeadroom);

    baseDelay = static_cast<float> (std::max (std::lround (baseDelaySeconds * newSampleRate), minBaseDelaySamples));
    smoothingPoleValue = smoothingPole (smoothingSeconds, newSampleRate);
    smoothingCoefficient = 1.0f - smoothingPoleValue;
    fadeStep = 1.0f / (fadeSeconds * sampleRate);

    reset();
    setActiveCode (modeCode (params));
    filterCountdown = 0;
    fade = 1.0f;
    setTargets();

    // Start exactly at the current settings: no glide when playback begins.
    rate.jumpToTarget();
    depthAmount.jumpToTarget();
    stereo.jumpToTarget();
    tone.jumpToTarget();
    width.jumpToTarget();
    depthSamples.jump (excursionTarget());
    excursionTargetStale = false;
    driftSamples.jump (driftSamples.target);
    flutterSamples.jump (flutterSamples.target);
    effectiveRate = rate.value;
    updateToneFilters();
}

void VibratoEngine::reset()
{
    lines.clear();
    preIc1 = preIc2 = postIc1 = postIc2 = {};

    sweepPhase = 0.0;
    flutterSlowPhase = 0.0;
    flutterFastPhase = flutterFastStartPhase; // the two flutter tones never start in step

    randomLeft.restart (randomLeftSeed);
    randomRight.restart (randomRightSeed);
    wowOffset.restart (wowOffsetSeed);
    wowGain.restart (wowGainSeed);
    driftLeft.restart (driftLeftSeed);
    driftRight.restart (driftRightSeed);
    flutterGain.restart (flutterGainSeed);

    filterCountdown = 0;
}

void VibratoEngine::setParams (const VibratoParams& newParams)
{
    params = newParams;
    setTargets();
}

int VibratoEngine::modeCode (const VibratoParams& p) noexcept
{
    const int type = clampValue (p.type, cleanType, bbdType);
    int shapeDigit = triangleDigit;
    if (p.shape == static_cast<int> (LfoShape::Sine))
        shapeDigit = sineDigit;
    else if (p.shape == static_cast<int> (LfoShape::Random))
        shapeDigit = randomDigit;
    return type * typeDigitScale + shapeDigit;
}

void VibratoEngine::setActiveCode (int code) noexcept
{
    activeCode = code;
    activeType = code / typeDigitScale;
    activeShape = code % typeDigitScale;
}

void VibratoEngine::setTargets() noexcept
{
    rate.target = clampValue (params.rate, minRateHz, maxRateHz);
    depthAmount.target = pitchSwing (clampValue (params.depthCents, 0.0f, maxDepthCents));

    excursionTargetStale = true;
    if (activeShape == sineDigit)
        shapeConstant = sineShapeConstant;
    else if (activeShape == randomDigit)
        shapeConstant = randomShapeConstant;
    else
        shapeConstant = triangleShapeConstant;

    // Wander follows a smooth random source (peak slope pi per nominal period), the
    // flutter pair a sine near their mean rate.
    const float drift = clampValue (params.drift, 0.0f, 1.0f);
    if (activeType == tapeType)
    {
        driftSamples.target = pitchSwing (tapeWanderCents * drift) * sampleRate / (pi * tapeWanderHz);
        flutterSamples.target = pitchSwing (tapeFlutterCents * drift) * sampleRate / (twoPi * flutterMeanHz);
    }
    else
    {
        driftSamples.target = pitchSwing (wanderCents * drift) * sampleRate / (pi * wanderHz);
        flutterSamples.target = 0.0f;
    }

    stereo.target = clampValue (params.stereo, 0.0f, 1.0f);
    tone.target = clampValue (params.tone, 0.0f, 1.0f);
    width.target = clampValue (params.width, 0.0f, 2.0f);
}

// The sweep excursion that gives the set pitch deviation at the current rate; beyond
// 60 ms the delay would be heard as an echo, so deep slow settings fall short instead.
float VibratoEngine::excursionTarget() const noexcept
{
    return std::min (maxExcursionSeconds * sampleRate, depthAmount.value * sampleRate / (shapeConstant * rate.value));
}

void VibratoEngine::updateToneFilters() noexcept
{
    filterCountdown = toneUpdateInterval;
    toneActive = tone.value < toneBypassBelow;

    const float cutoffHz = activeType == bbdType ? bbdToneLowestHz * std::pow (bbdToneRange, tone.value)
                                                 : toneLowestHz * std::pow (toneRange, tone.value);
    SvfLowpass design;
    design.setG (std::tan (pi * std::min (cutoffHz, maxCutoffRatio * sampleRate) / sampleRate));
    svfA1 = design.a1;
    svfA2 = design.a2;
    svfA3 = design.a3;
    filterTone = tone.value;
    filterType = activeType;
}

// Type and shape changes dip the wet signal to silence and switch at the bottom, so
// the jump of the read head is never heard.
void VibratoEngine::stepFade (int code) noexcept
{
    if (code != activeCode)
    {
        fade -= fadeStep;
        if (fade <= 0.0f)
        {
            fade = 0.0f;
            setActiveCode (code);
            filterCountdown = 0;
            setTargets();
        }
    }
    else if (fade < 1.0f)
    {
        fade = std::min (1.0f, fade + fadeStep);
    }
}

// Returns the excursion target of this sample.
float VibratoEngine::stepSmoothers() noexcept
{
    const bool rateMoved = glide (rate, smoothingPoleValue);
    const bool depthMoved = glide (depthAmount, smoothingPoleValue);
    if (rateMoved || depthMoved || excursionTargetStale)
    {
        depthSamples.target = excursionTarget();
        excursionTargetStale = false;
    }
    const float target = depthSamples.target;
    slew (depthSamples, smoothingCoefficient);
    slew (driftSamples, smoothingCoefficient);
    slew (flutterSamples, smoothingCoefficient);

    glide (stereo, smoothingPoleValue);
    glide (tone, smoothingPoleValue);
    glide (width, smoothingPoleValue);
    return target;
}

// True when a sample of fade, smoothing and filter updates would change nothing: then
// the rest of the block runs with everything they feed held fixed.
bool VibratoEngine::settled (int code) const noexcept
{
    if (code != activeCode || fade != 1.0f || excursionTargetStale)
        return false;
    for (const auto* s : { &rate, &depthAmount, &stereo, &tone, &width })
        if (s->value != s->target)
            return false;
    for (const auto* s : { &depthSamples, &driftSamples, &flutterSamples })
        if (s->value != s->target)
            return false;
    return filterTone == tone.value && filterType == activeType;
}

// True when this sample's fade step reaches the bottom and switches type or shape.
bool VibratoEngine::switchesType (int code) const noexcept { return code != activeCode && fade - fadeStep <= 0.0f; }

void VibratoEngine::record (Control& c, int m) const noexcept
{
    c.sweepRate[m] = effectiveRate;
    c.excursion[m] = depthSamples.value;
    c.centre[m] = depthSamples.value + baseDelay + driftSamples.value + flutterSamples.value;
    c.drift[m] = driftSamples.value;
    c.flutter[m] = flutterSamples.value;
    c.stereo[m] = stereo.value;
    c.width[m] = width.value;
    c.fade[m] = fade;
    c.toneActive[m] = toneActive;
    c.a1[m] = svfA1;
    c.a2[m] = svfA2;
    c.a3[m] = svfA3;
    c.drifts = c.drifts || driftSamples.value != 0.0f;
    c.flutters = c.flutters || flutterSamples.value != 0.0f;
}

// Nothing read from the lines is written back, so a chunk is written first and then read
// four samples at a time, as long as the newest writes stay clear of the oldest reads.
// Each stage does per sample exactly what the sample-by-sample order would. With
// varying, the control values are per sample; otherwise the first holds throughout.
template <int type, bool varying>
void VibratoEngine::run (const Control& shared, float* left, float* right, int numSamples) noexcept
{
    // A settled chunk reads its values from a record of its own, which nothing written
    // to the lines can be taken to change, so they stay in registers.
    Control held;
    if constexpr (! varying)
        held.copyFirst (shared);
    const Control& c = varying ? shared : held;

    constexpr bool tape = type == tapeType;
    constexpr bool bbd = type == bbdType;
    const bool randomShape = activeShape == randomDigit;
    const bool sineShape = activeShape == sineDigit;

    // A control value at sample m, alone or for four samples from m.
    const auto at = [] (const float* values, int m) { return values[varying ? m : 0]; };
    const auto four = [] (const float* values, int m) { return varying ? load4 (values + m) : splat (values[0]); };

    float* const lineLeft = lines.storage.data();
    float* const lineRight = lineLeft + lines.size + lineGuard;
    const int size = lines.size;
    const int mask = lines.mask;
    int writeIndex = lines.writeIndex;
    const int longestChunk = std::min (chunkSamples, size - static_cast<int> (maxDelay) - 3);

    const auto fs = static_cast<double> (sampleRate);
    const double flutterSlowIncrement = static_cast<double> (flutterSlowHz) / fs;
    const double flutterFastIncrement = static_cast<double> (flutterFastHz) / fs;
    const bool drifts = c.drifts, flutters = c.flutters;
    const bool stereoApart = varying || c.stereo[0] != 0.0f;
    const F4 minDelay = splat (minDelaySamples), maxDelayV = splat (maxDelay);
    const float widthNow = c.width[0];
    const bool widthMoves = varying || widthNow != 1.0f;
    const bool fading = varying || c.fade[0] != 1.0f;

    // Lanes 0 and 1: the output filter (left, right); lanes 2 and 3: the input filter.
    Svf4 filters { lanes (postIc1[0], postIc1[1], preIc1[0], preIc1[1]), lanes (postIc2[0], postIc2[1], preIc2[0], preIc2[1]) };
    Svf4 inputFilter { lanes2 (preIc1[0], preIc1[1]), lanes2 (preIc2[0], preIc2[1]) };

    alignas (16) double sweepPhases[chunkSamples];
    alignas (16) double flutterPhases[2][chunkSamples];
    RandomTrack sweepTrack[2], wowGainTrack, wowOffsetTrack, driftTrack[2], flutterGainTrack;
    alignas (16) float delays[2][chunkSamples];
    alignas (16) float read[2][chunkSamples];
    alignas (16) float input[2 * chunkSamples]; // stereo pairs
    alignas (16) float output[2 * chunkSamples];
    alignas (16) float written[2 * chunkSamples];

    for (int start = 0; start < numSamples;)
    {
        const int n = std::min (longestChunk, numSamples - start);
        const int n4 = (n + 3) & ~3;
        const int first = varying ? start : 0; // the control index of the chunk's first sample
        float* const inLeft = left + start;
        float* const inRight = right + start;

        // Oscillator phases and random sources, sample by sample; past the end the last
        // values repeat.
        for (int m = 0; m < n; ++m)
        {
            const float r = at (c.sweepRate, first + m);
            sweepPhases[m] = sweepPhase;
            sweepPhase += static_cast<double> (r) / fs;
            if (sweepPhase >= 1.0)
                sweepPhase -= 1.0;
            if (randomShape)
            {
                advanceRandom (randomLeft, r, sampleRate);
                advanceRandom (randomRight, r, sampleRate);
                sweepTrack[0].record (randomLeft, m);
                sweepTrack[1].record (randomRight, m);
            }
            if constexpr (tape)
            {
                advanceRandom (wowGain, wowGainRateRatio * r, sampleRate);
                advanceRandom (wowOffset, wowOffsetRateRatio * r, sampleRate);
                advanceRandom (driftLeft, tapeWanderHz, sampleRate);
                wowGainTrack.record (wowGain, m);
                wowOffsetTrack.record (wowOffset, m);
                driftTrack[0].record (driftLeft, m);
                flutterPhases[0][m] = flutterSlowPhase;
                flutterPhases[1][m] = flutterFastPhase;
                flutterSlowPhase += flutterSlowIncrement;
                if (flutterSlowPhase >= 1.0)
                    flutterSlowPhase -= 1.0;
                flutterFastPhase += flutterFastIncrement;
                if (flutterFastPhase >= 1.0)
                    flutterFastPhase -= 1.0;
                advanceRandom (flutterGain, flutterGainHz, sampleRate);
                flutterGainTrack.record (flutterGain, m);
            }
            else
            {
                // The flutter oscillators hold their phases until "Tape" returns.
                advanceRandom (driftLeft, wanderHz, sampleRate);
                advanceRandom (driftRight, wanderHz, sampleRate);
                if (drifts)
                {
                    driftTrack[0].record (driftLeft, m);
                    driftTrack[1].record (driftRight, m);
                }
            }
        }
        for (int m = n; m < n4; ++m)
        {
            sweepPhases[m] = sweepPhases[n - 1];
            flutterPhases[0][m] = flutterPhases[0][n - 1];
            flutterPhases[1][m] = flutterPhases[1][n - 1];
        }
        for (auto* track : { &sweepTrack[0], &sweepTrack[1], &wowGainTrack, &wowOffsetTrack, &driftTrack[0], &driftTrack[1], &flutterGainTrack })
            track->repeatLast (n, n4);

        // Read delays, four samples at a time (control values past the chunk are unused).
        for (int m = 0; m < n4; m += 4)
        {
            const int k = first + m;
            const F4 stereoV = four (c.stereo, k);
            F4 sweepLeft, sweepRight;
            if (randomShape)
            {
                sweepLeft = sweepTrack[0].output (m);
                sweepRight = sweepLeft + (sweepTrack[1].output (m) - sweepLeft) * stereoV;
            }
            else
            {
                const D2 p01 = loadD (&sweepPhases[m]), p23 = loadD (&sweepPhases[m + 2]);
                const F4 p = toFloat (p01, p23);
                sweepLeft = sineShape ? sinCycles4 (p) : triangle4 (p);
                sweepRight = sweepLeft;
                if (stereoApart)
                {
                    // Right sweep at the stereo offset, or the left one itself at offset 0.
                    const D2 offset01 = widen (varying ? load2 (c.stereo + k) : splat (c.stereo[0]));
                    const D2 offset23 = widen (varying ? load2 (c.stereo + k + 2) : splat (c.stereo[0]));
                    const F4 q = toFloat (wrapOnce (p01 + offset01), wrapOnce (p23 + offset23));
                    sweepRight = select (equal (stereoV, splat (0.0f)), sweepLeft, sineShape ? sinCycles4 (q) : triangle4 (q));
                }
            }

            F4 driftL = splat (0.0f), driftR = splat (0.0f), flutter = splat (0.0f);
            if constexpr (tape)
            {
                const F4 gain = wowGainTrack.output (m) * splat (wowGainSpread) + splat (wowGainCentre);
                const F4 offset = wowOffsetTrack.output (m) * splat (wowOffsetSpread);
                sweepLeft = sweepLeft * gain + offset;
                sweepRight = sweepRight * gain + offset;
                if (drifts)
                    driftL = driftR = driftTrack[0].output (m);
                if (flutters)
                {
                    const F4 q1 = toFloat (loadD (&flutterPhases[0][m]), loadD (&flutterPhases[0][m + 2]));
                    const F4 q2 = toFloat (loadD (&flutterPhases[1][m]), loadD (&flutterPhases[1][m + 2]));
                    const F4 level = flutterGainTrack.output (m) * splat (flutterGainSpread) + splat (flutterGainCentre);
                    flutter = (sinCycles4 (q1) + sinCycles4 (q2)) * level * splat (flutterPairMix);
                }
            }
            else if (drifts)
            {
                driftL = driftTrack[0].output (m);
                driftR = driftL + (driftTrack[1].output (m) - driftL) * stereoV;
            }

            // A zero depth adds an exact zero, so an unused source may stand at 0.
            const F4 centre = four (c.centre, k), excursion = four (c.excursion, k);
            const F4 driftDepth = four (c.drift, k);
            const F4 flutterPart = flutter * four (c.flutter, k);
            store4 (&delays[0][m], min4 (max4 (centre + sweepLeft * excursion + driftL * driftDepth + flutterPart, minDelay), maxDelayV));
            store4 (&delays[1][m], min4 (max4 (centre + sweepRight * excursion + driftR * driftDepth + flutterPart, minDelay), maxDelayV));
        }

        int m = 0;
        for (; m + 4 <= n; m += 4)
        {
            const F4 l = load4 (inLeft + m), r = load4 (inRight + m);
            store4 (&input[2 * m], interleaveLow (l, r));
            store4 (&input[2 * m + 4], interleaveHigh (l, r));
        }
        for (; m < n; ++m)
        {
            input[2 * m] = inLeft[m];
            input[2 * m + 1] = inRight[m];
        }

        // The tone filter coefficients of sample m.
        const auto coefficients = [&] (int sample, F4& a1, F4& a2, F4& a3) {
            a1 = splat (at (c.a1, sample));
            a2 = splat (at (c.a2, sample));
            a3 = splat (at (c.a3, sample));
        };
        F4 a1, a2, a3;
        coefficients (first, a1, a2, a3);

        // What is written: the input, or in "BBD" the input through the input filter and a
        // soft saturation. The "BBD" input filter runs here, the others' with the output filter.
        const float* toWrite = input;
        if constexpr (bbd)
        {
            for (m = 0; m < n; ++m)
            {
                if constexpr (varying)
                    coefficients (first + m, a1, a2, a3);
                store2 (&written[2 * m], inputFilter.process (load2 (&input[2 * m]), a1, a2, a3));
            }
            const auto saturate = [] (F4 xf) {
                return flushSmall (splat (bbdLinearShare) * xf + splat (bbdSaturatedShare) * tanh4 (xf));
            };
            for (m = 0; m + 2 <= n; m += 2)
                store4 (&written[2 * m], saturate (load4 (&written[2 * m])));
            if (m < n)
                store2 (&written[2 * m], saturate (load2 (&written[2 * m])));
            toWrite = written;
        }

        const int chunkWrite = writeIndex;
        m = 0;
        if (writeIndex >= lineGuard && writeIndex + n <= size)
        {
            // No wrap and no guard sample: four at a time.
            for (; m + 4 <= n; m += 4)
            {
                const F4 a = load4 (&toWrite[2 * m]), b = load4 (&toWrite[2 * m + 4]);
                store4 (lineLeft + writeIndex, evenLanes (a, b));
                store4 (lineRight + writeIndex, oddLanes (a, b));
                writeIndex += 4;
            }
            writeIndex &= mask;
        }
        for (; m < n; ++m)
        {
            const float l = toWrite[2 * m], r = toWrite[2 * m + 1];
            lineLeft[writeIndex] = l;
            lineRight[writeIndex] = r;
            if (writeIndex < lineGuard)
            {
                lineLeft[writeIndex + size] = l;
                lineRight[writeIndex + size] = r;
            }
            writeIndex = (writeIndex + 1) & mask;
        }

        // Each sample read as before its own write.
        for (m = 0; m < n4; m += 4)
        {
            store4 (&read[0][m], readCubic4 (lineLeft, chunkWrite + m, mask, load4 (&delays[0][m])));
            store4 (&read[1][m], readCubic4 (lineRight, chunkWrite + m, mask, load4 (&delays[1][m])));
        }
        for (m = 0; m < n4; m += 4)
        {
            const F4 l = load4 (&read[0][m]), r = load4 (&read[1][m]);
            store4 (&output[2 * m], interleaveLow (l, r));
            store4 (&output[2 * m + 4], interleaveHigh (l, r));
        }

        // The filters, sample by sample; "BBD" always hears its output filter, the others
        // only while the tone is below fully open.
        for (m = 0; m < n; ++m)
        {
            if constexpr (varying)
                coefficients (first + m, a1, a2, a3);
            if constexpr (bbd)
            {
                store2 (&output[2 * m], filters.process (load2 (&output[2 * m]), a1, a2, a3));
            }
            else
            {
                const F4 both = filters.process (joinLowHalves (load2 (&output[2 * m]), load2 (&input[2 * m])), a1, a2, a3);
                if (c.toneActive[varying ? first + m : 0])
                    store2 (&output[2 * m], both);
            }
        }

        // Output: the fade, then width, back to separate channels.
        for (m = 0; m + 4 <= n; m += 4)
        {
            F4 a = load4 (&output[2 * m]), b = load4 (&output[2 * m + 4]);
            F4 l = evenLanes (a, b), r = oddLanes (a, b);
            if (fading)
            {
                const F4 fadeV = four (c.fade, first + m);
                l = l * fadeV;
                r = r * fadeV;
            }
            if (widthMoves)
            {
                const F4 widthV = four (c.width, first + m);
                const F4 mid = (l + r) * splat (0.5f);
                const F4 side = (l - r) * splat (0.5f) * widthV;
                const F4 unchanged = equal (widthV, splat (1.0f)); // width 1 leaves both bit for bit
                l = select (unchanged, l, mid + side);
                r = select (unchanged, r, mid - side);
            }
            store4 (inLeft + m, l);
            store4 (inRight + m, r);
        }
        for (; m < n; ++m)
        {
            float outLeft = output[2 * m], outRight = output[2 * m + 1];
            const float fadeNow = at (c.fade, first + m);
            outLeft *= fadeNow;
            outRight *= fadeNow;
            applyWidth (outLeft, outRight, at (c.width, first + m));
            inLeft[m] = outLeft;
            inRight[m] = outRight;
        }
        start += n;
    }

    lines.writeIndex = writeIndex;
    alignas (16) float values[4];
    store4 (values, filters.ic1);
    postIc1 = { values[0], values[1] };
    if constexpr (! bbd)
        preIc1 = { values[2], values[3] };
    store4 (values, filters.ic2);
    postIc2 = { values[0], values[1] };
    if constexpr (! bbd)
        preIc2 = { values[2], values[3] };
    if constexpr (bbd)
    {
        store4 (values, inputFilter.ic1);
        preIc1 = { values[0], values[1] };
        store4 (values, inputFilter.ic2);
        preIc2 = { values[0], values[1] };
    }
}

template <bool varying>
void VibratoEngine::runActiveType (const Control& c, float* left, float* right, int numSamples) noexcept
{
    if (activeType == tapeType)
        run<tapeType, varying> (c, left, right, numSamples);
    else if (activeType == bbdType)
        run<bbdType, varying> (c, left, right, numSamples);
    else
        run<cleanType, varying> (c, left, right, numSamples);
}

void VibratoEngine::process (float* left, float* right, int numSamples)
{
    const int code = modeCode (params);

    Control control;
    for (int i = 0; i < numSamples;)
    {
        if (settled (code))
        {
            // Nothing moves but the oscillators and the signal: one control record for the rest.
            effectiveRate = rate.value;
            control.drifts = control.flutters = false;
            record (control, 0);
            runActiveType<false> (control, left + i, right + i, numSamples - i);
            // The filter updates that were skipped would have changed nothing; keep their
            // schedule for when the tone moves again.
            const int remaining = numSamples - i;
            if (filterCountdown <= 0)
                filterCountdown = 1;
            filterCountdown -= remaining;
            while (filterCountdown <= 0)
                filterCountdown += toneUpdateInterval;
            break;
        }

        // Sample by sample through the smoothers, as far as the chunk reaches, the values
        // settle or the type switches (which must begin a chunk of its own).
        control.drifts = control.flutters = false;
        int count = 0;
        while (count < chunkSamples && i + count < numSamples && (count == 0 || ! (switchesType (code) || settled (code))))
        {
            stepFade (code);
            const float target = stepSmoothers();

            // While the excursion shrinks towards its target the sweep slows by the same
            // ratio, so the pitch deviation follows the new depth at once.
            const float excursion = depthSamples.value;
            effectiveRate = excursion > target ? std::max (minEffectiveRateHz, target * rate.value / excursion) : rate.value;

            if (--filterCountdown <= 0)
                updateToneFilters();

            record (control, count++);
        }
        control.repeatLast (count);
        runActiveType<true> (control, left + i, right + i, count);
        i += count;
    }
}

} // namespace wavecask
