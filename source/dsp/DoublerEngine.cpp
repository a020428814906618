#include "DoublerEngine.h"

#include "FastMath.h"
#include "Lanes4.h"
#include "MathConstants.h"
#include "SmoothRandom.h"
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
    constexpr int microMode = 0;
    constexpr int tapeMode = 1;

    constexpr float maxDelaySeconds = 0.2f;
    constexpr int delayCapacityHeadroom = 16; // the delay line adds 8: room for the cubic taps
    // Half the "Micro" window: two taps 15 ms apart hide each other's jumps.
    constexpr float halfWindowSeconds = 0.015f;
    constexpr double smoothingSeconds = 0.02;
    constexpr float fadeSeconds = 0.005f;

    constexpr float maxDetuneCents = 50.0f;
    constexpr float maxDelayMs = 50.0f;
    constexpr float maxWidth = 2.0f;
    constexpr float centsPerOctave = 1200.0f;
    constexpr float msPerSecond = 1000.0f;

    // Cubic reads need two samples behind the write head.
    constexpr float minReadDelay = 2.0f;
    // Half a sample per sample: a jumping target bends the pitch by at most an octave
    // down or a fifth up while the head travels, instead of tearing the waveform.
    constexpr float readSlewSamples = 0.5f;

    // Below 2 cents the pair's window sweep is too slow to hide its crossfade, so the
    // steady centre tap takes over.
    constexpr float pairMixPerCent = 0.5f;

    constexpr float microWanderMs = 1.0f; // base wander depth at full mod
    constexpr float wowHalfDepthMs = 2.5f; // wow swings over 0..5 ms at full mod
    constexpr float flutterHalfDepthMs = 0.05f; // flutter over 0..0.1 ms
    constexpr float logRatioPerCent = 0.0005776227f; // ln 2 / 1200
    // Scales the detune wander so that, at its typical travel speed, the pitch bends by
    // about the set cents.
    constexpr float tapeWanderSpeed = 0.88f;

    constexpr int toneUpdateInterval = 16;
    constexpr float toneLowestHz = 1000.0f;
    constexpr float toneOctaves = 4.3f; // 1 kHz up to about 19.7 kHz
    constexpr float toneOpenFrom = 0.999f;

    constexpr float flushThreshold = 1.0e-20f;

    // The raised-cosine glide of a wander segment, 0.5 - 0.5 cos (pi p) for 0 <= p < 1, is
    // 0.5 + 0.5 sin (pi (p - 0.5)): the argument of sinPiSeries it needs.
    inline float riseArgument (float p) noexcept { return p - 0.5f; }

    inline float fromSine (float s) noexcept { return 0.5f + 0.5f * s; }

    // sinPiSeries of four arguments at once.
    inline void sinPiFour (float a, float b, float c, float d, float (&out)[4]) noexcept { store4 (out, sinPiSeries (lanes (a, b, c, d))); }

    // wrapOnceEitherWay (x - floor (x) for -1 <= x < 2), lane by lane.
    inline F4 wrapOnceEitherWay (F4 x) noexcept
    {
        const F4 one (1.0f);
        return select (atLeast (x, one), x - one, select (less (x, F4 (0.0f)), x + one, x));
    }

    // Half a sample per sample at most, or straight to the target when the heads may jump.
    inline F4 slewTowards (F4 position, F4 target, bool snap) noexcept
    {
        if (snap)
            return target;
        const F4 step (readSlewSamples);
        return select (greater (target - position, step), position + step,
                       select (less (target - position, F4 (-readSlewSamples)), position - step, target));
    }

    // The wander sources' seeds after reset and their rates (Hz), by lane: base, detune,
    // wow and flutter, left and right each.
    constexpr std::uint32_t wanderSeeds[8] = { 0x1357u, 0x2468u, 0xA5A5u, 0x5A5Au, 0x0F0Fu, 0xF0F0u, 0x3C3Cu, 0xC3C3u };
    // Left and right wander at slightly different rates so the two sides never move in step.
    constexpr float wanderRates[8] = { 0.6f, 0.7f, 0.4f, 0.452f, 0.15f, 0.15f, 4.0f, 4.0f };
} // namespace

//==============================================================================
DoublerEngine::TapView DoublerEngine::viewOf (const DelayLine& line) noexcept
{
    return { line.data(), line.writePosition() - 2, line.indexMask() };
}

