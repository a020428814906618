#include "RotaryEngine.h"

#include "MathConstants.h"
#include "Shapers.h"
#include "Width.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace wavecask
{

namespace
{
constexpr double glideSeconds = 0.02;
constexpr double glideSnap = 1.0e-6;
constexpr float stateFlush = 1.0e-20f;

// Drive: the distortion residue is high-passed so the asymmetric curve adds no DC; with
// drive off the residue's high-pass releases quickly instead.
constexpr double driveHighPassHz = 8.0;
constexpr double driveReleaseSeconds = 0.003;
constexpr float driveGainSquare = 8.0f, driveGainLinear = 2.0f, driveBias = 0.3f;

// Two Butterworth sections in series per band: a fourth-order Linkwitz-Riley split whose
// bands sum flat.
constexpr double butterworthQ = 0.7071;
constexpr std::uint32_t crossoverRetuneMask = 31; // retune every 32 glide steps

constexpr double delaySeconds = 0.012;
constexpr int delayGuard = 8;

// Rotor inertia: speeding up is quicker than coasting down, and the heavy drum is slower
// than the light horn.
constexpr double hornUpSeconds = 0.33, hornDownSeconds = 0.45;
constexpr double drumUpSeconds = 1.35, drumDownSeconds = 1.8;
// The brake's friction, in Hz per second, so that the rotors really stop.
constexpr double hornBrakeHzPerSecond = 0.3, drumBrakeHzPerSecond = 0.15;

constexpr float baseDelayMs = 1.5f, reflectionDelayMs = 2.6f;

// Closer microphones hear more level and pitch swing from the rotation.
constexpr float hornAmFar = 0.4f, hornAmCloseExtra = 0.35f;
constexpr float drumAmFar = 0.2f, drumAmCloseExtra = 0.3f;
constexpr float hornDopplerFarMs = 0.25f, hornDopplerCloseExtraMs = 0.2f;
constexpr float drumDopplerFarMs = 0.1f, drumDopplerCloseExtraMs = 0.08f;

// The horn's sound bouncing off the cabinet wall: delayed, weaker, and strongest when the
// horn faces away from the mic.
constexpr float reflectionLevel = 0.3f, reflectionDopplerRatio = 0.8f;
// Evens the horn's average level (direct plus reflection) with the drum's.
constexpr float hornLevelNormaliser = 1.0440307f;

// The horn mouth sounds dull from behind and bright when it points at the mic.
constexpr double hornToneAwayHz = 3000.0, hornToneFacingHz = 10000.0;
constexpr double maxCutoffRatio = 0.45; // of the sample rate: keeps the prewarp clear of Nyquist

// The mics sit up to a quarter turn to either side of the front.
constexpr float quarterTurn = 0.5f * pi;

constexpr int speedSlow = 0, speedFast = 1, speedBrake = 2;

// Topology-preserving one-pole gain for a cutoff.
float onePoleGain (double cutoffHz, double rate) noexcept
{
    const double t = std::tan (piDouble * std::fmin (maxCutoffRatio * rate, cutoffHz) / rate);
    return static_cast<float> (t / (1.0 + t));
}

double rotorCoefficient (double tauSeconds, double ramp, double rate) noexcept
{
    return 1.0 - std::exp (-1.0 / (tauSeconds * ramp * rate));
}

// Rotor speed one step towards its target, with separate inertia for each direction.
double glideRotor (double speed, double target, double upCoeff, double downCoeff) noexcept
{
    return speed + (target - speed) * (speed < target ? upCoeff : downCoeff);
}
} // namespace

void RotaryEngine::Glide::step (double pole) noexcept
{
    value = target + (value - target) * pole;
    if (std::abs (value - target) < glideSnap)
        value = target;
}

void RotaryEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    smoothingPole = std::exp (-1.0 / (glideSeconds * sampleRate));
    highPassPoleOn = static_cast<float> (std::exp (-twoPiDouble * driveHighPassHz / sampleRate));
    highPassPoleOff = static_cast<float> (std::exp (-1.0 / (driveReleaseSeconds * sampleRate)));

    const int capacity = static_cast<int> (delaySeconds * sampleRate) + delayGuard;
    hornLine.prepare (capacity);
    drumLine.prepare (capacity);

    gain3k = onePoleGain (hornToneAwayHz, sampleRate);
    gain10k = onePoleGain (hornToneFacingHz, sampleRate);

    reset();
}

