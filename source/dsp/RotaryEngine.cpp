#include "RotaryEngine.h"

#include <algorithm>

namespace wavecask
{

void RotaryEngine::prepare (double newSampleRate) { sampleRate = newSampleRate; }

void RotaryEngine::reset() {}

void RotaryEngine::setParams (const RotaryParams& newParams) { params = newParams; }

void RotaryEngine::process (float* left, float* right, int numSamples)
{
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
}

} // namespace wavecask
