#include "DoublerEngine.h"

#include "Lcg.h"
#include "MathConstants.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    #include <emmintrin.h>
#endif
#include <cstdint>
#include <initializer_list>

namespace wavecask
{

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

    // A slow one-pole in float stops a few hundred ulps short of its target, where the
    // step rounds to nothing, long before the snap distance is reached. Landing on the
    // target once a step no longer moves the value lets every setting settle exactly
    // (width back at 1 is then a true pass-through, a delay exactly its milliseconds).
    inline void glide (ParamSmoother& smoother, float pole) noexcept
    {
        const float before = smoother.value;
        smoother.step (pole, SnapRule::relative);
        if (smoother.value == before)
            smoother.value = smoother.target;
    }

    // sin (pi v) for |v| <= 0.5: the Taylor series to the 11th power, error below 6e-8;
    // for float or four floats at once.
    template <typename T>
    inline T sinPi (T v) noexcept
    {
        const T v2 = v * v;
        return v * (T (3.14159265358979f) + v2 * (T (-5.16771278004997f) + v2 * (T (2.55016403987735f)
                    + v2 * (T (-0.599264529320792f) + v2 * (T (0.0821458866111282f) + v2 * T (-0.00737043094571435f))))));
    }

    // The raised-cosine glide of a wander segment, 0.5 - 0.5 cos (pi p) for 0 <= p < 1, is
    // 0.5 + 0.5 sin (pi (p - 0.5)): the argument of sinPi it needs.
    inline float riseArgument (float p) noexcept { return p - 0.5f; }

    inline float fromSine (float s) noexcept { return 0.5f + 0.5f * s; }

    // Catmull-Rom through the four samples around a delay (DelayLine's formula), for float
    // or for four floats at once.
    template <typename T>
    inline T catmullRom (T a, T b, T c, T e, T t) noexcept
    {
        return b + t * (T (0.5f) * (c - a) + t * (a - T (2.5f) * b + T (2.0f) * c - T (0.5f) * e + t * (T (1.5f) * (b - c) + T (0.5f) * (e - a))));
    }

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    #define WAVECASK_DOUBLER_SSE2 1
    // Four floats in an SSE2 register; masks are all-ones lanes.
    struct Quad
    {
        __m128 v;
        Quad (__m128 x) : v (x) {}
        explicit Quad (float x) : v (_mm_set1_ps (x)) {}
        Quad (float a, float b, float c, float d) : v (_mm_setr_ps (a, b, c, d)) {}
        static Quad load (const float* p) { return _mm_loadu_ps (p); }
        void store (float* p) const { _mm_storeu_ps (p, v); }
        // Lanes 0 and 1 to p[0] and p[1].
        void storeLow (float* p) const { _mm_storel_pi (reinterpret_cast<__m64*> (p), v); }
        friend Quad operator+ (Quad a, Quad b) { return _mm_add_ps (a.v, b.v); }
        friend Quad operator- (Quad a, Quad b) { return _mm_sub_ps (a.v, b.v); }
        friend Quad operator* (Quad a, Quad b) { return _mm_mul_ps (a.v, b.v); }
        friend Quad operator< (Quad a, Quad b) { return _mm_cmplt_ps (a.v, b.v); }
        friend Quad operator> (Quad a, Quad b) { return _mm_cmpgt_ps (a.v, b.v); }
        friend Quad operator>= (Quad a, Quad b) { return _mm_cmpge_ps (a.v, b.v); }
        // a < b ? a : b, lane by lane.
        friend Quad lesserOf (Quad a, Quad b) { return _mm_min_ps (a.v, b.v); }
        friend Quad choose (Quad mask, Quad a, Quad b) { return _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)); }
        // Lanes 0 and 1 of a and b interleaved: a0, b0, a1, b1.
        friend Quad interleaveLow (Quad a, Quad b) { return _mm_unpacklo_ps (a.v, b.v); }
        // Lanes 0 and 1 of a, then lanes 0 and 1 of b.
        friend Quad lowHalves (Quad a, Quad b) { return _mm_movelh_ps (a.v, b.v); }
        // Lanes 2 and 3 of a as lanes 0 and 1.
        friend Quad highHalf (Quad a) { return _mm_movehl_ps (a.v, a.v); }
        friend Quad magnitude (Quad a) { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v); }
        // a0 + a1 and a2 + a3 as lanes 0 and 1 (and again in 2 and 3).
        friend Quad pairSums (Quad a) { return _mm_add_ps (_mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (2, 0, 2, 0)), _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (3, 1, 3, 1))); }
    };
