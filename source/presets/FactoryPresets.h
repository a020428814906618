#pragma once

#include <array>
#include <cstddef>

namespace wavecask
{

struct PresetValue
{
    const char* id = nullptr; // parameter ID; nullptr ends the list
    float value = 0.0f;       // plain value in the parameter's own unit (a choice index for choices)
};

// One factory preset: an engine, the parameters it sets (always ending with "mix") and
// the gain trim given to "presetTrim".
struct FactoryPreset
{
    static constexpr int maxValues = 9;

    int engine;           // engine index 0..9
    const char* category; // "group / subgroup"
    const char* name;
    float trimDb;
    std::array<PresetValue, maxValues> values;

    int numValues() const noexcept
    {
        int n = 0;
        while (n < maxValues && values[static_cast<std::size_t> (n)].id != nullptr)
            ++n;
        return n;
    }
};

constexpr int numFactoryPresets = 152;

// The constant table, in program order: row i is program i.
const std::array<FactoryPreset, numFactoryPresets>& factoryPresets() noexcept;

} // namespace wavecask
