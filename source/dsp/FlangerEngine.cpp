#include "FlangerEngine.h"

#include "MathConstants.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define WAVECASK_FLANGER_SSE2 1
#else
#define WAVECASK_FLANGER_SSE2 0
#endif

namespace wavecask
{

namespace
{
constexpr double maxDelaySeconds = 0.08;
constexpr int delayLineHeadroom = 16; // beyond maxDelay, for the interpolation taps
constexpr double glideSeconds = 0.02;
constexpr double lfoGlideSeconds = 0.003;
constexpr double modeFadeSeconds = 0.005;
constexpr int retuneIntervalSamples = 16;

constexpr float minRateHz = 0.02f;
constexpr float maxRateHz = 10.0f;
constexpr float minManualMs = 0.1f;
constexpr float maxManualMs = 15.0f;
constexpr float maxFeedback = 0.98f;
constexpr float maxWidth = 2.0f;

// The read head never comes closer than two samples to the write head, and between
// samples it moves by less than one sample so the sweep cannot zip.
constexpr float minDelaySamples = 2.0f;
constexpr float maxSlewSamples = 0.9f;

constexpr float sweepOctaves = 1.5f;          // BBD and Digital sweep +-1.5 octaves of delay
constexpr float barberpoleSpanOctaves = 3.0f; // each barberpole tap falls (or rises) through 3 octaves
constexpr int barberpoleTaps = 3;

constexpr float biquadLowestHz = 2000.0f;
constexpr float biquadSpanOctaves = 2.807355f; // log2 (14000 / 2000)
constexpr double butterworthQ = 0.7071;
constexpr float onePoleLowestHz = 700.0f;
constexpr float onePoleSpanOctaves = 4.8f;
constexpr float toneBypassFrom = 0.999f;

constexpr float loopLimitThreshold = 1.2f;
constexpr float loopLimitCeiling = 2.5f;
constexpr float driveGainSpan = 3.0f; // tanh gain 1..4 over the drive range
constexpr float stateFloor = 1.0e-20f;

constexpr std::uint32_t leftRandomSeed = 20903u;
constexpr std::uint32_t rightRandomSeed = 40503u;

// The three frames after the end of each line repeat its first three.
constexpr int lineGuard = 3;
constexpr int chunkSamples = 64;
constexpr int maxTapLanes = 2 * barberpoleTaps;

//==============================================================================
// Four float lanes (and two double lanes for the LFO phases): SSE2, which every x86-64
// processor has, or plain arrays elsewhere. Each lane does exactly the arithmetic the
// scalar code would, so results do not depend on which is used.
#if WAVECASK_FLANGER_SSE2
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
inline F4 andBits (F4 a, F4 b) noexcept { return {_mm_and_ps (a.v, b.v)}; }
inline F4 less (F4 a, F4 b) noexcept { return {_mm_cmplt_ps (a.v, b.v)}; }
inline F4 greater (F4 a, F4 b) noexcept { return {_mm_cmpgt_ps (a.v, b.v)}; }
inline F4 atLeast (F4 a, F4 b) noexcept { return {_mm_cmpge_ps (a.v, b.v)}; }
inline F4 equal (F4 a, F4 b) noexcept { return {_mm_cmpeq_ps (a.v, b.v)}; }
inline F4 select (F4 mask, F4 a, F4 b) noexcept { return {_mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v))}; }
inline F4 zeroWhere (F4 mask, F4 a) noexcept { return {_mm_andnot_ps (mask.v, a.v)}; }
inline bool anyLane (F4 mask) noexcept { return _mm_movemask_ps (mask.v) != 0; }
inline F4 keepLow2 (F4 a) noexcept { return {_mm_movelh_ps (a.v, _mm_setzero_ps())}; }
inline F4 highToLow (F4 a) noexcept { return {_mm_movehl_ps (a.v, a.v)}; }      // a2 a3 a2 a3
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
inline F4 andBits (F4 a, F4 b) noexcept { return bitwise (a, b, [] (std::uint32_t x, std::uint32_t y) { return x & y; }); }
inline F4 less (F4 a, F4 b) noexcept { return each (a, b, [] (float x, float y) { return maskOf (x < y); }); }
inline F4 greater (F4 a, F4 b) noexcept { return each (a, b, [] (float x, float y) { return maskOf (x > y); }); }
inline F4 atLeast (F4 a, F4 b) noexcept { return each (a, b, [] (float x, float y) { return maskOf (x >= y); }); }
inline F4 equal (F4 a, F4 b) noexcept { return each (a, b, [] (float x, float y) { return maskOf (x == y); }); }
inline F4 select (F4 mask, F4 a, F4 b) noexcept
{
    F4 r{};
    for (int j = 0; j < 4; ++j)
        r.v[j] = bitsOf (mask.v[j]) != 0 ? a.v[j] : b.v[j];
    return r;
}
inline F4 zeroWhere (F4 mask, F4 a) noexcept { return select (mask, splat (0.0f), a); }
inline bool anyLane (F4 mask) noexcept
{
    return (bitsOf (mask.v[0]) | bitsOf (mask.v[1]) | bitsOf (mask.v[2]) | bitsOf (mask.v[3])) != 0;
}
inline F4 keepLow2 (F4 a) noexcept { return {{a.v[0], a.v[1], 0.0f, 0.0f}}; }
inline F4 highToLow (F4 a) noexcept { return {{a.v[2], a.v[3], a.v[2], a.v[3]}}; }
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

