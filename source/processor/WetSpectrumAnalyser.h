#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "SpectrumTransform.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

namespace wavecask
{

// Spectrum of the wet signal for the editor's EQ display. The audio thread analyses
// 4096-sample frames inside push(); the message thread reads the latest finished
// spectrum through a triple buffer, so a slow reader never sees a half-written vector
// and the audio thread never waits.
class WetSpectrumAnalyser
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int frameSize = 1 << fftOrder;       // 4096
    static constexpr int numBins = frameSize / 2 + 1;     // 2049
    static constexpr int fifoSize = 8192;
    static constexpr float floorDb = -120.0f;
    static constexpr float spectrumDecay = 0.85f;
    static constexpr float displayRangeDb = 90.0f;

    WetSpectrumAnalyser();

    void prepare (double sampleRate);

    // The wet block; the right input is channel 1, or channel 0 again for a mono buffer.
    void push (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void push (const float* left, const float* right, int numSamples) noexcept;

    // Message thread: copies the latest spectrum (numBins dB values) into `out`.
    // Returns false, leaving `out` empty, before the first prepare.
    bool copySpectrum (std::vector<float>& out);

    double getSampleRate() const noexcept { return sampleRate.load(); }
    int samplesWaiting() const noexcept;

private:
    void analyseFrame() noexcept;
    void readFrame() noexcept;
    void publishBack() noexcept;

    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<bool> prepared { false };

    std::vector<float> fifoLeft, fifoRight;
    std::atomic<int> writePosition { 0 }, readPosition { 0 };

    std::vector<float> frameLeft, frameRight;
    juce::dsp::WindowingFunction<float> window { static_cast<size_t> (frameSize),
                                                 juce::dsp::WindowingFunction<float>::blackmanHarris, true };
    // Both channels in one complex transform: left as the real part, right as the
    // imaginary part; their spectra separate again by symmetry.
    SpectrumTransform transform { fftOrder };
    std::vector<float> binPowers; // scratch of analyseFrame, with room for a last group of four
    std::vector<float> smoothed;

    // Triple buffer: the writer owns slots[back], the reader owns slots[front], and
    // `middle` holds the third slot plus a flag saying it carries a newer spectrum.
    static constexpr int freshFlag = 4;
    std::array<std::vector<float>, 3> slots;
    int back = 0;
    std::atomic<int> middle { 1 };
    int front = 2;
};

} // namespace wavecask
