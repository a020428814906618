// Soak test of the real processor: random automation of every parameter, engine switches,
// programs and state restores from a second thread, block sizes 1..4096, six sample
// rates, mono and stereo input, signals from silence to full-scale noise and DC.
//
// Environment:
//   WAVECASK_SOAK_SECONDS  wall-clock budget (default 25); phases run until it is spent
//   WAVECASK_SOAK_SEED     seed of the whole run (decimal or 0x hex); printed in every failure
//   WAVECASK_SOAK_PHASE    run only this phase (as printed in a failure)
//   WAVECASK_SOAK_FOCUS=1  every phase holds trim and EQ gains at 0 dB and checks each
//                          engine's output against its ceiling
//   WAVECASK_SOAK_SERIAL=1 programs and restores run on the audio thread between blocks, so a
//                          phase replays exactly
//   WAVECASK_SOAK_SURVEY=1 measure instead how long the settings that ring by design take to
//                          fall silent, and print a table (no pass/fail)

#include "SoakChecks.h"
#include "SoakSignals.h"

#include "AllocationCounter.h"
#include "FactoryPresets.h"
#include "WavecaskProcessor.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace wavecask;
using namespace wavecask::soak;

namespace
{

// runPhase() indexes this table with phase % 6, so a rate added or removed here needs that divisor
// changed with it. The order also decides which rate a given phase number replays.
constexpr double sampleRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
// Each size must stay within maxBlock, because prepare() announces it to the processor and the
// host-side buffers hold maxBlock samples. The choice is drawn by index, so adding a size changes
// what an old seed plays.
constexpr int announcedSizes[] = { 1, 7, 32, 64, 128, 256, 441, 512, 1024, 2048, 4096 };
constexpr int maxBlock = 4096;

struct Options
{
    std::uint64_t seed = 0x5EEDC0DEull;
    double seconds = 25.0;
    // Negative means every phase from 0 until the time budget is spent.
    int onlyPhase = -1;
    bool serial = false;
    bool survey = false;
    bool focus = false;
};

Options readOptions()
{
    Options o;
    // Base 0 lets strtoull take decimal or 0x hex, which is how failures print the seed. It also
    // reads a leading 0 as octal.
    if (const char* s = std::getenv ("WAVECASK_SOAK_SEED"))
        o.seed = std::strtoull (s, nullptr, 0);
    // atof gives 0 for text that is no number, and negative budgets are raised to 0. A budget of 0
    // still runs one phase, because run() looks at the clock only after the first.
    if (const char* s = std::getenv ("WAVECASK_SOAK_SECONDS"))
        o.seconds = std::max (0.0, std::atof (s));
    if (const char* s = std::getenv ("WAVECASK_SOAK_PHASE"))
        o.onlyPhase = std::atoi (s);
    if (const char* s = std::getenv ("WAVECASK_SOAK_SERIAL"))
        o.serial = std::atoi (s) != 0;
    if (const char* s = std::getenv ("WAVECASK_SOAK_FOCUS"))
        o.focus = std::atoi (s) != 0;
    if (const char* s = std::getenv ("WAVECASK_SOAK_SURVEY"))
        o.survey = std::atoi (s) != 0;
    return o;
}

// What the current phase is, for failure messages.
struct PhaseInfo
{
    int index = 0;
    double rate = 0.0;
    bool mono = false;
    int announced = 0;
    // True while trim and EQ gains are held at 0 dB, which is the condition for comparing the wet
    // buffer with engineCeiling().
    bool engineFocus = false;
};

// Collects results from the audio thread and the second thread. One mutex guards both the counter
// and the printing, so lines from the two threads do not mix and the count stays exact.
class Report
{
public:
    explicit Report (std::uint64_t s) : seed (s) {}

    void fail (const PhaseInfo& p, long block, const std::string& what)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Counted before the print limit is tested, so the exit code still reflects failures whose
        // text is suppressed after the 25th.
        ++failures;
        if (failures > 25)
            return;
        std::fprintf (stderr,
                      "[soak] FAIL seed=0x%llx phase=%d block=%ld (%.0f Hz, %s input, announced %d, %s): %s\n"
                      "       reproduce: WAVECASK_SOAK_SEED=0x%llx WAVECASK_SOAK_PHASE=%d WAVECASK_SOAK_SERIAL=1\n",
                      static_cast<unsigned long long> (seed), p.index, block, p.rate, p.mono ? "mono" : "stereo", p.announced,
                      p.engineFocus ? "engine-focus" : "full", what.c_str(), static_cast<unsigned long long> (seed), p.index);
    }

    void note (const std::string& line)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::printf ("%s\n", line.c_str());
        std::fflush (stdout);
    }

    // A failure outside a phase's context (the second thread's own checks).
    void fail (const std::string& what)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (++failures <= 25)
            std::fprintf (stderr, "[soak] FAIL seed=0x%llx: %s\n", static_cast<unsigned long long> (seed), what.c_str());
    }

    long failureCount() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return failures;
    }

    // Constant after construction, so the second thread reads it for its own seeds without taking
    // the lock.
    const std::uint64_t seed;

private:
    mutable std::mutex mutex;
    long failures = 0;
};

// A play head whose tempo the audio thread changes between blocks.
class SoakPlayHead : public juce::AudioPlayHead
{
public:
    // Mode 0 returns an empty optional, mode 1 a position with no tempo in it, and mode 2 a
    // position with a tempo, so the processor meets every form of answer a host can give about
    // tempo.
    juce::Optional<PositionInfo> getPosition() const override
    {
        const int m = mode.load();
        if (m == 0)
            return {};
        PositionInfo info;
        if (m == 2)
            info.setBpm (bpm.load());
        return info;
    }

    std::atomic<int> mode { 2 }; // 0 no position, 1 position without tempo, 2 tempo
    std::atomic<double> bpm { 120.0 };
};

// An unchanged value is not written again, so parameters at rest cause no notifications. The
// comparison is exact, and a difference in the last bit still counts as a change.
void setNormalised (juce::AudioProcessorParameter& p, float v)
{
    if (p.getValue() != v)
        p.setValueNotifyingHost (v);
}

// Takes the value in the parameter's own units and converts it through its range. The ID must
// exist: getParameter() returns null for an unknown one and the result is dereferenced unchecked.
void setPlain (WavecaskProcessor& processor, const char* id, float plain)
{
    auto* p = processor.getValueTreeState().getParameter (id);
    setNormalised (*p, p->convertTo0to1 (plain));
}

// Reads the value in plain units, the counterpart of setPlain(), and likewise needs an existing
// ID.
float plainOf (WavecaskProcessor& processor, const char* id)
{
    return processor.getValueTreeState().getRawParameterValue (id)->load();
}

// Blobs the second thread restores, saved on the message thread before the run.
struct Blobs
{
    std::vector<juce::MemoryBlock> programs; // after applying programs, then random tweaks
    std::vector<juce::MemoryBlock> flat;     // the same with trim and EQ gains at 0 dB
    std::vector<juce::MemoryBlock> junk;     // not ours, truncated, malformed or hostile
};