inline void DoublerEngine::readFour (const TapView (&lines)[2], const float (&delaySamples)[4], int writesSince, float (&out)[4]) noexcept
{
    // Lanes 0 and 1 read the first line, 2 and 3 the second; both lines have one size.
    const int mask = lines[0].mask;
#if WAVECASK_SSE2
    const F4 d = load4 (delaySamples);
    const I4 whole = truncateToInt (d);
    const F4 t = d - toFloat (whole);
    const I4 bases = lanesInt (lines[0].oldest, lines[0].oldest, lines[1].oldest, lines[1].oldest);
    const I4 oldest = (bases - splatInt (writesSince) - whole) & splatInt (mask);
    alignas (16) int starts[4];
    storeInts (starts, oldest);
    const bool inOnePiece = ! anyLaneAbove (oldest, mask - 3);

    // One row of e, c, b, a per tap, transposed into one vector per tap role.
    F4 rows[4];
    for (int j = 0; j < 4; ++j)
    {
        const float* const data = lines[j >> 1].data;
        if (inOnePiece)
        {
            rows[j] = load4 (data + starts[j]);
        }
        else
        {
            const auto at = [&] (int tap) { return data[(starts[j] + tap) & mask]; };
            rows[j] = lanes (at (0), at (1), at (2), at (3));
        }
    }
    transpose (rows[0], rows[1], rows[2], rows[3]);
    store4 (out, catmullRom (rows[3], rows[2], rows[1], rows[0], t));
#else
    for (int j = 0; j < 4; ++j)
    {
        const int whole = static_cast<int> (delaySamples[j]);
        const float t = delaySamples[j] - static_cast<float> (whole);
        const TapView& line = lines[j >> 1];
        const int start = line.oldest - writesSince - whole;
        const auto at = [&] (int tap) { return line.data[(start + tap) & mask]; };
        out[j] = catmullRom (at (3), at (2), at (1), at (0), t);
    }
#endif
}

//==============================================================================
void DoublerEngine::WanderBank::restart (const std::uint32_t (&seeds)[lanes]) noexcept
{
    // Primed so that the first step starts a new segment from 0.
    for (int i = 0; i < lanes; ++i)
    {
        random[i].seed = seeds[i];
        previous[i] = target[i] = 0.0f;
        phase[i] = 1.0f;
        increment[i] = 0.0f;
    }
}

inline void DoublerEngine::WanderBank::advance (const float (&rates)[lanes], float sampleRateHz) noexcept
{
    const F4 low = loadAligned4 (phase) + loadAligned4 (increment);
    const F4 high = loadAligned4 (phase + 4) + loadAligned4 (increment + 4);
    storeAligned4 (phase, low);
    storeAligned4 (phase + 4, high);
    const F4 one (1.0f);
    if (anyLane (orBits (atLeast (low, one), atLeast (high, one))))
        for (int i = 0; i < lanes; ++i)
            if (phase[i] >= 1.0f)
                SmoothRandom::startSegment (previous[i], target[i], phase[i], increment[i], random[i], rates[i], sampleRateHz);
}

inline float DoublerEngine::WanderBank::value (int lane, float riseSine) const noexcept
{
    return previous[lane] + (target[lane] - previous[lane]) * fromSine (riseSine);
}

//==============================================================================
void DoublerEngine::prepare (double newSampleRate)
{
    sampleRate = static_cast<float> (newSampleRate);
    samplesPerMs = sampleRate / msPerSecond;
    maxDelay = maxDelaySeconds * sampleRate;
    window = 2.0f * std::round (halfWindowSeconds * sampleRate);
    halfWindow = 0.5f * window;
    smoothingPoleValue = smoothingPole (smoothingSeconds, newSampleRate);
    fadeStep = 1.0f / (fadeSeconds * sampleRate);
    tapeWanderSamplesPerCent = logRatioPerCent / tapeWanderSpeed * sampleRate;

    const int capacity = static_cast<int> (maxDelay) + delayCapacityHeadroom;
    for (auto& delay : delays)
        delay.prepare (capacity);

    reset();
    setParams (params);

    // Start exactly at the current settings: no glide when playback begins.
    for (auto* smoother : { &detune, &delayMs, &spread, &mod, &tone, &width })
        smoother->jumpToTarget();
    smoothersSettled = true;
    voice.currentMode = targetMode;
    voice.fade = 1.0f;
    voice.snapPositions = true;
    voice.toneCountdown = 0;
    toneComputedFor = -1.0f; // the rate may have changed
    updateMicroRatios (detune.value);
}

