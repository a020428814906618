#pragma once

#include "FastMath.h"
#include "MathConstants.h"

#include <cmath>

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct RingModParams
{
    int mode = 0;           // 0 Ring, 1 AM
    float carrierHz = 0.0f; // Hz, 1..5000
    int wave = 0;           // carrier: 0 Sine, 1 Triangle, 2 Square
    float depth = 0.0f;     // 0..1, 0 passes the input
    float lfoRate = 0.0f;   // Hz, 0.05..10 (free or tempo-synced)
    float lfoDepth = 0.0f;  // 0..1, 1 = carrier swept +-2 octaves
    float stereo = 0.0f;    // 0..1, right LFO half a cycle and right carrier a quarter cycle ahead at 1
    float tone = 0.0f;      // 0..1, low-pass corner 150 Hz at 0, filter off at 1
    float drive = 0.0f;     // 0..1, saturation of the ring product
    float width = 0.0f;     // 0..2
};

static_assert (sizeof (RingModParams) == 10 * 4, "RingModParams must have no padding");

// Band-limiting residual of a step of height 2 at phase 0 (two-sample polynomial BLEP).
// t is the phase in cycles, dt the phase increment per sample.
inline double polyBlep (double t, double dt) noexcept
{
    if (t < dt)
    {
        const double u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const double u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}

// Band-limiting residual of a corner at phase 0 whose slope rises by one per sample
// (the integral of the BLEP residual).
inline double polyBlamp (double t, double dt) noexcept
{
    double u = 0.0;
    if (t < dt)
        u = 1.0 - t / dt;
    else if (t > 1.0 - dt)
        u = 1.0 - (1.0 - t) / dt;
    else
        return 0.0;
    return u * u * u / 6.0;
}

// Carrier value at phase t (cycles, 0 <= t < 1) with increment dt: 1 band-limited
// triangle, 2 band-limited square, anything else sine.
inline float ringModCarrier (int wave, double t, double dt) noexcept
{
    constexpr int triangleWave = 1, squareWave = 2;
    // The phase half a cycle on, wrapped: the same as fractionalPart (t + 0.5) there.
    const auto halfCycleOn = [t] { return t < 0.5 ? t + 0.5 : t - 0.5; };
    switch (wave)
    {
        case triangleWave:
        {
            // The slope jumps by 8 per cycle at each corner, 8 * dt per sample.
            const double naive = t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t;
            return static_cast<float> (naive + 8.0 * dt * (polyBlamp (t, dt) - polyBlamp (halfCycleOn(), dt)));
        }
        case squareWave:
        {
            const double naive = t < 0.5 ? 1.0 : -1.0;
            return static_cast<float> (naive + polyBlep (t, dt) - polyBlep (halfCycleOn(), dt));
        }
        default:
            return sinCycles (static_cast<float> (t));
    }
}

// The carrier m applied to x: mode 0 is the ring product (plainProduct, or the saturating
// multiplier with softness p and p2 = p * p) blended with x by depth; mode 1 is amplitude
// modulation scaled so that the peak gain stays 1.
inline float ringModApply (int mode, float x, float m, float depth, bool plainProduct, float p, float p2) noexcept
{
    constexpr int amMode = 1;
    if (mode == amMode)
        return x * (1.0f + depth * m) / (1.0f + depth);

    float r = x * m;
    if (! plainProduct)
    {
        // Saturating multiplier: close to x * m for small signals, tending to
        // (1 + p) * x * m / max(|x|, |m|) once both are well above p.
        const float difference = m - x;
        const float sum = m + x;
        r = 2.0f * (p + 1.0f) * x * m / (std::sqrt (difference * difference + p2) + std::sqrt (sum * sum + p2));
    }
    return (1.0f - depth) * x + depth * r;
}

// One output sample of one channel: the carrier of the given wave at phase (cycles) with
// increment dt applied to x.
inline float ringModSample (int mode, int wave, float x, double phase, double dt, float depth, bool plainProduct, float p,
                            float p2) noexcept
{
    return ringModApply (mode, x, ringModCarrier (wave, phase, dt), depth, plainProduct, p, p2);
}

// Ring modulator: each channel multiplied by a band-limited carrier whose frequency a
// sine LFO sweeps in octaves. Mode and wave changes crossfade over 10 ms.
class RingModEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const RingModParams& newParams);
    void process (float* left, float* right, int numSamples);

    // Carrier frequency (Hz) the channel (0 left, 1 right) used for the last sample.
    double lastCarrierHz (int channel) const noexcept { return channel == 0 ? carrierLeft.hz : carrierRight.hz; }

