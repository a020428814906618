#include "RotaryEngine.h"

#include "FastMath.h"
#include "MathConstants.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#include <emmintrin.h>
#define WAVECASK_ROTARY_SSE2 1
#endif

namespace wavecask
{

namespace
{
constexpr double glideSeconds = 0.02;
constexpr double glideSnap = 1.0e-6;
constexpr float stateFlush = 1.0e-20f;

// Drive: the distortion residue is high-passed so the asymmetric curve adds no DC; with
// drive off the residue's high-pass releases quickly instead.
constexpr double driveHighPassHz = 8.0;
constexpr double driveReleaseSeconds = 0.003;
constexpr float driveGainSquare = 8.0f, driveGainLinear = 2.0f, driveBias = 0.3f;

// Two Butterworth sections in series per band: a fourth-order Linkwitz-Riley split whose
// bands sum flat.
constexpr double butterworthQ = 0.7071;
constexpr std::uint32_t crossoverRetuneMask = 31; // retune every 32 glide steps

constexpr double delaySeconds = 0.012;
constexpr int delayGuard = 8;

// Rotor inertia: speeding up is quicker than coasting down, and the heavy drum is slower
// than the light horn.
constexpr double hornUpSeconds = 0.33, hornDownSeconds = 0.45;
constexpr double drumUpSeconds = 1.35, drumDownSeconds = 1.8;
// The brake's friction, in Hz per second, so that the rotors really stop.
constexpr double hornBrakeHzPerSecond = 0.3, drumBrakeHzPerSecond = 0.15;

constexpr float baseDelayMs = 1.5f, reflectionDelayMs = 2.6f;

// Closer microphones hear more level and pitch swing from the rotation.
constexpr float hornAmFar = 0.4f, hornAmCloseExtra = 0.35f;
constexpr float drumAmFar = 0.2f, drumAmCloseExtra = 0.3f;
constexpr float hornDopplerFarMs = 0.25f, hornDopplerCloseExtraMs = 0.2f;
constexpr float drumDopplerFarMs = 0.1f, drumDopplerCloseExtraMs = 0.08f;

// The horn's sound bouncing off the cabinet wall: delayed, weaker, and strongest when the
// horn faces away from the mic.
constexpr float reflectionLevel = 0.3f, reflectionDopplerRatio = 0.8f;
// Evens the horn's average level (direct plus reflection) with the drum's.
constexpr float hornLevelNormaliser = 1.0440307f;

// The horn mouth sounds dull from behind and bright when it points at the mic.
constexpr double hornToneAwayHz = 3000.0, hornToneFacingHz = 10000.0;
constexpr double maxCutoffRatio = 0.45; // of the sample rate: keeps the prewarp clear of Nyquist

// The mics sit up to a quarter turn to either side of the front.
constexpr float quarterTurn = 0.5f * pi;

constexpr int speedSlow = 0, speedFast = 1, speedBrake = 2;

// Topology-preserving one-pole gain for a cutoff.
float onePoleGain (double cutoffHz, double rate) noexcept
{
    const double t = std::tan (piDouble * std::fmin (maxCutoffRatio * rate, cutoffHz) / rate);
    return static_cast<float> (t / (1.0 + t));
}

double rotorCoefficient (double tauSeconds, double ramp, double rate) noexcept
{
    return 1.0 - std::exp (-1.0 / (tauSeconds * ramp * rate));
}

// Rotor speed one step towards its target, with separate inertia for each direction.
double glideRotor (double speed, double target, double upCoeff, double downCoeff) noexcept
{
    return speed + (target - speed) * (speed < target ? upCoeff : downCoeff);
}

//==============================================================================
// Per-sample functions over a chunk, four samples at a time where SSE2 is there (every
// x86-64). Each lane repeats the scalar function's operations in its order, so a lane
// gives bit for bit what the scalar function gives and the output does not depend on
// where the chunks (and so the blocks) start.

// flushBelow as one test of the magnitude: signed audio states would make its two sign
// tests a coin toss for the branch predictor. Same result (also for -0 and NaN).
inline float flushTiny (float v, float threshold) noexcept { return std::abs (v) < threshold ? 0.0f : v; }

// tanhFast with expFast in place of the C library's exp: no call in the sample loops.
inline float tanhInline (float x) noexcept
{
    const float a = std::abs (x);
    float t;
    if (a < 0.125f)
    {
        const float a2 = a * a;
        t = a * (1.0f + a2 * (-0.333333333333333f + a2 * (0.133333333333333f + a2 * (-0.053968253968254f + a2 * 0.0218694885361552f))));
    }
    else if (a < 9.0f)
    {
        t = 1.0f - 2.0f / (expFast (2.0f * a) + 1.0f);
    }
    else
    {
        t = 1.0f; // tanh(9) rounds to 1 in float
    }
    return x < 0.0f ? -t : t;
}

// DelayLine::readCubic on the taps at delays i + 2, i + 1, i and i - 1 (its e, c, b, a),
// which lie side by side in the line.
inline float cubicFromTaps (const float* taps, float t) noexcept
{
    const float e = taps[0], c = taps[1], b = taps[2], a = taps[3];
    return b + t * (0.5f * (c - a) + t * (a - 2.5f * b + 2.0f * c - 0.5f * e + t * (1.5f * (b - c) + 0.5f * (e - a))));
}

#if WAVECASK_ROTARY_SSE2
inline __m128 select4 (__m128 mask, __m128 ifTrue, __m128 ifFalse) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, ifTrue), _mm_andnot_ps (mask, ifFalse));
}

