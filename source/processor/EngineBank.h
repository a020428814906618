#pragma once

#include "EngineParamReader.h"

#include <atomic>
#include <cstring>
#include <tuple>

namespace wavecask
{

enum class EngineType : int
{
    Chorus = 0,
    Flanger,
    Phaser,
    Tremolo,
    Rotary,
    Vibrato,
    RingMod,
    FreqShifter,
    Doubler,
    AutoFilter
};

constexpr int numEngines = 10;

// One engine, the params it was last given and whether they must be re-applied.
template <typename Engine, typename Params, Params (*read) (const ParamValues&, const FrameValues&) noexcept>
struct EngineSlot
{
    Engine engine;
    Params lastParams {};
    // Set by a state restore on the message thread, cleared by the next block.
    std::atomic<bool> paramsDirty { true };

    Params readParams (const ParamValues& values, const FrameValues& frame) const noexcept { return read (values, frame); }

    void prepare (const ParamValues& values, const FrameValues& frame, double sampleRate)
    {
        const Params params = read (values, frame);
        engine.setParams (params);
        engine.prepare (sampleRate);
        lastParams = params;
        paramsDirty.store (false);
    }

    // Hands the record over only when it changed (byte for byte) or a restore asked for it.
    void applyIfChanged (const Params& params) noexcept
    {
        const bool dirty = paramsDirty.exchange (false);
        if (dirty || std::memcmp (&params, &lastParams, sizeof (Params)) != 0)
        {
            engine.setParams (params);
            lastParams = params;
        }
    }

    void process (const ParamValues& values, const FrameValues& frame, float* left, float* right, int numSamples) noexcept
    {
        applyIfChanged (read (values, frame));
        engine.process (left, right, numSamples);
    }
};

// The ten engines, owned by value and dispatched by index without virtual calls.
class EngineBank
{
public:
    using ChorusSlot = EngineSlot<ChorusEngine, ChorusParams, readChorusParams>;
    using FlangerSlot = EngineSlot<FlangerEngine, FlangerParams, readFlangerParams>;
    using PhaserSlot = EngineSlot<PhaserEngine, PhaserParams, readPhaserParams>;
    using TremoloSlot = EngineSlot<TremoloEngine, TremoloParams, readTremoloParams>;
    using RotarySlot = EngineSlot<RotaryEngine, RotaryParams, readRotaryParams>;
    using VibratoSlot = EngineSlot<VibratoEngine, VibratoParams, readVibratoParams>;
    using RingModSlot = EngineSlot<RingModEngine, RingModParams, readRingModParams>;
    using FreqShifterSlot = EngineSlot<FreqShifterEngine, FreqShifterParams, readFreqShifterParams>;
    using DoublerSlot = EngineSlot<DoublerEngine, DoublerParams, readDoublerParams>;
    using AutoFilterSlot = EngineSlot<AutoFilterEngine, AutoFilterParams, readAutoFilterParams>;

    // Calls fn with the slot of engine `index` (0..9).
    template <typename Fn>
    void visit (int index, Fn&& fn)
    {
        switch (index)
        {
            case 0: fn (std::get<0> (slots)); break;
            case 1: fn (std::get<1> (slots)); break;
            case 2: fn (std::get<2> (slots)); break;
            case 3: fn (std::get<3> (slots)); break;
            case 4: fn (std::get<4> (slots)); break;
            case 5: fn (std::get<5> (slots)); break;
            case 6: fn (std::get<6> (slots)); break;
            case 7: fn (std::get<7> (slots)); break;
            case 8: fn (std::get<8> (slots)); break;
            case 9: fn (std::get<9> (slots)); break;
            default: break;
        }
    }

    template <typename Fn>
    void forEach (Fn&& fn)
    {
        for (int i = 0; i < numEngines; ++i)
            visit (i, fn);
    }

    // The slot of one engine by type, for tests and the processor's own bookkeeping.
    template <EngineType type>
    auto& slot() noexcept { return std::get<static_cast<size_t> (type)> (slots); }

    void markAllDirty() noexcept
    {
        forEach ([] (auto& s) { s.paramsDirty.store (true); });
    }

private:
    std::tuple<ChorusSlot, FlangerSlot, PhaserSlot, TremoloSlot, RotarySlot, VibratoSlot, RingModSlot, FreqShifterSlot,
               DoublerSlot, AutoFilterSlot>
        slots;
};

} // namespace wavecask