// Uses a processor of its own, so preparing the blobs leaves the one under test untouched. Its
// random stream is separate from those of the phases, so extra draws here do not shift what a
// phase does. At least one factory preset is needed, since the junk is cut from the first flat
// blob.
Blobs makeBlobs (std::uint64_t seed)
{
    Blobs b;
    WavecaskProcessor p;
    Rng rng (mixSeed (seed, 0xB10B));
    for (int program = 0; program < numFactoryPresets; program += 7)
    {
        p.setCurrentProgram (program);
        for (int k = 0; k < 3; ++k)
        {
            // Three random tweaks per program give states that differ from the plain presets. The
            // same parameter may be drawn twice.
            auto* param = p.getParameters()[rng.below (p.getParameters().size())];
            param->setValueNotifyingHost (static_cast<float> (rng.uniform()));
        }
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        b.programs.push_back (blob);

        // Flattening happens after the first save, so the two blobs of a program differ only in
        // these four parameters and keep the same random tweaks.
        setPlain (p, "presetTrim", 0.0f);
        for (auto id : { "eq1_gain", "eq2_gain", "eq3_gain" })
            setPlain (p, id, 0.0f);
        juce::MemoryBlock flatBlob;
        p.getStateInformation (flatBlob);
        b.flat.push_back (flatBlob);
    }

    // Built from a flat blob: a length field beyond the data still restores it.
    const auto& good = b.flat.front();
    b.junk.push_back (juce::MemoryBlock (good.getData(), good.getSize() / 2));
    // The marker and the length take four bytes each, so nine bytes leave a single byte of text.
    b.junk.push_back (juce::MemoryBlock (good.getData(), 9));
    juce::MemoryBlock wrongMagic (good);
    // Changes the first byte of the marker: the 'V' of a saved state, 0x56, becomes 0x56 ^ 0x5A =
    // 0x0C.
    static_cast<char*> (wrongMagic.getData())[0] ^= 0x5A;
    b.junk.push_back (wrongMagic);
    juce::MemoryBlock hugeLength (good);
    // Byte 7 is the top byte of the little-endian length in bytes 4 to 7. With 0x7F there the
    // length claims over two billion bytes and is still positive as a signed int. Starting from a
    // flat blob matters because act() also restores junk in engine-focus phases, where trim and EQ
    // gains must remain at 0 dB.
    static_cast<juce::uint8*> (hugeLength.getData())[7] = 0x7F;
    b.junk.push_back (hugeLength);
    juce::MemoryBlock noise (4096);
    for (size_t i = 0; i < noise.getSize(); ++i)
        static_cast<juce::uint8*> (noise.getData())[i] = static_cast<juce::uint8> (rng.next());
    b.junk.push_back (noise);
    // These texts are well-formed enough for parseXML(), whose result is dereferenced at once, and
    // get a correct header. They therefore reach the code behind the header check with a foreign
    // root, out-of-range programs, non-finite or excessive values, missing attributes and repeated
    // ones.
    for (auto text : { "<Other program=\"3\"><PARAM id=\"mix\" value=\"100\"/></Other>",
                       "<Wavecask program=\"99999\"><PARAM id=\"mix\" value=\"nan\"/><PARAM id=\"engine\" value=\"1e30\"/>"
                       "<PARAM id=\"output\" value=\"-inf\"/><PARAM id=\"presetTrim\" value=\"inf\"/></Wavecask>",
                       "<Wavecask program=\"-7\"><PARAM id=\"fsFeedback\" value=\"400\"/><PARAM id=\"afReso\" value=\"-50\"/>"
                       "<PARAM id=\"eq1_q\" value=\"0\"/><PARAM id=\"syncNote\" value=\"-3\"/></Wavecask>",
                       "<Wavecask><PARAM/><PARAM id=\"\"/><x/></Wavecask>",
                       "<Wavecask program=\"3\" program=\"9\"><PARAM id=\"mix\" value=\"0\" value=\"100\"/></Wavecask>" })
    {
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (juce::String (text)), blob);
        b.junk.push_back (blob);
    }
    // Text the framework's XML parser must not see: bytes that are not UTF-8, and an
    // instruction inside the root (it would loop for ever).
    for (const char* text : { "<?xml version=\"1.0\"?><Wavecask><PARAM id=\"mix\" value=\"1\xB0\"/></Wavecask>\xF0",
                              "<?xml version=\"1.0\"?><Wavecask><PARAM id=\"mix\" value=\"1\"/><?x?>y</Wavecask>" })
    {
        // The header is written by hand because these texts cannot go through parseXML() first.
        // writeInt() stores the low byte first, so the blob starts with 0x56, the 'V' that act()
        // expects of a saved state.
        juce::MemoryOutputStream blob;
        blob.writeInt (0x21324356);
        // The length leaves out the terminating zero, although the zero itself is written after
        // the text.
        blob.writeInt (static_cast<int> (std::strlen (text)));
        blob.write (text, std::strlen (text) + 1);
        b.junk.push_back (blob.getMemoryBlock());
    }
    return b;
}

// Programs, restores and saves, as a host's message thread does them while the audio
// thread runs. The schedule follows the audio thread's block count, so that a phase's
// actions depend on the seed rather than on thread timing.
class Control
{
public:
    // Keeps references only, so the processor, the blobs and the report must outlive this object.
    Control (WavecaskProcessor& p, const Blobs& b, Report& r) : processor (p), blobs (b), report (r) {}

    // One action; called by the second thread, or by the audio thread in serial mode.
    void act (Rng& rng, bool flatOnly)
    {
        // Out of 100 rolls, 35 change the program, 35 restore a good state, 10 restore junk, 10
        // save, 5 ask for an invalid program and 5 only query. With flatOnly the program changes
        // fall through to the restore branch, making 70 flat restores, because a program could
        // bring its own trim and EQ gains.
        const int roll = rng.below (100);
        if (roll < 35 && ! flatOnly)
            processor.setCurrentProgram (rng.below (processor.getNumPrograms()));
        else if (roll < 70)
        {
            const auto& set = flatOnly ? blobs.flat : blobs.programs;
            const auto& blob = set[static_cast<size_t> (rng.below (static_cast<int> (set.size())))];
            processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        }
        else if (roll < 80)
        {
            const auto& blob = blobs.junk[static_cast<size_t> (rng.below (static_cast<int> (blobs.junk.size())))];
            processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        }
        else if (roll < 90)
        {
            juce::MemoryBlock blob;
            processor.getStateInformation (blob);
            // Eight bytes would be the header alone, so a state with any text has at least nine.
            // The first byte is that of the marker.
            if (blob.getSize() < 9 || static_cast<const juce::uint8*> (blob.getData())[0] != 'V')
                report.fail ("getStateInformation wrote no state blob while the audio thread processed");
        }
        else if (roll < 95)
        {
            // One below the first program, one past the last, and two values far outside in either
            // direction.
            static constexpr int invalid[] = { -1, numFactoryPresets, 1 << 30, -(1 << 30) };
            processor.setCurrentProgram (invalid[rng.below (4)]);
        }
        else
        {
            (void) processor.getProgramName (processor.getCurrentProgram());
            (void) processor.getTailLengthSeconds();
        }
    }

    void startThread()
    {
        // Not called in serial mode or for the survey. The thread then stays non-joinable, which
        // pause() and stopThread() use to tell that there is nothing to wait for.
        thread = std::thread ([this] { run(); });
    }

    void stopThread()
    {
        // The thread tests this flag at the top of its loop, so an action in progress is finished
        // before the join returns.
        quit = true;
        if (thread.joinable())
            thread.join();
    }

    // Audio thread: a new phase, whose actions are seeded from (seed, phase).
    void beginPhase (int phase, bool flatOnly)
    {
        // Call between pause() and resume(). The parked second thread then sees the flat flag, the
        // phase number and the cleared block count together, and cannot start an action of the new
        // phase under the old phase's rules.
        flat = flatOnly;
        phaseCounter = phase;
        blocks = 0;
    }

    // Advances the clock the second thread schedules by: run() acts once this count reaches its
    // next due block.
    void blockDone() { blocks.fetch_add (1); }

