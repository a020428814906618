/*
 * Feeds WetSpectrumAnalyser signals whose spectrum can be worked out by hand and compares the
 * decibel levels it reports. Each test prepares an analyser, pushes samples into its FIFO and
 * reads a copy of the spectrum. A frame is analysed within the push that completes it, so the
 * tests count whole frames to know how many updates have happened. One test copies from a second
 * thread during the pushes, and another compares two transforms on the same input.
 */
#include "AllocationCounter.h"
#include "WetSpectrumAnalyser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace wavecask;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int frame = WetSpectrumAnalyser::frameSize;

    std::vector<float> spectrumOf (WetSpectrumAnalyser& analyser)
    {
        std::vector<float> s;
        analyser.copySpectrum (s);
        return s;
    }

    // The sine runs through exactly bin cycles per frame, which centres it on that bin: bin 100 is
    // 100 * 48000 / 4096 = 1171.875 Hz. The phase starts at 0 on each call.
    void pushSine (WetSpectrumAnalyser& analyser, int bin, float amplitude, int samples)
    {
        std::vector<float> x (static_cast<size_t> (samples));
        for (int i = 0; i < samples; ++i)
            x[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * bin * i / frame));
        analyser.push (x.data(), x.data(), samples);
    }
}

TEST (Analyser, EmptyBeforePrepareAndFloorAfter)
{
    WetSpectrumAnalyser analyser;
    // Starts with one element, so a failed copy that left the vector alone would show.
    std::vector<float> s { 1.0f };
    EXPECT_FALSE (analyser.copySpectrum (s));
    EXPECT_TRUE (s.empty());

    analyser.prepare (rate);
    s = spectrumOf (analyser);
    ASSERT_EQ (s.size(), 2049u);
    for (float db : s)
        ASSERT_EQ (db, -120.0f);
}

TEST (Analyser, SilenceStaysAtTheFloor)
{
    WetSpectrumAnalyser analyser;
    analyser.prepare (rate);
    std::vector<float> zeros (frame, 0.0f);
    for (int i = 0; i < 3; ++i)
        analyser.push (zeros.data(), zeros.data(), frame);
    for (float db : spectrumOf (analyser))
        ASSERT_EQ (db, -120.0f);
}

TEST (Analyser, FullScaleBinCentredSineReadsAboutZeroDb)
{
    for (int bin : { 20, 93, 512, 1500 })
    {
        WetSpectrumAnalyser analyser;
        analyser.prepare (rate);
        pushSine (analyser, bin, 1.0f, frame);
        const auto s = spectrumOf (analyser);
        EXPECT_NEAR (s[static_cast<size_t> (bin)], 0.0f, 0.05f) << bin;
        EXPECT_LT (s[static_cast<size_t> (bin + 20)], -90.0f) << bin; // Blackman-Harris sidelobes
    }
}

TEST (Analyser, RisesAtOnceAndFallsByTheDecayFactor)
{
    WetSpectrumAnalyser analyser;
    analyser.prepare (rate);
    pushSine (analyser, 100, 1.0f, frame);
    const float loud = spectrumOf (analyser)[100];

    std::vector<float> zeros (frame, 0.0f);
    float expected = loud;
    for (int f = 0; f < 5; ++f)
    {
        // Exactly one frame per pass gives exactly one decay step; a longer push would apply the
        // factor more than once between two readings.
        analyser.push (zeros.data(), zeros.data(), frame);
        // From a peak of 0 dB the steps are 0.85 * 0 - 18 = -18 dB, then -15.3 - 18 = -33.3 dB,
        // then about -46.3 dB, closing in on the floor.
        expected = std::max (0.85f * expected + 0.15f * -120.0f, -120.0f);
        EXPECT_NEAR (spectrumOf (analyser)[100], expected, 1e-3f) << "frame " << f;
    }
}

TEST (Analyser, LongBlockFillsTheFifoAndDropsTheRest)
{
    WetSpectrumAnalyser analyser;
    analyser.prepare (rate);
    std::vector<float> x (10000, 0.25f);
    analyser.push (x.data(), x.data(), 10000);
    // 8191 samples entered; one frame was analysed during that push.
    EXPECT_EQ (analyser.samplesWaiting(), 8191 - frame);
    const auto afterFirst = spectrumOf (analyser);
    EXPECT_GT (afterFirst[0], -120.0f);

    std::vector<float> one (1, 0.0f);
    // The 4095 samples left over plus this one make a full frame of 4096, so it is analysed at
    // once and the count falls to 0.
    analyser.push (one.data(), one.data(), 1);
    EXPECT_EQ (analyser.samplesWaiting(), 8191 - frame + 1 - frame);
}

TEST (Analyser, PushNeverAllocates)
{
    WetSpectrumAnalyser analyser;
    analyser.prepare (rate);
    std::vector<float> x (3000, 0.1f);
    // Constructed after prepare() and after the input vector, whose allocations must stay outside
    // the counted scope. The pushes below total 60000 samples, enough for 14 full frames, so the
    // transform is covered as well as the FIFO.
    wavecask::test::AllocationCounter counter;
    for (int i = 0; i < 20; ++i)
        analyser.push (x.data(), x.data(), 3000);
    EXPECT_EQ (counter.count(), 0);
}

