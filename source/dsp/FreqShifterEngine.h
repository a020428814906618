#pragma once

#include "Biquad.h"
#include "DelayLine.h"
#include "HilbertPair.h"
#include "Smoothers.h"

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

    // The echo re-enters through second-order Butterworth high- and low-passes at these
    // corners (the low-pass held below 0.45 of the sample rate).
    static constexpr double echoLowestHz = 10.0;
    static constexpr double echoHighestHz = 20000.0;

    // The feedback read position in samples, as it slews towards the set delay.
    double currentDelaySamples() const noexcept { return delayNow; }

private:
    struct Channel
    {
        HilbertPair hilbert;
        DelayLine feedbackDelay;
        BiquadState echoHighPass, echoLowPass;
        float toneState = 0.0f;
    };

    // The smoothed values one sample uses.
    struct Settings
    {
        double shiftHz = 0.0, lfoDepthHz = 0.0, delay = 2.0;
        float feedback = 0.0f, toneCoef = 0.0f, width = 1.0f;
    };

    void advanceSmoothers() noexcept;
    Settings currentSettings() const noexcept;
    float shiftChannel (Channel& channel, float x, double cosine, double sine, const Settings& s) noexcept;
    void shiftRun (Channel& channel, float* x, const double* cosines, const double* sines, int stride, int n, const Settings& s) noexcept;
    void processSmoothing (float* left, float* right, int numSamples) noexcept;
    void processSettled (float* left, float* right, int numSamples) noexcept;
    float echoOf (Channel& channel, float delayed) const noexcept;

    // Samples per run of the settled path's stages (kept on the stack).
    static constexpr int maxRun = 32;

    FreqShifterParams params {};
    double sampleRate = 44100.0;
    double samplePeriod = 1.0 / 44100.0; // seconds
    double smoothingCoefficient = 0.0;
    BiquadCoeffs echoHighPass, echoLowPass; // the band the loop carries

    int mode = 0;
    float lfoRate = 0.02f;
    double lfoIncrement = 0.0; // cycles per sample

    // Smoothed values (targets set by setParams), stepped once per sample until a step
    // changes none of them; from then on every further step would leave them as they are,
    // until a target moves.
    DoubleGlide shift, lfoDepth, feedback, toneCoef;
    DoubleGlide width { 1.0, 1.0 };
    DoubleGlide delaySmoothed { 2.0, 2.0 };
    double delayNow = 2.0; // follows delaySmoothed at a limited speed
    bool smoothersSettled = true;

    double lfoPhase = 0.0; // cycles, 0..1
    double carrierPhases[2] = { 0.0, 0.0 }; // left, right, cycles 0..1
    Channel channels[2];
};

} // namespace wavecask
