#pragma once

#include "Lanes4.h"
#include "Width.h"

#include <algorithm>

namespace wavecask
{

// The gliding engines step their settings sample by sample through a chunk and record
// what the per-sample work reads in arrays, one value per sample (and a group of four
// past the last); the work then runs over the chunk stage by stage. Once everything has
// settled, one record holds for the rest of the block and its first values stand for
// every sample: these reads take the arrays either way.
template <bool varying>
struct ControlReads
{
    // The value of sample m.
    template <typename T>
    static T at (const T* values, int m) noexcept
    {
        return values[varying ? m : 0];
    }

    // Samples m to m + 3.
    static lanes4::F4 four (const float* values, int m) noexcept
    {
        return varying ? lanes4::load4 (values + m) : lanes4::splat (values[0]);
    }

    // Samples m and m + 1 for stereo pairs: m, m, m + 1, m + 1.
    static lanes4::F4 pairs (const float* values, int m) noexcept
    {
        if constexpr (varying)
        {
            const lanes4::F4 two = lanes4::load2 (values + m);
            return lanes4::interleaveLow (two, two);
        }
        return lanes4::splat (values[0]);
    }
};

// Values count to count + 3 (within length) repeat the value of sample count - 1.
template <typename T>
inline void repeatLast (T* values, int count, int length) noexcept
{
    std::fill (values + count, values + std::min (length, count + 4), values[count - 1]);
}

// A periodic update (due when the countdown reaches 0, then every interval samples) that
// a settled stretch of samples skips would have changed nothing: its schedule moves on by
// the stretch, for when the values move again.
inline void skipSchedule (int& countdown, int samples, int interval) noexcept
{
    if (countdown <= 0)
        countdown = 1;
    countdown -= samples;
    while (countdown <= 0)
        countdown += interval;
}

// The wet stereo pairs of n samples back to the channels, times the fade and through the
// width step, the fade first or last. first is the control index of the first sample;
// fading and widthMoves say whether the fade or the width can be other than 1.
template <bool varying, bool fadeFirst>
inline void writeFadedWidth (const float* pairs, const float* fade, const float* width, int first, bool fading, bool widthMoves,
                             float* left, float* right, int n) noexcept
{
    using namespace lanes4;
    using Read = ControlReads<varying>;
    const auto applyFade = [&] (F4& l, F4& r, int m) {
        if (fading)
        {
            const F4 fadeNow = Read::four (fade, first + m);
            l = l * fadeNow;
            r = r * fadeNow;
        }
    };
    int m = 0;
    for (; m + 4 <= n; m += 4)
    {
        const F4 a = load4 (pairs + 2 * m), b = load4 (pairs + 2 * m + 4);
        F4 l = evenLanes (a, b), r = oddLanes (a, b);
        if constexpr (fadeFirst)
            applyFade (l, r, m);
        if (widthMoves)
            applyWidth4 (l, r, Read::four (width, first + m));
        if constexpr (! fadeFirst)
            applyFade (l, r, m);
        store4 (left + m, l);
        store4 (right + m, r);
    }
    for (; m < n; ++m)
    {
        float outLeft = pairs[2 * m], outRight = pairs[2 * m + 1];
        const float fadeNow = Read::at (fade, first + m);
        if constexpr (fadeFirst)
        {
            outLeft *= fadeNow;
            outRight *= fadeNow;
        }
        applyWidth (outLeft, outRight, Read::at (width, first + m));
        if constexpr (! fadeFirst)
        {
            outLeft *= fadeNow;
            outRight *= fadeNow;
        }
        left[m] = outLeft;
        right[m] = outRight;
    }
}

} // namespace wavecask
