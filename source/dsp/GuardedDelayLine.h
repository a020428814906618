#pragma once

#include "DelayLine.h"
#include "Lanes4.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace wavecask
{

// The power-of-two ring buffer of DelayLine with its first Guard samples repeated past the
// end, so that the samples around any read position lie side by side in memory: the four
// of a cubic read with a guard of 3, the seven of four reads one sample apart with 6. The
// storage of Channels such lines, one after the other, and their write position.
template <int Guard, int Channels>
class GuardedLines
{
public:
    static constexpr int guard = Guard;

    void prepare (int capacity)
    {
        size = delayLineSize (capacity);
        mask = size - 1;
        storage.assign (static_cast<size_t> (Channels * (size + guard)), 0.0f);
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (storage.begin(), storage.end(), 0.0f);
        writeIndex = 0;
    }

    // A run of samples works on a copy of the write position (see run() below), kept here
    // once the run is done.
    template <typename Run>
    void finish (const Run& r) noexcept
    {
        writeIndex = r.writeIndex;
    }

protected:
    std::vector<float> storage;
    int size = 0;
    int mask = 0;
    int writeIndex = 0;
};

// One guarded line.
template <int Guard>
class GuardedDelayLine : public GuardedLines<Guard, 1>
{
public:
    void push (float x) noexcept
    {
        this->storage[static_cast<size_t> (this->writeIndex)] = x;
        if (this->writeIndex < Guard)
            this->storage[static_cast<size_t> (this->size + this->writeIndex)] = x;
        this->writeIndex = (this->writeIndex + 1) & this->mask;
    }

    // push() for each of n samples (at most the line's size): the run in up to two pieces,
    // then the repeated head.
    void write (const float* x, size_t n) noexcept
    {
        auto& buffer = this->storage;
        const auto start = static_cast<size_t> (this->writeIndex);
        const size_t first = std::min (n, static_cast<size_t> (this->size) - start);
        std::copy_n (x, first, buffer.begin() + static_cast<std::ptrdiff_t> (start));
        std::copy_n (x + first, n - first, buffer.begin());
        std::copy_n (buffer.begin(), Guard, buffer.begin() + this->size);
        this->writeIndex = static_cast<int> ((start + n) & static_cast<size_t> (this->mask));
    }

    int nextWrite() const noexcept { return this->writeIndex; }
    int indexMask() const noexcept { return this->mask; }
    const float* data() const noexcept { return this->storage.data(); }
};

// How two guarded lines (left, right) lie in memory: one after the other, or interleaved
// as stereo frames, frame k at [2k] and [2k + 1], so that one read takes both channels.
enum class StereoLayout
{
    lineByLine,
    frames
};

// Two guarded lines, left and right, with a guard of 3 (frames).
template <StereoLayout Layout>
class GuardedStereoLines : public GuardedLines<3, 2>
{
public:
    // What a run of samples works with, copied into locals so that the run's own stores
    // cannot be taken to change it.
    struct Run
    {
        float* data; // the frames, or the left line with the right one after it
        int size;
        int mask;
        int writeIndex;

        float* left() const noexcept { return data; }
        float* right() const noexcept { return data + size + guard; }

        // Pushes n stereo pairs (left, right, interleaved).
        void push (const float* pairs, int n) noexcept
        {
            using namespace lanes4;
            int m = 0;
            if (writeIndex >= guard && writeIndex + n <= size)
            {
                // No wrap and no guard position: straight copies.
                if constexpr (Layout == StereoLayout::frames)
                {
                    float* const destination = data + 2 * writeIndex;
                    for (; m + 2 <= n; m += 2)
                        store4 (destination + 2 * m, load4 (pairs + 2 * m));
                }
                else
                {
                    for (; m + 4 <= n; m += 4)
                    {
                        const F4 a = load4 (pairs + 2 * m), b = load4 (pairs + 2 * m + 4);
                        store4 (left() + writeIndex + m, evenLanes (a, b));
                        store4 (right() + writeIndex + m, oddLanes (a, b));
                    }
                }
                writeIndex = (writeIndex + m) & mask;
            }
            for (; m < n; ++m)
            {
                if constexpr (Layout == StereoLayout::frames)
                {
                    const F4 frame = load2 (pairs + 2 * m);
                    store2 (data + 2 * writeIndex, frame);
                    if (writeIndex < guard)
                        store2 (data + 2 * (writeIndex + size), frame);
                }
                else
                {
                    const float l = pairs[2 * m], r = pairs[2 * m + 1];
                    left()[writeIndex] = l;
                    right()[writeIndex] = r;
                    if (writeIndex < guard)
                    {
                        left()[writeIndex + size] = l;
                        right()[writeIndex + size] = r;
                    }
                }
                writeIndex = (writeIndex + 1) & mask;
            }
        }
    };

    Run run() noexcept { return { storage.data(), size, mask, writeIndex }; }
};

using GuardedDelayPair = GuardedStereoLines<StereoLayout::lineByLine>;
using GuardedFrameLine = GuardedStereoLines<StereoLayout::frames>;

//==============================================================================
// Cubic reads of guarded lines, four samples at a time.

// The four samples around each lane's whole delay for four consecutive samples, the first
// read before the write at writeIndex: one vector per tap, oldest (e) to newest (a).
inline void gatherTaps4 (const float* line, int writeIndex, int mask, lanes4::I4 whole, lanes4::F4& e, lanes4::F4& c, lanes4::F4& b,
                         lanes4::F4& a) noexcept
{
    using namespace lanes4;
    alignas (16) int first[4];
    storeInts (first, (splatInt (writeIndex - 2) + lanesInt (0, 1, 2, 3) - whole) & splatInt (mask));
    e = load4 (line + first[0]);
    c = load4 (line + first[1]);
    b = load4 (line + first[2]);
    a = load4 (line + first[3]);
    transpose (e, c, b, a); // now the oldest to newest of the four samples, per sample
}

// DelayLine::readCubic for four consecutive samples of a line with a guard of 3 or more, the
// delays d (in samples, read before that sample's write) counted from the write position of
// the first of them.
inline lanes4::F4 readCubic4 (const float* line, int writeIndex, int mask, lanes4::F4 d) noexcept
{
    using namespace lanes4;
    const I4 whole = truncateToInt (d);
    const F4 t = d - toFloat (whole);
    F4 e, c, b, a;
    gatherTaps4 (line, writeIndex, mask, whole, e, c, b, a);
    return catmullRom (a, b, c, e, t);
}

// The line read at delay[i] for each sample i of a run of n, firstWrite being the write
// index after the run's first push (the run is written before it is read).
template <int Guard>
inline void readCubicRun (const GuardedDelayLine<Guard>& line, const float* delay, float* out, size_t n, int firstWrite) noexcept
{
    static_assert (Guard >= 6, "four reads one sample apart need seven samples side by side");
    const float* buffer = line.data();
    const int mask = line.indexMask();
    size_t i = 0;
#if WAVECASK_SSE2
    using namespace lanes4;
    for (; i + 4 <= n; i += 4)
    {
        const F4 d = load4 (delay + i);
        const I4 whole = truncateToInt (d);
        const F4 t = d - toFloat (whole);
        const int whole0 = lane0 (whole);
        F4 e, c, b, a;
        if (allLanesEqual (whole, whole0))
        {
            // One whole delay for the four samples (the usual case, the delays glide slowly):
            // their taps start at consecutive places, so four loads give each tap of all four.
            const float* first = buffer + ((firstWrite + static_cast<int> (i) - whole0 - 2) & mask);
            e = load4 (first);
            c = load4 (first + 1);
            b = load4 (first + 2);
            a = load4 (first + 3);
        }
        else
        {
            gatherTaps4 (buffer, firstWrite + static_cast<int> (i), mask, whole, e, c, b, a);
        }
        store4 (out + i, catmullRom (a, b, c, e, t));
    }
#endif
    for (; i < n; ++i)
    {
        const int whole = static_cast<int> (delay[i]);
        const float t = delay[i] - static_cast<float> (whole);
        const float* taps = buffer + ((firstWrite + static_cast<int> (i) - whole - 2) & mask);
        out[i] = catmullRom (taps[3], taps[2], taps[1], taps[0], t);
    }
}

} // namespace wavecask