TEST (Analyser, ReaderNeverSeesAHalfWrittenSpectrum)
{
    // Each frame is a DC level that makes every bin of its spectrum equal, so a torn copy
    // shows as a vector whose bins disagree.
    WetSpectrumAnalyser analyser;
    analyser.prepare (rate);
    std::atomic<bool> done { false };
    std::atomic<long> reads { 0 }, torn { 0 };

    // The reader just counts into atomics; the assertions wait until it has been joined. An empty
    // vector skips the bin loop and counts as a read.
    std::thread reader ([&] {
        std::vector<float> s;
        while (! done.load())
        {
            analyser.copySpectrum (s);
            ++reads;
            // Frames alternate between silence and a full-scale impulse: a flat spectrum.
            for (size_t k = 1; k < s.size(); ++k)
                if (std::abs (s[k] - s[0]) > 0.5f)
                {
                    ++torn;
                    // One bad bin is enough, so a torn copy counts once.
                    break;
                }
        }
    });

    std::vector<float> impulseFrame (frame, 0.0f), silentFrame (frame, 0.0f);
    impulseFrame[0] = 1.0f;
    for (int f = 0; f < 600; ++f)
    {
        // A single impulse at the frame start is windowed to zero by Blackman-Harris;
        // put it where the window is 1 instead.
        std::fill (impulseFrame.begin(), impulseFrame.end(), 0.0f);
        // The level changes from one impulse to the next, 0.1 at f = 0 and 0.3 at f = 2, and
        // silent frames decay in between. Neighbouring spectra therefore differ, which is what
        // makes a mixture of two visible.
        impulseFrame[frame / 2] = static_cast<float> (f % 7 + 1) * 0.1f;
        analyser.push (f % 2 == 0 ? impulseFrame.data() : silentFrame.data(), f % 2 == 0 ? impulseFrame.data() : silentFrame.data(), frame);
    }
    // Must come before join(), or the reader would loop for ever.
    done = true;
    reader.join();
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (torn.load(), 0);
}

TEST (Analyser, SystemFftAndBuiltInFftAgree)
{
    // The analyser uses FFTW when the system has it and JUCE's own transform otherwise.
    setenv ("WAVECASK_NO_FFTW", "1", 1);
    // The variable is set just while builtIn is constructed; system is constructed and both are
    // prepared with it unset.
    WetSpectrumAnalyser builtIn;
    unsetenv ("WAVECASK_NO_FFTW");
    WetSpectrumAnalyser system;
    for (auto* a : { &builtIn, &system })
        a->prepare (rate);

    std::vector<float> left (frame), right (frame);
    juce::uint32 seed = 77u;
    for (int i = 0; i < frame; ++i)
    {
        // A generator with a fixed seed gives the same noise on every run. The top byte is 0 to
        // 255, so the left channel gains 0 to 2.55, which spreads energy over the whole spectrum.
        seed = seed * 1664525u + 1013904223u;
        left[static_cast<size_t> (i)] = 0.3f * static_cast<float> (std::sin (0.05 * i)) + 0.01f * static_cast<float> (seed >> 24);
        right[static_cast<size_t> (i)] = 0.5f * static_cast<float> (std::sin (0.31 * i));
    }
    builtIn.push (left.data(), right.data(), frame);
    system.push (left.data(), right.data(), frame);
    const auto a = spectrumOf (builtIn), b = spectrumOf (system);
    ASSERT_EQ (a.size(), b.size());
    // Quiet bins get a wider tolerance because rounding differences between the transforms weigh
    // more there.
    for (size_t k = 0; k < a.size(); ++k)
        ASSERT_NEAR (a[k], b[k], a[k] > -100.0f ? 0.01f : 1.0f) << k;
}

TEST (Analyser, LeftAndRightSpectraAreSeparatedFromOneTransform)
{
    // A sine only on the left and another only on the right: each bin holds the mean of the
    // two channels' powers, so each sine reads -3 dB and nothing leaks into the other's bin.
    WetSpectrumAnalyser analyser;
    analyser.prepare (rate);
    std::vector<float> left (frame), right (frame);
    for (int i = 0; i < frame; ++i)
    {
        left[static_cast<size_t> (i)] = static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 100 * i / frame));
        right[static_cast<size_t> (i)] = static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 700 * i / frame));
    }
    analyser.push (left.data(), right.data(), frame);
    const auto s = spectrumOf (analyser);
    // One channel has power 1 and the other 0, so the mean is 0.5 and 10 * log10 (0.5) = -3.01 dB.
    EXPECT_NEAR (s[100], -3.01f, 0.05f);
    EXPECT_NEAR (s[700], -3.01f, 0.05f);
    EXPECT_LT (s[400], -100.0f);
}