inline __m128 sinCycles4 (__m128 p) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f), half = _mm_set1_ps (0.5f);
    __m128 v = _mm_mul_ps (_mm_set1_ps (2.0f), p);
    v = select4 (_mm_cmpgt_ps (v, one), _mm_sub_ps (v, _mm_set1_ps (2.0f)), v);
    v = select4 (_mm_cmpgt_ps (v, half), _mm_sub_ps (one, v),
                 select4 (_mm_cmplt_ps (v, _mm_set1_ps (-0.5f)), _mm_sub_ps (_mm_set1_ps (-1.0f), v), v));
    const __m128 v2 = _mm_mul_ps (v, v);
    __m128 r = _mm_mul_ps (v2, _mm_set1_ps (-0.00737043094571435f));
    r = _mm_mul_ps (v2, _mm_add_ps (_mm_set1_ps (0.0821458866111282f), r));
    r = _mm_mul_ps (v2, _mm_add_ps (_mm_set1_ps (-0.599264529320792f), r));
    r = _mm_mul_ps (v2, _mm_add_ps (_mm_set1_ps (2.55016403987735f), r));
    r = _mm_mul_ps (v2, _mm_add_ps (_mm_set1_ps (-5.16771278004997f), r));
    return _mm_mul_ps (v, _mm_add_ps (_mm_set1_ps (3.14159265358979f), r));
}

inline __m128 cosCycles4 (__m128 p) noexcept
{
    const __m128 q = _mm_add_ps (p, _mm_set1_ps (0.25f));
    return sinCycles4 (select4 (_mm_cmpgt_ps (q, _mm_set1_ps (1.0f)), _mm_sub_ps (q, _mm_set1_ps (1.0f)), q));
}

inline __m128 exp2Fast4 (__m128 x) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 rounded = select4 (_mm_cmpge_ps (x, _mm_setzero_ps()), _mm_add_ps (x, half), _mm_sub_ps (x, half));
    const __m128i n = _mm_cvttps_epi32 (rounded);
    const __m128 f = _mm_sub_ps (x, _mm_cvtepi32_ps (n));
    __m128 m = _mm_mul_ps (f, _mm_set1_ps (1.52527338040598e-05f));
    for (const float c : { 0.000154035303933816f, 0.00133335581464284f, 0.00961812910762848f, 0.0555041086648216f, 0.240226506959101f,
                           0.693147180559945f })
        m = _mm_mul_ps (f, _mm_add_ps (_mm_set1_ps (c), m));
    const __m128 mantissa = _mm_add_ps (_mm_set1_ps (1.0f), m);
    const __m128 scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23));
    return _mm_mul_ps (mantissa, scale);
}

inline __m128 tanhInline4 (__m128 x) noexcept
{
    const __m128 sign = _mm_set1_ps (-0.0f);
    const __m128 a = _mm_andnot_ps (sign, x);
    const __m128 a2 = _mm_mul_ps (a, a);
    __m128 series = _mm_mul_ps (a2, _mm_set1_ps (0.0218694885361552f));
    series = _mm_mul_ps (a2, _mm_add_ps (_mm_set1_ps (-0.053968253968254f), series));
    series = _mm_mul_ps (a2, _mm_add_ps (_mm_set1_ps (0.133333333333333f), series));
    series = _mm_mul_ps (a2, _mm_add_ps (_mm_set1_ps (-0.333333333333333f), series));
    series = _mm_mul_ps (a, _mm_add_ps (_mm_set1_ps (1.0f), series));
    constexpr float log2e = 1.44269504088896f;
    // Lanes from 9 on take 1 below; holding their exponent keeps the scale bits sane.
    const __m128 e = exp2Fast4 (_mm_mul_ps (_mm_mul_ps (_mm_set1_ps (2.0f), _mm_min_ps (a, _mm_set1_ps (9.0f))), _mm_set1_ps (log2e)));
    const __m128 viaExp = _mm_sub_ps (_mm_set1_ps (1.0f), _mm_div_ps (_mm_set1_ps (2.0f), _mm_add_ps (e, _mm_set1_ps (1.0f))));
    __m128 t = select4 (_mm_cmplt_ps (a, _mm_set1_ps (9.0f)), viaExp, _mm_set1_ps (1.0f));
    t = select4 (_mm_cmplt_ps (a, _mm_set1_ps (0.125f)), series, t);
    return select4 (_mm_cmplt_ps (x, _mm_setzero_ps()), _mm_xor_ps (t, sign), t);
}
#endif

// out[i] = f(in[i]) for the scalar f and its four-lane twin.
template <typename Scalar, typename Vector>
inline void mapChunk (const float* in, float* out, size_t n, Scalar scalar, [[maybe_unused]] Vector vector) noexcept
{
    size_t i = 0;
#if WAVECASK_ROTARY_SSE2
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, vector (_mm_loadu_ps (in + i)));
#endif
    for (; i < n; ++i)
        out[i] = scalar (in[i]);
}

#if WAVECASK_ROTARY_SSE2
#define WAVECASK_LANES(f) [] (__m128 x) { return f (x); }
#else
#define WAVECASK_LANES(f) 0
#endif

inline void sinCyclesChunk (const float* in, float* out, size_t n) noexcept
{
    mapChunk (in, out, n, [] (float x) { return sinCycles (x); }, WAVECASK_LANES (sinCycles4));
}

inline void cosCyclesChunk (const float* in, float* out, size_t n) noexcept
{
    mapChunk (in, out, n, [] (float x) { return cosCycles (x); }, WAVECASK_LANES (cosCycles4));
}

