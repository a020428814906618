/*
 * Loads the built VST3 bundle through a plugin host and checks both what it reports about itself
 * and what it renders. Tests work only on plugins they load themselves, so parameter changes and
 * audio tails stay within one test. The render tests set parameters as plain text with setPlain(),
 * pass a generated signal through renderThrough(), and compare the returned buffer with the input
 * or with level bounds.
 */
#include "HostTestUtils.h"
#include "ParamLayout.h"

using namespace wavecask;
using namespace wavecask::test;

TEST (Bundle, IdentityAsAHostSeesIt)
{
    auto plugin = loadBuiltBundle();
    ASSERT_NE (plugin, nullptr);
    const auto& d = plugin->description();
    EXPECT_EQ (d.name, "Harrowby Wavecask");
    EXPECT_EQ (d.manufacturerName, "Harrowby Studio");
    EXPECT_EQ (d.version, "1.2.0");
    EXPECT_EQ (d.category, "Fx|Modulation");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);

    auto& instance = plugin->instance();
    EXPECT_FALSE (instance.acceptsMidi());
    EXPECT_FALSE (instance.producesMidi());
    EXPECT_EQ (instance.getLatencySamples(), 0);
    ASSERT_EQ (instance.getBusCount (true), 1);
    ASSERT_EQ (instance.getBusCount (false), 1);
    EXPECT_EQ (instance.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance.getBus (false, 0)->getName(), "Output");
}

TEST (Bundle, AcceptsStereoOrMonoInWithStereoOutOnly)
{
    auto plugin = loadBuiltBundle();
    ASSERT_NE (plugin, nullptr);
    auto& instance = plugin->instance();
    using Set = juce::AudioChannelSet;
    // Both stereo and mono inputs are accepted, but only towards a stereo output; the refused rows
    // change one side to a narrower or wider set.
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = { { Set::stereo(), Set::stereo(), true }, { Set::mono(), Set::stereo(), true },
                           { Set::mono(), Set::mono(), false }, { Set::stereo(), Set::mono(), false },
                           { Set::create5point1(), Set::stereo(), false }, { Set::stereo(), Set::createLCR(), false } };
    for (const auto& c : cases)
    {
        // Each layout holds one input and one output bus, matching the bus counts the bundle
        // reports. The check only asks whether a layout would do; it does not switch the instance
        // to it.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Bundle, PublishesTheParametersInOrder)
{
    auto plugin = loadBuiltBundle();
    ASSERT_NE (plugin, nullptr);
    const auto& parameters = plugin->instance().getParameters();
    // The framework adds its own bypass and program-change parameters after ours.
    ASSERT_EQ (parameters.size(), numParameters + 2);
    // The host's index i must meet paramSpecs[i], so inserting or moving an entry on one side only
    // fails here. The loop stops before the two framework parameters, which sit at numParameters
    // and numParameters + 1.
    for (int i = 0; i < numParameters; ++i)
    {
        const auto& definition = paramSpecs[static_cast<size_t> (i)];
        auto* p = parameters[i];
        EXPECT_EQ (p->getName (100), definition.name) << i;
        EXPECT_EQ (p->getLabel(), definition.label) << definition.id;
        // Comparing the displayed text instead of the raw normalised values ignores differences
        // too small to show.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), p->getText (p->getValue(), 100)) << definition.id; // starts at its default
    }
    EXPECT_EQ (parameters[numParameters]->getName (100), "Bypass");
    EXPECT_EQ (parameters[numParameters + 1]->getName (100), "Program");

    auto text = [&] (const char* id) { auto* p = plugin->findParameter (id); return p->getText (p->getValue(), 100); };
    // These texts pin the default and its formatting together: "+3.00" needs the right value, the
    // plus sign and two decimals.
    EXPECT_EQ (text ("chRate"), "0.80");
    EXPECT_EQ (text ("fsShift"), "+3.00");
    EXPECT_EQ (text ("fsDelay"), "Off");
    EXPECT_EQ (text ("eq1_freq"), "150");
    EXPECT_EQ (text ("engine"), "Chorus");
}

TEST (Bundle, ProcessesAtEveryRateAndBlockSizeWithFiniteBoundedOutput)
{
    host::TestSignalSettings signal;
    signal.seconds = 1.0;
    signal.level = 0.9f;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 1, 7, 64, 512 })
        {
            // The rate and block size are given at load time, so each of the twelve combinations
            // needs its own instance.
            auto plugin = loadBuiltBundle (rate, block);
            ASSERT_NE (plugin, nullptr);
            // Fully wet, so the dry signal cannot satisfy the lower peak bound below when the
            // effect itself is silent.
            setPlain (*plugin, "mix", "100");
            signal.sampleRate = rate;
            const auto input = host::makeTestSignal (host::TestSignal::Noise, signal);
            host::RenderSettings settings;
            settings.sampleRate = rate;
            settings.blockSizes = { block };
            juce::String error;
            const auto out = host::renderThrough (plugin->instance(), input, settings, error);
            // The length comes first: after a failed render the error text is printed here, and
            // the level checks do not run on a buffer of the wrong size.
            ASSERT_EQ (out.getNumSamples(), input.getNumSamples()) << error;
            EXPECT_TRUE (allFinite (out)) << rate << " Hz, block " << block;
            // 4.0 is about 12 dB above full scale: room for the effect to add level, yet low
            // enough to catch a runaway. The 0.01 floor catches silence.
            EXPECT_LT (peakOf (out), 4.0f) << rate << " Hz, block " << block;
            EXPECT_GT (peakOf (out), 0.01f) << rate << " Hz, block " << block;
        }
}

