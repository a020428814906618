#pragma once

#include "ParamValues.h"

#include "AutoFilterEngine.h"
#include "ChorusEngine.h"
#include "DoublerEngine.h"
#include "FlangerEngine.h"
#include "FreqShifterEngine.h"
#include "PhaserEngine.h"
#include "RingModEngine.h"
#include "RotaryEngine.h"
#include "TremoloEngine.h"
#include "VibratoEngine.h"

namespace wavecask
{

// The two values every record gets from the frame rather than from the engine's own
// parameters.
struct FrameValues
{
    float syncedRate = -1.0f; // Hz when sync is on, else -1
    float width = 1.0f;       // global width / 100
};

// Fills each engine's params record from the parameter values.
ChorusParams readChorusParams (const ParamValues& v, const FrameValues& frame) noexcept;
FlangerParams readFlangerParams (const ParamValues& v, const FrameValues& frame) noexcept;
PhaserParams readPhaserParams (const ParamValues& v, const FrameValues& frame) noexcept;
TremoloParams readTremoloParams (const ParamValues& v, const FrameValues& frame) noexcept;
RotaryParams readRotaryParams (const ParamValues& v, const FrameValues& frame) noexcept;
VibratoParams readVibratoParams (const ParamValues& v, const FrameValues& frame) noexcept;
RingModParams readRingModParams (const ParamValues& v, const FrameValues& frame) noexcept;
FreqShifterParams readFreqShifterParams (const ParamValues& v, const FrameValues& frame) noexcept;
DoublerParams readDoublerParams (const ParamValues& v, const FrameValues& frame) noexcept;
AutoFilterParams readAutoFilterParams (const ParamValues& v, const FrameValues& frame) noexcept;

} // namespace wavecask
