/*
 * Runs a whole processor over constant or noise input and checks the frame around its engines:
 * gain and mix ramps, bus layouts, engine switching, tempo sync, tail length and allocations.
 * Sound is judged against the input or against a second processor fed the same signal. Parameter
 * routing is judged through lastParams in the engine bank's slots, which prepareToPlay fills and a
 * processed block refreshes for the selected engine. Order matters: a mix set before prepareToPlay
 * holds from the first sample, while a mix or output gain changed afterwards ramps over 50 ms.
 */
#include "AllocationCounter.h"
#include "ProcessorTestUtils.h"
#include "TempoSync.h"

#include <gtest/gtest.h>

using namespace wavecask;
using namespace wavecask::test;

namespace
{
    constexpr double rate = 48000.0;

    juce::AudioBuffer<float> constant (int n, float value)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, n);
        return b;
    }

    // Repeatable noise: the same seed gives the same samples, so two processors can be fed
    // identical input by separate calls. The seed runs on from channel 0 into channel 1, which
    // makes the two channels differ and lets a swapped or merged channel show up.
    juce::AudioBuffer<float> noise (int n, juce::uint32 seed = 7u, float level = 0.5f)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; a signed
                // type would overflow here.
                seed = seed * 1664525u + 1013904223u;
                // The shift keeps the upper 24 bits, which a float holds exactly. Scaling maps 0
                // to -1 and 8388608 to 0, and the largest value stays just below 1, so samples lie
                // between -level and level.
                b.setSample (c, i, level * (static_cast<float> (seed >> 8) * (2.0f / 16777216.0f) - 1.0f));
            }
        return b;
    }
}

TEST (Frame, MixZeroAndUnityOutputPassTheInputExactly)
{
    WavecaskProcessor processor;
    processor.prepareToPlay (rate, 256);
    // Set after prepareToPlay on purpose: the mix has to travel to 0, so the comparison below can
    // only start once the ramp has ended.
    setParam (processor, "mix", 0.0f);
    const auto input = noise (48000);
    const auto output = processInBlocks (processor, input, 256);

    // After the 50 ms ramp (2400 samples) the output is the input, bit for bit, even
    // though the engine keeps running.
    for (int c = 0; c < 2; ++c)
        for (int i = 2400; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << "channel " << c << " sample " << i;
}

TEST (Frame, OutputGainRampsLinearlyOver50Milliseconds)
{
    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        WavecaskProcessor processor;
        // The mix is at 0 before prepareToPlay and so does not ramp. Only the output gain moves,
        // and dividing the output by the 0.5 input gives that gain directly.
        setParam (processor, "mix", 0.0f);
        processor.prepareToPlay (sampleRate, 512);
        setParam (processor, "output", -6.0f);

        // The ramp length in samples: 2205 at 44.1 kHz, 2400 at 48 kHz and 4800 at 96 kHz.
        const int steps = static_cast<int> (std::floor (0.05 * sampleRate));
        const auto input = constant (steps + 1000, 0.5f);
        const auto output = processInBlocks (processor, input, 512);
        const float target = std::pow (10.0f, -6.0f / 20.0f);
        // Sample k has already taken k + 1 steps, so even sample 0 is off the starting gain. At 48
        // kHz the target is about 0.501, and k = 1200 expects 1 - 0.499 * 1201 / 2400, or about
        // 0.750.
        for (int k : { 0, steps / 3, steps / 2, steps - 2 })
            EXPECT_NEAR (output.getSample (0, k) / 0.5f, 1.0f + (target - 1.0f) * static_cast<float> (k + 1) / static_cast<float> (steps), 5e-4f)
                << sampleRate << " Hz, sample " << k;
        // The last step must land on the target itself, and the gain must still be there 501
        // samples later. Channel 1 is read here and channel 0 above, so both channels are covered.
        EXPECT_FLOAT_EQ (output.getSample (1, steps - 1) / 0.5f, target);
        EXPECT_FLOAT_EQ (output.getSample (1, steps + 500) / 0.5f, target);
    }
}

