#pragma once

#include "Biquad.h"
#include "Lfo.h"
#include "Smoothers.h"

#include <cstddef>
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

    // What the LFO shapes, "Amp" and "Chop" derive from smooth, depth and the rate: computed
    // when those change rather than every sample.
    struct ShapeConstants
    {
        float smooth = -1.0f; // the LFO smooth these are for
        double rateHz = -1.0;
        float squareSteepness = 1.0f, squareScale = 1.0f; // k and 1 / tanh(k) of the rounded square
        float randomPole = 0.0f;
    };

    struct ChopConstants
    {
        float smooth = -1.0f;
        double rateHz = -1.0;
        float pole = 0.0f;
    };

    struct BlockFlags
    {
        bool gliding = true; // some smoother still moves
        bool driveIdle = false; // drive off and its high-pass at rest
    };

    void processSample (float* left, float* right, int i, BlockFlags flags) noexcept;
    template <TremoloType Type>
    void processChunk (float* left, float* right, int numSamples, BlockFlags flags) noexcept;
    void opticalChunk (TremoloChannelState& cell, const float* lfo, const float* x, float* out, float depthAmount, size_t n) const noexcept;
    void driveChunk (DriveHighPass& highPass, float* x, const float* ampExponents, size_t n) const noexcept;
    void stepLfos (TremoloVoice& voice, LfoShape shape, const ShapeConstants& c, double rightOffset, float& lfoL, float& lfoR) const noexcept;
    template <TremoloType Type>
    double prepareLfos (ShapeConstants& shapeConstants, const VoiceInput& in) const noexcept;
    template <TremoloType Type>
    VoiceOutput voiceOutput (TremoloVoice& voice, float lfoL, float lfoR, const VoiceInput& in) noexcept;
    template <TremoloType Type>
    VoiceOutput stepVoiceAs (TremoloVoice& voice, ShapeConstants& shapeConstants, const VoiceInput& in) noexcept;

    void updateShapeConstants (ShapeConstants& c, float lfoSmooth) const noexcept;
    void updateChopPole (float smoothAmount) noexcept;
    VoiceOutput stepVoice (TremoloVoice& voice, ShapeConstants& shapeConstants, const VoiceInput& in) noexcept;
    float opticalGain (TremoloChannelState& cell, float u, float depth) const noexcept;
    static float chopGain (TremoloChannelState& cell, float target, float pole, float depth) noexcept;
    float driveStep (DriveHighPass& highPass, float x, float ampExponent) const noexcept;
    void updateDriveBias() noexcept;

    TremoloParams params {};
    double sampleRate = 44100.0;
    double rateHz = 0.1;
    double lfoIncrement = 0.0; // rateHz / sampleRate, cycles per sample

    ShapeConstants shapeConstantsA, shapeConstantsB; // for voice A and voice B
    ChopConstants chopConstants;
    float depthForFloor = -1.0f, log2AmpFloor = 0.0f; // log2 (1 - 0.97 depth)

    float smoothingPoleValue = 0.0f;
    float opticalRise1 = 0.0f, opticalFall1 = 0.0f;
    float opticalRise2 = 0.0f, opticalFall2 = 0.0f;
    float driveRadiusOn = 0.0f, driveRadiusOff = 0.0f;

    ParamSmoother depth, drive, width, stereo, smooth;
    float driveForBias = 0.0f, driveBias = 0.0f, tanhDriveBias = 0.0f; // follow drive.value
    float driveGain = 1.0f, driveScale = 1.0f; // gain before the "Amp" lean, and its biasedTanh scale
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
