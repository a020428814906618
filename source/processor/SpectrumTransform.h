#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <memory>
#include <vector>

namespace wavecask
{

// A forward complex FFT of a fixed size for the wet-signal analyser. It uses FFTW when the
// system has it (loaded at run time, so the plug-in does not depend on it) and JUCE's own
// FFT otherwise. Planning happens at construction; transform() never allocates.
class SpectrumTransform
{
public:
    explicit SpectrumTransform (int order);
    ~SpectrumTransform();

    int size() const noexcept { return fftSize; }
    // The buffer transformed in place by transform(): size() complex values.
    std::complex<float>* data() noexcept { return buffer.data(); }
    void transform() noexcept;

    bool usesFftw() const noexcept { return fftwPlan != nullptr; }

private:
    struct FftwLibrary;

    int fftSize;
    std::vector<std::complex<float>> buffer, scratch;
    juce::dsp::FFT juceFft;
    FftwLibrary* fftw = nullptr;
    void* fftwPlan = nullptr;
};

} // namespace wavecask