    // Audio thread: hold the second thread still (parameters at rest) and wait until it
    // is, or let it go on.
    void pause()
    {
        // The flag is raised before parked is read, and run() lowers parked before it reads paused
        // again. With the atomics' default sequential ordering, one side must notice the other, so
        // no action can start once this function has returned. Without a second thread it returns
        // at once.
        paused = true;
        while (thread.joinable() && ! parked.load())
            std::this_thread::yield();
    }
    void resume() { paused = false; }

    long actions() const { return actionCount.load(); }

private:
    // The second thread's loop. It checks for a pause, picks up a new phase, waits until the audio
    // thread has done enough blocks, then performs one action. The generator and the next due
    // block are local because no other thread uses them.
    void run()
    {
        int seenPhase = -1;
        Rng rng;
        long nextAt = 0;
        while (! quit.load())
        {
            if (paused.load())
            {
                parked = true;
                std::this_thread::sleep_for (std::chrono::microseconds (100));
                continue;
            }
            // Must come before the second test of paused. In the other order pause() could still
            // find parked set and return while this thread went on to act.
            parked = false;
            if (paused.load()) // paused between the test and the store above
                continue;
            const int phase = phaseCounter.load();
            if (phase != seenPhase)
            {
                seenPhase = phase;
                // Phase p uses stream 2p + 1 here, and runPhase() keeps 2p for itself. Serial mode
                // seeds its generator the same way and draws the first wait from the same range,
                // so both modes begin with the same action sequence.
                rng = Rng (mixSeed (report.seed, static_cast<std::uint64_t> (phase) * 2 + 1));
                nextAt = rng.between (1, 8);
            }
            // The phase number is -1 until the first beginPhase(), so nothing happens before the
            // processor has been prepared.
            if (phase < 0 || blocks.load() < nextAt)
            {
                std::this_thread::yield();
                continue;
            }
            act (rng, flat.load());
            // processChecked() reads this count before and after a block to learn whether an
            // action was completed in between.
            ++actionCount;
            // Counted from the block reached now, so blocks that passed during a slow action do
            // not build up a backlog of due actions.
            nextAt = blocks.load() + rng.between (1, 12);
        }
        // A finished thread counts as parked, so pause() cannot spin on it before it is joined.
        parked = true;
    }

    WavecaskProcessor& processor;
    const Blobs& blobs;
    Report& report;
    std::thread thread;
    // The audio thread writes quit, paused and flat for the second thread to read; parked goes the
    // other way.
    std::atomic<bool> quit { false }, paused { false }, parked { false }, flat { false };
    std::atomic<int> phaseCounter { -1 };
    std::atomic<long> blocks { 0 }, actionCount { 0 };
};

// The output gain at its top, +12 dB.
const float outputMaxGain = std::pow (10.0f, 12.0f / 20.0f);

// Drives one processor through random phases or through the survey. Phases, tail trials and survey
// cases all send their audio through processChecked(), so the same checks apply to each. The
// constructor runs on the message thread, while run() and survey() are called from the audio
// thread.
class Soak
{
public:
    Soak (const Options& o, Report& r, const Blobs& b)
        : options (o), report (r), control (processor, b, r)
    {
        processor.setPlayHead (&playHead);
        // Sized once for the longest block. Later blocks are views into this memory, so their
        // length can change without reallocating.
        io.setSize (2, maxBlock);
        dry.setSize (2, maxBlock);
        // Kept in the processor's order. The random draws walk this list, so adding or reordering
        // parameters changes what a seed plays.
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                parameters.push_back (ranged);
        enginePar = processor.getValueTreeState().getParameter ("engine");
    }

    int run()
    {
        if (! options.serial)
            control.startThread();

        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&start] { return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(); };

        int phasesRun = 0;
        // With a single phase requested the loop starts at it and leaves on the next pass.
        // Otherwise it counts up from 0 until the budget is spent.
        for (int phase = std::max (0, options.onlyPhase);; ++phase)
        {
            if (options.onlyPhase >= 0 && phase != options.onlyPhase)
                break;
            // Tested only between phases: one that has begun is completed, so the run can go past
            // its budget by up to the length of a phase.
            if (options.onlyPhase < 0 && phasesRun > 0 && elapsed() >= options.seconds)
                break;
            runPhase (phase);
            ++phasesRun;
        }
        // Joined before the summary, so the action count and the failure count no longer change
        // while they are printed and turned into the exit code.
        control.stopThread();

        char line[512];
        std::snprintf (line, sizeof line,
                       "[soak] seed=0x%llx: %d phases, %ld blocks, %.1f s of audio, %ld tail trials (%ld checked), %ld second-thread actions, "
                       "%.1f s wall",
                       static_cast<unsigned long long> (report.seed), phasesRun, totalBlocks, audioSeconds, tailTrials, tailChecked,
                       control.actions(), elapsed());
        report.note (line);
        // The counter must see the one allocation the frame is allowed, or it proves nothing.
        std::snprintf (line, sizeof line, "[soak] %ld blocks longer than any before them made %ld allocations", growingBlocks, growingAllocations);
        report.note (line);
        // A run without any growing block says nothing about the counter, so it does not fail
        // here.
        if (growingBlocks > 0 && growingAllocations == 0)
            report.fail ("the allocation counter saw none of the wet buffer's growth: it counts nothing in this build");
        std::string ceilings = "[soak] largest engine output seen (engine-focus phases):";
        // A value of 0 means that the engine was not seen alone in any engine-focus block of this
        // run.
        for (int e = 0; e < numEngines; ++e)
        {
            std::snprintf (line, sizeof line, " %s %.3f (bound %.2f);", engineNames()[e].toRawUTF8(), maxWetSeen[e], engineCeiling (e));
            ceilings += line;
        }
        report.note (ceilings);
        std::snprintf (line, sizeof line, "[soak] largest output sample seen: %.3f (bound %.3g)", maxOutSeen, frameOutputBound());
        report.note (line);
        // Trials that were not held to the reported tail are the difference of the two counters.
        // Every such overrun is counted, but only the first few descriptions are kept.
        std::snprintf (line, sizeof line, "[soak] %ld of %ld trials with settings that ring by design rang past their tail; the first:", ringingCount,
                       tailTrials - tailChecked);
        report.note (line);
        for (const auto& s : ringing)
            report.note (s);
        return report.failureCount() == 0 ? 0 : 1;
    }

    // Survey of settings that ring by design: how long each takes to fall below the
    // silence threshold after the input stops, against the tail the processor reports.
    int survey();

