/*
 * Renders a table of parameter settings through the built bundle and asks the same of each:
 * finite, bounded, audible output that differs from the input. Every row of engineSettings names
 * an engine by index and lists the values to change. The one test loads a new plugin for each row
 * at each sample rate, selects the engine, makes the mix fully wet, applies the row's values and
 * renders three seconds of chords. Covering another setting takes only another row.
 */
#include "HostTestUtils.h"

using namespace wavecask;
using namespace wavecask::test;

namespace
{
    // One row of the table. An empty value list leaves the engine at its defaults; otherwise the
    // parameters not listed keep theirs. The name serves only to label failures.
    struct EngineSetting
    {
        const char* name;
        int engine;
        std::vector<std::pair<const char*, const char*>> values; // plain values, as wavecask-render takes them
    };

    // Every engine at its defaults and pushed to its extremes: maximum feedback, drive,
    // resonance, depth and rate, the widest image.
    const std::vector<EngineSetting> engineSettings {
        { "chorus defaults", 0, {} },
        { "chorus extreme", 0, { { "chMode", "Strings" }, { "chFeedback", "90" }, { "chDrive", "100" }, { "chNoise", "100" }, { "chDepth", "100" }, { "chRate", "10" }, { "width", "200" } } },
        { "chorus clean feedback", 0, { { "chMode", "Clean" }, { "chVoices", "4" }, { "chFeedback", "-90" }, { "chDelay", "1" } } },
        { "flanger defaults", 1, {} },
        { "flanger extreme", 1, { { "flMode", "Barberpole" }, { "flFeedback", "-98" }, { "flDrive", "100" }, { "flRate", "10" }, { "flDepth", "100" }, { "flManual", "0.1" } } },
        { "flanger tape", 1, { { "flMode", "Tape" }, { "flFeedback", "98" }, { "flDrive", "100" }, { "flManual", "15" } } },
        { "phaser defaults", 2, {} },
        { "phaser extreme", 2, { { "phMode", "Barberpole" }, { "phStages", "12" }, { "phFeedback", "95" }, { "phDepth", "100" }, { "phRate", "10" }, { "phSpread", "100" } } },
        { "phaser vibe", 2, { { "phMode", "Vibe" }, { "phFeedback", "-95" }, { "phCenter", "4000" } } },
        { "tremolo defaults", 3, {} },
        { "tremolo extreme", 3, { { "trType", "Chop" }, { "trShape", "Random" }, { "trRate", "20" }, { "trDepth", "100" }, { "trDrive", "100" }, { "trSmooth", "0" } } },
        { "tremolo harmonic", 3, { { "trType", "Harmonic" }, { "trShape", "Square" }, { "trDrive", "100" }, { "trCrossover", "2000" } } },
        { "rotary defaults", 4, {} },
        { "rotary extreme", 4, { { "roSpeed", "Fast" }, { "roDrive", "100" }, { "roMicDistance", "0" }, { "roHornFast", "9" }, { "roDrumFast", "8" }, { "roRamp", "0.25" } } },
        { "vibrato defaults", 5, {} },
        { "vibrato extreme", 5, { { "vbType", "Tape" }, { "vbDepth", "100" }, { "vbRate", "14" }, { "vbDrift", "100" }, { "vbShape", "Random" }, { "vbStereo", "100" } } },
        { "vibrato bbd", 5, { { "vbType", "BBD" }, { "vbDepth", "100" }, { "vbRate", "0.1" }, { "vbTone", "0" } } },
        { "ring mod defaults", 6, {} },
        { "ring mod extreme", 6, { { "rmWave", "Square" }, { "rmCarrier", "5000" }, { "rmLfoDepth", "100" }, { "rmLfoRate", "10" }, { "rmDrive", "100" }, { "rmStereo", "100" } } },
        { "freq shift defaults", 7, {} },
        { "freq shift extreme", 7, { { "fsShift", "-2000" }, { "fsMode", "Split" }, { "fsFeedback", "95" }, { "fsDelay", "0" }, { "fsLfoDepth", "500" }, { "fsLfoRate", "10" } } },
        { "freq shift long feedback", 7, { { "fsShift", "37" }, { "fsFeedback", "95" }, { "fsDelay", "500" }, { "fsTone", "0" } } },
        { "doubler defaults", 8, {} },
        { "doubler extreme", 8, { { "dbDetune", "50" }, { "dbDelay", "50" }, { "dbSpread", "100" }, { "dbMod", "100" }, { "width", "200" } } },
        { "doubler tape", 8, { { "dbMode", "Tape ADT" }, { "dbDetune", "50" }, { "dbMod", "100" }, { "dbTone", "0" } } },
        { "auto filter defaults", 9, {} },
        { "auto filter extreme", 9, { { "afType", "Band-pass" }, { "afSlope", "24 dB" }, { "afReso", "100" }, { "afDrive", "100" }, { "afRange", "6" }, { "afEnvAmount", "100" }, { "afRate", "20" } } },
        { "auto filter wah", 9, { { "afType", "Wah" }, { "afReso", "100" }, { "afEnvAmount", "-100" }, { "afShape", "Square" } } },
    };