inline void tanhInlineChunk (const float* in, float* out, size_t n) noexcept
{
    mapChunk (in, out, n, [] (float x) { return tanhInline (x); }, WAVECASK_LANES (tanhInline4));
}

#undef WAVECASK_LANES

// cos (angle + spread) and cos (angle - spread) for phase and spread in cycles: the sum
// folded back into [0, 1] (phase <= 1, spread <= 0.25).
inline float plusCycles (float phase, float spread) noexcept
{
    const float l = phase + spread;
    return l > 1.0f ? l - 1.0f : l;
}

inline float minusCycles (float phase, float spread) noexcept
{
    const float r = phase - spread;
    return r < 0.0f ? r + 1.0f : r;
}

inline void projectChunk (const float* phase, const float* spread, float* toLeft, float* toRight, size_t n) noexcept
{
    size_t i = 0;
#if WAVECASK_ROTARY_SSE2
    const __m128 one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
    {
        const __m128 p = _mm_loadu_ps (phase + i), s = _mm_loadu_ps (spread + i);
        const __m128 l = _mm_add_ps (p, s), r = _mm_sub_ps (p, s);
        _mm_storeu_ps (toLeft + i, cosCycles4 (select4 (_mm_cmpgt_ps (l, one), _mm_sub_ps (l, one), l)));
        _mm_storeu_ps (toRight + i, cosCycles4 (select4 (_mm_cmplt_ps (r, zero), _mm_add_ps (r, one), r)));
    }
#endif
    for (; i < n; ++i)
    {
        toLeft[i] = cosCycles (plusCycles (phase[i], spread[i]));
        toRight[i] = cosCycles (minusCycles (phase[i], spread[i]));
    }
}

// The line read at delay[i] for each sample i of the chunk, firstWrite being the write
// index after the chunk's first push (the lines are written before they are read).
inline void readChunk (const RotaryDelayLine& line, const float* delay, float* out, size_t n, int firstWrite) noexcept
{
    const float* buffer = line.data();
    const int mask = line.indexMask();
    size_t i = 0;
#if WAVECASK_ROTARY_SSE2
    for (; i + 4 <= n; i += 4)
    {
        const __m128 d = _mm_loadu_ps (delay + i);
        const __m128i whole = _mm_cvttps_epi32 (d);
        const __m128 t = _mm_sub_ps (d, _mm_cvtepi32_ps (whole));
        const int whole0 = _mm_cvtsi128_si32 (whole);
        const float* first = buffer + ((firstWrite + static_cast<int> (i) - whole0 - 2) & mask);
        __m128 e, c, b, a;
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (whole, _mm_set1_epi32 (whole0))) == 0xffff)
        {
            // One whole delay for the four samples (the usual case, the delays glide slowly):
            // their taps start at consecutive places, so four loads give each tap of all four.
            e = _mm_loadu_ps (first);
            c = _mm_loadu_ps (first + 1);
            b = _mm_loadu_ps (first + 2);
            a = _mm_loadu_ps (first + 3);
        }
        else
        {
            const __m128i write = _mm_add_epi32 (_mm_set1_epi32 (firstWrite + static_cast<int> (i)), _mm_setr_epi32 (0, 1, 2, 3));
            const __m128i start = _mm_and_si128 (_mm_sub_epi32 (_mm_sub_epi32 (write, whole), _mm_set1_epi32 (2)), _mm_set1_epi32 (mask));
            alignas (16) int at[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (at), start);
            e = _mm_loadu_ps (buffer + at[0]);
            c = _mm_loadu_ps (buffer + at[1]);
            b = _mm_loadu_ps (buffer + at[2]);
            a = _mm_loadu_ps (buffer + at[3]);
            _MM_TRANSPOSE4_PS (e, c, b, a); // now each holds one tap of the four samples
        }

        // cubicFromTaps, lane by lane.
        const __m128 half = _mm_set1_ps (0.5f);
        const __m128 inner = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (b, c)), _mm_mul_ps (half, _mm_sub_ps (e, a)));
        const __m128 middle = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (a, _mm_mul_ps (_mm_set1_ps (2.5f), b)), _mm_mul_ps (_mm_set1_ps (2.0f), c)),
                                          _mm_mul_ps (half, e));
        const __m128 outer = _mm_add_ps (_mm_mul_ps (half, _mm_sub_ps (c, a)), _mm_mul_ps (t, _mm_add_ps (middle, _mm_mul_ps (t, inner))));
        _mm_storeu_ps (out + i, _mm_add_ps (b, _mm_mul_ps (t, outer)));
    }
#endif
    for (; i < n; ++i)
    {
        const int whole = static_cast<int> (delay[i]);
        const float t = delay[i] - static_cast<float> (whole);
        out[i] = cubicFromTaps (buffer + ((firstWrite + static_cast<int> (i) - whole - 2) & mask), t);
    }
}

// The first n values set to x (a plain loop, which the compiler vectorises).
inline void fillChunk (float* values, float x, size_t n) noexcept
{
    for (size_t i = 0; i < n; ++i)
        values[i] = x;
}

} // namespace

//==============================================================================
void RotaryDelayLine::prepare (int capacity)
{
    size = 16;
    while (size < capacity + 8)
        size *= 2;
    buffer.assign (static_cast<size_t> (size + guard), 0.0f);
    mask = size - 1;
    writeIndex = 0;
}

