#include "FactoryPresets.h"

namespace wavecask
{
namespace
{
    // Constant-initialised: the table exists as soon as the library is loaded.
    constexpr std::array<FactoryPreset, numFactoryPresets> table { {

        // Chorus
        { 0, "70s Compact Chorus / Pedal", "Classic Pedal Chorus", 5.5f, { { { "chMode", 0 }, { "chRate", 0.9f }, { "chDepth", 55 }, { "chDelay", 7 }, { "chTone", 55 }, { "chDrive", 20 }, { "chNoise", 8 }, { "mix", 50 } } } }, // 0
        { 0, "70s Compact Chorus / Pedal", "Slow Dark Chorus", 0, { { { "mix", 50 } } } }, // 1 (to be voiced)
        { 0, "70s Compact Chorus / Pedal", "Warble Vibe", 0, { { { "mix", 50 } } } }, // 2 (to be voiced)
        { 0, "80s Rack Chorus / Stereo", "Wide Stereo Chorus", 0, { { { "mix", 50 } } } }, // 3 (to be voiced)
        { 0, "80s Rack Chorus / Stereo", "Shimmer Chorus", 0, { { { "mix", 50 } } } }, // 4 (to be voiced)
        { 0, "80s Rack Chorus / Stereo", "Tri-Chorus Lush", 0, { { { "mix", 50 } } } }, // 5 (to be voiced)
        { 0, "80s Rack Chorus / Stereo", "Tri-Chorus Seasick", 0, { { { "mix", 50 } } } }, // 6 (to be voiced)
        { 0, "80s Rack Chorus / Ensemble", "Ensemble Subtle", 0, { { { "mix", 50 } } } }, // 7 (to be voiced)
        { 0, "80s Rack Chorus / Ensemble", "Ensemble Wide", 0, { { { "mix", 50 } } } }, // 8 (to be voiced)
        { 0, "70s String Machine / Ensemble", "String Ensemble", 0, { { { "mix", 50 } } } }, // 9 (to be voiced)
        { 0, "70s String Machine / Ensemble", "Thick Strings", 0, { { { "mix", 50 } } } }, // 10 (to be voiced)
        { 0, "Modern Digital Chorus / Clean", "Clean 4-Voice", 0, { { { "mix", 50 } } } }, // 11 (to be voiced)
        { 0, "Modern Digital Chorus / Clean", "Flanged Chorus", 0, { { { "mix", 50 } } } }, // 12 (to be voiced)
        { 0, "Modern Digital Chorus / Clean", "Vocal Thickener", 0, { { { "mix", 50 } } } }, // 13 (to be voiced)
        { 0, "Modern Chorus / Measured", "Lush Clean Chorus", 0, { { { "mix", 50 } } } }, // 14 (to be voiced)
        { 0, "Modern Chorus / Measured", "Lush Stereo Chorus", 5, { { { "chMode", 1 }, { "chRate", 1.337f }, { "chDepth", 73.11f }, { "chDelay", 5.0775f }, { "chVoices", 0 }, { "chSpread", 19.05f }, { "chTone", 77.71f }, { "mix", 65.6f } } } }, // 15
        { 0, "Modern Chorus / Measured", "Lush Stereo Chorus 2", 0, { { { "mix", 50 } } } }, // 16 (to be voiced)
        { 0, "Modern Chorus / Measured", "Lush Tri Chorus", 0, { { { "mix", 50 } } } }, // 17 (to be voiced)
        { 0, "Modern Chorus / Measured", "Subtle Tri Chorus", 0, { { { "mix", 50 } } } }, // 18 (to be voiced)
        { 0, "Modern Chorus / Measured", "Lush Pedal Chorus", 0, { { { "mix", 50 } } } }, // 19 (to be voiced)
        { 0, "Modern Chorus / Measured", "Classic Tri Chorus", 0, { { { "mix", 50 } } } }, // 20 (to be voiced)
        { 0, "Modern Chorus / Measured", "Subtle Tri Chorus 2", 0, { { { "mix", 50 } } } }, // 21 (to be voiced)
        { 0, "Modern Chorus / Measured", "Classic Clean Chorus", 0, { { { "mix", 50 } } } }, // 22 (to be voiced)
        { 0, "Modern Chorus / Measured", "Subtle Clean Chorus", 0, { { { "mix", 50 } } } }, // 23 (to be voiced)
        { 0, "Modern Chorus / Measured", "Lush Pedal Chorus 2", 0, { { { "mix", 50 } } } }, // 24 (to be voiced)
        { 0, "Modern Chorus / Measured", "Lush Stereo Chorus 3", 0, { { { "mix", 50 } } } }, // 25 (to be voiced)
        { 0, "Modern Chorus / Measured", "Subtle Clean Chorus 2", 0, { { { "mix", 50 } } } }, // 26 (to be voiced)
        { 0, "80s Synth Chorus / Measured", "Synth Chorus", 0, { { { "mix", 50 } } } }, // 27 (to be voiced)
        { 0, "80s Synth Chorus / Measured", "Synth Chorus 2", 0, { { { "mix", 50 } } } }, // 28 (to be voiced)
        { 0, "80s Synth Chorus / Measured", "Synth Chorus 3", 0, { { { "mix", 50 } } } }, // 29 (to be voiced)

        // Flanger
        { 1, "60s Studio Tape / Flanging", "Tape Through-Zero", 1.5f, { { { "flMode", 0 }, { "flRate", 0.12f }, { "flDepth", 80 }, { "flManual", 1.5f }, { "flFeedback", 0 }, { "mix", 100 } } } }, // 30
        { 1, "60s Studio Tape / Flanging", "Jet Plane", 0, { { { "mix", 50 } } } }, // 31 (to be voiced)
        { 1, "70s Analog Flanger / Pedal", "Classic Jet", 0, { { { "mix", 50 } } } }, // 32 (to be voiced)
        { 1, "70s Analog Flanger / Pedal", "Metallic Negative", 0, { { { "mix", 50 } } } }, // 33 (to be voiced)
        { 1, "70s Analog Flanger / Pedal", "Slow Swoosh", 0, { { { "mix", 50 } } } }, // 34 (to be voiced)
        { 1, "70s Analog Flanger / Pedal", "Fast Warble", 0, { { { "mix", 50 } } } }, // 35 (to be voiced)
        { 1, "Modern Digital Flanger / Clean", "Clean Comb Sweep", 0, { { { "mix", 50 } } } }, // 36 (to be voiced)
        { 1, "Modern Digital Flanger / Clean", "Resonant Zing", -10.5f, { { { "flMode", 2 }, { "flRate", 0.15f }, { "flDepth", 50 }, { "flManual", 0.8f }, { "flFeedback", 90 }, { "mix", 50 } } } }, // 37
        { 1, "Modern Digital Flanger / Endless", "Endless Rise", 0, { { { "mix", 50 } } } }, // 38 (to be voiced)
        { 1, "Modern Digital Flanger / Endless", "Endless Fall", 0, { { { "mix", 50 } } } }, // 39 (to be voiced)
        { 1, "Modern Flanger / Measured", "Sweeping Soft Flanger", 0, { { { "mix", 50 } } } }, // 40 (to be voiced)
        { 1, "Modern Flanger / Measured", "Sweeping Soft Flanger 2", 0, { { { "mix", 50 } } } }, // 41 (to be voiced)
        { 1, "Modern Flanger / Measured", "Sweeping Soft Chorus Flange", 0, { { { "mix", 50 } } } }, // 42 (to be voiced)
        { 1, "Modern Flanger / Measured", "Sweeping Negative Flanger", 0, { { { "mix", 50 } } } }, // 43 (to be voiced)
        { 1, "Modern Flanger / Measured", "Sweeping Soft Chorus Flange 2", 0, { { { "mix", 50 } } } }, // 44 (to be voiced)
        { 1, "Modern Flanger / Measured", "Sweeping Soft Chorus Flange 3", 0, { { { "mix", 50 } } } }, // 45 (to be voiced)
        { 1, "70s Flangers / Measured", "Sweeping Soft Flanger", 0, { { { "mix", 50 } } } }, // 46 (to be voiced)
        { 1, "70s Flangers / Measured", "Sweeping Soft Flanger 2", 0, { { { "mix", 50 } } } }, // 47 (to be voiced)
        { 1, "70s Flangers / Measured", "Sweeping Negative Chorus Flange", 0, { { { "mix", 50 } } } }, // 48 (to be voiced)
        { 1, "70s Flangers / Measured", "Sweeping Soft Flanger 3", 0, { { { "mix", 50 } } } }, // 49 (to be voiced)
        { 1, "70s Flangers / Measured", "Fast Soft Flanger", 0, { { { "mix", 50 } } } }, // 50 (to be voiced)
        { 1, "70s Flangers / Measured", "Sweeping Soft Flanger 4", 0, { { { "mix", 50 } } } }, // 51 (to be voiced)
        { 1, "70s Flangers / Measured", "Sweeping Soft Flanger 5", 0, { { { "mix", 50 } } } }, // 52 (to be voiced)
        { 1, "70s Flangers / Measured", "Sweeping Soft Flanger 6", 0, { { { "mix", 50 } } } }, // 53 (to be voiced)
        { 1, "70s Flangers / Measured", "Sweeping Soft Chorus Flange", 0, { { { "mix", 50 } } } }, // 54 (to be voiced)
        { 1, "70s Flangers / Measured", "Sweeping Jet Flanger", 0, { { { "mix", 50 } } } }, // 55 (to be voiced)

        // Phaser
        { 2, "70s Compact Phaser / Pedal", "4-Stage Swoosh", 1.75f, { { { "phMode", 0 }, { "phStages", 1 }, { "phRate", 0.5f }, { "phDepth", 80 }, { "phCenter", 700 }, { "phFeedback", 20 }, { "mix", 50 } } } }, // 56
        { 2, "70s Compact Phaser / Pedal", "4-Stage Slow", 0, { { { "mix", 50 } } } }, // 57 (to be voiced)
        { 2, "70s Compact Phaser / Pedal", "Script Phase", 0, { { { "mix", 50 } } } }, // 58 (to be voiced)
        { 2, "70s Rack Phaser / Deep", "6-Stage Deep", 0, { { { "mix", 50 } } } }, // 59 (to be voiced)
        { 2, "70s Rack Phaser / Deep", "12-Stage Liquid", 0, { { { "mix", 50 } } } }, // 60 (to be voiced)
        { 2, "70s Rack Phaser / Deep", "Resonant 8", 0, { { { "mix", 50 } } } }, // 61 (to be voiced)
        { 2, "70s Rack Phaser / Deep", "Negative Phase", 0, { { { "mix", 50 } } } }, // 62 (to be voiced)
        { 2, "60s Photocell Vibe / Throb", "Vibe Chorus", 0, { { { "mix", 50 } } } }, // 63 (to be voiced)
        { 2, "60s Photocell Vibe / Throb", "Vibe Slow Throb", 0, { { { "mix", 50 } } } }, // 64 (to be voiced)
        { 2, "60s Photocell Vibe / Throb", "Vibe Vibrato", 0, { { { "mix", 50 } } } }, // 65 (to be voiced)
        { 2, "Modern Phaser / Endless", "Endless Phase Up", 0, { { { "mix", 50 } } } }, // 66 (to be voiced)
        { 2, "Modern Phaser / Endless", "Endless Phase Down", 0, { { { "mix", 50 } } } }, // 67 (to be voiced)
        { 2, "70s Phasers / Measured", "Deep 8-Stage Phaser", 0, { { { "mix", 50 } } } }, // 68 (to be voiced)
        { 2, "70s Phasers / Measured", "Gentle 4-Stage Phaser", 0, { { { "mix", 50 } } } }, // 69 (to be voiced)
        { 2, "70s Phasers / Measured", "Deep 8-Stage Phase", 0, { { { "mix", 50 } } } }, // 70 (to be voiced)
        { 2, "70s Phasers / Measured", "Deep 12-Stage Phaser", 0, { { { "mix", 50 } } } }, // 71 (to be voiced)
        { 2, "70s Phasers / Measured", "Deep 12-Stage Phase", 0, { { { "mix", 50 } } } }, // 72 (to be voiced)
        { 2, "70s Phasers / Measured", "Deep 8-Stage Phase 2", 0, { { { "mix", 50 } } } }, // 73 (to be voiced)
        { 2, "70s Phasers / Measured", "Deep 12-Stage Phase 2", 0, { { { "mix", 50 } } } }, // 74 (to be voiced)
        { 2, "70s Phasers / Measured", "Deep 2-Stage Phaser", 0, { { { "mix", 50 } } } }, // 75 (to be voiced)
        { 2, "70s Phasers / Measured", "Deep 8-Stage Phase 3", 0, { { { "mix", 50 } } } }, // 76 (to be voiced)
        { 2, "70s Phasers / Measured", "Swept 12-Stage Phase", 0, { { { "mix", 50 } } } }, // 77 (to be voiced)
        { 2, "70s Phasers / Measured", "Swept 12-Stage Phaser", 0, { { { "mix", 50 } } } }, // 78 (to be voiced)
        { 2, "70s Phasers / Measured", "Deep 4-Stage Resonant", 0, { { { "mix", 50 } } } }, // 79 (to be voiced)
        { 2, "70s Phasers / Measured", "Swept 2-Stage Resonant", 0, { { { "mix", 50 } } } }, // 80 (to be voiced)
        { 2, "60s Photocell Phaser / Measured", "Swept 8-Stage Phaser", 0, { { { "mix", 50 } } } }, // 81 (to be voiced)
        { 2, "60s Photocell Phaser / Measured", "Gentle 4-Stage Phaser", 0, { { { "mix", 50 } } } }, // 82 (to be voiced)
        { 2, "60s Photocell Phaser / Measured", "Gentle 12-Stage Phaser", 0, { { { "mix", 50 } } } }, // 83 (to be voiced)

        // Tremolo
        { 3, "50s Amp Tremolo / Valve", "Bias Tremolo", 3, { { { "trType", 0 }, { "trRate", 4.5f }, { "trDepth", 55 }, { "trShape", 0 }, { "trDrive", 15 }, { "mix", 100 } } } }, // 84
        { 3, "50s Amp Tremolo / Valve", "Deep Bias Throb", 0, { { { "mix", 50 } } } }, // 85 (to be voiced)
        { 3, "60s Amp Tremolo / Optical", "Optical Pulse", 0, { { { "mix", 50 } } } }, // 86 (to be voiced)
        { 3, "60s Amp Tremolo / Optical", "Slow Optical Swell", 0, { { { "mix", 50 } } } }, // 87 (to be voiced)
        { 3, "60s Amp Tremolo / Harmonic", "Harmonic Trem", 0, { { { "mix", 50 } } } }, // 88 (to be voiced)
        { 3, "60s Amp Tremolo / Harmonic", "Harmonic Phasey", 0, { { { "mix", 50 } } } }, // 89 (to be voiced)
        { 3, "70s Studio Autopan / Pan", "Gentle Autopan", 0, { { { "mix", 50 } } } }, // 90 (to be voiced)
        { 3, "70s Studio Autopan / Pan", "Hard Pan Square", 0, { { { "mix", 50 } } } }, // 91 (to be voiced)
        { 3, "80s Rhythmic Gate / Chop", "Sixteenth Chop", 0, { { { "mix", 50 } } } }, // 92 (to be voiced)
        { 3, "80s Rhythmic Gate / Chop", "Random Stutter", 0, { { { "mix", 50 } } } }, // 93 (to be voiced)
        { 3, "80s Rhythmic Gate / Chop", "Saw Slicer", 0, { { { "mix", 50 } } } }, // 94 (to be voiced)
        { 3, "60s Amp Tremolo / Measured", "Slow Soft Amp Tremolo", 0, { { { "mix", 50 } } } }, // 95 (to be voiced)
        { 3, "60s Amp Tremolo / Measured", "Steady Soft Amp Tremolo", 2.5f, { { { "trType", 0 }, { "trRate", 4 }, { "trDepth", 51.4f }, { "trShape", 0 }, { "trSmooth", 49.8f }, { "mix", 100 } } } }, // 96
        { 3, "60s Amp Tremolo / Measured", "Steady Soft Amp Tremolo 2", 2.5f, { { { "trType", 0 }, { "trRate", 4 }, { "trDepth", 51.4f }, { "trShape", 0 }, { "trSmooth", 49.8f }, { "mix", 100 } } } }, // 97
        { 3, "60s Amp Tremolo / Measured", "Steady Deep Optical Tremolo", 0, { { { "mix", 50 } } } }, // 98 (to be voiced)

        // Rotary
        { 4, "60s Rotary Cabinet / Speaker", "Chorale Slow", 0.75f, { { { "roSpeed", 0 }, { "mix", 100 } } } }, // 99
        { 4, "60s Rotary Cabinet / Speaker", "Tremolo Fast", 0, { { { "mix", 50 } } } }, // 100 (to be voiced)
        { 4, "60s Rotary Cabinet / Speaker", "Dirty Cabinet Fast", 0, { { { "mix", 50 } } } }, // 101 (to be voiced)
        { 4, "60s Rotary Cabinet / Speaker", "Far Mics Slow", 0, { { { "mix", 50 } } } }, // 102 (to be voiced)
        { 4, "60s Rotary Cabinet / Speaker", "Horn Only Fast", 0, { { { "mix", 50 } } } }, // 103 (to be voiced)
        { 4, "60s Rotary Cabinet / Speaker", "Lazy Ramp", 0, { { { "mix", 50 } } } }, // 104 (to be voiced)
        { 4, "60s Rotary Cabinet / Guitar", "Guitar Cabinet", 0, { { { "mix", 50 } } } }, // 105 (to be voiced)

        // Vibrato
        { 5, "60s Pitch Vibrato / Classic", "Clean Vibrato", 0, { { { "vbType", 0 }, { "vbRate", 5.5f }, { "vbDepth", 25 }, { "mix", 100 } } } }, // 106
        { 5, "60s Pitch Vibrato / Classic", "Deep Slow Vibrato", 0, { { { "mix", 50 } } } }, // 107 (to be voiced)
        { 5, "70s Worn Tape / Warble", "Tape Warble", 0, { { { "mix", 50 } } } }, // 108 (to be voiced)
        { 5, "70s Worn Tape / Warble", "Seasick Cassette", 0, { { { "mix", 50 } } } }, // 109 (to be voiced)
        { 5, "70s Worn Tape / Warble", "Subtle Drift", 0, { { { "mix", 50 } } } }, // 110 (to be voiced)
        { 5, "70s Analog Vibrato / Pedal", "Dark Pedal Vibrato", 0, { { { "mix", 50 } } } }, // 111 (to be voiced)
        { 5, "70s Analog Vibrato / Pedal", "Random Wobble", 0, { { { "mix", 50 } } } }, // 112 (to be voiced)
        { 5, "70s Worn Tape / Measured", "Measured Warble", 0, { { { "mix", 50 } } } }, // 113 (to be voiced)

        // RingMod
        { 6, "60s Ring Modulator / Metallic", "Bell Tones", 5.75f, { { { "rmMode", 0 }, { "rmCarrier", 440 }, { "rmWave", 0 }, { "rmDepth", 100 }, { "mix", 70 } } } }, // 114
        { 6, "60s Ring Modulator / Metallic", "Robot Voice", 0, { { { "mix", 50 } } } }, // 115 (to be voiced)
        { 6, "60s Ring Modulator / Metallic", "Clangy Square", 0, { { { "mix", 50 } } } }, // 116 (to be voiced)
        { 6, "70s Modular / Swept", "Swept Ring", 0, { { { "mix", 50 } } } }, // 117 (to be voiced)
        { 6, "70s Modular / Swept", "Stereo Detune Ring", 0, { { { "mix", 50 } } } }, // 118 (to be voiced)
        { 6, "70s Modular / AM", "Fast Amplitude Mod", 0, { { { "mix", 50 } } } }, // 119 (to be voiced)
        { 6, "70s Modular / AM", "Audio-Rate AM", 0, { { { "mix", 50 } } } }, // 120 (to be voiced)

        // FreqShifter
        { 7, "70s Frequency Shifter / Phasing", "Slow Shift Phase", 4.75f, { { { "fsShift", 0.5f }, { "fsMode", 0 }, { "mix", 50 } } } }, // 121
        { 7, "70s Frequency Shifter / Phasing", "Stereo Split Swirl", 0, { { { "mix", 50 } } } }, // 122 (to be voiced)
        { 7, "70s Frequency Shifter / Inharmonic", "Up 50 Hz", 0, { { { "mix", 50 } } } }, // 123 (to be voiced)
        { 7, "70s Frequency Shifter / Inharmonic", "Down 120 Hz", 0, { { { "mix", 50 } } } }, // 124 (to be voiced)
        { 7, "70s Frequency Shifter / Spiral", "Barberpole Spiral", 0, { { { "mix", 50 } } } }, // 125 (to be voiced)
        { 7, "70s Frequency Shifter / Spiral", "Spiral Echoes Up", 0, { { { "mix", 50 } } } }, // 126 (to be voiced)
        { 7, "70s Frequency Shifter / Spiral", "Spiral Echoes Down", 0, { { { "mix", 50 } } } }, // 127 (to be voiced)
        { 7, "70s Frequency Shifter / Swept", "Wobbling Shift", 0, { { { "mix", 50 } } } }, // 128 (to be voiced)

        // Doubler
        { 8, "80s Micro Pitch / Rack", "Classic Micro Shift", 6, { { { "dbMode", 0 }, { "dbDetune", 9 }, { "dbDelay", 12 }, { "dbSpread", 30 }, { "dbMod", 30 }, { "mix", 50 } } } }, // 129
        { 8, "80s Micro Pitch / Rack", "Wide Vocal Double", 0, { { { "mix", 50 } } } }, // 130 (to be voiced)
        { 8, "80s Micro Pitch / Rack", "Tight Thickener", 0, { { { "mix", 50 } } } }, // 131 (to be voiced)
        { 8, "80s Micro Pitch / Rack", "Big Detune", 0, { { { "mix", 50 } } } }, // 132 (to be voiced)
        { 8, "60s Tape Doubling / ADT", "Tape ADT", 0, { { { "mix", 50 } } } }, // 133 (to be voiced)
        { 8, "60s Tape Doubling / ADT", "Loose Double", 0, { { { "mix", 50 } } } }, // 134 (to be voiced)
        { 8, "60s Tape Doubling / ADT", "Slap Double", 0, { { { "mix", 50 } } } }, // 135 (to be voiced)
        { 8, "Modern Doubler / Measured", "Wide Tape Double", 0, { { { "mix", 50 } } } }, // 136 (to be voiced)
        { 8, "80s Micro Pitch / Measured", "Wide Tape Double", 0, { { { "mix", 50 } } } }, // 137 (to be voiced)
        { 8, "80s Micro Pitch / Measured", "Wide Tape Double 2", 0, { { { "mix", 50 } } } }, // 138 (to be voiced)
        { 8, "80s Micro Pitch / Measured", "Wide Tape Double 3", 0, { { { "mix", 50 } } } }, // 139 (to be voiced)
        { 8, "80s Micro Pitch / Measured", "Wide Tape Double 4", 0, { { { "mix", 50 } } } }, // 140 (to be voiced)
        { 8, "80s Micro Pitch / Measured", "Wide Tape Double 5", 0, { { { "mix", 50 } } } }, // 141 (to be voiced)

        // AutoFilter
        { 9, "70s Envelope Filter / Pedal", "Funk Envelope", 12.5f, { { { "afType", 1 }, { "afCutoff", 300 }, { "afReso", 65 }, { "afRange", 4 }, { "afLfoDepth", 0 }, { "afEnvAmount", 80 }, { "afEnvAttack", 3 }, { "afEnvRelease", 120 }, { "mix", 100 } } } }, // 142
        { 9, "70s Envelope Filter / Pedal", "Down Sweep Quack", 0, { { { "mix", 50 } } } }, // 143 (to be voiced)
        { 9, "70s Envelope Filter / Pedal", "Auto Wah", 0, { { { "mix", 50 } } } }, // 144 (to be voiced)
        { 9, "60s Wah Pedal / Swept", "Rocking Wah", 11.5f, { { { "afType", 3 }, { "afCutoff", 400 }, { "afReso", 60 }, { "afRange", 2.5f }, { "afLfoDepth", 100 }, { "afRate", 1.2f }, { "mix", 100 } } } }, // 145
        { 9, "60s Wah Pedal / Swept", "Cocked Wah", 0, { { { "mix", 50 } } } }, // 146 (to be voiced)
        { 9, "70s Synth Filter / LFO", "Slow Lowpass Sweep", 0, { { { "mix", 50 } } } }, // 147 (to be voiced)
        { 9, "70s Synth Filter / LFO", "Resonant Bandpass", 0, { { { "mix", 50 } } } }, // 148 (to be voiced)
        { 9, "70s Synth Filter / LFO", "Stepped Random Filter", 0.25f, { { { "afType", 0 }, { "afSlope", 1 }, { "afCutoff", 400 }, { "afReso", 60 }, { "afRange", 4 }, { "afLfoDepth", 100 }, { "afRate", 4 }, { "afShape", 5 }, { "mix", 100 } } } }, // 149
        { 9, "70s Synth Filter / LFO", "Highpass Breathing", 0, { { { "mix", 50 } } } }, // 150 (to be voiced)
        { 9, "70s Synth Filter / LFO", "Stereo Filter Swirl", -0.75f, { { { "afType", 0 }, { "afCutoff", 300 }, { "afReso", 55 }, { "afRange", 4 }, { "afLfoDepth", 100 }, { "afRate", 0.25f }, { "afStereo", 50 }, { "mix", 100 } } } }, // 151
    } };
}

const std::array<FactoryPreset, numFactoryPresets>& factoryPresets() noexcept { return table; }

} // namespace wavecask
