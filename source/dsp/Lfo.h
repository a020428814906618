#pragma once

#include "Lcg.h"
#include "MathConstants.h"

#include <cmath>
#include <cstdint>

namespace wavecask
{

enum class LfoShape : int
{
    Sine = 0,
    Triangle = 1,
    Square = 2,
    SawUp = 3,
    SawDown = 4,
    Random = 5
};

// Multi-shape LFO with a double-precision phase. The output of a call is computed
// from the phase before that call's step.
struct Lfo
{
    double phase = 0.0;
    float randomTarget = 0.0f;
    float randomValue = 0.0f;
    Lcg random { 0x1234567u };

    void clearPhaseAndRandom() noexcept
    {
        phase = 0.0;
        randomTarget = 0.0f;
        randomValue = 0.0f;
    }

    // Advances the phase only (for engines that use the LFO as a phase accumulator).
    void advance (double rate, double sampleRate) noexcept { advanceBy (rate / sampleRate); }

    // The same with the increment (rate / sampleRate) worked out by the caller.
    void advanceBy (double increment) noexcept
    {
        phase += increment;
        if (phase >= 1.0)
        {
            phase -= 1.0;
            random.step();
            randomTarget = random.bipolar();
        }
    }

    // The phase that next() reads, phase + offset folded into [0, 1), for offsets in [0, 1].
    float readPhase (double offset) const noexcept { return static_cast<float> (wrapOnce (phase + offset)); }

    float next (double rate, double sampleRate, LfoShape shape, double phaseOffset, float smooth) noexcept
    {
        const double f = phase + phaseOffset;
        const auto p = static_cast<float> (f - std::floor (f));

        advance (rate, sampleRate);

        switch (shape)
        {
            case LfoShape::Triangle:
                return 1.0f - 4.0f * std::abs (p - 0.5f);
            case LfoShape::Square:
            {
                // A rounded square, hardest at smooth 0.
                const float k = 60.0f * (1.0f - smooth) * (1.0f - smooth) + 1.0f;
                return std::tanh (k * std::sin (twoPi * p)) / std::tanh (k);
            }
            case LfoShape::SawUp:
                return 2.0f * p - 1.0f;
            case LfoShape::SawDown:
                return 1.0f - 2.0f * p;
            case LfoShape::Random:
            {
                float c = 0.0f;
                if (smooth > 0.0f)
                {
                    // Glide with a time constant of half a period (at least one sample).
                    const double samples = 0.5 * sampleRate * smooth / std::fmax (rate, 0.01);
                    c = static_cast<float> (std::exp (-1.0 / std::fmax (1.0, samples)));
                }
                randomValue = randomTarget + (randomValue - randomTarget) * c;
                return randomValue;
            }
            case LfoShape::Sine:
            default:
                return std::sin (twoPi * p);
        }
    }
};

} // namespace wavecask