void RotaryDelayLine::write (const float* x, size_t n) noexcept
{
    // push() for each sample: the run in up to two pieces, then the repeated head.
    const auto start = static_cast<size_t> (writeIndex);
    const size_t first = std::min (n, static_cast<size_t> (size) - start);
    std::copy_n (x, first, buffer.begin() + static_cast<std::ptrdiff_t> (start));
    std::copy_n (x + first, n - first, buffer.begin());
    std::copy_n (buffer.begin(), guard, buffer.begin() + size);
    writeIndex = static_cast<int> ((start + n) & static_cast<size_t> (mask));
}

void RotaryDelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}

//==============================================================================
void RotaryEngine::Glide::step (double pole) noexcept
{
    value = target + (value - target) * pole;
    if (std::abs (value - target) < glideSnap)
        value = target;
}

void RotaryEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    smoothingPole = std::exp (-1.0 / (glideSeconds * sampleRate));
    highPassPoleOn = static_cast<float> (std::exp (-twoPiDouble * driveHighPassHz / sampleRate));
    highPassPoleOff = static_cast<float> (std::exp (-1.0 / (driveReleaseSeconds * sampleRate)));

    // A chunk is written before it is read: room for it on top of the longest delay.
    const int capacity = static_cast<int> (delaySeconds * sampleRate) + delayGuard + chunkSize;
    hornLine.prepare (capacity);
    drumLine.prepare (capacity);

    gain3k = onePoleGain (hornToneAwayHz, sampleRate);
    gain10k = onePoleGain (hornToneFacingHz, sampleRate);

    reset();
}

void RotaryEngine::reset()
{
    hornLine.clear();
    drumLine.clear();
    drumLowPass1.clear();
    drumLowPass2.clear();
    hornHighPass1.clear();
    hornHighPass2.clear();
    hornLowPassLeft = hornLowPassRight = 0.0f;
    highPassX1 = highPassY1 = 0.0f;

    hornPhase = 0.0;
    drumPhase = 0.25;
    hornSpeedForStep = drumSpeedForStep = -1.0; // the sample rate may have changed
    geometry.holdsSettled = false;

    setGlideTargets();
    for (auto* glide : { &balance, &micDistance, &micSpread, &driveAmount, &width, &crossoverHz })
        glide->jump (glide->target);
    crossoverSteps = 0;
    tuneCrossover();

    // The rotors start at speed.
    const auto block = deriveBlockSettings();
    hornSpeed = block.hornTargetHz;
    drumSpeed = block.drumTargetHz;
}

void RotaryEngine::setParams (const RotaryParams& newParams) { params = newParams; }

void RotaryEngine::setGlideTargets() noexcept
{
    balance.target = clampValue (params.balance, -1.0f, 1.0f);
    micDistance.target = clampValue (params.micDistance, 0.0f, 1.0f);
    micSpread.target = clampValue (params.micSpread, 0.0f, 1.0f);
    driveAmount.target = clampValue (params.drive, 0.0f, 1.0f);
    width.target = clampValue (params.width, 0.0f, 2.0f);
    crossoverHz.target = clampValue (params.crossover, 500.0f, 1200.0f);
}

RotaryEngine::BlockSettings RotaryEngine::deriveBlockSettings() const noexcept
{
    BlockSettings b;
    const int speed = clampValue (params.speed, speedSlow, speedBrake);
    if (speed == speedFast)
    {
        b.hornTargetHz = clampValue (params.hornFast, 4.0f, 9.0f);
        b.drumTargetHz = clampValue (params.drumFast, 3.0f, 8.0f);
    }
    else if (speed == speedSlow)
    {
        b.hornTargetHz = clampValue (params.hornSlow, 0.3f, 2.0f);
        b.drumTargetHz = clampValue (params.drumSlow, 0.2f, 2.0f);
    }
    b.braking = speed == speedBrake;

    const double ramp = clampValue (params.ramp, 0.25f, 4.0f);
    b.hornUpCoeff = rotorCoefficient (hornUpSeconds, ramp, sampleRate);
    b.hornDownCoeff = rotorCoefficient (hornDownSeconds, ramp, sampleRate);
    b.drumUpCoeff = rotorCoefficient (drumUpSeconds, ramp, sampleRate);
    b.drumDownCoeff = rotorCoefficient (drumDownSeconds, ramp, sampleRate);
    b.hornBrakeStepHz = hornBrakeHzPerSecond / (sampleRate * ramp);
    b.drumBrakeStepHz = drumBrakeHzPerSecond / (sampleRate * ramp);

    b.samplesPerMs = static_cast<float> (sampleRate / 1000.0);
    b.baseDelay = baseDelayMs * b.samplesPerMs;
    b.reflectionDelay = reflectionDelayMs * b.samplesPerMs;
    return b;
}

void RotaryEngine::tuneCrossover() noexcept
{
    lowPassCoeffs = designLowOrHighPass (crossoverHz.value, sampleRate, butterworthQ, true);
    highPassCoeffs = designLowOrHighPass (crossoverHz.value, sampleRate, butterworthQ, false);
}

inline bool RotaryEngine::stepCrossover() noexcept
{
    const bool retuneDue = (crossoverSteps & crossoverRetuneMask) == crossoverRetuneMask;
    ++crossoverSteps;
    crossoverHz.step (smoothingPole);
    if (! retuneDue && ! crossoverHz.settled())
        return false;
    tuneCrossover();
    return true;
}

