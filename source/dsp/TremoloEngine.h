#pragma once

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct TremoloParams
{
    int type = 0; // trType index 0..4
    float rate = 0.0f; // Hz
    float depth = 0.0f; // 0..1
    int shape = 0; // LfoShape 0..5
    float smooth = 0.0f; // 0..1
    float stereo = 0.0f; // right LFO offset, cycles
    float crossover = 0.0f; // Hz
    float drive = 0.0f; // 0..1
    float width = 0.0f; // 0..2
};

static_assert (sizeof (TremoloParams) == 9 * 4, "TremoloParams must have no padding");

// Tremolo engine: amplitude, band-balance or pan modulation.
// Until this engine is built its wet output is silence.
class TremoloEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const TremoloParams& newParams);
    void process (float* left, float* right, int numSamples);

private:
    TremoloParams params {};
    double sampleRate = 44100.0;
};

} // namespace wavecask
