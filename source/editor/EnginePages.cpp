/*
 * Holds the fixed tables that describe the editor's knob pages: which parameters appear on which
 * engine's page, in what sections and order, plus the shared OUTPUT section, the rate parameters
 * and the engine names. The per-engine arrays are parallel, so one index picks the page, the rate
 * id and the name of the same engine, and a reordering has to be made in all of them together.
 * KnobArea reads the pages and rate ids and turns them into components. Parameters are given as
 * plain text ids, so a misspelt one still compiles.
 */
#include "EnginePages.h"

#include "Palette.h"

namespace wavecask
{

// The table is a function-local static: it is built on the first call, and later calls return a
// reference to the same object, which stays valid until program exit.
const std::array<EnginePage, numEnginePages>& enginePages()
{
    // Within an engine, the first inner list is the upper row and the second the lower row; a row
    // may hold several sections, as Rotary's lower row does with SPEEDS and CABINET. The shared
    // "syncNote" id may sit in either row, and the section that contains it is where KnobArea puts
    // the SYNC button. Rotary and Doubler have no such knob, which matches their nullptr entries
    // in rateParamIds().
    static const std::array<EnginePage, numEnginePages> pages { {
        // Chorus
        { { { { { "CHORUS", { { "chMode", "MODE" }, { "chRate", "RATE" }, { "syncNote", "NOTE" },
                              { "chDepth", "DEPTH" }, { "chDelay", "DELAY" }, { "chVoices", "VOICES" } } } },
              { { "CHARACTER", { { "chSpread", "SPREAD" }, { "chFeedback", "FEEDBACK" }, { "chShape", "SHAPE" },
                                 { "chTone", "TONE" }, { "chDrive", "DRIVE" }, { "chNoise", "NOISE" } } } } } } },
        // Flanger
        { { { { { "FLANGER", { { "flMode", "MODE" }, { "flRate", "RATE" }, { "syncNote", "NOTE" },
                               { "flDepth", "DEPTH" }, { "flManual", "MANUAL" }, { "flFeedback", "FEEDBACK" } } } },
              { { "CHARACTER", { { "flShape", "SHAPE" }, { "flStereo", "STEREO" }, { "flTone", "TONE" },
                                 { "flDrive", "DRIVE" } } } } } } },
        // Phaser
        { { { { { "PHASER", { { "phMode", "MODE" }, { "phStages", "STAGES" }, { "phRate", "RATE" },
                              { "syncNote", "NOTE" }, { "phDepth", "DEPTH" }, { "phFeedback", "FEEDBACK" } } } },
              { { "CHARACTER", { { "phCenter", "CENTER" }, { "phSpread", "SPREAD" }, { "phShape", "SHAPE" },
                                 { "phStereo", "STEREO" } } } } } } },
        // Tremolo
        { { { { { "TREMOLO", { { "trType", "TYPE" }, { "trRate", "RATE" }, { "syncNote", "NOTE" },
                               { "trDepth", "DEPTH" }, { "trShape", "SHAPE" } } } },
              { { "CHARACTER", { { "trSmooth", "SMOOTH" }, { "trStereo", "STEREO" }, { "trCrossover", "CROSSOVER" },
                                 { "trDrive", "DRIVE" } } } } } } },
        // Rotary
        { { { { { "ROTOR", { { "roSpeed", "SPEED" }, { "roRamp", "RAMP" }, { "roBalance", "DRUM/HORN" },
                             { "roDrive", "DRIVE" } } } },
              { { "SPEEDS", { { "roHornSlow", "HORN SLOW" }, { "roHornFast", "HORN FAST" },
                              { "roDrumSlow", "DRUM SLOW" }, { "roDrumFast", "DRUM FAST" } } },
                { "CABINET", { { "roMicDistance", "MIC DIST" }, { "roMicSpread", "MIC SPREAD" },
                               { "roCrossover", "CROSSOVER" } } } } } } },
        // Vibrato
        { { { { { "VIBRATO", { { "vbType", "TYPE" }, { "vbRate", "RATE" }, { "syncNote", "NOTE" },
                               { "vbDepth", "DEPTH" }, { "vbShape", "SHAPE" } } } },
              { { "CHARACTER", { { "vbDrift", "DRIFT" }, { "vbStereo", "STEREO" }, { "vbTone", "TONE" } } } } } } },
        // Ring modulator
        { { { { { "RING", { { "rmMode", "MODE" }, { "rmCarrier", "CARRIER" }, { "rmWave", "WAVE" },
                            { "rmDepth", "DEPTH" }, { "rmDrive", "DRIVE" } } } },
              { { "LFO", { { "rmLfoRate", "RATE" }, { "syncNote", "NOTE" }, { "rmLfoDepth", "SWEEP" },
                           { "rmStereo", "STEREO" } } },
                { "TONE", { { "rmTone", "TONE" } } } } } } },
        // Frequency shifter
        { { { { { "SHIFTER", { { "fsShift", "SHIFT" }, { "fsMode", "MODE" }, { "fsFeedback", "FEEDBACK" },
                               { "fsDelay", "DELAY" } } } },
              { { "LFO", { { "fsLfoRate", "RATE" }, { "syncNote", "NOTE" }, { "fsLfoDepth", "SWEEP" } } },
                { "TONE", { { "fsTone", "TONE" } } } } } } },
        // Doubler
        { { { { { "DOUBLER", { { "dbMode", "MODE" }, { "dbDetune", "DETUNE" }, { "dbDelay", "DELAY" } } } },
              { { "CHARACTER", { { "dbSpread", "SPREAD" }, { "dbMod", "MOD" }, { "dbTone", "TONE" } } } } } } },
        // Auto-filter
        { { { { { "FILTER", { { "afType", "TYPE" }, { "afSlope", "SLOPE" }, { "afCutoff", "CUTOFF" },
                              { "afReso", "RESONANCE" }, { "afRange", "RANGE" }, { "afDrive", "DRIVE" } } } },
              { { "LFO", { { "afRate", "RATE" }, { "syncNote", "NOTE" }, { "afLfoDepth", "DEPTH" },
                           { "afShape", "SHAPE" }, { "afStereo", "STEREO" } } },
                { "ENVELOPE", { { "afEnvAmount", "AMOUNT" }, { "afEnvAttack", "ATTACK" },
                                { "afEnvRelease", "RELEASE" } } } } } } },
    } };
    return pages;
}

// Kept out of the page table because KnobArea builds it once and adds that one section to the
// first row of every page.
const SectionDef& outputSectionDef()
{
    static const SectionDef output { "OUTPUT", { { "width", "WIDTH" }, { "mix", "MIX" }, { "output", "OUTPUT" } } };
    return output;
}

// Indexed like enginePages(). An id here must be spelt as in that engine's page, since
// KnobArea::collectSyncKnobs finds the knob to dim by comparing the two.
const std::array<const char*, numEnginePages>& rateParamIds()
{
    // The rotary and the doubler have no free-running rate.
    static const std::array<const char*, numEnginePages> ids { "chRate", "flRate", "phRate", "trRate", nullptr,
                                                              "vbRate", "rmLfoRate", "fsLfoRate", nullptr, "afRate" };
    return ids;
}

// Indexed like enginePages(). A list shorter than numEnginePages would still compile and leave the
// last names null.
const std::array<EngineInfo, numEnginePages>& engineInfos()
{
    // Converted once here and copied into the entries when the static table is first built.
    const juce::Colour accent (Palette::accent);
    static const std::array<EngineInfo, numEnginePages> infos { {
        { "Chorus", accent }, { "Flanger", accent }, { "Phaser", accent }, { "Tremolo", accent },
        { "Rotary", accent }, { "Vibrato", accent }, { "Ring Mod", accent }, { "Freq Shift", accent },
        { "Doubler", accent }, { "Auto Filter", accent },
    } };
    return infos;
}

} // namespace wavecask