TEST (Frame, MixRampsLinearlyBetweenDryAndWet)
{
    // The wet part comes from an identical processor fully wet: engines do not see mix.
    WavecaskProcessor ramped, wetOnly;
    setParam (wetOnly, "mix", 100.0f);
    ramped.prepareToPlay (rate, 128);
    wetOnly.prepareToPlay (rate, 128);
    // Changed only now, so this processor starts from its default mix of 50 % and ramps up, while
    // wetOnly is at 100 % from its first sample.
    setParam (ramped, "mix", 100.0f);

    const auto input = noise (6000, 3u);
    const auto out = processInBlocks (ramped, input, 128);
    const auto wet = processInBlocks (wetOnly, input, 128);
    // A stride of 97 does not divide the block size of 128, so the probes fall at varying offsets
    // inside the blocks and would catch a ramp that restarts or stalls at block edges.
    for (int k = 0; k < 2400; k += 97)
    {
        const float dry = input.getSample (0, k), w = wet.getSample (0, k);
        // Runs from one step above 0.5 up to 1: k = 1199 gives 0.5 + 0.5 * 1200 / 2400 = 0.75.
        const float expectedMix = 0.5f + 0.5f * static_cast<float> (k + 1) / 2400.0f;
        EXPECT_NEAR (out.getSample (0, k), (1.0f - expectedMix) * dry + expectedMix * w, 5e-5f) << k;
    }
    // Once the ramp is over no trace of the dry signal may remain, hence exact equality instead of
    // a tolerance.
    for (int k = 2400; k < 6000; ++k)
        ASSERT_EQ (out.getSample (1, k), wet.getSample (1, k));
}

TEST (Frame, MonoInputIsCopiedToBothChannels)
{
    WavecaskProcessor processor;
    auto layout = processor.getBusesLayout();
    // Only the input bus is changed; the output stays stereo. The layout is set before
    // prepareToPlay, so the processor is prepared for the buses it will run with.
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    setParam (processor, "mix", 0.0f);
    processor.prepareToPlay (rate, 256);

    auto buffer = noise (256, 11u);
    // A deep copy taken before processing, because processBlock works in place and overwrites the
    // input.
    const auto mono = juce::AudioBuffer<float> (buffer);
    // With a mono input, channel 1 of the buffer is output space only. The 0.25 filler must not
    // leak into the result.
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.25f, 256); // what a host leaves there
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ (buffer.getSample (0, i), mono.getSample (0, i));
        ASSERT_EQ (buffer.getSample (1, i), mono.getSample (0, i));
    }
}

TEST (Frame, BusLayoutsStereoOutWithStereoOrMonoIn)
{
    WavecaskProcessor processor;
    using Set = juce::AudioChannelSet;
    // An output other than stereo is refused, and so is an input that is neither mono nor stereo,
    // including a disabled one.
    struct Case { Set in, out; bool supported; };
    const Case cases[] = { { Set::stereo(), Set::stereo(), true }, { Set::mono(), Set::stereo(), true },
                           { Set::mono(), Set::mono(), false }, { Set::stereo(), Set::mono(), false },
                           { Set::createLCR(), Set::stereo(), false }, { Set::stereo(), Set::create5point1(), false },
                           { Set::disabled(), Set::stereo(), false } };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getName(), "Harrowby Wavecask");
}

// Stale delay contents are the risk: without a reset, returning to an engine would replay sound
// from before the switch. The test fills the chorus, leaves it, comes back and listens to silence,
// then repeats the run without switching as a control.
TEST (Frame, EngineSwitchResetsTheNewlySelectedEngine)
{
    WavecaskProcessor processor;
    setParam (processor, "mix", 100.0f);
    processor.prepareToPlay (rate, 512);
    processInBlocks (processor, noise (24000), 512); // the chorus delay lines fill

    setParam (processor, "engine", 1.0f);
    // A block has to run between the two changes so that the other engine is really in use;
    // otherwise the parameter would merely go out and back.
    processInBlocks (processor, noise (512), 512);
    setParam (processor, "engine", 0.0f);

    // Back on the chorus: it was reset, so silence in gives exact silence out.
    const auto out = processInBlocks (processor, constant (4800, 0.0f), 512);
    EXPECT_EQ (out.getMagnitude (0, 4800), 0.0f);

    // Without a switch, the same silence would still carry the old signal out.
    WavecaskProcessor unswitched;
    setParam (unswitched, "mix", 100.0f);
    unswitched.prepareToPlay (rate, 512);
    processInBlocks (unswitched, noise (24000), 512);
    // Proves that the zero above means something: the chorus does hold audible signal after this
    // noise.
    EXPECT_GT (processInBlocks (unswitched, constant (4800, 0.0f), 512).getMagnitude (0, 4800), 1e-3f);
}