inline void RotaryEngine::stepRotors (const BlockSettings& block) noexcept
{
    // A rotor at its target (and at rest when braking) would step onto its own speed.
    if (hornSpeed != block.hornTargetHz || (block.braking && hornSpeed != 0.0))
    {
        hornSpeed = glideRotor (hornSpeed, block.hornTargetHz, block.hornUpCoeff, block.hornDownCoeff);
        if (block.braking)
            hornSpeed = std::max (hornSpeed - block.hornBrakeStepHz, 0.0);
    }
    if (drumSpeed != block.drumTargetHz || (block.braking && drumSpeed != 0.0))
    {
        drumSpeed = glideRotor (drumSpeed, block.drumTargetHz, block.drumUpCoeff, block.drumDownCoeff);
        if (block.braking)
            drumSpeed = std::max (drumSpeed - block.drumBrakeStepHz, 0.0);
    }

    // The phase steps are divided out only when a speed moves.
    if (hornSpeed != hornSpeedForStep)
    {
        hornSpeedForStep = hornSpeed;
        hornPhaseStep = hornSpeed / sampleRate;
    }
    if (drumSpeed != drumSpeedForStep)
    {
        drumSpeedForStep = drumSpeed;
        drumPhaseStep = drumSpeed / sampleRate;
    }

    advanceRotorPhases();
}

inline void RotaryEngine::advanceRotorPhases() noexcept
{
    // x - floor(x) for x within a step of [0, 1).
    const double horn = hornPhase + hornPhaseStep;
    hornPhase = horn >= 1.0 ? horn - 1.0 : horn;
    const double drum = drumPhase - drumPhaseStep; // the drum turns the other way
    drumPhase = drum < 0.0 ? drum + 1.0 : drum;
}

void RotaryEngine::process (float* left, float* right, int numSamples)
{
    setGlideTargets();
    const auto block = deriveBlockSettings();
    for (int i = 0; i < numSamples; i += chunkSize)
        processChunk (left + i, right + i, std::min (chunkSize, numSamples - i), block);
}

// Glides and rotors, sample by sample.
void RotaryEngine::stepValues (ChunkValues& v, size_t n, const BlockSettings& block) noexcept
{
    const bool gliding = ! (balance.settled() && micDistance.settled() && micSpread.settled() && driveAmount.settled() && width.settled());
    v.gliding = gliding;
    v.driveSteady = driveAmount.settled();
    // Rotors at their speeds (and at rest when braking) only turn through the chunk.
    const bool steadyRotors = hornSpeed == block.hornTargetHz && drumSpeed == block.drumTargetHz
                              && ! (block.braking && (hornSpeed != 0.0 || drumSpeed != 0.0)) && hornSpeed == hornSpeedForStep
                              && drumSpeed == drumSpeedForStep;
    v.phasesPending = steadyRotors && ! gliding;
    if (v.phasesPending)
        return; // only the phases move: splitChunk turns them, alongside its own recursion

    for (size_t i = 0; i < n; ++i)
    {
        if (gliding)
        {
            // A settled glide would step onto its own value.
            for (auto* glide : { &balance, &micDistance, &micSpread, &driveAmount, &width })
                if (! glide->settled())
                    glide->step (smoothingPole);
            v.balance[i] = static_cast<float> (balance.value);
            v.distance[i] = static_cast<float> (micDistance.value);
            v.spread[i] = static_cast<float> (micSpread.value);
            v.drive[i] = static_cast<float> (driveAmount.value);
            v.width[i] = static_cast<float> (width.value);
        }
        if (! steadyRotors)
            stepRotors (block);
        else
            advanceRotorPhases();
        v.hornPhase[i] = static_cast<float> (hornPhase);
        v.drumPhase[i] = static_cast<float> (drumPhase);
    }
}

// The mono sum driven: the biased curve's residue, high-passed, is added back. The curve
// runs four samples at a time, the high-pass recursion after it.
void RotaryEngine::driveChunk (ChunkValues& v, size_t n) noexcept
{
    v.highPassPending = false;
    if (n == 0)
        return;
    // Whether the drive held still through the chunk is known from its start.
    const bool driveOff = v.driveSteady && driveAmount.value == 0.0;
    if (driveOff && highPassX1 == 0.0f && highPassY1 == 0.0f)
        return;

    alignas (16) Chunk curve, tanhBias, denominator, residue;
    if (! driveOff)
    {
        // biasedTanh (x, gain, bias), with tanh(bias) worked out only when the drive moves.
        const auto curveOf = [this] (float amount, float x, float& tb, float& den) {
            if (amount != driveForBias)
            {
                driveForBias = amount;
                tanhDriveBias = std::tanh (driveBias * amount);
            }
            const float gain = driveGainSquare * amount * amount + driveGainLinear * amount + 1.0f;
            tb = tanhDriveBias;
            den = gain * (1.0f - tanhDriveBias * tanhDriveBias);
            return gain * x + driveBias * amount;
        };
        if (v.driveSteady)
        {
            const auto amount = static_cast<float> (driveAmount.value);
            float tb = 0.0f, den = 1.0f;
            curveOf (amount, 0.0f, tb, den);
            const float gain = driveGainSquare * amount * amount + driveGainLinear * amount + 1.0f;
            const float bias = driveBias * amount;
            for (size_t i = 0; i < n; ++i)
                curve[i] = gain * v.mono[i] + bias;
            tanhInlineChunk (curve.data(), curve.data(), n);
            for (size_t i = 0; i < n; ++i)
                residue[i] = (curve[i] - tb) / den - v.mono[i];
        }
        else
        {
            for (size_t i = 0; i < n; ++i)
                curve[i] = curveOf (v.drive[i], v.mono[i], tanhBias[i], denominator[i]);
            tanhInlineChunk (curve.data(), curve.data(), n);
            for (size_t i = 0; i < n; ++i)
                residue[i] = v.drive[i] > 0.0f ? (curve[i] - tanhBias[i]) / denominator[i] - v.mono[i] : 0.0f;
        }
    }
    else
    {
        std::fill_n (residue.begin(), n, 0.0f);
    }

    float x1 = highPassX1, y1 = highPassY1;
    if (v.driveSteady && ! driveOff)
    {
        // y1' = R (z + y1 - x1) as R y1 + R (z - x1): a sample waits one multiply and one
        // add. The recursion itself runs in splitChunk, alongside the split's.
        v.highPassStep[0] = highPassPoleOn * (residue[0] - x1);
        for (size_t i = 1; i < n; ++i)
            v.highPassStep[i] = highPassPoleOn * (residue[i] - residue[i - 1]);
        highPassX1 = residue[n - 1];
        v.highPassPending = true;
        return;
    }
    else
    {
        for (size_t i = 0; i < n; ++i)
        {
            const bool on = v.drive[i] > 0.0f;
            if (! on && x1 == 0.0f && y1 == 0.0f)
                continue;
            const float pole = on ? highPassPoleOn : highPassPoleOff;
            y1 = flushTiny (pole * y1 + pole * (residue[i] - x1), stateFlush);
            x1 = residue[i];
            v.mono[i] = v.mono[i] + y1;
        }
    }
    highPassX1 = x1;
    highPassY1 = y1;
}

