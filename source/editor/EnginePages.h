#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace wavecask
{

constexpr int numEnginePages = 10;

// One knob of a page: the parameter it binds and its caption.
struct KnobDef
{
    const char* parameterId;
    const char* label;
};

// A titled group of knobs, left to right.
struct SectionDef
{
    const char* title;
    std::vector<KnobDef> knobs;
};

// An engine's knobs in two rows of sections.
struct EnginePage
{
    static constexpr int numRows = 2;
    std::array<std::vector<SectionDef>, numRows> rows;
};

// The ten pages in engine order; built on first use, never changed.
const std::array<EnginePage, numEnginePages>& enginePages();

// The section shown on every page, closing the first row.
const SectionDef& outputSectionDef();

// Each engine's free-running rate parameter (the knob SYNC dims); nullptr when none.
const std::array<const char*, numEnginePages>& rateParamIds();

constexpr const char* syncNoteId = "syncNote";

struct EngineInfo
{
    const char* name;
    juce::Colour accent;
};

// Display name and accent colour of each engine, in engine order.
const std::array<EngineInfo, numEnginePages>& engineInfos();

} // namespace wavecask
