#include "RingModEngine.h"

#include <algorithm>

namespace wavecask
{

void RingModEngine::prepare (double newSampleRate) { sampleRate = newSampleRate; }

void RingModEngine::reset() {}

void RingModEngine::setParams (const RingModParams& newParams) { params = newParams; }

void RingModEngine::process (float* left, float* right, int numSamples)
{
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
}

} // namespace wavecask
