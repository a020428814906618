#include "PhaserEngine.h"

#include "FastMath.h"
#include "Lanes4.h"
#include "MathConstants.h"
#include "Shapers.h"
#include "Width.h"

#include <algorithm>
#include <cmath>

namespace wavecask
{

using namespace lanes4;

namespace
{
enum Mode
{
    classicMode = 0,
    vibeMode = 1,
    barberpoleMode = 2
};

// Coefficients are recomputed once per control period and glide linearly across it.
constexpr int controlInterval = 16;
constexpr float rampPerSample = 1.0f / static_cast<float> (controlInterval);

constexpr double smoothingSeconds = 0.015;
constexpr double crossfadeSeconds = 0.02;

constexpr float minCentreHz = 100.0f;
constexpr float maxCentreHz = 4000.0f;
constexpr float maxFeedback = 0.95f;

// Break frequencies stay in the audible band and clear of the tan() pole at Nyquist.
constexpr float minStageHz = 20.0f;
constexpr float maxStageHz = 20000.0f;
constexpr float maxStageFractionOfRate = 0.45f;

// The fed-back sum is held below 2.5 so the loop cannot run away at +-95 %.
constexpr float inputLimitThreshold = 1.5f;
constexpr float inputLimitCeiling = 2.5f;
constexpr float outputLimitThreshold = 2.0f;
constexpr float outputLimitCeiling = 3.5f;
constexpr float flushThreshold = 1.0e-15f;

// Sweep half-widths in octaves at full depth.
constexpr float classicSweepOctaves = 3.0f;
constexpr float vibeSweepOctaves = 1.25f;
constexpr float barberpoleSweepOctaves = 2.5f;

// Octave offset of each stage at full spread. Pairs sit symmetrically around the
// centre, so any even stage count keeps its notches balanced about it.
constexpr std::array<float, AllpassChainView::maxStages> stageSpreadOctaves { -0.75f, 0.75f,  -0.25f,   0.25f,  -0.5f,   0.5f,
                                                                              -0.625f, 0.625f, -0.125f, 0.125f, -0.375f, 0.375f };

// The photocell brightens over the first 30 % of the cycle and darkens over the rest;
// its resistance follows the light with a power curve.
constexpr float vibeRiseFraction = 0.3f;
constexpr float vibeCellExponent = 1.6f;
constexpr int vibeStages = 4;
constexpr std::array<float, vibeStages> vibeStageOctaves { -1.4f, -0.3f, 0.8f, 1.9f };

// Three chains a third of a cycle apart; (2/3) sin^2 weights of such phases sum to 1.
constexpr float barberpoleWeightScale = 2.0f / 3.0f;

int clampedMode (int mode) noexcept { return clampValue (mode, 0, PhaserEngine::numModes - 1); }

int evenStageCount (int stages) noexcept
{
    const int n = clampValue (stages, 2, AllpassChainView::maxStages);
    return n - n % 2;
}

int barberpoleLane (int channel, int chainIndex) noexcept { return channel * PhaserEngine::numBarberpoleChains + chainIndex; }

// softLimit on four lanes without a branch, for lanes that limit at random: the pieces of
// tanhFast (its series near 0, 1 - 2 / (e^2a + 1) with exp2Fast's series, 1 from 9 on) are all
// computed and the lane's own picked. The series run in Estrin's order, which waits on fewer
// steps in a row, and the exponent rounds half to even, so the lanes round differently from
// softLimitFast and from softLimit4 (Lanes4.h); the plain-array build runs softLimitFast on
// each lane.
inline F4 softLimitBranchless (F4 x, float threshold, float ceiling) noexcept
{
#if WAVECASK_SSE2
    const F4 magnitude = abs4 (x);
    const float span = ceiling - threshold;
    F4 a = magnitude - splat (threshold);
    if (span != 1.0f)
        a = a / splat (span);
    a = max4 (a, splat (0.0f));

    const auto poly2 = [] (float c0, float c1, F4 v) { return splat (c0) + splat (c1) * v; };
    const F4 a2 = a * a;
    const F4 a4 = a2 * a2;
    const F4 lowTerms = poly2 (1.0f, -0.333333333333333f, a2);
    const F4 highTerms = poly2 (0.133333333333333f, -0.053968253968254f, a2) + a4 * splat (0.0218694885361552f);
    const F4 series = a * (lowTerms + a4 * highTerms);

    // e^(2a) = 2^n 2^f, |f| <= 0.5.
    constexpr float twoLog2e = 2.88539008177793f;
    const F4 e2 = min4 (a, splat (9.0f)) * splat (twoLog2e);
    const I4 n = roundToInt (e2);
    const F4 f = e2 - toFloat (n);
    const F4 f2 = f * f;
    const F4 f4 = f2 * f2;
    const F4 p0 = poly2 (1.0f, 0.693147180559945f, f) + f2 * poly2 (0.240226506959101f, 0.0555041086648216f, f);
    const F4 p1 = poly2 (0.00961812910762848f, 0.00133335581464284f, f) + f2 * poly2 (0.000154035303933816f, 1.52527338040598e-05f, f);
    const F4 e = (p0 + f4 * p1) * asFloat (shiftLeft23 (n + splatInt (127)));
    const F4 viaExp = splat (1.0f) - splat (2.0f) / (e + splat (1.0f));

    F4 t = select (less (a, splat (0.125f)), series, viaExp);
    t = select (atLeast (a, splat (9.0f)), splat (1.0f), t);
    const F4 limited = orBits (splat (threshold) + splat (span) * t, signBits (x));
    return select (atMost (magnitude, splat (threshold)), x, limited);
#else
    F4 r;
    for (size_t c = 0; c < 4; ++c)
        r.v[c] = softLimitFast (x.v[c], threshold, ceiling);
    return r;
#endif
}

template <size_t Lanes>
using LaneVectors = std::array<F4, Lanes / 4>;

// "Classic" and "Vibe": lane 0 left, lane 1 right.
inline LaneVectors<4> stereoInputs (float left, float right) noexcept { return { lanes (left, right, 0.0f, 0.0f) }; }

// "Barberpole": lanes 0..2 the left chains, 3..5 the right ones.
inline LaneVectors<8> barberpoleInputs (float left, float right) noexcept
{
    return { lanes (left, left, left, right), lanes (right, right, 0.0f, 0.0f) };
}

// 2G = 2g / (1 + g) with g = tan(theta), as 2 sin / (sin + cos): no branch, so a row of
// stages is computed as vector operations. The series (sine to the 11th power, cosine to
// the 12th) are exact to float precision for 0 <= theta <= 0.45 pi.
inline F4 doubledCoefficient (F4 theta) noexcept
{
    const F4 t2 = theta * theta;
    const F4 s = theta
                 * (F4 (1.0f)
                    + t2 * (F4 (-1.6666667e-1f) + t2 * (F4 (8.3333333e-3f) + t2 * (F4 (-1.9841270e-4f) + t2 * (F4 (2.7557319e-6f) + t2 * F4 (-2.5052108e-8f))))));
    const F4 c = F4 (1.0f)
                 + t2 * (F4 (-0.5f) + t2 * (F4 (4.1666667e-2f) + t2 * (F4 (-1.3888889e-3f) + t2 * (F4 (2.4801587e-5f) + t2 * (F4 (-2.7557319e-7f) + t2 * F4 (2.0876757e-9f))))));
    return F4 (2.0f) * s / (s + c);
}

//==============================================================================
template <size_t Lanes>
inline LaneVectors<Lanes> loadLanes (const std::array<float, Lanes>& row) noexcept
{
    LaneVectors<Lanes> x;
    for (size_t v = 0; v < x.size(); ++v)
        x[v] = loadAligned4 (row.data() + 4 * v);
    return x;
}

template <size_t Lanes>
inline void storeLanes (const LaneVectors<Lanes>& x, std::array<float, Lanes>& row) noexcept
{
    for (size_t v = 0; v < x.size(); ++v)
        storeAligned4 (row.data() + 4 * v, x[v]);
}

// One sample of a bank: the inputs of every lane, with the feedback added and limited.
template <size_t Vectors>
inline void addFeedback (const std::array<F4, Vectors>& memory, std::array<F4, Vectors>& x, float feedbackAmount) noexcept
{
    bool limit = false;
    for (size_t v = 0; v < x.size(); ++v)
    {
        x[v] = F4 (feedbackAmount) * memory[v] + x[v];
        limit |= anyLane (greater (abs4 (x[v]), splat (inputLimitThreshold)));
    }
    if (limit)
        for (auto& u : x)
            u = softLimitBranchless (u, inputLimitThreshold, inputLimitCeiling);
}

// Stage k of every lane. The trapezoidal one-pole v = s + (x - s) G gives the all-pass
// output y = 2v - x = (2G - 1) x + (2 - 2G) s and the new state 2v - s = y + (x - s). In
// this form a sample waits one multiply and one add per stage rather than three steps.
template <size_t Lanes>
inline void runStage (AllpassBank<Lanes>& bank, LaneVectors<Lanes>& x, int k) noexcept
{
    float* h = bank.coefficient2[static_cast<size_t> (k)].data();
    const float* step = bank.increment2[static_cast<size_t> (k)].data();
    float* state = bank.state[static_cast<size_t> (k)].data();
    for (size_t v = 0; v < x.size(); ++v)
    {
        const F4 coefficient = loadAligned4 (h + 4 * v) + loadAligned4 (step + 4 * v);
        storeAligned4 (h + 4 * v, coefficient);
        const F4 s = loadAligned4 (state + 4 * v);
        const F4 y = (coefficient - F4 (1.0f)) * x[v] + (F4 (2.0f) - coefficient) * s;
        storeAligned4 (state + 4 * v, y + (x[v] - s));
        x[v] = y;
    }
}

// Stages [from, to), two at a time: stage counts and taps are even.
template <size_t Lanes>
inline void runStages (AllpassBank<Lanes>& bank, LaneVectors<Lanes>& x, int from, int to) noexcept
{
    int k = from;
    for (; k + 1 < to; k += 2)
    {
        runStage (bank, x, k);
        runStage (bank, x, k + 1);
    }
    if (k < to)
        runStage (bank, x, k);
}

// The whole sample with a stage-count crossfade: the output blends from the tap after
// oldTap stages towards the one after newTap and is kept for the feedback path.
template <size_t Lanes>
inline void runBank (AllpassBank<Lanes>& bank, LaneVectors<Lanes>& x, float feedbackAmount, int oldTap, int newTap, float blend) noexcept
{
    addFeedback (loadLanes (bank.memory), x, feedbackAmount);
    const int firstTap = std::min (oldTap, newTap);
    const int lastTap = std::max (oldTap, newTap);
    runStages (bank, x, 0, firstTap);
    const auto atFirst = x;
    runStages (bank, x, firstTap, lastTap);
    const auto& oldOut = oldTap == firstTap ? atFirst : x;
    const auto& newOut = newTap == firstTap ? atFirst : x;
    LaneVectors<Lanes> out;
    for (size_t v = 0; v < x.size(); ++v)
        out[v] = oldOut[v] + (newOut[v] - oldOut[v]) * F4 (blend);
    x = out;
    storeLanes (x, bank.memory);
}

// The same without a crossfade (both taps at numStages, blend 1).
template <size_t Lanes>
inline void runBank (AllpassBank<Lanes>& bank, LaneVectors<Lanes>& x, float feedbackAmount, int numStages) noexcept
{
    addFeedback (loadLanes (bank.memory), x, feedbackAmount);
    runStages (bank, x, 0, numStages);
    storeLanes (x, bank.memory);
}

template <size_t Lanes>
void clearBank (AllpassBank<Lanes>& bank) noexcept
{
    for (auto& row : bank.state)
        row.fill (0.0f);
    bank.memory.fill (0.0f);
}

template <size_t Lanes>
void clearBankStages (AllpassBank<Lanes>& bank, int fromStage, int toStage) noexcept
{
    for (int k = std::max (fromStage, 0); k < std::min (toStage, AllpassBank<Lanes>::maxStages); ++k)
        bank.state[static_cast<size_t> (k)].fill (0.0f);
}

template <size_t Lanes>
void flushBank (AllpassBank<Lanes>& bank, int numStages) noexcept
{
    for (int k = 0; k < std::min (numStages, AllpassBank<Lanes>::maxStages); ++k)
    {
        auto& row = bank.state[static_cast<size_t> (k)];
        for (size_t v = 0; v < Lanes / 4; ++v)
            storeAligned4 (row.data() + 4 * v, flushBelow4 (loadAligned4 (row.data() + 4 * v), flushThreshold));
    }
    for (size_t v = 0; v < Lanes / 4; ++v)
        storeAligned4 (bank.memory.data() + 4 * v, flushBelow4 (loadAligned4 (bank.memory.data() + 4 * v), flushThreshold));
}

template <size_t Lanes>
AllpassChainView viewOf (const AllpassBank<Lanes>& bank, int lane) noexcept
{
    AllpassChainView view;
    for (size_t k = 0; k < view.coefficient.size(); ++k)
    {
        view.coefficient[k] = 0.5f * bank.coefficient2[k][static_cast<size_t> (lane)];
        view.state[k] = bank.state[k][static_cast<size_t> (lane)];
    }
    view.memory = bank.memory[static_cast<size_t> (lane)];
    return view;
}
} // namespace

//==============================================================================
void PhaserEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    controlRate = sampleRate / controlInterval;
    controlPole = smoothingPole (smoothingSeconds, controlRate);
    widthPole = smoothingPole (smoothingSeconds, sampleRate);
    stageCeilingHz = std::min (maxStageFractionOfRate * static_cast<float> (sampleRate), maxStageHz);
    radiansPerHz = static_cast<float> (piDouble / sampleRate);
    fadeLength = std::max (1, static_cast<int> (crossfadeSeconds * sampleRate));
    reset();
}

