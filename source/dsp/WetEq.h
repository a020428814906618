#pragma once

#include <complex>

namespace wavecask
{

enum class EqFilterType : int
{
    Peak = 0,
    HighShelf = 1,
    LowShelf = 2
};

// Normalised biquad coefficients (a0 = 1), in double so that the editor's response
// curve and the audio path come from the same numbers.
struct EqCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// RBJ audio-EQ designs. The frequency is held to 20 Hz .. 0.499 of the sample rate and
// Q to 0.05 .. 20.
EqCoefficients designEqBand (EqFilterType type, double freqHz, double gainDb, double q, double sampleRate) noexcept;

// Complex response of a design at a frequency: (b0 + b1 z + b2 z^2) / (1 + a1 z + a2 z^2)
// with z = e^(-j 2 pi f / rate).
std::complex<double> eqResponse (const EqCoefficients& c, double freqHz, double sampleRate) noexcept;

// Magnitude of a design at a frequency, in dB.
double eqMagnitudeDb (const EqCoefficients& c, double freqHz, double sampleRate) noexcept;

// Target values of one band as the frame reads them from the parameters.
struct EqBandTargets
{
    EqFilterType type = EqFilterType::Peak;
    float freqHz = 1000.0f;
    float gainDb = 0.0f;
    float q = 0.7071f;
};

// One second-order band whose design glides towards its targets: every 16 samples the
// frequency moves on a log scale, gain and Q linearly, and the coefficients are redesigned.
class EqBand
{
public:
    static constexpr int redesignInterval = 16;

    void prepare (double sampleRate);
    void setTargets (const EqBandTargets& targets) noexcept;
    // Current values jump to the targets and the band is redesigned (no glide).
    void jumpToTargets() noexcept;
    void clearState() noexcept;

    // Both channels in place (transposed direct form II). The glide advances once per
    // stereo sample; the samples between two redesigns run as one stretch.
    void process (float* left, float* right, int numSamples) noexcept;

    // Sets decayed states to zero so that silence never leaves denormals in the filters.
    void flushStates() noexcept;

    // A settled band at 0 dB with silent states passes its input unchanged (the bell and
    // shelf designs are then exactly the identity), so it can be skipped: only its redesign
    // counter has to advance.
    bool passesUnchanged() const noexcept;
    void skip (int numSamples) noexcept { tickCount = (tickCount + numSamples) % redesignInterval; }

    bool isSettled() const noexcept;
    EqFilterType type() const noexcept { return filterType; }
    float currentFreq() const noexcept { return freq; }
    float currentGainDb() const noexcept { return gainDb; }
    float currentQ() const noexcept { return q; }

private:
    // Advances the glide by one sample: every redesignInterval samples it moves the values
    // and redesigns.
    void tick() noexcept;
    void redesign() noexcept;

    EqFilterType filterType = EqFilterType::Peak;
    double sampleRate = 44100.0;
    float freq = 1000.0f, gainDb = 0.0f, q = 0.7071f;
    float freqTarget = 1000.0f, gainTarget = 0.0f, qTarget = 0.7071f;
    EqFilterType typeTarget = EqFilterType::Peak;
    float smoothCoeff = 0.0f;
    int tickCount = 0;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1[2] {}, z2[2] {};
};

// Three bands in series on the wet signal: low (bell or low shelf), mid (always a bell),
// high (bell or high shelf).
class WetEq
{
public:
    static constexpr int numBands = 3;

    void prepare (double sampleRate, const EqBandTargets (&targets)[numBands]);
    void updateTargets (const EqBandTargets (&targets)[numBands]) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

    const EqBand& band (int index) const noexcept { return bands[index]; }

private:
    EqBand bands[numBands];
};

} // namespace wavecask