#else
    struct Quad
    {
        float v[4];
        explicit Quad (float x) : v { x, x, x, x } {}
        Quad (float a, float b, float c, float d) : v { a, b, c, d } {}
        static Quad load (const float* p) { return { p[0], p[1], p[2], p[3] }; }
        void store (float* p) const { std::copy (v, v + 4, p); }
        void storeLow (float* p) const { std::copy (v, v + 2, p); }
        template <typename Op>
        static Quad apply (Quad a, Quad b, Op op) { return { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) }; }
        friend Quad operator+ (Quad a, Quad b) { return apply (a, b, [] (float x, float y) { return x + y; }); }
        friend Quad operator- (Quad a, Quad b) { return apply (a, b, [] (float x, float y) { return x - y; }); }
        friend Quad operator* (Quad a, Quad b) { return apply (a, b, [] (float x, float y) { return x * y; }); }
        friend Quad operator< (Quad a, Quad b) { return apply (a, b, [] (float x, float y) { return x < y ? 1.0f : 0.0f; }); }
        friend Quad operator> (Quad a, Quad b) { return apply (a, b, [] (float x, float y) { return x > y ? 1.0f : 0.0f; }); }
        friend Quad operator>= (Quad a, Quad b) { return apply (a, b, [] (float x, float y) { return x >= y ? 1.0f : 0.0f; }); }
        friend Quad lesserOf (Quad a, Quad b) { return apply (a, b, [] (float x, float y) { return x < y ? x : y; }); }
        friend Quad choose (Quad mask, Quad a, Quad b)
        {
            return { mask.v[0] != 0.0f ? a.v[0] : b.v[0], mask.v[1] != 0.0f ? a.v[1] : b.v[1], mask.v[2] != 0.0f ? a.v[2] : b.v[2],
                     mask.v[3] != 0.0f ? a.v[3] : b.v[3] };
        }
        friend Quad interleaveLow (Quad a, Quad b) { return { a.v[0], b.v[0], a.v[1], b.v[1] }; }
        friend Quad lowHalves (Quad a, Quad b) { return { a.v[0], a.v[1], b.v[0], b.v[1] }; }
        friend Quad highHalf (Quad a) { return { a.v[2], a.v[3], a.v[2], a.v[3] }; }
        friend Quad magnitude (Quad a) { return { std::abs (a.v[0]), std::abs (a.v[1]), std::abs (a.v[2]), std::abs (a.v[3]) }; }
        friend Quad pairSums (Quad a) { return { a.v[0] + a.v[1], a.v[2] + a.v[3], a.v[0] + a.v[1], a.v[2] + a.v[3] }; }
    };
#endif

    // sinPi of four arguments at once.
    inline void sinPiFour (float a, float b, float c, float d, float (&out)[4]) noexcept { sinPi (Quad (a, b, c, d)).store (out); }

    // x - floor (x) for -1 <= x < 2, lane by lane.
    inline Quad wrapOnce (Quad x) noexcept
    {
        const Quad one (1.0f);
        return choose (x >= one, x - one, choose (x < Quad (0.0f), x + one, x));
    }

    // Half a sample per sample at most, or straight to the target when the heads may jump.
    inline Quad slewTowards (Quad position, Quad target, bool snap) noexcept
    {
        if (snap)
            return target;
        const Quad step (readSlewSamples);
        return choose (target - position > step, position + step, choose (target - position < Quad (-readSlewSamples), position - step, target));
    }

    // The wander sources' seeds after reset and their rates (Hz), by lane: base, detune,
    // wow and flutter, left and right each.
    constexpr std::uint32_t wanderSeeds[8] = { 0x1357u, 0x2468u, 0xA5A5u, 0x5A5Au, 0x0F0Fu, 0xF0F0u, 0x3C3Cu, 0xC3C3u };
    // Left and right wander at slightly different rates so the two sides never move in step.
    constexpr float wanderRates[8] = { 0.6f, 0.7f, 0.4f, 0.452f, 0.15f, 0.15f, 4.0f, 4.0f };
} // namespace