void PhaserEngine::reset()
{
    // Coefficients are cleared too, so stages that join later glide from the same
    // place whatever ran before the reset.
    classic = {};
    vibe = {};
    barberpole = {};
    barberpoleWeight.fill (0.0f);
    barberpoleWeightIncrement.fill (0.0f);
    lfoPhase = 0.0;

    setTargets();
    jumpSmoothersToTargets();

    activeMode = previousMode = clampedMode (params.mode);
    activeStages = previousStages = evenStageCount (params.stages);
    modeFadeCountdown = 0;
    stageFadeCountdown = 0;
    barberpoleDirection = params.shape == 1 ? -1 : 1;
    barberpoleOffset = 0.0;

    updateControl (true);
    controlCountdown = controlInterval;
}

void PhaserEngine::setParams (const PhaserParams& newParams)
{
    params = newParams;
    setTargets();
}

void PhaserEngine::setTargets() noexcept
{
    log2Centre.target = std::log2 (clampValue (params.center, minCentreHz, maxCentreHz));
    depth.target = clampValue (params.depth, 0.0f, 1.0f);
    feedback.target = clampValue (params.feedback, -maxFeedback, maxFeedback);
    spread.target = clampValue (params.spread, 0.0f, 1.0f);
    stereo.target = clampValue (params.stereo, 0.0f, 1.0f);
    shapeBlend.target = params.shape > 0 ? 1.0f : 0.0f;
    width.target = clampValue (params.width, 0.0f, 2.0f);
}

