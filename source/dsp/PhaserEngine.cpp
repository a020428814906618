#include "PhaserEngine.h"

#include "MathConstants.h"
#include "Shapers.h"
#include "Width.h"

#include <algorithm>
#include <cmath>

namespace wavecask
{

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

constexpr float outputLimitThreshold = 2.0f;
constexpr float outputLimitCeiling = 3.5f;

// Sweep half-widths in octaves at full depth.
constexpr float classicSweepOctaves = 3.0f;
constexpr float vibeSweepOctaves = 1.25f;
constexpr float barberpoleSweepOctaves = 2.5f;

// Octave offset of each stage at full spread. Pairs sit symmetrically around the
// centre, so any even stage count keeps its notches balanced about it.
constexpr std::array<float, AllpassChain::maxStages> stageSpreadOctaves { -0.75f, 0.75f,  -0.25f,   0.25f,  -0.5f,   0.5f,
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
    const int n = clampValue (stages, 2, AllpassChain::maxStages);
    return n - n % 2;
}

void setStageCoefficient (AllpassChain& chain, int k, float target, bool jump) noexcept
{
    if (jump)
        chain.jumpCoefficient (k, target);
    else
        chain.glideCoefficient (k, target, rampPerSample);
}

// Steps independent chains stage by stage side by side. Each chain's next sample waits
// on its own feedback path, so interleaving lets the processor overlap the chains.
template <size_t Count>
void runTogether (const std::array<AllpassChain*, Count>& chains, const std::array<float, Count>& inputs, float feedbackAmount, int oldTap,
                  int newTap, float blend, std::array<float, Count>& outputs) noexcept
{
    const int firstTap = std::min (oldTap, newTap);
    const int lastTap = std::max (oldTap, newTap);

    std::array<float, Count> y {};
    for (size_t c = 0; c < Count; ++c)
        y[c] = chains[c]->limitedInput (inputs[c], feedbackAmount);

    for (int k = 0; k < firstTap; ++k)
        for (size_t c = 0; c < Count; ++c)
            y[c] = chains[c]->processStage (k, y[c]);

    const std::array<float, Count> atFirst = y;
    for (int k = firstTap; k < lastTap; ++k)
        for (size_t c = 0; c < Count; ++c)
            y[c] = chains[c]->processStage (k, y[c]);

    for (size_t c = 0; c < Count; ++c)
        outputs[c] = chains[c]->finish (oldTap == firstTap ? atFirst[c] : y[c], newTap == firstTap ? atFirst[c] : y[c], blend);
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
    fadeLength = std::max (1, static_cast<int> (crossfadeSeconds * sampleRate));
    reset();
}

void PhaserEngine::reset()
{
    // Coefficients are cleared too, so stages that join later glide from the same
    // place whatever ran before the reset.
    for (auto& channel : channels)
    {
        channel.classic = {};
        channel.vibe = {};
        for (auto& b : channel.barberpole)
            b = {};
    }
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
        s->step (controlPole, SnapRule::absolute7);

    if (direction != barberpoleDirection)
        setBarberpoleDirection (direction);

    const double phase = lfoPhase;
    advanceLfo();

    for (size_t k = 0; k < stageSpreadOctaves.size(); ++k)
        spreadOctaves[k] = spread.value * stageSpreadOctaves[k];

    const int numStages = std::max (activeStages, previousStages);
    computeCoefficients (activeMode, phase, numStages, forceJump || firstUpdate);
    if (modeFadeCountdown > 0)
        computeCoefficients (previousMode, phase, numStages, forceJump);

    firstUpdate = false;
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
        for (auto& channel : channels)
        {
            channel.classic.clearStates (activeStages, newStages);
            for (auto& b : channel.barberpole)
                b.chain.clearStates (activeStages, newStages);
        }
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
    for (size_t j = 0; j < channels.size(); ++j)
    {
        const double offset = j == 1 ? static_cast<double> (stereo.value) : 0.0;
        auto& channel = channels[j];
        switch (mode)
        {
            case classicMode:
                computeClassic (channel, fractionalPart (phase + offset), numStages, jump);
                break;
            case vibeMode:
                computeVibe (channel, fractionalPart (phase + offset), jump);
                break;
            default: // barberpoleMode
                computeBarberpole (channel, barberpoleDirection * phase + barberpoleOffset + offset, numStages, jump);
                break;
        }
    }
}

void PhaserEngine::computeClassic (Channel& channel, double modulationPhase, int numStages, bool jump) noexcept
{
    const auto m = static_cast<float> (modulationPhase);
    const float sine = std::sin (twoPi * m);
    const float triangle = 1.0f - 4.0f * std::abs (m - 0.5f);
    const float wave = sine + (triangle - sine) * shapeBlend.value;
    const float base = log2Centre.value + classicSweepOctaves * depth.value * wave;

    for (int k = 0; k < numStages; ++k)
        setStageCoefficient (channel.classic, k, coefficientForLog2Hz (base + spreadOctaves[static_cast<size_t> (k)]), jump);
}

void PhaserEngine::computeVibe (Channel& channel, double modulationPhase, bool jump) noexcept
{
    const auto m = static_cast<float> (modulationPhase);
    const float light = m < vibeRiseFraction ? 0.5f - 0.5f * std::cos (pi * m / vibeRiseFraction)
                                             : 0.5f + 0.5f * std::cos (pi * (m - vibeRiseFraction) / (1.0f - vibeRiseFraction));
    const float base = log2Centre.value + vibeSweepOctaves * depth.value * (2.0f * std::pow (light, vibeCellExponent) - 1.0f);
    const float ratioScale = spread.value + 1.0f;

    for (int k = 0; k < vibeStages; ++k)
        setStageCoefficient (channel.vibe, k, coefficientForLog2Hz (base + ratioScale * vibeStageOctaves[static_cast<size_t> (k)]), jump);
}

void PhaserEngine::computeBarberpole (Channel& channel, double sweepPhase, int numStages, bool jump) noexcept
{
    for (size_t c = 0; c < channel.barberpole.size(); ++c)
    {
        auto& b = channel.barberpole[c];
        const auto q = static_cast<float> (fractionalPart (sweepPhase + static_cast<double> (c) / numBarberpoleChains));
        const float base = log2Centre.value + barberpoleSweepOctaves * depth.value * (2.0f * q - 1.0f);

        for (int k = 0; k < numStages; ++k)
            setStageCoefficient (b.chain, k, coefficientForLog2Hz (base + spreadOctaves[static_cast<size_t> (k)]), jump);

        // Each chain is silent where its sweep wraps from top to bottom.
        const float s = std::sin (pi * q);
        const float weight = barberpoleWeightScale * s * s;
        if (jump)
        {
            b.weight = weight;
            b.weightIncrement = 0.0f;
        }
        else
        {
            b.weightIncrement = (weight - b.weight) * rampPerSample;
        }
    }
}

float PhaserEngine::coefficientForLog2Hz (float log2Hz) const noexcept
{
    const float hz = clampValue (std::exp2 (log2Hz), minStageHz, stageCeilingHz);
    const float g = std::tan (pi * hz / static_cast<float> (sampleRate));
    return g / (1.0f + g);
}

void PhaserEngine::clearModeChains (int mode) noexcept
{
    for (auto& channel : channels)
    {
        switch (mode)
        {
            case classicMode: channel.classic.clear(); break;
            case vibeMode: channel.vibe.clear(); break;
            default: // barberpoleMode
                for (auto& b : channel.barberpole)
                    b.chain.clear();
                break;
        }
    }
}

//==============================================================================
void PhaserEngine::process (float* left, float* right, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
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
        --controlCountdown;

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

        applyWidth (outL, outR, width.step (widthPole, SnapRule::absolute7));
        left[i] = softLimit (outL, outputLimitThreshold, outputLimitCeiling);
        right[i] = softLimit (outR, outputLimitThreshold, outputLimitCeiling);
    }
}

