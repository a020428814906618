#include "AutoFilterEngine.h"

#include <algorithm>

namespace wavecask
{

void AutoFilterEngine::prepare (double newSampleRate) { sampleRate = newSampleRate; }

void AutoFilterEngine::reset() {}

void AutoFilterEngine::setParams (const AutoFilterParams& newParams) { params = newParams; }

void AutoFilterEngine::process (float* left, float* right, int numSamples)
{
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
}

} // namespace wavecask
