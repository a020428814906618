#pragma once

#include "GuardedDelayLine.h"
#include "Lcg.h"
#include "Smoothers.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct ChorusParams
{
    int mode = 0;          // chMode index 0..5 (see ChorusMode)
    float rate = 0.0f;     // Hz: chRate or the tempo-synced rate; held to 0.05..10
    float depth = 0.0f;    // 0..1
    float delayMs = 0.0f;  // centre delay, ms; held to 1..40
    int voices = 0;        // 1..4, used by "Clean" only
    float spread = 0.0f;   // 0..1
    float feedback = 0.0f; // -0.9..0.9
    float tone = 0.0f;     // 0..1; 1 leaves the colour filters out
    float drive = 0.0f;    // 0..1
    float noise = 0.0f;    // 0..1
    int shape = 0;         // 0 Sine, 1 Triangle
    float width = 0.0f;    // 0..2
};

static_assert (sizeof (ChorusParams) == 12 * 4, "ChorusParams must have no padding");

enum class ChorusMode : int
{
    Compact = 0,
    Stereo = 1,
    Tri = 2,
    Ensemble = 3,
    Strings = 4,
    Clean = 5
};

struct ChorusVoice
{
    float phaseOffset = 0.0f; // LFO offset in cycles
    float pan = 0.0f;         // -1 left .. +1 right, scaled by spread
    float delayScale = 1.0f;  // multiplies the centre delay
};

// Voice layout and colouring of one mode, shape and "Clean" voice count.
struct ChorusModeLayout
{
    static constexpr int maxVoices = 4;

    int numVoices = 1;
    std::array<ChorusVoice, maxVoices> voices{};
    float voiceGain = 1.0f;    // 1 / numVoices
    float stereoOffset = 0.0f; // right tap's LFO lag in cycles at full spread
    float depthScaleMs = 3.0f; // sweep depth at depth 1
    float toneScale = 1.0f;    // multiplies the tone cutoff
    float noiseScale = 0.0f;
    bool colour = false;   // noise, tone, DC blocking and drive in use
    bool dualLfo = false;  // two unsynchronised sweeps instead of the main LFO
    bool triangle = false; // main LFO shape; sine otherwise
};

// Packs mode, "Clean" voice count and shape into one number, so that a change of any
// of them is seen as one layout change and goes through the same fade.
int chorusModeCode (const ChorusParams& params) noexcept;
ChorusModeLayout buildChorusLayout (int modeCode) noexcept;

// Chorus engine: up to four modulated taps per channel read from two fractional delay
// lines, with feedback, a colouring stage (noise, tone low-pass, DC blocker, drive) and
// a final width step. Output is wet only.
class ChorusEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const ChorusParams& newParams);
    void process (float* left, float* right, int numSamples);

    // Read delay (samples) of a voice's tap on a channel (0 left, 1 right) at the last
    // processed sample.
    float tapDelaySamples (int channel, int voice) const noexcept;
    // Gain of the mode-change fade: 1 in steady playback, 0 at the bottom of a fade.
    float fadeGain() const noexcept { return fade; }

private:
    // biasedTanh with its gain and bias following the drive: the bias terms are worked
    // out once per drive value instead of once per sample and channel.
    struct DriveCurve
    {
        static constexpr float gainPerDrive = 1.2f;
        static constexpr float biasPerDrive = 0.15f;

        float drive = -1.0f;
        float gain = 1.0f, bias = 0.0f, tanhBias = 0.0f, denominator = 1.0f;

        void setDrive (float newDrive) noexcept;
    };

    // Filter and blocker states, lane 0 left and lane 1 right.
    struct ChannelStates
    {
        std::array<float, 2> postIc1{}, postIc2{}; // tone SVF on the voice sum
        std::array<float, 2> preIc1{}, preIc2{};   // tone SVF on what is written into the line
        std::array<float, 2> dcX1{}, dcY1{};
    };

    // Everything the per-sample work reads that only moves with the smoothers, the fade
    // or the tone, for each sample of a chunk; once they have all settled, one value
    // holds for the rest of the block.
    struct Control;

    enum class Sweep
    {
        triangle,
        sine,
        dual // "Strings": two sine sweeps
    };

    // The layout as tap lanes: the voices, or for a single voice its left and right tap.
    struct TapLanes
    {
        int count = 2;
        bool single = true;
        std::array<float, 4> delayScale{};
        std::array<double, 4> phaseOffset{};
        // cos and sin of 2 pi times the phase offset, for sine sweeps by angle addition.
        std::array<float, 4> phaseCos{}, phaseSin{};
        // Pan of the lane for the left and right sums (+pan, -pan), and which sums it feeds.
        std::array<std::array<float, 4>, 4> pan{};
        std::array<std::array<float, 4>, 4> feeds{}; // 1 where the lane adds to that sum
    };

    void setTargets() noexcept;
    void jumpSmoothersToTargets() noexcept;
    void rebuildLayout (int modeCode) noexcept;
    void updateToneFilters() noexcept;
    void stepFade (int modeCode) noexcept;
    void stepSmoothers() noexcept;
    bool settled (int modeCode) const noexcept;
    bool switchesLayout (int modeCode) const noexcept;
    void record (Control& c, int m) const noexcept;
    template <Sweep sweep, bool varying>
    void run (const Control& c, float* left, float* right, int numSamples) noexcept;
    template <bool varying>
    void runWith (const Control& c, float* left, float* right, int numSamples) noexcept;
    void flushBlockStates() noexcept;

    ChorusParams params{};
    ChorusModeLayout layout{};
    TapLanes tapLanes{};

    float sampleRate = 44100.0f;
    float maxDelay = 0.0f; // samples
    bool prepared = false;

    GuardedFrameLine lines; // left and right as stereo frames: a cubic read takes both
    ChannelStates states;
    std::array<Lcg, 2> noiseSources{};

    SlewSmoother delay;  // samples
    ParamSmoother depth; // samples
    ParamSmoother feedback;
    ParamSmoother tone;
    ParamSmoother drive;
    ParamSmoother noise;
    ParamSmoother spread;
    ParamSmoother width;
    DriveCurve driveCurve;
    float smoothingPoleValue = 0.0f;
    float slewCoefficient = 0.0f;

    // LFO phases in cycles, [0, 1).
    double mainPhase = 0.0;
    double slowPhase = 0.0; // "Strings": the broad sweep
    double fastPhase = 0.0; // "Strings": the shimmer
    double mainIncrement = 0.0, slowIncrement = 0.0, fastIncrement = 0.0;

    // Tone filter coefficients (shared by all four SVFs) and what they were made from.
    float svfA1 = 1.0f, svfA2 = 0.0f, svfA3 = 0.0f;
    bool toneActive = false;
    int toneCountdown = 0;
    float filterTone = -1.0f;
    int filterCode = -1;
    float dcCoefficient = 0.0f;

    int activeCode = 0;
    float fade = 1.0f;
    float fadeStep = 0.0f;
    float writeColour = 1.0f; // share of the coloured signal in what is written, 0..1

    std::array<std::array<float, ChorusModeLayout::maxVoices>, 2> tapDelays{};
};

} // namespace wavecask
