#include "FlangerEngine.h"

#include "ControlChunk.h"
#include "DelayLine.h"
#include "Lanes4.h"
#include "MathConstants.h"
#include "SmoothRandomTrack.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace wavecask
{

using namespace lanes4;

namespace
{
constexpr double maxDelaySeconds = 0.08;
constexpr int delayLineHeadroom = 16; // beyond maxDelay, for the interpolation taps
constexpr double glideSeconds = 0.02;
constexpr double lfoGlideSeconds = 0.003;
constexpr double modeFadeSeconds = 0.005;
constexpr int retuneIntervalSamples = 16;

constexpr float minRateHz = 0.02f;
constexpr float maxRateHz = 10.0f;
constexpr float minManualMs = 0.1f;
constexpr float maxManualMs = 15.0f;
constexpr float maxFeedback = 0.98f;
constexpr float maxWidth = 2.0f;

// The read head never comes closer than two samples to the write head, and between
// samples it moves by less than one sample so the sweep cannot zip.
constexpr float minDelaySamples = 2.0f;
constexpr float maxSlewSamples = 0.9f;

constexpr float sweepOctaves = 1.5f;          // BBD and Digital sweep +-1.5 octaves of delay
constexpr float barberpoleSpanOctaves = 3.0f; // each barberpole tap falls (or rises) through 3 octaves
constexpr int barberpoleTaps = 3;

constexpr float biquadLowestHz = 2000.0f;
constexpr float biquadSpanOctaves = 2.807355f; // log2 (14000 / 2000)
constexpr double butterworthQ = 0.7071;
constexpr float onePoleLowestHz = 700.0f;
constexpr float onePoleSpanOctaves = 4.8f;
constexpr float toneBypassFrom = 0.999f;

constexpr float loopLimitThreshold = 1.2f;
constexpr float loopLimitCeiling = 2.5f;
constexpr float driveGainSpan = 3.0f; // tanh gain 1..4 over the drive range
constexpr float stateFloor = 1.0e-20f;

constexpr std::uint32_t leftRandomSeed = 20903u;
constexpr std::uint32_t rightRandomSeed = 40503u;

constexpr int chunkSamples = 64;
constexpr int maxTapLanes = 2 * barberpoleTaps;

// Catmull-Rom (DelayLine::readCubic) as weights of the four samples read, oldest first,
// for four samples at once, scaled, stored one sample after the other.
inline void storeTapWeights (float (*out)[4], F4 t, F4 scale) noexcept
{
    F4 we, wc, wb, wa;
    catmullRomWeights (t, we, wc, wb, wa);
    we = we * scale;
    wc = wc * scale;
    wb = wb * scale;
    wa = wa * scale;
    transpose (we, wc, wb, wa);
    store4 (out[0], we);
    store4 (out[1], wc);
    store4 (out[2], wb);
    store4 (out[3], wa);
}
} // namespace

//==============================================================================
struct FlangerEngine::Control
{
    // Per sample, and a group of four past the last (copies of it), for four-lane reads.
    static constexpr int length = chunkSamples + 4;
    alignas (16) float depth[length];
    alignas (16) float loopGain[length];   // feedback, or its magnitude in "Barberpole"
    alignas (16) float fixedScale[length]; // the Tape fixed tap's weight in the mix
    alignas (16) float drive[length];
    alignas (16) float driveGain[length];
    alignas (16) float stereo[length];
    alignas (16) float width[length];
    alignas (16) float manualDelay[length]; // samples
    alignas (16) float fade[length];
    alignas (16) float inputFade[length];
    alignas (16) float b0[length], b1[length], b2[length], a1[length], a2[length];
    alignas (16) float onePolePole[length];
    alignas (16) double barberpoleIncrement[length];
    bool toneBypass[length];

    // The first values only: what a settled chunk reads, in a record of its own so that
    // nothing written to the lines can be taken to change them.
    void copyFirst (const Control& from) noexcept
    {
        depth[0] = from.depth[0];
        loopGain[0] = from.loopGain[0];
        fixedScale[0] = from.fixedScale[0];
        drive[0] = from.drive[0];
        driveGain[0] = from.driveGain[0];
        stereo[0] = from.stereo[0];
        width[0] = from.width[0];
        manualDelay[0] = from.manualDelay[0];
        fade[0] = from.fade[0];
        inputFade[0] = from.inputFade[0];
        b0[0] = from.b0[0];
        b1[0] = from.b1[0];
        b2[0] = from.b2[0];
        a1[0] = from.a1[0];
        a2[0] = from.a2[0];
        onePolePole[0] = from.onePolePole[0];
        barberpoleIncrement[0] = from.barberpoleIncrement[0];
        toneBypass[0] = from.toneBypass[0];
    }

    void repeatLast (int count) noexcept
    {
        for (auto* values : { depth, loopGain, fixedScale, drive, driveGain, stereo, width, manualDelay, fade, inputFade, b0, b1, b2, a1, a2, onePolePole })
            wavecask::repeatLast (values, count, length);
        wavecask::repeatLast (barberpoleIncrement, count, length);
    }
};

void FlangerEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    samplesPerMs = static_cast<float> (sampleRate / 1000.0);
    maxDelay = static_cast<float> (maxDelaySeconds * sampleRate);

    lines.prepare (static_cast<int> (maxDelay) + delayLineHeadroom);

    smoothingCoefficient = smoothingPole (glideSeconds, sampleRate);
    lfoSmoothingCoefficient = smoothingPole (lfoGlideSeconds, sampleRate);
    fadeStep = static_cast<float> (1.0 / (modeFadeSeconds * sampleRate));

    reset();
    updateTargets();
    jumpSmoothersToTargets();

    activeMode = mode;
    fade = 1.0f;
    inputFade = 1.0f;
    skipSlewLimit = true;
    retuneCountdown = 0;
    retuneToneFilters();
}

