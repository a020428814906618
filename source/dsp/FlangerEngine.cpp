#include "FlangerEngine.h"

#include <algorithm>

namespace wavecask
{

void FlangerEngine::prepare (double newSampleRate) { sampleRate = newSampleRate; }

void FlangerEngine::reset() {}

void FlangerEngine::setParams (const FlangerParams& newParams) { params = newParams; }

void FlangerEngine::process (float* left, float* right, int numSamples)
{
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
}

} // namespace wavecask