void DoublerEngine::reset()
{
    for (auto& delay : delays)
        delay.clear();
    for (int i = 0; i < 2; ++i)
    {
        voice.toneState[i] = 0.0f;
        voice.microPhase[i] = 0.0f;
    }
    voice.wander.restart (wanderSeeds);
    voice.snapPositions = true;
}

void DoublerEngine::setParams (const DoublerParams& newParams)
{
    params = newParams;
    setTargets();
    smoothersSettled = false;
}

void DoublerEngine::setTargets() noexcept
{
    targetMode = clampValue (params.mode, microMode, tapeMode);
    detune.target = clampValue (params.detuneCents, 0.0f, maxDetuneCents);
    delayMs.target = clampValue (params.delayMs, 0.0f, maxDelayMs);
    spread.target = clampValue (params.spread, 0.0f, 1.0f);
    mod.target = clampValue (params.mod, 0.0f, 1.0f);
    tone.target = clampValue (params.tone, 0.0f, 1.0f);
    width.target = clampValue (params.width, 0.0f, maxWidth);
}

// Steps the six smoothers; true once the step changed none of them.
inline bool DoublerEngine::stepSmoothers() noexcept
{
    bool unchanged = true;
    for (auto* smoother : { &detune, &delayMs, &spread, &mod, &tone, &width })
    {
        const float before = smoother->value;
        smoother->step (smoothingPoleValue, SnapRule::relative);
        unchanged = unchanged && smoother->value == before;
    }
    return unchanged;
}

inline DoublerEngine::Settings DoublerEngine::currentSettings() const noexcept
{
    return { detune.value, delayMs.value, spread.value, mod.value, tone.value, width.value };
}

// Each window tap's delay grows (left, pitch down) or shrinks (right, pitch up) by
// 1 - ratio samples per sample.
void DoublerEngine::updateMicroRatios (float detuneCents) noexcept
{
    ratioDetune = detuneCents;
    const float ratioLeft = std::exp2 (-ratioDetune / centsPerOctave);
    const float ratioRight = std::exp2 (ratioDetune / centsPerOctave);
    phaseIncrementLeft = (1.0f - ratioLeft) / window;
    phaseIncrementRight = (1.0f - ratioRight) / window;
}

