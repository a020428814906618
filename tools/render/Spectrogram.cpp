/*
 * Draws a buffer as a picture of frequency over time and saves images as PNG files.
 * makeSpectrogram analyses one windowed frame per pixel column, converts each row's frequency to
 * an FFT bin and colours it by level through heat. Time runs left to right, and frequency rises
 * logarithmically from 20 Hz at the bottom to half the sample rate at the top.
 */
#include "Spectrogram.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace wavecask::host
{
namespace
{
    constexpr int fftOrder = 12;
    // 4096 samples: at 48000 Hz a frame spans about 85 ms and the bins lie about 11.7 Hz apart.
    constexpr int fftSize = 1 << fftOrder;

    juce::Colour heat (float level) // level 0..1
    {
        // Dark blue through violet and orange to pale yellow.
        const juce::Colour stops[] = { juce::Colour (0xff0b0d14), juce::Colour (0xff2a1b5e), juce::Colour (0xff8c2a7a),
                                       juce::Colour (0xffe0603a), juce::Colour (0xffffdf5e), juce::Colour (0xfffff8d8) };
        const float x = juce::jlimit (0.0f, 1.0f, level) * 5.0f;
        // Capping at 4 keeps i + 1 inside the six stops: level 1.0 gives x = 5 and lands fully on
        // the last colour. Level 0.5 gives x = 2.5, halfway between stops 2 and 3.
        const int i = std::min (4, static_cast<int> (x));
        return stops[i].interpolatedWith (stops[i + 1], x - static_cast<float> (i));
    }
}

juce::Image makeSpectrogram (const juce::AudioBuffer<float>& buffer, double sampleRate, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    const int n = buffer.getNumSamples();
    if (n == 0)
        return image;

    juce::dsp::FFT fft (fftOrder);
    juce::dsp::WindowingFunction<float> window (fftSize, juce::dsp::WindowingFunction<float>::hann, true);
    // Twice the frame length, because the FFT call works in place and needs the extra room.
    std::vector<float> frame (2 * fftSize);
    const double nyquist = sampleRate / 2.0;
    const double logLow = std::log (20.0), logHigh = std::log (nyquist);

    for (int x = 0; x < width; ++x)
    {
        const int centre = static_cast<int> (static_cast<double> (x) / width * n);
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < fftSize; ++i)
        {
            // The frame is centred on the column's time. Positions outside the buffer stay zero,
            // as the first 2048 do in column 0.
            const int k = centre - fftSize / 2 + i;
            if (k >= 0 && k < n)
            {
                float mid = buffer.getSample (0, k);
                if (buffer.getNumChannels() > 1)
                    mid = 0.5f * (mid + buffer.getSample (1, k));
                frame[static_cast<size_t> (i)] = mid;
            }
        }
        window.multiplyWithWindowingTable (frame.data(), fftSize);
        fft.performFrequencyOnlyForwardTransform (frame.data());

        for (int y = 0; y < height; ++y)
        {
            // At 48000 Hz the middle height is about 693 Hz, the geometric mean of 20 and 24000,
            // which falls in bin 59.
            const double f = std::exp (logLow + (logHigh - logLow) * (height - 1 - y) / (height - 1));
            const int bin = juce::jlimit (0, fftSize / 2, static_cast<int> (std::lround (f / sampleRate * fftSize)));
            // The normalised window lets a full-scale sine read about 1.0, or 0 dB. The floor
            // below avoids the logarithm of zero, and -100..0 dB maps to 0..1 for heat.
            const float magnitude = frame[static_cast<size_t> (bin)] / (fftSize / 2);
            const float db = 20.0f * std::log10 (std::max (magnitude, 1.0e-6f));
            image.setPixelAt (x, y, heat ((db + 100.0f) / 100.0f));
        }
    }
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file, juce::String& error)
{
    // FileOutputStream appends to an existing file, so without this a new image would end up
    // behind the old one.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (! stream.openedOk())
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, stream))
    {
        error = "cannot encode " + file.getFullPathName();
        return false;
    }
    return true;
}

} // namespace wavecask::host
