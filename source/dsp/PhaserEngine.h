#pragma once

#include "Smoothers.h"

#include <algorithm>
#include <array>
#include <cstddef>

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

// A copy of one chain's state for inspection: each stage's coefficient G = g / (1 + g)
// (g = tan(pi * f / sampleRate)) and state, and the feedback memory.
struct AllpassChainView
{
    static constexpr int maxStages = 12;

    std::array<float, maxStages> coefficient {};
    std::array<float, maxStages> state {};
    float memory = 0.0f;
};

// Cascades of trapezoidal first-order all-pass stages, several chains side by side (one
// per lane, a multiple of four lanes), stored stage by stage so that one sample of every
// chain runs as a few vector operations. Each stage keeps 2G rather than G: doubling is exact in float, so the
// linear glide of 2G between control updates is exactly that of G, and the stage needs
// one multiply less.
template <size_t Lanes>
struct AllpassBank
{
    static constexpr int maxStages = AllpassChainView::maxStages;
    static_assert (Lanes % 4 == 0, "whole vectors of four lanes");
    static constexpr size_t lanes = Lanes;
    using Row = std::array<float, Lanes>;

    alignas (16) std::array<Row, maxStages> coefficient2 {}; // 2G
    alignas (16) std::array<Row, maxStages> increment2 {}; // per-sample step of 2G
    alignas (16) std::array<Row, maxStages> state {};
    alignas (16) Row memory {}; // last output, fed back into the input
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

    // A copy of the chain of a mode for a channel (0 left, 1 right); index selects one of
    // the "Barberpole" chains and is ignored by the other modes.
    AllpassChainView chain (int mode, int channel, int index = 0) const noexcept;

private:
    // Lanes of the "Barberpole" bank: channel * 3 + chain; the last two lanes idle.
    static constexpr size_t barberpoleLanes = 8;
    using StereoBank = AllpassBank<4>; // lane = channel; lanes 2 and 3 idle
    using BarberpoleBank = AllpassBank<barberpoleLanes>;

    void setTargets() noexcept;
    void jumpSmoothersToTargets() noexcept;
    void updateControl (bool forceJump) noexcept;
    void changeMode (int newMode) noexcept;
    void changeStages (int newStages) noexcept;
    void setBarberpoleDirection (int newDirection) noexcept;
    void advanceLfo() noexcept;
    void updateSpreadFactors() noexcept;
    void computeCoefficients (int mode, double phase, int numStages, bool jump) noexcept;
    void computeClassic (double phase, int numStages, bool jump) noexcept;
    void computeVibe (double phase, bool jump) noexcept;
    void computeBarberpole (double phase, int numStages, bool jump) noexcept;
    template <size_t Lanes>
    void setStageCoefficients (AllpassBank<Lanes>& bank, const std::array<float, Lanes>& baseHz, const float* stageFactors, int numStages,
                               bool jump) noexcept;
    template <int Mode>
    void processSteady (float* left, float* right, int numSamples) noexcept;
    void processFading (float* left, float* right, int numSamples) noexcept;
    void mixBarberpole (const float* chainOut, float& outL, float& outR) noexcept;
    void runBarberpole (float inL, float inR, int oldTap, float blend, float& outL, float& outR) noexcept;
    void runMode (int mode, float inL, float inR, int oldTap, float blend, float& outL, float& outR) noexcept;
    void writeOutput (float* left, float* right, int i, float outL, float outR) noexcept;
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

    float radiansPerHz = 0.0f; // pi / sampleRate

    ParamSmoother log2Centre, depth, feedback, spread, stereo, shapeBlend, width;

    // 2^(spread * offset) of each stage and 2^((spread + 1) * ratio) of each "Vibe" stage,
    // recomputed only when the smoothed spread moves.
    float spreadForFactors = -1.0f;
    std::array<float, AllpassChainView::maxStages> stageSpreadFactors {};
    std::array<float, 4> vibeStageFactors {};

    double lfoPhase = 0.0; // cycles
    double barberpoleOffset = 0.0; // keeps direction * phase + offset continuous across flips
    int barberpoleDirection = 1;

    StereoBank classic, vibe;
    BarberpoleBank barberpole;
    alignas (16) std::array<float, barberpoleLanes> barberpoleWeight {};
    alignas (16) std::array<float, barberpoleLanes> barberpoleWeightIncrement {};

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
