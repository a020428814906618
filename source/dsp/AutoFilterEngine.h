#pragma once

#include "Lfo.h"
#include "MathConstants.h"
#include "Shapers.h"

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

// Trapezoidal state-variable section. The nonlinear form raises its damping with the
// band-pass level, so a section tuned to negative damping settles into a bounded
// self-oscillation instead of running away; the integrator limits catch the rest.
struct FilterStage
{
    static constexpr float stateLimitThreshold = 8.0f;
    static constexpr float stateLimitCeiling = 12.0f;
    static constexpr float levelDampingScale = 0.1f;
    static constexpr float maxDamping = 4.0f;
    static constexpr float flushThreshold = 1.0e-15f;

    struct Output
    {
        float hp, bp, lp;
    };

    float ic1 = 0.0f, ic2 = 0.0f;
    float lastBp = 0.0f; // band-pass output of the previous sample

    Output stepLinear (float x, float g, float k) noexcept { return stepWithDamping (x, g, k); }

    Output stepNonlinear (float x, float g, float k) noexcept
    {
        const float bp2 = lastBp * lastBp;
        const float keff = k + levelDampingScale * bp2 * bp2;
        return stepWithDamping (x, g, keff < maxDamping ? keff : maxDamping);
    }

    void flush() noexcept
    {
        ic1 = flushBelow (ic1, flushThreshold);
        ic2 = flushBelow (ic2, flushThreshold);
        lastBp = flushBelow (lastBp, flushThreshold);
    }

private:
    Output stepWithDamping (float x, float g, float k) noexcept
    {
        const float a1 = 1.0f / ((g + k) * g + 1.0f);
        const float a2 = a1 * g;
        const float a3 = a2 * g;
        const float v3 = x - ic2;
        const float bp = a1 * ic1 + a2 * v3;
        const float lp = ic2 + a2 * ic1 + a3 * v3;
        ic1 = softLimit (2.0f * bp - ic1, stateLimitThreshold, stateLimitCeiling);
        ic2 = softLimit (2.0f * lp - ic2, stateLimitThreshold, stateLimitCeiling);
        lastBp = bp;
        return { x - k * bp - lp, bp, lp };
    }
};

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
    // One-pole glide held in double: in float a long glide stalls a few ulps short of its
    // target, above the snap distance, and never arrives exactly.
    struct Glide
    {
        double value = 0.0;
        double target = 0.0;

        void jumpToTarget() noexcept { value = target; }

        void step (double pole) noexcept
        {
            if (value == target)
                return;
            value = (value - target) * pole + target;
            if (std::abs (value - target) < snapDistance)
                value = target;
        }

        float get() const noexcept { return static_cast<float> (value); }

        static constexpr double snapDistance = 1.0e-7;
    };

    struct Channel
    {
        FilterStage stage1;           // 12 dB path
        FilterStage stage2A, stage2B; // 24 dB path
        Lfo currentLfo, previousLfo;  // same phase; the previous one plays the shape faded out
        float g = 0.0f, k1 = 0.0f, k2 = 0.0f;
        float gStep = 0.0f, k1Step = 0.0f, k2Step = 0.0f; // per-sample ramp increments
        float cutoffHz = 0.0f;
    };

    void setTargets() noexcept;
    void jumpGlidesToTargets() noexcept;
    void updateCoefficients (bool initialise) noexcept;
    void updateChannel (Channel& channel, double phaseOffset, float rate, float xf, float envTerm, bool initialise) noexcept;
    float processChannel (Channel& channel, float x, float wLp, float wBp, float wHp, float wWah, float w24) noexcept;
    void flushStates() noexcept;

    AutoFilterParams params{};
    float sampleRate = 44100.0f;
    float controlRate = 44100.0f / controlInterval;
    double controlPole = 0.0; // pc
    double samplePole = 0.0;  // ps

    // Stepped once per control tick.
    Glide log2Cutoff, reso, range, lfoDepth, envAmount, stereo;
    // Stepped once per sample.
    Glide weightLp, weightBp, weightHp, weightWah, weight24, drive, width;

    float env = 0.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;

    int currentShape = 0;
    int previousShape = 0;
    int crossfadeCount = 0;
    int crossfadeLength = 1; // control ticks

    float bpGain12 = 1.0f, bpGain24 = 1.0f, wahGain = 0.5f;

    std::array<Channel, 2> channels;
    int controlCountdown = controlInterval;
};

} // namespace wavecask
