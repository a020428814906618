#pragma once

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct VibratoParams
{
    int type = 0; // vbType index 0..2
    float rate = 0.0f; // Hz
    float depthCents = 0.0f; // cents
    int shape = 0; // LfoShape: Sine, Triangle or Random
    float drift = 0.0f; // 0..1
    float stereo = 0.0f; // 0..1
    float tone = 0.0f; // 0..1
    float width = 0.0f; // 0..2
};

static_assert (sizeof (VibratoParams) == 8 * 4, "VibratoParams must have no padding");

// Vibrato engine: pitch vibrato from a swept fractional delay.
// Until this engine is built its wet output is silence.
class VibratoEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const VibratoParams& newParams);
    void process (float* left, float* right, int numSamples);

private:
    VibratoParams params {};
    double sampleRate = 44100.0;
};

} // namespace wavecask
