#pragma once

#include "MathConstants.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace wavecask
{

// Two chains of first-order allpass sections whose outputs stay 90 degrees apart over
// the audio band (B leads A): the quadrature pair a single-sideband shift needs. The
// chains run in double: the low sections have poles within a few parts in ten thousand
// of z = 1, where float rounding would spoil the phase match in the bass.
class HilbertPair
{
public:
    static constexpr int numSections = 8;

    struct Output
    {
        double a = 0.0;
        double b = 0.0;
    };

    // Places the analogue prototype's poles for the given rate. The band is anchored at
    // the bottom (a fixed reference frequency), so the bass stays in quadrature at every
    // rate; at low rates, where the top of the band would pass Nyquist, it is anchored at
    // the top instead.
    void design (double sampleRate) noexcept
    {
        const double span = std::sqrt (prototypeSpan);
        const double topAnchored = std::tan (topEdgeFraction * piDouble) / span;
        const double bottomAnchored = span * std::tan (referenceHz * piDouble / sampleRate);
        const double scale = std::min (topAnchored, bottomAnchored);

        for (int i = 0; i < numSections; ++i)
        {
            chainA[static_cast<size_t> (i)].coefficient = coefficientFor (scale * prototypeA[static_cast<size_t> (i)]);
            chainB[static_cast<size_t> (i)].coefficient = coefficientFor (scale * prototypeB[static_cast<size_t> (i)]);
        }
    }

    void clear() noexcept
    {
        for (auto& s : chainA)
            s.clear();
        for (auto& s : chainB)
            s.clear();
    }

    Output process (double u) noexcept { return { runChain (chainA, u), runChain (chainB, u) }; }

private:
    // The allpass (c + z^-1) / (1 + c z^-1).
    struct Section
    {
        double coefficient = 0.0;
        double x1 = 0.0;
        double y1 = 0.0;

        void clear() noexcept { x1 = y1 = 0.0; }

        double process (double in) noexcept
        {
            const double y = coefficient * (in - y1) + x1;
            x1 = in;
            y1 = y;
            return y;
        }
    };

    using Chain = std::array<Section, numSections>;

    // Bilinear mapping of a prototype pole (already scaled to the rate) to the section
    // coefficient.
    static double coefficientFor (double warpedPole) noexcept { return (warpedPole - 1.0) / (warpedPole + 1.0); }

    static double runChain (Chain& chain, double u) noexcept
    {
        for (auto& s : chain)
            u = s.process (u);
        return u;
    }

    // Ratio between the prototype's band edges, and where the band is pinned: the top
    // at 0.47 of the sample rate, or the bottom relative to a 15 Hz reference.
    static constexpr double prototypeSpan = 7000.0;
    static constexpr double topEdgeFraction = 0.47;
    static constexpr double referenceHz = 15.0;

    static constexpr std::array<double, numSections> prototypeA { 0.0038910525497, 0.028388995472, 0.10604535272, 0.38232129365,
                                                                  1.3749980965,    4.9487426951,   17.98833776,   74.973377128 };
    static constexpr std::array<double, numSections> prototypeB { 0.013320543822, 0.05547479563, 0.2015156197,  0.72506037014,
                                                                  2.6078998976,   9.4066685738,  35.165324887, 256.72255043 };

    Chain chainA {};
    Chain chainB {};
};

} // namespace wavecask
