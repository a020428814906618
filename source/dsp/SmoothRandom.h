#pragma once

#include "Lcg.h"
#include "MathConstants.h"

#include <cmath>
#include <cstdint>

namespace wavecask
{

// Cosine-interpolated sample-and-hold. Each segment lasts between 1/1.3 and 1/0.7 of a
// nominal period, so the wander never sounds periodic.
struct SmoothRandom
{
    Lcg random { 0 };
    float previous = 0.0f;
    float target = 0.0f;
    float phase = 1.0f;
    float increment = 0.0f;

    // Seeds the source and primes it so that the first next() starts a new segment
    // from 0.
    void restart (std::uint32_t seed) noexcept
    {
        random.seed = seed;
        previous = 0.0f;
        target = 0.0f;
        phase = 1.0f;
        increment = 0.0f;
    }

    float next (float rate, float sampleRate) noexcept
    {
        advance (rate, sampleRate);
        return previous + (target - previous) * (0.5f - 0.5f * std::cos (pi * phase));
    }

    // next() without the output, for code that works the output out from the state
    // itself (SmoothRandomTrack.h).
    void advance (float rate, float sampleRate) noexcept
    {
        phase += increment;
        if (phase >= 1.0f)
            startSegment (previous, target, phase, increment, random, rate, sampleRate);
    }

    // A new segment from the old target to a new random one, for a source held in these
    // five values (and for banks of sources stored lane by lane).
    static void startSegment (float& previous, float& target, float& phase, float& increment, Lcg& random, float rate,
                              float sampleRate) noexcept
    {
        previous = target;
        phase -= 1.0f;
        Lcg draw { random.seed };
        draw.step();
        target = draw.bipolar();
        random.doubleStep();
        // std::fmax (1e-6, length) without the library call.
        const float length = (0.7f + 0.6f * random.unipolar()) * rate / sampleRate;
        increment = length > 1.0e-6f ? length : 1.0e-6f;
    }
};

} // namespace wavecask
