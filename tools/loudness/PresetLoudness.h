#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace wavecask::loudness
{

// The trims a preset may carry: 0.25 dB steps from -10.5 to +12.5 dB.
constexpr double minTrimDb = -10.5;
constexpr double maxTrimDb = 12.5;
constexpr double trimStepDb = 0.25;

struct MeasureSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    double seconds = 6.0;
    double skipSeconds = 0.5; // engines settle (delay lines fill, smoothers land) before this
    double rmsDbfs = -20.0;   // level of the pink noise; drive stages make loudness level-dependent
    // One pink noise on both inputs, as from a mono source; the rotary sums its input to
    // mono, so independent channels would lose 3 dB there.
    bool sameOnBothChannels = true;
};

// Energy sums over the measured part of a render, both channels together. The trim only
// scales the wet signal, so the output at trim gain t is (1 - m) * dry + m * t * wet and
// its energy is a quadratic in t built from these three sums.
struct EnergySums
{
    double dry = 0.0;   // sum of dry^2
    double cross = 0.0; // sum of dry * wet
    double wet = 0.0;   // sum of wet^2, the wet signal at 0 dB trim
};

struct PresetMeasurement
{
    int program = 0;
    double mix = 0.0;              // 0..1, the preset's own mix
    double storedTrimDb = 0.0;     // the table's trim
    double differenceDb = 0.0;     // output level against the dry input, rendered at the stored trim
    double exactTrimDb = 0.0;      // the trim that matches exactly (may lie outside the range)
    double suggestedTrimDb = 0.0;  // exactTrimDb quantised to the step and clamped to the range
    double residualDb = 0.0;       // difference left at the suggested trim
    bool finite = true;            // both renders held finite samples only
};

// The trim gain t > 0 with (1-m)^2 D + 2m(1-m) t C + m^2 t^2 W = D; 0 when no trim can reach it.
double solveTrimGain (const EnergySums& sums, double mix) noexcept;

// Output energy against the dry energy, in dB, at trim gain t.
double differenceDb (const EnergySums& sums, double mix, double trimGain) noexcept;

double quantiseTrimDb (double trimDb) noexcept;

// The measurement signal: deterministic pink noise at settings.rmsDbfs.
juce::AudioBuffer<float> pinkNoise (const MeasureSettings& settings);

// Applies program `program` to a fresh processor, renders pink noise through it at the
// preset's mix and stored trim, and again wet only at 0 dB trim, and solves for the trim.
PresetMeasurement measurePreset (int program, const MeasureSettings& settings);

} // namespace wavecask::loudness
