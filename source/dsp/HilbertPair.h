#pragma once

#include "MathConstants.h"
#include "Sse2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace wavecask
{

// Two chains of first-order allpass sections whose outputs stay 90 degrees apart over
// the audio band (B leads A): the quadrature pair a single-sideband shift needs. The
// chains run in double: the low sections have poles within a few parts in ten thousand
// of z = 1, where float rounding would spoil the phase match in the bass. Both chains
// take the same input, so section i of A and of B run side by side in the two lanes of
// one SSE2 register.
class HilbertPair
{
public:
    static constexpr size_t numSections = 8;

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

        for (size_t i = 0; i < numSections; ++i)
        {
            coefficients[i][0] = coefficientFor (scale * prototypeA[i]);
            coefficients[i][1] = coefficientFor (scale * prototypeB[i]);
        }
    }

    void clear() noexcept
    {
        for (auto& w : state)
            w[0] = w[1] = 0.0;
    }

    // Each section is the allpass (c + z^-1) / (1 + c z^-1): y = c in + (x1 - c y1). The
    // bracket depends only on the previous sample, so the path from input to output is
    // one multiply and one add per section. A section's previous output is the next
    // one's previous input, so nine values per chain hold the whole state.
    Output process (double u) noexcept
    {
        double out[2];
        processBlock (&u, out, 1);
        return { out[0], out[1] };
    }

    // The pair over n input samples, writing A and B of sample k to output[2k] and
    // output[2k + 1]; the state stays in registers for the run.
    void processBlock (const double* input, double* output, int n) noexcept
    {
#if WAVECASK_SSE2
        __m128d c[numSections], w[numSections + 1];
        for (size_t i = 0; i < numSections; ++i)
            c[i] = _mm_load_pd (coefficients[i]);
        for (size_t i = 0; i <= numSections; ++i)
            w[i] = _mm_load_pd (state[i]);
        for (int k = 0; k < n; ++k)
        {
            __m128d v = _mm_set1_pd (input[k]);
            for (size_t i = 0; i < numSections; ++i)
            {
                const __m128d y = _mm_add_pd (_mm_mul_pd (c[i], v), _mm_sub_pd (w[i], _mm_mul_pd (c[i], w[i + 1])));
                w[i] = v;
                v = y;
            }
            w[numSections] = v;
            _mm_storeu_pd (output + 2 * k, v);
        }
        for (size_t i = 0; i <= numSections; ++i)
            _mm_store_pd (state[i], w[i]);
#else
        for (int k = 0; k < n; ++k)
        {
            double va = input[k], vb = input[k];
            for (size_t i = 0; i < numSections; ++i)
            {
                const double ya = coefficients[i][0] * va + (state[i][0] - coefficients[i][0] * state[i + 1][0]);
                const double yb = coefficients[i][1] * vb + (state[i][1] - coefficients[i][1] * state[i + 1][1]);
                state[i][0] = va;
                state[i][1] = vb;
                va = ya;
                vb = yb;
            }
            state[numSections][0] = va;
            state[numSections][1] = vb;
            output[2 * k] = va;
            output[2 * k + 1] = vb;
        }
#endif
    }

private:
    // Bilinear mapping of a prototype pole (already scaled to the rate) to the section
    // coefficient.
    static double coefficientFor (double warpedPole) noexcept { return (warpedPole - 1.0) / (warpedPole + 1.0); }

    // Ratio between the prototype's band edges, and where the band is pinned: the top
    // at 0.47 of the sample rate, or the bottom relative to a 15 Hz reference.
    static constexpr double prototypeSpan = 7000.0;
    static constexpr double topEdgeFraction = 0.47;
    static constexpr double referenceHz = 15.0;

    static constexpr std::array<double, numSections> prototypeA { 0.0038910525497, 0.028388995472, 0.10604535272, 0.38232129365,
                                                                  1.3749980965,    4.9487426951,   17.98833776,   74.973377128 };
    static constexpr std::array<double, numSections> prototypeB { 0.013320543822, 0.05547479563, 0.2015156197,  0.72506037014,
                                                                  2.6078998976,   9.4066685738,  35.165324887, 256.72255043 };

    // Lane 0 is chain A, lane 1 chain B. state[i] is section i's previous input, and
    // state[i + 1] its previous output.
    alignas (16) double coefficients[numSections][2] {};
    alignas (16) double state[numSections + 1][2] {};
};

} // namespace wavecask