TEST (Frame, TempoSyncFollowsTheHostTempo)
{
    // The expected rate is the tempo in beats per second times the notes per beat. 90 BPM is 1.5
    // beats per second, and a 1/8 triplet fits three times in a beat, giving 4.5 Hz. 999 BPM is
    // 16.65 beats, times sixteen 1/64 notes, giving 266.4 Hz.
    struct Case { juce::Optional<double> hostBpm; int note; float expectedHz; };
    const Case cases[] = {
        { 120.0, 11, 2.0f },           // 1/4 at 120 BPM
        { 120.0, 17, 0.5f },           // 1/1
        { 999.0, 0, 266.4f },          // 1/64 at the fastest tempo, not clamped by the frame
        { 2000.0, 11, 16.65f },        // tempo clamped to 999
        { 10.0, 11, 20.0f / 60.0f },   // clamped up to 20
        { {}, 11, 2.0f },              // no tempo: 120 BPM
        { 0.5, 11, 2.0f },             // a tempo of 1 or less is ignored
        { 90.0, 7, 4.5f },              // 1/8T at 90 BPM
    };
    for (const auto& c : cases)
    {
        WavecaskProcessor processor;
        TempoPlayHead head (c.hostBpm);
        processor.setPlayHead (&head);
        setParam (processor, "sync", 1.0f);
        setParam (processor, "syncNote", static_cast<float> (c.note));
        processor.prepareToPlay (rate, 64);
        // Silence is enough, since the rate is read from the engine's record and not measured from
        // sound.
        processInBlocks (processor, constant (64, 0.0f), 64);
        EXPECT_NEAR (processor.getEngineBank().slot<EngineType::Chorus>().lastParams.rate, c.expectedHz, 1e-3f)
            << (c.hostBpm.hasValue() ? *c.hostBpm : -1.0) << " BPM, note " << c.note;
        // The play head is declared after the processor and so is destroyed first. Detaching it
        // keeps the processor from holding a pointer to a dead object.
        processor.setPlayHead (nullptr);
    }
}

TEST (Frame, SyncReplacesEveryEngineRateButNotTheOthers)
{
    WavecaskProcessor processor;
    TempoPlayHead head (juce::Optional<double> (120.0));
    processor.setPlayHead (&head);
    processor.prepareToPlay (rate, 64);
    auto& bank = processor.getEngineBank();

    // The chorus is the selected engine here, so this shows that prepareToPlay fills the records
    // of unselected engines too, and that an unsynced rate is the plain parameter value.
    EXPECT_FLOAT_EQ (bank.slot<EngineType::Flanger>().lastParams.rate, rawValue (processor, "flRate"));
    setParam (processor, "sync", 1.0f);
    // A processed block updates only the selected engine, so each one has to be selected and run
    // once before its record can be read.
    for (int e = 0; e < numEngines; ++e)
    {
        setParam (processor, "engine", static_cast<float> (e));
        processInBlocks (processor, constant (64, 0.0f), 64);
    }
    EXPECT_FLOAT_EQ (bank.slot<EngineType::Chorus>().lastParams.rate, 2.0f);
    EXPECT_FLOAT_EQ (bank.slot<EngineType::Flanger>().lastParams.rate, 2.0f);
    EXPECT_FLOAT_EQ (bank.slot<EngineType::Phaser>().lastParams.rate, 2.0f);
    EXPECT_FLOAT_EQ (bank.slot<EngineType::Tremolo>().lastParams.rate, 2.0f);
    EXPECT_FLOAT_EQ (bank.slot<EngineType::Vibrato>().lastParams.rate, 2.0f);
    // These two engines keep the synced value in lfoRate. The carrier checked further down is a
    // pitch and must stay at 440 Hz whatever the tempo.
    EXPECT_FLOAT_EQ (bank.slot<EngineType::RingMod>().lastParams.lfoRate, 2.0f);
    EXPECT_FLOAT_EQ (bank.slot<EngineType::FreqShifter>().lastParams.lfoRate, 2.0f);
    EXPECT_FLOAT_EQ (bank.slot<EngineType::AutoFilter>().lastParams.rate, 2.0f);
    EXPECT_FLOAT_EQ (bank.slot<EngineType::RingMod>().lastParams.carrierHz, 440.0f);
    processor.setPlayHead (nullptr);
}