private:
    void runPhase (int phase)
    {
        // Each phase is seeded from the run's seed and its own number, so it can be replayed
        // without the phases before it.
        Rng rng (mixSeed (report.seed, static_cast<std::uint64_t> (phase) * 2));
        info.index = phase;
        // Rate and input width follow from the phase number, so twelve consecutive phases cover
        // every combination. Phase 8, for example, has 8 % 6 = 2, which is 48 kHz, and 8 / 6 = 1,
        // which is mono.
        info.rate = sampleRates[phase % 6];
        info.mono = (phase / 6) % 2 == 1;
        info.announced = announcedSizes[rng.below (static_cast<int> (std::size (announcedSizes)))];
        // The random draw stands first so that it is made whether or not the focus option is set.
        // Swapped, the option would skip it and shift the draws that follow.
        info.engineFocus = rng.chance (0.4) || options.focus;

        // The second thread must be still from here to resume(). A restore in between could undo
        // the flattening or run while the processor is being prepared.
        control.pause();
        randomise (rng, 1.0);
        if (info.engineFocus)
            flattenEqAndTrim();
        prepare();
        control.beginPhase (phase, info.engineFocus);
        control.resume();

        // The signal and the garbage of the unused channel have generators of their own, so the
        // draws they make per sample do not disturb the automation and block sizes taken from rng.
        source.prepare (info.rate, mixSeed (report.seed, static_cast<std::uint64_t> (phase) * 2 + 0x51));
        garbage = Rng (mixSeed (report.seed, static_cast<std::uint64_t> (phase) * 2 + 0x61));
        playHead.mode = 2;
        playHead.bpm = 120.0;
        Rng serialRng (mixSeed (report.seed, static_cast<std::uint64_t> (phase) * 2 + 1));
        long serialNext = serialRng.between (1, 8);

        // Chaos: every parameter automated every block.
        const double phaseAudio = 2.0;
        // Two seconds at 192 kHz are 384,000 samples, which tiny blocks would take very long to
        // reach. The cap also ends a phase regardless of how many empty blocks were drawn, as
        // those add no samples.
        const long maxBlocks = 2500;
        long samples = 0, block = 0;
        int engineCountdown = 0;
        int signalCountdown = 0;
        while (samples < static_cast<long> (phaseAudio * info.rate) && block < maxBlocks)
        {
            // The countdown starts at 0, so the first block already picks a signal. A draw of n
            // keeps that signal for n blocks.
            if (--signalCountdown <= 0)
            {
                source.setKind (static_cast<SignalKind> (rng.below (static_cast<int> (SignalKind::count))));
                signalCountdown = rng.between (1, 40);
            }
            if (--engineCountdown <= 0)
            {
                // Ten engines spread evenly over 0..1, so engine e sits at e / 9: engine 3 at
                // 0.333, engine 9 at 1. The divisor has to remain numEngines - 1.
                setNormalised (*enginePar, static_cast<float> (rng.below (numEngines)) / 9.0f);
                engineCountdown = rng.between (1, 6);
            }
            automate (rng);
            if (rng.chance (0.02))
                randomTempo (rng);

            const int n = blockSize (rng);
            processChecked (n, block);
            samples += n;
            ++block;

            if (options.serial)
            {
                // Serial mode applies the rule of Control::run() between two blocks on this
                // thread. The timing then depends on the block count alone, which makes a failure
                // repeatable.
                if (block >= serialNext)
                {
                    control.act (serialRng, info.engineFocus);
                    serialNext = block + serialRng.between (1, 12);
                }
            }
            else
                control.blockDone();
        }
        audioSeconds += static_cast<double> (samples) / info.rate;

        // Tail trials with the automation at rest.
        control.pause();
        const int trials = rng.between (1, 2);
        for (int t = 0; t < trials; ++t)
            tailTrial (rng, block);
        control.resume();
    }

    void prepare()
    {
        // Released before the layout changes and prepared after it, so the processor is not set up
        // for one channel count and run with another. The output remains stereo, as the checks
        // read two channels.
        processor.releaseResources();
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (0) = info.mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        if (! processor.setBusesLayout (layout))
            report.fail (info, -1, "the processor refused a stereo output with a mono or stereo input");
        processor.setRateAndBufferSizeDetails (info.rate, info.announced);
        processor.prepareToPlay (info.rate, info.announced);
        // The longest block the processor has been told of since it was prepared. processChecked()
        // raises it when a longer one arrives.
        capacity = info.announced;
    }

    int blockSize (Rng& rng)
    {
        // Of 100 rolls, 2 give an empty block, 6 a single sample, 10 the announced size and 8 a
        // size beyond it, a fifth of those being maxBlock. The remaining rolls use the last line,
        // as do the 8 when the announced size is already maxBlock. No result exceeds maxBlock, the
        // length of the buffers.
        const int a = info.announced;
        const int roll = rng.below (100);
        if (roll < 2)
            return 0;
        if (roll < 8)
            return 1;
        if (roll < 18)
            return a;
        if (roll < 26 && a < maxBlock)
            return rng.chance (0.2) ? maxBlock : rng.between (a + 1, maxBlock);
        // Log-uniform up to the announced size: many small blocks, some large ones.
        return std::clamp (static_cast<int> (std::exp (rng.uniform() * std::log (static_cast<double> (a) + 1.0))), 1, a);
    }

    void randomTempo (Rng& rng)
    {
        // Includes a stopped and a negative tempo, very slow and very fast ones, and two values
        // next to each other near 1.
        static constexpr double tempos[] = { 0.0, 1.0, 1.0001, 20.0, 60.0, 120.0, 174.0, 999.0, 5000.0, -120.0 };
        // One call in ten withdraws the tempo or the whole position until a later call restores
        // it.
        playHead.mode = rng.below (10) == 0 ? rng.below (2) : 2;
        playHead.bpm = rng.chance (0.5) ? tempos[rng.below (10)] : 20.0 + 979.0 * rng.uniform();
    }

    // Every parameter but the engine: kept, a new random value, either end, a small step
    // or a jump to the opposite end.
    void automate (Rng& rng)
    {
        // One block in five leaves all of these parameters where they are, so the processor also
        // runs with settled values.
        const bool calm = rng.chance (0.2);
        for (auto* p : parameters)
        {
            // The engine has its own countdown in runPhase(). In engine-focus phases trim and EQ
            // gains must not move, or the comparison with the engine's ceiling would no longer
            // hold.
            if (p == enginePar || (info.engineFocus && isEqGainOrTrim (p)))
                continue;
            // Without calm, 40 rolls of 100 keep the value, 25 draw a new one, 10 go to each end,
            // 10 take a step of at most 0.02 and 5 jump to the far end.
            const int roll = rng.below (100);
            if (calm || roll < 40)
                continue;
            const float now = p->getValue();
            float v = now;
            if (roll < 65)
                v = static_cast<float> (rng.uniform());
            else if (roll < 75)
                v = 0.0f;
            else if (roll < 85)
                v = 1.0f;
            else if (roll < 95)
                v = std::clamp (now + rng.uniform (-0.02f, 0.02f), 0.0f, 1.0f);
            else
                v = now < 0.5f ? 1.0f : 0.0f;
            setNormalised (*p, v);
        }
    }

    // These IDs must match those set by flattenEqAndTrim() and by the flat blobs. One that was
    // flattened but missing here would be automated away from 0 dB within the phase.
    static bool isEqGainOrTrim (juce::RangedAudioParameter* p)
    {
        const auto& id = p->getParameterID();
        return id == "presetTrim" || id == "eq1_gain" || id == "eq2_gain" || id == "eq3_gain";
    }

    void randomise (Rng& rng, double probability)
    {
        // A fifth of the parameters touched go to one of their two ends, where plain random values
        // would hardly land. The engine and the flattened gains are included, so callers set those
        // afterwards.
        for (auto* p : parameters)
            if (rng.chance (probability))
                setNormalised (*p, rng.chance (0.2) ? (rng.chance (0.5) ? 0.0f : 1.0f) : static_cast<float> (rng.uniform()));
    }

    void flattenEqAndTrim()
    {
        setPlain (processor, "presetTrim", 0.0f);
        for (auto id : { "eq1_gain", "eq2_gain", "eq3_gain" })
            setPlain (processor, id, 0.0f);
    }

    // Clamped because the result indexes engineNames() and maxWetSeen.
    int engineNow() const { return juce::jlimit (0, numEngines - 1, static_cast<int> (enginePar->convertFrom0to1 (enginePar->getValue()))); }

    // One block through processBlock with every check.
    void processChecked (int n, long block)
    {
        // The order matters: fill the input, keep a copy, process in place inside the allocation
        // counter, then compare output, wet buffer and copy. An empty block takes the same path,
        // and the sample loops simply do nothing.
        float* ch[2] = { io.getWritePointer (0), io.getWritePointer (1) };
        source.fill (ch[0], ch[1], n);
        if (info.mono)
        {
            // A mono track: the host's second channel holds whatever it held before.
            for (int i = 0; i < n; ++i)
                ch[1][i] = garbage.uniform (-1.0f, 1.0f);
        }
        // Copied before processing because processBlock() overwrites the input. With mono input
        // both dry channels come from channel 0, so the garbage in the second one does not loosen
        // the mix check.
        dry.copyFrom (0, 0, io, 0, 0, n);
        dry.copyFrom (1, 0, io, info.mono ? 0 : 1, 0, n);

        // Read before the block along with the action count, so checkBlock() can tell which
        // engines may have produced the samples.
        const int engineBefore = engineNow();
        const long actionsBefore = control.actions();
        // Refers to the existing channel memory with length n, so the processor sees exactly that
        // block and no samples are copied.
        juce::AudioBuffer<float> view (ch, 2, 0, n);
        long allocations = 0;
        {
            // The scope holds nothing but processBlock() and the reading of the count, which keeps
            // the test's own strings and reports out of the figure.
            test::AllocationCounter counter;
            processor.processBlock (view, midi);
            allocations = counter.count();
        }
        // The second thread may have switched engines more than once during the block.
        const int engineAfter = control.actions() == actionsBefore ? engineNow() : -1;
        ++totalBlocks;

        // A block longer than any before it may grow the wet buffer, once.
        const bool grows = n > capacity;
        if (grows)
        {
            // Raised at once, so the allowance is used up. After an announced 512, a block of 3000
            // may allocate once, a following 2000 may not, and a 3500 may again.
            capacity = n;
            ++growingBlocks;
            growingAllocations += allocations;
        }
        if (allocations > (grows ? 1 : 0))
            report.fail (info, block, std::to_string (allocations) + " allocation(s) in processBlock of " + std::to_string (n) + " samples"
                                          + (grows ? " (longer than any before: one is allowed)" : ""));

        checkBlock (n, block, engineBefore, engineAfter);
    }

    void checkBlock (int n, long block, int engineBefore, int engineAfter)
    {
        const auto& wet = processor.getWetBuffer();
        // A switch can fall inside the block, so the higher ceiling of the engines before and
        // after applies. After an action of the second thread engineAfter is -1, the engines in
        // between are unknown, and the highest ceiling of all is used.
        const float ceiling = engineAfter < 0 ? largestEngineCeiling() : std::max (engineCeiling (engineBefore), engineCeiling (engineAfter));
        const float outBound = frameOutputBound();
        // This comes to 8 * 15.85 * 40,000, about 5.1 million, and the output bound to roughly
        // four times that. They catch runaway values, while the tighter checks below depend on the
        // samples themselves.
        const float wetBound = frameWetBound();
        for (int c = 0; c < 2; ++c)
        {
            const float* y = io.getReadPointer (c);
            const float* w = wet.getReadPointer (c);
            const float* x = dry.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                const float ay = std::abs (y[i]), aw = std::abs (w[i]);
                // Tested first because comparisons with NaN are false, so a NaN would pass every
                // bound below. Each failure leaves the function, so one bad block gives one report
                // instead of thousands.
                if (! std::isfinite (y[i]) || ! std::isfinite (w[i]))
                {
                    report.fail (info, block, describe ("non-finite sample", c, i, n, y[i], w[i], x[i]));
                    return;
                }
                if (ay > outBound || aw > wetBound)
                {
                    report.fail (info, block, describe ("sample beyond the frame's bound", c, i, n, y[i], w[i], x[i]));
                    return;
                }
                // ((1 - m) dry + m wet) g with m in 0..1 and g at most +12 dB.
                // The linear ramps add their step in float and may pass their target by
                // a few parts in ten thousand before they land on it.
                if (ay > outputMaxGain * std::max (std::abs (x[i]), aw) * 1.001f + 1.0e-30f)
                {
                    // A mix of two signals cannot exceed the larger of them, hence the maximum
                    // instead of the sum. With dry 0.5 and wet 0.8 the limit is 3.981 * 0.8 *
                    // 1.001, about 3.19. The tiny constant leaves room when both parts are zero.
                    report.fail (info, block, describe ("output beyond the mix of its dry and wet parts", c, i, n, y[i], w[i], x[i]));
                    return;
                }
                maxOutSeen = std::max (maxOutSeen, ay);
                if (info.engineFocus)
                {
                    // Only blocks with one known engine count towards its maximum. An unknown
                    // engineAfter of -1 cannot equal engineBefore, so the index stays valid.
                    if (engineBefore == engineAfter)
                        maxWetSeen[engineAfter] = std::max (maxWetSeen[engineAfter], aw);
                    if (aw > ceiling)
                    {
                        report.fail (info, block, describe ("engine output beyond its ceiling", c, i, n, y[i], w[i], x[i]));
                        return;
                    }
                }
            }
        }
    }

    std::string describe (const char* what, int channel, int i, int n, float y, float w, float x) const
    {
        char s[256];
        std::snprintf (s, sizeof s, "%s: channel %d sample %d of %d: out %g, wet %g, dry %g, engine %s, input %s", what, channel, i, n, y, w, x,
                       engineNames()[engineNow()].toRawUTF8(), signalName (source.currentKind()));
        return s;
    }

    struct Decay
    {
        // Linear peaks of the louder channel: from the end of the reported tail onwards, and in
        // the first and the last 50 ms of the observation.
        double peakAfterTail = 0.0, peakFirst = 0.0, peakLast = 0.0;
    };
    // Damping of the auto-filter's sections turns negative above this resonance.
    static constexpr float selfOscillationReso = 93.85f;

    void tailTrial (Rng& rng, long& block);
    const char* ringReason (int engine, SignalKind drive);
    void constrainToPromise (Rng& rng);
    double measureSilence (double observeSeconds, double tail, long& block, Decay& decay);
    std::string settingText (int engine);

    const Options& options;
    Report& report;
    // Declared before control, which holds a reference to it and is therefore destroyed first.
    WavecaskProcessor processor;
    Control control;
    SoakPlayHead playHead;
    SignalSource source;
    // Replaced at the start of each phase. The survey uses stereo input and does not draw from it.
    Rng garbage { 0xBADBADull };
    juce::AudioBuffer<float> io, dry;
    juce::MidiBuffer midi;
    std::vector<juce::RangedAudioParameter*> parameters;
    juce::RangedAudioParameter* enginePar = nullptr;
    PhaseInfo info;
    int capacity = 0;
    long totalBlocks = 0, tailTrials = 0, tailChecked = 0, ringingCount = 0;
    long growingBlocks = 0, growingAllocations = 0;
    double audioSeconds = 0.0;
    float maxWetSeen[numEngines] {};
    float maxOutSeen = 0.0f;
    std::vector<std::string> ringing;
};

} // namespace

