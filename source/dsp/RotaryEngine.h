#pragma once

namespace wavecask
{

// Plain record compared byte for byte by the block frame: ints and floats only, so
// there is no padding and value-initialisation zeroes every byte.
struct RotaryParams
{
    int speed = 0; // 0 Slow, 1 Fast, 2 Brake
    float hornSlow = 0.0f; // Hz
    float hornFast = 0.0f; // Hz
    float drumSlow = 0.0f; // Hz
    float drumFast = 0.0f; // Hz
    float ramp = 0.0f; // inertia factor
    float balance = 0.0f; // -1 drum only .. +1 horn only
    float micDistance = 0.0f; // 0..1
    float micSpread = 0.0f; // 0..1
    float drive = 0.0f; // 0..1
    float crossover = 0.0f; // Hz
    float width = 0.0f; // 0..2
};

static_assert (sizeof (RotaryParams) == 12 * 4, "RotaryParams must have no padding");

// Rotary speaker engine: horn and drum rotors picked up by two microphones.
// Until this engine is built its wet output is silence.
class RotaryEngine
{
public:
    void prepare (double sampleRate);
    void reset();
    void setParams (const RotaryParams& newParams);
    void process (float* left, float* right, int numSamples);

private:
    RotaryParams params {};
    double sampleRate = 44100.0;
};

} // namespace wavecask