//==============================================================================
void DoublerEngine::TapLine::prepare (int capacity)
{
    int size = 16;
    while (size < capacity + 8)
        size *= 2;
    buffer.assign (static_cast<size_t> (size), 0.0f);
    mask = size - 1;
    writeIndex = 0;
}

void DoublerEngine::TapLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}

DoublerEngine::TapView DoublerEngine::TapLine::view() const noexcept { return { buffer.data(), writeIndex - 2, mask }; }

inline void DoublerEngine::readFour (const TapView (&lines)[2], const float (&delaySamples)[4], int writesSince, float (&out)[4]) noexcept
{
    // Lanes 0 and 1 read the first line, 2 and 3 the second; both lines have one size.
    const int mask = lines[0].mask;
#if WAVECASK_DOUBLER_SSE2
    const __m128 d = _mm_loadu_ps (delaySamples);
    const __m128i whole = _mm_cvttps_epi32 (d);
    const __m128 t = _mm_sub_ps (d, _mm_cvtepi32_ps (whole));
    const __m128i bases = _mm_setr_epi32 (lines[0].oldest, lines[0].oldest, lines[1].oldest, lines[1].oldest);
    const __m128i oldest = _mm_and_si128 (_mm_sub_epi32 (_mm_sub_epi32 (bases, _mm_set1_epi32 (writesSince)), whole), _mm_set1_epi32 (mask));
    alignas (16) int starts[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (starts), oldest);
    const bool inOnePiece = _mm_movemask_epi8 (_mm_cmpgt_epi32 (oldest, _mm_set1_epi32 (mask - 3))) == 0;

    // One row of e, c, b, a per tap, transposed into one vector per tap role.
    __m128 rows[4];
    for (int j = 0; j < 4; ++j)
    {
        const float* const data = lines[j >> 1].data;
        if (inOnePiece)
        {
            rows[j] = _mm_loadu_ps (data + starts[j]);
        }
        else
        {
            const auto at = [&] (int tap) { return data[(starts[j] + tap) & mask]; };
            rows[j] = _mm_setr_ps (at (0), at (1), at (2), at (3));
        }
    }
    _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
    _mm_storeu_ps (out, catmullRom (Quad (rows[3]), Quad (rows[2]), Quad (rows[1]), Quad (rows[0]), Quad (t)).v);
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
        seed[i] = seeds[i];
        previous[i] = target[i] = 0.0f;
        phase[i] = 1.0f;
        increment[i] = 0.0f;
    }
}

inline void DoublerEngine::WanderBank::advance (const float (&rates)[lanes], float sampleRate) noexcept
{
#if WAVECASK_DOUBLER_SSE2
    const __m128 low = _mm_add_ps (_mm_load_ps (phase), _mm_load_ps (increment));
    const __m128 high = _mm_add_ps (_mm_load_ps (phase + 4), _mm_load_ps (increment + 4));
    _mm_store_ps (phase, low);
    _mm_store_ps (phase + 4, high);
    const __m128 one = _mm_set1_ps (1.0f);
    const bool anyWrapped = _mm_movemask_ps (_mm_or_ps (_mm_cmpge_ps (low, one), _mm_cmpge_ps (high, one))) != 0;
#else
    bool anyWrapped = false;
    for (int i = 0; i < lanes; ++i)
    {
        phase[i] += increment[i];
        anyWrapped |= phase[i] >= 1.0f;
    }
#endif
    if (anyWrapped)
        for (int i = 0; i < lanes; ++i)
            if (phase[i] >= 1.0f)
                startSegment (i, rates[i], sampleRate);
}