// Why a setting may ring past the tail the processor reports, or nothing when the tail is
// promised. Each reason is a measured property of the design (see the survey), not a
// tolerance: settings outside these are checked strictly.
const char* Soak::ringReason (int engine, SignalKind drive)
{
    // Call with the trial's parameters set and the second thread parked. The first matching reason
    // is returned, so a setting with several of them is listed under the earliest. The text goes
    // into reports, while null switches tailTrial() to its strict check.
    auto v = [this] (const char* id) { return plainOf (processor, id); };
    if (engine == 9 && v ("afReso") > selfOscillationReso)
        return "auto-filter past its self-oscillation point";
    if (engine == 0 && v ("chNoise") > 0.0f)
        return "chorus hiss";
    if (engine == 7)
        return "frequency shifter (Hilbert filters and feedback loop ring past the reported tail)";
    if (v ("presetTrim") > 0.0f || v ("output") > 0.0f)
        return "gain above 0 dB raises the decaying residue";
    if (drive == SignalKind::Dc || drive == SignalKind::Impulses)
        return "a full-scale DC step or impulse train (the sub-audio high-passes leave a residue past 0.25 s at -100 dBFS)";
    for (auto band : { "eq1", "eq2", "eq3" })
    {
        // A band at 0 dB or off still rings out what it held through its poles.
        const juce::String b (band);
        // Being switched on matters only for the gain. An off band at +12 dB, Q 1 and 1 kHz
        // passes, but the same band with Q 3 is a reason to ring whether it is on or not.
        const bool on = v ((b + "_on").toRawUTF8()) > 0.5f;
        const float q = v ((b + "_q").toRawUTF8());
        if ((on && v ((b + "_gain").toRawUTF8()) > 6.0f) || q > 2.0f || q < 0.5f || v ((b + "_freq").toRawUTF8()) < 300.0f)
            return "EQ band boosting above 6 dB, or any band with Q outside 0.5..2 or below 300 Hz";
    }
    // Modes are whole numbers stored as float; comparing halfway between 4 and 5 avoids a test for
    // equality.
    if (engine == 0 && v ("chMode") < 4.5f)
        return "chorus colour mode (a 5 Hz DC blocker in the delay path decays with a 32 ms time constant)";
    if ((engine == 0 && std::abs (v ("chFeedback")) > 10.0f) || (engine == 1 && std::abs (v ("flFeedback")) > 10.0f))
        return "delay feedback above 10 %";
    if (engine == 2 && (std::abs (v ("phFeedback")) > 5.0f || v ("phCenter") < 200.0f))
        return "phaser feedback above 5 % or centre below 200 Hz";
    if (engine == 9 && v ("afReso") > 20.0f)
        return "auto-filter resonance above 20 % (the sweep reaches 20 Hz)";
    return nullptr;
}

