/*
 * Turns parameter values into the params record that each engine takes. EngineSlot in EngineBank.h
 * receives these readers as template arguments and runs one when an engine is prepared and again
 * for each processed block. Percentages become fractions, values in their own unit are copied as
 * they are, and choice indexes are either passed on or mapped through small tables. The readers
 * keep no state, so equal inputs give equal field values. EngineSlot relies on that when it
 * compares the new record with the last one to decide whether to call setParams.
 */
#include "EngineParamReader.h"

#include "Lfo.h"
#include "MathConstants.h"

namespace wavecask
{
namespace
{
    // Scales without clamping, so the sign and any value beyond 100 survive: 35 gives 0.35 and -50
    // gives -0.5.
    float percent (const ParamValues& v, Param p) noexcept { return v.get (p) / 100.0f; }

    // The tempo-synced rate replaces the engine's free-running rate when sync is on.
    float rateOf (const ParamValues& v, Param p, const FrameValues& frame) noexcept
    {
        // Testing for above zero makes both the -1 "sync off" marker and a rate of 0 fall back to
        // the parameter. With a synced rate of 2 Hz and the parameter at 0.5, the result is 2.
        return frame.syncedRate > 0.0f ? frame.syncedRate : v.get (p);
    }

    // Three-entry shape lists ("Sine", "Triangle", "Random") map onto the LFO shapes 0, 1, 5.
    int threeShapeToLfoShape (int index) noexcept
    {
        // The table is needed because list position and shape number part ways at the third entry:
        // passing index 2 straight on would select shape 2 instead of Random.
        constexpr int shapes[] = { static_cast<int> (LfoShape::Sine), static_cast<int> (LfoShape::Triangle),
                                   static_cast<int> (LfoShape::Random) };
        // The clamp keeps the read inside the table: -1 picks Sine and 7 picks Random.
        return shapes[clampValue (index, 0, 2)];
    }
}

// Starting from p {} keeps a field that is not assigned here from holding an indeterminate value,
// which could make EngineSlot's byte comparison report a change in every block. The other readers
// do the same.
ChorusParams readChorusParams (const ParamValues& v, const FrameValues& frame) noexcept
{
    ChorusParams p {};
    p.mode = v.index (Param::chMode);
    p.rate = rateOf (v, Param::chRate, frame);
    p.depth = percent (v, Param::chDepth);
    p.delayMs = v.get (Param::chDelay);
    // The choice index counts from 0 and the voice count from 1, so index 0 gives 1 voice and
    // index 3 gives 4. Clamping before the addition limits the result to 1..4.
    p.voices = clampValue (v.index (Param::chVoices), 0, 3) + 1;
    p.spread = percent (v, Param::chSpread);
    p.feedback = percent (v, Param::chFeedback);
    p.tone = percent (v, Param::chTone);
    p.drive = percent (v, Param::chDrive);
    p.noise = percent (v, Param::chNoise);
    // Passed on unmapped, unlike the flanger and vibrato shapes, so the order of this choice list
    // decides which number the engine receives.
    p.shape = v.index (Param::chShape);
    p.width = frame.width;
    return p;
}

FlangerParams readFlangerParams (const ParamValues& v, const FrameValues& frame) noexcept
{
    FlangerParams p {};
    p.mode = v.index (Param::flMode);
    p.rate = rateOf (v, Param::flRate, frame);
    p.depth = percent (v, Param::flDepth);
    p.manualMs = v.get (Param::flManual);
    p.feedback = percent (v, Param::flFeedback);
    p.shape = threeShapeToLfoShape (v.index (Param::flShape));
    p.stereo = percent (v, Param::flStereo);
    p.tone = percent (v, Param::flTone);
    p.drive = percent (v, Param::flDrive);
    p.width = frame.width;
    return p;
}

PhaserParams readPhaserParams (const ParamValues& v, const FrameValues& frame) noexcept
{
    // Choice index to stage count: index 3 gives 8 stages. Adding a choice means extending this
    // table and the clamp below together.
    constexpr int stageCounts[] = { 2, 4, 6, 8, 10, 12 };
    PhaserParams p {};
    p.mode = v.index (Param::phMode);
    p.stages = stageCounts[clampValue (v.index (Param::phStages), 0, 5)];
    p.rate = rateOf (v, Param::phRate, frame);
    p.depth = percent (v, Param::phDepth);
    p.center = v.get (Param::phCenter);
    p.feedback = percent (v, Param::phFeedback);
    p.spread = percent (v, Param::phSpread);
    p.shape = v.index (Param::phShape);
    p.stereo = percent (v, Param::phStereo);
    p.width = frame.width;
    return p;
}

TremoloParams readTremoloParams (const ParamValues& v, const FrameValues& frame) noexcept
{
    TremoloParams p {};
    p.type = v.index (Param::trType);
    p.rate = rateOf (v, Param::trRate, frame);
    p.depth = percent (v, Param::trDepth);
    p.shape = v.index (Param::trShape);
    p.smooth = percent (v, Param::trSmooth);
    p.stereo = percent (v, Param::trStereo);
    p.crossover = v.get (Param::trCrossover);
    p.drive = percent (v, Param::trDrive);
    p.width = frame.width;
    return p;
}

// The horn and drum speeds are read directly and not through rateOf, so tempo sync has no effect
// on this record. Width is the one value it takes from the frame.
RotaryParams readRotaryParams (const ParamValues& v, const FrameValues& frame) noexcept
{
    RotaryParams p {};
    p.speed = v.index (Param::roSpeed);
    p.hornSlow = v.get (Param::roHornSlow);
    p.hornFast = v.get (Param::roHornFast);
    p.drumSlow = v.get (Param::roDrumSlow);
    p.drumFast = v.get (Param::roDrumFast);
    p.ramp = v.get (Param::roRamp);
    p.balance = percent (v, Param::roBalance);
    p.micDistance = percent (v, Param::roMicDistance);
    p.micSpread = percent (v, Param::roMicSpread);
    p.drive = percent (v, Param::roDrive);
    p.crossover = v.get (Param::roCrossover);
    p.width = frame.width;
    return p;
}

VibratoParams readVibratoParams (const ParamValues& v, const FrameValues& frame) noexcept
{
    VibratoParams p {};
    p.type = v.index (Param::vbType);
    p.rate = rateOf (v, Param::vbRate, frame);
    // Depth stays in cents here, while the chorus, flanger, phaser and tremolo depths become
    // fractions.
    p.depthCents = v.get (Param::vbDepth);
    p.shape = threeShapeToLfoShape (v.index (Param::vbShape));
    p.drift = percent (v, Param::vbDrift);
    p.stereo = percent (v, Param::vbStereo);
    p.tone = percent (v, Param::vbTone);
    p.width = frame.width;
    return p;
}

RingModParams readRingModParams (const ParamValues& v, const FrameValues& frame) noexcept
{
    RingModParams p {};
    p.mode = v.index (Param::rmMode);
    p.carrierHz = v.get (Param::rmCarrier);
    p.wave = v.index (Param::rmWave);
    p.depth = percent (v, Param::rmDepth);
    // Sync replaces the LFO rate alone; the carrier frequency above always comes from its
    // parameter.
    p.lfoRate = rateOf (v, Param::rmLfoRate, frame);
    p.lfoDepth = percent (v, Param::rmLfoDepth);
    p.stereo = percent (v, Param::rmStereo);
    p.tone = percent (v, Param::rmTone);
    p.drive = percent (v, Param::rmDrive);
    p.width = frame.width;
    return p;
}

FreqShifterParams readFreqShifterParams (const ParamValues& v, const FrameValues& frame) noexcept
{
    FreqShifterParams p {};
    p.shiftHz = v.get (Param::fsShift);
    p.mode = v.index (Param::fsMode);
    p.feedback = percent (v, Param::fsFeedback);
    p.delayMs = v.get (Param::fsDelay);
    // As in the ring modulator, sync reaches the LFO rate and leaves the shift alone. The LFO
    // depth below stays in Hz, like the shift.
    p.lfoRate = rateOf (v, Param::fsLfoRate, frame);
    p.lfoDepthHz = v.get (Param::fsLfoDepth);
    p.tone = percent (v, Param::fsTone);
    p.width = frame.width;
    return p;
}

// This engine has no rate parameter, so the synced rate is ignored and width is the one frame
// value used.
DoublerParams readDoublerParams (const ParamValues& v, const FrameValues& frame) noexcept
{
    DoublerParams p {};
    p.mode = v.index (Param::dbMode);
    p.detuneCents = v.get (Param::dbDetune);
    p.delayMs = v.get (Param::dbDelay);
    p.spread = percent (v, Param::dbSpread);
    p.mod = percent (v, Param::dbMod);
    p.tone = percent (v, Param::dbTone);
    p.width = frame.width;
    return p;
}

// Mixes units: cutoff, range and the envelope times keep their own, the other continuous amounts
// become fractions, and the type, slope and shape indexes go through unmapped.
AutoFilterParams readAutoFilterParams (const ParamValues& v, const FrameValues& frame) noexcept
{
    AutoFilterParams p {};
    p.type = v.index (Param::afType);
    p.slope = v.index (Param::afSlope);
    p.cutoffHz = v.get (Param::afCutoff);
    p.reso = percent (v, Param::afReso);
    p.rangeOct = v.get (Param::afRange);
    p.lfoDepth = percent (v, Param::afLfoDepth);
    p.rate = rateOf (v, Param::afRate, frame);
    p.shape = v.index (Param::afShape);
    p.envAmount = percent (v, Param::afEnvAmount);
    p.attackMs = v.get (Param::afEnvAttack);
    p.releaseMs = v.get (Param::afEnvRelease);
    p.stereo = percent (v, Param::afStereo);
    p.drive = percent (v, Param::afDrive);
    p.width = frame.width;
    return p;
}

} // namespace wavecask
