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
        phase += increment;
        if (phase >= 1.0f)
        {
            previous = target;
            phase -= 1.0f;
            Lcg draw { random.seed };
            draw.step();
            target = draw.bipolar();
            random.doubleStep();
            increment = std::fmax (1.0e-6f, (0.7f + 0.6f * random.unipolar()) * rate / sampleRate);
        }
        return previous + (target - previous) * (0.5f - 0.5f * std::cos (pi * phase));
    }
};

} // namespace wavecask