void PhaserEngine::jumpSmoothersToTargets() noexcept
{
    for (auto* s : { &log2Centre, &depth, &feedback, &spread, &stereo, &shapeBlend, &width })
        s->jumpToTarget();
}

//==============================================================================
void PhaserEngine::updateControl (bool forceJump) noexcept
{
    // A change that arrives while its crossfade still runs waits for the crossfade to
    // end: restarting it would drop the half-faded signal at once.
    const int mode = clampedMode (params.mode);
    if (mode != activeMode && modeFadeCountdown == 0)
        changeMode (mode);

    const int stages = evenStageCount (params.stages);
    if (stages != activeStages && stageFadeCountdown == 0)
        changeStages (stages);

    const int direction = params.shape == 1 ? -1 : 1;

    for (auto* s : { &log2Centre, &depth, &spread, &stereo, &shapeBlend, &feedback })
        stepUnlessSettled (*s, controlPole, SnapRule::absolute7);

    if (direction != barberpoleDirection)
        setBarberpoleDirection (direction);

    const double phase = lfoPhase;
    advanceLfo();

    if (spread.value != spreadForFactors)
        updateSpreadFactors();

    const int numStages = std::max (activeStages, previousStages);
    computeCoefficients (activeMode, phase, numStages, forceJump || firstUpdate);
    if (modeFadeCountdown > 0)
        computeCoefficients (previousMode, phase, numStages, forceJump);

    firstUpdate = false;
}

