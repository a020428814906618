#pragma once

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct DoublerParams
{
    int mode = 0; // 0 Micro, 1 Tape ADT
    float detuneCents = 0.0f; // cents
    float delayMs = 0.0f; // ms
    float spread = 0.0f; // 0..1
    float mod = 0.0f; // 0..1
    float tone = 0.0f; // 0..1
    float width = 0.0f; // 0..2
};

static_assert (sizeof (DoublerParams) == 7 * 4, "DoublerParams must have no padding");

// Doubler engine: micro pitch shift or tape-style double.
// Until this engine is built its wet output is silence.
class DoublerEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const DoublerParams& newParams);
    void process (float* left, float* right, int numSamples);

private:
    DoublerParams params {};
    double sampleRate = 44100.0;
};

} // namespace wavecask
