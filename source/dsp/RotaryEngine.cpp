#include "RotaryEngine.h"

#include "FastMath.h"
#include "Lanes4.h"
#include "MathConstants.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace wavecask
{

using namespace lanes4;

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
#if WAVECASK_SSE2
    const F4 one (1.0f), zero (0.0f);
    for (; i + 4 <= n; i += 4)
    {
        const F4 p = load4 (phase + i), s = load4 (spread + i);
        const F4 l = p + s, r = p - s;
        store4 (toLeft + i, cosCycles4 (select (greater (l, one), l - one, l)));
        store4 (toRight + i, cosCycles4 (select (less (r, zero), r + one, r)));
    }
#endif
    for (; i < n; ++i)
    {
        toLeft[i] = cosCycles (plusCycles (phase[i], spread[i]));
        toRight[i] = cosCycles (minusCycles (phase[i], spread[i]));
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
    crossoverHz.step (smoothingPole, glideSnap);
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
                stepUnlessSettled (*glide, smoothingPole, glideSnap);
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
            y1 = flushBelow (pole * y1 + pole * (residue[i] - x1), stateFlush);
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
#if WAVECASK_SSE2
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
        advanceRotorPhases();
        v.hornPhase[i] = static_cast<float> (hornPhase);
        v.drumPhase[i] = static_cast<float> (drumPhase);
    }
    if (! v.highPassPending)
        return v.mono[i];
    highPassY1 = flushBelow (highPassPoleOn * highPassY1 + v.highPassStep[i], stateFlush);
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
    const auto read = [&] (const RotaryLine& line, int firstWrite, const Chunk& projection, const Chunk& doppler, float base, float ratio,
                           Chunk& out) {
        for (size_t i = 0; i < n; ++i)
            delay[i] = base + ratio * projection[i] * doppler[i];
        readCubicRun (line, delay.data(), out.data(), n, firstWrite);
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
        stateL = flushBelow (feedL[i] * stateL + 2.0f * inL, stateFlush);
        stateR = flushBelow (feedR[i] * stateR + 2.0f * inR, stateFlush);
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