void FlangerEngine::reset()
{
    lines.clear();
    for (auto& channel : channels)
    {
        channel.biquad.clear();
        channel.onePoleState = 0.0f;
        channel.lfoSmoothed = 0.0f;
    }

    lfoPhase = 0.0;
    randomLeft.restart (leftRandomSeed);
    randomRight.restart (rightRandomSeed);
    barberpolePhase = 0.0;
    skipSlewLimit = true;
}

void FlangerEngine::setParams (const FlangerParams& newParams)
{
    params = newParams;
    updateTargets();
}

void FlangerEngine::updateTargets() noexcept
{
    mode = clampValue (params.mode, static_cast<int> (tapeMode), static_cast<int> (barberpoleMode));
    rate = clampValue (params.rate, minRateHz, maxRateHz);

    const auto requested = static_cast<LfoShape> (params.shape);
    shape = (requested == LfoShape::Sine || requested == LfoShape::Random) ? requested : LfoShape::Triangle;

    const float clampedFeedback = clampValue (params.feedback, -maxFeedback, maxFeedback);
    manualMs.target = clampValue (params.manualMs, minManualMs, maxManualMs);
    depth.target = clampValue (params.depth, 0.0f, 1.0f);
    feedback.target = clampedFeedback;
    tone.target = clampValue (params.tone, 0.0f, 1.0f);
    drive.target = clampValue (params.drive, 0.0f, 1.0f);
    stereo.target = clampValue (params.stereo, 0.0f, 1.0f);
    width.target = clampValue (params.width, 0.0f, maxWidth);
    feedbackSign.target = clampedFeedback < 0.0f ? -1.0f : 1.0f;
}

void FlangerEngine::jumpSmoothersToTargets() noexcept
{
    for (auto* s : { &manualMs, &depth, &feedback, &tone, &drive, &stereo, &width, &feedbackSign })
        s->jumpToTarget();
}