inline F4 flushBelow4 (F4 a, float threshold) noexcept { return zeroWhere (less (abs4 (a), splat (threshold)), a); }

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

// exp2Fast (FastMath.h) on four lanes, for -126 < x < 127.
inline F4 exp2Fast4 (F4 x) noexcept
{
    const I4 n = truncateToInt (x + orBits (splat (0.5f), signBits (x))); // to the nearest integer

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
    const F4 e = exp2Fast4 (min4 (splat (2.0f) * a, splat (18.0f)) * splat (log2e));
    const F4 middle = splat (1.0f) - splat (2.0f) / (e + splat (1.0f));
    const F4 t = select (less (a, splat (0.125f)), nearZero, select (less (a, splat (9.0f)), middle, splat (1.0f)));
    return orBits (t, signBits (x));
}

// softLimit (Shapers.h) with the tanh above.
inline F4 softLimit4 (F4 x, float threshold, float ceiling) noexcept
{
    const F4 m = abs4 (x);
    const F4 over = greater (m, splat (threshold));
    if (!anyLane (over))
        return x;
    const float span = ceiling - threshold;
    const F4 limited = splat (threshold) + splat (span) * tanh4 ((m - splat (threshold)) / splat (span));
    return select (over, orBits (limited, signBits (x)), x);
}

// SvfLowpass on four lanes sharing one cutoff, the states flushed below 1e-15.

// SmoothRandom::next without the output: the state moves exactly as there, and the
// output, which only the Random shape needs, is worked out from it four samples at a time.
inline void advanceRandom (SmoothRandom& r, float rate, float sampleRate) noexcept
{
    r.phase += r.increment;
    if (r.phase >= 1.0f)
    {
        r.previous = r.target;
        r.phase -= 1.0f;
        Lcg draw{r.random.seed};
        draw.step();
        r.target = draw.bipolar();
        r.random.doubleStep();
        const float increment = (0.7f + 0.6f * r.random.unipolar()) * rate / sampleRate;
        r.increment = increment > 1.0e-6f ? increment : 1.0e-6f;
    }
}

// The SmoothRandom output from its state: previous + (target - previous) * (0.5 - 0.5 cos(pi phase)).
inline F4 randomOutput4 (F4 previous, F4 target, F4 phase) noexcept
{
    return previous + (target - previous) * (splat (0.5f) - splat (0.5f) * cosCycles4 (splat (0.5f) * phase));
}

// Catmull-Rom (DelayLine::readCubic) as weights of the four samples read, oldest first,
// for four samples at once, scaled, stored one sample after the other.
inline void storeTapWeights (float (*out)[4], F4 t, F4 scale) noexcept
{
    const F4 t2 = t * t;
    F4 we = t2 * (splat (0.5f) * t - splat (0.5f)) * scale;
    F4 wc = t * (splat (0.5f) + t * (splat (2.0f) - splat (1.5f) * t)) * scale;
    F4 wb = (splat (1.0f) + t2 * (splat (1.5f) * t - splat (2.5f))) * scale;
    F4 wa = t * (t * (splat (1.0f) - splat (0.5f) * t) - splat (0.5f)) * scale;
    transpose (we, wc, wb, wa);
    store4 (out[0], we);
    store4 (out[1], wc);
    store4 (out[2], wb);
    store4 (out[3], wa);
}
} // namespace

//==============================================================================
struct FlangerEngine::Control
{
    // Per sample, and a group of four past the last (copies of it), for four-lane reads.
    static constexpr int length = chunkSamples + 4;
    alignas (16) float depth[length];
    alignas (16) float loopGain[length];   // feedback, or its magnitude in "Barberpole"
    alignas (16) float fixedScale[length]; // the Tape fixed tap's weight in the mix
    alignas (16) float drive[length];
    alignas (16) float driveGain[length];
    alignas (16) float stereo[length];
    alignas (16) float width[length];
    alignas (16) float manualDelay[length]; // samples
    alignas (16) float fade[length];
    alignas (16) float inputFade[length];
    alignas (16) float b0[length], b1[length], b2[length], a1[length], a2[length];
    alignas (16) float onePolePole[length];
    alignas (16) double barberpoleIncrement[length];
    bool toneBypass[length];

    // The first values only: what a settled chunk reads, in a record of its own so that
    // nothing written to the lines can be taken to change them.
    void copyFirst (const Control& from) noexcept
    {
        depth[0] = from.depth[0];
        loopGain[0] = from.loopGain[0];
        fixedScale[0] = from.fixedScale[0];
        drive[0] = from.drive[0];
        driveGain[0] = from.driveGain[0];
        stereo[0] = from.stereo[0];
        width[0] = from.width[0];
        manualDelay[0] = from.manualDelay[0];
        fade[0] = from.fade[0];
        inputFade[0] = from.inputFade[0];
        b0[0] = from.b0[0];
        b1[0] = from.b1[0];
        b2[0] = from.b2[0];
        a1[0] = from.a1[0];
        a2[0] = from.a2[0];
        onePolePole[0] = from.onePolePole[0];
        barberpoleIncrement[0] = from.barberpoleIncrement[0];
        toneBypass[0] = from.toneBypass[0];
    }

