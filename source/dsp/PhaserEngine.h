#pragma once

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct PhaserParams
{
    int mode = 0; // phMode index 0..2
    int stages = 0; // stage count 2..12
    float rate = 0.0f; // Hz
    float depth = 0.0f; // 0..1
    float center = 0.0f; // Hz
    float feedback = 0.0f; // -0.95..0.95
    float spread = 0.0f; // 0..1
    int shape = 0; // 0 Sine/up, 1 Triangle/down
    float stereo = 0.0f; // right LFO offset, cycles
    float width = 0.0f; // 0..2
};

static_assert (sizeof (PhaserParams) == 10 * 4, "PhaserParams must have no padding");

// Phaser engine: swept cascades of first-order all-pass stages.
// Until this engine is built its wet output is silence.
class PhaserEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const PhaserParams& newParams);
    void process (float* left, float* right, int numSamples);

private:
    PhaserParams params {};
    double sampleRate = 44100.0;
};

} // namespace wavecask
