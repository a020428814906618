#pragma once

#include "Lanes4.h"
#include "SmoothRandom.h"

namespace wavecask
{

// A SmoothRandom's state sample by sample through a chunk of up to Length samples, so that
// its output, which nothing feeds back into, can be worked out four samples at a time.
template <int Length>
struct SmoothRandomTrack
{
    alignas (16) float phase[Length];
    alignas (16) float previous[Length];
    alignas (16) float target[Length];

    void record (const SmoothRandom& r, int m) noexcept
    {
        phase[m] = r.phase;
        previous[m] = r.previous;
        target[m] = r.target;
    }

    // Samples n to n4 (the rest of the last group of four) repeat sample n - 1.
    void repeatLast (int n, int n4) noexcept
    {
        for (int m = n; m < n4; ++m)
        {
            phase[m] = phase[n - 1];
            previous[m] = previous[n - 1];
            target[m] = target[n - 1];
        }
    }

    // The output of samples m to m + 3: previous + (target - previous) * (0.5 - 0.5 cos(pi phase)),
    // with cosCycles in place of the C library's cos.
    lanes4::F4 output (int m) const noexcept
    {
        using namespace lanes4;
        const F4 p = load4 (&previous[m]);
        return p + (load4 (&target[m]) - p) * (splat (0.5f) - splat (0.5f) * cosCycles4 (splat (0.5f) * load4 (&phase[m])));
    }
};

} // namespace wavecask