    void repeatLast (int count) noexcept
    {
        for (auto* values : { depth, loopGain, fixedScale, drive, driveGain, stereo, width, manualDelay, fade, inputFade, b0, b1, b2, a1, a2, onePolePole })
            std::fill (values + count, values + std::min (length, count + 4), values[count - 1]);
        std::fill (barberpoleIncrement + count, barberpoleIncrement + std::min (length, count + 4), barberpoleIncrement[count - 1]);
    }
};

void FlangerEngine::DelayLines::prepare (int capacity)
{
    // The size DelayLine::prepare gives: 16, doubled while smaller than capacity + 8.
    size = 16;
    while (size < capacity + 8)
        size *= 2;
    mask = size - 1;
    storage.assign (2 * static_cast<size_t> (size + lineGuard), 0.0f); // the left line, then the right
    writeIndex = 0;
}

void FlangerEngine::DelayLines::clear() noexcept
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    writeIndex = 0;
}

void FlangerEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    samplesPerMs = static_cast<float> (sampleRate / 1000.0);
    maxDelay = static_cast<float> (maxDelaySeconds * sampleRate);

    lines.prepare (static_cast<int> (maxDelay) + delayLineHeadroom);

    smoothingCoefficient = smoothingPole (glideSeconds, sampleRate);
    lfoSmoothingCoefficient = smoothingPole (lfoGlideSeconds, sampleRate);
    fadeStep = static_cast<float> (1.0 / (modeFadeSeconds * sampleRate));

    reset();
    updateTargets();
    jumpSmoothersToTargets();

    activeMode = mode;
    fade = 1.0f;
    inputFade = 1.0f;
    skipSlewLimit = true;
    retuneCountdown = 0;
    retuneToneFilters();
}

void FlangerEngine::reset()
{
    lines.clear();
    for (auto& channel : channels)
    {
        channel.biquad.clear();
        channel.onePoleState = 0.0f;
        channel.lfoSmoothed = 0.0f;
    }

    lfoPhase = 0.0;
    randomLeft.restart (leftRandomSeed);
    randomRight.restart (rightRandomSeed);
    barberpolePhase = 0.0;
    skipSlewLimit = true;
}

void FlangerEngine::setParams (const FlangerParams& newParams)
{
    params = newParams;
    updateTargets();
}

void FlangerEngine::updateTargets() noexcept
{
    mode = clampValue (params.mode, static_cast<int> (tapeMode), static_cast<int> (barberpoleMode));
    rate = clampValue (params.rate, minRateHz, maxRateHz);

    const auto requested = static_cast<LfoShape> (params.shape);
    shape = (requested == LfoShape::Sine || requested == LfoShape::Random) ? requested : LfoShape::Triangle;

    const float clampedFeedback = clampValue (params.feedback, -maxFeedback, maxFeedback);
    manualMs.target = clampValue (params.manualMs, minManualMs, maxManualMs);
    depth.target = clampValue (params.depth, 0.0f, 1.0f);
    feedback.target = clampedFeedback;
    tone.target = clampValue (params.tone, 0.0f, 1.0f);
    drive.target = clampValue (params.drive, 0.0f, 1.0f);
    stereo.target = clampValue (params.stereo, 0.0f, 1.0f);
    width.target = clampValue (params.width, 0.0f, maxWidth);
    feedbackSign.target = clampedFeedback < 0.0f ? -1.0f : 1.0f;
}

void FlangerEngine::jumpSmoothersToTargets() noexcept
{
    for (auto* s : { &manualMs, &depth, &feedback, &tone, &drive, &stereo, &width, &feedbackSign })
        s->jumpToTarget();
}

void FlangerEngine::stepSmoothers() noexcept
{
    // A settled smoother would step onto its own target: skip the work.
    for (auto* s : { &manualMs, &depth, &feedback, &tone, &drive, &stereo, &width, &feedbackSign })
        if (! s->settled())
            s->step (smoothingCoefficient, SnapRule::relative);
}

void FlangerEngine::stepModeFade() noexcept
{
    if (mode != activeMode)
    {
        fade -= fadeStep;
        if (fade <= 0.0f)
        {
            // Switch at the bottom of the fade with empty lines, so nothing of the old
            // mode's comb rings on in the new one.
            activeMode = mode;
            fade = 0.0f;
            inputFade = 0.0f;
            clearLinesAndFilters();
            skipSlewLimit = true;
        }
        else
        {
            // The line input follows the output fade down too: if the mode flips back
            // mid-fade, the fade-in then starts from where it is without a step.
            inputFade = fade;
        }
    }
    else if (fade < 1.0f)
    {
        fade = std::min (1.0f, fade + fadeStep);
        inputFade = fade;
    }
}

void FlangerEngine::clearLinesAndFilters() noexcept
{
    lines.clear();
    for (auto& channel : channels)
    {
        channel.biquad.clear();
        channel.onePoleState = 0.0f;
    }
}

