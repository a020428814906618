#include "ChorusEngine.h"

#include "ControlChunk.h"
#include "DelayLine.h"
#include "Lanes4.h"
#include "MathConstants.h"
#include "SvfLowpass.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <type_traits>

namespace wavecask
{

using namespace lanes4;

namespace
{
constexpr int numModes = 6;
constexpr int codeRadix = 10; // one decimal digit each for mode, voice count and shape

constexpr float maxDelaySeconds = 0.06f;
constexpr int delayLineHeadroom = 16; // room for the interpolation taps past the longest delay
constexpr float minDelayMs = 1.0f;
constexpr float maxDelayMs = 40.0f;
constexpr float minRateHz = 0.05f;
constexpr float maxRateHz = 10.0f;

// "Strings": a slow sweep and a faster shimmer that never line up with each other.
constexpr float slowRateRatio = 0.75f;
constexpr float shimmerRateHz = 6.0f; // at the default 0.8 Hz rate, following its square root
constexpr float shimmerReferenceRateHz = 0.8f;
constexpr float slowSweepShare = 20.0f / 23.0f;
constexpr float shimmerShare = 3.0f / 23.0f;

// The sweep keeps every tap at least 5 % of the centre delay plus 2.85 samples behind
// the write head, so the read never overtakes the newest samples.
constexpr float sweepLimit = 0.95f;
constexpr float tapGuardSamples = 3.0f;
constexpr float minTapSamples = 2.0f; // Catmull-Rom also reads one sample nearer: the newest one at 2

constexpr double smoothingSeconds = 0.02;
constexpr float maxDelaySlewSamples = 0.4f; // per sample: the read head glides, it never jumps
constexpr float fadeSeconds = 0.005f;
constexpr float dcCornerHz = 5.0f;
constexpr float flushThreshold = 1.0e-15f;

constexpr int toneUpdateInterval = 32;
constexpr float toneBypassFrom = 0.999f;
constexpr float toneBaseHz = 1500.0f;
constexpr float toneSpanRatio = 13.333f; // 1.5 kHz up to about 20 kHz
constexpr float maxCutoffRatio = 0.45f;

constexpr float noiseLevel = 0.006f; // hiss of an analogue bucket-brigade line at full noise
constexpr float feedbackThreshold = 1.0f;
constexpr float feedbackCeiling = 1.5f;

constexpr std::uint32_t leftNoiseSeed = 0x9E3779B9u;
constexpr std::uint32_t rightNoiseSeed = 0x7F4A7C15u;

struct FixedModeLayout
{
    int numVoices;
    std::array<ChorusVoice, 3> voices;
    float stereoOffset;
    float depthScaleMs;
    float toneScale;
    float noiseScale;
    bool dualLfo;
};

constexpr float third = 1.0f / 3.0f;
constexpr float twoThirds = 2.0f / 3.0f;

// Every mode except "Clean", in ChorusMode order.
constexpr std::array<FixedModeLayout, 5> fixedModes{{
    {1, {{{0.0f, 0.0f, 1.0f}}}, 0.5f, 3.5f, 1.0f, 1.0f, false},                                                 // Compact
    {2, {{{0.0f, -1.0f, 1.0f}, {0.25f, 1.0f, 1.0f}}}, 0.0f, 3.0f, 1.6f, 0.35f, false},                          // Stereo
    {3, {{{0.0f, -1.0f, 1.0f}, {third, 0.0f, 1.0f}, {twoThirds, 1.0f, 1.0f}}}, 0.0f, 2.5f, 1.4f, 0.35f, false}, // Tri
    {2, {{{0.0f, -1.0f, 1.0f}, {0.5f, 1.0f, 1.12f}}}, 0.0f, 1.0f, 1.25f, 0.5f, false},                          // Ensemble
    {3, {{{0.0f, -1.0f, 1.0f}, {third, 0.0f, 1.0f}, {twoThirds, 1.0f, 1.0f}}}, 0.0f, 2.3f, 0.8f, 0.7f, true},   // Strings
}};

constexpr float cleanDepthScaleMs = 3.0f;
constexpr float cleanSingleVoiceStereoOffset = 0.5f;

// Two Lcg noise sources (left, right) stepped together; bipolar values in lanes 0 and 1.
struct NoisePair
{
#if WAVECASK_SSE2
    __m128i seeds; // in lanes 0 and 2

    NoisePair (std::uint32_t left, std::uint32_t right) noexcept
        : seeds (_mm_setr_epi32 (static_cast<int> (left), 0, static_cast<int> (right), 0))
    {
    }
    std::uint32_t left() const noexcept { return static_cast<std::uint32_t> (_mm_cvtsi128_si32 (seeds)); }
    std::uint32_t right() const noexcept { return static_cast<std::uint32_t> (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (seeds, _MM_SHUFFLE (2, 2, 2, 2)))); }

