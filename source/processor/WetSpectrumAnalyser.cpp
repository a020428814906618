#include "WetSpectrumAnalyser.h"

#include "FastMath.h"
#include "Lanes4.h"

#include <algorithm>
#include <cmath>

namespace wavecask
{

WetSpectrumAnalyser::WetSpectrumAnalyser()
{
    // Sized once here: prepare() may run while an editor reads, so nothing it reads is
    // ever reallocated.
    fifoLeft.assign (fifoSize, 0.0f);
    fifoRight.assign (fifoSize, 0.0f);
    frameLeft.assign (frameSize, 0.0f);
    frameRight.assign (frameSize, 0.0f);
    binPowers.assign (numBins + 3, 0.0f);
    smoothed.assign (numBins + 3, floorDb);
    for (auto& slot : slots)
        slot.assign (numBins, floorDb);
}

void WetSpectrumAnalyser::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    std::fill (fifoLeft.begin(), fifoLeft.end(), 0.0f);
    std::fill (fifoRight.begin(), fifoRight.end(), 0.0f);
    std::fill (frameLeft.begin(), frameLeft.end(), 0.0f);
    std::fill (frameRight.begin(), frameRight.end(), 0.0f);
    writePosition = 0;
    readPosition = 0;
    std::fill (smoothed.begin(), smoothed.end(), floorDb);
    std::fill (slots[static_cast<size_t> (back)].begin(), slots[static_cast<size_t> (back)].end(), floorDb);
    publishBack();
    prepared = true;
}

int WetSpectrumAnalyser::samplesWaiting() const noexcept
{
    return (writePosition.load() - readPosition.load() + fifoSize) % fifoSize;
}

void WetSpectrumAnalyser::push (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.getNumChannels() < 1)
        return;
    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : left;
    push (left, right, numSamples);
}

void WetSpectrumAnalyser::push (const float* left, const float* right, int numSamples) noexcept
{
    const int free = fifoSize - samplesWaiting() - 1;
    const int count = std::min (numSamples, free);
    const int write = writePosition.load (std::memory_order_relaxed);
    const int first = std::min (count, fifoSize - write); // up to the end of the ring, then from its start
    std::copy_n (left, first, fifoLeft.begin() + write);
    std::copy_n (right, first, fifoRight.begin() + write);
    std::copy_n (left + first, count - first, fifoLeft.begin());
    std::copy_n (right + first, count - first, fifoRight.begin());
    writePosition.store ((write + count) % fifoSize, std::memory_order_relaxed);

    if (samplesWaiting() >= frameSize)
        analyseFrame();
}

void WetSpectrumAnalyser::readFrame() noexcept
{
    const int read = readPosition.load (std::memory_order_relaxed);
    const int first = std::min (frameSize, fifoSize - read);
    std::copy_n (fifoLeft.begin() + read, first, frameLeft.begin());
    std::copy_n (fifoRight.begin() + read, first, frameRight.begin());
    std::copy_n (fifoLeft.begin(), frameSize - first, frameLeft.begin() + first);
    std::copy_n (fifoRight.begin(), frameSize - first, frameRight.begin() + first);
    readPosition.store ((read + frameSize) % fifoSize, std::memory_order_relaxed);
}

void WetSpectrumAnalyser::analyseFrame() noexcept
{
    readFrame();
    window.multiplyWithWindowingTable (frameLeft.data(), static_cast<size_t> (frameSize));
    window.multiplyWithWindowingTable (frameRight.data(), static_cast<size_t> (frameSize));

    auto* z = transform.data();
    auto* zValues = reinterpret_cast<float*> (z); // std::complex<float> is laid out as two floats
    for (int i = 0; i < frameSize; i += 4)
    {
        using namespace lanes4;
        const F4 l = load4 (frameLeft.data() + i), r = load4 (frameRight.data() + i);
        store4 (zValues + 2 * i, interleaveLow (l, r));
        store4 (zValues + 2 * i + 4, interleaveHigh (l, r));
    }
    transform.transform();

    // With Z = L + jR, |L_k|^2 + |R_k|^2 = (|Z_k|^2 + |Z_(N-k)|^2) / 2. The normalised window
    // and the 1/(N/2) magnitude scale put a full-scale sine at 0 dB; the mean of the two
    // channels' powers then gives a = sqrt ((l^2 + r^2) / 2).
    constexpr float powerScale = 1.0f / (4.0f * static_cast<float> (frameSize / 2) * static_cast<float> (frameSize / 2));
    float* const powers = binPowers.data();
    for (int k = 0; k < numBins; ++k)
        powers[k] = (std::norm (z[k]) + std::norm (z[(frameSize - k) % frameSize])) * powerScale;

    // Each bin's level, rising at once and falling by the decay factor each frame; four
    // bins at a time (the lanes compute what the scalar forms compute), past the last bin
    // into the scratch room.
    constexpr float floorPower = 1.0e-12f; // -120 dB
    constexpr float dbPerOctaveOfPower = 3.01029996f; // 10 log10 2
    float* const levels = smoothed.data();
    for (int k = 0; k < numBins; k += 4)
    {
        using namespace lanes4;
        const F4 power = load4 (powers + k);
        const F4 db = select (greater (power, splat (floorPower)), splat (dbPerOctaveOfPower) * log2Fast4 (power), splat (floorDb));
        const F4 s = splat (spectrumDecay) * load4 (levels + k) + splat (1.0f - spectrumDecay) * db;
        store4 (levels + k, max4 (s, db));
    }
    auto& out = slots[static_cast<size_t> (back)];
    std::copy_n (smoothed.begin(), numBins, out.begin());
    publishBack();
}

void WetSpectrumAnalyser::publishBack() noexcept
{
    back = middle.exchange (back | freshFlag, std::memory_order_acq_rel) & ~freshFlag;
}

bool WetSpectrumAnalyser::copySpectrum (std::vector<float>& out)
{
    if (! prepared.load())
    {
        out.clear();
        return false;
    }
    if ((middle.load (std::memory_order_acquire) & freshFlag) != 0)
        front = middle.exchange (front, std::memory_order_acq_rel) & ~freshFlag;
    out = slots[static_cast<size_t> (front)];
    return true;
}

} // namespace wavecask