void PhaserEngine::updateSpreadFactors() noexcept
{
    spreadForFactors = spread.value;
    for (size_t k = 0; k < stageSpreadFactors.size(); ++k)
        stageSpreadFactors[k] = std::exp2 (spread.value * stageSpreadOctaves[k]);
    const float ratioScale = spread.value + 1.0f;
    for (size_t k = 0; k < vibeStageFactors.size(); ++k)
        vibeStageFactors[k] = std::exp2 (ratioScale * vibeStageOctaves[k]);
}

void PhaserEngine::changeMode (int newMode) noexcept
{
    previousMode = activeMode;
    modeFadeCountdown = fadeLength;
    activeMode = newMode;
    clearModeChains (newMode);
    firstUpdate = true;
}

void PhaserEngine::changeStages (int newStages) noexcept
{
    // Stages joining the cascade start from silence.
    if (newStages > activeStages)
    {
        clearBankStages (classic, activeStages, newStages);
        clearBankStages (barberpole, activeStages, newStages);
    }

    previousStages = activeStages;
    stageFadeCountdown = fadeLength;
    activeStages = newStages;
}

void PhaserEngine::setBarberpoleDirection (int newDirection) noexcept
{
    // Re-anchor so that direction * phase + offset carries on from where it is now.
    barberpoleOffset = fractionalPart (barberpoleOffset + lfoPhase * (barberpoleDirection - newDirection));
    barberpoleDirection = newDirection;
}