void FlangerEngine::retuneToneFilters() noexcept
{
    const float t = tone.value;
    biquadCoeffs = designLowOrHighPass (biquadLowestHz * std::exp2 (biquadSpanOctaves * t), sampleRate, butterworthQ, true);
    const double onePoleHz = onePoleLowestHz * std::exp2 (onePoleSpanOctaves * t);
    onePolePole = static_cast<float> (std::exp (-twoPiDouble * onePoleHz / sampleRate));
    toneBypass = t >= toneBypassFrom;
    filterTone = t;
}

// True when a sample of fade, smoothing and retuning would change nothing: then the rest
// of the block runs with everything they feed held fixed.
bool FlangerEngine::settled() const noexcept
{
    if (mode != activeMode || fade != 1.0f || inputFade != 1.0f)
        return false;
    for (const auto* s : { &manualMs, &depth, &feedback, &tone, &drive, &stereo, &width, &feedbackSign })
        if (! s->settled())
            return false;
    return filterTone == tone.value;
}

// True when this sample's fade step reaches the bottom and switches the mode.
bool FlangerEngine::switchesMode() const noexcept { return mode != activeMode && fade - fadeStep <= 0.0f; }

void FlangerEngine::record (Control& c, int m) const noexcept
{
    c.depth[m] = depth.value;
    // The sign of feedback sets the barberpole direction; its loop takes the magnitude.
    c.loopGain[m] = activeMode == barberpoleMode ? std::abs (feedback.value) : feedback.value;
    c.fixedScale[m] = 0.5f * feedbackSign.value;
    c.drive[m] = drive.value;
    c.driveGain[m] = driveGainSpan * drive.value + 1.0f;
    c.stereo[m] = stereo.value;
    c.width[m] = width.value;
    c.manualDelay[m] = std::max (samplesPerMs * manualMs.value, minDelaySamples);
    c.fade[m] = fade;
    c.inputFade[m] = inputFade;
    c.b0[m] = biquadCoeffs.b0;
    c.b1[m] = biquadCoeffs.b1;
    c.b2[m] = biquadCoeffs.b2;
    c.a1[m] = biquadCoeffs.a1;
    c.a2[m] = biquadCoeffs.a2;
    c.onePolePole[m] = onePolePole;
    c.toneBypass[m] = toneBypass;
    const double direction = feedback.value >= 0.0f ? 1.0 : -1.0;
    c.barberpoleIncrement[m] = direction * rate / sampleRate;
}