private:
    // One-pole glide in double precision, optionally snapping once it is inaudibly close.
    // Once a step no longer changes the value (on the target, or stalled an ulp from it),
    // no later step would either, so the glide is left alone until its target moves. Not
    // DoubleGlide (Smoothers.h), which counts as settled only on its target: the carrier
    // glides without a snap and may stall short of it, and the steady path must still start.
    struct Glide
    {
        double value = 0.0;
        double target = 0.0;
        bool settled = true;

        void jumpToTarget() noexcept
        {
            value = target;
            settled = true;
        }

        void retarget (double newTarget) noexcept
        {
            if (newTarget == target)
                return;
            target = newTarget;
            settled = value == target;
        }

        void step (double pole) noexcept
        {
            if (settled)
                return;
            const double next = (value - target) * pole + target;
            settled = next == value;
            value = next;
        }

        void stepWithSnap (double pole, double snapDistance) noexcept
        {
            if (settled)
                return;
            double next = (value - target) * pole + target;
            if (std::abs (next - target) < snapDistance)
                next = target;
            settled = next == value || next == target;
            value = next;
        }
    };

    void startPendingCrossfade() noexcept;
    void stepSmoothers() noexcept;
    struct CarrierState
    {
        double lastExponent = 0.0;
        double hz = 0.0;
        double increment = 0.0; // cycles per sample
    };

    // The smoothed settings of one sample, in the form the sample loop uses them.
    struct Settings
    {
        double logCarrier = 0.0, lfoDepth = 0.0, stereo = 0.0;
        float depth = 0.0f, tone = 0.0f, width = 1.0f, p = 0.0f, p2 = 0.0f;
        bool plainProduct = true;
        int mode = 0, wave = 0;
    };

    // Phases and filter states that run from sample to sample.
    struct Voice
    {
        // Both LFOs step alike from the same start, so one phase serves both; the right
        // one reads it with the stereo offset.
        double lfoPhase = 0.0;
        double phaseLeft = 0.0, phaseRight = 0.0; // carriers, cycles
        float toneLeft = 0.0f, toneRight = 0.0f;
    };

    static double carrierIncrement (double exponent, CarrierState& carrier, double limitHz, double samplePeriod) noexcept;
    void updateDriveSoftness() noexcept;
    Settings currentSettings() const noexcept;
    bool isSteady() const noexcept;
    template <bool crossfading>
    void renderFrame (float& left, float& right, double dtL, double dtR, const Settings& s, Voice& v) noexcept;
    void processMoving (float* left, float* right, int numSamples) noexcept;
    void processSteady (float* left, float* right, int numSamples) noexcept;

    RingModParams params {};
    float sampleRate = 44100.0f;
    double carrierLimitHz = 0.45 * 44100.0;
    double samplePeriod = 1.0 / 44100.0; // seconds
    double lfoIncrement = 0.0; // cycles per sample
    double smoothingCoefficient = 0.0;
    int crossfadeLength = 1;

    Glide logCarrier, depth, lfoDepth, stereo, drive, toneCoef, width;
    float lfoRate = 0.05f;

    int currentMode = 0, currentWave = 0;
    int previousMode = 0, previousWave = 0;
    int targetMode = 0, targetWave = 0;
    int crossfadeIndex = -1;

    Voice voice;

    // The carrier exponent rarely changes once settled without a sweep: skip exp then.
    CarrierState carrierLeft, carrierRight;

    // Softness of the saturating multiplier, recomputed only when the drive moves.
    double softnessDrive = -1.0;
    bool plainProduct = true;
    float softness = 0.0f, softnessSquared = 0.0f;
};

} // namespace wavecask