    F4 next() noexcept
    {
        // The low 32 bits of each 64-bit product are the 32-bit step.
        seeds = _mm_add_epi32 (_mm_mul_epu32 (seeds, _mm_set1_epi32 (static_cast<int> (Lcg::multiplier))),
                               _mm_set1_epi32 (static_cast<int> (Lcg::increment)));
        __m128 top = _mm_cvtepi32_ps (_mm_srli_epi32 (seeds, 8));
        top = _mm_shuffle_ps (top, top, _MM_SHUFFLE (2, 2, 2, 0));
        return keepLow2 (splat (2.0f) * (F4{top} * splat (1.0f / 16777216.0f)) - splat (1.0f));
    }
#else
    std::uint32_t seedLeft, seedRight;

    NoisePair (std::uint32_t l, std::uint32_t r) noexcept : seedLeft (l), seedRight (r) {}
    std::uint32_t left() const noexcept { return seedLeft; }
    std::uint32_t right() const noexcept { return seedRight; }

    F4 next() noexcept
    {
        seedLeft = seedLeft * Lcg::multiplier + Lcg::increment;
        seedRight = seedRight * Lcg::multiplier + Lcg::increment;
        const auto bipolar = [] (std::uint32_t seed) { return 2.0f * (static_cast<float> (seed >> 8) * (1.0f / 16777216.0f)) - 1.0f; };
        return lanes2 (bipolar (seedLeft), bipolar (seedRight));
    }
#endif
};
} // namespace

//==============================================================================
namespace
{
constexpr int chunkSamples = 64;
}

struct ChorusEngine::Control
{
    // Per sample, and a group of four past the last (copies of it), for four-lane reads.
    static constexpr int length = chunkSamples + 4;
    alignas (16) float delay[length]; // samples
    alignas (16) float depth[length]; // samples
    alignas (16) float spread[length];
    alignas (16) float feedback[length];
    alignas (16) float fade[length];
    alignas (16) float noise[length];
    alignas (16) float a1[length], a2[length], a3[length];
    alignas (16) float toneOn[length]; // 1 while the tone filters are heard, else 0
    alignas (16) float writeColour[length];
    alignas (16) float drive[length];
    alignas (16) float driveGain[length], driveBias[length], driveTanhBias[length], driveDenominator[length];
    alignas (16) float width[length];

    // The first values only: what a settled chunk reads, in a record of its own so that
    // nothing written to the lines can be taken to change them.
    void copyFirst (const Control& from) noexcept
    {
        delay[0] = from.delay[0];
        depth[0] = from.depth[0];
        spread[0] = from.spread[0];
        feedback[0] = from.feedback[0];
        fade[0] = from.fade[0];
        noise[0] = from.noise[0];
        a1[0] = from.a1[0];
        a2[0] = from.a2[0];
        a3[0] = from.a3[0];
        toneOn[0] = from.toneOn[0];
        writeColour[0] = from.writeColour[0];
        drive[0] = from.drive[0];
        driveGain[0] = from.driveGain[0];
        driveBias[0] = from.driveBias[0];
        driveTanhBias[0] = from.driveTanhBias[0];
        driveDenominator[0] = from.driveDenominator[0];
        width[0] = from.width[0];
    }

    void repeatLast (int count) noexcept
    {
        for (auto* values : { delay, depth, spread, feedback, fade, noise, a1, a2, a3, toneOn, writeColour, drive, driveGain, driveBias,
                              driveTanhBias, driveDenominator, width })
            wavecask::repeatLast (values, count, length);
    }
};

int chorusModeCode (const ChorusParams& p) noexcept
{
    const int mode = clampValue (p.mode, 0, numModes - 1);
    const int voices = mode == static_cast<int> (ChorusMode::Clean) ? clampValue (p.voices, 1, ChorusModeLayout::maxVoices) : 0;
    const int shape = mode == static_cast<int> (ChorusMode::Strings) ? 0 : clampValue (p.shape, 0, 1);
    return (mode * codeRadix + voices) * codeRadix + shape;
}

