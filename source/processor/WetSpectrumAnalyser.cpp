#include "WetSpectrumAnalyser.h"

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
    frameLeft.assign (2 * frameSize, 0.0f);
    frameRight.assign (2 * frameSize, 0.0f);
    smoothed.assign (numBins, floorDb);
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
    int write = writePosition.load (std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
    {
        fifoLeft[static_cast<size_t> (write)] = left[i];
        fifoRight[static_cast<size_t> (write)] = right[i];
        write = (write + 1) % fifoSize;
    }
    writePosition.store (write, std::memory_order_relaxed);

    if (samplesWaiting() >= frameSize)
        analyseFrame();
}

void WetSpectrumAnalyser::analyseFrame() noexcept
{
    int read = readPosition.load (std::memory_order_relaxed);
    for (int i = 0; i < frameSize; ++i)
    {
        frameLeft[static_cast<size_t> (i)] = fifoLeft[static_cast<size_t> (read)];
        frameRight[static_cast<size_t> (i)] = fifoRight[static_cast<size_t> (read)];
        read = (read + 1) % fifoSize;
    }
    readPosition.store (read, std::memory_order_relaxed);
    std::fill (frameLeft.begin() + frameSize, frameLeft.end(), 0.0f);
    std::fill (frameRight.begin() + frameSize, frameRight.end(), 0.0f);

    window.multiplyWithWindowingTable (frameLeft.data(), static_cast<size_t> (frameSize));
    window.multiplyWithWindowingTable (frameRight.data(), static_cast<size_t> (frameSize));
    fft.performFrequencyOnlyForwardTransform (frameLeft.data());
    fft.performFrequencyOnlyForwardTransform (frameRight.data());

    // The normalised window and the 1/(N/2) scale put a full-scale sine at 0 dB.
    constexpr float magnitudeScale = 1.0f / static_cast<float> (frameSize / 2);
    auto& out = slots[static_cast<size_t> (back)];
    for (int k = 0; k < numBins; ++k)
    {
        const float l = frameLeft[static_cast<size_t> (k)] * magnitudeScale;
        const float r = frameRight[static_cast<size_t> (k)] * magnitudeScale;
        const float a = std::sqrt ((l * l + r * r) * 0.5f);
        const float db = a > 0.0f ? std::max (floorDb, 20.0f * std::log10 (a)) : floorDb;

        // Rises at once, falls by the decay factor each frame.
        float s = spectrumDecay * smoothed[static_cast<size_t> (k)] + (1.0f - spectrumDecay) * db;
        s = std::max (s, db);
        smoothed[static_cast<size_t> (k)] = s;
        out[static_cast<size_t> (k)] = s;
    }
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