void RotaryEngine::reset()
{
    hornLine.clear();
    drumLine.clear();
    drumLowPass1.clear();
    drumLowPass2.clear();
    hornHighPass1.clear();
    hornHighPass2.clear();
    hornLowPassLeft = hornLowPassRight = 0.0f;
    highPassX1 = highPassY1 = 0.0f;

    hornPhase = 0.0;
    drumPhase = 0.25;

    setGlideTargets();
    for (auto* glide : { &balance, &micDistance, &micSpread, &driveAmount, &width, &crossoverHz })
        glide->jump (glide->target);
    crossoverSteps = 0;
    tuneCrossover();

    // The rotors start at speed.
    const auto block = deriveBlockSettings();
    hornSpeed = block.hornTargetHz;
    drumSpeed = block.drumTargetHz;
}

void RotaryEngine::setParams (const RotaryParams& newParams) { params = newParams; }

void RotaryEngine::setGlideTargets() noexcept
{
    balance.target = clampValue (params.balance, -1.0f, 1.0f);
    micDistance.target = clampValue (params.micDistance, 0.0f, 1.0f);
    micSpread.target = clampValue (params.micSpread, 0.0f, 1.0f);
    driveAmount.target = clampValue (params.drive, 0.0f, 1.0f);
    width.target = clampValue (params.width, 0.0f, 2.0f);
    crossoverHz.target = clampValue (params.crossover, 500.0f, 1200.0f);
}

RotaryEngine::BlockSettings RotaryEngine::deriveBlockSettings() const noexcept
{
    BlockSettings b;
    const int speed = clampValue (params.speed, speedSlow, speedBrake);
    if (speed == speedFast)
    {
        b.hornTargetHz = clampValue (params.hornFast, 4.0f, 9.0f);
        b.drumTargetHz = clampValue (params.drumFast, 3.0f, 8.0f);
    }
    else if (speed == speedSlow)
    {
        b.hornTargetHz = clampValue (params.hornSlow, 0.3f, 2.0f);
        b.drumTargetHz = clampValue (params.drumSlow, 0.2f, 2.0f);
    }
    b.braking = speed == speedBrake;

    const double ramp = clampValue (params.ramp, 0.25f, 4.0f);
    b.hornUpCoeff = rotorCoefficient (hornUpSeconds, ramp, sampleRate);
    b.hornDownCoeff = rotorCoefficient (hornDownSeconds, ramp, sampleRate);
    b.drumUpCoeff = rotorCoefficient (drumUpSeconds, ramp, sampleRate);
    b.drumDownCoeff = rotorCoefficient (drumDownSeconds, ramp, sampleRate);
    b.hornBrakeStepHz = hornBrakeHzPerSecond / (sampleRate * ramp);
    b.drumBrakeStepHz = drumBrakeHzPerSecond / (sampleRate * ramp);

    b.samplesPerMs = static_cast<float> (sampleRate / 1000.0);
    b.baseDelay = baseDelayMs * b.samplesPerMs;
    b.reflectionDelay = reflectionDelayMs * b.samplesPerMs;
    return b;
}

void RotaryEngine::tuneCrossover() noexcept
{
    lowPassCoeffs = designLowOrHighPass (crossoverHz.value, sampleRate, butterworthQ, true);
    highPassCoeffs = designLowOrHighPass (crossoverHz.value, sampleRate, butterworthQ, false);
}

void RotaryEngine::stepGlides() noexcept
{
    for (auto* glide : { &balance, &micDistance, &micSpread, &driveAmount, &width })
        glide->step (smoothingPole);

    if (! crossoverHz.settled())
    {
        const bool retuneDue = (crossoverSteps & crossoverRetuneMask) == crossoverRetuneMask;
        ++crossoverSteps;
        crossoverHz.step (smoothingPole);
        if (retuneDue || crossoverHz.settled())
            tuneCrossover();
    }
}

void RotaryEngine::stepRotors (const BlockSettings& block) noexcept
{
    hornSpeed = glideRotor (hornSpeed, block.hornTargetHz, block.hornUpCoeff, block.hornDownCoeff);
    drumSpeed = glideRotor (drumSpeed, block.drumTargetHz, block.drumUpCoeff, block.drumDownCoeff);
    if (block.braking)
    {
        hornSpeed = std::max (hornSpeed - block.hornBrakeStepHz, 0.0);
        drumSpeed = std::max (drumSpeed - block.drumBrakeStepHz, 0.0);
    }

    hornPhase = fractionalPart (hornPhase + hornSpeed / sampleRate);
    drumPhase = fractionalPart (drumPhase - drumSpeed / sampleRate); // the drum turns the other way
}