// The samples of a sub-block no longer than the shortest tap (less one) do not read each
// other's writes, so everything except the filter recursions, the LFO glide and the slew
// limit runs on four lanes at a time, stage by stage, each doing per sample exactly what
// the sample-by-sample order would. With varying, the control values are per sample;
// otherwise the first holds throughout.
template <int modeKind, bool varying>
void FlangerEngine::run (const Control& shared, float* left, float* right, int numSamples) noexcept
{
    // A settled chunk reads its values from a record of its own, which nothing written
    // to the lines can be taken to change, so they stay in registers.
    Control held;
    if constexpr (! varying)
        held.copyFirst (shared);
    const Control& c = varying ? shared : held;

    // A control value at sample m, alone, for four samples from m, or for the stereo
    // pairs of samples m and m + 1.
    const auto at = [] (const auto* values, int m) { return values[varying ? m : 0]; };
    const auto four = [] (const float* values, int m) { return varying ? load4 (values + m) : splat (values[0]); };
    const auto pairs = [] (const float* values, int m) {
        if constexpr (varying)
        {
            const F4 two = load2 (values + m);
            return interleaveLow (two, two);
        }
        return splat (values[0]);
    };
    constexpr bool tape = modeKind == tapeMode;
    constexpr bool bbd = modeKind == bbdMode;
    constexpr bool barberpole = modeKind == barberpoleMode;
    constexpr int numTapLanes = barberpole ? maxTapLanes : (tape ? 3 : 2);

    float* const lineLeft = lines.storage.data();
    float* const lineRight = lineLeft + lines.size + lineGuard;
    const int size = lines.size;
    const int mask = lines.mask;
    int writeIndex = lines.writeIndex;

    const auto sampleRateF = static_cast<float> (sampleRate);
    const double lfoIncrement = static_cast<double> (rate) / sampleRate;
    const bool randomShape = shape == LfoShape::Random, sineShape = shape == LfoShape::Sine;
    const F4 minDelay = splat (minDelaySamples), maxDelayV = splat (maxDelay);
    const float k3 = lfoSmoothingCoefficient;
    const bool driven = varying || c.drive[0] > 0.0f;
    const F4 tapeTapScale = splat (0.5f);

    F4 biquadZ1 = lanes2 (channels[0].biquad.z1, channels[1].biquad.z1);
    F4 biquadZ2 = lanes2 (channels[0].biquad.z2, channels[1].biquad.z2);
    F4 onePole = lanes2 (channels[0].onePoleState, channels[1].onePoleState);
    float smoothedLeft = channels[0].lfoSmoothed, smoothedRight = channels[1].lfoSmoothed;
    float slewLeft = channels[0].previousModulatedDelay, slewRight = channels[1].previousModulatedDelay;
    float slewFixed = channels[0].previousManualDelay;
    bool skip = skipSlewLimit;
    double phase = lfoPhase, barberpoleNow = barberpolePhase;

    // The right channel's LFO and barberpole offsets, for two samples from m.
    const auto stereoOffsets = [&] (int m) { return widen (varying ? load2 (c.stereo + m) : splat (c.stereo[0])); };

    alignas (16) double lfoPhases[chunkSamples];
    alignas (16) double barberpolePhases[chunkSamples];
    alignas (16) float randomState[2][3][chunkSamples]; // per source: phase, previous, target
    alignas (16) float lfoValues[2][chunkSamples];
    alignas (16) float delays[numTapLanes][chunkSamples];
    alignas (16) int firstFrame[numTapLanes][chunkSamples];
    alignas (16) float weights[numTapLanes][chunkSamples][4];
    alignas (16) float input[2 * chunkSamples]; // stereo pairs from here on
    alignas (16) float heard[2 * chunkSamples];
    alignas (16) float written[2 * chunkSamples];

    for (int start = 0; start < numSamples; start += chunkSamples)
    {
        const int n = std::min (chunkSamples, numSamples - start);
        const int n4 = (n + 3) & ~3;
        float* const inLeft = left + start;
        float* const inRight = right + start;

        // Phases and random sources; past the end the last values repeat. The LFO phase runs
        // with the Random shape too, so that Sine or Triangle pick up a running phase.
        for (int m = 0; m < n; ++m)
        {
            lfoPhases[m] = phase;
            phase += lfoIncrement;
            if (phase >= 1.0)
                phase -= 1.0;
            advanceRandom (randomLeft, rate, sampleRateF);
            advanceRandom (randomRight, rate, sampleRateF);
            if (randomShape)
            {
                randomState[0][0][m] = randomLeft.phase;
                randomState[0][1][m] = randomLeft.previous;
                randomState[0][2][m] = randomLeft.target;
                randomState[1][0][m] = randomRight.phase;
                randomState[1][1][m] = randomRight.previous;
                randomState[1][2][m] = randomRight.target;
            }
            if constexpr (barberpole)
            {
                // x - floor(x) for -1 < x < 2.
                barberpoleNow += at (c.barberpoleIncrement, start + m);
                if (barberpoleNow >= 1.0)
                    barberpoleNow -= 1.0;
                else if (barberpoleNow < 0.0)
                    barberpoleNow += 1.0;
                barberpolePhases[m] = barberpoleNow;
            }
        }
        for (int m = n; m < n4; ++m)
        {
            lfoPhases[m] = lfoPhases[n - 1];
            barberpolePhases[m] = barberpolePhases[n - 1];
            for (auto& source : randomState)
                for (auto& values : source)
                    values[m] = values[n - 1];
        }

        // Sweep LFO values, by shape.
        for (int m = 0; m < n4; m += 4)
        {
            F4 l, r;
            if (randomShape)
            {
                l = randomOutput4 (load4 (&randomState[0][1][m]), load4 (&randomState[0][2][m]), load4 (&randomState[0][0][m]));
                const F4 other = randomOutput4 (load4 (&randomState[1][1][m]), load4 (&randomState[1][2][m]), load4 (&randomState[1][0][m]));
                // The right sweep leaves the left one as stereo rises and is its own from 50 % on.
                r = l + (other - l) * min4 (splat (2.0f) * four (c.stereo, start + m), splat (1.0f));
            }
            else
            {
                const D2 p01 = loadD (&lfoPhases[m]), p23 = loadD (&lfoPhases[m + 2]);
                const F4 pl = toFloat (p01, p23);
                const F4 pr = toFloat (wrapOnce (p01 + stereoOffsets (start + m)), wrapOnce (p23 + stereoOffsets (start + m + 2)));
                l = sineShape ? sinCycles4 (pl) : triangle4 (pl);
                r = sineShape ? sinCycles4 (pr) : triangle4 (pr);
            }
            store4 (&lfoValues[0][m], l);
            store4 (&lfoValues[1][m], r);
        }
        // The LFO glide.
        for (int m = 0; m < n; ++m)
        {
            const float l = lfoValues[0][m], r = lfoValues[1][m];
            smoothedLeft = l + (smoothedLeft - l) * k3;
            smoothedRight = r + (smoothedRight - r) * k3;
            lfoValues[0][m] = smoothedLeft;
            lfoValues[1][m] = smoothedRight;
        }
        for (int m = n; m < n4; ++m)
        {
            lfoValues[0][m] = lfoValues[0][n - 1];
            lfoValues[1][m] = lfoValues[1][n - 1];
        }

        // Delays.
        if constexpr (barberpole)
        {
            // Tap t of a channel sits t/3 of a cycle after its first tap, so all three come
            // from one exp2 and one sine and cosine: 2^((0.5 - q) span) is the first tap's
            // value times 2^(-t span / 3), times 2^span where the tap has wrapped, and its
            // window's cos(2 pi q) follows by angle addition.
            constexpr float tapCos[barberpoleTaps] = {1.0f, -0.5f, -0.5f};
            constexpr float tapSin[barberpoleTaps] = {0.0f, 0.866025404f, -0.866025404f};
            for (int m = 0; m < n4; m += 4)
            {
                const F4 barberpoleSpan = splat (barberpoleSpanOctaves) * four (c.depth, start + m);
                const F4 tapFactor[barberpoleTaps] = {splat (1.0f), exp2Fast4 (splat (0.0f) - barberpoleSpan * splat (1.0f / 3.0f)),
                                                      exp2Fast4 (splat (0.0f) - barberpoleSpan * splat (2.0f / 3.0f))};
                const F4 wrapFactor = exp2Fast4 (barberpoleSpan);
                const F4 manual = four (c.manualDelay, start + m);
                const D2 p01 = loadD (&barberpolePhases[m]), p23 = loadD (&barberpolePhases[m + 2]);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const F4 first = ch == 0 ? toFloat (p01, p23) : toFloat (wrapOnce (p01 + stereoOffsets (start + m)), wrapOnce (p23 + stereoOffsets (start + m + 2)));
                    const F4 firstDelay = exp2Fast4 ((splat (0.5f) - first) * barberpoleSpan) * manual;
                    const F4 sine = sinCycles4 (first), cosine = cosCycles4 (first);
                    for (int t = 0; t < barberpoleTaps; ++t)
                    {
                        const int j = ch * barberpoleTaps + t;
                        const F4 wrapped = t == 0 ? splat (0.0f) : atLeast (first + splat (static_cast<float> (t) / barberpoleTaps), splat (1.0f));
                        const F4 d = firstDelay * tapFactor[t] * select (wrapped, wrapFactor, splat (1.0f));
                        store4 (&delays[j][m], min4 (max4 (d, minDelay), maxDelayV));
                        // Each tap is faded in and out with a raised cosine over its cycle,
                        // silent where its delay wraps from one end of the span to the other;
                        // the three windows sum to 1.
                        const F4 cosQ = cosine * splat (tapCos[t]) - sine * splat (tapSin[t]);
                        store4 (&weights[j][m][0], (splat (1.0f) - cosQ) / splat (static_cast<float> (barberpoleTaps)));
                    }
                }
            }
        }
        else
        {
            for (int m = 0; m < n4; m += 4)
            {
                const F4 depthV = four (c.depth, start + m), manual = four (c.manualDelay, start + m);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const F4 s = load4 (&lfoValues[ch][m]);
                    const F4 target = tape ? (s * depthV + splat (1.0f)) * manual : exp2Fast4 (splat (sweepOctaves) * depthV * s) * manual;
                    store4 (&delays[ch][m], min4 (max4 (target, minDelay), maxDelayV));
                }
            }
            // The slew limit, sample by sample; the first sample after a reset jumps. Where no
            // step of the chunk reaches the limit, it changes nothing.
            bool withinLimit = ! skip && (! tape || (! varying && slewFixed == c.manualDelay[0]));
            for (int ch = 0; ch < 2 && withinLimit; ++ch)
            {
                const float* d = delays[ch];
                F4 outside = splat (0.0f);
                for (int m = 0; m < n4; m += 4)
                {
                    const F4 now = load4 (d + m);
                    const F4 before = m == 0 ? lanes (ch == 0 ? slewLeft : slewRight, d[0], d[1], d[2]) : load4 (d + m - 1);
                    outside = orBits (outside, orBits (less (now, before - splat (maxSlewSamples)), greater (now, before + splat (maxSlewSamples))));
                }
                withinLimit = ! anyLane (outside);
            }
            if (withinLimit)
            {
                slewLeft = delays[0][n - 1];
                slewRight = delays[1][n - 1];
                if constexpr (tape)
                    std::fill (delays[2], delays[2] + n, slewFixed);
            }
            for (int m = 0; m < n && ! withinLimit; ++m)
            {
                const float l = delays[0][m], r = delays[1][m];
                if (skip)
                {
                    slewLeft = l;
                    slewRight = r;
                    if constexpr (tape)
                        slewFixed = at (c.manualDelay, start + m);
                    skip = false;
                }
                else
                {
                    slewLeft = clampValue (l, slewLeft - maxSlewSamples, slewLeft + maxSlewSamples);
                    slewRight = clampValue (r, slewRight - maxSlewSamples, slewRight + maxSlewSamples);
                    if constexpr (tape)
                        slewFixed = clampValue (at (c.manualDelay, start + m), slewFixed - maxSlewSamples, slewFixed + maxSlewSamples);
                }
                delays[0][m] = slewLeft;
                delays[1][m] = slewRight;
                if constexpr (tape)
                    delays[2][m] = slewFixed;
            }
            for (int m = n; m < n4; ++m)
                for (auto& d : delays)
                    d[m] = d[n - 1];
        }
        skip = false;

        // Read positions and weights, four samples at a time.
        F4 shortest = maxDelayV;
        I4 frameOffset = splatInt (writeIndex - 2) + lanesInt (0, 1, 2, 3);
        const I4 maskV = splatInt (mask);
        for (int m = 0; m < n4; m += 4)
        {
            for (int j = 0; j < numTapLanes; ++j)
            {
                const F4 d = load4 (&delays[j][m]);
                shortest = min4 (shortest, d);
                const I4 whole = truncateToInt (d);
                storeInts (&firstFrame[j][m], (frameOffset - whole) & maskV);
                // A barberpole tap lane holds its window where its weights go.
                const F4 scale = barberpole ? load4 (&weights[j][m][0]) : (tape ? (j == 2 ? four (c.fixedScale, start + m) : tapeTapScale) : splat (1.0f));
                storeTapWeights (&weights[j][m], d - toFloat (whole), scale);
            }
            frameOffset = frameOffset + splatInt (4);
        }
        alignas (16) float shortestLanes[4];
        store4 (shortestLanes, shortest);
        const float shortestTap = std::min (std::min (shortestLanes[0], shortestLanes[1]), std::min (shortestLanes[2], shortestLanes[3]));
        // A sample reads the line no nearer than (int) tap - 1 samples back.
        const int independent = std::max (1, static_cast<int> (shortestTap) - 1);

        int m4 = 0;
        for (; m4 + 4 <= n; m4 += 4)
        {
            const F4 l = load4 (inLeft + m4), r = load4 (inRight + m4);
            store4 (&input[2 * m4], interleaveLow (l, r));
            store4 (&input[2 * m4 + 4], interleaveHigh (l, r));
        }
        for (; m4 < n; ++m4)
        {
            input[2 * m4] = inLeft[m4];
            input[2 * m4 + 1] = inRight[m4];
        }

        for (int from = 0; from < n;)
        {
            const int to = std::min (n, from + independent);

            // Taps and the loop filter, lane 0 left and lane 1 right.
            int m = from;
            for (; m < to; ++m)
            {
                // Lanes 0 .. 2 (barberpole) or 0 (otherwise) read the left line, the rest the
                // right; the fixed Tape tap (lane 2) reads both.
                constexpr int leftLanes = barberpole ? barberpoleTaps : 1;
                F4 sumLeft = load4 (lineLeft + firstFrame[0][m]) * load4 (weights[0][m]);
                for (int j = 1; j < leftLanes; ++j)
                    sumLeft = sumLeft + load4 (lineLeft + firstFrame[j][m]) * load4 (weights[j][m]);
                F4 sumRight = load4 (lineRight + firstFrame[leftLanes][m]) * load4 (weights[leftLanes][m]);
                for (int j = leftLanes + 1; j < (barberpole ? numTapLanes : 2); ++j)
                    sumRight = sumRight + load4 (lineRight + firstFrame[j][m]) * load4 (weights[j][m]);
                if constexpr (tape)
                {
                    sumLeft = sumLeft + load4 (lineLeft + firstFrame[2][m]) * load4 (weights[2][m]);
                    sumRight = sumRight + load4 (lineRight + firstFrame[2][m]) * load4 (weights[2][m]);
                }
                const F4 sums = interleaveLow (sumLeft, sumRight) + interleaveHigh (sumLeft, sumRight);
                const F4 out = keepLow2 (sums + highToLow (sums));
                const int k = start + m;
                F4 loop;
                if constexpr (bbd)
                {
                    const F4 b0 = splat (at (c.b0, k)), b1 = splat (at (c.b1, k)), b2 = splat (at (c.b2, k));
                    const F4 a1 = splat (at (c.a1, k)), a2 = splat (at (c.a2, k));
                    // The bucket-brigade's anti-alias filter colours everything that leaves the
                    // line. Both states go to zero together, and only once both are below the
                    // floor: zeroing one on its own kicks the other, and inside the feedback loop
                    // those kicks keep a tiny limit cycle alive for ever.
                    const F4 y = b0 * out + biquadZ1;
                    biquadZ1 = b1 * out - a1 * y + biquadZ2;
                    biquadZ2 = b2 * out - a2 * y;
                    const F4 silent = andBits (less (abs4 (biquadZ1), splat (stateFloor)), less (abs4 (biquadZ2), splat (stateFloor)));
                    biquadZ1 = zeroWhere (silent, biquadZ1);
                    biquadZ2 = zeroWhere (silent, biquadZ2);
                    store2 (&heard[2 * m], y);
                    loop = y;
                }
                else
                {
                    // The one-pole keeps following the signal while bypassed, so leaving the
                    // bypass does not restart it from a stale value.
                    onePole = flushBelow4 (out + (onePole - out) * splat (at (c.onePolePole, k)), stateFloor);
                    store2 (&heard[2 * m], out);
                    loop = at (c.toneBypass, k) ? out : onePole;
                }
                store2 (&written[2 * m], loop);
            }

            // What goes back into the lines: limited, driven, floored.
            const auto shapeLoopInput = [&] (int k, F4 in, F4 loop) {
                F4 f = softLimit4 (in * pairs (c.inputFade, k) + loop * pairs (c.loopGain, k), loopLimitThreshold, loopLimitCeiling);
                if (driven)
                {
                    // With no drive this adds an exact zero.
                    const F4 g = pairs (c.driveGain, k);
                    f = f + (tanh4 (g * f) / g - f) * pairs (c.drive, k);
                }
                return flushBelow4 (f, stateFloor);
            };
            for (m = from; m + 2 <= to; m += 2)
                store4 (&written[2 * m], shapeLoopInput (start + m, load4 (&input[2 * m]), load4 (&written[2 * m])));
            if (m < to)
                store2 (&written[2 * m], shapeLoopInput (start + m, load2 (&input[2 * m]), load2 (&written[2 * m])));

            m = from;
            if (writeIndex >= lineGuard && writeIndex + (to - from) <= size)
            {
                // No wrap and no guard sample: four at a time.
                for (; m + 4 <= to; m += 4)
                {
                    const F4 a = load4 (&written[2 * m]), b = load4 (&written[2 * m + 4]);
                    store4 (lineLeft + writeIndex, evenLanes (a, b));
                    store4 (lineRight + writeIndex, oddLanes (a, b));
                    writeIndex += 4;
                }
                writeIndex &= mask;
            }
            for (; m < to; ++m)
            {
                const float l = written[2 * m], r = written[2 * m + 1];
                lineLeft[writeIndex] = l;
                lineRight[writeIndex] = r;
                if (writeIndex < lineGuard)
                {
                    lineLeft[writeIndex + size] = l;
                    lineRight[writeIndex + size] = r;
                }
                writeIndex = (writeIndex + 1) & mask;
            }
            from = to;
        }

        // Output: width, then the mode-change fade.
        const bool widthMoves = varying || c.width[0] != 1.0f;
        const bool fading = varying || c.fade[0] != 1.0f;
        int m = 0;
        for (; m + 4 <= n; m += 4)
        {
            const F4 a = load4 (&heard[2 * m]), b = load4 (&heard[2 * m + 4]);
            F4 l = evenLanes (a, b), r = oddLanes (a, b);
            if (widthMoves)
            {
                const F4 widthV = four (c.width, start + m);
                const F4 mid = (l + r) * splat (0.5f);
                const F4 side = (l - r) * splat (0.5f) * widthV;
                const F4 unchanged = equal (widthV, splat (1.0f)); // width 1 leaves both bit for bit
                l = select (unchanged, l, mid + side);
                r = select (unchanged, r, mid - side);
            }
            if (fading)
            {
                const F4 fadeV = four (c.fade, start + m);
                l = l * fadeV;
                r = r * fadeV;
            }
            store4 (inLeft + m, l);
            store4 (inRight + m, r);
        }
        for (; m < n; ++m)
        {
            float outLeft = heard[2 * m], outRight = heard[2 * m + 1];
            applyWidth (outLeft, outRight, at (c.width, start + m));
            inLeft[m] = outLeft * at (c.fade, start + m);
            inRight[m] = outRight * at (c.fade, start + m);
        }
    }

    lines.writeIndex = writeIndex;
    lfoPhase = phase;
    barberpolePhase = barberpoleNow;
    skipSlewLimit = skip;
    channels[0].lfoSmoothed = smoothedLeft;
    channels[1].lfoSmoothed = smoothedRight;
    if constexpr (! barberpole)
    {
        channels[0].previousModulatedDelay = slewLeft;
        channels[1].previousModulatedDelay = slewRight;
        if constexpr (tape)
            channels[0].previousManualDelay = channels[1].previousManualDelay = slewFixed;
    }
    alignas (16) float values[4];
    store4 (values, biquadZ1);
    channels[0].biquad.z1 = values[0];
    channels[1].biquad.z1 = values[1];
    store4 (values, biquadZ2);
    channels[0].biquad.z2 = values[0];
    channels[1].biquad.z2 = values[1];
    store4 (values, onePole);
    channels[0].onePoleState = values[0];
    channels[1].onePoleState = values[1];
}

