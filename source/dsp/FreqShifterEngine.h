#pragma once

#include "DelayLine.h"
#include "HilbertPair.h"
#include "Lfo.h"

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct FreqShifterParams
{
    float shiftHz = 0.0f; // Hz, held to -2000..2000; positive raises in "Up"
    int mode = 0; // 0 Up, 1 Down, 2 Split (left up, right down)
    float feedback = 0.0f; // 0..0.95
    float delayMs = 0.0f; // feedback delay, ms, held to 0..500 (at least 2 samples)
    float lfoRate = 0.0f; // Hz: fsLfoRate or the tempo-synced rate; held to 0.02..10
    float lfoDepthHz = 0.0f; // Hz of sweep around the shift, held to 0..500
    float tone = 0.0f; // 0..1; 1 leaves the tone low-pass out
    float width = 0.0f; // 0..2
};

static_assert (sizeof (FreqShifterParams) == 8 * 4, "FreqShifterParams must have no padding");

enum class FreqShifterMode : int
{
    Up = 0,
    Down = 1,
    Split = 2
};

// Single-sideband frequency shifter: every partial moves by the same number of hertz,
// so harmonic sounds turn inharmonic. A feedback delay shifts each echo again, which
// builds rising or falling spirals.
class FreqShifterEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const FreqShifterParams& newParams);
    void process (float* left, float* right, int numSamples);

    // The feedback read position in samples, as it slews towards the set delay.
    double currentDelaySamples() const noexcept { return delayNow; }

private:
    struct Channel
    {
        HilbertPair hilbert;
        DelayLine feedbackDelay;
        float toneState = 0.0f;
        double carrierPhase = 0.0; // cycles, 0..1
    };

    struct Carrier
    {
        double cosine = 1.0;
        double sine = 0.0;
    };

    void advanceSmoothers() noexcept;
    double sweptShiftHz() noexcept;
    static Carrier carrierOf (double phase) noexcept;
    float shiftChannel (Channel& channel, float x, const Carrier& carrier, float feedbackGain, float toneCoefficient) noexcept;
    void advanceCarrier (Channel& channel, double shiftHz) const noexcept;

    FreqShifterParams params {};
    double sampleRate = 44100.0;
    double smoothingCoefficient = 0.0;

    // Targets, set by setParams.
    float shiftTarget = 0.0f;
    float lfoDepthTarget = 0.0f;
    float feedbackTarget = 0.0f;
    float toneCoefTarget = 0.0f;
    float widthTarget = 1.0f;
    double delayTarget = 2.0;
    int mode = 0;
    float lfoRate = 0.02f;

    // Smoothed values, stepped once per sample.
    double shiftNow = 0.0;
    double lfoDepthNow = 0.0;
    double feedbackNow = 0.0;
    double toneCoefNow = 0.0;
    double widthNow = 1.0;
    double delaySmoothed = 2.0;
    double delayNow = 2.0; // follows delaySmoothed at a limited speed

    Lfo lfo;
    Channel channels[2];
};

} // namespace wavecask