ChorusModeLayout buildChorusLayout (int modeCode) noexcept
{
    const int mode = clampValue (modeCode / (codeRadix * codeRadix), 0, numModes - 1);
    const int cleanVoices = clampValue ((modeCode / codeRadix) % codeRadix, 1, ChorusModeLayout::maxVoices);

    ChorusModeLayout l;
    l.triangle = modeCode % codeRadix == 1;

    if (mode == static_cast<int> (ChorusMode::Clean))
    {
        l.numVoices = cleanVoices;
        for (int i = 0; i < cleanVoices; ++i)
        {
            auto& v = l.voices[static_cast<size_t> (i)];
            v.phaseOffset = static_cast<float> (i) / static_cast<float> (cleanVoices);
            v.pan = cleanVoices == 1 ? 0.0f : 2.0f * static_cast<float> (i) / static_cast<float> (cleanVoices - 1) - 1.0f;
        }
        // A lone voice still sounds wide: the right tap sweeps behind the left one.
        l.stereoOffset = cleanVoices == 1 ? cleanSingleVoiceStereoOffset : 0.0f;
        l.depthScaleMs = cleanDepthScaleMs;
        l.toneScale = 1.0f;
        l.noiseScale = 0.0f;
        l.colour = false;
        l.dualLfo = false;
    }
    else
    {
        const auto& fixed = fixedModes[static_cast<size_t> (mode)];
        l.numVoices = fixed.numVoices;
        for (int i = 0; i < fixed.numVoices; ++i)
            l.voices[static_cast<size_t> (i)] = fixed.voices[static_cast<size_t> (i)];
        l.stereoOffset = fixed.stereoOffset;
        l.depthScaleMs = fixed.depthScaleMs;
        l.toneScale = fixed.toneScale;
        l.noiseScale = fixed.noiseScale;
        l.colour = true;
        l.dualLfo = fixed.dualLfo;
    }

    l.voiceGain = 1.0f / static_cast<float> (l.numVoices);
    return l;
}

void ChorusEngine::DriveCurve::setDrive (float newDrive) noexcept
{
    drive = newDrive;
    gain = 1.0f + gainPerDrive * newDrive;
    bias = biasPerDrive * newDrive;
    // The same tanh as in the loop, so that the curve passes exactly through 0.
    tanhBias = tanhInline (bias);
    denominator = gain * (1.0f - tanhBias * tanhBias);
}

void ChorusEngine::prepare (double newSampleRate)
{
    sampleRate = static_cast<float> (newSampleRate);
    maxDelay = maxDelaySeconds * sampleRate;
    lines.prepare (static_cast<int> (maxDelay) + delayLineHeadroom);

    smoothingPoleValue = smoothingPole (smoothingSeconds, newSampleRate);
    slewCoefficient = 1.0f - smoothingPoleValue;
    fadeStep = 1.0f / (fadeSeconds * sampleRate);
    dcCoefficient = std::exp (-twoPi * dcCornerHz / sampleRate);
    prepared = true;

    reset();
    rebuildLayout (chorusModeCode (params));
    fade = 1.0f;
    writeColour = layout.colour ? 1.0f : 0.0f;
    setTargets();
    jumpSmoothersToTargets();
    driveCurve.setDrive (drive.value);
    updateToneFilters();
}

void ChorusEngine::reset()
{
    lines.clear();
    states = ChannelStates{};
    // The hiss restarts from its seeds too, so that output after a reset is repeatable.
    noiseSources[0].seed = leftNoiseSeed;
    noiseSources[1].seed = rightNoiseSeed;

    mainPhase = 0.0;
    slowPhase = 0.0;
    fastPhase = 0.0;
    toneCountdown = 0;
}

void ChorusEngine::setParams (const ChorusParams& newParams)
{
    params = newParams;
    setTargets();
}

float ChorusEngine::tapDelaySamples (int channel, int voice) const noexcept
{
    return tapDelays[static_cast<size_t> (clampValue (channel, 0, 1))]
                    [static_cast<size_t> (clampValue (voice, 0, ChorusModeLayout::maxVoices - 1))];
}

void ChorusEngine::setTargets() noexcept
{
    const float samplesPerMs = sampleRate / 1000.0f;
    delay.target = clampValue (params.delayMs, minDelayMs, maxDelayMs) * samplesPerMs;
    depth.target = clampValue (params.depth, 0.0f, 1.0f) * layout.depthScaleMs * samplesPerMs;
    feedback.target = clampValue (params.feedback, -0.9f, 0.9f);
    tone.target = clampValue (params.tone, 0.0f, 1.0f);

    if (layout.colour)
    {
        drive.target = clampValue (params.drive, 0.0f, 1.0f);
        noise.target = clampValue (params.noise, 0.0f, 1.0f) * noiseLevel * layout.noiseScale;
    }
    else
    {
        drive.target = 0.0f;
        noise.target = 0.0f;
    }

    spread.target = clampValue (params.spread, 0.0f, 1.0f);
    width.target = clampValue (params.width, 0.0f, 2.0f);
}

void ChorusEngine::jumpSmoothersToTargets() noexcept
{
    delay.value = delay.target;
    for (auto* s : {&depth, &feedback, &tone, &drive, &noise, &spread, &width})
        s->jumpToTarget();
}