void PhaserEngine::advanceLfo() noexcept
{
    const double rate = params.rate > 0.0f ? static_cast<double> (params.rate) : 0.0;
    lfoPhase += rate / controlRate;
    if (lfoPhase >= 1.0)
        lfoPhase -= std::floor (lfoPhase);
}

void PhaserEngine::computeCoefficients (int mode, double phase, int numStages, bool jump) noexcept
{
    switch (mode)
    {
        case classicMode: computeClassic (phase, numStages, jump); break;
        case vibeMode: computeVibe (phase, jump); break;
        default: computeBarberpole (phase, numStages, jump); break;
    }
}

// Stage k of lane c sits at baseHz[c] * stageFactors[k], held to the audible band; its
// 2G jumps there or glides there over one control period.
template <size_t Lanes>
void PhaserEngine::setStageCoefficients (AllpassBank<Lanes>& bank, const std::array<float, Lanes>& baseHz, const float* stageFactors,
                                         int numStages, bool jump) noexcept
{
    const auto base = loadLanes (baseHz);
    const F4 lowest (minStageHz), highest (stageCeilingHz), toRadians (radiansPerHz), ramp (rampPerSample);
    for (int k = 0; k < numStages; ++k)
    {
        const F4 factor (stageFactors[k]);
        float* h = bank.coefficient2[static_cast<size_t> (k)].data();
        float* step = bank.increment2[static_cast<size_t> (k)].data();
        for (size_t v = 0; v < base.size(); ++v)
        {
            const F4 hz = min4 (max4 (base[v] * factor, lowest), highest);
            const F4 target = doubledCoefficient (hz * toRadians);
            if (jump)
            {
                storeAligned4 (h + 4 * v, target);
                storeAligned4 (step + 4 * v, F4 (0.0f));
            }
            else
            {
                storeAligned4 (step + 4 * v, (target - loadAligned4 (h + 4 * v)) * ramp);
            }
        }
    }
}

