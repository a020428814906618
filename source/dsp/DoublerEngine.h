#pragma once

#include "DelayLine.h"
#include "Lcg.h"
#include "Smoothers.h"

#include <cstdint>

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
    float readPosition (int channel) const noexcept { return voice.readPosition[channel & 1]; }
    float microPhase (int channel) const noexcept { return voice.microPhase[channel & 1]; }

private:
    // A delay line's buffer as the reads see it while no write happens.
    struct TapView
    {
        const float* data;
        int oldest; // index of the oldest of the four taps at delay 0 (the write index - 2)
        int mask;
    };

    // Catmull-Rom reads (as DelayLine::readCubic) at four delays, as the lines were the
    // given number of writes ago: lanes 0 and 1 from the first line, 2 and 3 from the
    // second. Delays are at least 2 samples.
    static void readFour (const TapView (&lines)[2], const float (&delaySamples)[4], int writesSince, float (&out)[4]) noexcept;
    static TapView viewOf (const DelayLine& line) noexcept;

    // Samples per stretch of the block's stages. Reading back over a stretch's writes
    // needs that many samples of room beyond the longest delay: the lines hold at least
    // 24 (a stretch plus the cubic taps).
    static constexpr int maxRun = 16;

    // Eight SmoothRandom sources side by side, so that all of them step in a couple of
    // vector instructions. Lanes: base
    // wander ("Micro"), detune wander, wow and flutter ("Tape ADT"), left and right each.
    struct WanderBank
    {
        static constexpr int lanes = 8;
        static constexpr int baseLeft = 0, detuneLeft = 2, wowLeft = 4, flutterLeft = 6; // right: + 1

        alignas (16) float phase[lanes] {};
        alignas (16) float increment[lanes] {};
        float previous[lanes] {};
        float target[lanes] {};
        Lcg random[lanes] {};

        void restart (const std::uint32_t (&seeds)[lanes]) noexcept;
        void advance (const float (&rates)[lanes], float sampleRateHz) noexcept;
        // The lane's value, given sinPiSeries of its riseArgument.
        float value (int lane, float riseSine) const noexcept;
    };

    // Everything that changes from sample to sample, apart from the delay lines: copied
    // into a local for each block so that the buffer stores cannot alias it.
    struct Voice
    {
        WanderBank wander;
        float microPhase[2] = { 0.0f, 0.0f };
        float readPosition[2] = { 0.0f, 0.0f };
        float toneState[2] = { 0.0f, 0.0f };
        float toneCoefficient = 0.0f;
        float fade = 1.0f;
        int toneCountdown = 0;
        int currentMode = 0;
        bool snapPositions = true;
        bool toneBypass = true;
    };

    // The smoothed settings one sample uses.
    struct Settings
    {
        float detune, delayMs, spread, mod, tone, width;
    };

    void setTargets() noexcept;
    bool stepSmoothers() noexcept;
    Settings currentSettings() const noexcept;
    void updateMicroRatios (float detuneCents) noexcept;
    template <bool smoothing>
    void run (float* left, float* right, int numSamples) noexcept;

    DoublerParams params {};

    float sampleRate = 44100.0f;
    float samplesPerMs = 44.1f;
    float maxDelay = 8820.0f;
    float window = 1324.0f;
    float halfWindow = 662.0f;
    float smoothingPoleValue = 0.0f;
    float fadeStep = 1.0f;
    float tapeWanderSamplesPerCent = 0.0f;

    DelayLine delays[2];
    Voice voice;

    ParamSmoother detune, delayMs, spread, mod, tone { 1.0f, 1.0f }, width { 1.0f, 1.0f };
    // Once a step of all six changes none of them, none will change until a target does.
    bool smoothersSettled = true;

    int targetMode = 0;

    // "Micro" pitch ratios follow the smoothed detune; recomputed only when it moves.
    float ratioDetune = 0.0f;
    float phaseIncrementLeft = 0.0f;
    float phaseIncrementRight = 0.0f;

    // The tone coefficient depends on the smoothed tone only: recomputed when it moved.
    float toneComputedFor = -1.0f;
};

} // namespace wavecask