// Follows parameters through the conversion into engine units: percentages become factors, so 40
// becomes 0.4 and 150 becomes 1.5, while choices arrive as an index that stands for another
// number, such as index 5 for 12 stages.
TEST (Frame, ParamsRecordsFollowTheParameters)
{
    WavecaskProcessor processor;
    processor.prepareToPlay (rate, 64);
    setParam (processor, "engine", 2.0f);
    setParam (processor, "phStages", 5.0f);
    setParam (processor, "phDepth", 40.0f);
    setParam (processor, "width", 150.0f);
    processInBlocks (processor, constant (64, 0.0f), 64);
    const auto& p = processor.getEngineBank().slot<EngineType::Phaser>().lastParams;
    EXPECT_EQ (p.stages, 12);
    EXPECT_FLOAT_EQ (p.depth, 0.4f);
    EXPECT_FLOAT_EQ (p.width, 1.5f);

    setParam (processor, "engine", 0.0f);
    setParam (processor, "chVoices", 3.0f);
    processInBlocks (processor, constant (64, 0.0f), 64);
    EXPECT_EQ (processor.getEngineBank().slot<EngineType::Chorus>().lastParams.voices, 4);

    setParam (processor, "engine", 5.0f);
    // The vibrato's choice index is not the engine's shape number: index 2 must come out as 5, so
    // passing the index straight through would fail.
    setParam (processor, "vbShape", 2.0f);
    processInBlocks (processor, constant (64, 0.0f), 64);
    EXPECT_EQ (processor.getEngineBank().slot<EngineType::Vibrato>().lastParams.shape, 5); // Random
}

TEST (Frame, StateRestoreMarksEveryEngineDirtyUntilItRuns)
{
    WavecaskProcessor processor;
    processor.prepareToPlay (rate, 64);
    auto& bank = processor.getEngineBank();
    EXPECT_FALSE (bank.slot<EngineType::Chorus>().paramsDirty.load());

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    // The state goes back in unchanged, so no value differs. The flags must be raised all the
    // same, because an engine cannot tell a restore from the values alone.
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_TRUE (bank.slot<EngineType::Chorus>().paramsDirty.load());
    EXPECT_TRUE (bank.slot<EngineType::AutoFilter>().paramsDirty.load());

    processInBlocks (processor, constant (64, 0.0f), 64);
    EXPECT_FALSE (bank.slot<EngineType::Chorus>().paramsDirty.load()); // applied although equal
    EXPECT_TRUE (bank.slot<EngineType::AutoFilter>().paramsDirty.load()); // not selected yet
}

TEST (Frame, EmptyBlockChangesNothing)
{
    WavecaskProcessor processor;
    processor.prepareToPlay (rate, 64);
    setParam (processor, "engine", 3.0f);
    setParam (processor, "trDepth", 10.0f);
    // Two channels but no samples. Such a block must return before it takes over parameters or
    // switches engines.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);
    // The tremolo was neither selected nor handed its new depth.
    EXPECT_FLOAT_EQ (processor.getEngineBank().slot<EngineType::Tremolo>().lastParams.depth, 0.6f);

    // The same pending changes do arrive with the next block that has samples, so the empty one
    // delayed them without losing them.
    processInBlocks (processor, constant (16, 0.0f), 16);
    EXPECT_FLOAT_EQ (processor.getEngineBank().slot<EngineType::Tremolo>().lastParams.depth, 0.1f);
}

TEST (Frame, BlockLongerThanAnnouncedIsProcessedWhole)
{
    WavecaskProcessor grown, steady;
    for (auto* p : { &grown, &steady })
    {
        setParam (*p, "mix", 70.0f);
        // Both are promised blocks of 64 samples. One then gets all 3000 at once and must enlarge
        // its wet buffer instead of cutting the block short or writing past the end.
        p->prepareToPlay (rate, 64);
    }
    const auto input = noise (3000, 5u);
    const auto whole = processInBlocks (grown, input, 3000);
    const auto small = processInBlocks (steady, input, 64);
    EXPECT_GE (grown.getWetBuffer().getNumSamples(), 3000);
    EXPECT_TRUE (allFinite (whole));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3000; ++i)
            ASSERT_NEAR (whole.getSample (c, i), small.getSample (c, i), 1e-6f) << i;
}

