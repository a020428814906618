#include "PhaserEngine.h"

#include <algorithm>

namespace wavecask
{

void PhaserEngine::prepare (double newSampleRate) { sampleRate = newSampleRate; }

void PhaserEngine::reset() {}

void PhaserEngine::setParams (const PhaserParams& newParams) { params = newParams; }

void PhaserEngine::process (float* left, float* right, int numSamples)
{
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
}

} // namespace wavecask
