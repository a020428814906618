#pragma once

#include "ParamLayout.h"

#include <algorithm>

namespace wavecask
{

constexpr double defaultBpm = 120.0;

// One LFO cycle per note length at the host tempo, in Hz; -1 when sync is off.
inline float syncedRate (bool syncOn, int noteIndex, double bpm) noexcept
{
    if (! syncOn)
        return -1.0f;
    const int note = std::clamp (noteIndex, 0, numSyncNotes - 1);
    return static_cast<float> ((bpm / 60.0) / static_cast<double> (noteBeats[static_cast<size_t> (note)]));
}

// A usable host tempo replaces the last one; anything at or below 1 BPM is ignored.
inline double updatedBpm (double previousBpm, bool hasTempo, double hostTempo) noexcept
{
    if (! hasTempo || ! (hostTempo > 1.0))
        return previousBpm;
    return std::clamp (hostTempo, 20.0, 999.0);
}

// How long the wet signal may ring after the input stops. Only the frequency shifter's
// feedback delay rings long: enough trips round the loop to fall by 60 dB.
inline double tailLengthSeconds (int engineIndex, float fsFeedbackPercent, float fsDelayMs) noexcept
{
    constexpr int freqShifterIndex = 7;
    if (engineIndex != freqShifterIndex)
        return 0.25;
    const double fb = fsFeedbackPercent / 100.0;
    const double delayMs = std::max (static_cast<double> (fsDelayMs), 5.0);
    const double passes = fb > 0.01 ? std::log (0.001) / std::log (fb) : 1.0;
    return std::min (delayMs / 1000.0 * (passes + 1.0) + 0.1, 30.0);
}

} // namespace wavecask
