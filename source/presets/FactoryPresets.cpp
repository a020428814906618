/*
 * Holds the plugin's built-in presets as one constant table and hands it out by reference through
 * a single accessor. A row carries a group number from 0 to 9, a category text, a display name, an
 * output trim and a list of parameter ID and value pairs. Rows of one group sit together in rising
 * order, so group 6 fills positions 114 to 120. Values are written in plain units or as choice
 * indices, not scaled to 0..1. A trim belongs to its row's settings: row 37, with flFeedback at
 * 90, carries -10.5, so changing its settings can leave that number stale.
 */
#include "FactoryPresets.h"

namespace wavecask
{
namespace
{
    // Constant-initialised: the table exists as soon as the library is loaded. Each trim
    // brings the preset's output at its own mix to the loudness of its dry input over pink
    // noise; tools/loudness measures them (docs/presets.md).
    constexpr std::array<FactoryPreset, numFactoryPresets> table { {

        // Chorus
        { 0, "70s Compact Chorus / Pedal", "Classic Pedal Chorus", 5.5f, { { { "chMode", 0 }, { "chRate", 0.9f }, { "chDepth", 55 }, { "chDelay", 7 }, { "chTone", 55 }, { "chDrive", 20 }, { "chNoise", 8 }, { "mix", 50 } } } }, // 0
        { 0, "70s Compact Chorus / Pedal", "Slow Dark Chorus", 6, { { { "chMode", 0 }, { "chRate", 0.35f }, { "chDepth", 65 }, { "chDelay", 9 }, { "chTone", 25 }, { "chDrive", 15 }, { "chNoise", 6 }, { "mix", 50 } } } }, // 1
        { 0, "70s Compact Chorus / Pedal", "Warble Vibe", 1.25f, { { { "chMode", 0 }, { "chRate", 5 }, { "chDepth", 30 }, { "chDelay", 4 }, { "chTone", 50 }, { "chDrive", 20 }, { "chNoise", 6 }, { "chShape", 0 }, { "mix", 100 } } } }, // 2
        { 0, "80s Rack Chorus / Stereo", "Wide Stereo Chorus", 4.75f, { { { "chMode", 1 }, { "chRate", 0.6f }, { "chDepth", 60 }, { "chDelay", 8 }, { "chSpread", 100 }, { "chTone", 85 }, { "mix", 50 } } } }, // 3
        { 0, "80s Rack Chorus / Stereo", "Shimmer Chorus", 4.5f, { { { "chMode", 1 }, { "chRate", 2.8f }, { "chDepth", 30 }, { "chDelay", 3.5f }, { "chSpread", 80 }, { "chFeedback", 25 }, { "chTone", 100 }, { "mix", 45 } } } }, // 4
        { 0, "80s Rack Chorus / Stereo", "Tri-Chorus Lush", 6.25f, { { { "chMode", 2 }, { "chRate", 0.7f }, { "chDepth", 75 }, { "chDelay", 10 }, { "chSpread", 90 }, { "chTone", 80 }, { "mix", 55 } } } }, // 5
        { 0, "80s Rack Chorus / Stereo", "Tri-Chorus Seasick", 5, { { { "chMode", 2 }, { "chRate", 2.4f }, { "chDepth", 100 }, { "chDelay", 14 }, { "chSpread", 100 }, { "chTone", 70 }, { "chShape", 0 }, { "mix", 70 } } } }, // 6
        { 0, "80s Rack Chorus / Ensemble", "Ensemble Subtle", 6.5f, { { { "chMode", 3 }, { "chRate", 0.5f }, { "chDepth", 35 }, { "chDelay", 6 }, { "chSpread", 60 }, { "chTone", 80 }, { "mix", 40 } } } }, // 7
        { 0, "80s Rack Chorus / Ensemble", "Ensemble Wide", 4.5f, { { { "chMode", 3 }, { "chRate", 0.9f }, { "chDepth", 70 }, { "chDelay", 9 }, { "chSpread", 100 }, { "chTone", 85 }, { "mix", 55 } } } }, // 8
        { 0, "70s String Machine / Ensemble", "String Ensemble", 6, { { { "chMode", 4 }, { "chRate", 0.6f }, { "chDepth", 60 }, { "chDelay", 7 }, { "chSpread", 80 }, { "chTone", 60 }, { "chNoise", 4 }, { "mix", 60 } } } }, // 9
        { 0, "70s String Machine / Ensemble", "Thick Strings", 5.5f, { { { "chMode", 4 }, { "chRate", 0.9f }, { "chDepth", 90 }, { "chDelay", 10 }, { "chSpread", 100 }, { "chTone", 45 }, { "chDrive", 25 }, { "chNoise", 5 }, { "mix", 70 } } } }, // 10
        { 0, "Modern Digital Chorus / Clean", "Clean 4-Voice", 6.5f, { { { "chMode", 5 }, { "chVoices", 3 }, { "chRate", 0.8f }, { "chDepth", 55 }, { "chDelay", 12 }, { "chSpread", 100 }, { "mix", 50 } } } }, // 11
        { 0, "Modern Digital Chorus / Clean", "Flanged Chorus", 0.5f, { { { "chMode", 5 }, { "chVoices", 1 }, { "chRate", 0.3f }, { "chDepth", 60 }, { "chDelay", 2.5f }, { "chSpread", 70 }, { "chFeedback", 55 }, { "mix", 50 } } } }, // 12
        { 0, "Modern Digital Chorus / Clean", "Vocal Thickener", 8.25f, { { { "chMode", 5 }, { "chVoices", 2 }, { "chRate", 0.25f }, { "chDepth", 20 }, { "chDelay", 18 }, { "chSpread", 60 }, { "mix", 35 } } } }, // 13
        { 0, "Modern Chorus / Measured", "Lush Clean Chorus", 5.75f, { { { "chMode", 5 }, { "chRate", 0.917f }, { "chDepth", 62.4f }, { "chDelay", 8.62f }, { "chVoices", 2 }, { "chSpread", 71.3f }, { "mix", 52.7f } } } }, // 14
        { 0, "Modern Chorus / Measured", "Lush Stereo Chorus", 5, { { { "chMode", 1 }, { "chRate", 1.337f }, { "chDepth", 73.11f }, { "chDelay", 5.0775f }, { "chVoices", 0 }, { "chSpread", 19.05f }, { "chTone", 77.71f }, { "mix", 65.6f } } } }, // 15
        { 0, "Modern Chorus / Measured", "Lush Stereo Chorus 2", 5.5f, { { { "chMode", 1 }, { "chRate", 0.742f }, { "chDepth", 66.8f }, { "chDelay", 7.41f }, { "chVoices", 0 }, { "chSpread", 34.6f }, { "chTone", 72.4f }, { "mix", 58.3f } } } }, // 16
        { 0, "Modern Chorus / Measured", "Lush Tri Chorus", 6.5f, { { { "chMode", 2 }, { "chRate", 0.583f }, { "chDepth", 68.2f }, { "chDelay", 9.14f }, { "chSpread", 62.5f }, { "chTone", 74.8f }, { "mix", 55.9f } } } }, // 17
        { 0, "Modern Chorus / Measured", "Subtle Tri Chorus", 7.5f, { { { "chMode", 2 }, { "chRate", 0.412f }, { "chDepth", 28.6f }, { "chDelay", 6.35f }, { "chSpread", 45.2f }, { "chTone", 81.3f }, { "mix", 38.4f } } } }, // 18
        { 0, "Modern Chorus / Measured", "Lush Pedal Chorus", 5.25f, { { { "chMode", 0 }, { "chRate", 0.836f }, { "chDepth", 64.7f }, { "chDelay", 7.92f }, { "chTone", 58.6f }, { "chDrive", 12.4f }, { "chNoise", 3.5f }, { "mix", 50 } } } }, // 19
        { 0, "Modern Chorus / Measured", "Classic Tri Chorus", 6.75f, { { { "chMode", 2 }, { "chRate", 0.95f }, { "chDepth", 50.3f }, { "chDelay", 7.24f }, { "chSpread", 55.8f }, { "chTone", 69.4f }, { "mix", 50 } } } }, // 20
        { 0, "Modern Chorus / Measured", "Subtle Tri Chorus 2", 7.5f, { { { "chMode", 2 }, { "chRate", 0.318f }, { "chDepth", 22.4f }, { "chDelay", 11.6f }, { "chSpread", 38.2f }, { "chTone", 77.2f }, { "mix", 42.5f } } } }, // 21
        { 0, "Modern Chorus / Measured", "Classic Clean Chorus", 5.25f, { { { "chMode", 5 }, { "chRate", 0.871f }, { "chDepth", 48.9f }, { "chDelay", 6.83f }, { "chVoices", 1 }, { "chSpread", 52.1f }, { "mix", 50 } } } }, // 22
        { 0, "Modern Chorus / Measured", "Subtle Clean Chorus", 5.25f, { { { "chMode", 5 }, { "chRate", 0.522f }, { "chDepth", 24.7f }, { "chDelay", 5.46f }, { "chVoices", 0 }, { "chSpread", 63.8f }, { "mix", 36.2f } } } }, // 23
        { 0, "Modern Chorus / Measured", "Lush Pedal Chorus 2", 4.75f, { { { "chMode", 0 }, { "chRate", 1.12f }, { "chDepth", 71.6f }, { "chDelay", 6.18f }, { "chTone", 63.9f }, { "chDrive", 16.2f }, { "chNoise", 4.8f }, { "mix", 53.4f } } } }, // 24
        { 0, "Modern Chorus / Measured", "Lush Stereo Chorus 3", 5.5f, { { { "chMode", 1 }, { "chRate", 1.05f }, { "chDepth", 79.5f }, { "chDelay", 9.63f }, { "chVoices", 0 }, { "chSpread", 27.4f }, { "chTone", 68.7f }, { "mix", 61.2f } } } }, // 25
        { 0, "Modern Chorus / Measured", "Subtle Clean Chorus 2", 6.5f, { { { "chMode", 5 }, { "chRate", 0.286f }, { "chDepth", 31.2f }, { "chDelay", 9.37f }, { "chVoices", 1 }, { "chSpread", 81.5f }, { "mix", 33.8f } } } }, // 26
        { 0, "80s Synth Chorus / Measured", "Synth Chorus", 4.75f, { { { "chMode", 1 }, { "chRate", 0.513f }, { "chDepth", 57.2f }, { "chDelay", 3.64f }, { "chSpread", 100 }, { "chTone", 52.3f }, { "chNoise", 6.2f }, { "mix", 50 } } } }, // 27
        { 0, "80s Synth Chorus / Measured", "Synth Chorus 2", 4.75f, { { { "chMode", 1 }, { "chRate", 0.832f }, { "chDepth", 72.6f }, { "chDelay", 3.21f }, { "chSpread", 100 }, { "chTone", 49.8f }, { "chNoise", 6.8f }, { "mix", 50 } } } }, // 28
        { 0, "80s Synth Chorus / Measured", "Synth Chorus 3", 4.75f, { { { "chMode", 3 }, { "chRate", 8.35f }, { "chDepth", 18.6f }, { "chDelay", 3.45f }, { "chSpread", 100 }, { "chTone", 54.1f }, { "chNoise", 5.9f }, { "mix", 50 } } } }, // 29

        // Flanger
        { 1, "60s Studio Tape / Flanging", "Tape Through-Zero", 1.5f, { { { "flMode", 0 }, { "flRate", 0.12f }, { "flDepth", 80 }, { "flManual", 1.5f }, { "flFeedback", 0 }, { "mix", 100 } } } }, // 30
        { 1, "60s Studio Tape / Flanging", "Jet Plane", -4, { { { "flMode", 0 }, { "flRate", 0.08f }, { "flDepth", 95 }, { "flManual", 2.5f }, { "flFeedback", 70 }, { "flTone", 80 }, { "mix", 100 } } } }, // 31
        { 1, "70s Analog Flanger / Pedal", "Classic Jet", -2.5f, { { { "flMode", 1 }, { "flRate", 0.18f }, { "flDepth", 85 }, { "flManual", 2.5f }, { "flFeedback", 75 }, { "flTone", 75 }, { "mix", 50 } } } }, // 32
        { 1, "70s Analog Flanger / Pedal", "Metallic Negative", 2, { { { "flMode", 1 }, { "flRate", 0.3f }, { "flDepth", 60 }, { "flManual", 1.2f }, { "flFeedback", -80 }, { "flTone", 90 }, { "mix", 50 } } } }, // 33
        { 1, "70s Analog Flanger / Pedal", "Slow Swoosh", 2.25f, { { { "flMode", 1 }, { "flRate", 0.06f }, { "flDepth", 100 }, { "flManual", 3 }, { "flFeedback", 40 }, { "flTone", 70 }, { "mix", 50 } } } }, // 34
        { 1, "70s Analog Flanger / Pedal", "Fast Warble", 3.25f, { { { "flMode", 1 }, { "flRate", 4.5f }, { "flDepth", 35 }, { "flManual", 3.5f }, { "flFeedback", 20 }, { "flShape", 0 }, { "mix", 50 } } } }, // 35
        { 1, "Modern Digital Flanger / Clean", "Clean Comb Sweep", 0.75f, { { { "flMode", 2 }, { "flRate", 0.2f }, { "flDepth", 75 }, { "flManual", 2 }, { "flFeedback", 45 }, { "flStereo", 50 }, { "mix", 50 } } } }, // 36
        { 1, "Modern Digital Flanger / Clean", "Resonant Zing", -10.5f, { { { "flMode", 2 }, { "flRate", 0.15f }, { "flDepth", 50 }, { "flManual", 0.8f }, { "flFeedback", 90 }, { "mix", 50 } } } }, // 37
        // Barberpole: flFeedback >= 0 makes every tap's delay fall, so the comb rises; negative falls.
        { 1, "Modern Digital Flanger / Endless", "Endless Rise", 0.75f, { { { "flMode", 3 }, { "flRate", 0.1f }, { "flDepth", 100 }, { "flManual", 3 }, { "flFeedback", 60 }, { "mix", 50 } } } }, // 38
        { 1, "Modern Digital Flanger / Endless", "Endless Fall", 0.75f, { { { "flMode", 3 }, { "flRate", 0.1f }, { "flDepth", 100 }, { "flManual", 3 }, { "flFeedback", -60 }, { "mix", 50 } } } }, // 39
        { 1, "Modern Flanger / Measured", "Sweeping Soft Flanger", 1.75f, { { { "flMode", 2 }, { "flRate", 0.214f }, { "flDepth", 62.5f }, { "flManual", 1.84f }, { "flFeedback", 32.6f }, { "mix", 50 } } } }, // 40
        { 1, "Modern Flanger / Measured", "Sweeping Soft Flanger 2", 2.5f, { { { "flMode", 2 }, { "flRate", 0.163f }, { "flDepth", 71.8f }, { "flManual", 2.37f }, { "flFeedback", 24.3f }, { "flStereo", 41.2f }, { "mix", 50 } } } }, // 41
        { 1, "Modern Flanger / Measured", "Sweeping Soft Chorus Flange", 3.5f, { { { "flMode", 2 }, { "flRate", 0.387f }, { "flDepth", 54.6f }, { "flManual", 4.62f }, { "flFeedback", 12.8f }, { "flStereo", 50 }, { "mix", 50 } } } }, // 42
        { 1, "Modern Flanger / Measured", "Sweeping Negative Flanger", 3.75f, { { { "flMode", 2 }, { "flRate", 0.238f }, { "flDepth", 66.3f }, { "flManual", 1.52f }, { "flFeedback", -46.7f }, { "mix", 50 } } } }, // 43
        { 1, "Modern Flanger / Measured", "Sweeping Soft Chorus Flange 2", 3.75f, { { { "flMode", 2 }, { "flRate", 0.451f }, { "flDepth", 48.2f }, { "flManual", 5.38f }, { "flFeedback", 8.6f }, { "flShape", 0 }, { "flStereo", 62.4f }, { "mix", 50 } } } }, // 44
        { 1, "Modern Flanger / Measured", "Sweeping Soft Chorus Flange 3", 3.75f, { { { "flMode", 2 }, { "flRate", 0.296f }, { "flDepth", 58.9f }, { "flManual", 6.14f }, { "flFeedback", 17.5f }, { "flStereo", 35.8f }, { "mix", 47.5f } } } }, // 45
        { 1, "70s Flangers / Measured", "Sweeping Soft Flanger", 2, { { { "flMode", 1 }, { "flRate", 0.192f }, { "flDepth", 64.1f }, { "flManual", 2.16f }, { "flFeedback", 36.2f }, { "flTone", 82.5f }, { "mix", 50 } } } }, // 46
        { 1, "70s Flangers / Measured", "Sweeping Soft Flanger 2", 2.75f, { { { "flMode", 1 }, { "flRate", 0.143f }, { "flDepth", 72.3f }, { "flManual", 2.68f }, { "flFeedback", 28.7f }, { "flTone", 78.4f }, { "mix", 50 } } } }, // 47
        { 1, "70s Flangers / Measured", "Sweeping Negative Chorus Flange", 4.5f, { { { "flMode", 1 }, { "flRate", 0.342f }, { "flDepth", 55.7f }, { "flManual", 4.85f }, { "flFeedback", -21.4f }, { "flTone", 80.6f }, { "mix", 50 } } } }, // 48
        { 1, "70s Flangers / Measured", "Sweeping Soft Flanger 3", 1.25f, { { { "flMode", 1 }, { "flRate", 0.267f }, { "flDepth", 58.2f }, { "flManual", 1.73f }, { "flFeedback", 41.5f }, { "flTone", 85.3f }, { "mix", 50 } } } }, // 49
        { 1, "70s Flangers / Measured", "Fast Soft Flanger", 2.75f, { { { "flMode", 1 }, { "flRate", 1.64f }, { "flDepth", 38.5f }, { "flManual", 2.42f }, { "flFeedback", 27.3f }, { "flTone", 79.8f }, { "mix", 50 } } } }, // 50
        { 1, "70s Flangers / Measured", "Sweeping Soft Flanger 4", 2.75f, { { { "flMode", 1 }, { "flRate", 0.118f }, { "flDepth", 76.4f }, { "flManual", 3.12f }, { "flFeedback", 33.8f }, { "flTone", 74.2f }, { "mix", 50 } } } }, // 51
        { 1, "70s Flangers / Measured", "Sweeping Soft Flanger 5", 2.5f, { { { "flMode", 1 }, { "flRate", 0.226f }, { "flDepth", 67.5f }, { "flManual", 1.38f }, { "flFeedback", 22.6f }, { "flStereo", 46.3f }, { "flTone", 88.1f }, { "mix", 50 } } } }, // 52
        { 1, "70s Flangers / Measured", "Sweeping Soft Flanger 6", 2, { { { "flMode", 1 }, { "flRate", 0.171f }, { "flDepth", 61.8f }, { "flManual", 2.95f }, { "flFeedback", 38.9f }, { "flShape", 0 }, { "flTone", 76.5f }, { "mix", 50 } } } }, // 53
        { 1, "70s Flangers / Measured", "Sweeping Soft Chorus Flange", 4, { { { "flMode", 1 }, { "flRate", 0.412f }, { "flDepth", 51.3f }, { "flManual", 5.56f }, { "flFeedback", 14.2f }, { "flTone", 72.8f }, { "mix", 50 } } } }, // 54
        { 1, "70s Flangers / Measured", "Sweeping Jet Flanger", -0.5f, { { { "flMode", 1 }, { "flRate", 0.132f }, { "flDepth", 83.6f }, { "flManual", 2.24f }, { "flFeedback", 62.4f }, { "flTone", 77.3f }, { "mix", 50 } } } }, // 55

        // Phaser
        { 2, "70s Compact Phaser / Pedal", "4-Stage Swoosh", 1.75f, { { { "phMode", 0 }, { "phStages", 1 }, { "phRate", 0.5f }, { "phDepth", 80 }, { "phCenter", 700 }, { "phFeedback", 20 }, { "mix", 50 } } } }, // 56
        { 2, "70s Compact Phaser / Pedal", "4-Stage Slow", 1.5f, { { { "phMode", 0 }, { "phStages", 1 }, { "phRate", 0.15f }, { "phDepth", 85 }, { "phCenter", 600 }, { "phFeedback", 25 }, { "mix", 50 } } } }, // 57
        { 2, "70s Compact Phaser / Pedal", "Script Phase", 2.75f, { { { "phMode", 0 }, { "phStages", 1 }, { "phRate", 0.4f }, { "phDepth", 75 }, { "phCenter", 650 }, { "phFeedback", 0 }, { "mix", 50 } } } }, // 58
        { 2, "70s Rack Phaser / Deep", "6-Stage Deep", 0.5f, { { { "phMode", 0 }, { "phStages", 2 }, { "phRate", 0.3f }, { "phDepth", 95 }, { "phCenter", 800 }, { "phFeedback", 45 }, { "mix", 50 } } } }, // 59
        { 2, "70s Rack Phaser / Deep", "12-Stage Liquid", 2, { { { "phMode", 0 }, { "phStages", 5 }, { "phRate", 0.2f }, { "phDepth", 90 }, { "phCenter", 900 }, { "phFeedback", 35 }, { "phSpread", 40 }, { "phStereo", 50 }, { "mix", 50 } } } }, // 60
        { 2, "70s Rack Phaser / Deep", "Resonant 8", -4.25f, { { { "phMode", 0 }, { "phStages", 3 }, { "phRate", 0.35f }, { "phDepth", 80 }, { "phCenter", 1000 }, { "phFeedback", 80 }, { "mix", 50 } } } }, // 61
        { 2, "70s Rack Phaser / Deep", "Negative Phase", 2.25f, { { { "phMode", 0 }, { "phStages", 2 }, { "phRate", 0.45f }, { "phDepth", 85 }, { "phCenter", 700 }, { "phFeedback", -70 }, { "mix", 50 } } } }, // 62
        { 2, "60s Photocell Vibe / Throb", "Vibe Chorus", 2.75f, { { { "phMode", 1 }, { "phRate", 1.5f }, { "phDepth", 70 }, { "phCenter", 500 }, { "phFeedback", 10 }, { "mix", 50 } } } }, // 63
        { 2, "60s Photocell Vibe / Throb", "Vibe Slow Throb", 2.75f, { { { "phMode", 1 }, { "phRate", 0.6f }, { "phDepth", 90 }, { "phCenter", 450 }, { "phFeedback", 15 }, { "mix", 50 } } } }, // 64
        { 2, "60s Photocell Vibe / Throb", "Vibe Vibrato", 0, { { { "phMode", 1 }, { "phRate", 4.5f }, { "phDepth", 75 }, { "phCenter", 600 }, { "phFeedback", 0 }, { "mix", 100 } } } }, // 65
        // Barberpole: phShape Sine sweeps up, Triangle down.
        { 2, "Modern Phaser / Endless", "Endless Phase Up", 2.75f, { { { "phMode", 2 }, { "phStages", 3 }, { "phRate", 0.08f }, { "phDepth", 90 }, { "phCenter", 800 }, { "phFeedback", 40 }, { "phShape", 0 }, { "mix", 50 } } } }, // 66
        { 2, "Modern Phaser / Endless", "Endless Phase Down", 2.75f, { { { "phMode", 2 }, { "phStages", 3 }, { "phRate", 0.08f }, { "phDepth", 90 }, { "phCenter", 800 }, { "phFeedback", 40 }, { "phShape", 1 }, { "mix", 50 } } } }, // 67
        { 2, "70s Phasers / Measured", "Deep 8-Stage Phaser", 1.5f, { { { "phMode", 0 }, { "phStages", 3 }, { "phRate", 0.382f }, { "phDepth", 86.4f }, { "phCenter", 742 }, { "phFeedback", 38.6f }, { "mix", 50 } } } }, // 68
        { 2, "70s Phasers / Measured", "Gentle 4-Stage Phaser", 2, { { { "phMode", 0 }, { "phStages", 1 }, { "phRate", 0.264f }, { "phDepth", 52.7f }, { "phCenter", 826 }, { "phFeedback", 14.3f }, { "mix", 50 } } } }, // 69
        { 2, "70s Phasers / Measured", "Deep 8-Stage Phase", 2.25f, { { { "phMode", 0 }, { "phStages", 3 }, { "phRate", 0.217f }, { "phDepth", 91.2f }, { "phCenter", 615 }, { "phFeedback", 27.5f }, { "phSpread", 22.4f }, { "mix", 50 } } } }, // 70
        { 2, "70s Phasers / Measured", "Deep 12-Stage Phaser", 2.25f, { { { "phMode", 0 }, { "phStages", 5 }, { "phRate", 0.318f }, { "phDepth", 84.7f }, { "phCenter", 938 }, { "phFeedback", 33.1f }, { "phSpread", 31.6f }, { "mix", 50 } } } }, // 71
        { 2, "70s Phasers / Measured", "Deep 12-Stage Phase", 3, { { { "phMode", 0 }, { "phStages", 5 }, { "phRate", 0.176f }, { "phDepth", 88.3f }, { "phCenter", 712 }, { "phFeedback", 21.8f }, { "phSpread", 46.5f }, { "mix", 50 } } } }, // 72
        { 2, "70s Phasers / Measured", "Deep 8-Stage Phase 2", 1, { { { "phMode", 0 }, { "phStages", 3 }, { "phRate", 0.473f }, { "phDepth", 79.6f }, { "phCenter", 864 }, { "phFeedback", 44.2f }, { "mix", 50 } } } }, // 73
        { 2, "70s Phasers / Measured", "Deep 12-Stage Phase 2", 1.75f, { { { "phMode", 0 }, { "phStages", 5 }, { "phRate", 0.251f }, { "phDepth", 82.4f }, { "phCenter", 1046 }, { "phFeedback", 39.7f }, { "phSpread", 27.3f }, { "phStereo", 41.5f }, { "mix", 50 } } } }, // 74
        { 2, "70s Phasers / Measured", "Deep 2-Stage Phaser", -1.75f, { { { "phMode", 0 }, { "phStages", 0 }, { "phRate", 0.347f }, { "phDepth", 93.5f }, { "phCenter", 580 }, { "phFeedback", 52.3f }, { "mix", 50 } } } }, // 75
        { 2, "70s Phasers / Measured", "Deep 8-Stage Phase 3", 2, { { { "phMode", 0 }, { "phStages", 3 }, { "phRate", 0.142f }, { "phDepth", 87.1f }, { "phCenter", 673 }, { "phFeedback", 31.4f }, { "phStereo", 47.6f }, { "mix", 50 } } } }, // 76
        { 2, "70s Phasers / Measured", "Swept 12-Stage Phase", 2.5f, { { { "phMode", 0 }, { "phStages", 5 }, { "phRate", 0.523f }, { "phDepth", 72.8f }, { "phCenter", 1183 }, { "phFeedback", 26.4f }, { "phSpread", 38.2f }, { "mix", 50 } } } }, // 77
        { 2, "70s Phasers / Measured", "Swept 12-Stage Phaser", 1.75f, { { { "phMode", 0 }, { "phStages", 5 }, { "phRate", 0.614f }, { "phDepth", 68.5f }, { "phCenter", 854 }, { "phFeedback", 42.6f }, { "phShape", 1 }, { "mix", 50 } } } }, // 78
        { 2, "70s Phasers / Measured", "Deep 4-Stage Resonant", -3, { { { "phMode", 0 }, { "phStages", 1 }, { "phRate", 0.296f }, { "phDepth", 84.2f }, { "phCenter", 768 }, { "phFeedback", 68.4f }, { "mix", 50 } } } }, // 79
        { 2, "70s Phasers / Measured", "Swept 2-Stage Resonant", -5.25f, { { { "phMode", 0 }, { "phStages", 0 }, { "phRate", 0.438f }, { "phDepth", 76.3f }, { "phCenter", 912 }, { "phFeedback", 71.6f }, { "mix", 50 } } } }, // 80
        { 2, "60s Photocell Phaser / Measured", "Swept 8-Stage Phaser", 2.5f, { { { "phMode", 0 }, { "phStages", 3 }, { "phRate", 0.356f }, { "phDepth", 74.2f }, { "phCenter", 684 }, { "phFeedback", 22.7f }, { "phShape", 1 }, { "mix", 50 } } } }, // 81
        { 2, "60s Photocell Phaser / Measured", "Gentle 4-Stage Phaser", 3, { { { "phMode", 1 }, { "phStages", 1 }, { "phRate", 0.913f }, { "phDepth", 61.5f }, { "phCenter", 532 }, { "phFeedback", 8.4f }, { "mix", 50 } } } }, // 82
        { 2, "60s Photocell Phaser / Measured", "Gentle 12-Stage Phaser", 3.25f, { { { "phMode", 0 }, { "phStages", 5 }, { "phRate", 0.247f }, { "phDepth", 58.3f }, { "phCenter", 763 }, { "phFeedback", 18.6f }, { "phSpread", 24.5f }, { "phShape", 1 }, { "mix", 50 } } } }, // 83

        // Tremolo
        { 3, "50s Amp Tremolo / Valve", "Bias Tremolo", 3, { { { "trType", 0 }, { "trRate", 4.5f }, { "trDepth", 55 }, { "trShape", 0 }, { "trDrive", 15 }, { "mix", 100 } } } }, // 84
        { 3, "50s Amp Tremolo / Valve", "Deep Bias Throb", 5.5f, { { { "trType", 0 }, { "trRate", 3.2f }, { "trDepth", 90 }, { "trShape", 0 }, { "trDrive", 30 }, { "mix", 100 } } } }, // 85
        { 3, "60s Amp Tremolo / Optical", "Optical Pulse", 6.5f, { { { "trType", 1 }, { "trRate", 5.5f }, { "trDepth", 80 }, { "trShape", 2 }, { "trSmooth", 40 }, { "mix", 100 } } } }, // 86
        { 3, "60s Amp Tremolo / Optical", "Slow Optical Swell", 5.75f, { { { "trType", 1 }, { "trRate", 1.2f }, { "trDepth", 70 }, { "trShape", 0 }, { "mix", 100 } } } }, // 87
        { 3, "60s Amp Tremolo / Harmonic", "Harmonic Trem", 2.75f, { { { "trType", 2 }, { "trRate", 4.2f }, { "trDepth", 70 }, { "trCrossover", 700 }, { "mix", 100 } } } }, // 88
        { 3, "60s Amp Tremolo / Harmonic", "Harmonic Phasey", 3, { { { "trType", 2 }, { "trRate", 2.2f }, { "trDepth", 85 }, { "trCrossover", 450 }, { "trStereo", 50 }, { "mix", 100 } } } }, // 89
        { 3, "70s Studio Autopan / Pan", "Gentle Autopan", 0, { { { "trType", 3 }, { "trRate", 0.4f }, { "trDepth", 60 }, { "trShape", 0 }, { "mix", 100 } } } }, // 90
        { 3, "70s Studio Autopan / Pan", "Hard Pan Square", 0, { { { "trType", 3 }, { "trRate", 2 }, { "trDepth", 100 }, { "trShape", 2 }, { "trSmooth", 10 }, { "mix", 100 } } } }, // 91
        // Presets turn sync off: sixteenths at 120 BPM are 8 Hz.
        { 3, "80s Rhythmic Gate / Chop", "Sixteenth Chop", 3.25f, { { { "trType", 4 }, { "trRate", 8 }, { "trDepth", 100 }, { "trShape", 2 }, { "trSmooth", 10 }, { "mix", 100 } } } }, // 92
        { 3, "80s Rhythmic Gate / Chop", "Random Stutter", 3.25f, { { { "trType", 4 }, { "trRate", 6 }, { "trDepth", 100 }, { "trShape", 5 }, { "trSmooth", 5 }, { "mix", 100 } } } }, // 93
        { 3, "80s Rhythmic Gate / Chop", "Saw Slicer", 5, { { { "trType", 4 }, { "trRate", 4 }, { "trDepth", 100 }, { "trShape", 4 }, { "trSmooth", 10 }, { "mix", 100 } } } }, // 94
        { 3, "60s Amp Tremolo / Measured", "Slow Soft Amp Tremolo", 2.25f, { { { "trType", 0 }, { "trRate", 2.37f }, { "trDepth", 46.2f }, { "trShape", 0 }, { "trSmooth", 51.3f }, { "mix", 100 } } } }, // 95
        { 3, "60s Amp Tremolo / Measured", "Steady Soft Amp Tremolo", 2.5f, { { { "trType", 0 }, { "trRate", 4 }, { "trDepth", 51.4f }, { "trShape", 0 }, { "trSmooth", 49.8f }, { "mix", 100 } } } }, // 96
        { 3, "60s Amp Tremolo / Measured", "Steady Soft Amp Tremolo 2", 2.5f, { { { "trType", 0 }, { "trRate", 4 }, { "trDepth", 51.4f }, { "trShape", 0 }, { "trSmooth", 49.8f }, { "mix", 100 } } } }, // 97
        { 3, "60s Amp Tremolo / Measured", "Steady Deep Optical Tremolo", 8.25f, { { { "trType", 1 }, { "trRate", 4.6f }, { "trDepth", 78.4f }, { "trShape", 0 }, { "trSmooth", 48.6f }, { "mix", 100 } } } }, // 98

        // Rotary
        { 4, "60s Rotary Cabinet / Speaker", "Chorale Slow", 0.75f, { { { "roSpeed", 0 }, { "mix", 100 } } } }, // 99
        { 4, "60s Rotary Cabinet / Speaker", "Tremolo Fast", 1, { { { "roSpeed", 1 }, { "mix", 100 } } } }, // 100
        { 4, "60s Rotary Cabinet / Speaker", "Dirty Cabinet Fast", 2.5f, { { { "roSpeed", 1 }, { "roDrive", 75 }, { "roMicDistance", 35 }, { "mix", 100 } } } }, // 101
        { 4, "60s Rotary Cabinet / Speaker", "Far Mics Slow", 1, { { { "roSpeed", 0 }, { "roMicDistance", 90 }, { "roMicSpread", 90 }, { "mix", 100 } } } }, // 102
        { 4, "60s Rotary Cabinet / Speaker", "Horn Only Fast", 6.75f, { { { "roSpeed", 1 }, { "roBalance", 100 }, { "mix", 100 } } } }, // 103
        { 4, "60s Rotary Cabinet / Speaker", "Lazy Ramp", 1, { { { "roSpeed", 0 }, { "roHornSlow", 0.6f }, { "roDrumSlow", 0.5f }, { "roRamp", 4 }, { "mix", 100 } } } }, // 104
        { 4, "60s Rotary Cabinet / Guitar", "Guitar Cabinet", 2, { { { "roSpeed", 0 }, { "roHornSlow", 1.1f }, { "roDrumSlow", 1 }, { "roBalance", -40 }, { "roMicDistance", 40 }, { "roMicSpread", 50 }, { "roDrive", 35 }, { "mix", 100 } } } }, // 105

        // Vibrato
        { 5, "60s Pitch Vibrato / Classic", "Clean Vibrato", 0, { { { "vbType", 0 }, { "vbRate", 5.5f }, { "vbDepth", 25 }, { "mix", 100 } } } }, // 106
        { 5, "60s Pitch Vibrato / Classic", "Deep Slow Vibrato", 0.25f, { { { "vbType", 0 }, { "vbRate", 1.8f }, { "vbDepth", 65 }, { "mix", 100 } } } }, // 107
        { 5, "70s Worn Tape / Warble", "Tape Warble", 0.25f, { { { "vbType", 1 }, { "vbRate", 1.2f }, { "vbDepth", 18 }, { "vbDrift", 50 }, { "mix", 100 } } } }, // 108
        { 5, "70s Worn Tape / Warble", "Seasick Cassette", 0.75f, { { { "vbType", 1 }, { "vbRate", 0.6f }, { "vbDepth", 45 }, { "vbDrift", 80 }, { "vbTone", 55 }, { "mix", 100 } } } }, // 109
        { 5, "70s Worn Tape / Warble", "Subtle Drift", 0.25f, { { { "vbType", 1 }, { "vbRate", 0.3f }, { "vbDepth", 6 }, { "vbDrift", 35 }, { "mix", 100 } } } }, // 110
        { 5, "70s Analog Vibrato / Pedal", "Dark Pedal Vibrato", 1.25f, { { { "vbType", 2 }, { "vbRate", 6 }, { "vbDepth", 30 }, { "vbTone", 30 }, { "mix", 100 } } } }, // 111
        { 5, "70s Analog Vibrato / Pedal", "Random Wobble", 0.5f, { { { "vbType", 2 }, { "vbRate", 3 }, { "vbDepth", 35 }, { "vbShape", 2 }, { "vbStereo", 60 }, { "mix", 100 } } } }, // 112
        { 5, "70s Worn Tape / Measured", "Measured Warble", 0.5f, { { { "vbType", 1 }, { "vbRate", 0.84f }, { "vbDepth", 13.6f }, { "vbDrift", 38.5f }, { "vbTone", 78.2f }, { "mix", 100 } } } }, // 113

        // RingMod
        { 6, "60s Ring Modulator / Metallic", "Bell Tones", 5.75f, { { { "rmMode", 0 }, { "rmCarrier", 440 }, { "rmWave", 0 }, { "rmDepth", 100 }, { "mix", 70 } } } }, // 114
        { 6, "60s Ring Modulator / Metallic", "Robot Voice", 3, { { { "rmMode", 0 }, { "rmCarrier", 32 }, { "rmWave", 0 }, { "rmDepth", 100 }, { "mix", 100 } } } }, // 115
        { 6, "60s Ring Modulator / Metallic", "Clangy Square", 5.5f, { { { "rmMode", 0 }, { "rmCarrier", 620 }, { "rmWave", 2 }, { "rmDepth", 100 }, { "rmTone", 60 }, { "mix", 60 } } } }, // 116
        { 6, "70s Modular / Swept", "Swept Ring", 6.75f, { { { "rmMode", 0 }, { "rmCarrier", 300 }, { "rmLfoRate", 0.3f }, { "rmLfoDepth", 70 }, { "mix", 60 } } } }, // 117
        { 6, "70s Modular / Swept", "Stereo Detune Ring", 7.25f, { { { "rmMode", 0 }, { "rmCarrier", 180 }, { "rmLfoRate", 0.15f }, { "rmLfoDepth", 15 }, { "rmStereo", 100 }, { "mix", 55 } } } }, // 118
        { 6, "70s Modular / AM", "Fast Amplitude Mod", 4, { { { "rmMode", 1 }, { "rmCarrier", 12 }, { "rmWave", 0 }, { "rmDepth", 80 }, { "mix", 100 } } } }, // 119
        { 6, "70s Modular / AM", "Audio-Rate AM", 4.5f, { { { "rmMode", 1 }, { "rmCarrier", 220 }, { "rmDepth", 100 }, { "mix", 80 } } } }, // 120

        // FreqShifter
        { 7, "70s Frequency Shifter / Phasing", "Slow Shift Phase", 4.75f, { { { "fsShift", 0.5f }, { "fsMode", 0 }, { "mix", 50 } } } }, // 121
        { 7, "70s Frequency Shifter / Phasing", "Stereo Split Swirl", 4.75f, { { { "fsShift", 0.7f }, { "fsMode", 2 }, { "mix", 50 } } } }, // 122
        { 7, "70s Frequency Shifter / Inharmonic", "Up 50 Hz", 2.75f, { { { "fsShift", 50 }, { "fsMode", 0 }, { "mix", 70 } } } }, // 123
        { 7, "70s Frequency Shifter / Inharmonic", "Down 120 Hz", 2.75f, { { { "fsShift", 120 }, { "fsMode", 1 }, { "mix", 70 } } } }, // 124
        { 7, "70s Frequency Shifter / Spiral", "Barberpole Spiral", 2.25f, { { { "fsShift", 3 }, { "fsMode", 0 }, { "fsFeedback", 70 }, { "fsDelay", 15 }, { "mix", 50 } } } }, // 125
        { 7, "70s Frequency Shifter / Spiral", "Spiral Echoes Up", 2.75f, { { { "fsShift", 30 }, { "fsMode", 0 }, { "fsFeedback", 70 }, { "fsDelay", 250 }, { "mix", 45 } } } }, // 126
        { 7, "70s Frequency Shifter / Spiral", "Spiral Echoes Down", 2.75f, { { { "fsShift", 30 }, { "fsMode", 1 }, { "fsFeedback", 70 }, { "fsDelay", 250 }, { "mix", 45 } } } }, // 127
        { 7, "70s Frequency Shifter / Swept", "Wobbling Shift", 4.75f, { { { "fsShift", 5 }, { "fsMode", 0 }, { "fsLfoRate", 0.7f }, { "fsLfoDepth", 40 }, { "mix", 50 } } } }, // 128

        // Doubler
        { 8, "80s Micro Pitch / Rack", "Classic Micro Shift", 6, { { { "dbMode", 0 }, { "dbDetune", 9 }, { "dbDelay", 12 }, { "dbSpread", 30 }, { "dbMod", 30 }, { "mix", 50 } } } }, // 129
        { 8, "80s Micro Pitch / Rack", "Wide Vocal Double", 6.25f, { { { "dbMode", 0 }, { "dbDetune", 12 }, { "dbDelay", 18 }, { "dbSpread", 60 }, { "dbMod", 35 }, { "mix", 50 } } } }, // 130
        { 8, "80s Micro Pitch / Rack", "Tight Thickener", 7, { { { "dbMode", 0 }, { "dbDetune", 6 }, { "dbDelay", 6 }, { "dbSpread", 15 }, { "dbMod", 20 }, { "mix", 40 } } } }, // 131
        { 8, "80s Micro Pitch / Rack", "Big Detune", 6.25f, { { { "dbMode", 0 }, { "dbDetune", 25 }, { "dbDelay", 20 }, { "dbSpread", 40 }, { "dbMod", 40 }, { "mix", 50 } } } }, // 132
        { 8, "60s Tape Doubling / ADT", "Tape ADT", 5, { { { "dbMode", 1 }, { "dbDetune", 4 }, { "dbDelay", 22 }, { "dbSpread", 20 }, { "dbMod", 40 }, { "mix", 50 } } } }, // 133
        { 8, "60s Tape Doubling / ADT", "Loose Double", 5.25f, { { { "dbMode", 1 }, { "dbDetune", 8 }, { "dbDelay", 35 }, { "dbSpread", 30 }, { "dbMod", 70 }, { "dbTone", 80 }, { "mix", 50 } } } }, // 134
        { 8, "60s Tape Doubling / ADT", "Slap Double", 6, { { { "dbMode", 1 }, { "dbDetune", 3 }, { "dbDelay", 50 }, { "dbSpread", 40 }, { "dbMod", 15 }, { "dbTone", 70 }, { "mix", 45 } } } }, // 135
        { 8, "Modern Doubler / Measured", "Wide Tape Double", 5, { { { "dbMode", 1 }, { "dbDetune", 5.6f }, { "dbDelay", 24.3f }, { "dbSpread", 46.8f }, { "dbMod", 32.5f }, { "mix", 50 } } } }, // 136
        { 8, "80s Micro Pitch / Measured", "Wide Tape Double", 6.5f, { { { "dbMode", 0 }, { "dbDetune", 7.8f }, { "dbDelay", 14.6f }, { "dbSpread", 52.4f }, { "dbMod", 28.3f }, { "dbTone", 84.5f }, { "mix", 50 } } } }, // 137
        { 8, "80s Micro Pitch / Measured", "Wide Tape Double 2", 6.5f, { { { "dbMode", 0 }, { "dbDetune", 10.4f }, { "dbDelay", 16.2f }, { "dbSpread", 63.7f }, { "dbMod", 31.6f }, { "dbTone", 79.2f }, { "mix", 50 } } } }, // 138
        { 8, "80s Micro Pitch / Measured", "Wide Tape Double 3", 6.5f, { { { "dbMode", 0 }, { "dbDetune", 5.3f }, { "dbDelay", 21.8f }, { "dbSpread", 58.1f }, { "dbMod", 24.7f }, { "dbTone", 88.6f }, { "mix", 47.5f } } } }, // 139
        { 8, "80s Micro Pitch / Measured", "Wide Tape Double 4", 6.25f, { { { "dbMode", 0 }, { "dbDetune", 13.6f }, { "dbDelay", 11.4f }, { "dbSpread", 71.5f }, { "dbMod", 36.2f }, { "dbTone", 76.3f }, { "mix", 52.5f } } } }, // 140
        { 8, "80s Micro Pitch / Measured", "Wide Tape Double 5", 6.5f, { { { "dbMode", 0 }, { "dbDetune", 8.9f }, { "dbDelay", 25.7f }, { "dbSpread", 44.9f }, { "dbMod", 40.8f }, { "dbTone", 82.1f }, { "mix", 50 } } } }, // 141

        // AutoFilter
        { 9, "70s Envelope Filter / Pedal", "Funk Envelope", 12.5f, { { { "afType", 1 }, { "afCutoff", 300 }, { "afReso", 65 }, { "afRange", 4 }, { "afLfoDepth", 0 }, { "afEnvAmount", 80 }, { "afEnvAttack", 3 }, { "afEnvRelease", 120 }, { "mix", 100 } } } }, // 142
        { 9, "70s Envelope Filter / Pedal", "Down Sweep Quack", 12.5f, { { { "afType", 1 }, { "afCutoff", 2000 }, { "afReso", 65 }, { "afRange", 3.5f }, { "afLfoDepth", 0 }, { "afEnvAmount", -80 }, { "afEnvAttack", 35 }, { "afEnvRelease", 250 }, { "mix", 100 } } } }, // 143
        { 9, "70s Envelope Filter / Pedal", "Auto Wah", 11.5f, { { { "afType", 3 }, { "afCutoff", 400 }, { "afReso", 55 }, { "afRange", 3 }, { "afLfoDepth", 0 }, { "afEnvAmount", 90 }, { "afEnvAttack", 8 }, { "afEnvRelease", 200 }, { "mix", 100 } } } }, // 144
        { 9, "60s Wah Pedal / Swept", "Rocking Wah", 11.5f, { { { "afType", 3 }, { "afCutoff", 400 }, { "afReso", 60 }, { "afRange", 2.5f }, { "afLfoDepth", 100 }, { "afRate", 1.2f }, { "mix", 100 } } } }, // 145
        { 9, "60s Wah Pedal / Swept", "Cocked Wah", 12.5f, { { { "afType", 3 }, { "afCutoff", 1200 }, { "afReso", 70 }, { "afLfoDepth", 0 }, { "mix", 100 } } } }, // 146
        { 9, "70s Synth Filter / LFO", "Slow Lowpass Sweep", 1, { { { "afType", 0 }, { "afSlope", 1 }, { "afCutoff", 250 }, { "afReso", 35 }, { "afRange", 5 }, { "afLfoDepth", 100 }, { "afRate", 0.1f }, { "afShape", 1 }, { "mix", 100 } } } }, // 147
        { 9, "70s Synth Filter / LFO", "Resonant Bandpass", 9.25f, { { { "afType", 1 }, { "afCutoff", 400 }, { "afReso", 80 }, { "afRange", 3 }, { "afLfoDepth", 100 }, { "afRate", 0.5f }, { "mix", 100 } } } }, // 148
        { 9, "70s Synth Filter / LFO", "Stepped Random Filter", 0.25f, { { { "afType", 0 }, { "afSlope", 1 }, { "afCutoff", 400 }, { "afReso", 60 }, { "afRange", 4 }, { "afLfoDepth", 100 }, { "afRate", 4 }, { "afShape", 5 }, { "mix", 100 } } } }, // 149
        { 9, "70s Synth Filter / LFO", "Highpass Breathing", 2.5f, { { { "afType", 2 }, { "afCutoff", 150 }, { "afReso", 30 }, { "afRange", 3.5f }, { "afLfoDepth", 100 }, { "afRate", 0.2f }, { "mix", 100 } } } }, // 150
        { 9, "70s Synth Filter / LFO", "Stereo Filter Swirl", -0.75f, { { { "afType", 0 }, { "afCutoff", 300 }, { "afReso", 55 }, { "afRange", 4 }, { "afLfoDepth", 100 }, { "afRate", 0.25f }, { "afStereo", 50 }, { "mix", 100 } } } }, // 151
    } };
}

// The table has internal linkage, so other source files reach it through this reference; nothing
// is copied, and it stays valid while the library is loaded. No code writes the table, so threads
// can read it without a lock. An index here equals the number at the end of the row:
// factoryPresets()[38] is "Endless Rise". Inserting a row shifts the positions after it, so a
// caller that keeps an index would then get a different preset. A name alone doesn't identify a
// row, since "Sweeping Soft Flanger" is both 40 and 46, under different categories. The array's
// size must follow the rows: surplus rows don't compile, while missing ones leave
// value-initialised entries at the end.
const std::array<FactoryPreset, numFactoryPresets>& factoryPresets() noexcept { return table; }

} // namespace wavecask