void PhaserEngine::runMode (int mode, float inL, float inR, int oldTap, float blend, float& outL, float& outR) noexcept
{
    const float fb = feedback.value;
    auto& l = channels[0];
    auto& r = channels[1];
    std::array<float, 2> out {};

    switch (mode)
    {
        case classicMode:
            runTogether<2> ({ &l.classic, &r.classic }, { inL, inR }, fb, oldTap, activeStages, blend, out);
            break;
        case vibeMode:
            runTogether<2> ({ &l.vibe, &r.vibe }, { inL, inR }, fb, vibeStages, vibeStages, 1.0f, out);
            break;
        default: // barberpoleMode
        {
            constexpr size_t count = 2 * numBarberpoleChains;
            std::array<AllpassChain*, count> chains {};
            std::array<float, count> inputs {};
            std::array<float, count> chainOut {};
            for (size_t j = 0; j < channels.size(); ++j)
            {
                for (size_t c = 0; c < numBarberpoleChains; ++c)
                {
                    chains[j * numBarberpoleChains + c] = &channels[j].barberpole[c].chain;
                    inputs[j * numBarberpoleChains + c] = j == 0 ? inL : inR;
                }
            }
            runTogether<count> (chains, inputs, fb, oldTap, activeStages, blend, chainOut);

            for (size_t j = 0; j < channels.size(); ++j)
            {
                float sum = 0.0f;
                for (size_t c = 0; c < numBarberpoleChains; ++c)
                {
                    auto& b = channels[j].barberpole[c];
                    b.weight += b.weightIncrement;
                    sum += b.weight * chainOut[j * numBarberpoleChains + c];
                }
                out[j] = sum;
            }
            break;
        }
    }

    outL = out[0];
    outR = out[1];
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
    for (auto& channel : channels)
    {
        switch (mode)
        {
            case classicMode: channel.classic.flush (numStages); break;
            case vibeMode: channel.vibe.flush (vibeStages); break;
            default: // barberpoleMode
                for (auto& b : channel.barberpole)
                    b.chain.flush (numStages);
                break;
        }
    }
}

const AllpassChain& PhaserEngine::chain (int mode, int channel, int index) const noexcept
{
    const auto& c = channels[static_cast<size_t> (clampValue (channel, 0, 1))];
    switch (clampedMode (mode))
    {
        case classicMode: return c.classic;
        case vibeMode: return c.vibe;
        default: return c.barberpole[static_cast<size_t> (clampValue (index, 0, numBarberpoleChains - 1))].chain;
    }
}

} // namespace wavecask
