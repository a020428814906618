#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <random>

using namespace wavecask;
using namespace wavecask::test;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    struct Decay
    {
        float peakWhilePlaying = 0.0f;
        float peakAtTail = 0.0f; // over the last trip round the loop before the tail ends
        double tail = 0.0;
    };

    // One second of full-scale noise, then silence for as long as the processor says
    // its output may ring; the last window before the tail ends holds every echo once.
    Decay decayAfterNoise (WavecaskProcessor& p, double windowSeconds)
    {
        p.prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        Decay d;
        for (int b = 0; b < static_cast<int> (rate) / block; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, noise (rng));
            p.processBlock (buffer, midi);
            d.peakWhilePlaying = std::max (d.peakWhilePlaying, buffer.getMagnitude (0, block));
        }
        d.tail = p.getTailLengthSeconds();
        const int tailBlocks = static_cast<int> (d.tail * rate / block);
        const int lastBlocks = tailBlocks - static_cast<int> (windowSeconds * rate / block);
        for (int b = 0; b < tailBlocks; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            if (b >= lastBlocks)
                d.peakAtTail = std::max (d.peakAtTail, buffer.getMagnitude (0, block));
        }
        return d;
    }
}

// The reported tail is meant to be long enough for the echo to fall by 60 dB. The cases
// that once held themselves up: a small shift with a long delay (the loop's lowest and
// highest frequencies, where the Hilbert pair has no quadrature and both sidebands fold onto
// each other) and a downward shift with high feedback (a tone at the shift comes back as
// DC, and DC leaves as a tone at the shift); with the upward and larger shifts next to them.
TEST (TailDecay, FrequencyShifterFeedbackFallsBy60DbWithinTheReportedTail)
{
    struct Case { float shiftHz, feedback, delayMs; };
    for (const auto c : { Case { 3.0f, 80.0f, 500.0f }, Case { 50.0f, 80.0f, 500.0f }, Case { -100.0f, 90.0f, 20.0f }, Case { 100.0f, 90.0f, 20.0f } })
    {
        WavecaskProcessor p;
        setParam (p, "engine", 7.0f);
        setParam (p, "fsFeedback", c.feedback);
        setParam (p, "fsDelay", c.delayMs);
        setParam (p, "fsShift", c.shiftHz);
        setParam (p, "mix", 100.0f);
        const auto d = decayAfterNoise (p, std::max (c.delayMs / 1000.0, 0.05));
        const double fb = c.feedback / 100.0;
        EXPECT_NEAR (d.tail, c.delayMs / 1000.0 * (std::log (0.001) / std::log (fb) + 1.0) + 0.1, 1.0e-3);
        EXPECT_LT (d.peakAtTail, 0.001f * d.peakWhilePlaying)
            << "shift " << c.shiftHz << " Hz, feedback " << c.feedback << " %, delay " << c.delayMs << " ms: "
            << juce::Decibels::gainToDecibels (d.peakAtTail / d.peakWhilePlaying) << " dB at the end of the " << d.tail << " s tail";
    }
}