void FlangerEngine::stepSmoothers() noexcept
{
    for (auto* s : { &manualMs, &depth, &feedback, &tone, &drive, &stereo, &width, &feedbackSign })
        stepUnlessSettled (*s, smoothingCoefficient, SnapRule::relative);
}

void FlangerEngine::stepModeFade() noexcept
{
    if (mode != activeMode)
    {
        fade -= fadeStep;
        if (fade <= 0.0f)
        {
            // Switch at the bottom of the fade with empty lines, so nothing of the old
            // mode's comb rings on in the new one.
            activeMode = mode;
            fade = 0.0f;
            inputFade = 0.0f;
            clearLinesAndFilters();
            skipSlewLimit = true;
        }
        else
        {
            // The line input follows the output fade down too: if the mode flips back
            // mid-fade, the fade-in then starts from where it is without a step.
            inputFade = fade;
        }
    }
    else if (fade < 1.0f)
    {
        fade = std::min (1.0f, fade + fadeStep);
        inputFade = fade;
    }
}

void FlangerEngine::clearLinesAndFilters() noexcept
{
    lines.clear();
    for (auto& channel : channels)
    {
        channel.biquad.clear();
        channel.onePoleState = 0.0f;
    }
}

void FlangerEngine::retuneToneFilters() noexcept
{
    const float t = tone.value;
    biquadCoeffs = designLowOrHighPass (biquadLowestHz * std::exp2 (biquadSpanOctaves * t), sampleRate, butterworthQ, true);
    const double onePoleHz = onePoleLowestHz * std::exp2 (onePoleSpanOctaves * t);
    onePolePole = static_cast<float> (std::exp (-twoPiDouble * onePoleHz / sampleRate));
    toneBypass = t >= toneBypassFrom;
    filterTone = t;
}

// True when a sample of fade, smoothing and retuning would change nothing: then the rest
// of the block runs with everything they feed held fixed.
bool FlangerEngine::settled() const noexcept
{
    if (mode != activeMode || fade != 1.0f || inputFade != 1.0f)
        return false;
    for (const auto* s : { &manualMs, &depth, &feedback, &tone, &drive, &stereo, &width, &feedbackSign })
        if (! s->settled())
            return false;
    return filterTone == tone.value;
}

// True when this sample's fade step reaches the bottom and switches the mode.
bool FlangerEngine::switchesMode() const noexcept { return mode != activeMode && fade - fadeStep <= 0.0f; }

void FlangerEngine::record (Control& c, int m) const noexcept
{
    c.depth[m] = depth.value;
    // The sign of feedback sets the barberpole direction; its loop takes the magnitude.
    c.loopGain[m] = activeMode == barberpoleMode ? std::abs (feedback.value) : feedback.value;
    c.fixedScale[m] = 0.5f * feedbackSign.value;
    c.drive[m] = drive.value;
    c.driveGain[m] = driveGainSpan * drive.value + 1.0f;
    c.stereo[m] = stereo.value;
    c.width[m] = width.value;
    c.manualDelay[m] = std::max (samplesPerMs * manualMs.value, minDelaySamples);
    c.fade[m] = fade;
    c.inputFade[m] = inputFade;
    c.b0[m] = biquadCoeffs.b0;
    c.b1[m] = biquadCoeffs.b1;
    c.b2[m] = biquadCoeffs.b2;
    c.a1[m] = biquadCoeffs.a1;
    c.a2[m] = biquadCoeffs.a2;
    c.onePolePole[m] = onePolePole;
    c.toneBypass[m] = toneBypass;
    const double direction = feedback.value >= 0.0f ? 1.0 : -1.0;
    c.barberpoleIncrement[m] = direction * rate / sampleRate;
}