void PhaserEngine::computeClassic (double phase, int numStages, bool jump) noexcept
{
    alignas (16) std::array<float, StereoBank::lanes> baseHz {};
    baseHz.fill (minStageHz); // idle lanes
    for (size_t j = 0; j < 2; ++j)
    {
        const double offset = j == 1 ? static_cast<double> (stereo.value) : 0.0;
        const auto m = static_cast<float> (fractionalPart (phase + offset));
        const float sine = sinCycles (m);
        const float triangle = 1.0f - 4.0f * std::abs (m - 0.5f);
        const float wave = sine + (triangle - sine) * shapeBlend.value;
        baseHz[j] = std::exp2 (log2Centre.value + classicSweepOctaves * depth.value * wave);
    }
    setStageCoefficients (classic, baseHz, stageSpreadFactors.data(), numStages, jump);
}

void PhaserEngine::computeVibe (double phase, bool jump) noexcept
{
    alignas (16) std::array<float, StereoBank::lanes> baseHz {};
    baseHz.fill (minStageHz); // idle lanes
    for (size_t j = 0; j < 2; ++j)
    {
        const double offset = j == 1 ? static_cast<double> (stereo.value) : 0.0;
        const auto m = static_cast<float> (fractionalPart (phase + offset));
        const float light = m < vibeRiseFraction ? 0.5f - 0.5f * std::cos (pi * m / vibeRiseFraction)
                                                 : 0.5f + 0.5f * std::cos (pi * (m - vibeRiseFraction) / (1.0f - vibeRiseFraction));
        baseHz[j] = std::exp2 (log2Centre.value + vibeSweepOctaves * depth.value * (2.0f * std::pow (light, vibeCellExponent) - 1.0f));
    }
    setStageCoefficients (vibe, baseHz, vibeStageFactors.data(), vibeStages, jump);
}

void PhaserEngine::computeBarberpole (double phase, int numStages, bool jump) noexcept
{
    // Idle lanes run silent at the lowest frequency.
    alignas (16) std::array<float, barberpoleLanes> baseHz {};
    baseHz.fill (minStageHz);
    std::array<float, barberpoleLanes> weight {};
    for (int j = 0; j < 2; ++j)
    {
        const double offset = j == 1 ? static_cast<double> (stereo.value) : 0.0;
        const double sweepPhase = barberpoleDirection * phase + barberpoleOffset + offset;
        for (int c = 0; c < numBarberpoleChains; ++c)
        {
            const auto lane = static_cast<size_t> (barberpoleLane (j, c));
            const auto q = static_cast<float> (fractionalPart (sweepPhase + static_cast<double> (c) / numBarberpoleChains));
            baseHz[lane] = std::exp2 (log2Centre.value + barberpoleSweepOctaves * depth.value * (2.0f * q - 1.0f));

            // Each chain is silent where its sweep wraps from top to bottom.
            const float s = sinCycles (0.5f * q); // sin(pi q)
            weight[lane] = barberpoleWeightScale * s * s;
        }
    }
    setStageCoefficients (barberpole, baseHz, stageSpreadFactors.data(), numStages, jump);

    for (size_t lane = 0; lane < weight.size(); ++lane)
    {
        if (jump)
        {
            barberpoleWeight[lane] = weight[lane];
            barberpoleWeightIncrement[lane] = 0.0f;
        }
        else
        {
            barberpoleWeightIncrement[lane] = (weight[lane] - barberpoleWeight[lane]) * rampPerSample;
        }
    }
}