TEST (Frame, PresetTrimScalesTheWetSignalOnly)
{
    WavecaskProcessor plain, trimmed;
    setParam (trimmed, "presetTrim", 6.0f);
    for (auto* p : { &plain, &trimmed })
    {
        setParam (*p, "mix", 100.0f);
        p->prepareToPlay (rate, 256);
    }
    const auto input = noise (4800, 9u);
    const auto a = processInBlocks (plain, input, 256);
    const auto b = processInBlocks (trimmed, input, 256);
    // 6 dB is a factor of about 1.995. The trim is set before prepareToPlay, so the factor holds
    // from sample 0.
    const float gain = std::pow (10.0f, 6.0f / 20.0f);
    for (int i = 0; i < 4800; i += 13)
        ASSERT_NEAR (b.getSample (0, i), gain * a.getSample (0, i), 1e-5f);

    // With the mix at 0 the trim is not heard.
    WavecaskProcessor dryOnly;
    setParam (dryOnly, "presetTrim", 12.0f);
    setParam (dryOnly, "mix", 0.0f);
    dryOnly.prepareToPlay (rate, 256);
    const auto d = processInBlocks (dryOnly, input, 256);
    EXPECT_EQ (d.getSample (0, 100), input.getSample (0, 100));
}

TEST (Frame, MiddleEqBandStaysABellWhateverItsType)
{
    juce::AudioBuffer<float> outputs[2];
    for (int type = 0; type < 2; ++type)
    {
        WavecaskProcessor processor;
        setParam (processor, "mix", 100.0f);
        // The gain must not be 0 dB, or the band would be flat and both runs would match whatever
        // the type did.
        setParam (processor, "eq2_gain", 9.0f);
        setParam (processor, "eq2_type", static_cast<float> (type));
        processor.prepareToPlay (rate, 256);
        outputs[type] = processInBlocks (processor, noise (4800, 21u), 256);
    }
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ (outputs[0].getSample (0, i), outputs[1].getSample (0, i));
}

TEST (Frame, TailLengthFollowsTheFrequencyShifterFeedback)
{
    // At 90 % feedback and 100 ms, the loop falls by 60 dB after ln 0.001 / ln 0.9, about 65.6
    // passes or 6.56 s; a further 0.2 s gives the expected 6.7565. At 95 % and 500 ms the same sum
    // exceeds 67 s, so the 30 s row shows an upper limit. Engines 0 and 9 ignore these settings.
    struct Case { int engine; float feedback, delayMs; double seconds; };
    const Case cases[] = { { 0, 90.0f, 100.0f, 0.25 }, { 9, 95.0f, 500.0f, 0.25 }, { 7, 0.0f, 0.0f, 0.11 },
                           { 7, 0.0f, 100.0f, 0.3 }, { 7, 90.0f, 100.0f, 6.7565 }, { 7, 95.0f, 500.0f, 30.0 },
                           { 7, 1.0f, 50.0f, 0.2 } };
    for (const auto& c : cases)
    {
        WavecaskProcessor processor;
        setParam (processor, "engine", static_cast<float> (c.engine));
        setParam (processor, "fsFeedback", c.feedback);
        setParam (processor, "fsDelay", c.delayMs);
        EXPECT_NEAR (processor.getTailLengthSeconds(), c.seconds, 2e-3) << c.engine << " " << c.feedback << " " << c.delayMs;
    }
}

TEST (Frame, ProcessingNeverAllocates)
{
    WavecaskProcessor processor;
    processor.prepareToPlay (rate, 512);
    auto block = noise (512, 4u);
    juce::MidiBuffer midi;

    for (int engine = 0; engine < numEngines; ++engine)
    {
        // Parameter changes happen outside the counted scope, as a host delivers them.
        setParam (processor, "engine", static_cast<float> (engine));
        // Alternating the mix makes each engine start with a mix ramp, so the ramping path is
        // counted as well as the steady one.
        setParam (processor, "mix", engine % 2 == 0 ? 80.0f : 30.0f);
        setParam (processor, "eq1_gain", static_cast<float> (engine) - 5.0f);
        setParam (processor, "width", 50.0f + 10.0f * static_cast<float> (engine));
        AllocationCounter counter;
        // Twenty blocks of 512 are 10240 samples, about 213 ms, well past the 50 ms ramp. The
        // block is processed in place, so each pass feeds on the previous output.
        for (int i = 0; i < 20; ++i)
            processor.processBlock (block, midi);
        EXPECT_EQ (counter.count(), 0) << "engine " << engine;
    }
}
