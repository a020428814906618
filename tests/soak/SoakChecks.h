#pragma once

#include <algorithm>
#include <cmath>

namespace wavecask::soak
{

// Output below this counts as silence once the input has stopped.
constexpr float silenceThreshold = 1.0e-5f;

// The largest wet sample each engine may produce from inputs within +-1 (any settings,
// width up to 200 %), checked where the wet buffer holds the engine's output unchanged
// (trim and EQ gains at 0 dB). Where the engine ends in a soft limiter its ceiling is the
// bound. The others have no limiter and no useful analytic bound (for the chorus, the
// worst cases of its DC blocker, tone filter, voice sum, interpolation and width multiply
// to about 50); their bound is 1.5 times the largest output seen in about 12 hours of
// audio through focused soak runs: chorus 5.31, flanger 4.75, tremolo 2.42, rotary 2.85,
// vibrato 3.08, ring modulator 2.39, doubler 2.27. Engine order.
inline float engineCeiling (int engine) noexcept
{
    static constexpr float ceilings[] = {
        8.0f, // chorus
        7.2f, // flanger (the loop is limited to 2.5, the sum of taps and the width are not)
        3.5f, // phaser: output limiter after the width step
        3.7f, // tremolo
        4.3f, // rotary
        4.7f, // vibrato
        3.6f, // ring modulator
        3.8f, // frequency shifter: output limiter after the width step
        3.4f, // doubler
        3.5f, // auto-filter: output limiter after the width step
    };
    return ceilings[std::clamp (engine, 0, 9)];
}

inline float largestEngineCeiling() noexcept
{
    float m = 0.0f;
    for (int e = 0; e < 10; ++e)
        m = std::max (m, engineCeiling (e));
    return m;
}

// The wet EQ's largest steady-state gain at any one frequency: an 18 dB bell (7.94) in
// series with a low and a high shelf at Q 10, whose resonant bumps reach 36.9 dB (69.6)
// each when both sit at the same corner: 69.6 * 7.94 * 69.6 = 38,500, rounded up.
constexpr float eqCascadeMaxGain = 4.0e4f;

// Wet after the frame: engine ceiling, preset trim up to +24 dB, the EQ cascade.
inline float frameWetBound() noexcept
{
    return largestEngineCeiling() * std::pow (10.0f, 24.0f / 20.0f) * eqCascadeMaxGain;
}

// Output: ((1 - mix) dry + mix wet) * output gain, dry within +-1, output gain up to +12 dB.
inline float frameOutputBound() noexcept
{
    return std::pow (10.0f, 12.0f / 20.0f) * std::max (1.0f, frameWetBound());
}

} // namespace wavecask::soak