void Soak::constrainToPromise (Rng& rng)
{
    // The ranges here mirror the limits in ringReason() and have to change together with them. A
    // range wider than its limit would let trials slip out of the strict check unnoticed.
    setPlain (processor, "presetTrim", rng.uniform (-24.0f, 0.0f));
    setPlain (processor, "output", rng.uniform (-24.0f, 0.0f));
    for (auto band : { "eq1", "eq2", "eq3" })
    {
        const juce::String b (band);
        setPlain (processor, (b + "_gain").toRawUTF8(), rng.uniform (-18.0f, 6.0f));
        // Spread evenly by ratio: 0.5 * 4^u runs from 0.5 to 2, with 1 in the middle.
        setPlain (processor, (b + "_q").toRawUTF8(), 0.5f * std::pow (4.0f, rng.uniform (0.0f, 1.0f)));
        // Runs from 300 Hz to 300 * 66 = 19,800 Hz, again evenly by ratio.
        setPlain (processor, (b + "_freq").toRawUTF8(), 300.0f * std::pow (66.0f, rng.uniform (0.0f, 1.0f)));
    }
    setPlain (processor, "chFeedback", rng.uniform (-10.0f, 10.0f));
    // In the other 30 % the mode stays random, so a constrained chorus trial can still end on the
    // ringing side.
    if (rng.chance (0.7))
        setPlain (processor, "chMode", 5.0f); // Clean: the one chorus mode that promises its tail
    setPlain (processor, "chNoise", 0.0f);
    setPlain (processor, "flFeedback", rng.uniform (-10.0f, 10.0f));
    setPlain (processor, "phFeedback", rng.uniform (-5.0f, 5.0f));
    setPlain (processor, "phCenter", 200.0f * std::pow (20.0f, rng.uniform (0.0f, 1.0f)));
    setPlain (processor, "afReso", rng.uniform (0.0f, 20.0f));
}

void Soak::tailTrial (Rng& rng, long& block)
{
    // Sets random parameters, plays a signal for 0.4 s, cuts it to silence and measures how long
    // the output stays audible. The caller has parked the second thread, so the settings hold from
    // the drive to the end of the measurement. The block number is passed by reference to keep
    // failure reports counting on.
    ++tailTrials;
    int engine = rng.below (numEngines);
    randomise (rng, 1.0);
    const bool constrain = rng.chance (0.6);
    if (constrain && engine == 7)
        engine = rng.below (7); // the shifter never promises its tail (see ringReason)
    setNormalised (*enginePar, static_cast<float> (engine) / 9.0f);
    if (constrain)
        constrainToPromise (rng);
    // Comes last because randomise() and constrainToPromise() both write these gains. 0 dB lies
    // within the promised range, so the strict check still applies.
    if (info.engineFocus)
        flattenEqAndTrim(); // the engine ceilings stay checked
    playHead.mode = 2;
    playHead.bpm = 40.0 + 200.0 * rng.uniform();

    // The order matters: constrained trials draw from the first four only, so the DC and impulse
    // signals must stay at the end.
    static constexpr SignalKind drives[] = { SignalKind::Music, SignalKind::FullScaleNoise, SignalKind::QuietSine, SignalKind::AntiPhaseNoise,
                                             SignalKind::Dc, SignalKind::Impulses };
    // Steps and impulses never promise the tail (see ringReason): fewer of them.
    source.setKind (drives[rng.below (constrain ? 4 : 6)]);
    // Remembered now, since the source is switched to silence before the reason and the report
    // need it.
    const auto driveKind = source.currentKind();
    const int settle = static_cast<int> (0.4 * info.rate);
    for (int done = 0; done < settle;)
    {
        // The last block is cut to end at exactly 0.4 s. At 48 kHz with 512 announced, that is 37
        // full blocks and one of 256.
        const int n = std::min (std::max (1, info.announced), settle - done);
        processChecked (n, block++);
        done += n;
    }

    source.setKind (SignalKind::Silence);
    const char* reason = ringReason (engine, driveKind);
    const double tail = processor.getTailLengthSeconds();
    // A promised tail is watched for half a second more, enough to show an overrun. Ringing
    // settings get three seconds more, to tell dying away from growing, with 40 s as the limit so
    // that a long tail does not use up the run.
    const double observe = reason == nullptr ? tail + 0.5 : std::min (tail + 3.0, 40.0);
    Decay decay;
    const double silentAfter = measureSilence (observe, tail, block, decay);

    char line[320];
    std::snprintf (line, sizeof line, "%s after %s: tail %.3f s, above 1e-5 %s %.3f s after the input stopped (peak after the tail %.3g = %.1f dBFS)",
                   engineNames()[engine].toRawUTF8(), signalName (driveKind), tail, silentAfter >= observe ? "beyond" : "until", silentAfter,
                   decay.peakAfterTail, 20.0 * std::log10 (std::max (decay.peakAfterTail, 1.0e-30)));
    if (reason == nullptr)
    {
        ++tailChecked;
        // The strict case: one sample at or above the silence threshold after the reported tail is
        // a failure.
        if (silentAfter > tail)
            report.fail (info, block, std::string ("not silent within the tail: ") + line + "; " + settingText (engine));
        return;
    }

    // Ringing by design still has to die away, unless it is meant to sustain.
    const bool sustains = (engine == 9 && plainOf (processor, "afReso") > selfOscillationReso) || (engine == 0 && plainOf (processor, "chNoise") > 0.0f);
    // Compares the two ends of the observation. Peaks of 0.2 at first and 0.05 at last pass, 0.2
    // and 0.3 fail. A last peak below the silence threshold is ignored, so growth among inaudible
    // residues does not count.
    if (! sustains && decay.peakLast > decay.peakFirst && decay.peakLast >= silenceThreshold)
        report.fail (info, block, std::string ("ringing grows instead of dying away (") + reason + "): " + line + "; last 50 ms peak "
                                      + std::to_string (decay.peakLast) + " above first 50 ms peak " + std::to_string (decay.peakFirst) + "; "
                                      + settingText (engine));
    if (silentAfter > tail && ringing.size() < 12)
        ringing.push_back (std::string ("[soak] rings past its tail (") + reason + "): " + line);
    if (silentAfter > tail)
        ++ringingCount;
}