void ChorusEngine::rebuildLayout (int modeCode) noexcept
{
    activeCode = modeCode;
    layout = buildChorusLayout (modeCode);
    for (auto& channelTaps : tapDelays)
        channelTaps.fill (0.0f);

    const int n = layout.numVoices;
    tapLanes.single = n == 1;
    tapLanes.count = tapLanes.single ? 2 : n;
    for (size_t lane = 0; lane < 4; ++lane)
    {
        // A single voice spends lanes 0 and 1 on its left and right tap.
        const auto& voice = layout.voices[tapLanes.single ? 0 : lane];
        tapLanes.delayScale[lane] = voice.delayScale;
        tapLanes.phaseOffset[lane] = voice.phaseOffset;
        tapLanes.phaseCos[lane] = static_cast<float> (std::cos (twoPiDouble * voice.phaseOffset));
        tapLanes.phaseSin[lane] = static_cast<float> (std::sin (twoPiDouble * voice.phaseOffset));
        tapLanes.pan[lane] = {voice.pan, -voice.pan, voice.pan, -voice.pan};
        const bool used = static_cast<int> (lane) < tapLanes.count;
        const float toLeft = used && !(tapLanes.single && lane == 1) ? 1.0f : 0.0f;
        const float toRight = used && !(tapLanes.single && lane == 0) ? 1.0f : 0.0f;
        tapLanes.feeds[lane] = {toLeft, toRight, toLeft, toRight};
    }
}

void ChorusEngine::updateToneFilters() noexcept
{
    toneCountdown = toneUpdateInterval;
    toneActive = tone.value < toneBypassFrom;

    const float cutoffHz = std::min (toneBaseHz * std::pow (toneSpanRatio, tone.value) * layout.toneScale, maxCutoffRatio * sampleRate);
    SvfLowpass design;
    design.setCutoff (cutoffHz, sampleRate);
    svfA1 = design.a1;
    svfA2 = design.a2;
    svfA3 = design.a3;
    filterTone = tone.value;
    filterCode = activeCode;
}

void ChorusEngine::stepFade (int modeCode) noexcept
{
    if (modeCode != activeCode)
    {
        fade -= fadeStep;
        if (fade <= 0.0f)
        {
            // At the bottom of the fade nothing is heard, so the layout can change.
            fade = 0.0f;
            rebuildLayout (modeCode);
            setTargets();
            toneCountdown = 0;
        }
    }
    else if (fade < 1.0f)
    {
        fade = std::min (1.0f, fade + fadeStep);
    }

    if (layout.colour ? writeColour < 1.0f : writeColour > 0.0f)
        writeColour = layout.colour ? std::min (1.0f, writeColour + fadeStep) : std::max (0.0f, writeColour - fadeStep);
}

void ChorusEngine::stepSmoothers() noexcept
{
    stepUnlessSettled (delay, slewCoefficient, maxDelaySlewSamples);
    for (auto* s : {&depth, &feedback, &tone, &drive, &noise, &spread, &width})
        stepUnlessSettled (*s, smoothingPoleValue, SnapRule::relative);
    if (drive.value != driveCurve.drive)
        driveCurve.setDrive (drive.value);
}

// True when a sample of fade, smoothing and filter updates would change nothing: then
// the rest of the block runs with everything they feed held fixed.
bool ChorusEngine::settled (int modeCode) const noexcept
{
    if (modeCode != activeCode || fade != 1.0f || writeColour != (layout.colour ? 1.0f : 0.0f))
        return false;
    if (delay.value != delay.target || drive.value != driveCurve.drive)
        return false;
    for (const auto* s : {&depth, &feedback, &tone, &drive, &noise, &spread, &width})
        if (s->value != s->target)
            return false;
    return filterTone == tone.value && filterCode == activeCode;
}

// True when this sample's fade step reaches the bottom and rebuilds the layout.
bool ChorusEngine::switchesLayout (int modeCode) const noexcept { return modeCode != activeCode && fade - fadeStep <= 0.0f; }

void ChorusEngine::record (Control& c, int m) const noexcept
{
    c.delay[m] = delay.value;
    c.depth[m] = depth.value;
    c.spread[m] = spread.value;
    c.feedback[m] = feedback.value;
    c.fade[m] = fade;
    c.noise[m] = noise.value;
    c.a1[m] = svfA1;
    c.a2[m] = svfA2;
    c.a3[m] = svfA3;
    c.toneOn[m] = toneActive ? 1.0f : 0.0f;
    c.writeColour[m] = writeColour;
    c.drive[m] = drive.value;
    c.driveGain[m] = driveCurve.gain;
    c.driveBias[m] = driveCurve.bias;
    c.driveTanhBias[m] = driveCurve.tanhBias;
    c.driveDenominator[m] = driveCurve.denominator;
    c.width[m] = width.value;
}

