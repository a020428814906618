#pragma once

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct FlangerParams
{
    int mode = 0; // flMode index 0..3
    float rate = 0.0f; // Hz
    float depth = 0.0f; // 0..1
    float manualMs = 0.0f; // centre delay, ms
    float feedback = 0.0f; // -0.98..0.98
    int shape = 0; // LfoShape: Sine, Triangle or Random
    float stereo = 0.0f; // right LFO offset, cycles
    float tone = 0.0f; // 0..1
    float drive = 0.0f; // 0..1
    float width = 0.0f; // 0..2
};

static_assert (sizeof (FlangerParams) == 10 * 4, "FlangerParams must have no padding");

// Flanger engine: a short modulated delay per channel with a feedback loop.
// Until this engine is built its wet output is silence.
class FlangerEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const FlangerParams& newParams);
    void process (float* left, float* right, int numSamples);

private:
    FlangerParams params {};
    double sampleRate = 44100.0;
};

} // namespace wavecask