// A new segment from the old target to a new random one, lasting between 1/1.3 and 1/0.7
// of a nominal period.
void DoublerEngine::WanderBank::startSegment (int lane, float rate, float sampleRate) noexcept
{
    previous[lane] = target[lane];
    phase[lane] -= 1.0f;
    Lcg draw { seed[lane] };
    draw.step();
    target[lane] = draw.bipolar();
    Lcg next { seed[lane] };
    next.doubleStep();
    seed[lane] = next.seed;
    increment[lane] = std::fmax (1.0e-6f, (0.7f + 0.6f * next.unipolar()) * rate / sampleRate);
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
        glide (*smoother, smoothingPoleValue);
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
    Quad phases (v.microPhase[0], v.microPhase[1], v.microPhase[0], v.microPhase[1]);
    Quad positions (v.readPosition[0], v.readPosition[1], 0.0f, 0.0f);
    Quad microIncrements (phaseIncrementLeft, phaseIncrementRight, phaseIncrementLeft, phaseIncrementRight);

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
                    microIncrements = Quad (phaseIncrementLeft, phaseIncrementRight, phaseIncrementLeft, phaseIncrementRight);
                }
                plan.pairMix = std::min (pairMixPerCent * s.detune, 1.0f);
                phases = wrapOnce (phases + microIncrements);

                // The wander's glide and the taps' crossfade weights, as sines: the weight of a
                // tap at phase p, 0.5 - 0.5 cos (2 pi p), is 0.5 + 0.5 sin (pi u) with
                // u = 2 p - 0.5, folded into |u| <= 0.5.
                const Quad u = Quad (2.0f) * phases - Quad (0.5f);
                const Quad weightArguments = choose (u > Quad (0.5f), Quad (1.0f) - u, u);
                const Quad rises = Quad::load (bank.phase + WanderBank::baseLeft) - Quad (0.5f);
                const Quad sines = sinPi (lowHalves (rises, weightArguments));
                const Quad half (0.5f);
                (half + half * highHalf (sines)).storeLow (plan.weights);

                // Without mod the wander adds exactly nothing.
                Quad targets = Quad (baseDelays[0], baseDelays[1], 0.0f, 0.0f) + Quad (minReadDelay);
                if (s.mod != 0.0f)
                {
                    const Quad previous = Quad::load (bank.previous + WanderBank::baseLeft);
                    const Quad next = Quad::load (bank.target + WanderBank::baseLeft);
                    const Quad wander = previous + (next - previous) * (half + half * sines);
                    targets = targets + (wander * half + half) * Quad (microWanderMs) * Quad (s.mod) * Quad (k);
                }
                positions = slewTowards (positions, targets, v.snapPositions);

                const Quad limitLanes (limit);
                const Quad halfCycle = choose (phases < half, phases + half, phases - half);
                lesserOf (interleaveLow (positions, positions) + interleaveLow (phases, halfCycle) * Quad (window), limitLanes).store (plan.taps);
                lesserOf (positions + Quad (halfWindow), limitLanes).storeLow (plan.centres);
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
                positions = slewTowards (positions, Quad (target[0], target[1], 0.0f, 0.0f), v.snapPositions);
                lesserOf (interleaveLow (positions, positions), Quad (limit)).store (plan.taps);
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
        const TapView lines[2] = { delays[0].view(), delays[1].view() };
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
                const Quad weights = Quad::load (plan.weights);
                pairSums (Quad::load (taps) * interleaveLow (weights, Quad (1.0f) - weights)).storeLow (plan.wet);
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
        Quad toneLanes (v.toneState[0], v.toneState[1], 0.0f, 0.0f);
        for (int j = 0; j < n; ++j)
        {
            const Plan& plan = plans[j];
            const Quad wet = Quad::load (plan.wet);
            const Quad next = (toneLanes - wet) * Quad (plan.toneCoefficient) + wet;
            toneLanes = choose (magnitude (next) < Quad (flushThreshold), Quad (0.0f), next);
            float out[4];
            (plan.toneBypass ? wet : toneLanes).store (out);
            applyWidth (out[0], out[1], plan.width);
            l[j] = out[0] * plan.fade;
            r[j] = out[1] * plan.fade;
        }
        toneLanes.storeLow (v.toneState);
    }
    phases.storeLow (v.microPhase);
    positions.storeLow (v.readPosition);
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