double Soak::measureSilence (double observeSeconds, double tail, long& block, Decay& decay)
{
    // Rounded up so that a signal still loud at the last sample gives a time of at least
    // observeSeconds, which the callers test to print "beyond" or ">=".
    const long total = static_cast<long> (std::ceil (observeSeconds * info.rate));
    const long tailSamples = static_cast<long> (std::floor (tail * info.rate));
    const long window = static_cast<long> (0.05 * info.rate);
    // Stays -1 when no sample reaches the threshold, and the function then returns 0 s.
    long lastLoud = -1;
    for (long done = 0; done < total;)
    {
        const int n = static_cast<int> (std::min<long> (std::max (1, info.announced), total - done));
        processChecked (n, block++);
        for (int i = 0; i < n; ++i)
        {
            const long k = done + i;
            // The louder channel decides, so both must be quiet before the output counts as
            // silent.
            const double level = std::max (std::abs (io.getSample (0, i)), std::abs (io.getSample (1, i)));
            if (level >= silenceThreshold)
                lastLoud = k;
            if (k >= tailSamples)
                decay.peakAfterTail = std::max (decay.peakAfterTail, level);
            if (k < window)
                decay.peakFirst = std::max (decay.peakFirst, level);
            if (k >= total - window)
                decay.peakLast = std::max (decay.peakLast, level);
        }
        done += n;
    }
    audioSeconds += static_cast<double> (total) / info.rate;
    // The end of the last loud sample: if that is sample 4799 at 48 kHz, the result is 4800 /
    // 48000 = 0.1 s.
    return static_cast<double> (lastLoud + 1) / info.rate;
}

std::string Soak::settingText (int engine)
{
    // In engine order, as the engine number is the index.
    static constexpr const char* prefixes[] = { "ch", "fl", "ph", "tr", "ro", "vb", "rm", "fs", "db", "af" };
    std::string s;
    for (auto* p : parameters)
    {
        const auto id = p->getParameterID();
        // An engine's IDs have a capital after the two-letter prefix, as in trDepth. The prefix
        // test comes first, so position 2 is at worst the terminating zero.
        const bool own = id.startsWith (prefixes[engine]) && juce::CharacterFunctions::isUpperCase (id[2]);
        // IDs that begin with none of the engine prefixes, such as mix or the EQ's, affect all
        // engines and are printed for each of them.
        const bool frame = ! id.startsWith ("ch") && ! id.startsWith ("fl") && ! id.startsWith ("ph") && ! id.startsWith ("tr")
                           && ! id.startsWith ("ro") && ! id.startsWith ("vb") && ! id.startsWith ("rm") && ! id.startsWith ("fs")
                           && ! id.startsWith ("db") && ! id.startsWith ("af");
        if (own || (frame && id != "engine"))
        {
            char v[64];
            std::snprintf (v, sizeof v, "%s=%g ", id.toRawUTF8(), static_cast<double> (p->convertFrom0to1 (p->getValue())));
            s += v;
        }
    }
    char bpm[32];
    std::snprintf (bpm, sizeof bpm, "host %.1f BPM", playHead.bpm.load());
    return s + bpm;
}

