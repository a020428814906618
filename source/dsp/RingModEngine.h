#pragma once

#include "Lfo.h"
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

// Carrier value at phase t (cycles) with increment dt: 1 band-limited triangle,
// 2 band-limited square, anything else sine.
inline float ringModCarrier (int wave, double t, double dt) noexcept
{
    constexpr int triangleWave = 1, squareWave = 2;
    switch (wave)
    {
        case triangleWave:
        {
            // The slope jumps by 8 per cycle at each corner, 8 * dt per sample.
            const double naive = t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t;
            return static_cast<float> (naive + 8.0 * dt * (polyBlamp (t, dt) - polyBlamp (fractionalPart (t + 0.5), dt)));
        }
        case squareWave:
        {
            const double naive = t < 0.5 ? 1.0 : -1.0;
            return static_cast<float> (naive + polyBlep (t, dt) - polyBlep (fractionalPart (t + 0.5), dt));
        }
        default:
            return std::sin (twoPi * static_cast<float> (t));
    }
}

// One output sample of one channel: the carrier of the given wave at phase (cycles) with
// increment dt applied to x. Mode 0 is the ring product (plainProduct, or the saturating
// multiplier with softness p and p2 = p * p) blended with x by depth; mode 1 is amplitude
// modulation scaled so that the peak gain stays 1.
inline float ringModSample (int mode, int wave, float x, double phase, double dt, float depth, bool plainProduct, float p,
                            float p2) noexcept
{
    constexpr int amMode = 1;
    const float m = ringModCarrier (wave, phase, dt);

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
    double lastCarrierHz (int channel) const noexcept { return channel == 0 ? carrierHzLeft : carrierHzRight; }

private:
    // One-pole glide in double precision, optionally snapping once it is inaudibly close.
    // A settled glide would step to exactly its target again, so it is left alone.
    struct Glide
    {
        double value = 0.0;
        double target = 0.0;

        void jumpToTarget() noexcept { value = target; }

        void step (double pole) noexcept
        {
            if (value != target)
                value = (value - target) * pole + target;
        }

        void stepWithSnap (double pole, double snapDistance) noexcept
        {
            if (value == target)
                return;
            value = (value - target) * pole + target;
            if (std::abs (value - target) < snapDistance)
                value = target;
        }
    };

    void startPendingCrossfade() noexcept;
    void stepSmoothers() noexcept;
    double carrierIncrement (double lfoValue, double& lastExponent, double& lastHz) const noexcept;
    float applyTone (float y, float& state, float coefficient) const noexcept;

    RingModParams params {};
    float sampleRate = 44100.0f;
    double smoothingCoefficient = 0.0;
    int crossfadeLength = 1;

    Glide logCarrier, depth, lfoDepth, stereo, drive, toneCoef, width;
    float lfoRate = 0.05f;

    int currentMode = 0, currentWave = 0;
    int previousMode = 0, previousWave = 0;
    int targetMode = 0, targetWave = 0;
    int crossfadeIndex = -1;

    Lfo lfoLeft, lfoRight;
    double carrierPhaseLeft = 0.0, carrierPhaseRight = 0.0;
    float toneStateLeft = 0.0f, toneStateRight = 0.0f;

    // The carrier exponent rarely changes once settled without a sweep: skip exp then.
    double lastExponentLeft = 0.0, lastExponentRight = 0.0;
    double carrierHzLeft = 0.0, carrierHzRight = 0.0;
};

} // namespace wavecask
