#include "SpectrumTransform.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace wavecask
{

// The few FFTW functions the analyser needs, resolved once per process.
struct SpectrumTransform::FftwLibrary
{
    using PlanFunction = void* (*) (int, void*, void*, int, unsigned);
    using ExecuteFunction = void (*) (void*);
    using DestroyFunction = void (*) (void*);

    PlanFunction plan = nullptr;
    ExecuteFunction execute = nullptr;
    DestroyFunction destroy = nullptr;

    // FFTW's planner is not thread-safe; transforms are.
    std::mutex plannerLock;

    static FftwLibrary* get()
    {
        static const std::unique_ptr<FftwLibrary> library = load();
        return library.get();
    }

private:
    static std::unique_ptr<FftwLibrary> load()
    {
        for (const char* name : { "libfftw3f.so.3", "libfftw3f.so" })
            if (void* handle = dlopen (name, RTLD_NOW | RTLD_LOCAL))
            {
                auto library = std::make_unique<FftwLibrary>();
                library->plan = reinterpret_cast<PlanFunction> (dlsym (handle, "fftwf_plan_dft_1d"));
                library->execute = reinterpret_cast<ExecuteFunction> (dlsym (handle, "fftwf_execute"));
                library->destroy = reinterpret_cast<DestroyFunction> (dlsym (handle, "fftwf_destroy_plan"));
                if (library->plan != nullptr && library->execute != nullptr && library->destroy != nullptr)
                    return library; // the handle stays open for the life of the process
                dlclose (handle);
            }
        return nullptr;
    }
};

SpectrumTransform::SpectrumTransform (int order)
    : fftSize (1 << order)
    , buffer (static_cast<size_t> (fftSize))
    , scratch (static_cast<size_t> (fftSize))
    , juceFft (order)
{
    constexpr int forward = -1;
    constexpr unsigned estimate = 1u << 6; // plan without timing trial transforms

    if (std::getenv ("WAVECASK_NO_FFTW") != nullptr)
        return;
    fftw = FftwLibrary::get();
    if (fftw != nullptr)
    {
        // Out of place: FFTW's in-place plans of this size take a scratch buffer from the
        // heap on every execution, which the audio thread must not do.
        const std::lock_guard<std::mutex> lock (fftw->plannerLock);
        fftwPlan = fftw->plan (fftSize, buffer.data(), scratch.data(), forward, estimate);
    }
}

SpectrumTransform::~SpectrumTransform()
{
    if (fftwPlan != nullptr)
    {
        const std::lock_guard<std::mutex> lock (fftw->plannerLock);
        fftw->destroy (fftwPlan);
    }
}

void SpectrumTransform::transform() noexcept
{
    if (fftwPlan != nullptr)
        fftw->execute (fftwPlan);
    else
        juceFft.perform (reinterpret_cast<const juce::dsp::Complex<float>*> (buffer.data()),
                         reinterpret_cast<juce::dsp::Complex<float>*> (scratch.data()), false);
    std::copy (scratch.begin(), scratch.end(), buffer.begin());
}

} // namespace wavecask
