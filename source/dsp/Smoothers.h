#pragma once

#include <cmath>

namespace wavecask
{

// Pole of a one-pole smoother with time constant tauSeconds stepped at stepRate.
inline float smoothingPole (double tauSeconds, double stepRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (tauSeconds * stepRate)));
}

enum class SnapRule
{
    relative,   // |target - v| <= max(|target|, 1) * 1e-6
    absolute6,  // |target - v| <= 1e-6
    absolute7   // |target - v| <= 1e-7
};

// One-pole glide towards a target: v = target + (v - target) * pole, snapping to the
// target once the distance is negligible so that the value settles exactly. In float a
// slow glide stalls a few hundred ulps short of the target, where a step no longer
// changes the value; it then lands on the target too.
struct ParamSmoother
{
    float value = 0.0f;
    float target = 0.0f;

    void jump (float v) noexcept { value = target = v; }
    void jumpToTarget() noexcept { value = target; }
    bool settled() const noexcept { return value == target; }

    float step (float pole, SnapRule rule) noexcept
    {
        const float previous = value;
        value = target + (value - target) * pole;
        if (value == previous || std::abs (target - value) <= snapDistance (rule))
            value = target;
        return value;
    }

    float snapDistance (SnapRule rule) const noexcept
    {
        switch (rule)
        {
            case SnapRule::absolute6: return 1.0e-6f;
            case SnapRule::absolute7: return 1.0e-7f;
            case SnapRule::relative:
            default: return std::fmax (std::abs (target), 1.0f) * 1.0e-6f;
        }
    }
};

// One-pole glide whose step is limited to +-maxStep per sample (a read head that must
// not zip), snapping below 1e-4, or when a step no longer moves the value.
struct SlewSmoother
{
    float value = 0.0f;
    float target = 0.0f;

    void jump (float v) noexcept { value = target = v; }
    bool settled() const noexcept { return value == target; }

    // coefficient = 1 - pole.
    float step (float coefficient, float maxStep) noexcept
    {
        float delta = (target - value) * coefficient;
        delta = delta > maxStep ? maxStep : (delta < -maxStep ? -maxStep : delta);
        const float previous = value;
        value += delta;
        if (value == previous || std::abs (target - value) < 1.0e-4f)
            value = target;
        return value;
    }
};

// One-pole glide held in double: in float a slow glide stalls some tens of ulps short of
// a target, where a step smaller than half an ulp rounds back, above any useful snap
// distance, so it would never arrive exactly.
struct DoubleGlide
{
    double value = 0.0;
    double target = 0.0;

    void jump (double v) noexcept { value = target = v; }
    void jumpToTarget() noexcept { value = target; }
    bool settled() const noexcept { return value == target; }

    void step (double pole) noexcept { value = (value - target) * pole + target; }

    // The step, landing on the target once within snapDistance of it.
    void step (double pole, double snapDistance) noexcept
    {
        step (pole);
        if (std::abs (value - target) < snapDistance)
            value = target;
    }

    float get() const noexcept { return static_cast<float> (value); }
};

// One step of any of the smoothers above, left out where it is settled: the step would
// land on the target it already holds. True when it stepped.
template <typename Smoother, typename... StepArgs>
inline bool stepUnlessSettled (Smoother& s, StepArgs... args) noexcept
{
    if (s.settled())
        return false;
    s.step (args...);
    return true;
}

} // namespace wavecask
