#pragma once

#include <algorithm>
#include <vector>

namespace wavecask
{

// Single-channel power-of-two ring buffer with Catmull-Rom reads.
class DelayLine
{
public:
    // Size: 16, doubled while smaller than capacity + 8 (room for the interpolation taps).
    void prepare (int capacity)
    {
        int size = 16;
        while (size < capacity + 8)
            size *= 2;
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
        const float a = at (k + 1);
        const float b = at (k);
        const float c = at (k - 1);
        const float e = at (k - 2);
        return b + t * (0.5f * (c - a) + t * (a - 2.5f * b + 2.0f * c - 0.5f * e + t * (1.5f * (b - c) + 0.5f * (e - a))));
    }

private:
    float at (int index) const noexcept { return buffer[static_cast<size_t> (index & mask)]; }

    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;
};

} // namespace wavecask