// The block runs in stretches of up to maxRun samples, stage by stage: first the read
// positions and gains of every sample (they do not depend on the signal), then the inputs
// go into the delay lines, then the taps are read (each as it was before its own sample's
// write), then tone, width and fade. Short loops with independent iterations overlap in
// the processor where one long chain per sample would wait on itself; the arithmetic is
// the same, sample for sample.
template <bool smoothing>
void DoublerEngine::run (float* left, float* right, int numSamples) noexcept
{
    Voice v = voice;
    Settings s = currentSettings();
    const float k = samplesPerMs, limit = maxDelay;

    // What the later stages need of each sample.
    struct Plan
    {
        float taps[4];    // "Micro": the pair, left A and B, right A and B; "Tape ADT": left, left, right, right
        float centres[2]; // "Micro" centre taps, when the pair does not sound alone
        float weights[4]; // "Micro" crossfade weight of tap A (lanes 0 and 1)
        float wet[4];     // the taps' mix, before the tone (lanes 0 and 1)
        float pairMix;
        float fade, width, toneCoefficient;
        bool micro, toneBypass;
    };
    Plan plans[maxRun];

    // The channels' window phases and read positions side by side, left in lane 0, right
    // in lane 1 (the phases repeat in lanes 2 and 3).
    F4 phases = lanes (v.microPhase[0], v.microPhase[1], v.microPhase[0], v.microPhase[1]);
    F4 positions = lanes (v.readPosition[0], v.readPosition[1], 0.0f, 0.0f);
    F4 microIncrements = lanes (phaseIncrementLeft, phaseIncrementRight, phaseIncrementLeft, phaseIncrementRight);

    for (int start = 0; start < numSamples; start += maxRun)
    {
        const int n = std::min (maxRun, numSamples - start);

        for (int j = 0; j < n; ++j)
        {
            Plan& plan = plans[j];
            // Lanes 2 and 3 take part in the arithmetic too: keep them harmless.
            plan.weights[2] = plan.weights[3] = plan.wet[2] = plan.wet[3] = 0.0f;

            // A mode change fades the wet signal out, switches at silence (where the read
            // heads may jump to their new places) and fades back in.
            if (v.currentMode != targetMode)
            {
                v.fade -= fadeStep;
                if (v.fade <= 0.0f)
                {
                    v.fade = 0.0f;
                    v.currentMode = targetMode;
                    v.snapPositions = true;
                }
            }
            else if (v.fade < 1.0f)
            {
                v.fade = std::min (1.0f, v.fade + fadeStep);
            }

            if constexpr (smoothing)
            {
                if (! smoothersSettled)
                {
                    smoothersSettled = stepSmoothers();
                    s = currentSettings();
                }
            }

            if (--v.toneCountdown <= 0)
            {
                v.toneCountdown = toneUpdateInterval;
                if (s.tone != toneComputedFor)
                {
                    toneComputedFor = s.tone;
                    const float cutoffHz = toneLowestHz * std::exp2 (toneOctaves * s.tone);
                    v.toneCoefficient = std::exp (-twoPi * cutoffHz / sampleRate);
                    v.toneBypass = s.tone >= toneOpenFrom;
                }
            }

            // Every source runs in both modes, so a mode change finds them where they would be.
            v.wander.advance (wanderRates, sampleRate);
            const auto& bank = v.wander;

            const float baseDelays[2] = { s.delayMs * k, (s.spread + 1.0f) * s.delayMs * k };
            plan.micro = v.currentMode == microMode;
            if (plan.micro)
            {
                // Two taps sweep through the window half a window apart; each is silent (its
                // crossfade weight 0) when it jumps back. A steady centre tap fills in at very
                // small detune, below which the window moves too slowly to hide its crossfade.
                if (s.detune != ratioDetune)
                {
                    updateMicroRatios (s.detune);
                    microIncrements = lanes (phaseIncrementLeft, phaseIncrementRight, phaseIncrementLeft, phaseIncrementRight);
                }
                plan.pairMix = std::min (pairMixPerCent * s.detune, 1.0f);
                phases = wrapOnceEitherWay (phases + microIncrements);

                // The wander's glide and the taps' crossfade weights, as sines: the weight of a
                // tap at phase p, 0.5 - 0.5 cos (2 pi p), is 0.5 + 0.5 sin (pi u) with
                // u = 2 p - 0.5, folded into |u| <= 0.5.
                const F4 u = F4 (2.0f) * phases - F4 (0.5f);
                const F4 weightArguments = select (greater (u, F4 (0.5f)), F4 (1.0f) - u, u);
                const F4 rises = load4 (bank.phase + WanderBank::baseLeft) - F4 (0.5f);
                const F4 sines = sinPiSeries (joinLowHalves (rises, weightArguments));
                const F4 half (0.5f);
                store2 (plan.weights, half + half * highToLow (sines));

                // Without mod the wander adds exactly nothing.
                F4 targets = lanes (baseDelays[0], baseDelays[1], 0.0f, 0.0f) + F4 (minReadDelay);
                if (s.mod != 0.0f)
                {
                    const F4 previous = load4 (bank.previous + WanderBank::baseLeft);
                    const F4 next = load4 (bank.target + WanderBank::baseLeft);
                    const F4 wander = previous + (next - previous) * (half + half * sines);
                    targets = targets + (wander * half + half) * F4 (microWanderMs) * F4 (s.mod) * F4 (k);
                }
                positions = slewTowards (positions, targets, v.snapPositions);

                const F4 limitLanes (limit);
                const F4 halfCycle = select (less (phases, half), phases + half, phases - half);
                store4 (plan.taps, min4 (interleaveLow (positions, positions) + interleaveLow (phases, halfCycle) * F4 (window), limitLanes));
                store2 (plan.centres, min4 (positions + F4 (halfWindow), limitLanes));
            }
            else
            {
                // Wow and flutter like a tape transport, plus a slow wander whose depth follows
                // the detune: every term only lengthens the delay.
                const float wanderDepth = s.detune * tapeWanderSamplesPerCent;
                const auto rise = [&bank] (int lane) { return riseArgument (bank.phase[lane]); };
                float transport[4], wanders[4];
                sinPiFour (rise (WanderBank::wowLeft), rise (WanderBank::wowLeft + 1), rise (WanderBank::flutterLeft),
                           rise (WanderBank::flutterLeft + 1), transport);
                sinPiFour (rise (WanderBank::detuneLeft), rise (WanderBank::detuneLeft + 1), 0.0f, 0.0f, wanders);
                float target[2];
                for (int c = 0; c < 2; ++c)
                {
                    const float wow = bank.value (WanderBank::wowLeft + c, transport[c]);
                    const float flutter = bank.value (WanderBank::flutterLeft + c, transport[2 + c]);
                    const float detuneWander = bank.value (WanderBank::detuneLeft + c, wanders[c]);
                    const float transportMs = (wow + 1.0f) * wowHalfDepthMs + (flutter + 1.0f) * flutterHalfDepthMs;
                    target[c] = baseDelays[c] + minReadDelay + transportMs * s.mod * k + (detuneWander + 1.0f) * wanderDepth;
                }
                positions = slewTowards (positions, lanes (target[0], target[1], 0.0f, 0.0f), v.snapPositions);
                store4 (plan.taps, min4 (interleaveLow (positions, positions), F4 (limit)));
            }
            v.snapPositions = false;
            plan.fade = v.fade;
            plan.width = s.width;
            plan.toneCoefficient = v.toneCoefficient;
            plan.toneBypass = v.toneBypass;
        }

        float* const l = left + start;
        float* const r = right + start;
        for (int j = 0; j < n; ++j)
        {
            delays[0].push (flushBelow (l[j], flushThreshold));
            delays[1].push (flushBelow (r[j], flushThreshold));
        }

        // Sample j reads the lines as they were before its own write: n - j writes ago.
        const TapView lines[2] = { viewOf (delays[0]), viewOf (delays[1]) };
        for (int j = 0; j < n; ++j)
        {
            Plan& plan = plans[j];
            const int writesSince = n - j;
            float taps[4];
            readFour (lines, plan.taps, writesSince, taps);
            if (! plan.micro)
            {
                plan.wet[0] = taps[0];
                plan.wet[1] = taps[2];
                continue;
            }
            plan.wet[0] = plan.wet[1] = 0.0f;
            if (plan.pairMix > 0.0f)
            {
                // (1 - w) b + w a per channel, from taps a and b of each.
                const F4 weights = load4 (plan.weights);
                const F4 products = load4 (taps) * interleaveLow (weights, F4 (1.0f) - weights);
                store2 (plan.wet, evenLanes (products, products) + oddLanes (products, products));
            }
            if (plan.pairMix < 1.0f)
            {
                float centres[4];
                const float both[4] = { plan.centres[0], plan.centres[0], plan.centres[1], plan.centres[1] };
                readFour (lines, both, writesSince, centres);
                for (int c = 0; c < 2; ++c)
                    plan.wet[c] = plan.pairMix > 0.0f ? centres[2 * c] + (plan.wet[c] - centres[2 * c]) * plan.pairMix : centres[2 * c];
            }
        }

        // The filter keeps tracking while open, so closing the tone never clicks.
        F4 toneLanes = lanes (v.toneState[0], v.toneState[1], 0.0f, 0.0f);
        for (int j = 0; j < n; ++j)
        {
            const Plan& plan = plans[j];
            const F4 wet = load4 (plan.wet);
            toneLanes = flushBelow4 ((toneLanes - wet) * F4 (plan.toneCoefficient) + wet, flushThreshold);
            float out[4];
            store4 (out, plan.toneBypass ? wet : toneLanes);
            applyWidth (out[0], out[1], plan.width);
            l[j] = out[0] * plan.fade;
            r[j] = out[1] * plan.fade;
        }
        store2 (v.toneState, toneLanes);
    }
    store2 (v.microPhase, phases);
    store2 (v.readPosition, positions);
    voice = v;
}

void DoublerEngine::process (float* left, float* right, int numSamples)
{
    // Not prepared yet: there is no delay line to read.
    if (delays[0].size() == 0)
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    // Both loops compute the same samples; the settled one holds the settings in registers.
    if (smoothersSettled)
        run<false> (left, right, numSamples);
    else
        run<true> (left, right, numSamples);
}

} // namespace wavecask
