/*
 * Generates repeatable stereo test signals from a 64-bit seed. The seed starts a small random
 * generator, and the signal source owns one generator that supplies its parameters, noise and note
 * choices, so the order of draws is part of the result. Preparing the source sets the sample rate
 * and seed before choosing a kind, because choosing a kind draws from that generator and scales
 * impulse spacing by the rate. After that, samples are produced one at a time, and all running
 * state sits in members, so cutting a stretch into different block sizes does not change the
 * output.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace wavecask::soak
{

// splitmix64: small, fast and the same on every platform, so a seed names one run.
class Rng
{
public:
    explicit Rng (std::uint64_t seed = 0) noexcept : state (seed) {}

    std::uint64_t next() noexcept
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Keeps the top 53 bits, the precision of a double, so the result is at least 0 and strictly
    // below 1.
    double uniform() noexcept { return static_cast<double> (next() >> 11) * 0x1.0p-53; }
    // Narrowing to float can round a draw just under 1 up to 1.0f, so hi itself can be returned.
    float uniform (float lo, float hi) noexcept { return lo + (hi - lo) * static_cast<float> (uniform()); }
    // With n of 1 or less this returns 0 without drawing, so the generator does not advance.
    int below (int n) noexcept { return n <= 1 ? 0 : static_cast<int> (next() % static_cast<std::uint64_t> (n)); }
    // Both ends are included; if hi is below lo the result is lo.
    int between (int lo, int hi) noexcept { return lo + below (hi - lo + 1); }
    bool chance (double p) noexcept { return uniform() < p; }

private:
    std::uint64_t state;
};

inline std::uint64_t mixSeed (std::uint64_t a, std::uint64_t b) noexcept
{
    // The multiplier makes the two arguments play different roles, so swapping a and b normally
    // gives another seed.
    Rng r (a ^ (b * 0xD1B54A32D192ED03ull));
    r.next();
    return r.next();
}

enum class SignalKind : int
{
    Silence,
    QuietSine,
    Music,
    FullScaleNoise,
    Dc,
    Impulses,
    Nyquist,
    AntiPhaseNoise,
    // Equals the number of kinds, 8, as long as values run up from 0. A new kind goes before it
    // and needs a case in signalName and in next, which otherwise give "?" and silence.
    count
};

inline const char* signalName (SignalKind k) noexcept
{
    switch (k)
    {
        case SignalKind::Silence: return "silence";
        case SignalKind::QuietSine: return "quiet sine";
        case SignalKind::Music: return "music";
        case SignalKind::FullScaleNoise: return "full-scale noise";
        case SignalKind::Dc: return "DC";
        case SignalKind::Impulses: return "impulses";
        case SignalKind::Nyquist: return "full-scale Nyquist square";
        case SignalKind::AntiPhaseNoise: return "anti-phase noise";
        case SignalKind::count: break;
    }
    return "?";
}

// Input signals that stay within +-1 on both channels. Everything is preallocated so the
// generator can run on the audio thread between blocks.
class SignalSource
{
public:
    void prepare (double newRate, std::uint64_t seed) noexcept
    {
        rate = newRate;
        rng = Rng (seed);
        // Zero length marks a voice as idle, so old strings stop without clearing their buffers.
        for (auto& v : voices)
            v.length = 0;
        setKind (SignalKind::Silence);
    }

    void setKind (SignalKind k) noexcept
    {
        kind = k;
        phase = 0.0;
        // Spreads the pitch evenly by ratio from 20 Hz to 20 kHz: a draw of 0.5 gives about 632
        // Hz.
        sineHz = 20.0 * std::pow (1000.0, rng.uniform());
        sineLevel = static_cast<float> (0.001 + 0.05 * rng.uniform());
        dcLeft = rng.chance (0.5) ? 1.0f : rng.uniform (-1.0f, 1.0f);
        // About 30% opposite polarity, 35% equal to the left and 35% an independent level.
        dcRight = rng.chance (0.3) ? -dcLeft : (rng.chance (0.5) ? dcLeft : rng.uniform (-1.0f, 1.0f));
        impulseSpacing = rng.between (1, static_cast<int> (rate * 0.2));
        // Makes the first impulse or note fall on the very next sample.
        countdown = 0;
    }

    SignalKind currentKind() const noexcept { return kind; }

    void fill (float* left, float* right, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            next (left[i], right[i]);
    }

    void next (float& l, float& r) noexcept
    {
        switch (kind)
        {
            case SignalKind::Silence: l = r = 0.0f; return;
            case SignalKind::QuietSine:
            {
                const float s = sineLevel * static_cast<float> (std::sin (phase));
                phase += 2.0 * 3.141592653589793 * sineHz / rate;
                // One subtraction is enough while sineHz is below the rate, since each step is
                // then under a full turn.
                if (phase > 6.283185307179586)
                    phase -= 6.283185307179586;
                l = s;
                r = -0.7f * s;
                return;
            }
            case SignalKind::Music: music (l, r); return;
            case SignalKind::FullScaleNoise:
                l = rng.uniform (-1.0f, 1.0f);
                r = rng.uniform (-1.0f, 1.0f);
                return;
            case SignalKind::Dc: l = dcLeft; r = dcRight; return;
            case SignalKind::Impulses:
                if (--countdown <= 0)
                {
                    // A spacing of 3 gives one impulse followed by two zero samples; a spacing of
                    // 1 gives an impulse on every sample.
                    countdown = impulseSpacing;
                    l = rng.chance (0.5) ? 1.0f : -1.0f;
                    r = rng.chance (0.5) ? l : -l;
                }
                else
                    l = r = 0.0f;
                return;
            case SignalKind::Nyquist:
                flip = ! flip;
                l = flip ? 1.0f : -1.0f;
                r = -l;
                return;
            case SignalKind::AntiPhaseNoise:
                l = rng.uniform (-1.0f, 1.0f);
                r = -l;
                return;
            case SignalKind::count: break;
        }
        l = r = 0.0f;
    }

private:
    // Plucked strings (Karplus-Strong), a new chord tone every few hundred milliseconds,
    // panned; about -6 dBFS at its peaks, like a mixed track.
    struct Voice
    {
        // Stored inline, so the six voices make a SignalSource nearly 200 KB; keep that in mind
        // before placing one on a stack.
        std::array<float, 8192> line {};
        int length = 0, pos = 0;
        float pan = 0.5f, last = 0.0f;
    };

    void music (float& l, float& r) noexcept
    {
        if (--countdown <= 0)
        {
            countdown = static_cast<int> (rate * (0.08 + 0.4 * rng.uniform()));
            static constexpr double chord[] = { 0.0, 3.0, 7.0, 10.0, 12.0, 15.0, 19.0 };
            const double semis = chord[rng.below (7)] + 12.0 * rng.below (3) + root;
            // Runs after semis is computed, so a new root is first heard on the following note.
            if (rng.chance (0.1))
                root = rng.between (-5, 5);
            // Round robin: a seventh note replaces the oldest of the six strings, even if it still
            // rings.
            auto& v = voices[static_cast<size_t> (nextVoice++ % voices.size())];
            const double hz = 55.0 * std::pow (2.0, semis / 12.0);
            // The delay length sets the pitch: 55 Hz at 48000 Hz gives 872 samples. The lower
            // bound of 2 leaves a neighbour to average with, and the upper bound keeps pos inside
            // the array.
            v.length = std::clamp (static_cast<int> (rate / hz), 2, static_cast<int> (v.line.size()));
            v.pos = 0;
            v.pan = static_cast<float> (rng.uniform());
            for (int i = 0; i < v.length; ++i)
                v.line[static_cast<size_t> (i)] = rng.uniform (-0.35f, 0.35f);
        }
        float sl = 0.0f, sr = 0.0f;
        for (auto& v : voices)
        {
            if (v.length == 0)
                continue;
            auto& a = v.line[static_cast<size_t> (v.pos)];
            const int nextPos = v.pos + 1 < v.length ? v.pos + 1 : 0;
            const float y = a;
            // Averaging neighbours dulls the tone, and the two weights sum to 0.997, so the string
            // fades on each pass. The old value is saved in y first because this overwrites it.
            a = 0.4985f * (a + v.line[static_cast<size_t> (nextPos)]);
            v.pos = nextPos;
            sl += y * (1.0f - v.pan);
            sr += y * v.pan;
        }
        // Six voices of up to 0.35 panned to one side could reach 2.1, so the clamp is what holds
        // the +-1 limit.
        l = std::clamp (sl, -1.0f, 1.0f);
        r = std::clamp (sr, -1.0f, 1.0f);
    }

    double rate = 48000.0;
    Rng rng;
    SignalKind kind = SignalKind::Silence;
    double phase = 0.0, sineHz = 440.0;
    float sineLevel = 0.01f, dcLeft = 1.0f, dcRight = 1.0f;
    int impulseSpacing = 1000, countdown = 0, root = 0;
    unsigned nextVoice = 0;
    bool flip = false;
    std::array<Voice, 6> voices {};
};

} // namespace wavecask::soak
