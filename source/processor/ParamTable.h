#pragma once

// The single table of every host-visible parameter, in the order the host lists them.
// Columns: ID, name, kind, range mapping, min, max, default (a choice index for
// choices), unit label, text rule, choices ("|"-separated; "@engines" for the
// engine names handed to the layout).
//
// Kinds: Choice, Float, Bool. Ranges: Linear, Log, CentreSkew50, CubicShift.
#define WAVECASK_PARAMETERS(X) \
    X (engine,        "Engine",                  Choice, Linear,        0,     9,     0,     "",    None,          "@engines") \
    X (chMode,        "Chorus Mode",             Choice, Linear,        0,     5,     1,     "",    None,          "Compact|Stereo|Tri|Ensemble|Strings|Clean") \
    X (chRate,        "Chorus Rate",             Float,  Log,           0.05f, 10,    0.8f,  "Hz",  Hz,            "") \
    X (chDepth,       "Chorus Depth",            Float,  Linear,        0,     100,   50,    "%",   Integer,       "") \
    X (chDelay,       "Chorus Delay",            Float,  Log,           1,     40,    7,     "ms",  Ms,            "") \
    X (chVoices,      "Chorus Voices",           Choice, Linear,        0,     3,     1,     "",    None,          "1|2|3|4") \
    X (chSpread,      "Chorus Spread",           Float,  Linear,        0,     100,   50,    "%",   Integer,       "") \
    X (chFeedback,    "Chorus Feedback",         Float,  Linear,        -90,   90,    0,     "%",   SignedInteger, "") \
    X (chTone,        "Chorus Tone",             Float,  Linear,        0,     100,   70,    "%",   Integer,       "") \
    X (chDrive,       "Chorus Drive",            Float,  Linear,        0,     100,   0,     "%",   Integer,       "") \
    X (chNoise,       "Chorus Noise",            Float,  Linear,        0,     100,   0,     "%",   Integer,       "") \
    X (chShape,       "Chorus Shape",            Choice, Linear,        0,     1,     1,     "",    None,          "Sine|Triangle") \
    X (flMode,        "Flanger Mode",            Choice, Linear,        0,     3,     1,     "",    None,          "Tape|BBD|Digital|Barberpole") \
    X (flRate,        "Flanger Rate",            Float,  Log,           0.02f, 10,    0.25f, "Hz",  Hz,            "") \
    X (flDepth,       "Flanger Depth",           Float,  Linear,        0,     100,   70,    "%",   Integer,       "") \
    X (flManual,      "Flanger Manual",          Float,  Log,           0.1f,  15,    2,     "ms",  Ms,            "") \
    X (flFeedback,    "Flanger Feedback",        Float,  Linear,        -98,   98,    50,    "%",   SignedInteger, "") \
    X (flShape,       "Flanger Shape",           Choice, Linear,        0,     2,     1,     "",    None,          "Sine|Triangle|Random") \
    X (flStereo,      "Flanger Stereo",          Float,  Linear,        0,     100,   25,    "%",   Integer,       "") \
    X (flTone,        "Flanger Tone",            Float,  Linear,        0,     100,   100,   "%",   Integer,       "") \
    X (flDrive,       "Flanger Drive",           Float,  Linear,        0,     100,   0,     "%",   Integer,       "") \
    X (phMode,        "Phaser Mode",             Choice, Linear,        0,     2,     0,     "",    None,          "Classic|Vibe|Barberpole") \
    X (phStages,      "Phaser Stages",           Choice, Linear,        0,     5,     1,     "",    None,          "2|4|6|8|10|12") \
    X (phRate,        "Phaser Rate",             Float,  Log,           0.02f, 10,    0.5f,  "Hz",  Hz,            "") \
    X (phDepth,       "Phaser Depth",            Float,  Linear,        0,     100,   80,    "%",   Integer,       "") \
    X (phCenter,      "Phaser Center",           Float,  Log,           100,   4000,  700,   "Hz",  Hz,            "") \
    X (phFeedback,    "Phaser Feedback",         Float,  Linear,        -95,   95,    30,    "%",   SignedInteger, "") \
    X (phSpread,      "Phaser Spread",           Float,  Linear,        0,     100,   0,     "%",   Integer,       "") \
    X (phShape,       "Phaser Shape",            Choice, Linear,        0,     1,     0,     "",    None,          "Sine|Triangle") \
    X (phStereo,      "Phaser Stereo",           Float,  Linear,        0,     100,   25,    "%",   Integer,       "") \
    X (trType,        "Tremolo Type",            Choice, Linear,        0,     4,     0,     "",    None,          "Amp|Optical|Harmonic|Pan|Chop") \
    X (trRate,        "Tremolo Rate",            Float,  Log,           0.1f,  20,    4,     "Hz",  Hz,            "") \
    X (trDepth,       "Tremolo Depth",           Float,  Linear,        0,     100,   60,    "%",   Integer,       "") \
    X (trShape,       "Tremolo Shape",           Choice, Linear,        0,     5,     0,     "",    None,          "Sine|Triangle|Square|Saw Up|Saw Down|Random") \
    X (trSmooth,      "Tremolo Smooth",          Float,  Linear,        0,     100,   30,    "%",   Integer,       "") \
    X (trStereo,      "Tremolo Stereo",          Float,  Linear,        0,     100,   0,     "%",   Integer,       "") \
    X (trCrossover,   "Tremolo Crossover",       Float,  Log,           200,   2000,  700,   "Hz",  Hz,            "") \
    X (trDrive,       "Tremolo Drive",           Float,  Linear,        0,     100,   0,     "%",   Integer,       "") \
    X (roSpeed,       "Rotary Speed",            Choice, Linear,        0,     2,     0,     "",    None,          "Slow|Fast|Brake") \
    X (roHornSlow,    "Rotary Horn Slow",        Float,  Linear,        0.3f,  2,     0.8f,  "Hz",  Hundredths,    "") \
    X (roHornFast,    "Rotary Horn Fast",        Float,  Linear,        4,     9,     6.7f,  "Hz",  Hundredths,    "") \
    X (roDrumSlow,    "Rotary Drum Slow",        Float,  Linear,        0.2f,  2,     0.7f,  "Hz",  Hundredths,    "") \
    X (roDrumFast,    "Rotary Drum Fast",        Float,  Linear,        3,     8,     5.8f,  "Hz",  Hundredths,    "") \
    X (roRamp,        "Rotary Ramp",             Float,  Log,           0.25f, 4,     1,     "x",   Hundredths,    "") \
    X (roBalance,     "Rotary Balance",          Float,  Linear,        -100,  100,   0,     "%",   SignedInteger, "") \
    X (roMicDistance, "Rotary Mic Distance",     Float,  Linear,        0,     100,   50,    "%",   Integer,       "") \
    X (roMicSpread,   "Rotary Mic Spread",       Float,  Linear,        0,     100,   70,    "%",   Integer,       "") \
    X (roDrive,       "Rotary Drive",            Float,  Linear,        0,     100,   20,    "%",   Integer,       "") \
    X (roCrossover,   "Rotary Crossover",        Float,  Log,           500,   1200,  800,   "Hz",  Hz,            "") \
    X (vbType,        "Vibrato Type",            Choice, Linear,        0,     2,     0,     "",    None,          "Clean|Tape|BBD") \
    X (vbRate,        "Vibrato Rate",            Float,  Log,           0.1f,  14,    5,     "Hz",  Hz,            "") \
    X (vbDepth,       "Vibrato Depth",           Float,  Linear,        0,     100,   25,    "ct",  Integer,       "") \
    X (vbShape,       "Vibrato Shape",           Choice, Linear,        0,     2,     0,     "",    None,          "Sine|Triangle|Random") \
    X (vbDrift,       "Vibrato Drift",           Float,  Linear,        0,     100,   0,     "%",   Integer,       "") \
    X (vbStereo,      "Vibrato Stereo",          Float,  Linear,        0,     100,   0,     "%",   Integer,       "") \
    X (vbTone,        "Vibrato Tone",            Float,  Linear,        0,     100,   100,   "%",   Integer,       "") \
    X (rmMode,        "Ring Mod Mode",           Choice, Linear,        0,     1,     0,     "",    None,          "Ring|AM") \
    X (rmCarrier,     "Ring Mod Carrier",        Float,  Log,           1,     5000,  440,   "Hz",  Hz,            "") \
    X (rmWave,        "Ring Mod Wave",           Choice, Linear,        0,     2,     0,     "",    None,          "Sine|Triangle|Square") \
    X (rmDepth,       "Ring Mod Depth",          Float,  Linear,        0,     100,   100,   "%",   Integer,       "") \
    X (rmLfoRate,     "Ring Mod LFO Rate",       Float,  Log,           0.05f, 10,    0.5f,  "Hz",  Hz,            "") \
    X (rmLfoDepth,    "Ring Mod LFO Depth",      Float,  Linear,        0,     100,   0,     "%",   Integer,       "") \
    X (rmStereo,      "Ring Mod Stereo",         Float,  Linear,        0,     100,   0,     "%",   Integer,       "") \
    X (rmTone,        "Ring Mod Tone",           Float,  Linear,        0,     100,   100,   "%",   Integer,       "") \
    X (rmDrive,       "Ring Mod Drive",          Float,  Linear,        0,     100,   0,     "%",   Integer,       "") \
    X (fsShift,       "Freq Shift Amount",       Float,  CubicShift,    -2000, 2000,  3,     "Hz",  Shift,         "") \
    X (fsMode,        "Freq Shift Mode",         Choice, Linear,        0,     2,     0,     "",    None,          "Up|Down|Split") \
    X (fsFeedback,    "Freq Shift Feedback",     Float,  Linear,        0,     95,    0,     "%",   Integer,       "") \
    X (fsDelay,       "Freq Shift Delay",        Float,  CentreSkew50,  0,     500,   0,     "ms",  OffOrTenths,   "") \
    X (fsLfoRate,     "Freq Shift LFO Rate",     Float,  Log,           0.02f, 10,    0.2f,  "Hz",  Hz,            "") \
    X (fsLfoDepth,    "Freq Shift LFO Depth",    Float,  CentreSkew50,  0,     500,   0,     "Hz",  OffOrTenths,   "") \
    X (fsTone,        "Freq Shift Tone",         Float,  Linear,        0,     100,   100,   "%",   Integer,       "") \
    X (dbMode,        "Doubler Mode",            Choice, Linear,        0,     1,     0,     "",    None,          "Micro|Tape ADT") \
    X (dbDetune,      "Doubler Detune",          Float,  Linear,        0,     50,    9,     "ct",  Tenths,        "") \
    X (dbDelay,       "Doubler Delay",           Float,  Linear,        0,     50,    12,    "ms",  Tenths,        "") \
    X (dbSpread,      "Doubler Spread",          Float,  Linear,        0,     100,   30,    "%",   Integer,       "") \
    X (dbMod,         "Doubler Mod",             Float,  Linear,        0,     100,   30,    "%",   Integer,       "") \
    X (dbTone,        "Doubler Tone",            Float,  Linear,        0,     100,   100,   "%",   Integer,       "") \
    X (afType,        "Auto Filter Type",        Choice, Linear,        0,     3,     0,     "",    None,          "Low-pass|Band-pass|High-pass|Wah") \
    X (afSlope,       "Auto Filter Slope",       Choice, Linear,        0,     1,     0,     "",    None,          "12 dB|24 dB") \
    X (afCutoff,      "Auto Filter Cutoff",      Float,  Log,           50,    12000, 800,   "Hz",  Hz,            "") \
    X (afReso,        "Auto Filter Resonance",   Float,  Linear,        0,     100,   40,    "%",   Integer,       "") \
    X (afRange,       "Auto Filter Range",       Float,  Linear,        0,     6,     3,     "oct", Tenths,        "") \
    X (afLfoDepth,    "Auto Filter LFO Depth",   Float,  Linear,        0,     100,   60,    "%",   Integer,       "") \
    X (afRate,        "Auto Filter LFO Rate",    Float,  Log,           0.02f, 20,    1,     "Hz",  Hz,            "") \
    X (afShape,       "Auto Filter LFO Shape",   Choice, Linear,        0,     5,     0,     "",    None,          "Sine|Triangle|Square|Saw Up|Saw Down|Random") \
    X (afEnvAmount,   "Auto Filter Envelope",    Float,  Linear,        -100,  100,   0,     "%",   SignedInteger, "") \
    X (afEnvAttack,   "Auto Filter Env Attack",  Float,  Log,           1,     100,   5,     "ms",  Ms,            "") \
    X (afEnvRelease,  "Auto Filter Env Release", Float,  Log,           10,    1000,  150,   "ms",  Ms,            "") \
    X (afStereo,      "Auto Filter LFO Stereo",  Float,  Linear,        0,     100,   0,     "%",   Integer,       "") \
    X (afDrive,       "Auto Filter Drive",       Float,  Linear,        0,     100,   0,     "%",   Integer,       "") \
    X (sync,          "Sync",                    Bool,   Linear,        0,     1,     0,     "",    None,          "") \
    X (syncNote,      "Note",                    Choice, Linear,        0,     21,    11,    "",    None,          "1/64|1/32T|1/32|1/32D|1/16T|1/16|1/16D|1/8T|1/8|1/8D|1/4T|1/4|1/4D|1/2T|1/2|1/2D|1/1T|1/1|1/1D|2/1|4/1|8/1") \
    X (presetTrim,    "Preset Trim",             Float,  Linear,        -24,   24,    0,     "dB",  Decimals1,     "") \
    X (width,         "Width",                   Float,  Linear,        0,     200,   100,   "%",   Decimals0,     "") \
    X (mix,           "Mix",                     Float,  Linear,        0,     100,   50,    "%",   Decimals0,     "") \
    X (output,        "Output",                  Float,  Linear,        -24,   12,    0,     "dB",  Decimals1,     "") \
    X (eq1_on,        "EQ 1 On",                 Bool,   Linear,        0,     1,     1,     "",    None,          "") \
    X (eq1_type,      "EQ 1 Type",               Choice, Linear,        0,     1,     1,     "",    None,          "Bell|Shelf") \
    X (eq1_freq,      "EQ 1 Freq",               Float,  Log,           20,    20000, 150,   "Hz",  EqFreq,        "") \
    X (eq1_gain,      "EQ 1 Gain",               Float,  Linear,        -18,   18,    0,     "dB",  EqGain,        "") \
    X (eq1_q,         "EQ 1 Q",                  Float,  Log,           0.1f,  10,    0.707f, "",   Hundredths,    "") \
    X (eq2_on,        "EQ 2 On",                 Bool,   Linear,        0,     1,     1,     "",    None,          "") \
    X (eq2_type,      "EQ 2 Type",               Choice, Linear,        0,     1,     0,     "",    None,          "Bell|Shelf") \
    X (eq2_freq,      "EQ 2 Freq",               Float,  Log,           20,    20000, 1200,  "Hz",  EqFreq,        "") \
    X (eq2_gain,      "EQ 2 Gain",               Float,  Linear,        -18,   18,    0,     "dB",  EqGain,        "") \
    X (eq2_q,         "EQ 2 Q",                  Float,  Log,           0.1f,  10,    0.707f, "",   Hundredths,    "") \
    X (eq3_on,        "EQ 3 On",                 Bool,   Linear,        0,     1,     1,     "",    None,          "") \
    X (eq3_type,      "EQ 3 Type",               Choice, Linear,        0,     1,     1,     "",    None,          "Bell|Shelf") \
    X (eq3_freq,      "EQ 3 Freq",               Float,  Log,           20,    20000, 7000,  "Hz",  EqFreq,        "") \
    X (eq3_gain,      "EQ 3 Gain",               Float,  Linear,        -18,   18,    0,     "dB",  EqGain,        "") \
    X (eq3_q,         "EQ 3 Q",                  Float,  Log,           0.1f,  10,    0.707f, "",   Hundredths,    "")