// The fourth-order split, sample by sample, each band written to its line.
void RotaryEngine::splitChunk (ChunkValues& v, size_t n) noexcept
{
#if WAVECASK_ROTARY_SSE2
    // All four sections in one register, each lane doing BiquadState::process and flush:
    // lanes 0 and 1 the first low- and high-pass sections on this sample, lanes 2 and 3 the
    // second sections on the first sections' outputs of the sample before. The second pair
    // runs a sample behind so that no lane waits on another within a step, and its
    // coefficients lag one sample too, so a retune reaches each section on its own sample.
    const auto quad = [] (float low, float high) { return _mm_setr_ps (low, high, low, high); };
    __m128 b0 = quad (lowPassCoeffs.b0, highPassCoeffs.b0), b1 = quad (lowPassCoeffs.b1, highPassCoeffs.b1);
    __m128 b2 = quad (lowPassCoeffs.b2, highPassCoeffs.b2), a1 = quad (lowPassCoeffs.a1, highPassCoeffs.a1);
    __m128 a2 = quad (lowPassCoeffs.a2, highPassCoeffs.a2);
    const auto retuneFirstPair = [&] {
        const auto pair = [] (__m128 old, float low, float high) { return _mm_shuffle_ps (_mm_setr_ps (low, high, 0.0f, 0.0f), old, 0xe4); };
        b0 = pair (b0, lowPassCoeffs.b0, highPassCoeffs.b0);
        b1 = pair (b1, lowPassCoeffs.b1, highPassCoeffs.b1);
        b2 = pair (b2, lowPassCoeffs.b2, highPassCoeffs.b2);
        a1 = pair (a1, lowPassCoeffs.a1, highPassCoeffs.a1);
        a2 = pair (a2, lowPassCoeffs.a2, highPassCoeffs.a2);
    };
    const auto catchUpSecondPair = [&] {
        for (auto* coeff : { &b0, &b1, &b2, &a1, &a2 })
            *coeff = _mm_movelh_ps (*coeff, *coeff);
    };

    __m128 z1 = _mm_setr_ps (drumLowPass1.z1, hornHighPass1.z1, drumLowPass2.z1, hornHighPass2.z1);
    __m128 z2 = _mm_setr_ps (drumLowPass1.z2, hornHighPass1.z2, drumLowPass2.z2, hornHighPass2.z2);
    const __m128 sign = _mm_set1_ps (-0.0f), threshold = _mm_set1_ps (stateFlush);
    const auto step = [&] (__m128 x) {
        const __m128 y = _mm_add_ps (_mm_mul_ps (b0, x), z1);
        z1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), z2);
        z2 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
        // Tiny states are rare, so one branch (off the recursions' path) tests them all.
        const __m128 tiny1 = _mm_cmplt_ps (_mm_andnot_ps (sign, z1), threshold);
        const __m128 tiny2 = _mm_cmplt_ps (_mm_andnot_ps (sign, z2), threshold);
        if (_mm_movemask_ps (_mm_or_ps (tiny1, tiny2)) != 0)
        {
            z1 = _mm_andnot_ps (tiny1, z1);
            z2 = _mm_andnot_ps (tiny2, z2);
        }
        return y;
    };
    // Keeps the lanes of `lanes` (a mask) from before a step that only half applies.
    const auto keep = [] (__m128 mask, __m128 before, __m128 after) { return _mm_or_ps (_mm_and_ps (mask, before), _mm_andnot_ps (mask, after)); };
    const __m128 secondPair = _mm_castsi128_ps (_mm_setr_epi32 (0, 0, -1, -1));
    const __m128 firstPair = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));

    alignas (16) Chunk low, high;
    __m128 y = _mm_setzero_ps();
    for (size_t i = 0; i < n; ++i)
    {
        const float mono = pendingWork (v, i);
        bool retuned = false;
        if (! crossoverHz.settled() && stepCrossover())
        {
            retuneFirstPair();
            retuned = true;
        }
        // This sample into the first pair, the last sample's first outputs into the second.
        const __m128 x = _mm_movelh_ps (_mm_set1_ps (mono), y);
        if (i == 0)
        {
            // Nothing waits for the second pair yet: its lanes keep their states.
            const __m128 z1Before = z1, z2Before = z2;
            y = step (x);
            z1 = keep (secondPair, z1Before, z1);
            z2 = keep (secondPair, z2Before, z2);
        }
        else
        {
            y = step (x);
            low[i - 1] = _mm_cvtss_f32 (_mm_movehl_ps (y, y));
            high[i - 1] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 3));
        }
        if (retuned)
            catchUpSecondPair();
    }
    if (n > 0)
    {
        // The second pair on the chunk's last sample; the first pair keeps its states.
        const __m128 z1Before = z1, z2Before = z2;
        y = step (_mm_movelh_ps (y, y));
        z1 = keep (firstPair, z1Before, z1);
        z2 = keep (firstPair, z2Before, z2);
        low[n - 1] = _mm_cvtss_f32 (_mm_movehl_ps (y, y));
        high[n - 1] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 3));
    }
    drumLine.write (low.data(), n);
    hornLine.write (high.data(), n);
    finishPendingWork (v);

    alignas (16) float state1[4], state2[4];
    _mm_store_ps (state1, z1);
    _mm_store_ps (state2, z2);
    drumLowPass1 = { state1[0], state2[0] };
    hornHighPass1 = { state1[1], state2[1] };
    drumLowPass2 = { state1[2], state2[2] };
    hornHighPass2 = { state1[3], state2[3] };
