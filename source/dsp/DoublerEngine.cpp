#include "DoublerEngine.h"

#include <algorithm>

namespace wavecask
{

void DoublerEngine::prepare (double newSampleRate) { sampleRate = newSampleRate; }

void DoublerEngine::reset() {}

void DoublerEngine::setParams (const DoublerParams& newParams) { params = newParams; }

void DoublerEngine::process (float* left, float* right, int numSamples)
{
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
}

} // namespace wavecask