// A VST3 host must not exceed the block size it announced (the framework's VST3 layer
// copies each block into buffers of that size), so the host varies its blocks up to the
// announced size; a block longer than announced is covered in-process.
TEST (Bundle, VaryingBlockSizesUpToTheAnnouncedOne)
{
    auto plugin = loadBuiltBundle (48000.0, 4096);
    ASSERT_NE (plugin, nullptr);
    setPlain (*plugin, "mix", "80");
    host::TestSignalSettings signal;
    signal.seconds = 1.0;
    const auto input = host::makeTestSignal (host::TestSignal::Chords, signal);

    host::RenderSettings settings;
    // Sizes jump between a single sample and the full 4096, including odd ones such as 17, so
    // state has to carry over block borders of changing length. No entry may exceed
    // announcedBlockSize.
    settings.blockSizes = { 256, 1, 4096, 17, 256, 3000, 64 };
    settings.announcedBlockSize = 4096;
    juce::String error;
    const auto out = host::renderThrough (plugin->instance(), input, settings, error);
    ASSERT_EQ (out.getNumSamples(), input.getNumSamples()) << error;
    EXPECT_TRUE (allFinite (out));
    EXPECT_LT (peakOf (out), 4.0f);
}

TEST (Bundle, MonoInputReachesBothOutputs)
{
    auto plugin = loadBuiltBundle();
    ASSERT_NE (plugin, nullptr);
    // With the mix at 0 the output equals the input, so both channels can be compared exactly
    // rather than within a tolerance.
    setPlain (*plugin, "mix", "0");
    host::TestSignalSettings signal;
    signal.seconds = 0.5;
    const auto input = host::makeTestSignal (host::TestSignal::Noise, signal);
    host::RenderSettings settings;
    settings.monoInput = true;
    juce::String error;
    const auto out = host::renderThrough (plugin->instance(), input, settings, error);
    ASSERT_EQ (out.getNumSamples(), input.getNumSamples()) << error;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        // The generated signal is the reference through its channel 0 only, since that is what the
        // mono input carries. ASSERT stops at the first bad sample instead of reporting thousands.
        ASSERT_EQ (out.getSample (0, i), input.getSample (0, i)) << i;
        ASSERT_EQ (out.getSample (1, i), input.getSample (0, i)) << i;
    }
}

TEST (Bundle, DryMixPassesTheInputExactlyAndTheChorusChangesIt)
{
    host::TestSignalSettings signal;
    signal.seconds = 2.0;
    const auto input = host::makeTestSignal (host::TestSignal::Chords, signal);
    host::RenderSettings settings;
    juce::String error;

    auto dry = loadBuiltBundle();
    ASSERT_NE (dry, nullptr);
    setPlain (*dry, "mix", "0");
    const auto dryOut = host::renderThrough (dry->instance(), input, settings, error);
    ASSERT_EQ (dryOut.getNumSamples(), input.getNumSamples()) << error;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (dryOut.getSample (c, i), input.getSample (c, i)) << c << ":" << i;

    // A second instance, so the wet render starts without anything left over from the dry one.
    auto wet = loadBuiltBundle();
    ASSERT_NE (wet, nullptr);
    setPlain (*wet, "mix", "100");
    const auto wetOut = host::renderThrough (wet->instance(), input, settings, error);
    EXPECT_TRUE (allFinite (wetOut));
    // A chorus is a delayed, modulated copy: clearly different from the input, about as loud.
    juce::AudioBuffer<float> silence (2, input.getNumSamples());
    // Measured against silence, the input's difference is its own RMS level. With an input RMS of
    // 0.2, the wet output must differ by more than 0.06.
    silence.clear();
    EXPECT_GT (rmsDifference (wetOut, input, 4800), 0.3 * rmsDifference (input, silence, 4800));
    // Silence would pass the difference check, as it differs from the input by the input's whole
    // level; this peak check rules it out.
    EXPECT_GT (peakOf (wetOut, 4800), 0.2f * peakOf (input));
}