// The samples of a sub-block no longer than the shortest tap (less one) do not read each
// other's writes, so everything except the filter recursions, the LFO glide and the slew
// limit runs on four lanes at a time, stage by stage, each doing per sample exactly what
// the sample-by-sample order would. With varying, the control values are per sample;
// otherwise the first holds throughout.
template <int modeKind, bool varying>
void FlangerEngine::run (const Control& shared, float* left, float* right, int numSamples) noexcept
{
    // A settled chunk reads its values from a record of its own, which nothing written
    // to the lines can be taken to change, so they stay in registers.
    Control held;
    if constexpr (! varying)
        held.copyFirst (shared);
    const Control& c = varying ? shared : held;

    using Read = ControlReads<varying>;
    constexpr bool tape = modeKind == tapeMode;
    constexpr bool bbd = modeKind == bbdMode;
    constexpr bool barberpole = modeKind == barberpoleMode;
    constexpr int numTapLanes = barberpole ? maxTapLanes : (tape ? 3 : 2);

    auto line = lines.run();

    const auto sampleRateF = static_cast<float> (sampleRate);
    const double lfoIncrement = static_cast<double> (rate) / sampleRate;
    const bool randomShape = shape == LfoShape::Random, sineShape = shape == LfoShape::Sine;
    const F4 minDelay = splat (minDelaySamples), maxDelayV = splat (maxDelay);
    const float k3 = lfoSmoothingCoefficient;
    const bool driven = varying || c.drive[0] > 0.0f;
    const F4 tapeTapScale = splat (0.5f);

    F4 biquadZ1 = lanes2 (channels[0].biquad.z1, channels[1].biquad.z1);
    F4 biquadZ2 = lanes2 (channels[0].biquad.z2, channels[1].biquad.z2);
    F4 onePole = lanes2 (channels[0].onePoleState, channels[1].onePoleState);
    float smoothedLeft = channels[0].lfoSmoothed, smoothedRight = channels[1].lfoSmoothed;
    float slewLeft = channels[0].previousModulatedDelay, slewRight = channels[1].previousModulatedDelay;
    float slewFixed = channels[0].previousManualDelay;
    bool skip = skipSlewLimit;
    double phase = lfoPhase, barberpoleNow = barberpolePhase;

    // The right channel's LFO and barberpole offsets, for two samples from m.
    const auto stereoOffsets = [&] (int m) { return widen (varying ? load2 (c.stereo + m) : splat (c.stereo[0])); };

    alignas (16) double lfoPhases[chunkSamples];
    alignas (16) double barberpolePhases[chunkSamples];
    SmoothRandomTrack<chunkSamples> randomTracks[2];
    alignas (16) float lfoValues[2][chunkSamples];
    alignas (16) float delays[numTapLanes][chunkSamples];
    alignas (16) int firstFrame[numTapLanes][chunkSamples];
    alignas (16) float weights[numTapLanes][chunkSamples][4];
    alignas (16) float input[2 * chunkSamples]; // stereo pairs from here on
    alignas (16) float heard[2 * chunkSamples];
    alignas (16) float written[2 * chunkSamples];

    for (int start = 0; start < numSamples; start += chunkSamples)
    {
        const int n = std::min (chunkSamples, numSamples - start);
        const int n4 = (n + 3) & ~3;
        float* const inLeft = left + start;
        float* const inRight = right + start;

        // Phases and random sources; past the end the last values repeat. The LFO phase runs
        // with the Random shape too, so that Sine or Triangle pick up a running phase.
        for (int m = 0; m < n; ++m)
        {
            lfoPhases[m] = phase;
            phase += lfoIncrement;
            if (phase >= 1.0)
                phase -= 1.0;
            randomLeft.advance (rate, sampleRateF);
            randomRight.advance (rate, sampleRateF);
            if (randomShape)
            {
                randomTracks[0].record (randomLeft, m);
                randomTracks[1].record (randomRight, m);
            }
            if constexpr (barberpole)
            {
                barberpoleNow = wrapOnceEitherWay (barberpoleNow + Read::at (c.barberpoleIncrement, start + m));
                barberpolePhases[m] = barberpoleNow;
            }
        }
        for (int m = n; m < n4; ++m)
        {
            lfoPhases[m] = lfoPhases[n - 1];
            barberpolePhases[m] = barberpolePhases[n - 1];
        }
        if (randomShape)
            for (auto& track : randomTracks)
                track.repeatLast (n, n4);

        // Sweep LFO values, by shape.
        for (int m = 0; m < n4; m += 4)
        {
            F4 l, r;
            if (randomShape)
            {
                l = randomTracks[0].output (m);
                const F4 other = randomTracks[1].output (m);
                // The right sweep leaves the left one as stereo rises and is its own from 50 % on.
                r = l + (other - l) * min4 (splat (2.0f) * Read::four (c.stereo, start + m), splat (1.0f));
            }
            else
            {
                const D2 p01 = loadD (&lfoPhases[m]), p23 = loadD (&lfoPhases[m + 2]);
                const F4 pl = toFloat (p01, p23);
                const F4 pr = toFloat (wrapOnce (p01 + stereoOffsets (start + m)), wrapOnce (p23 + stereoOffsets (start + m + 2)));
                l = sineShape ? sinCycles4 (pl) : triangle4 (pl);
                r = sineShape ? sinCycles4 (pr) : triangle4 (pr);
            }
            store4 (&lfoValues[0][m], l);
            store4 (&lfoValues[1][m], r);
        }
        // The LFO glide.
        for (int m = 0; m < n; ++m)
        {
            const float l = lfoValues[0][m], r = lfoValues[1][m];
            smoothedLeft = l + (smoothedLeft - l) * k3;
            smoothedRight = r + (smoothedRight - r) * k3;
            lfoValues[0][m] = smoothedLeft;
            lfoValues[1][m] = smoothedRight;
        }
        for (int m = n; m < n4; ++m)
        {
            lfoValues[0][m] = lfoValues[0][n - 1];
            lfoValues[1][m] = lfoValues[1][n - 1];
        }

        // Delays.
        if constexpr (barberpole)
        {
            // Tap t of a channel sits t/3 of a cycle after its first tap, so all three come
            // from one exp2 and one sine and cosine: 2^((0.5 - q) span) is the first tap's
            // value times 2^(-t span / 3), times 2^span where the tap has wrapped, and its
            // window's cos(2 pi q) follows by angle addition.
            constexpr float tapCos[barberpoleTaps] = {1.0f, -0.5f, -0.5f};
            constexpr float tapSin[barberpoleTaps] = {0.0f, 0.866025404f, -0.866025404f};
            for (int m = 0; m < n4; m += 4)
            {
                const F4 barberpoleSpan = splat (barberpoleSpanOctaves) * Read::four (c.depth, start + m);
                const F4 tapFactor[barberpoleTaps] = {splat (1.0f), exp2Fast4 (splat (0.0f) - barberpoleSpan * splat (1.0f / 3.0f)),
                                                      exp2Fast4 (splat (0.0f) - barberpoleSpan * splat (2.0f / 3.0f))};
                const F4 wrapFactor = exp2Fast4 (barberpoleSpan);
                const F4 manual = Read::four (c.manualDelay, start + m);
                const D2 p01 = loadD (&barberpolePhases[m]), p23 = loadD (&barberpolePhases[m + 2]);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const F4 first = ch == 0 ? toFloat (p01, p23) : toFloat (wrapOnce (p01 + stereoOffsets (start + m)), wrapOnce (p23 + stereoOffsets (start + m + 2)));
                    const F4 firstDelay = exp2Fast4 ((splat (0.5f) - first) * barberpoleSpan) * manual;
                    const F4 sine = sinCycles4 (first), cosine = cosCycles4 (first);
                    for (int t = 0; t < barberpoleTaps; ++t)
                    {
                        const int j = ch * barberpoleTaps + t;
                        const F4 wrapped = t == 0 ? splat (0.0f) : atLeast (first + splat (static_cast<float> (t) / barberpoleTaps), splat (1.0f));
                        const F4 d = firstDelay * tapFactor[t] * select (wrapped, wrapFactor, splat (1.0f));
                        store4 (&delays[j][m], min4 (max4 (d, minDelay), maxDelayV));
                        // Each tap is faded in and out with a raised cosine over its cycle,
                        // silent where its delay wraps from one end of the span to the other;
                        // the three windows sum to 1.
                        const F4 cosQ = cosine * splat (tapCos[t]) - sine * splat (tapSin[t]);
                        store4 (&weights[j][m][0], (splat (1.0f) - cosQ) / splat (static_cast<float> (barberpoleTaps)));
                    }
                }
            }
        }
        else
        {
            for (int m = 0; m < n4; m += 4)
            {
                const F4 depthV = Read::four (c.depth, start + m), manual = Read::four (c.manualDelay, start + m);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const F4 s = load4 (&lfoValues[ch][m]);
                    const F4 target = tape ? (s * depthV + splat (1.0f)) * manual : exp2Fast4 (splat (sweepOctaves) * depthV * s) * manual;
                    store4 (&delays[ch][m], min4 (max4 (target, minDelay), maxDelayV));
                }
            }
            // The slew limit, sample by sample; the first sample after a reset jumps. Where no
            // step of the chunk reaches the limit, it changes nothing.
            bool withinLimit = ! skip && (! tape || (! varying && slewFixed == c.manualDelay[0]));
            for (int ch = 0; ch < 2 && withinLimit; ++ch)
            {
                const float* d = delays[ch];
                F4 outside = splat (0.0f);
                for (int m = 0; m < n4; m += 4)
                {
                    const F4 now = load4 (d + m);
                    const F4 before = m == 0 ? lanes (ch == 0 ? slewLeft : slewRight, d[0], d[1], d[2]) : load4 (d + m - 1);
                    outside = orBits (outside, orBits (less (now, before - splat (maxSlewSamples)), greater (now, before + splat (maxSlewSamples))));
                }
                withinLimit = ! anyLane (outside);
            }
            if (withinLimit)
            {
                slewLeft = delays[0][n - 1];
                slewRight = delays[1][n - 1];
                if constexpr (tape)
                    std::fill (delays[2], delays[2] + n, slewFixed);
            }
            for (int m = 0; m < n && ! withinLimit; ++m)
            {
                const float l = delays[0][m], r = delays[1][m];
                if (skip)
                {
                    slewLeft = l;
                    slewRight = r;
                    if constexpr (tape)
                        slewFixed = Read::at (c.manualDelay, start + m);
                    skip = false;
                }
                else
                {
                    slewLeft = clampValue (l, slewLeft - maxSlewSamples, slewLeft + maxSlewSamples);
                    slewRight = clampValue (r, slewRight - maxSlewSamples, slewRight + maxSlewSamples);
                    if constexpr (tape)
                        slewFixed = clampValue (Read::at (c.manualDelay, start + m), slewFixed - maxSlewSamples, slewFixed + maxSlewSamples);
                }
                delays[0][m] = slewLeft;
                delays[1][m] = slewRight;
                if constexpr (tape)
                    delays[2][m] = slewFixed;
            }
            for (int m = n; m < n4; ++m)
                for (auto& d : delays)
                    d[m] = d[n - 1];
        }
        skip = false;

        // Read positions and weights, four samples at a time.
        F4 shortest = maxDelayV;
        I4 frameOffset = splatInt (line.writeIndex - 2) + lanesInt (0, 1, 2, 3);
        const I4 maskV = splatInt (line.mask);
        for (int m = 0; m < n4; m += 4)
        {
            for (int j = 0; j < numTapLanes; ++j)
            {
                const F4 d = load4 (&delays[j][m]);
                shortest = min4 (shortest, d);
                const I4 whole = truncateToInt (d);
                storeInts (&firstFrame[j][m], (frameOffset - whole) & maskV);
                // A barberpole tap lane holds its window where its weights go.
                const F4 scale = barberpole ? load4 (&weights[j][m][0]) : (tape ? (j == 2 ? Read::four (c.fixedScale, start + m) : tapeTapScale) : splat (1.0f));
                storeTapWeights (&weights[j][m], d - toFloat (whole), scale);
            }
            frameOffset = frameOffset + splatInt (4);
        }
        // A sample reads the line no nearer than (int) tap - 1 samples back.
        const int independent = std::max (1, static_cast<int> (minLane (shortest)) - 1);

        interleavePairs (inLeft, inRight, input, n);

        for (int from = 0; from < n;)
        {
            const int to = std::min (n, from + independent);

            // Taps and the loop filter, lane 0 left and lane 1 right.
            int m = from;
            for (; m < to; ++m)
            {
                // Lanes 0 .. 2 (barberpole) or 0 (otherwise) read the left line, the rest the
                // right; the fixed Tape tap (lane 2) reads both.
                constexpr int leftLanes = barberpole ? barberpoleTaps : 1;
                F4 sumLeft = load4 (line.left() + firstFrame[0][m]) * load4 (weights[0][m]);
                for (int j = 1; j < leftLanes; ++j)
                    sumLeft = sumLeft + load4 (line.left() + firstFrame[j][m]) * load4 (weights[j][m]);
                F4 sumRight = load4 (line.right() + firstFrame[leftLanes][m]) * load4 (weights[leftLanes][m]);
                for (int j = leftLanes + 1; j < (barberpole ? numTapLanes : 2); ++j)
                    sumRight = sumRight + load4 (line.right() + firstFrame[j][m]) * load4 (weights[j][m]);
                if constexpr (tape)
                {
                    sumLeft = sumLeft + load4 (line.left() + firstFrame[2][m]) * load4 (weights[2][m]);
                    sumRight = sumRight + load4 (line.right() + firstFrame[2][m]) * load4 (weights[2][m]);
                }
                const F4 sums = interleaveLow (sumLeft, sumRight) + interleaveHigh (sumLeft, sumRight);
                const F4 out = keepLow2 (sums + highToLow (sums));
                const int k = start + m;
                F4 loop;
                if constexpr (bbd)
                {
                    const F4 b0 = splat (Read::at (c.b0, k)), b1 = splat (Read::at (c.b1, k)), b2 = splat (Read::at (c.b2, k));
                    const F4 a1 = splat (Read::at (c.a1, k)), a2 = splat (Read::at (c.a2, k));
                    // The bucket-brigade's anti-alias filter colours everything that leaves the
                    // line. Both states go to zero together, and only once both are below the
                    // floor: zeroing one on its own kicks the other, and inside the feedback loop
                    // those kicks keep a tiny limit cycle alive for ever.
                    const F4 y = b0 * out + biquadZ1;
                    biquadZ1 = b1 * out - a1 * y + biquadZ2;
                    biquadZ2 = b2 * out - a2 * y;
                    const F4 silent = andBits (less (abs4 (biquadZ1), splat (stateFloor)), less (abs4 (biquadZ2), splat (stateFloor)));
                    biquadZ1 = zeroWhere (silent, biquadZ1);
                    biquadZ2 = zeroWhere (silent, biquadZ2);
                    store2 (&heard[2 * m], y);
                    loop = y;
                }
                else
                {
                    // The one-pole keeps following the signal while bypassed, so leaving the
                    // bypass does not restart it from a stale value.
                    onePole = flushBelow4 (out + (onePole - out) * splat (Read::at (c.onePolePole, k)), stateFloor);
                    store2 (&heard[2 * m], out);
                    loop = Read::at (c.toneBypass, k) ? out : onePole;
                }
                store2 (&written[2 * m], loop);
            }

            // What goes back into the lines: limited, driven, floored.
            const auto shapeLoopInput = [&] (int k, F4 in, F4 loop) {
                F4 f = softLimit4 (in * Read::pairs (c.inputFade, k) + loop * Read::pairs (c.loopGain, k), loopLimitThreshold, loopLimitCeiling);
                if (driven)
                {
                    // With no drive this adds an exact zero.
                    const F4 g = Read::pairs (c.driveGain, k);
                    f = f + (tanh4 (g * f) / g - f) * Read::pairs (c.drive, k);
                }
                return flushBelow4 (f, stateFloor);
            };
            for (m = from; m + 2 <= to; m += 2)
                store4 (&written[2 * m], shapeLoopInput (start + m, load4 (&input[2 * m]), load4 (&written[2 * m])));
            if (m < to)
                store2 (&written[2 * m], shapeLoopInput (start + m, load2 (&input[2 * m]), load2 (&written[2 * m])));

            line.push (&written[2 * from], to - from);
            from = to;
        }

        // Output: width, then the mode-change fade.
        const bool widthMoves = varying || c.width[0] != 1.0f;
        const bool fading = varying || c.fade[0] != 1.0f;
        writeFadedWidth<varying, false> (heard, c.fade, c.width, start, fading, widthMoves, inLeft, inRight, n);
    }

    lines.finish (line);
    lfoPhase = phase;
    barberpolePhase = barberpoleNow;
    skipSlewLimit = skip;
    channels[0].lfoSmoothed = smoothedLeft;
    channels[1].lfoSmoothed = smoothedRight;
    if constexpr (! barberpole)
    {
        channels[0].previousModulatedDelay = slewLeft;
        channels[1].previousModulatedDelay = slewRight;
        if constexpr (tape)
            channels[0].previousManualDelay = channels[1].previousManualDelay = slewFixed;
    }
    alignas (16) float values[4];
    store4 (values, biquadZ1);
    channels[0].biquad.z1 = values[0];
    channels[1].biquad.z1 = values[1];
    store4 (values, biquadZ2);
    channels[0].biquad.z2 = values[0];
    channels[1].biquad.z2 = values[1];
    store4 (values, onePole);
    channels[0].onePoleState = values[0];
    channels[1].onePoleState = values[1];
}