    // Root mean square over both channels together, from the given frame to the end, hence the
    // divisor of twice the frame count. The start must lie before the end of the buffer: with no
    // frames left this would be 0 / 0.
    double rms (const juce::AudioBuffer<float>& b, int from)
    {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = from; i < b.getNumSamples(); ++i)
                sum += static_cast<double> (b.getSample (c, i)) * b.getSample (c, i);
        return std::sqrt (sum / (2.0 * (b.getNumSamples() - from)));
    }
}

TEST (EngineRender, EveryEngineAtDefaultsAndExtremesThroughTheBundle)
{
    // A low and a high rate, because delay times and filter coefficients depend on it. With 28
    // rows this makes 56 renders.
    for (double rate : { 44100.0, 96000.0 })
    {
        host::TestSignalSettings signal;
        signal.sampleRate = rate;
        signal.seconds = 3.0;
        signal.level = 0.9f;
        const auto input = host::makeTestSignal (host::TestSignal::Chords, signal);
        // Half a second, 22050 or 48000 frames, is left out of the two RMS checks so that the
        // start-up does not count. The finite and peak checks still cover the render from its
        // first sample.
        const int settled = static_cast<int> (0.5 * rate);

        for (const auto& setting : engineSettings)
        {
            // Adds the row's name and rate to any failure inside this scope, including those
            // raised in helper functions; without it a failed bound would not say which setting
            // caused it.
            SCOPED_TRACE (juce::String (setting.name) + " at " + juce::String (rate));
            // A new instance per row keeps feedback, delay tails and parameter values of one
            // setting out of the next.
            auto plugin = loadBuiltBundle (rate, 512);
            ASSERT_NE (plugin, nullptr);
            setPlain (*plugin, "engine", juce::String (setting.engine));
            // Without dry signal in the output, the level check below can only be met by the
            // engine itself.
            setPlain (*plugin, "mix", "100");
            for (const auto& [id, value] : setting.values)
                setPlain (*plugin, id, value);

            host::RenderSettings settings;
            settings.sampleRate = rate;
            juce::String error;
            const auto out = host::renderThrough (plugin->instance(), input, settings, error);
            // Has to come before the RMS checks, which rely on the output being longer than the
            // settled offset.
            ASSERT_EQ (out.getNumSamples(), input.getNumSamples()) << error;
            EXPECT_TRUE (allFinite (out));
            EXPECT_LT (peakOf (out), 4.0f);        // the loudest engine limits its wet signal below 3.8
            // 1.0e-3 is 60 dB below full scale. This and the next check need each other: silence
            // differs from the input and would pass the second, while an untouched copy of the
            // input is loud enough to pass the first.
            EXPECT_GT (rms (out, settled), 1.0e-3); // the engine is heard
            EXPECT_GT (rmsDifference (out, input, settled), 1.0e-3); // and changes the sound
        }
    }
}
