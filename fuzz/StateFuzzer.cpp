// Fuzz target: the processor's state restore on arbitrary bytes. Whatever the blob holds,
// every parameter must stay finite and inside its range, the audio must stay finite, and
// the state must still save and restore to the same values.
#include "FuzzSupport.h"
#include "WavecaskProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int blockSize = 64;

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    wavecask::WavecaskProcessor processor;
    juce::MemoryBlock defaults;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;

    Fixture()
    {
        processor.getStateInformation (defaults);
        processor.prepareToPlay (48000.0, blockSize);
    }
};

Fixture* fixture = nullptr;

[[noreturn]] void fail (const char* what, const juce::String& detail)
{
    std::fprintf (stderr, "state fuzzer: %s: %s\n", what, detail.toRawUTF8());
    std::abort();
}

void checkParameters (wavecask::WavecaskProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        const float normalised = ranged->getValue();
        if (! (normalised >= 0.0f && normalised <= 1.0f))
            fail ("normalised value outside 0..1", id + " = " + juce::String (normalised));
        // The plain value the audio thread reads.
        const float raw = p.getValueTreeState().getRawParameterValue (id)->load();
        const auto& range = ranged->getNormalisableRange();
        if (! std::isfinite (raw) || raw < range.start || raw > range.end)
            fail ("plain value outside its range", id + " = " + juce::String (raw));
        if (dynamic_cast<juce::AudioParameterChoice*> (ranged) != nullptr && raw != std::floor (raw))
            fail ("choice index is not whole", id + " = " + juce::String (raw));
    }
}

void processOneBlock (Fixture& f)
{
    for (int i = 0; i < blockSize; ++i)
    {
        const float x = 0.5f * std::sin (0.05f * static_cast<float> (i));
        f.buffer.setSample (0, i, x);
        f.buffer.setSample (1, i, -x);
    }
    f.processor.processBlock (f.buffer, f.midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            if (! std::isfinite (f.buffer.getSample (c, i)))
                fail ("non-finite output after the restore", "channel " + juce::String (c) + " sample " + juce::String (i));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture = new Fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& f = *fixture;
    auto& p = f.processor;

    // Start every input from the same state, so that a finding replays on its own.
    p.setStateInformation (f.defaults.getData(), static_cast<int> (f.defaults.getSize()));
    p.setStateInformation (data, static_cast<int> (std::min<std::size_t> (size, 1u << 30)));
    checkParameters (p);
    processOneBlock (f);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    if (saved.getSize() < 9)
        fail ("getStateInformation wrote no blob", juce::String (saved.getSize()) + " bytes");

    // Plain values, as the blob holds them. A restore maps each to normalised and back,
    // which in float may move it by a rounding step; anything more is a fault.
    std::vector<float> before;
    for (auto* parameter : p.getParameters())
        before.push_back (p.getValueTreeState().getRawParameterValue (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID())->load());
    const int program = p.getCurrentProgram();

    p.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    checkParameters (p);
    for (int i = 0; i < p.getParameters().size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[i]);
        const auto& range = ranged->getNormalisableRange();
        const float after = p.getValueTreeState().getRawParameterValue (ranged->getParameterID())->load();
        if (std::abs (after - before[static_cast<size_t> (i)]) > 1.0e-6f * (range.end - range.start))
            fail ("a saved state restores to other values",
                  ranged->getName (64) + ": " + juce::String (before[static_cast<size_t> (i)], 9) + " saved, " + juce::String (after, 9)
                      + " restored; the blob says "
                      + juce::String (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9)
                            .fromFirstOccurrenceOf ("id=\"" + ranged->getParameterID() + "\"", true, false)
                            .upToFirstOccurrenceOf ("/>", false, false));
    }
    if (p.getCurrentProgram() != program)
        fail ("a saved state restores another program", juce::String (p.getCurrentProgram()) + " instead of " + juce::String (program));
    return 0;
}
