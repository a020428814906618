#pragma once

#include <algorithm>
#include <vector>

namespace wavecask
{

// The size of a power-of-two ring buffer for delays up to capacity: 16, doubled while
// smaller than capacity + 8 (room for the interpolation taps).
inline int delayLineSize (int capacity) noexcept
{
    int size = 16;
    while (size < capacity + 8)
        size *= 2;
    return size;
}

// Catmull-Rom through the four samples around a delay, moving from b (delay i) towards c
// (delay i + 1); a is the sample one newer than b, e the one older than c. For float or for
// lanes (Lanes4.h).
template <typename T>
inline T catmullRom (T a, T b, T c, T e, T t) noexcept
{
    return b + t * (T (0.5f) * (c - a) + t * (a - T (2.5f) * b + T (2.0f) * c - T (0.5f) * e + t * (T (1.5f) * (b - c) + T (0.5f) * (e - a))));
}

// The same interpolation as weights of e, c, b and a (oldest to newest), for reads that sum
// weighted samples. The weights round differently from catmullRom.
template <typename T>
inline void catmullRomWeights (T t, T& we, T& wc, T& wb, T& wa) noexcept
{
    const T t2 = t * t;
    we = t2 * (T (0.5f) * t - T (0.5f));
    wc = t * (T (0.5f) + t * (T (2.0f) - T (1.5f) * t));
    wb = T (1.0f) + t2 * (T (1.5f) * t - T (2.5f));
    wa = t * (t * (T (1.0f) - T (0.5f) * t) - T (0.5f));
}

// Single-channel power-of-two ring buffer with Catmull-Rom reads.
class DelayLine
{
public:
    void prepare (int capacity)
    {
        const int size = delayLineSize (capacity);
        buffer.assign (static_cast<size_t> (size), 0.0f);
        mask = size - 1;
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    int size() const noexcept { return static_cast<int> (buffer.size()); }

    void push (float x) noexcept
    {
        buffer[static_cast<size_t> (writeIndex)] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    // Delay d in samples (read before push: d = 1 is the previous input). Catmull-Rom
    // through the four samples around d, moving from delay i towards delay i + 1.
    float readCubic (float d) const noexcept
    {
        const int i = static_cast<int> (d);
        const float t = d - static_cast<float> (i);
        const int k = writeIndex - i;
        return catmullRom (at (k + 1), at (k), at (k - 1), at (k - 2), t);
    }

    // out[j] = what readCubic (d) will give after j more pushes, for n values, d >= n + 1.
    void readRun (float d, float* out, int n) const noexcept
    {
        // After j pushes the taps sit j samples further on: consecutive samples, with the same
        // fraction t throughout, side by side unless the run wraps round the buffer.
        const int i = static_cast<int> (d);
        const float t = d - static_cast<float> (i);
        const int oldest = (writeIndex - i - 2) & mask; // tap e of the first read
        if (oldest + n + 3 <= mask + 1)
        {
            const float* const p = buffer.data() + oldest;
            for (int j = 0; j < n; ++j)
                out[j] = catmullRom (p[j + 3], p[j + 2], p[j + 1], p[j], t);
        }
        else
        {
            for (int j = 0; j < n; ++j)
                out[j] = catmullRom (at (oldest + j + 3), at (oldest + j + 2), at (oldest + j + 1), at (oldest + j), t);
        }
    }

    // The buffer for reads of several taps at once: the next push goes to writePosition(),
    // so the newest sample sits just before it; indices wrap with indexMask().
    const float* data() const noexcept { return buffer.data(); }
    int writePosition() const noexcept { return writeIndex; }
    int indexMask() const noexcept { return mask; }

private:
    float at (int index) const noexcept { return buffer[static_cast<size_t> (index & mask)]; }

    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;
};

} // namespace wavecask
