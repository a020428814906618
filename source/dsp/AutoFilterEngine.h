#pragma once

#include "Lfo.h"
#include "MathConstants.h"
#include "Smoothers.h"

#include <array>
#include <cmath>

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct AutoFilterParams
{
    int type = 0;           // 0 low-pass, 1 band-pass, 2 high-pass, 3 wah
    int slope = 0;          // 0 12 dB, 1 24 dB (wah always runs the 12 dB path)
    float cutoffHz = 0.0f;  // base cutoff, Hz, 20..18000
    float reso = 0.0f;      // resonance, 0..1 (above 0.9 the filter may self-oscillate)
    float rangeOct = 0.0f;  // sweep range, octaves, 0..6
    float lfoDepth = 0.0f;  // LFO share of the sweep, 0..1
    float rate = 0.0f;      // LFO rate, Hz, 0..40
    int shape = 0;          // LfoShape 0..5
    float envAmount = 0.0f; // envelope share of the sweep, -1..1 (negative sweeps down)
    float attackMs = 0.0f;  // follower attack, ms, 0.1..1000
    float releaseMs = 0.0f; // follower release, ms, 1..5000
    float stereo = 0.0f;    // right-channel LFO offset, cycles, 0..1
    float drive = 0.0f;     // input saturation, 0..1
    float width = 0.0f;     // 0..2
};

static_assert (sizeof (AutoFilterParams) == 14 * 4, "AutoFilterParams must have no padding");

// Auto-filter engine: a resonant multimode filter swept by an LFO and an envelope
// follower. Types and slopes are mixes of always-running sections with gliding weights,
// so changing them morphs the response instead of switching it. The sweep is computed
// once per control tick and the coefficients ramp linearly in between.
class AutoFilterEngine
{
public:
    static constexpr int controlInterval = 16; // samples per control tick

    void prepare (double sampleRate);
    void reset();
    void setParams (const AutoFilterParams& newParams);
    void process (float* left, float* right, int numSamples);

    // Damping of one section with Butterworth damping k0 at resonance 0..1.
    static float resonanceDamping (float k0, float reso) noexcept;

    // The cutoff (Hz) that the channel's filter (0 left, 1 right) reached or is ramping
    // to since the latest control tick.
    float cutoffHz (int channel) const noexcept;

private:
    struct Channel
    {
        Lfo currentLfo, previousLfo; // same phase; the previous one plays the shape faded out
        float cutoffHz = 0.0f;
        float g = 0.0f;           // tan (pi cutoff / rate) ...
        float gCutoffHz = -1.0f;  // ... for this cutoff
    };

    // The trapezoidal state-variable sections, four lanes at a time. Bank A holds the
    // 12 dB section and the first 24 dB section of each channel (left 12, left 24a,
    // right 12, right 24a), which both take the channel's input; bank B the second 24 dB
    // sections (left, right; lanes 2 and 3 stay silent). Per lane: the integrator states,
    // the previous band-pass output, and the coefficients g and k with their per-sample
    // ramp increments.
    struct alignas (16) SectionBank
    {
        float ic1[4] {}, ic2[4] {}, lastBp[4] {};
        float g[4] {}, gStep[4] {}, k[4] {}, kStep[4] {};
    };

    // The per-sample smoothed values one sample uses.
    struct Mix
    {
        float weightLp, weightBp, weightHp, weightWah, weight24, drive, width;
    };

    // Mix gains by lane: bank A's lanes give the 12 dB outputs (even lanes) and the second
    // sections' inputs (odd lanes); bank B's the 24 dB outputs.
    struct alignas (16) MixGains
    {
        float weightHp[4], weightLp[4], bandA[4], inputA[4], bandB[4], weight24[4];
        float driveGain, driveMakeUp;
    };

    MixGains mixGains (const Mix& m) const noexcept;
    void setTargets() noexcept;
    void jumpGlidesToTargets() noexcept;
    void updateCoefficients (bool initialise) noexcept;
    float updateChannel (Channel& channel, double phaseOffset, float rate, float xf, float envTerm) noexcept;
    void setRamps (int channel, float newG, float newK1, float newK2, bool initialise) noexcept;
    bool stepSampleGlides() noexcept;
    Mix currentMix() const noexcept;
    template <bool smoothing>
    void run (float* left, float* right, int numSamples) noexcept;
    void flushStates() noexcept;

    AutoFilterParams params{};
    float sampleRate = 44100.0f;
    float controlRate = 44100.0f / controlInterval;
    double controlPole = 0.0; // pc
    double samplePole = 0.0;  // ps

    // Stepped once per control tick.
    DoubleGlide log2Cutoff, reso, range, lfoDepth, envAmount, stereo;
    // Stepped once per sample.
    DoubleGlide weightLp, weightBp, weightHp, weightWah, weight24, drive, width;

    float env = 0.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;

    int currentShape = 0;
    int previousShape = 0;
    int crossfadeCount = 0;
    int crossfadeLength = 1; // control ticks

    float bpGain12 = 1.0f, bpGain24 = 1.0f, wahGain = 0.5f;
    // The resonance those dampings were computed for: they change only with it.
    float dampingReso = -1.0f;
    float k12 = 0.0f, k24 = 0.0f;

    std::array<Channel, 2> channels;
    SectionBank bankA, bankB;
    // True once every per-sample glide sits on its target; only setParams moves them.
    bool sampleGlidesSettled = true;
    int controlCountdown = controlInterval;
};

} // namespace wavecask