// The samples of a sub-block no longer than the shortest tap (less one) do not read
// each other's writes, so everything except the filter recursions runs on four lanes
// at a time (four samples, or two samples of both channels), stage by stage. Each
// stage does per sample exactly what the sample-by-sample order would. With varying,
// the control values are per sample; otherwise the first holds throughout.
template <ChorusEngine::Sweep sweepKind, bool varying>
void ChorusEngine::run (const Control& shared, float* left, float* right, int numSamples) noexcept
{
    // A settled chunk reads its values from a record of its own, which nothing written
    // to the lines can be taken to change, so they stay in registers.
    Control held;
    if constexpr (! varying)
        held.copyFirst (shared);
    const Control& c = varying ? shared : held;

    constexpr bool dual = sweepKind == Sweep::dual;

    using Read = ControlReads<varying>;

    auto line = lines.run(); // frame k: line.data[2k] left, line.data[2k + 1] right

    const TapLanes& lanesNow = tapLanes;
    const int numTapLanes = lanesNow.count;
    const bool single = lanesNow.single;
    // Only the right tap of a single voice lags.
    const bool lags = single && layout.stereoOffset != 0.0f;
    const F4 stereoOffset = splat (layout.stereoOffset);
    const F4 minDelay = splat (minTapSamples), maxDelayV = splat (maxDelay);
    const F4 slowShare = splat (slowSweepShare), fastShare = splat (shimmerShare);
    const F4 voiceGain = splat (layout.voiceGain);
    F4 tapCos[4], tapSin[4], tapPan[4], tapFeeds[4];
    D2 tapOffset[4];
    for (int j = 0; j < 4; ++j)
    {
        const auto lane = static_cast<size_t> (j);
        tapCos[j] = splat (lanesNow.phaseCos[lane]);
        tapSin[j] = splat (lanesNow.phaseSin[lane]);
        tapOffset[j] = splatD (lanesNow.phaseOffset[lane]);
        tapPan[j] = load4 (lanesNow.pan[lane].data());
        tapFeeds[j] = load4 (lanesNow.feeds[lane].data());
    }
    // Weight of a lane in the left and right voice sums: (1 -+ spread pan) / voices.
    const auto gainOf = [&] (int j, F4 spreadNow) { return (splat (1.0f) - spreadNow * tapPan[j]) * voiceGain * tapFeeds[j]; };
    F4 tapGain[4];
    for (int j = 0; j < 4; ++j)
        tapGain[j] = gainOf (j, splat (c.spread[0]));

    const F4 dcR = splat (dcCoefficient);
    const bool colour = layout.colour;
    const bool fedBack = varying || c.feedback[0] != 0.0f;
    const bool writesColour = varying || c.writeColour[0] > 0.0f;
    const bool driven = varying || c.drive[0] > 0.0f;
    const bool fading = varying || c.fade[0] < 1.0f;
    const bool widthMoves = varying || c.width[0] != 1.0f;

    // Lanes 0 and 1: the read filter (left, right); lanes 2 and 3: the write filter.
    SvfLowpass4 toneFilters{lanes (states.postIc1[0], states.postIc1[1], states.preIc1[0], states.preIc1[1]),
                            lanes (states.postIc2[0], states.postIc2[1], states.preIc2[0], states.preIc2[1])};
    const F4 readLanes = lowHalfMask();
    const F4 writeLanes = highHalfMask();
    F4 dcX1 = lanes2 (states.dcX1[0], states.dcX1[1]);
    F4 dcY1 = lanes2 (states.dcY1[0], states.dcY1[1]);
    NoisePair hiss (noiseSources[0].seed, noiseSources[1].seed);
    double phase1 = mainPhase, phase2 = slowPhase, phase3 = fastPhase;
    const double increment1 = mainIncrement, increment2 = slowIncrement, increment3 = fastIncrement;

    // Per tap lane and sample: first of the four frames read, Catmull-Rom weights.
    alignas (16) float lastTaps[4][4]; // delays of the last four samples
    alignas (16) int firstSample[4][chunkSamples];
    // Weights in the order of the frames read: oldest, older | newer, newest, each twice.
    alignas (16) float weights[4][chunkSamples][8];
    // Stereo pairs (left, right) per sample.
    alignas (16) float input[2 * chunkSamples];
    alignas (16) float heard[2 * chunkSamples];   // the output before fade and width
    alignas (16) float written[2 * chunkSamples]; // what goes into the lines
    alignas (16) float blocked[2 * chunkSamples];
    alignas (16) float darkenedBlocked[2 * chunkSamples];
    alignas (16) double phases[3][chunkSamples];

    int lastChunk = 0;
    for (int start = 0; start < numSamples; start += chunkSamples)
    {
        const int n = std::min (chunkSamples, numSamples - start);
        const int n4 = (n + 3) & ~3;
        lastChunk = n;
        float* const inLeft = left + start;
        float* const inRight = right + start;

        // LFO phases, each read before its step. Past the end, the last one repeats.
        for (int m = 0; m < n; ++m)
        {
            phases[0][m] = phase1;
            phase1 += increment1;
            if (phase1 >= 1.0)
                phase1 -= 1.0;
            if constexpr (dual)
            {
                phases[1][m] = phase2;
                phase2 += increment2;
                if (phase2 >= 1.0)
                    phase2 -= 1.0;
                phases[2][m] = phase3;
                phase3 += increment3;
                if (phase3 >= 1.0)
                    phase3 -= 1.0;
            }
        }
        for (int m = n; m < n4; ++m)
            for (auto& p : phases)
                p[m] = p[n - 1];

        // Tap delays, four samples at a time. A sine sweep at a phase offset is worked out
        // from the sine and cosine of the LFO phase (angle addition), once for all voices.
        F4 shortest = maxDelayV;
        I4 sampleOffset = splatInt (line.writeIndex - 2) + lanesInt (0, 1, 2, 3);
        const I4 maskV = splatInt (line.mask);
        for (int m = 0; m < n4; m += 4)
        {
            const int k = start + m;
            const D2 p01 = loadD (&phases[0][m]), p23 = loadD (&phases[0][m + 2]);
            F4 sinA{}, cosA{}, sinB{}, cosB{};
            if constexpr (sweepKind == Sweep::sine)
            {
                const F4 p = toFloat (p01, p23);
                sinA = sinCycles4 (p);
                cosA = cosCycles4 (p);
            }
            if constexpr (dual)
            {
                const F4 slowPhaseNow = toFloat (loadD (&phases[1][m]), loadD (&phases[1][m + 2]));
                const F4 fastPhaseNow = toFloat (loadD (&phases[2][m]), loadD (&phases[2][m + 2]));
                sinA = sinCycles4 (slowPhaseNow);
                cosA = cosCycles4 (slowPhaseNow);
                sinB = sinCycles4 (fastPhaseNow);
                cosB = cosCycles4 (fastPhaseNow);
            }
            const F4 delayNow = Read::four (c.delay, k), depthNow = Read::four (c.depth, k);

            for (int j = 0; j < numTapLanes; ++j)
            {
                const F4 base = delayNow * splat (lanesNow.delayScale[static_cast<size_t> (j)]);
                const F4 sweep = max4 (splat (0.0f), min4 (depthNow, splat (sweepLimit) * (base - splat (tapGuardSamples))));
                F4 d;
                if (lags && j == 1)
                {
                    // The lagging tap: its own phase, (offset + phase) + spread x lag.
                    const F4 lag = Read::four (c.spread, k) * stereoOffset;
                    const D2 q01 = tapOffset[j] + p01 + widen (lag), q23 = tapOffset[j] + p23 + widen (highToLow (lag));
                    const F4 q = toFloat (wrapOnce (q01), wrapOnce (q23));
                    d = base + (sweepKind == Sweep::triangle ? triangle4 (q) : sinCycles4 (q)) * sweep;
                }
                else if constexpr (dual)
                {
                    const F4 slow = sinA * tapCos[j] + cosA * tapSin[j];
                    const F4 fast = sinB * tapCos[j] + cosB * tapSin[j];
                    d = base + slow * sweep * slowShare + fast * sweep * fastShare;
                }
                else if constexpr (sweepKind == Sweep::sine)
                {
                    d = base + (sinA * tapCos[j] + cosA * tapSin[j]) * sweep;
                }
                else
                {
                    d = base + triangle4 (toFloat (wrapOnce (tapOffset[j] + p01), wrapOnce (tapOffset[j] + p23))) * sweep;
                }
                d = min4 (max4 (d, minDelay), maxDelayV);
                store4 (lastTaps[j], d);
                shortest = min4 (shortest, d);

                const I4 whole = truncateToInt (d);
                const F4 t = d - toFloat (whole);
                storeInts (&firstSample[j][m], (sampleOffset - whole) & maskV);

                F4 we, wc, wb, wa;
                catmullRomWeights (t, we, wc, wb, wa);
                const F4 older01 = interleaveLow (we, wc), older23 = interleaveHigh (we, wc);
                const F4 newer01 = interleaveLow (wb, wa), newer23 = interleaveHigh (wb, wa);
                store4 (weights[j][m], interleaveLow (older01, older01));
                store4 (weights[j][m] + 4, interleaveLow (newer01, newer01));
                store4 (weights[j][m + 1], interleaveHigh (older01, older01));
                store4 (weights[j][m + 1] + 4, interleaveHigh (newer01, newer01));
                store4 (weights[j][m + 2], interleaveLow (older23, older23));
                store4 (weights[j][m + 2] + 4, interleaveLow (newer23, newer23));
                store4 (weights[j][m + 3], interleaveHigh (older23, older23));
                store4 (weights[j][m + 3] + 4, interleaveHigh (newer23, newer23));
            }
            sampleOffset = sampleOffset + splatInt (4);
        }
        // A sample reads the line no nearer than (int) tap - 1 samples back.
        const int independent = std::max (1, static_cast<int> (minLane (shortest)) - 1);

        interleavePairs (inLeft, inRight, input, n);

        for (int from = 0; from < n;)
        {
            const int to = std::min (n, from + independent);

            // Voice sums: each tap reads four frames, both channels at once.
            const auto readFrames = [&] (int j, int m, F4 gain) {
                const float* frames = line.data + 2 * firstSample[j][m];
                return (load4 (frames) * load4 (weights[j][m]) + load4 (frames + 4) * load4 (weights[j][m] + 4)) * gain;
            };
            const auto sumTaps = [&] (auto lanesUsed, int m) {
                constexpr int used = decltype (lanesUsed)::value;
                F4 gains[used];
                for (int j = 0; j < used; ++j)
                    gains[j] = varying ? gainOf (j, splat (c.spread[start + m])) : tapGain[j];
                F4 sum = readFrames (0, m, gains[0]);
                for (int j = 1; j < used; ++j)
                    sum = sum + readFrames (j, m, gains[j]);
                return sum;
            };
            const auto voiceSum = [&] (int m) {
                F4 sum;
                if (numTapLanes == 2)
                    sum = sumTaps (std::integral_constant<int, 2>{}, m);
                else if (numTapLanes == 3)
                    sum = sumTaps (std::integral_constant<int, 3>{}, m);
                else
                    sum = sumTaps (std::integral_constant<int, 4>{}, m);
                F4 y = keepLow2 (sum + highToLow (sum));
                const float noiseNow = Read::at (c.noise, start + m);
                if (colour && noiseNow > 0.0f)
                    y = y + splat (noiseNow) * hiss.next();
                return y;
            };

            // What is heard, and what is fed back: through a layout change the loop fades
            // with the output, so the jump at the bottom of the fade is never written into
            // the delay line. The limiter holds the loop even at full feedback with drive.
            // Returns the DC-blocked write, the input of the write filter.
            const auto feedForward = [&] (int m, F4 y, F4 darkenedNow) {
                const int k = start + m;
                if (colour)
                    y = flushBelow4 (Read::at (c.toneOn, k) > 0.0f ? keepLow2 (darkenedNow) : y, flushThreshold);
                store2 (&heard[2 * m], y);
                const F4 in = load2 (&input[2 * m]);
                const F4 w = fedBack ? flushBelow4 (softLimit4 (y * splat (Read::at (c.fade, k)) * splat (Read::at (c.feedback, k)), feedbackThreshold, feedbackCeiling), flushThreshold) + in
                                      : in;
                store2 (&written[2 * m], w);
                const F4 b = w - dcX1 + dcR * dcY1;
                dcX1 = w;
                dcY1 = b;
                store2 (&blocked[2 * m], b);
                return b;
            };
            const auto coefficients = [&] (int m, F4& a1, F4& a2, F4& a3) {
                a1 = splat (Read::at (c.a1, start + m));
                a2 = splat (Read::at (c.a2, start + m));
                a3 = splat (Read::at (c.a3, start + m));
            };

            // The colour filters and the DC blocker run in every mode, heard or not, so that
            // a change into a colour mode finds them settled on the signal instead of starting
            // from rest (their step response would be written into the delay line and heard
            // one delay later, after the fade has already opened again). The write filter of
            // one sample runs alongside the read filter of the next (with its own coefficients).
            F4 a1, a2, a3;
            int m = from;
            coefficients (m, a1, a2, a3);
            F4 y = voiceSum (m);
            F4 pending = feedForward (m, y, toneFilters.process (y, a1, a2, a3, flushThreshold, readLanes));
            F4 pendingA1 = a1, pendingA2 = a2, pendingA3 = a3;
            for (++m; m < to; ++m)
            {
                y = voiceSum (m);
                if constexpr (varying)
                {
                    coefficients (m, a1, a2, a3);
                    const F4 both = toneFilters.process (joinLowHalves (y, pending), joinLowHalves (a1, pendingA1), joinLowHalves (a2, pendingA2),
                                                         joinLowHalves (a3, pendingA3), flushThreshold);
                    pendingA1 = a1;
                    pendingA2 = a2;
                    pendingA3 = a3;
                    storeHigh2 (&darkenedBlocked[2 * (m - 1)], both);
                    pending = feedForward (m, y, both);
                }
                else
                {
                    const F4 both = toneFilters.process (joinLowHalves (y, pending), a1, a2, a3, flushThreshold);
                    storeHigh2 (&darkenedBlocked[2 * (m - 1)], both);
                    pending = feedForward (m, y, both);
                }
            }
            storeHigh2 (&darkenedBlocked[2 * (to - 1)],
                        toneFilters.process (joinLowHalves (splat (0.0f), pending), pendingA1, pendingA2, pendingA3, flushThreshold, writeLanes));

            if (writesColour)
            {
                const bool toneHeard = c.toneOn[0] > 0.0f, blends = c.writeColour[0] < 1.0f;
                const auto colourWrite = [&] (int k, F4 w, F4 b, F4 dark) {
                    F4 coloured;
                    if constexpr (varying)
                        coloured = select (greater (Read::pairs (c.toneOn, k), splat (0.0f)), dark, b);
                    else
                        coloured = toneHeard ? dark : b;
                    if (driven)
                    {
                        // With no drive this adds an exact zero.
                        const F4 shaped = (tanh4 (Read::pairs (c.driveGain, k) * coloured + Read::pairs (c.driveBias, k)) - Read::pairs (c.driveTanhBias, k))
                                          / Read::pairs (c.driveDenominator, k);
                        coloured = coloured + (shaped - coloured) * Read::pairs (c.drive, k);
                    }
                    coloured = flushBelow4 (coloured, flushThreshold);
                    // Switching the colour of what is written in or out at once would leave a
                    // step in the delay line, heard one delay later: it crosses over while the
                    // fade opens.
                    const F4 share = Read::pairs (c.writeColour, k);
                    const F4 blend = w + (coloured - w) * share;
                    if constexpr (varying)
                        return select (atLeast (share, splat (1.0f)), coloured, select (greater (share, splat (0.0f)), blend, w));
                    else
                        return blends ? blend : coloured; // a settled share is above 0 here

                };
                for (m = from; m + 2 <= to; m += 2)
                    store4 (&written[2 * m], colourWrite (start + m, load4 (&written[2 * m]), load4 (&blocked[2 * m]), load4 (&darkenedBlocked[2 * m])));
                if (m < to)
                    store2 (&written[2 * m], colourWrite (start + m, load2 (&written[2 * m]), load2 (&blocked[2 * m]), load2 (&darkenedBlocked[2 * m])));
            }

            line.push (&written[2 * from], to - from);
            from = to;
        }

        writeFadedWidth<varying, true> (heard, c.fade, c.width, start, fading, widthMoves, inLeft, inRight, n);
    }

    lines.finish (line);
    mainPhase = phase1;
    slowPhase = phase2;
    fastPhase = phase3;
    noiseSources[0].seed = hiss.left();
    noiseSources[1].seed = hiss.right();

    alignas (16) float values[4];
    store4 (values, toneFilters.ic1);
    states.postIc1 = {values[0], values[1]};
    states.preIc1 = {values[2], values[3]};
    store4 (values, toneFilters.ic2);
    states.postIc2 = {values[0], values[1]};
    states.preIc2 = {values[2], values[3]};
    store4 (values, dcX1);
    states.dcX1 = {values[0], values[1]};
    store4 (values, dcY1);
    states.dcY1 = {values[0], values[1]};

    if (lastChunk > 0)
    {
        const int m = (lastChunk - 1) & 3;
        if (single)
        {
            tapDelays[0][0] = lastTaps[0][m];
            tapDelays[1][0] = lastTaps[1][m];
        }
        else
        {
            for (int v = 0; v < numTapLanes; ++v)
                tapDelays[0][static_cast<size_t> (v)] = tapDelays[1][static_cast<size_t> (v)] = lastTaps[v][m];
        }
    }
}

