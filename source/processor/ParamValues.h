#pragma once

#include "ParamLayout.h"

#include <array>
#include <atomic>

namespace wavecask
{

// The raw plain values of every parameter, looked up once so that the audio thread
// reads atomics without string lookups.
class ParamValues
{
public:
    explicit ParamValues (juce::AudioProcessorValueTreeState& state)
    {
        for (size_t i = 0; i < raw.size(); ++i)
        {
            raw[i] = state.getRawParameterValue (paramSpecs[i].id);
            jassert (raw[i] != nullptr);
        }
    }

    float get (Param p) const noexcept { return raw[static_cast<size_t> (p)]->load (std::memory_order_relaxed); }
    // Choices report their index as a float; readers truncate it.
    int index (Param p) const noexcept { return static_cast<int> (get (p)); }
    bool on (Param p) const noexcept { return get (p) > 0.5f; }
    // A level in dB as a gain; -100 dB or below is silence.
    float gain (Param p) const noexcept
    {
        const float db = get (p);
        return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
    }

private:
    std::array<std::atomic<float>*, numParameters> raw {};
};

} // namespace wavecask
