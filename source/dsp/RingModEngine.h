#pragma once

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct RingModParams
{
    int mode = 0; // 0 Ring, 1 AM
    float carrierHz = 0.0f; // Hz
    int wave = 0; // 0 Sine, 1 Triangle, 2 Square
    float depth = 0.0f; // 0..1
    float lfoRate = 0.0f; // Hz
    float lfoDepth = 0.0f; // 0..1, 1 = +-2 octaves
    float stereo = 0.0f; // 0..1
    float tone = 0.0f; // 0..1
    float drive = 0.0f; // 0..1
    float width = 0.0f; // 0..2
};

static_assert (sizeof (RingModParams) == 10 * 4, "RingModParams must have no padding");

// Ring modulator engine: band-limited carriers, ring or AM.
// Until this engine is built its wet output is silence.
class RingModEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const RingModParams& newParams);
    void process (float* left, float* right, int numSamples);

private:
    RingModParams params {};
    double sampleRate = 44100.0;
};

} // namespace wavecask
