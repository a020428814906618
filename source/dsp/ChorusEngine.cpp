#include "ChorusEngine.h"

#include <algorithm>

namespace wavecask
{

void ChorusEngine::prepare (double newSampleRate) { sampleRate = newSampleRate; }

void ChorusEngine::reset() {}

void ChorusEngine::setParams (const ChorusParams& newParams) { params = newParams; }

void ChorusEngine::process (float* left, float* right, int numSamples)
{
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
}

} // namespace wavecask