void PhaserEngine::clearModeChains (int mode) noexcept
{
    switch (mode)
    {
        case classicMode: clearBank (classic); break;
        case vibeMode: clearBank (vibe); break;
        default: clearBank (barberpole); break;
    }
}

//==============================================================================
void PhaserEngine::process (float* left, float* right, int numSamples)
{
    int done = 0;
    while (done < numSamples)
    {
        if (controlCountdown == 0)
        {
            // Flushed every control period rather than once per block: stages near a
            // quarter of the sample rate decay so fast that a decaying state would pass
            // through the denormal range within one block.
            flushStates();
            updateControl (false);
            controlCountdown = controlInterval;
        }

        // Up to the next control update; without a crossfade the mode's own loop runs.
        const int n = std::min (controlCountdown, numSamples - done);
        float* l = left + done;
        float* r = right + done;
        if (stageFadeCountdown > 0 || modeFadeCountdown > 0)
            processFading (l, r, n);
        else if (activeMode == classicMode)
            processSteady<classicMode> (l, r, n);
        else if (activeMode == vibeMode)
            processSteady<vibeMode> (l, r, n);
        else
            processSteady<barberpoleMode> (l, r, n);

        controlCountdown -= n;
        done += n;
    }
}

// Each chain's output weighted by its (gliding) crossfade weight, summed per channel.
inline void PhaserEngine::mixBarberpole (const float* chainOut, float& outL, float& outR) noexcept
{
    alignas (16) std::array<float, barberpoleLanes> weighted;
    for (size_t v = 0; v < barberpoleLanes / 4; ++v)
    {
        const F4 w = loadAligned4 (barberpoleWeight.data() + 4 * v) + loadAligned4 (barberpoleWeightIncrement.data() + 4 * v);
        storeAligned4 (barberpoleWeight.data() + 4 * v, w);
        storeAligned4 (weighted.data() + 4 * v, loadAligned4 (chainOut + 4 * v) * w);
    }
    outL = weighted[0] + weighted[1] + weighted[2];
    outR = weighted[3] + weighted[4] + weighted[5];
}

inline void PhaserEngine::runBarberpole (float inL, float inR, int oldTap, float blend, float& outL, float& outR) noexcept
{
    auto x = barberpoleInputs (inL, inR);
    if (oldTap == activeStages)
        runBank (barberpole, x, feedback.value, activeStages);
    else
        runBank (barberpole, x, feedback.value, oldTap, activeStages, blend);
    mixBarberpole (barberpole.memory.data(), outL, outR);
}

template <int Mode>
void PhaserEngine::processSteady (float* left, float* right, int numSamples) noexcept
{
    constexpr size_t lanes = Mode == barberpoleMode ? barberpoleLanes : StereoBank::lanes;
    auto& bank = [this]() -> AllpassBank<lanes>& {
        if constexpr (Mode == barberpoleMode)
            return barberpole;
        else if constexpr (Mode == classicMode)
            return classic;
        else
            return vibe;
    }();
    const int numStages = Mode == vibeMode ? vibeStages : activeStages;
    const float fb = feedback.value;

    // The recursion first, each sample waiting on the last through the feedback path;
    // then the output work, which does not feed back and so overlaps freely.
    alignas (16) std::array<std::array<float, lanes>, controlInterval> chainOut;
    auto memory = loadLanes (bank.memory);
    for (int i = 0; i < numSamples; ++i)
    {
        auto x = [&] {
            if constexpr (Mode == barberpoleMode)
                return barberpoleInputs (left[i], right[i]);
            else
                return stereoInputs (left[i], right[i]);
        }();
        addFeedback (memory, x, fb);
        runStages (bank, x, 0, numStages);
        memory = x;
        storeLanes (x, chainOut[static_cast<size_t> (i)]);
    }
    storeLanes (memory, bank.memory);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto& out = chainOut[static_cast<size_t> (i)];
        float outL = out[0], outR = out[1];
        if constexpr (Mode == barberpoleMode)
            mixBarberpole (out.data(), outL, outR);
        writeOutput (left, right, i, outL, outR);
    }
}

