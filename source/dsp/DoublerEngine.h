#pragma once

#include "DelayLine.h"
#include "SmoothRandom.h"
#include "Smoothers.h"

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct DoublerParams
{
    int mode = 0; // dbMode index: 0 "Micro", 1 "Tape ADT" (clamped to 0..1)
    float detuneCents = 0.0f; // cents, 0..50: "Micro" pitch offset, "Tape ADT" wander depth
    float delayMs = 0.0f; // ms, 0..50: left-channel delay
    float spread = 0.0f; // 0..1: right delay = left delay * (1 + spread)
    float mod = 0.0f; // 0..1: amount of random delay wander
    float tone = 0.0f; // 0..1: tone low-pass position (0.999 and above: open)
    float width = 0.0f; // 0..2: output width
};

static_assert (sizeof (DoublerParams) == 7 * 4, "DoublerParams must have no padding");

// Doubler engine: a second "performance" from a short delay per channel whose read
// head drifts slowly. "Micro" pitch-shifts it by a fixed number of cents (left down,
// right up) with two crossfaded taps; "Tape ADT" wobbles it with wow, flutter and a
// slow pitch wander. The right delay can be longer than the left (spread); a one-pole
// tone low-pass and the width step follow.
class DoublerEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const DoublerParams& newParams);
    void process (float* left, float* right, int numSamples);

    // Observers for tests (channel 0 left, 1 right): the slew-limited read position in
    // samples (the "Micro" taps sit at this plus their offsets in the window), and the
    // "Micro" window phase in cycles.
    float readPosition (int channel) const noexcept { return channels[channel & 1].readPosition; }
    float microPhase (int channel) const noexcept { return channels[channel & 1].microPhase; }

private:
    struct Channel
    {
        DelayLine delay;
        // Random wander: base ("Micro"), detune, wow and flutter ("Tape ADT").
        SmoothRandom baseWander, detuneWander, wow, flutter;
        float microPhase = 0.0f;
        float readPosition = 0.0f;
        float toneCoefficient = 0.0f;
        float toneState = 0.0f;
    };

    void setTargets() noexcept;
    void stepFade() noexcept;
    void stepSmoothers() noexcept;
    void updateTone() noexcept;
    void updateMicroRatios() noexcept;
    float readClamped (const DelayLine& line, float delaySamples) const noexcept;
    float moveReadPosition (Channel& channel, float target) const noexcept;
    float readMicro (Channel& channel, float base, float phaseIncrement, float wander, float pairMix) noexcept;
    float readTape (Channel& channel, float base, float detuneWander, float wow, float flutter, float wanderDepth) noexcept;
    void processSample (float& left, float& right) noexcept;

    DoublerParams params {};

    float sampleRate = 44100.0f;
    float samplesPerMs = 44.1f;
    float maxDelay = 8820.0f;
    float window = 1324.0f;
    float halfWindow = 662.0f;
    float smoothingPoleValue = 0.0f;
    float fadeStep = 1.0f;
    float tapeWanderSamplesPerCent = 0.0f;

    Channel channels[2];

    ParamSmoother detune, delayMs, spread, mod, tone { 1.0f, 1.0f }, width { 1.0f, 1.0f };

    int currentMode = 0;
    int targetMode = 0;
    float fade = 1.0f;
    bool snapPositions = true;

    // "Micro" pitch ratios follow the smoothed detune; recomputed only when it moves.
    float ratioDetune = 0.0f;
    float phaseIncrementLeft = 0.0f;
    float phaseIncrementRight = 0.0f;

    bool toneBypass = true;
    int toneCountdown = 0;
};

} // namespace wavecask