template <bool varying>
void FlangerEngine::runActiveMode (const Control& c, float* left, float* right, int numSamples) noexcept
{
    switch (activeMode)
    {
        case tapeMode: run<tapeMode, varying> (c, left, right, numSamples); break;
        case bbdMode: run<bbdMode, varying> (c, left, right, numSamples); break;
        case digitalMode: run<digitalMode, varying> (c, left, right, numSamples); break;
        case barberpoleMode:
        default: run<barberpoleMode, varying> (c, left, right, numSamples); break;
    }
}

void FlangerEngine::process (float* left, float* right, int numSamples)
{
    Control control;
    for (int i = 0; i < numSamples;)
    {
        if (settled())
        {
            // Nothing moves but the LFOs and the signal: one control record for the rest.
            record (control, 0);
            runActiveMode<false> (control, left + i, right + i, numSamples - i);
            skipSchedule (retuneCountdown, numSamples - i, retuneIntervalSamples);
            break;
        }

        // Sample by sample through the smoothers, as far as the chunk reaches, the values
        // settle or the mode switches (which must begin a chunk of its own: the lines are
        // cleared before its first sample).
        int count = 0;
        while (count < chunkSamples && i + count < numSamples && (count == 0 || ! (switchesMode() || settled())))
        {
            stepModeFade();
            stepSmoothers();
            if (--retuneCountdown <= 0)
            {
                retuneCountdown = retuneIntervalSamples;
                retuneToneFilters();
            }
            record (control, count++);
        }
        control.repeatLast (count);
        runActiveMode<true> (control, left + i, right + i, count);
        i += count;
    }
}

} // namespace wavecask