void PhaserEngine::processFading (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // A stage-count change blends from the older tap to the new one within the chain.
        int oldTap = activeStages;
        float blend = 1.0f;
        if (stageFadeCountdown >= 1)
        {
            oldTap = previousStages;
            blend = 1.0f - static_cast<float> (stageFadeCountdown) / static_cast<float> (fadeLength);
            if (--stageFadeCountdown == 0)
                previousStages = activeStages;
        }

        float outL = 0.0f, outR = 0.0f;
        runMode (activeMode, left[i], right[i], oldTap, blend, outL, outR);

        if (modeFadeCountdown > 0)
        {
            float fadingL = 0.0f, fadingR = 0.0f;
            runMode (previousMode, left[i], right[i], oldTap, blend, fadingL, fadingR);
            const float s = 1.0f - static_cast<float> (modeFadeCountdown) / static_cast<float> (fadeLength);
            outL = fadingL + (outL - fadingL) * s;
            outR = fadingR + (outR - fadingR) * s;
            --modeFadeCountdown;
        }

        writeOutput (left, right, i, outL, outR);
    }
}

inline void PhaserEngine::writeOutput (float* left, float* right, int i, float outL, float outR) noexcept
{
    stepUnlessSettled (width, widthPole, SnapRule::absolute7);
    applyWidth (outL, outR, width.value);
    left[i] = softLimitFast (outL, outputLimitThreshold, outputLimitCeiling);
    right[i] = softLimitFast (outR, outputLimitThreshold, outputLimitCeiling);
}

void PhaserEngine::runMode (int mode, float inL, float inR, int oldTap, float blend, float& outL, float& outR) noexcept
{
    switch (mode)
    {
        case classicMode:
        {
            auto x = stereoInputs (inL, inR);
            runBank (classic, x, feedback.value, oldTap, activeStages, blend);
            outL = classic.memory[0];
            outR = classic.memory[1];
            break;
        }
        case vibeMode:
        {
            auto x = stereoInputs (inL, inR);
            runBank (vibe, x, feedback.value, vibeStages);
            outL = vibe.memory[0];
            outR = vibe.memory[1];
            break;
        }
        default: runBarberpole (inL, inR, oldTap, blend, outL, outR); break;
    }
}

void PhaserEngine::flushStates() noexcept
{
    // Chains and stages that are not running hold their states unchanged, and are
    // cleared before they run again, so only the running ones need it.
    const int numStages = std::max (activeStages, previousStages);
    flushModeChains (activeMode, numStages);
    if (modeFadeCountdown > 0)
        flushModeChains (previousMode, numStages);
}

void PhaserEngine::flushModeChains (int mode, int numStages) noexcept
{
    switch (mode)
    {
        case classicMode: flushBank (classic, numStages); break;
        case vibeMode: flushBank (vibe, vibeStages); break;
        default: flushBank (barberpole, numStages); break;
    }
}

AllpassChainView PhaserEngine::chain (int mode, int channel, int index) const noexcept
{
    const int j = clampValue (channel, 0, 1);
    switch (clampedMode (mode))
    {
        case classicMode: return viewOf (classic, j);
        case vibeMode: return viewOf (vibe, j);
        default: return viewOf (barberpole, barberpoleLane (j, clampValue (index, 0, numBarberpoleChains - 1)));
    }
}

} // namespace wavecask
