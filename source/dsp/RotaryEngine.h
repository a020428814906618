#pragma once

#include "Biquad.h"
#include "GuardedDelayLine.h"
#include "Smoothers.h"

#include <array>
#include <cstddef>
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
    // Samples per pass of a block.
    static constexpr int chunkSize = 64;
    // Seven samples side by side around a read position: four reads one sample apart.
    using RotaryLine = GuardedDelayLine<6>;
    using Chunk = std::array<float, chunkSize>;

    // Everything that only changes with the params, derived once per block.
    struct BlockSettings
    {
        double hornTargetHz = 0.0, drumTargetHz = 0.0;
        double hornUpCoeff = 0.0, hornDownCoeff = 0.0, drumUpCoeff = 0.0, drumDownCoeff = 0.0;
        double hornBrakeStepHz = 0.0, drumBrakeStepHz = 0.0;
        bool braking = false;
        float samplesPerMs = 0.0f, baseDelay = 0.0f, reflectionDelay = 0.0f;
    };

    // The values of one chunk, sample by sample.
    struct ChunkValues
    {
        alignas (16) Chunk hornPhase, drumPhase; // cycles
        alignas (16) Chunk balance, distance, spread, drive, width;
        alignas (16) Chunk mono;
        alignas (16) Chunk highPassStep; // the drive high-pass input term, R (z - x1)
        bool gliding = false; // balance, distance, spread, drive or width moving
        bool driveSteady = false; // the drive holding still
        bool phasesPending = false, highPassPending = false; // left for splitChunk
    };

    // Per-sample microphone geometry, kept from chunk to chunk once the values settle.
    struct Geometry
    {
        alignas (16) Chunk hornAm, drumAm, hornDoppler, drumDoppler; // level depths, Doppler excursions in samples
        alignas (16) Chunk hornGain, drumGain, spreadCycles;
        bool holdsSettled = false; // every entry holds the settled values
    };

    BlockSettings deriveBlockSettings() const noexcept;
    void setGlideTargets() noexcept;
    void tuneCrossover() noexcept;
    bool stepCrossover() noexcept; // true when it retuned the split
    void stepRotors (const BlockSettings& block) noexcept;
    void advanceRotorPhases() noexcept;
    void processChunk (float* left, float* right, int numSamples, const BlockSettings& block) noexcept;
    void stepValues (ChunkValues& v, size_t n, const BlockSettings& block) noexcept;
    void driveChunk (ChunkValues& v, size_t n) noexcept;
    void splitChunk (ChunkValues& v, size_t n) noexcept;
    float pendingWork (ChunkValues& v, size_t i) noexcept;
    void finishPendingWork (ChunkValues& v) noexcept;

    RotaryParams params {};
    double sampleRate = 44100.0;
    double smoothingPole = 0.0;

    DoubleGlide balance, micDistance, micSpread, driveAmount, width, crossoverHz;
    std::uint32_t crossoverSteps = 0;

    float highPassPoleOn = 0.0f, highPassPoleOff = 0.0f;
    float highPassX1 = 0.0f, highPassY1 = 0.0f;
    // tanh of the drive bias for the settled drive, and the drive it is for.
    float driveForBias = -1.0f, tanhDriveBias = 0.0f;

    BiquadCoeffs lowPassCoeffs, highPassCoeffs;
    BiquadState drumLowPass1, drumLowPass2, hornHighPass1, hornHighPass2;

    RotaryLine hornLine, drumLine;
    Geometry geometry;

    double hornSpeed = 0.0, drumSpeed = 0.0; // Hz
    double hornPhase = 0.0, drumPhase = 0.25; // cycles
    // speed / sampleRate, and the speeds they are for
    double hornSpeedForStep = -1.0, hornPhaseStep = 0.0, drumSpeedForStep = -1.0, drumPhaseStep = 0.0;

    float hornLowPassLeft = 0.0f, hornLowPassRight = 0.0f;
    float gain3k = 0.0f, gain10k = 0.0f;
};

} // namespace wavecask