#else
    for (size_t i = 0; i < n; ++i)
    {
        const float x = pendingWork (v, i);
        if (! crossoverHz.settled())
            stepCrossover();
        const float low = drumLowPass2.process (lowPassCoeffs, drumLowPass1.process (lowPassCoeffs, x));
        const float high = hornHighPass2.process (highPassCoeffs, hornHighPass1.process (highPassCoeffs, x));
        for (auto* state : { &drumLowPass1, &drumLowPass2, &hornHighPass1, &hornHighPass2 })
            state->flush (stateFlush);
        hornLine.push (high);
        drumLine.push (low);
    }
    finishPendingWork (v);
#endif
}

// The recursions that stepValues and driveChunk leave to splitChunk, for sample i: the
// rotor phases and the drive's high-pass. Returns the split's input.
inline float RotaryEngine::pendingWork (ChunkValues& v, size_t i) noexcept
{
    if (v.phasesPending)
    {
        // x - floor(x) for x within a step of [0, 1).
        const double horn = hornPhase + hornPhaseStep;
        hornPhase = horn >= 1.0 ? horn - 1.0 : horn;
        const double drum = drumPhase - drumPhaseStep; // the drum turns the other way
        drumPhase = drum < 0.0 ? drum + 1.0 : drum;
        v.hornPhase[i] = static_cast<float> (hornPhase);
        v.drumPhase[i] = static_cast<float> (drumPhase);
    }
    if (! v.highPassPending)
        return v.mono[i];
    highPassY1 = flushTiny (highPassPoleOn * highPassY1 + v.highPassStep[i], stateFlush);
    return v.mono[i] + highPassY1;
}

inline void RotaryEngine::finishPendingWork (ChunkValues& v) noexcept
{
    v.phasesPending = false;
    v.highPassPending = false;
}

