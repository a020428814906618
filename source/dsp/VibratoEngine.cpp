#include "VibratoEngine.h"

#include <algorithm>

namespace wavecask
{

void VibratoEngine::prepare (double newSampleRate) { sampleRate = newSampleRate; }

void VibratoEngine::reset() {}

void VibratoEngine::setParams (const VibratoParams& newParams) { params = newParams; }

void VibratoEngine::process (float* left, float* right, int numSamples)
{
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
}

} // namespace wavecask
