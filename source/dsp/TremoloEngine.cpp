#include "TremoloEngine.h"

#include <algorithm>

namespace wavecask
{

void TremoloEngine::prepare (double newSampleRate) { sampleRate = newSampleRate; }

void TremoloEngine::reset() {}

void TremoloEngine::setParams (const TremoloParams& newParams) { params = newParams; }

void TremoloEngine::process (float* left, float* right, int numSamples)
{
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
}

} // namespace wavecask
