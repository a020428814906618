#pragma once

#include "Biquad.h"
#include "GuardedDelayLine.h"
#include "Lfo.h"
#include "Smoothers.h"
#include "SmoothRandom.h"

#include <array>

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct FlangerParams
{
    int mode = 0;          // 0 Tape, 1 BBD, 2 Digital, 3 Barberpole
    float rate = 0.0f;     // LFO rate, Hz (free or tempo-synced)
    float depth = 0.0f;    // sweep depth, 0..1
    float manualMs = 0.0f; // centre delay, ms
    float feedback = 0.0f; // -0.98..0.98; the sign also sets the Tape fixed-tap polarity and the Barberpole direction
    int shape = 0;         // LfoShape: Sine, Triangle or Random
    float stereo = 0.0f;   // right LFO offset, cycles (0..1)
    float tone = 0.0f;     // tone filter position, 0..1
    float drive = 0.0f;    // saturation in the feedback loop, 0..1
    float width = 0.0f;    // output width, 0..2
};

static_assert (sizeof (FlangerParams) == 10 * 4, "FlangerParams must have no padding");

// Flanger: one short modulated delay per channel with a feedback loop. "Tape" sweeps a
// tap through a fixed one (through-zero), "BBD" runs the line through a low-pass like a
// bucket-brigade chip, "Digital" is a clean exponential sweep and "Barberpole" crossfades
// three taps into an endless rise or fall.
class FlangerEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const FlangerParams& newParams);
    void process (float* left, float* right, int numSamples);

    // The swept read delay, in samples, last used by the Tape, BBD or Digital mode on
    // channel 0 (left) or 1 (right).
    float modulatedDelay (int channel) const noexcept { return channels[channel == 0 ? 0 : 1].previousModulatedDelay; }

private:
    enum Mode : int
    {
        tapeMode = 0,
        bbdMode = 1,
        digitalMode = 2,
        barberpoleMode = 3
    };

    struct Channel
    {
        BiquadState biquad;
        float onePoleState = 0.0f;
        float lfoSmoothed = 0.0f;
        float previousModulatedDelay = 0.0f;
        float previousManualDelay = 0.0f;
    };

    // Everything the per-sample work reads that only moves with the smoothers, the fade
    // or the tone, for each sample of a chunk; once they have all settled, one value
    // holds for the rest of the block.
    struct Control;

    void updateTargets() noexcept;
    void jumpSmoothersToTargets() noexcept;
    void stepSmoothers() noexcept;
    void stepModeFade() noexcept;
    void clearLinesAndFilters() noexcept;
    void retuneToneFilters() noexcept;
    bool settled() const noexcept;
    bool switchesMode() const noexcept;
    void record (Control& c, int m) const noexcept;
    template <int modeKind, bool varying>
    void run (const Control& c, float* left, float* right, int numSamples) noexcept;
    template <bool varying>
    void runActiveMode (const Control& c, float* left, float* right, int numSamples) noexcept;

    FlangerParams params {};
    double sampleRate = 44100.0;
    float samplesPerMs = 44.1f;
    float maxDelay = 0.0f;

    // Targets that take effect at once.
    int mode = bbdMode;
    float rate = 0.25f;
    LfoShape shape = LfoShape::Triangle;

    // Glided values, all with the same pole.
    float smoothingCoefficient = 0.0f;
    ParamSmoother manualMs, depth, feedback, tone, drive, stereo, width, feedbackSign;

    // Both sweep LFOs advance together from the same start, so they share one phase; the
    // right one reads it at the stereo offset.
    double lfoPhase = 0.0;
    SmoothRandom randomLeft, randomRight;
    float lfoSmoothingCoefficient = 0.0f;

    GuardedDelayPair lines; // left and right
    std::array<Channel, 2> channels {};

    BiquadCoeffs biquadCoeffs {};
    float onePolePole = 0.0f;
    bool toneBypass = false;
    int retuneCountdown = 0;
    float filterTone = -1.0f; // the tone the filters were last tuned to

    double barberpolePhase = 0.0;
    bool skipSlewLimit = true;

    int activeMode = bbdMode;
    float fade = 1.0f;
    float inputFade = 1.0f;
    float fadeStep = 0.0f;
};

} // namespace wavecask
