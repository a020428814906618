#pragma once

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct AutoFilterParams
{
    int type = 0; // afType index 0..3
    int slope = 0; // 0 12 dB, 1 24 dB
    float cutoffHz = 0.0f; // Hz
    float reso = 0.0f; // 0..1
    float rangeOct = 0.0f; // octaves
    float lfoDepth = 0.0f; // 0..1
    float rate = 0.0f; // Hz
    int shape = 0; // LfoShape 0..5
    float envAmount = 0.0f; // -1..1
    float attackMs = 0.0f; // ms
    float releaseMs = 0.0f; // ms
    float stereo = 0.0f; // 0..1
    float drive = 0.0f; // 0..1
    float width = 0.0f; // 0..2
};

static_assert (sizeof (AutoFilterParams) == 14 * 4, "AutoFilterParams must have no padding");

// Auto-filter engine: resonant multimode filter swept by an LFO and an envelope.
// Until this engine is built its wet output is silence.
class AutoFilterEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const AutoFilterParams& newParams);
    void process (float* left, float* right, int numSamples);

private:
    AutoFilterParams params {};
    double sampleRate = 44100.0;
};

} // namespace wavecask
