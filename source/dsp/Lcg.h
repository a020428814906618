#pragma once

#include <cstdint>

namespace wavecask
{

// 32-bit linear congruential generator (Numerical Recipes constants). Every random
// source in the engines is one of these with a fixed seed, so output is reproducible.
struct Lcg
{
    static constexpr std::uint32_t multiplier = 1664525u;
    static constexpr std::uint32_t increment = 1013904223u;
    // The step applied twice: a * a and a * c + c (mod 2^32).
    static constexpr std::uint32_t doubleMultiplier = 389569705u;
    static constexpr std::uint32_t doubleIncrement = 1196435762u;

    std::uint32_t seed = 0;

    void step() noexcept { seed = seed * multiplier + increment; }
    void doubleStep() noexcept { seed = seed * doubleMultiplier + doubleIncrement; }

    // In [0, 1): the top 24 bits of the state.
    float unipolar() const noexcept { return static_cast<float> (seed >> 8) * (1.0f / 16777216.0f); }
    // In [-1, 1).
    float bipolar() const noexcept { return 2.0f * unipolar() - 1.0f; }
};

} // namespace wavecask
