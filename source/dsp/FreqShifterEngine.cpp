#include "FreqShifterEngine.h"

#include <algorithm>

namespace wavecask
{

void FreqShifterEngine::prepare (double newSampleRate) { sampleRate = newSampleRate; }

void FreqShifterEngine::reset() {}

void FreqShifterEngine::setParams (const FreqShifterParams& newParams) { params = newParams; }

void FreqShifterEngine::process (float* left, float* right, int numSamples)
{
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
}

} // namespace wavecask