template <bool varying>
void ChorusEngine::runWith (const Control& c, float* left, float* right, int numSamples) noexcept
{
    if (layout.dualLfo)
        run<Sweep::dual, varying> (c, left, right, numSamples);
    else if (layout.triangle)
        run<Sweep::triangle, varying> (c, left, right, numSamples);
    else
        run<Sweep::sine, varying> (c, left, right, numSamples);
}

void ChorusEngine::flushBlockStates() noexcept
{
    for (auto* s : {&states.postIc1, &states.postIc2, &states.preIc1, &states.preIc2, &states.dcX1, &states.dcY1})
        for (auto& x : *s)
            x = flushBelow (x, flushThreshold);
}

void ChorusEngine::process (float* left, float* right, int numSamples)
{
    if (!prepared)
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    const float rate = clampValue (params.rate, minRateHz, maxRateHz);
    const double mainRate = rate;
    const double slowRate = slowRateRatio * rate;
    const double fastRate = shimmerRateHz * std::sqrt (rate / shimmerReferenceRateHz);
    const double fs = sampleRate;
    mainIncrement = mainRate / fs;
    slowIncrement = slowRate / fs;
    fastIncrement = fastRate / fs;
    const int code = chorusModeCode (params);

    Control control;
    for (int i = 0; i < numSamples;)
    {
        if (settled (code))
        {
            // Nothing moves but the LFOs and the signal: one control record for the rest.
            const int remaining = numSamples - i;
            record (control, 0);
            runWith<false> (control, left + i, right + i, remaining);

            skipSchedule (toneCountdown, remaining, toneUpdateInterval);
            break;
        }

        // Sample by sample through the fade and the smoothers, as far as the chunk reaches,
        // the values settle or the layout changes (which must begin a chunk of its own).
        int count = 0;
        while (count < chunkSamples && i + count < numSamples && (count == 0 || !(switchesLayout (code) || settled (code))))
        {
            stepFade (code);
            stepSmoothers();
            if (--toneCountdown <= 0)
                updateToneFilters();
            record (control, count++);
        }
        control.repeatLast (count);
        runWith<true> (control, left + i, right + i, count);
        i += count;
    }

    flushBlockStates();
}

} // namespace wavecask
