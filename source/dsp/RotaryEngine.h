#pragma once

#include "Biquad.h"
#include "DelayLine.h"

#include <cstdint>

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct RotaryParams
{
    int speed = 0; // 0 Slow, 1 Fast, 2 Brake
    float hornSlow = 0.0f; // Hz, 0.3..2
    float hornFast = 0.0f; // Hz, 4..9
    float drumSlow = 0.0f; // Hz, 0.2..2
    float drumFast = 0.0f; // Hz, 3..8
    float ramp = 0.0f; // inertia factor, 0.25..4 (larger is heavier)
    float balance = 0.0f; // -1 drum only .. +1 horn only
    float micDistance = 0.0f; // 0 close .. 1 far
    float micSpread = 0.0f; // 0 both mics at one angle .. 1 a quarter turn apart each way
    float drive = 0.0f; // 0..1
    float crossover = 0.0f; // Hz, 500..1200
    float width = 0.0f; // 0..2
};

static_assert (sizeof (RotaryParams) == 12 * 4, "RotaryParams must have no padding");

// Rotating two-way speaker cabinet picked up by two microphones. The mono sum is driven,
// split into horn (high) and drum (low) bands, and each band is read from a short delay
// line at positions that follow the rotor angle (Doppler), with angle-dependent level and,
// for the horn, a reflection off the cabinet and a brighter tone when it faces a mic.
class RotaryEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const RotaryParams& newParams);
    void process (float* left, float* right, int numSamples);

    // Rotor state, for observing inertia and the brake.
    double hornSpeedHz() const noexcept { return hornSpeed; }
    double drumSpeedHz() const noexcept { return drumSpeed; }
    double hornPhaseCycles() const noexcept { return hornPhase; }
    double drumPhaseCycles() const noexcept { return drumPhase; }

private:
    // One-pole glide held in double: in float, a 20 ms pole stalls some tens of ulps
    // short of a target (a step smaller than half an ulp rounds back), so the value
    // would never snap and a crossover glide would never end.
    struct Glide
    {
        double value = 0.0;
        double target = 0.0;

        void jump (double v) noexcept { value = target = v; }
        bool settled() const noexcept { return value == target; }
        void step (double pole) noexcept;
    };

    // Everything that only changes with the params, derived once per block.
    struct BlockSettings
    {
        double hornTargetHz = 0.0, drumTargetHz = 0.0;
        double hornUpCoeff = 0.0, hornDownCoeff = 0.0, drumUpCoeff = 0.0, drumDownCoeff = 0.0;
        double hornBrakeStepHz = 0.0, drumBrakeStepHz = 0.0;
        bool braking = false;
        float samplesPerMs = 0.0f, baseDelay = 0.0f, reflectionDelay = 0.0f;
    };

    // Per-sample microphone geometry shared by both mics: level depths and Doppler
    // excursions in samples.
    struct MicFrame
    {
        float hornAm = 0.0f, drumAm = 0.0f, hornDoppler = 0.0f, drumDoppler = 0.0f;
    };

    struct MicPair
    {
        float left, right;
    };

    BlockSettings deriveBlockSettings() const noexcept;
    void setGlideTargets() noexcept;
    void stepGlides() noexcept;
    void tuneCrossover() noexcept;
    void stepRotors (const BlockSettings& block) noexcept;
    float applyDrive (float x) noexcept;
    MicFrame micGeometry (const BlockSettings& block) noexcept;
    MicPair project (double phaseCycles) const noexcept;
    float hornMic (float projection, float& lowpassState, const MicFrame& mic, const BlockSettings& block) const noexcept;
    float drumMic (float projection, const MicFrame& mic, const BlockSettings& block) const noexcept;

    RotaryParams params {};
    double sampleRate = 44100.0;
    double smoothingPole = 0.0;

    Glide balance, micDistance, micSpread, driveAmount, width, crossoverHz;
    std::uint32_t crossoverSteps = 0;

    float highPassPoleOn = 0.0f, highPassPoleOff = 0.0f;
    float highPassX1 = 0.0f, highPassY1 = 0.0f;

    BiquadCoeffs lowPassCoeffs, highPassCoeffs;
    BiquadState drumLowPass1, drumLowPass2, hornHighPass1, hornHighPass2;

    DelayLine hornLine, drumLine;

    double hornSpeed = 0.0, drumSpeed = 0.0; // Hz
    double hornPhase = 0.0, drumPhase = 0.25; // cycles

    float hornLowPassLeft = 0.0f, hornLowPassRight = 0.0f;
    float gain3k = 0.0f, gain10k = 0.0f;

    float spreadForTrig = -1.0f, spreadCos = 1.0f, spreadSin = 0.0f;
};

} // namespace wavecask