template <bool varying>
void FlangerEngine::runActiveMode (const Control& c, float* left, float* right, int numSamples) noexcept
{
    switch (activeMode)
    {
        case tapeMode: run<tapeMode, varying> (c, left, right, numSamples); break;
        case bbdMode: run<bbdMode, varying> (c, left, right, numSamples); break;
        case digitalMode: run<digitalMode, varying> (c, left, right, numSamples); break;
        case barberpoleMode:
        default: run<barberpoleMode, varying> (c, left, right, numSamples); break;
    }
}

void FlangerEngine::process (float* left, float* right, int numSamples)
{
    Control control;
    for (int i = 0; i < numSamples;)
    {
        if (settled())
        {
            // Nothing moves but the LFOs and the signal: one control record for the rest.
            record (control, 0);
            runActiveMode<false> (control, left + i, right + i, numSamples - i);
            // The retunes that were skipped would have changed nothing; keep their schedule
            // for when the tone moves again.
            const int remaining = numSamples - i;
            if (retuneCountdown <= 0)
                retuneCountdown = 1;
            retuneCountdown -= remaining;
            while (retuneCountdown <= 0)
                retuneCountdown += retuneIntervalSamples;
            break;
        }

        // Sample by sample through the smoothers, as far as the chunk reaches, the values
        // settle or the mode switches (which must begin a chunk of its own: the lines are
        // cleared before its first sample).
        int count = 0;
        while (count < chunkSamples && i + count < numSamples && (count == 0 || ! (switchesMode() || settled())))
        {
            stepModeFade();
            stepSmoothers();
            if (--retuneCountdown <= 0)
            {
                retuneCountdown = retuneIntervalSamples;
                retuneToneFilters();
            }
            record (control, count++);
        }
        control.repeatLast (count);
        runActiveMode<true> (control, left + i, right + i, count);
        i += count;
    }
}

} // namespace wavecask
