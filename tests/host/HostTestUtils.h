/*
 * Shared helpers for tests that drive the built VST3 bundle through the offline host. A test loads
 * an instance here, changes it by parameter ID, renders audio elsewhere and hands the buffers to
 * the measuring helpers, which keep no state between calls.
 */
#pragma once

#include "OfflineRenderer.h"
#include "PluginHost.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace wavecask::test
{

inline juce::File builtBundle() { return juce::File (WAVECASK_TEST_BUNDLE); }

// The built bundle, loaded fresh through the VST3 host.
inline std::unique_ptr<host::HostedPlugin> loadBuiltBundle (double sampleRate = 48000.0, int blockSize = 512)
{
    // A failed load is recorded with EXPECT, so null still reaches the caller, which has to check
    // the pointer before using it.
    juce::String error;
    auto plugin = host::HostedPlugin::load (builtBundle(), sampleRate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// ASSERT_TRUE leaves only this helper on failure; the calling test carries on with the old value.
inline void setPlain (host::HostedPlugin& plugin, const char* id, const juce::String& value)
{
    juce::String error;
    ASSERT_TRUE (plugin.setPlainValue (id, value, error)) << error;
}

inline float peakOf (const juce::AudioBuffer<float>& b, int from = 0)
{
    float m = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        m = std::max (m, b.getMagnitude (c, from, b.getNumSamples() - from));
    return m;
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

inline double rmsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    // Reads channels 0 and 1, so both buffers need two channels; frames beyond the shorter buffer
    // are ignored.
    double sum = 0.0;
    int n = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i, ++n)
        {
            const double d = a.getSample (c, i) - b.getSample (c, i);
            sum += d * d;
        }
    return n > 0 ? std::sqrt (sum / n) : 0.0;
}

} // namespace wavecask::test