float RotaryEngine::applyDrive (float x) noexcept
{
    const auto amount = static_cast<float> (driveAmount.value);
    const bool on = amount > 0.0f;
    if (! on && highPassX1 == 0.0f && highPassY1 == 0.0f)
        return x;

    float residue = 0.0f;
    if (on)
    {
        const float gain = driveGainSquare * amount * amount + driveGainLinear * amount + 1.0f;
        residue = biasedTanh (x, gain, driveBias * amount) - x;
    }
    const float pole = on ? highPassPoleOn : highPassPoleOff;
    highPassY1 = flushBelow (pole * (residue + highPassY1 - highPassX1), stateFlush);
    highPassX1 = residue;
    return x + highPassY1;
}

RotaryEngine::MicFrame RotaryEngine::micGeometry (const BlockSettings& block) noexcept
{
    const float closeness = 1.0f - static_cast<float> (micDistance.value);
    MicFrame mic;
    mic.hornAm = hornAmFar + hornAmCloseExtra * closeness;
    mic.drumAm = drumAmFar + drumAmCloseExtra * closeness;
    mic.hornDoppler = (hornDopplerFarMs + hornDopplerCloseExtraMs * closeness) * block.samplesPerMs;
    mic.drumDoppler = (drumDopplerFarMs + drumDopplerCloseExtraMs * closeness) * block.samplesPerMs;

    const auto spread = static_cast<float> (micSpread.value);
    if (spread != spreadForTrig)
    {
        spreadForTrig = spread;
        const float phi = spread * quarterTurn;
        spreadCos = std::cos (phi);
        spreadSin = std::sin (phi);
    }
    return mic;
}

// How squarely a rotor at this phase points at each mic: cos (angle + spread) on the left,
// cos (angle - spread) on the right; 1 is facing the mic, -1 facing away.
RotaryEngine::MicPair RotaryEngine::project (double phaseCycles) const noexcept
{
    const float angle = twoPi * static_cast<float> (phaseCycles);
    const float along = std::cos (angle) * spreadCos;
    const float across = std::sin (angle) * spreadSin;
    return { along - across, along + across };
}

float RotaryEngine::hornMic (float projection, float& lowpassState, const MicFrame& mic, const BlockSettings& block) const noexcept
{
    const float facing = 0.5f + 0.5f * projection;
    const float directGain = 1.0f - (0.5f - 0.5f * projection) * mic.hornAm;
    const float reflectionGain = reflectionLevel * (1.0f - facing * mic.hornAm);
    const float direct = hornLine.readCubic (block.baseDelay - projection * mic.hornDoppler) * directGain;
    const float reflectionDelay = block.reflectionDelay + reflectionDopplerRatio * projection * mic.hornDoppler;
    const float reflection = hornLine.readCubic (reflectionDelay) * reflectionGain;

    const float g = gain3k + (gain10k - gain3k) * facing;
    const float v = (direct + reflection - lowpassState) * g;
    const float out = lowpassState + v;
    lowpassState = flushBelow (out + v, stateFlush);
    return out;
}

float RotaryEngine::drumMic (float projection, const MicFrame& mic, const BlockSettings& block) const noexcept
{
    return drumLine.readCubic (block.baseDelay - projection * mic.drumDoppler) * (1.0f - (0.5f - 0.5f * projection) * mic.drumAm);
}

void RotaryEngine::process (float* left, float* right, int numSamples)
{
    setGlideTargets();
    const auto block = deriveBlockSettings();

    for (int i = 0; i < numSamples; ++i)
    {
        stepGlides();
        stepRotors (block);

        float x = 0.5f * (left[i] + right[i]);
        x = applyDrive (x);

        const float low = drumLowPass2.process (lowPassCoeffs, drumLowPass1.process (lowPassCoeffs, x));
        const float high = hornHighPass2.process (highPassCoeffs, hornHighPass1.process (highPassCoeffs, x));
        for (auto* state : { &drumLowPass1, &drumLowPass2, &hornHighPass1, &hornHighPass2 })
            state->flush (stateFlush);
        hornLine.push (high);
        drumLine.push (low);

        const auto mic = micGeometry (block);
        const auto horn = project (hornPhase), drum = project (drumPhase);

        // The rotation dips each band's level by half its depth on average: make that up.
        const auto bal = static_cast<float> (balance.value);
        const float hornGain = std::min (1.0f + bal, 1.0f) / ((1.0f - 0.5f * mic.hornAm) * hornLevelNormaliser);
        const float drumGain = std::min (1.0f - bal, 1.0f) / (1.0f - 0.5f * mic.drumAm);

        float outL = drumMic (drum.left, mic, block) * drumGain + hornMic (horn.left, hornLowPassLeft, mic, block) * hornGain;
        float outR = drumMic (drum.right, mic, block) * drumGain + hornMic (horn.right, hornLowPassRight, mic, block) * hornGain;

        applyWidth (outL, outR, static_cast<float> (width.value));
        left[i] = outL;
        right[i] = outR;
    }
}

} // namespace wavecask