int Soak::survey()
{
    struct Case
    {
        const char* what;
        // Plain values laid over the defaults; parameters not listed keep their default.
        std::vector<std::pair<const char*, float>> settings;
        SignalKind drive;
    };
    // The labels are typed by hand and some name values that come from the defaults, such as the
    // 800 Hz cutoff, so a changed default needs its labels changed as well.
    const std::vector<Case> cases {
        { "frequency shifter, feedback 0, shift 3 Hz (defaults)", { { "engine", 7 } }, SignalKind::FullScaleNoise },
        { "frequency shifter, feedback 0, shift 3 Hz, impulses", { { "engine", 7 } }, SignalKind::Impulses },
        { "frequency shifter, feedback 0, shift -2000 Hz", { { "engine", 7 }, { "fsShift", -2000 } }, SignalKind::FullScaleNoise },
        { "frequency shifter, feedback 1 %, delay 5 ms", { { "engine", 7 }, { "fsFeedback", 1 }, { "fsDelay", 5 } }, SignalKind::FullScaleNoise },
        { "frequency shifter, feedback 50 %, delay 100 ms", { { "engine", 7 }, { "fsFeedback", 50 }, { "fsDelay", 100 } }, SignalKind::FullScaleNoise },
        { "frequency shifter, feedback 90 %, delay 100 ms", { { "engine", 7 }, { "fsFeedback", 90 }, { "fsDelay", 100 } }, SignalKind::FullScaleNoise },
        { "frequency shifter, feedback 95 %, delay 5 ms", { { "engine", 7 }, { "fsFeedback", 95 }, { "fsDelay", 5 } }, SignalKind::FullScaleNoise },
        { "frequency shifter, feedback 80 %, delay 500 ms", { { "engine", 7 }, { "fsFeedback", 80 }, { "fsDelay", 500 } }, SignalKind::FullScaleNoise },
        { "frequency shifter, feedback 80 %, delay 500 ms, shift 50 Hz", { { "engine", 7 }, { "fsFeedback", 80 }, { "fsDelay", 500 }, { "fsShift", 50 } }, SignalKind::FullScaleNoise },
        { "frequency shifter, feedback 90 %, delay 20 ms, shift -100 Hz", { { "engine", 7 }, { "fsFeedback", 90 }, { "fsDelay", 20 }, { "fsShift", -100 } }, SignalKind::FullScaleNoise },
        { "frequency shifter, feedback 90 %, delay 20 ms, shift +100 Hz", { { "engine", 7 }, { "fsFeedback", 90 }, { "fsDelay", 20 }, { "fsShift", 100 } }, SignalKind::FullScaleNoise },
        { "frequency shifter, feedback 95 %, delay 500 ms (tail capped)", { { "engine", 7 }, { "fsFeedback", 95 }, { "fsDelay", 500 } }, SignalKind::FullScaleNoise },
        { "auto-filter, resonance 60 %, cutoff 50 Hz, no sweep", { { "engine", 9 }, { "afReso", 60 }, { "afCutoff", 50 }, { "afLfoDepth", 0 } }, SignalKind::FullScaleNoise },
        { "auto-filter, resonance 90 %, cutoff 50 Hz, no sweep", { { "engine", 9 }, { "afReso", 90 }, { "afCutoff", 50 }, { "afLfoDepth", 0 } }, SignalKind::FullScaleNoise },
        { "auto-filter, resonance 91 %, cutoff 800 Hz", { { "engine", 9 }, { "afReso", 91 } }, SignalKind::FullScaleNoise },
        { "auto-filter, resonance 94 % (self-oscillation), cutoff 800 Hz", { { "engine", 9 }, { "afReso", 94 } }, SignalKind::FullScaleNoise },
        { "auto-filter, resonance 100 %, cutoff 800 Hz", { { "engine", 9 }, { "afReso", 100 } }, SignalKind::FullScaleNoise },
        { "chorus, noise 100 % (Stereo mode)", { { "engine", 0 }, { "chNoise", 100 } }, SignalKind::Music },
        { "chorus, feedback 30 %, delay 40 ms", { { "engine", 0 }, { "chFeedback", 30 }, { "chDelay", 40 } }, SignalKind::FullScaleNoise },
        { "chorus, feedback 90 %, delay 40 ms", { { "engine", 0 }, { "chFeedback", 90 }, { "chDelay", 40 } }, SignalKind::FullScaleNoise },
        { "chorus, feedback -90 %, delay 7 ms", { { "engine", 0 }, { "chFeedback", -90 } }, SignalKind::FullScaleNoise },
        { "flanger, feedback 30 %, manual 15 ms", { { "engine", 1 }, { "flFeedback", 30 }, { "flManual", 15 } }, SignalKind::FullScaleNoise },
        { "flanger, feedback 98 %, manual 15 ms", { { "engine", 1 }, { "flFeedback", 98 }, { "flManual", 15 } }, SignalKind::FullScaleNoise },
        { "flanger, feedback -98 %, manual 2 ms", { { "engine", 1 }, { "flFeedback", -98 } }, SignalKind::FullScaleNoise },
        { "phaser, feedback 0, 12 stages, centre 100 Hz", { { "engine", 2 }, { "phFeedback", 0 }, { "phStages", 5 }, { "phCenter", 100 } }, SignalKind::FullScaleNoise },
        { "phaser, feedback 10 %, 12 stages, centre 200 Hz", { { "engine", 2 }, { "phFeedback", 10 }, { "phStages", 5 }, { "phCenter", 200 } }, SignalKind::FullScaleNoise },
        { "phaser, feedback 30 %, 12 stages, centre 100 Hz", { { "engine", 2 }, { "phFeedback", 30 }, { "phStages", 5 }, { "phCenter", 100 } }, SignalKind::FullScaleNoise },
        { "phaser, feedback 95 %, 12 stages, centre 100 Hz", { { "engine", 2 }, { "phFeedback", 95 }, { "phStages", 5 }, { "phCenter", 100 } }, SignalKind::FullScaleNoise },
        { "phaser, feedback -95 %, 4 stages, centre 700 Hz", { { "engine", 2 }, { "phFeedback", -95 } }, SignalKind::FullScaleNoise },
        { "tremolo depth 0, EQ 1 bell +18 dB Q 10 at 20 Hz", { { "engine", 3 }, { "trDepth", 0 }, { "eq1_type", 0 }, { "eq1_freq", 20 }, { "eq1_gain", 18 }, { "eq1_q", 10 } }, SignalKind::FullScaleNoise },
        { "tremolo depth 0, EQ 1 shelf +18 dB Q 10 at 20 Hz", { { "engine", 3 }, { "trDepth", 0 }, { "eq1_freq", 20 }, { "eq1_gain", 18 }, { "eq1_q", 10 } }, SignalKind::FullScaleNoise },
        { "tremolo depth 0, EQ 2 bell +6 dB Q 2 at 100 Hz", { { "engine", 3 }, { "trDepth", 0 }, { "eq2_freq", 100 }, { "eq2_gain", 6 }, { "eq2_q", 2 } }, SignalKind::FullScaleNoise },
        { "defaults, trim +24 dB, output +12 dB", { { "presetTrim", 24 }, { "output", 12 } }, SignalKind::FullScaleNoise },
        { "chorus defaults (Stereo, a colour mode), DC", { { "engine", 0 } }, SignalKind::Dc },
        { "chorus Clean mode, DC", { { "engine", 0 }, { "chMode", 5 } }, SignalKind::Dc },
        { "rotary defaults, DC", { { "engine", 4 } }, SignalKind::Dc },
        { "rotary, drive 100 %, DC", { { "engine", 4 }, { "roDrive", 100 } }, SignalKind::Dc },
        { "doubler defaults", { { "engine", 8 } }, SignalKind::FullScaleNoise },
    };

    // Filled in by hand because runPhase() is not used here, and prepare() and processChecked()
    // read it. With engineFocus off the engine ceilings are not checked, but the frame's bounds
    // and the allocation rule still are.
    info.rate = 48000.0;
    info.announced = 512;
    info.mono = false;
    info.engineFocus = false;
    report.note ("[soak] survey at 48 kHz, 1 s of input then silence; time until the output stays below 1e-5");
    report.note ("| setting | input | tail (s) | silent after (s) | beyond the tail (s) | peak after the tail (dBFS) |");
    report.note ("|---|---|---|---|---|---|");
    for (const auto& c : cases)
    {
        // Defaults, then the case's settings, all at rest.
        for (auto* p : parameters)
            setNormalised (*p, p->getDefaultValue());
        for (const auto& [id, value] : c.settings)
            setPlain (processor, id, value);
        // Fully wet, so the measured decay is that of the effect alone. It is set after the case's
        // own settings and overrides them.
        setPlain (processor, "mix", 100.0f);
        // Done for each case after its settings, with the processor released and prepared anew
        // between cases.
        prepare();
        // A fixed seed gives each case the same input, so rows differ by their settings alone.
        source.prepare (info.rate, 0x5117);
        source.setKind (c.drive);
        long block = 0;
        // Whole blocks only: 94 of 512 samples, slightly more than one second.
        for (int done = 0; done < static_cast<int> (info.rate);)
        {
            processChecked (info.announced, block++);
            done += info.announced;
        }
        source.setKind (SignalKind::Silence);
        const double tail = processor.getTailLengthSeconds();
        // At least 10 s, and longer for long tails: a 0.5 s tail is watched for 10 s, a 5 s tail
        // for 22 s.
        const double observe = std::max (4.0 * tail + 2.0, 10.0);
        Decay decay;
        const double silent = measureSilence (observe, tail, block, decay);
        const double after = decay.peakAfterTail;
        char line[512];
        std::snprintf (line, sizeof line, "| %s | %s | %.3f | %s%.3f | %+.3f | %.1f |", c.what, signalName (c.drive), tail,
                       silent >= observe ? ">= " : "", silent, silent - tail, 20.0 * std::log10 (std::max (after, 1.0e-30)));
        report.note (line);
    }
    // The table itself cannot fail, but processChecked() still reports bad samples and
    // allocations.
    return report.failureCount() == 0 ? 0 : 1;
}

int main()
{
    // Must exist before the first processor is built and outlive the last, so it is the first
    // local. The options, report and blobs also precede soak because it keeps references to them.
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto options = readOptions();
    Report report (options.seed);
    std::printf ("[soak] seed=0x%llx budget %.0f s%s%s\n", static_cast<unsigned long long> (options.seed), options.seconds,
                 options.serial ? ", serial" : "", options.onlyPhase >= 0 ? ", one phase" : "");
    std::fflush (stdout);

    const auto blobs = makeBlobs (options.seed);
    Soak soak (options, report, blobs);

    // The audio work runs on its own thread while this one, the message thread, keeps
    // dispatching (the parameter tree flushes its values into the state from a timer).
    std::atomic<bool> done { false };
    int result = 0;
    std::thread audio ([&] {
        // The result is stored before done is set, so the main thread does not return before it is
        // there. The survey takes precedence over the phases when both are requested.
        result = options.survey ? soak.survey() : soak.run();
        done = true;
    });
    // Dispatches messages for 20 ms at a time and then looks at the flag, so the program ends soon
    // after the audio work does.
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    audio.join();
    return result;
}
