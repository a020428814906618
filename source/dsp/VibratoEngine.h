#pragma once

#include "GuardedDelayLine.h"
#include "Lfo.h"
#include "MathConstants.h"
#include "SmoothRandom.h"
#include "Smoothers.h"

#include <array>

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct VibratoParams
{
    int type = 0; // vbType index: 0 "Clean", 1 "Tape", 2 "BBD"
    float rate = 0.0f; // Hz: vbRate or the tempo-synced rate (clamped to 0.1..14 here)
    float depthCents = 0.0f; // peak pitch deviation, 0..100 cents
    int shape = 0; // LfoShape: Sine, Triangle or Random
    float drift = 0.0f; // 0..1: slow wander, and flutter in "Tape"
    float stereo = 0.0f; // 0..1: right sweep phase offset in cycles (Random: blend to an own source)
    float tone = 0.0f; // 0..1: tone low-pass position
    float width = 0.0f; // 0..2
};

static_assert (sizeof (VibratoParams) == 8 * 4, "VibratoParams must have no padding");

// Vibrato engine: pure pitch vibrato from a fractional delay whose length an LFO
// sweeps. "Tape" adds wow, wander and flutter to the sweep; "BBD" band-limits and
// softly saturates what enters the delay and always low-passes what leaves it.
class VibratoEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const VibratoParams& newParams);
    void process (float* left, float* right, int numSamples);

    // Observers for tests: the smoothed sweep excursion, the sweep rate of the last
    // sample, and the phases of the two tape flutter oscillators (0: 7.3 Hz, 1: 11.7 Hz).
    float excursionSamples() const noexcept { return depthSamples.value; }
    float effectiveRateHz() const noexcept { return effectiveRate; }
    double flutterPhase (int index) const noexcept { return index == 0 ? flutterSlowPhase : flutterFastPhase; }

private:
    // Everything the per-sample work reads that only moves with the smoothers, the fade
    // or the tone, for each sample of a chunk; once they have all settled, one value
    // holds for the rest of the block.
    struct Control;

    static int modeCode (const VibratoParams& p) noexcept;
    void setActiveCode (int code) noexcept;
    void setTargets() noexcept;
    void updateToneFilters() noexcept;
    float excursionTarget() const noexcept;
    void stepFade (int code) noexcept;
    float stepSmoothers() noexcept;
    bool settled (int code) const noexcept;
    bool switchesType (int code) const noexcept;
    void record (Control& c, int m) const noexcept;
    template <int type, bool varying>
    void run (const Control& c, float* left, float* right, int numSamples) noexcept;
    template <bool varying>
    void runActiveType (const Control& c, float* left, float* right, int numSamples) noexcept;

    VibratoParams params {};

    float sampleRate = 44100.0f;
    float maxDelay = 0.0f;
    float baseDelay = 3.0f;
    float smoothingPoleValue = 0.0f;
    float smoothingCoefficient = 1.0f;
    float fadeStep = 1.0f;

    GuardedDelayPair lines; // left and right

    int activeCode = 0;
    int activeType = 0;
    int activeShape = 0;
    float fade = 1.0f;

    ParamSmoother rate { 0.1f, 0.1f };
    ParamSmoother depthAmount;
    SlewSmoother depthSamples;
    SlewSmoother driftSamples;
    SlewSmoother flutterSamples;
    ParamSmoother stereo;
    ParamSmoother tone { 1.0f, 1.0f };
    ParamSmoother width { 1.0f, 1.0f };
    float shapeConstant = twoPi;
    bool excursionTargetStale = true; // the shape constant changed since the target was computed
    float effectiveRate = 0.1f;

    // The sweep and the two flutter oscillators, as phases in cycles.
    double sweepPhase = 0.0, flutterSlowPhase = 0.0, flutterFastPhase = 0.0;
    SmoothRandom randomLeft, randomRight, wowOffset, wowGain, driftLeft, driftRight, flutterGain;

    // Tone filter states, lane 0 left and lane 1 right, and the coefficients all four share.
    std::array<float, 2> preIc1 {}, preIc2 {}, postIc1 {}, postIc2 {};
    float svfA1 = 1.0f, svfA2 = 0.0f, svfA3 = 0.0f;
    bool toneActive = false;
    int filterCountdown = 0;
    float filterTone = -1.0f;
    int filterType = -1;
};

} // namespace wavecask
