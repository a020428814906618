/*
 * Fills stereo buffers with repeatable signals computed from the settings alone. A name is first
 * parsed to an enum value, then makeTestSignal sizes and clears one buffer and runs the branch for
 * that value. The chord branch mixes many decaying plucks into the buffer, while the others write
 * their samples directly. Noise comes from small generators with fixed seeds, created afresh for
 * each use, so no state survives between calls.
 */
#include "TestSignals.h"

#include <cmath>
#include <vector>

namespace wavecask::host
{
namespace
{
    struct Random
    {
        juce::uint32 seed;
        // Unsigned wrap-around keeps the state in 32 bits. The low bits of such a generator repeat
        // quickly, so only the top 24 are used, which a float holds exactly. The result lies in
        // [-1, 1): seed 1 steps to 1015568748 and gives about -0.527.
        float bipolar() noexcept
        {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float> (seed >> 8) * (2.0f / 16777216.0f) - 1.0f;
        }
    };

    // One plucked string (Karplus-Strong): a burst of noise circulating in a delay line
    // through a gentle averaging low-pass, so it rings and darkens like a real string.
    void addPluck (juce::AudioBuffer<float>& out, double sampleRate, int start, double frequency, float gain, float pan, juce::uint32 seed)
    {
        // The delay is a whole number of samples, so pitch is approximate: 48000 / 130.81 rounds
        // to 367.
        const int period = std::max (2, static_cast<int> (std::lround (sampleRate / frequency)));
        std::vector<float> line (static_cast<size_t> (period));
        Random random { seed };
        for (auto& x : line)
            x = random.bipolar();

        // Equal-power panning: the squared gains sum to gain squared. Pan must stay within -1 to
        // 1, or a square root goes negative.
        const float leftGain = gain * std::sqrt (0.5f * (1.0f - pan));
        const float rightGain = gain * std::sqrt (0.5f * (1.0f + pan));
        // Stops at three seconds or the buffer's end, whichever comes first.
        const int length = std::min (out.getNumSamples() - start, static_cast<int> (3.0 * sampleRate));
        float previous = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            const size_t k = static_cast<size_t> (i % period);
            const float x = line[k];
            // The old value is played now; its damped average with the preceding sample is heard
            // one period later.
            line[k] = 0.996f * 0.5f * (x + previous);
            previous = x;
            out.addSample (0, start + i, x * leftGain);
            out.addSample (1, start + i, x * rightGain);
        }
    }

    void makeChords (juce::AudioBuffer<float>& out, const TestSignalSettings& s)
    {
        // A I - vi - IV - V progression in C, strummed: each chord's notes a few ms apart.
        static const double chords[4][4] = { { 130.81, 196.00, 261.63, 329.63 },
                                             { 110.00, 164.81, 220.00, 261.63 },
                                             { 87.31, 174.61, 220.00, 261.63 },
                                             { 98.00, 146.83, 196.00, 246.94 } };
        const double barSeconds = 4.0 * 60.0 / s.bpm;
        const double beatSeconds = barSeconds / 4.0;
        juce::uint32 seed = 0x5eed1234u;
        // At 120 bpm a bar lasts 2 s, so 6 s covers three bars and the fourth chord is not
        // reached.
        for (int bar = 0; bar * barSeconds < s.seconds; ++bar)
        {
            const auto& chord = chords[bar % 4];
            for (int beat = 0; beat < 4; beat += 2) // strums on beats 1 and 3
            {
                const double t = bar * barSeconds + beat * beatSeconds;
                for (int note = 0; note < 4; ++note)
                {
                    const int start = static_cast<int> ((t + 0.012 * note) * s.sampleRate);
                    // Later notes of the strum start later still, so none that would fit is
                    // skipped.
                    if (start >= out.getNumSamples())
                        break;
                    const float pan = -0.6f + 0.4f * static_cast<float> (note);
                    // A new seed per note gives each pluck its own noise burst.
                    addPluck (out, s.sampleRate, start, chord[note], s.level * 0.45f, pan, seed++);
                }
            }
        }
    }
}

// Case and surrounding spaces are ignored; on failure, signal is left untouched.
bool parseTestSignal (const juce::String& name, TestSignal& signal)
{
    const auto n = name.trim().toLowerCase();
    if (n == "chords") signal = TestSignal::Chords;
    else if (n == "sine") signal = TestSignal::Sine;
    else if (n == "noise") signal = TestSignal::Noise;
    else if (n == "pink") signal = TestSignal::Pink;
    else if (n == "impulse") signal = TestSignal::Impulse;
    else return false;
    return true;
}

juce::AudioBuffer<float> makeTestSignal (TestSignal signal, const TestSignalSettings& s)
{
    // At least one sample, so the impulse can write index 0 even for zero seconds.
    const int n = std::max (1, static_cast<int> (std::lround (s.seconds * s.sampleRate)));
    juce::AudioBuffer<float> out (2, n);
    // Needed because plucks add to what is there and the impulse sets just one sample per channel.
    out.clear();

    switch (signal)
    {
        case TestSignal::Chords:
            makeChords (out, s);
            break;
        case TestSignal::Sine:
            for (int i = 0; i < n; ++i)
            {
                // Phase is computed from the index in double, so rounding errors don't build up
                // over long signals.
                const auto x = s.level * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * s.sineHz * i / s.sampleRate));
                out.setSample (0, i, x);
                out.setSample (1, i, x);
            }
            break;
        case TestSignal::Noise:
        {
            // Different seeds keep the two channels from being identical.
            Random left { 1u }, right { 2u };
            for (int i = 0; i < n; ++i)
            {
                out.setSample (0, i, s.level * left.bipolar());
                out.setSample (1, i, s.level * right.bipolar());
            }
            break;
        }
        case TestSignal::Pink:
        {
            // Paul Kellet's economy pink filter on white noise: -3 dB per octave.
            for (int c = 0; c < 2; ++c)
            {
                Random random { c == 0 ? 11u : 12u };
                // Filter state starts from zero for each channel, so nothing leaks from left to
                // right.
                float b0 = 0, b1 = 0, b2 = 0;
                for (int i = 0; i < n; ++i)
                {
                    const float white = random.bipolar();
                    b0 = 0.99765f * b0 + white * 0.0990460f;
                    b1 = 0.96300f * b1 + white * 0.2965164f;
                    b2 = 0.57000f * b2 + white * 1.0526913f;
                    out.setSample (c, i, s.level * 0.25f * (b0 + b1 + b2 + white * 0.1848f));
                }
            }
            break;
        }
        case TestSignal::Impulse:
            out.setSample (0, 0, s.level);
            out.setSample (1, 0, s.level);
            break;
    }
    return out;
}

} // namespace wavecask::host
