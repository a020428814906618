#pragma once

#include "Biquad.h"
#include "Lfo.h"
#include "Smoothers.h"

#include <cstdint>

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct TremoloParams
{
    int type = 0; // trType index 0..4 (see TremoloType)
    float rate = 0.0f; // Hz: trRate or the tempo-synced rate; held to 0.1..20
    float depth = 0.0f; // 0..1
    int shape = 0; // LfoShape 0..5
    float smooth = 0.0f; // 0..1: edge rounding of Square, Random and the "Chop" gate
    float stereo = 0.0f; // right LFO phase offset, cycles 0..1
    float crossover = 0.0f; // Hz, band split of "Harmonic"; held to 200..2000
    float drive = 0.0f; // 0..1
    float width = 0.0f; // 0..2
};

static_assert (sizeof (TremoloParams) == 9 * 4, "TremoloParams must have no padding");

enum class TremoloType : int
{
    Amp = 0,
    Optical = 1,
    Harmonic = 2,
    Pan = 3,
    Chop = 4
};

// Per-channel memory of one voice: the two stages of the light-dependent resistor
// cell and the "Chop" gate.
struct TremoloChannelState
{
    float opticalStage1 = 0.0f;
    float opticalStage2 = 0.0f;
    float chopGate = 1.0f;
};

// The modulation state of one type/shape setting. Two of these run side by side while
// a type or shape change crossfades.
struct TremoloVoice
{
    Lfo leftLfo;
    Lfo rightLfo;
    TremoloType type = TremoloType::Amp;
    LfoShape shape = LfoShape::Sine;
    TremoloChannelState channels[2];
};

// Tremolo engine: amplitude, band-balance or pan modulation by an LFO, then a drive
// stage and the width step. Wet output only, in place.
class TremoloEngine
{
public:
    TremoloEngine();

    void prepare (double sampleRate);
    void reset();
    void setParams (const TremoloParams& newParams);
    void process (float* left, float* right, int numSamples);

    // The gliding band-split frequency of "Harmonic", in Hz.
    float smoothedCrossoverHz() const noexcept { return crossoverHz.value; }

private:
    struct LowBand
    {
        BiquadState lowPass;
        float allPassState = 0.0f;
    };

    struct DriveHighPass
    {
        float x1 = 0.0f, y1 = 0.0f;
    };

    struct VoiceInput
    {
        float xL, xR, lowL, lowR;
        float depth, smooth, stereo;
    };

    struct VoiceOutput
    {
        float left, right;
        float ampExponentL, ampExponentR;
    };

    void updateTargets() noexcept;
    void jumpToTargets() noexcept;
    void stepCrossover() noexcept;
    void tuneCrossover (float frequencyHz) noexcept;
    float lowBandStep (LowBand& band, float x) noexcept;

    VoiceOutput stepVoice (TremoloVoice& voice, const VoiceInput& in) noexcept;
    float opticalGain (TremoloChannelState& cell, float u, float depth) const noexcept;
    static float chopGain (TremoloChannelState& cell, float target, float pole, float depth) noexcept;
    float driveStep (DriveHighPass& highPass, float x, float ampExponent) const noexcept;
    void updateDriveBias() noexcept;

    TremoloParams params {};
    double sampleRate = 44100.0;
    double rateHz = 0.1;

    float smoothingPoleValue = 0.0f;
    float opticalRise1 = 0.0f, opticalFall1 = 0.0f;
    float opticalRise2 = 0.0f, opticalFall2 = 0.0f;
    float driveRadiusOn = 0.0f, driveRadiusOff = 0.0f;

    ParamSmoother depth, drive, width, stereo, smooth;
    float driveForBias = 0.0f, driveBias = 0.0f, tanhDriveBias = 0.0f; // follow drive.value
    ParamSmoother crossoverHz;
    std::uint32_t crossoverSteps = 0;

    BiquadCoeffs lowPassCoeffs;
    float allPassCoeff = 0.0f;
    LowBand lowBands[2];
    DriveHighPass driveHighPass[2];

    TremoloVoice voiceA; // current setting
    TremoloVoice voiceB; // previous setting, heard only while a crossfade runs
    int fadeLength = 1;
    int fadeCounter = 1;

    // Attenuation exponents of voice A's last "Amp" step: the drive pushes harder where
    // the tremolo has turned the signal down, so its grit does not vanish in the dips.
    float ampExponentL = 0.0f, ampExponentR = 0.0f;
};

} // namespace wavecask
