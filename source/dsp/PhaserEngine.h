#pragma once

#include "MathConstants.h"
#include "Shapers.h"
#include "Smoothers.h"

#include <algorithm>
#include <array>

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct PhaserParams
{
    int mode = 0; // 0 Classic, 1 Vibe, 2 Barberpole
    int stages = 0; // stage count of Classic and Barberpole: 2..12, even
    float rate = 0.0f; // LFO rate, Hz (negative holds the sweep)
    float depth = 0.0f; // sweep depth, 0..1
    float center = 0.0f; // centre frequency, Hz, 100..4000
    float feedback = 0.0f; // -0.95..0.95
    float spread = 0.0f; // spacing of the stage frequencies, 0..1
    int shape = 0; // Classic: 0 sine, 1 triangle; Barberpole: 0 rising, 1 falling
    float stereo = 0.0f; // right-channel LFO offset, cycles
    float width = 0.0f; // 0..2
};

static_assert (sizeof (PhaserParams) == 10 * 4, "PhaserParams must have no padding");

// Cascade of trapezoidal first-order all-pass stages with a feedback memory. Each
// stage's coefficient G = g / (1 + g), g = tan(pi * f / sampleRate), glides linearly
// between control updates so the sweep never steps. A sample runs limitedInput, then
// processStage for each stage, then finish; the steps are inline so that the engine can
// interleave several chains stage by stage.
struct AllpassChain
{
    static constexpr int maxStages = 12;
    // The fed-back sum is held below 2.5 so the loop cannot run away at +-95 %.
    static constexpr float inputLimitThreshold = 1.5f;
    static constexpr float inputLimitCeiling = 2.5f;
    static constexpr float flushThreshold = 1.0e-15f;

    std::array<float, maxStages> state {};
    std::array<float, maxStages> coefficient {};
    std::array<float, maxStages> increment {};
    float memory = 0.0f; // last output, fed back into the input

    void clear() noexcept
    {
        state.fill (0.0f);
        memory = 0.0f;
    }

    void clearStates (int fromStage, int toStage) noexcept
    {
        for (int k = std::max (fromStage, 0); k < std::min (toStage, maxStages); ++k)
            state[static_cast<size_t> (k)] = 0.0f;
    }

    void jumpCoefficient (int k, float target) noexcept
    {
        coefficient[static_cast<size_t> (k)] = target;
        increment[static_cast<size_t> (k)] = 0.0f;
    }

    // Arrives at target after 1 / fractionPerSample samples.
    void glideCoefficient (int k, float target, float fractionPerSample) noexcept
    {
        const auto i = static_cast<size_t> (k);
        increment[i] = (target - coefficient[i]) * fractionPerSample;
    }

    float limitedInput (float x, float feedbackAmount) const noexcept
    {
        return softLimit (feedbackAmount * memory + x, inputLimitThreshold, inputLimitCeiling);
    }

    // Trapezoidal one-pole: v is its low-pass output, 2v - x the all-pass output.
    float processStage (int k, float x) noexcept
    {
        const auto i = static_cast<size_t> (k);
        coefficient[i] += increment[i];
        const float v = state[i] + (x - state[i]) * coefficient[i];
        state[i] = 2.0f * v - state[i];
        return 2.0f * v - x;
    }

    // Blends the output after the old tap towards the one after the new tap and keeps it
    // for the feedback path.
    float finish (float oldTapOut, float newTapOut, float blend) noexcept
    {
        memory = oldTapOut + (newTapOut - oldTapOut) * blend;
        return memory;
    }

    void flush (int numStages) noexcept
    {
        for (int k = 0; k < std::min (numStages, maxStages); ++k)
            state[static_cast<size_t> (k)] = flushBelow (state[static_cast<size_t> (k)], flushThreshold);
        memory = flushBelow (memory, flushThreshold);
    }
};

// Phaser engine: swept cascades of first-order all-pass stages. "Classic" sweeps 2..12
// stages with an LFO, "Vibe" drives four fixed-ratio stages with a photocell-like curve,
// "Barberpole" crossfades three chains for an endless rise or fall.
class PhaserEngine
{
public:
    static constexpr int numModes = 3;
    static constexpr int numBarberpoleChains = 3;

    void prepare (double sampleRate);
    void reset();
    void setParams (const PhaserParams& newParams);
    void process (float* left, float* right, int numSamples);

    // The chain of a mode for a channel (0 left, 1 right); index selects one of the
    // "Barberpole" chains and is ignored by the other modes.
    const AllpassChain& chain (int mode, int channel, int index = 0) const noexcept;

private:
    struct BarberpoleChain
    {
        AllpassChain chain;
        float weight = 0.0f;
        float weightIncrement = 0.0f;
    };

    struct Channel
    {
        AllpassChain classic;
        AllpassChain vibe;
        std::array<BarberpoleChain, numBarberpoleChains> barberpole;
    };

    void setTargets() noexcept;
    void jumpSmoothersToTargets() noexcept;
    void updateControl (bool forceJump) noexcept;
    void changeMode (int newMode) noexcept;
    void changeStages (int newStages) noexcept;
    void setBarberpoleDirection (int newDirection) noexcept;
    void advanceLfo() noexcept;
    void computeCoefficients (int mode, double phase, int numStages, bool jump) noexcept;
    void computeClassic (Channel& channel, double modulationPhase, int numStages, bool jump) noexcept;
    void computeVibe (Channel& channel, double modulationPhase, bool jump) noexcept;
    void computeBarberpole (Channel& channel, double sweepPhase, int numStages, bool jump) noexcept;
    float coefficientForLog2Hz (float log2Hz) const noexcept;
    void runMode (int mode, float inL, float inR, int oldTap, float blend, float& outL, float& outR) noexcept;
    void clearModeChains (int mode) noexcept;
    void flushStates() noexcept;
    void flushModeChains (int mode, int numStages) noexcept;

    PhaserParams params {};
    double sampleRate = 44100.0;
    double controlRate = 44100.0 / 16.0;
    float controlPole = 0.0f;
    float widthPole = 0.0f;
    float stageCeilingHz = 19845.0f; // min(0.45 * sampleRate, 20 kHz)
    int fadeLength = 1;

    ParamSmoother log2Centre, depth, feedback, spread, stereo, shapeBlend, width;
    std::array<float, AllpassChain::maxStages> spreadOctaves {}; // spread * table, per update

    double lfoPhase = 0.0; // cycles
    double barberpoleOffset = 0.0; // keeps direction * phase + offset continuous across flips
    int barberpoleDirection = 1;

    std::array<Channel, 2> channels;

    int activeMode = 0;
    int previousMode = 0;
    int modeFadeCountdown = 0;
    int activeStages = 4;
    int previousStages = 4;
    int stageFadeCountdown = 0;
    int controlCountdown = 0;
    bool firstUpdate = true;
};

} // namespace wavecask