void RotaryEngine::processChunk (float* left, float* right, int numSamples, const BlockSettings& block) noexcept
{
    const auto n = static_cast<size_t> (numSamples);
    ChunkValues v;
    stepValues (v, n, block);

    for (size_t i = 0; i < n; ++i)
        v.mono[i] = 0.5f * (left[i] + right[i]);
    driveChunk (v, n);

    const int hornFirstWrite = hornLine.nextWrite() + 1;
    const int drumFirstWrite = drumLine.nextWrite() + 1;
    splitChunk (v, n);

    // Microphone geometry: closer mics hear more level and pitch swing. Worked out per
    // sample while the values glide; settled values are kept from chunk to chunk.
    auto& g = geometry;
    const float ms = block.samplesPerMs;
    const auto geometryAt = [&] (size_t i, float distance, float bal, float spread) {
        const float closeness = 1.0f - distance;
        g.hornAm[i] = hornAmFar + hornAmCloseExtra * closeness;
        g.drumAm[i] = drumAmFar + drumAmCloseExtra * closeness;
        g.hornDoppler[i] = (hornDopplerFarMs + hornDopplerCloseExtraMs * closeness) * ms;
        g.drumDoppler[i] = (drumDopplerFarMs + drumDopplerCloseExtraMs * closeness) * ms;
        // The rotation dips each band's level by half its depth on average: make that up.
        g.hornGain[i] = std::min (1.0f + bal, 1.0f) / ((1.0f - 0.5f * g.hornAm[i]) * hornLevelNormaliser);
        g.drumGain[i] = std::min (1.0f - bal, 1.0f) / (1.0f - 0.5f * g.drumAm[i]);
        g.spreadCycles[i] = 0.25f * spread; // the spread angle, a quarter turn at most
    };
    if (v.gliding)
    {
        for (size_t i = 0; i < n; ++i)
            geometryAt (i, v.distance[i], v.balance[i], v.spread[i]);
        g.holdsSettled = false;
    }
    else if (! g.holdsSettled)
    {
        geometryAt (0, static_cast<float> (micDistance.value), static_cast<float> (balance.value), static_cast<float> (micSpread.value));
        for (auto* values : { &g.hornAm, &g.drumAm, &g.hornDoppler, &g.drumDoppler, &g.hornGain, &g.drumGain, &g.spreadCycles })
            fillChunk (values->data(), (*values)[0], values->size());
        g.holdsSettled = true;
    }

    // How squarely each rotor points at each mic: cos (angle + spread) on the left,
    // cos (angle - spread) on the right; 1 is facing the mic, -1 facing away.
    alignas (16) Chunk hornLeft, hornRight, drumLeft, drumRight;
    projectChunk (v.hornPhase.data(), g.spreadCycles.data(), hornLeft.data(), hornRight.data(), n);
    projectChunk (v.drumPhase.data(), g.spreadCycles.data(), drumLeft.data(), drumRight.data(), n);

    // The lines read where each rotor puts its sound for each mic.
    alignas (16) Chunk delay, directL, directR, reflectedL, reflectedR, drumOutL, drumOutR;
    const auto read = [&] (const RotaryDelayLine& line, int firstWrite, const Chunk& projection, const Chunk& doppler, float base, float ratio,
                           Chunk& out) {
        for (size_t i = 0; i < n; ++i)
            delay[i] = base + ratio * projection[i] * doppler[i];
        readChunk (line, delay.data(), out.data(), n, firstWrite);
    };
    read (hornLine, hornFirstWrite, hornLeft, g.hornDoppler, block.baseDelay, -1.0f, directL);
    read (hornLine, hornFirstWrite, hornRight, g.hornDoppler, block.baseDelay, -1.0f, directR);
    read (hornLine, hornFirstWrite, hornLeft, g.hornDoppler, block.reflectionDelay, reflectionDopplerRatio, reflectedL);
    read (hornLine, hornFirstWrite, hornRight, g.hornDoppler, block.reflectionDelay, reflectionDopplerRatio, reflectedR);
    read (drumLine, drumFirstWrite, drumLeft, g.drumDoppler, block.baseDelay, -1.0f, drumOutL);
    read (drumLine, drumFirstWrite, drumRight, g.drumDoppler, block.baseDelay, -1.0f, drumOutR);

    // Horn: direct sound and the reflection off the cabinet, strongest when the horn faces
    // away, through a low-pass that brightens as the mouth turns to the mic. The gains
    // first, then the low-pass recursion, then the mix.
    // The trapezoidal one-pole out = s + x, s' = s + 2x, x = (in - s) g, as out = (1 - g) s + g in
    // and s' = (1 - 2g) s + 2g in: a sample waits one multiply and one add on the last.
    alignas (16) Chunk keepL, keepR, feedL, feedR;
    const auto hornInput = [&] (const Chunk& projection, const Chunk& direct, const Chunk& reflected, Chunk& input, Chunk& keep, Chunk& feed) {
        for (size_t i = 0; i < n; ++i)
        {
            const float facing = 0.5f + 0.5f * projection[i];
            const float directGain = 1.0f - (0.5f - 0.5f * projection[i]) * g.hornAm[i];
            const float reflectionGain = reflectionLevel * (1.0f - facing * g.hornAm[i]);
            const float tone = gain3k + (gain10k - gain3k) * facing;
            const float in = direct[i] * directGain + reflected[i] * reflectionGain;
            input[i] = tone * in;
            keep[i] = 1.0f - tone;
            feed[i] = 1.0f - 2.0f * tone;
        }
    };
    hornInput (hornLeft, directL, reflectedL, directL, keepL, feedL);
    hornInput (hornRight, directR, reflectedR, directR, keepR, feedR);

    float stateL = hornLowPassLeft, stateR = hornLowPassRight;
    for (size_t i = 0; i < n; ++i)
    {
        const float inL = directL[i], inR = directR[i];
        directL[i] = keepL[i] * stateL + inL;
        directR[i] = keepR[i] * stateR + inR;
        stateL = flushTiny (feedL[i] * stateL + 2.0f * inL, stateFlush);
        stateR = flushTiny (feedR[i] * stateR + 2.0f * inR, stateFlush);
    }

    hornLowPassLeft = stateL;
    hornLowPassRight = stateR;

    for (size_t i = 0; i < n; ++i)
    {
        const float drumL = drumOutL[i] * (1.0f - (0.5f - 0.5f * drumLeft[i]) * g.drumAm[i]);
        const float drumR = drumOutR[i] * (1.0f - (0.5f - 0.5f * drumRight[i]) * g.drumAm[i]);
        drumOutL[i] = drumL * g.drumGain[i] + directL[i] * g.hornGain[i];
        drumOutR[i] = drumR * g.drumGain[i] + directR[i] * g.hornGain[i];
    }
    const auto settledWidth = static_cast<float> (width.value);
    if (! v.gliding && settledWidth == 1.0f)
    {
        std::copy_n (drumOutL.begin(), n, left);
        std::copy_n (drumOutR.begin(), n, right);
        return;
    }
    if (! v.gliding)
    {
        // applyWidth with the settled width (not 1), as a loop the compiler vectorises.
        for (size_t i = 0; i < n; ++i)
        {
            const float mid = (drumOutL[i] + drumOutR[i]) * 0.5f;
            const float side = (drumOutL[i] - drumOutR[i]) * 0.5f * settledWidth;
            left[i] = mid + side;
            right[i] = mid - side;
        }
        return;
    }
    for (size_t i = 0; i < n; ++i)
    {
        float outL = drumOutL[i], outR = drumOutR[i];
        applyWidth (outL, outR, v.width[i]);
        left[i] = outL;
        right[i] = outR;
    }
}

} // namespace wavecask
