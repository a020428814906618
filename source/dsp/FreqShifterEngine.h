#pragma once

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct FreqShifterParams
{
    float shiftHz = 0.0f; // Hz
    int mode = 0; // 0 Up, 1 Down, 2 Split
    float feedback = 0.0f; // 0..0.95
    float delayMs = 0.0f; // ms
    float lfoRate = 0.0f; // Hz
    float lfoDepthHz = 0.0f; // Hz
    float tone = 0.0f; // 0..1
    float width = 0.0f; // 0..2
};

static_assert (sizeof (FreqShifterParams) == 8 * 4, "FreqShifterParams must have no padding");

// Frequency shifter engine: single-sideband shift with a feedback delay.
// Until this engine is built its wet output is silence.
class FreqShifterEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const FreqShifterParams& newParams);
    void process (float* left, float* right, int numSamples);

private:
    FreqShifterParams params {};
    double sampleRate = 44100.0;
};

} // namespace wavecask
