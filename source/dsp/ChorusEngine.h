#pragma once

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct ChorusParams
{
    int mode = 0; // chMode index 0..5
    float rate = 0.0f; // Hz: chRate or the tempo-synced rate
    float depth = 0.0f; // 0..1
    float delayMs = 0.0f; // centre delay, ms
    int voices = 0; // 1..4, used by "Clean" only
    float spread = 0.0f; // 0..1
    float feedback = 0.0f; // -0.9..0.9
    float tone = 0.0f; // 0..1
    float drive = 0.0f; // 0..1
    float noise = 0.0f; // 0..1
    int shape = 0; // 0 Sine, 1 Triangle
    float width = 0.0f; // 0..2
};

static_assert (sizeof (ChorusParams) == 12 * 4, "ChorusParams must have no padding");

// Chorus engine: up to four modulated taps per channel with feedback and colour.
// Until this engine is built its wet output is silence.
class ChorusEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const ChorusParams& newParams);
    void process (float* left, float* right, int numSamples);

private:
    ChorusParams params {};
    double sampleRate = 44100.0;
};

} // namespace wavecask
