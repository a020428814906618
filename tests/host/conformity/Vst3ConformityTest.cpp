// The built bundle as a VST3 host sees it through the raw interfaces: module entry,
// factory, component, buses, processing, parameters, programs, state and connection.

#include "HostObjects.h"
#include "PluginInstance.h"
#include "Vst3Module.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>

using namespace wavecask::vst3test;
using namespace Steinberg;
namespace SpeakerArr = Steinberg::Vst::SpeakerArr;

namespace
{

constexpr const char* pluginName = "Harrowby Wavecask";
constexpr const char* vendorName = "Harrowby Studio";
constexpr const char* pluginVersion = "1.2.0";
constexpr const char* pluginSubCategories = "Fx|Modulation";
// Together with the two framework parameters the controller has to list 112 + 2 = 114 parameters.
constexpr int32 pluginParameterCount = 112;
// The framework adds a bypass and a program-change parameter.
constexpr int32 hostParameterCount = pluginParameterCount + 2;
// Program i has the normalized value i / 151, so 0.0 is the first program and 1.0 is index 151.
constexpr int32 programCount = 152;
// Ten engines make nine steps: engine 7 sits at 7 / 9, engine 9 at 1.0.
constexpr int32 engineCount = 10;

// Unloads the module the tests share once they have all run, while the process is still in
// ordinary code and not yet in static destruction.
class ModuleEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { unloadSharedModule(); }
};
// Registered during static initialisation, before the tests start. googletest takes ownership of
// the object, so nothing here may delete it; the variable just gives the call a place at namespace
// scope.
[[maybe_unused]] auto* const moduleEnvironment = ::testing::AddGlobalTestEnvironment (new ModuleEnvironment);

// Hands out a plain reference without counting it, so it must not be used after the shared module
// is unloaded.
IPluginFactory& factory() { return *sharedModule().factory(); }

// Reports create's error text as a non-fatal failure and returns null, because a fatal assertion
// needs a function returning void. Callers therefore follow up with ASSERT_NE before they use the
// result.
std::unique_ptr<PluginInstance> makePlugin (Connection connection = Connection::direct)
{
    std::string error;
    auto plugin = PluginInstance::create (factory(), connection, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

bool sameId (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

// The parameter is really a pointer, so the length has to come from sizeof (TUID), which is 16
// bytes, and not from sizeof (id).
bool isZeroId (const TUID id)
{
    return std::all_of (id, id + sizeof (TUID), [] (char c) { return c == 0; });
}

// About 440 Hz at 48 kHz, a little different on each channel.
float testTone (int channel, int64 frame) { return 0.5f * static_cast<float> (std::sin (0.0576 * static_cast<double> (frame) + 0.7 * channel)); }
// Has the signature of testTone, so that either can be passed to run as a plain function pointer.
float silence (int, int64) { return 0.0f; }

// Every sample of the block written and finite; nothing past the block touched; the input left alone.
::testing::AssertionResult blockIsWritten (const AudioIo& io, int numSamples)
{
    if (! io.inputUntouched())
        return ::testing::AssertionFailure() << "the plug-in wrote into the host's input buffers";
    // Walks the whole capacity, not just the block: with a capacity of 1024 and a block of 5,
    // samples 5 to 1023 are checked for overruns.
    for (size_t c = 0; c < io.out.size(); ++c)
        for (int i = 0; i < io.capacity(); ++i)
        {
            // Inside the block the sentinel means a sample nobody wrote; past it, anything but the
            // sentinel means the plug-in wrote too far. For a block of 0 samples only the second
            // check applies.
            const float v = io.out[c][static_cast<size_t> (i)];
            if (i < numSamples && (! std::isfinite (v) || v == AudioIo::sentinel))
                return ::testing::AssertionFailure() << "channel " << c << " sample " << i << " of " << numSamples
                                                     << (std::isfinite (v) ? " not written" : " not finite: ") << v;
            if (i >= numSamples && v != AudioIo::sentinel)
                return ::testing::AssertionFailure() << "channel " << c << " sample " << i << " written past the block of " << numSamples;
        }
    return ::testing::AssertionSuccess();
}

// std::max keeps the old peak when it meets a NaN, so this alone does not reveal broken samples.
// Use it after blockIsWritten, which does. A block of 0 samples gives 0.
float peakOf (const AudioIo& io, int numSamples)
{
    float peak = 0.0f;
    for (const auto& channel : io.out)
        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (channel[static_cast<size_t> (i)]));
    return peak;
}

// All output channels are pooled into one figure: a constant 0.5 on one channel and nothing on the
// other gives sqrt (0.25 / 2), about 0.35.
double rmsOf (const AudioIo& io, int numSamples)
{
    double sum = 0.0;
    for (const auto& channel : io.out)
        for (int i = 0; i < numSamples; ++i)
            sum += static_cast<double> (channel[static_cast<size_t> (i)]) * channel[static_cast<size_t> (i)];
    // The lower limit of 1 avoids dividing zero by zero for an empty block, which gives 0.
    return std::sqrt (sum / std::max<size_t> (1, io.out.size() * static_cast<size_t> (numSamples)));
}

// Output channel c equals input channel c (or input channel 0 for a mono input), sample for sample.
::testing::AssertionResult outputEqualsInput (const AudioIo& io, int numSamples)
{
    for (size_t c = 0; c < io.out.size(); ++c)
    {
        // A mono input has one channel, so output channel 1 maps to min (1, 0) = 0. There must be
        // at least one input channel, as size() - 1 would wrap at zero.
        const auto& input = io.in[std::min (c, io.in.size() - 1)];
        // Compared without any tolerance: a dry path with a gain of 0.9999 instead of 1 already
        // fails.
        for (int i = 0; i < numSamples; ++i)
            if (io.out[c][static_cast<size_t> (i)] != input[static_cast<size_t> (i)])
                return ::testing::AssertionFailure() << "channel " << c << " sample " << i << ": out "
                                                     << io.out[c][static_cast<size_t> (i)] << ", in " << input[static_cast<size_t> (i)];
    }
    return ::testing::AssertionSuccess();
}

// What the plug-in reports back in its output changes must name its parameters, in range, inside the block.
::testing::AssertionResult outputChangesAreSane (ParameterChanges& changes, const PluginInstance& plugin, int numSamples)
{
    for (const auto& point : changes.allPoints())
    {
        if (plugin.info (point.id) == nullptr)
            return ::testing::AssertionFailure() << "output change for unknown parameter " << point.id;
        // Written as a negated range test because both comparisons are false for a NaN, which is
        // refused that way too.
        if (! (point.value >= 0.0 && point.value <= 1.0))
            return ::testing::AssertionFailure() << "output change of " << point.id << " out of 0..1: " << point.value;
        // A block of 512 allows offsets 0 to 511. A flush has no samples, and there only offset 0
        // is accepted.
        if (point.offset < 0 || (numSamples > 0 && point.offset >= numSamples) || (numSamples == 0 && point.offset != 0))
            return ::testing::AssertionFailure() << "output change of " << point.id << " at offset " << point.offset
                                                 << " outside a block of " << numSamples;
    }
    return ::testing::AssertionSuccess();
}

// Serves failure messages and traces; an arrangement without a name here is shown as its number.
std::string describeArrangement (Vst::SpeakerArrangement arrangement)
{
    switch (arrangement)
    {
        case SpeakerArr::kEmpty: return "empty";
        case SpeakerArr::kMono: return "mono";
        case SpeakerArr::kStereo: return "stereo";
        case SpeakerArr::k30Cine: return "LCR";
        case SpeakerArr::k40Music: return "quad";
        case SpeakerArr::k51: return "5.1";
        default: return "arrangement " + std::to_string (arrangement);
    }
}

// Sample offsets of parameter points, relative to the block length.
enum class At { first, second, middle, last };

// For 256 samples the four positions are 0, 1, 128 and 255. A block needs at least one sample,
// since last would be -1 for an empty one.
int32 offsetIn (At at, int numSamples)
{
    switch (at)
    {
        case At::first: return 0;
        // In a block of one sample there is no second one, so this falls back to offset 0.
        case At::second: return std::min (1, numSamples - 1);
        case At::middle: return numSamples / 2;
        case At::last: return numSamples - 1;
    }
    return 0;
}

const char* describe (At at)
{
    switch (at)
    {
        case At::first: return "first sample";
        case At::second: return "second sample";
        case At::middle: return "middle";
        case At::last: return "last sample";
    }
    return "?";
}

// googletest accepts only letters, digits and underscores in such names, so the fraction is cut:
// 44100.0 becomes 44100Hz. Two rates that differ only after the decimal point would get the same
// name.
std::string rateName (const ::testing::TestParamInfo<double>& info)
{
    return std::to_string (static_cast<int> (info.param)) + "Hz";
}

std::string toString (const Vst::String128 text) { return toUtf8 (text); }

// The number a parameter text shows, reading a "k" suffix as thousands; nothing for
// texts that are not numbers (choice names, "Off").
std::optional<double> displayedNumber (const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod stops at the first character that is not part of a number. From "1.25k" it reads 1.25
    // and leaves end at the k, which gives 1250; from "Off" it reads nothing and end stays at
    // begin.
    const double number = std::strtod (begin, &end);
    if (end == begin)
        return std::nullopt;
    return *end == 'k' ? number * 1000.0 : number;
}

// Two texts show the same value: the same number (whatever the decimals), or the same words.
bool showSameValue (const std::string& a, const std::string& b)
{
    const auto x = displayedNumber (a), y = displayedNumber (b);
    // The tolerance is relative above 1 and absolute below it, so "12.5" and "12.50" agree. If
    // only one of the texts is a number, the comparison falls through to the characters and fails.
    if (x && y)
        return std::abs (*x - *y) <= 1.0e-9 * std::max (1.0, std::abs (*x));
    return a == b;
}

// Two normalized values select the same setting: the same step of a stepped parameter (a
// held value need not sit exactly on the step), or the same value within float precision.
bool sameSetting (const Vst::ParameterInfo& info, double a, double b)
{
    // Each value is rounded to its nearest step. With 9 steps, 0.33 gives floor (3.47) = 3 and 3 /
    // 9 gives floor (3.5) = 3, so both select step 3.
    if (info.stepCount > 0)
        return std::floor (a * info.stepCount + 0.5) == std::floor (b * info.stepCount + 0.5);
    return std::abs (a - b) <= 1.0e-5;
}

// Collects mismatches so that a table over many parameters reports compactly.
class Mismatches
{
public:
    void add (const std::string& what) { items.push_back (what); }
    bool empty() const { return items.empty(); }
    std::string report() const
    {
        std::ostringstream out;
        out << items.size() << " mismatches";
        // Lists at most 25 entries; the heading still states the full number.
        for (size_t i = 0; i < std::min<size_t> (items.size(), 25); ++i)
            out << "\n  " << items[i];
        return out.str();
    }

private:
    std::vector<std::string> items;
};

} // namespace

//==============================================================================
// Module entry

namespace
{
    // Faults of the framework's VST3 layer in JUCE 7.0.5 that the plug-in's code cannot
    // reach: checked with every other JUCE, reported as skipped with this one.
    bool knownFrameworkFault (const char* what)
    {
        if (std::string (WAVECASK_JUCE_VERSION) != "7.0.5")
            return false;
        // Printed so that the reason appears in the log, since the skip that follows carries no
        // text of its own.
        std::printf ("JUCE 7.0.5's VST3 layer: %s\n", what);
        return true;
    }
}

TEST (Vst3Module, BundleHoldsTheLibraryAndItsEntryPoints)
{
    const std::string bundle = WAVECASK_TEST_BUNDLE;
    struct stat info {};
    ASSERT_EQ (stat (bundle.c_str(), &info), 0) << bundle;
    EXPECT_TRUE (S_ISDIR (info.st_mode)) << "a VST3 bundle is a folder";
    EXPECT_EQ (bundle.substr (bundle.size() - 5), ".vst3");

    const auto library = libraryPathInBundle (bundle);
    // On Linux a VST3 bundle keeps its binary in a folder named after the architecture, under the
    // bundle's own name with the ending .so. A host searches for exactly this path.
    EXPECT_NE (library.find ("/Contents/x86_64-linux/Harrowby Wavecask.so"), std::string::npos) << library;
    ASSERT_EQ (stat (library.c_str(), &info), 0) << library;
    EXPECT_TRUE (S_ISREG (info.st_mode));

    // dlopen counts references per library, so the dlclose at the end takes back just this one and
    // leaves a copy that other tests are using in place.
    void* handle = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    struct Export { const char* name; bool required; };
    // On Linux the module entry pair is ModuleEntry/ModuleExit; InitDll/ExitDll belong to Windows.
    const Export exports[] = { { "GetPluginFactory", true }, { "ModuleEntry", true }, { "ModuleExit", true } };
    // Presence is compared with the expected value instead of merely being required, so the table
    // can also list names that must be absent.
    for (const auto& e : exports)
        EXPECT_EQ (dlsym (handle, e.name) != nullptr, e.required) << e.name;
    dlclose (handle);
}

// Entry and exit have to balance like a counter: after a second entry, one exit must not shut the
// module down for the user that came first.
TEST (Vst3Module, ModuleEntryAndExitNest)
{
    auto& module = sharedModule();
    auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (module.handle(), "ModuleEntry"));
    auto exitModule = reinterpret_cast<bool (*)()> (dlsym (module.handle(), "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (PLUGIN_API*)()> (dlsym (module.handle(), "GetPluginFactory"));
    // All three addresses are checked before any is called; dlsym returns null for a missing
    // export.
    ASSERT_TRUE (entry && exitModule && getFactory);

    // A second host-side user of the same library enters and leaves again.
    EXPECT_TRUE (entry (module.handle()));
    // GetPluginFactory returns a reference the caller has to release, which owned takes over.
    auto second = owned (getFactory());
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->countClasses(), factory().countClasses());
    // The factory reference goes back before ModuleExit, the order a host has to keep: objects of
    // a module must not outlive the use of it.
    second = nullptr;
    EXPECT_TRUE (exitModule());

    // The first user is unaffected.
    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->controller->getParameterCount(), hostParameterCount);
}

namespace
{
// Two full host sessions in one process: load, create and run an instance, unload.
[[noreturn]] void loadRunAndUnloadTwice()
{
    for (int session = 0; session < 2; ++session)
    {
        // The exit code carries the place of the failure: step 3 in the second session gives 10 *
        // 2 + 3 = 23. _Exit skips static destructors, so nothing on the way out can replace that
        // code.
        const auto fail = [session] (int step, const std::string& why) {
            std::fprintf (stderr, "session %d: %s\n", session + 1, why.c_str());
            std::fflush (stderr);
            std::_Exit (10 * (session + 1) + step);
        };

        std::string error;
        std::unique_ptr<Vst3Module> module (Vst3Module::load (WAVECASK_TEST_BUNDLE, error));
        if (module == nullptr)
            fail (1, error);
        {
            // The instance lives in an inner scope so that it is destroyed before module->exit()
            // below. Released any later, it would run library code after the module had been left.
            auto plugin = PluginInstance::create (*module->factory(), Connection::direct, error);
            if (plugin == nullptr)
                fail (2, error);
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 256, 48000.0 };
            if (plugin->processor->setupProcessing (setup) != kResultOk || plugin->component->setActive (true) != kResultOk
                || plugin->processor->setProcessing (true) != kResultOk)
                fail (3, "cannot start processing");
            AudioIo io (2, 2, 256);
            io.fillInput (testTone, 256);
            if (io.process (*plugin->processor, 256) != kResultOk || ! blockIsWritten (io, 256))
                fail (4, "process failed");
            // The reverse of the start: processing goes off before the component is deactivated.
            plugin->processor->setProcessing (false);
            plugin->component->setActive (false);
        }
        // Called explicitly so that the answer of ModuleExit can be checked.
        if (! module->exit())
            fail (5, "ModuleExit returned false");
        // Given up here so that the second pass begins with a load of its own, as a restarted
        // session would.
        module.reset();
    }
    // Unlike _Exit in the failure path, this runs static destructors and exit handlers, so a crash
    // in one of them still makes the test fail.
    std::exit (0);
}
} // namespace

TEST (Vst3Module, LoadsRunsAndUnloadsTwiceInAFreshProcess)
{
    // In this style googletest starts the test binary again for the child instead of continuing a
    // fork of the running process, so the child does not inherit the parent's loaded module or
    // threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // Only exit code 0 passes. A failing step appears as its own code, and a crash as a signal,
    // which does not match either.
    EXPECT_EXIT (loadRunAndUnloadTwice(), ::testing::ExitedWithCode (0), "");
}

//==============================================================================
// Factory

TEST (Vst3Factory, NamesTheVendor)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory().getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, vendorName);
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_NE (info.flags & PFactoryInfo::kUnicode, 0) << "class names come as UTF-16 through IPluginFactory3";
}

TEST (Vst3Factory, PublishesOneAudioModuleClassAndItsController)
{
    // Fatal, because the comparison of classes[0] and classes[1] at the end needs both entries.
    ASSERT_EQ (factory().countClasses(), 2);
    struct Expected { const char* category; int32 count; };
    const Expected expected[] = { { kVstAudioEffectClass, 1 }, { kVstComponentControllerClass, 1 } };
    // Pins the SDK constant to its text: hosts recognise an effect by this category string.
    EXPECT_STREQ (kVstAudioEffectClass, "Audio Module Class");

    std::vector<PClassInfo> classes;
    for (int32 i = 0; i < factory().countClasses(); ++i)
    {
        PClassInfo info {};
        ASSERT_EQ (factory().getClassInfo (i, &info), kResultOk) << i;
        EXPECT_STREQ (info.name, pluginName) << i;
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances) << i;
        EXPECT_FALSE (isZeroId (info.cid)) << i;
        classes.push_back (info);
    }
    // With two classes in total and one demanded per category, there is no room for a class of
    // another category.
    for (const auto& e : expected)
        EXPECT_EQ (std::count_if (classes.begin(), classes.end(), [&] (const PClassInfo& c) { return std::strcmp (c.category, e.category) == 0; }), e.count)
            << e.category;
    EXPECT_FALSE (sameId (classes[0].cid, classes[1].cid));
}

namespace
{
// Selects which of the three info calls the child process makes; each belongs to a different
// factory interface and needs checking separately.
enum class ClassInfoKind { plain, version2, unicode };

// Asks for class info at an index outside the factory's classes, in a fresh process.
[[noreturn]] void askForClassInfo (ClassInfoKind kind, int32 index)
{
    auto& f = factory();
    FUnknownPtr<IPluginFactory2> factory2 (&f);
    FUnknownPtr<IPluginFactory3> factory3 (&f);
    tresult result = kResultOk;
    PClassInfo info {};
    PClassInfo2 info2 {};
    PClassInfoW infoW {};
    switch (kind)
    {
        case ClassInfoKind::plain: result = f.getClassInfo (index, &info); break;
        case ClassInfoKind::version2: result = factory2->getClassInfo2 (index, &info2); break;
        case ClassInfoKind::unicode: result = factory3->getClassInfoUnicode (index, &infoW); break;
    }
    // Exit code 0 means the factory refused the index and 1 that it claimed success. A crash ends
    // the child by a signal, so the parent can tell all three apart.
    std::exit (result == kResultOk ? 1 : 0);
}
} // namespace

TEST (Vst3Factory, RefusesClassInfoOutsideItsClasses)
{
    if (knownFrameworkFault ("the factory indexes its class list without a bounds check"))
        GTEST_SKIP();
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    struct Case { const char* what; ClassInfoKind kind; int32 index; };
    // The factory has two classes, so index 2 is the first one past the end; -1 and 1000 probe
    // below and far beyond the range.
    const Case cases[] = { { "getClassInfo (count)", ClassInfoKind::plain, 2 },
                           { "getClassInfo2 (count)", ClassInfoKind::version2, 2 },
                           { "getClassInfoUnicode (count)", ClassInfoKind::unicode, 2 },
                           { "getClassInfo (-1)", ClassInfoKind::plain, -1 },
                           { "getClassInfo (1000)", ClassInfoKind::plain, 1000 } };
    // Each case gets a process of its own, so a crash on one index neither ends the test run nor
    // hides the remaining cases.
    for (const auto& c : cases)
        EXPECT_EXIT (askForClassInfo (c.kind, c.index), ::testing::ExitedWithCode (0), "") << c.what << " must fail without crashing";
}

TEST (Vst3Factory, ClassInfo2And3CarrySubcategoriesVendorAndVersion)
{
    FUnknownPtr<IPluginFactory2> factory2 (&factory());
    FUnknownPtr<IPluginFactory3> factory3 (&factory());
    // Both pointers are used in the loop below, so a missing interface has to end the test here.
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    for (int32 i = 0; i < factory().countClasses(); ++i)
    {
        PClassInfo info {};
        PClassInfo2 info2 {};
        PClassInfoW infoW {};
        ASSERT_EQ (factory().getClassInfo (i, &info), kResultOk);
        ASSERT_EQ (factory2->getClassInfo2 (i, &info2), kResultOk);
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &infoW), kResultOk);

        const bool isAudioModule = std::strcmp (info.category, kVstAudioEffectClass) == 0;
        SCOPED_TRACE (info.category);
        EXPECT_TRUE (sameId (info2.cid, info.cid));
        EXPECT_TRUE (sameId (infoW.cid, info.cid));
        EXPECT_STREQ (info2.category, info.category);
        EXPECT_STREQ (infoW.category, info.category);
        EXPECT_STREQ (info2.name, pluginName);
        EXPECT_EQ (toUtf8 (infoW.name), pluginName);
        EXPECT_STREQ (info2.vendor, vendorName);
        EXPECT_EQ (toUtf8 (infoW.vendor), vendorName);
        EXPECT_STREQ (info2.version, pluginVersion);
        EXPECT_EQ (toUtf8 (infoW.version), pluginVersion);
        // rfind with position 0 can match only at the beginning, which makes this a prefix test; a
        // result of 0 means the text starts that way.
        EXPECT_EQ (std::string (info2.sdkVersion).rfind ("VST 3", 0), 0u) << info2.sdkVersion;
        EXPECT_EQ (toUtf8 (infoW.sdkVersion), info2.sdkVersion);
        // For the controller class the two interfaces merely have to agree. A particular value is
        // demanded of the audio module alone, because that is the class a host sorts by
        // subcategory.
        EXPECT_STREQ (infoW.subCategories, info2.subCategories);
        if (isAudioModule)
        {
            EXPECT_STREQ (info2.subCategories, pluginSubCategories);
        }
    }

    auto host = makeHostContext();
    EXPECT_EQ (factory3->setHostContext (host), kResultOk);
}

TEST (Vst3Factory, CreatesOnlyItsClassesWithTheirInterfaces)
{
    const auto classes = findClasses (factory());
    ASSERT_TRUE (classes.audioModule && classes.controller);
    TUID unknownClass {};
    // An ID filled with one repeated byte, to ask for a class the factory does not publish.
    std::memset (unknownClass, 0x5A, sizeof (TUID));

    struct Case { const char* what; const char* cid; const FUID& iid; bool created; };
    // Besides the valid pairs, each class is asked for the main interface of the other. Component
    // and controller are separate objects here, so those requests have to fail.
    const Case cases[] = {
        { "audio module as IComponent", classes.audioModule->cid, Vst::IComponent::iid, true },
        { "audio module as IAudioProcessor", classes.audioModule->cid, Vst::IAudioProcessor::iid, true },
        { "audio module as IEditController", classes.audioModule->cid, Vst::IEditController::iid, false },
        { "controller as IEditController", classes.controller->cid, Vst::IEditController::iid, true },
        { "controller as IComponent", classes.controller->cid, Vst::IComponent::iid, false },
        { "unknown class", unknownClass, Vst::IComponent::iid, false },
    };
    for (const auto& c : cases)
    {
        // Preset to a non-null value, so that a factory which fails but leaves the pointer alone
        // is caught by the null check below.
        void* object = reinterpret_cast<void*> (0x1);
        const auto result = factory().createInstance (c.cid, c.iid, &object);
        EXPECT_EQ (result == kResultOk, c.created) << c.what;
        if (result == kResultOk && object != nullptr)
            static_cast<FUnknown*> (object)->release();
        else
            EXPECT_EQ (object, nullptr) << c.what << ": a failed createInstance must clear the pointer";
    }

    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);
    TUID controllerId {};
    // This ID is what a host passes to the factory to get the matching controller, so it has to
    // name the very class the factory lists.
    ASSERT_EQ (plugin->component->getControllerClassId (controllerId), kResultOk);
    EXPECT_TRUE (sameId (controllerId, classes.controller->cid)) << "the component names the factory's controller class";
}

//==============================================================================
// Everything that involves a sample rate runs at each of these.

class Vst3AtRate : public ::testing::TestWithParam<double>
{
protected:
    // If the fatal check fails, googletest skips the test body but still runs TearDown, which
    // copes with that because running is still false.
    void SetUp() override
    {
        plugin = makePlugin();
        ASSERT_NE (plugin, nullptr);
    }

    // Covers tests that a failed assertion ended while audio was running: the instance is stopped
    // in order before it is destroyed.
    void TearDown() override
    {
        stop();
        plugin.reset();
    }

    double rate() const { return GetParam(); }

    // Fills mode, sample size, largest block and rate, in that order. VST3 allows this call only
    // while the component is inactive, so a test has to stop before it changes the set-up.
    tresult setup (int maxBlock, int32 mode = Vst::kRealtime, int32 sampleSize = Vst::kSample32)
    {
        Vst::ProcessSetup setup { mode, sampleSize, maxBlock, rate() };
        return plugin->processor->setupProcessing (setup);
    }

    // Follows the order VST3 prescribes: set-up, activation, then processing. A failing assertion
    // leaves just this helper; the calling test goes on with the failure recorded and running
    // still false.
    void start (int maxBlock, int32 mode = Vst::kRealtime)
    {
        ASSERT_EQ (setup (maxBlock, mode), kResultOk);
        ASSERT_EQ (plugin->component->setActive (true), kResultOk);
        ASSERT_EQ (plugin->processor->setProcessing (true), kResultOk);
        running = true;
    }

    // Undoes start in reverse order. It does nothing when not running, so a test may stop by
    // itself and TearDown may call it again.
    void stop()
    {
        if (! running)
            return;
        running = false;
        EXPECT_EQ (plugin->processor->setProcessing (false), kResultOk);
        EXPECT_EQ (plugin->component->setActive (false), kResultOk);
    }

    // An unknown title is recorded as a failure and yields kNoParamId instead of an exception, so
    // the test carries on and can report more.
    Vst::ParamID param (const std::string& title) const
    {
        const auto id = plugin->findByTitle (title);
        EXPECT_TRUE (id.has_value()) << "no parameter titled " << title;
        return id.value_or (Vst::kNoParamId);
    }

    // Gives kNoParamId without a failure if no parameter has the flag; tests that depend on the
    // bypass check for that.
    Vst::ParamID bypassId() const { return plugin->findByFlag (Vst::ParameterInfo::kIsBypass).value_or (Vst::kNoParamId); }
    Vst::ParamID programId() const { return plugin->findByFlag (Vst::ParameterInfo::kIsProgramChange).value_or (Vst::kNoParamId); }

    // Engine 4 gives 4 / 9, about 0.444, and the last engine, 9, gives exactly 1.0.
    static double engineValue (int engine) { return engine / static_cast<double> (engineCount - 1); }

    // Rounds up to whole blocks: 0.5 s at 48000 Hz in blocks of 512 is 46.875, so 47 blocks.
    int blocksFor (double seconds, int blockSize) const
    {
        return static_cast<int> (std::ceil (seconds * rate() / blockSize));
    }

    // Processes whole blocks of a signal; the changes go with the first block only.
    ::testing::AssertionResult run (AudioIo& io, int blockSize, int blocks, float (*signal) (int, int64),
                                    ParameterChanges* firstChanges = nullptr)
    {
        for (int b = 0; b < blocks; ++b)
        {
            io.fillInput (signal, blockSize);
            // A new set for each block, so the points checked below can only come from this block.
            auto outChanges = owned (new ParameterChanges());
            // From the second block on the host passes no changes, so the processor has to hold
            // the values by itself.
            const auto result = io.process (*plugin->processor, blockSize, b == 0 ? firstChanges : nullptr, outChanges);
            if (result != kResultOk)
                return ::testing::AssertionFailure() << "process returned " << result << " in block " << b;
            if (auto written = blockIsWritten (io, blockSize); ! written)
                return written << " in block " << b;
            if (auto sane = outputChangesAreSane (*outChanges, *plugin, blockSize); ! sane)
                return sane << " in block " << b;
        }
        // io still contains the last block at this point; callers measure that one for peak, level
        // or equality with the input.
        return ::testing::AssertionSuccess();
    }

    // Renders the test tone through an active instance in blocks of the given sizes (taken
    // in turn); returns both output channels, one after the other.
    std::vector<float> render (PluginInstance& instance, const std::vector<int>& blockSizes, int frames)
    {
        const int largest = *std::max_element (blockSizes.begin(), blockSizes.end());
        AudioIo io (2, 2, std::max (1, largest));
        std::vector<float> left, right;
        // Needs at least one size above 0 in the list, as a list of zeros would never add a frame.
        for (size_t k = 0; static_cast<int> (left.size()) < frames; ++k)
        {
            // The list starts over when it is used up: with 13 sizes, block 13 has the size of
            // block 0.
            const int n = blockSizes[k % blockSizes.size()];
            io.fillInput (testTone, n);
            if (io.process (*instance.processor, n) != kResultOk || ! blockIsWritten (io, n))
            {
                ADD_FAILURE() << "block of " << n << " failed";
                return {};
            }
            // Only the n samples of this block are taken; the rest of the buffer holds sentinels.
            left.insert (left.end(), io.out[0].begin(), io.out[0].begin() + n);
            right.insert (right.end(), io.out[1].begin(), io.out[1].begin() + n);
        }
        // The last block usually overshoots: 24000 frames in blocks of 512 take 47 blocks, or
        // 24064 frames. Cutting both channels to the same length makes different splits
        // comparable.
        left.resize (static_cast<size_t> (frames));
        // The right channel follows the left, so index frames + i is frame i on the right.
        left.insert (left.end(), right.begin(), right.begin() + frames);
        return left;
    }

    std::unique_ptr<PluginInstance> plugin;
    // True from a completed start until stop. Tests that activate a component themselves leave it
    // false and have to deactivate it on their own.
    bool running = false;
};

// Where two renderings first differ, for a readable failure.
::testing::AssertionResult sameSamples (const std::vector<float>& a, const std::vector<float>& b)
{
    // A length mismatch is reported first, since render returns an empty vector when a block
    // failed.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "lengths " << a.size() << " and " << b.size();
    // In renderings from render, an index in the second half means the right channel: of 2 * 24000
    // samples, index 24010 is frame 10 on the right.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return ::testing::AssertionFailure() << "first difference at " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

// Each test of the suite runs once per rate, with the name from rateName at the end. A rate added
// here applies to the whole suite.
INSTANTIATE_TEST_SUITE_P (Rates, Vst3AtRate, ::testing::Values (44100.0, 48000.0, 96000.0), rateName);

//==============================================================================
// Component lifecycle and buses

TEST_P (Vst3AtRate, InitialisesAndTerminatesRepeatedlyWithAHostContext)
{
    const auto classes = findClasses (factory());
    ASSERT_TRUE (classes.audioModule);
    auto host = makeHostContext();
    FUnknownPtr<Vst::IHostApplication> application (host);
    ASSERT_NE (application, nullptr);

    void* object = nullptr;
    // Created directly and not through PluginInstance, because this test has to call initialize
    // and terminate itself, several times on the same object.
    ASSERT_EQ (factory().createInstance (classes.audioModule->cid, Vst::IComponent::iid, &object), kResultOk);
    auto component = owned (static_cast<Vst::IComponent*> (object));
    FUnknownPtr<Vst::IAudioProcessor> processor (component);
    ASSERT_NE (processor, nullptr);

    // terminate has to bring the component back to where initialize works again; leftovers from
    // one round would show in the next.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_EQ (component->initialize (host), kResultOk);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, rate() };
        EXPECT_EQ (processor->setupProcessing (setup), kResultOk);
        EXPECT_EQ (component->setActive (true), kResultOk);
        EXPECT_EQ (component->setActive (false), kResultOk);
        EXPECT_EQ (component->terminate(), kResultOk);
    }

    // The interfaces a host looks for on each object.
    struct Interface { const char* name; FUnknown* object; const FUID& iid; };
    // The objects are queried through FUnknown, as a host does; a pointer cast would not show
    // whether queryInterface knows the interface.
    const Interface interfaces[] = {
        { "component IAudioProcessor", plugin->component, Vst::IAudioProcessor::iid },
        { "component IConnectionPoint", plugin->component, Vst::IConnectionPoint::iid },
        { "component IProcessContextRequirements", plugin->component, Vst::IProcessContextRequirements::iid },
        { "controller IConnectionPoint", plugin->controller, Vst::IConnectionPoint::iid },
        { "controller IUnitInfo", plugin->controller, Vst::IUnitInfo::iid },
    };
    for (const auto& i : interfaces)
    {
        void* found = nullptr;
        EXPECT_EQ (i.object->queryInterface (i.iid, &found), kResultOk) << i.name;
        // A successful query adds a reference, which has to be given back or the object would stay
        // alive after the test.
        if (found != nullptr)
            static_cast<FUnknown*> (found)->release();
    }
}

TEST_P (Vst3AtRate, HasOneStereoAudioBusEachWayAndNoEventBuses)
{
    struct Count { Vst::MediaType type; Vst::BusDirection direction; int32 buses; };
    const Count counts[] = { { Vst::kAudio, Vst::kInput, 1 }, { Vst::kAudio, Vst::kOutput, 1 },
                             { Vst::kEvent, Vst::kInput, 0 }, { Vst::kEvent, Vst::kOutput, 0 } };
    for (const auto& c : counts)
        EXPECT_EQ (plugin->component->getBusCount (c.type, c.direction), c.buses) << c.type << "/" << c.direction;

    struct Bus { Vst::BusDirection direction; const char* name; };
    const Bus buses[] = { { Vst::kInput, "Input" }, { Vst::kOutput, "Output" } };
    for (const auto& b : buses)
    {
        SCOPED_TRACE (b.name);
        Vst::BusInfo info {};
        ASSERT_EQ (plugin->component->getBusInfo (Vst::kAudio, b.direction, 0, info), kResultOk);
        EXPECT_EQ (info.mediaType, Vst::kAudio);
        EXPECT_EQ (info.direction, b.direction);
        EXPECT_EQ (toString (info.name), b.name);
        EXPECT_EQ (info.channelCount, 2);
        EXPECT_EQ (info.busType, Vst::kMain);
        EXPECT_NE (info.flags & Vst::BusInfo::kDefaultActive, 0u);

        // Preset to a value with all bits set, so that a getter which reports success without
        // writing fails the comparison.
        Vst::SpeakerArrangement arrangement = -1;
        ASSERT_EQ (plugin->processor->getBusArrangement (b.direction, 0, arrangement), kResultOk);
        EXPECT_EQ (arrangement, SpeakerArr::kStereo);

        Vst::BusInfo missing {};
        // Index 1 is one past the single audio bus, and for events even index 0 does not exist.
        EXPECT_NE (plugin->component->getBusInfo (Vst::kAudio, b.direction, 1, missing), kResultOk);
        EXPECT_NE (plugin->component->getBusInfo (Vst::kEvent, b.direction, 0, missing), kResultOk);
        EXPECT_EQ (plugin->component->activateBus (Vst::kAudio, b.direction, 0, true), kResultOk);
    }
}

TEST_P (Vst3AtRate, AcceptsStereoOrMonoInWithStereoOutAndCorrectsTheRest)
{
    struct Case { Vst::SpeakerArrangement in, out; bool accepted; };
    // Only a stereo output with a mono or stereo input is accepted. The other rows each break that
    // on one side or on both, including a bus with no channels at all.
    const Case cases[] = {
        { SpeakerArr::kStereo, SpeakerArr::kStereo, true },  { SpeakerArr::kMono, SpeakerArr::kStereo, true },
        { SpeakerArr::kMono, SpeakerArr::kMono, false },     { SpeakerArr::kStereo, SpeakerArr::kMono, false },
        { SpeakerArr::k51, SpeakerArr::kStereo, false },     { SpeakerArr::kStereo, SpeakerArr::k51, false },
        { SpeakerArr::k30Cine, SpeakerArr::k30Cine, false }, { SpeakerArr::k40Music, SpeakerArr::k40Music, false },
        { SpeakerArr::kEmpty, SpeakerArr::kStereo, false },  { SpeakerArr::kStereo, SpeakerArr::kEmpty, false },
    };
    constexpr int blockSize = 256;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (describeArrangement (c.in) + " -> " + describeArrangement (c.out));

        // Start each case from the default layout.
        Vst::SpeakerArrangement stereoIn = SpeakerArr::kStereo, stereoOut = SpeakerArr::kStereo;
        // Without this the layout would carry over from the case before, for instance the accepted
        // mono input, and a refusal could not be told from a leftover.
        ASSERT_EQ (plugin->processor->setBusArrangements (&stereoIn, 1, &stereoOut, 1), kResultOk);

        // Copies, because the call takes pointers to non-const arrangements while the table is
        // const.
        auto requestedIn = c.in, requestedOut = c.out;
        const auto result = plugin->processor->setBusArrangements (&requestedIn, 1, &requestedOut, 1);
        EXPECT_EQ (result == kResultOk, c.accepted) << "result " << result;

        // Refused or not, what the plug-in now reports must be a layout it supports.
        Vst::SpeakerArrangement in = -1, out = -1;
        ASSERT_EQ (plugin->processor->getBusArrangement (Vst::kInput, 0, in), kResultOk);
        ASSERT_EQ (plugin->processor->getBusArrangement (Vst::kOutput, 0, out), kResultOk);
        if (c.accepted)
        {
            EXPECT_EQ (in, c.in);
            EXPECT_EQ (out, c.out);
        }
        // Checked for refused requests too: the plug-in may answer with another layout, but it has
        // to be one of the supported ones.
        EXPECT_TRUE (in == SpeakerArr::kStereo || in == SpeakerArr::kMono) << describeArrangement (in);
        EXPECT_EQ (out, SpeakerArr::kStereo) << describeArrangement (out);

        // The reported layout processes.
        start (blockSize);
        // The buffers follow the layout the plug-in reports, not the one requested, as a host
        // would size them after a refusal.
        AudioIo io (Vst::SpeakerArr::getChannelCount (in), Vst::SpeakerArr::getChannelCount (out), blockSize);
        EXPECT_TRUE (run (io, blockSize, 4, testTone));
        stop();
    }

    // A host must not change the layout while the component is active; the plug-in refuses.
    start (blockSize);
    Vst::SpeakerArrangement mono = SpeakerArr::kMono, stereoOut = SpeakerArr::kStereo;
    // The refusal must also leave the layout alone: the input read back below has to be stereo
    // still. TearDown stops the running instance.
    EXPECT_NE (plugin->processor->setBusArrangements (&mono, 1, &stereoOut, 1), kResultOk);
    Vst::SpeakerArrangement in = -1;
    ASSERT_EQ (plugin->processor->getBusArrangement (Vst::kInput, 0, in), kResultOk);
    EXPECT_EQ (in, SpeakerArr::kStereo);
}

TEST_P (Vst3AtRate, RefusesArrangementsForMoreBusesThanItHas)
{
    if (knownFrameworkFault ("setBusArrangements returns false, which is kResultOk, for too many buses"))
        GTEST_SKIP();
    struct Case { const char* what; int32 inputs, outputs; };
    const Case cases[] = { { "two inputs", 2, 1 }, { "two outputs", 1, 2 }, { "three of each", 3, 3 } };
    for (const auto& c : cases)
    {
        // The arrays are as long as the counts passed, so the plug-in may read every entry it is
        // told about.
        std::vector<Vst::SpeakerArrangement> in (static_cast<size_t> (c.inputs), SpeakerArr::kStereo);
        std::vector<Vst::SpeakerArrangement> out (static_cast<size_t> (c.outputs), SpeakerArr::kStereo);
        EXPECT_NE (plugin->processor->setBusArrangements (in.data(), c.inputs, out.data(), c.outputs), kResultOk) << c.what;
    }
}

TEST_P (Vst3AtRate, MonoInputReachesBothOutputs)
{
    Vst::SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo;
    ASSERT_EQ (plugin->processor->setBusArrangements (&mono, 1, &stereo, 1), kResultOk);
    constexpr int blockSize = 512;
    start (blockSize);
    AudioIo io (1, 2, blockSize);

    // Fully dry: the mono input is copied to both output channels unchanged.
    auto changes = owned (new ParameterChanges());
    changes->add (param ("Mix"), 0, 0.0);
    // Gives the dry setting 0.1 s to settle, which is 10 blocks of 512 at 48000 Hz. Only the block
    // after that is compared exactly.
    ASSERT_TRUE (run (io, blockSize, blocksFor (0.1, blockSize), testTone, changes));
    io.fillInput (testTone, blockSize);
    ASSERT_EQ (io.process (*plugin->processor, blockSize), kResultOk);
    EXPECT_TRUE (outputEqualsInput (io, blockSize));
}

//==============================================================================
// Sample sizes, set-up, activation

TEST_P (Vst3AtRate, Processes32BitSamplesOnly)
{
    struct Case { int32 sampleSize; tresult canProcess; tresult setup; };
    // Double precision is left to the framework's default, which is off.
    const Case cases[] = { { Vst::kSample32, kResultTrue, kResultOk }, { Vst::kSample64, kResultFalse, kResultFalse } };
    // Asking and setting up are tested together, so a size the plug-in declines cannot be slipped
    // in through setupProcessing. The component stays inactive, which lets the set-up be repeated.
    for (const auto& c : cases)
    {
        EXPECT_EQ (plugin->processor->canProcessSampleSize (c.sampleSize), c.canProcess) << c.sampleSize;
        EXPECT_EQ (setup (512, Vst::kRealtime, c.sampleSize), c.setup) << c.sampleSize;
    }
}

TEST_P (Vst3AtRate, SetsUpAndProcessesAtSeveralMaximumBlockSizesAndModes)
{
    struct Case { int maxBlock; int32 mode; };
    // Each of the three process modes occurs, with maximum sizes from a single sample to 8192.
    const Case cases[] = { { 1, Vst::kRealtime }, { 32, Vst::kRealtime }, { 64, Vst::kPrefetch }, { 512, Vst::kRealtime },
                           { 1024, Vst::kOffline }, { 4096, Vst::kRealtime }, { 8192, Vst::kOffline } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("max block " + std::to_string (c.maxBlock) + ", mode " + std::to_string (c.mode));
        start (c.maxBlock, c.mode);
        AudioIo io (2, 2, c.maxBlock);
        EXPECT_TRUE (run (io, c.maxBlock, 3, testTone));
        // Blocks may be smaller than the announced maximum, so single samples follow the full
        // blocks on the same buffers.
        EXPECT_TRUE (run (io, 1, 2, testTone));
        // The bound of 4.0 is eight times the test tone's peak of 0.5. It catches runaway output
        // and does not judge the level.
        EXPECT_LT (peakOf (io, 1), 4.0f);
        stop();
    }
}

TEST_P (Vst3AtRate, SuspendsAndResumesRepeatedly)
{
    constexpr int largest = 512;
    // One buffer of 512 serves both block sizes. In cycles with blocks of 128 the other 384
    // samples hold sentinels and reveal a plug-in that still works with the earlier maximum.
    AudioIo io (2, 2, largest);
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        // Set-up may change between activations.
        const int maxBlock = cycle % 2 == 0 ? largest : largest / 4;
        ASSERT_EQ (setup (maxBlock), kResultOk);
        ASSERT_EQ (plugin->component->setActive (true), kResultOk);
        // Processing is switched off and on three times within one activation, without a new
        // set-up in between.
        for (int resume = 0; resume < 3; ++resume)
        {
            ASSERT_EQ (plugin->processor->setProcessing (true), kResultOk);
            EXPECT_TRUE (run (io, maxBlock, 4, testTone));
            // A lower bound on the level, so that a resumed instance which stays mute does not
            // pass.
            EXPECT_GT (rmsOf (io, maxBlock), 0.01);
            ASSERT_EQ (plugin->processor->setProcessing (false), kResultOk);
        }
        ASSERT_EQ (plugin->component->setActive (false), kResultOk);
    }
    // Deactivating an inactive component is harmless.
    EXPECT_EQ (plugin->component->setActive (false), kResultOk);
}

//==============================================================================
// Processing

TEST_P (Vst3AtRate, SilenceInGivesSilenceOutOnEveryEngine)
{
    constexpr int blockSize = 512;
    start (blockSize);
    AudioIo io (2, 2, blockSize);
    for (int engine = 0; engine < engineCount; ++engine)
    {
        SCOPED_TRACE (plugin->paramText (param ("Engine"), engineValue (engine)));
        auto changes = owned (new ParameterChanges());
        changes->add (param ("Engine"), 0, engineValue (engine));
        // Gathered over all blocks of the engine, including the one in which it was switched in,
        // so a click at the change counts as well.
        float peak = 0.0f;
        for (int b = 0; b < blocksFor (0.5, blockSize); ++b)
        {
            io.fillInput (silence, blockSize);
            // The flags 0x3 set bits 0 and 1, declaring both input channels silent; the buffers
            // really contain zeros, as the flag promises.
            ASSERT_EQ (io.process (*plugin->processor, blockSize, b == 0 ? changes.get() : nullptr, nullptr, nullptr, 0x3), kResultOk);
            ASSERT_TRUE (blockIsWritten (io, blockSize));
            peak = std::max (peak, peakOf (io, blockSize));
            // A channel flagged silent must be silent.
            for (size_t c = 0; c < 2; ++c)
            {
                // Bit c belongs to channel c. The check goes one way: a silent channel need not be
                // flagged, but a flagged one has to be all zeros, because a host may skip it.
                const bool flagged = (io.outputSilenceFlags() & (uint64 (1) << c)) != 0;
                const auto& channel = io.out[c];
                EXPECT_TRUE (! flagged || std::all_of (channel.begin(), channel.begin() + blockSize, [] (float v) { return v == 0.0f; }))
                    << "channel " << c << " flagged silent but is not";
            }
        }
        // 1.0e-4 is 80 dB below full scale.
        EXPECT_LE (peak, 1.0e-4f);
    }
}

TEST_P (Vst3AtRate, ProcessesAudioOnEveryEngineWithBoundedOutput)
{
    constexpr int blockSize = 512;
    start (blockSize);
    AudioIo io (2, 2, blockSize);
    for (int engine = 0; engine < engineCount; ++engine)
    {
        SCOPED_TRACE (plugin->paramText (param ("Engine"), engineValue (engine)));
        auto changes = owned (new ParameterChanges());
        // The engine is switched while audio runs, so the transition from the engine before is
        // processed and checked as well.
        changes->add (param ("Engine"), 0, engineValue (engine));
        ASSERT_TRUE (run (io, blockSize, blocksFor (0.5, blockSize), testTone, changes));
        // Peak and level are taken from the last block, half a second after the switch. The lower
        // bound below rules out an engine that outputs next to nothing.
        EXPECT_LT (peakOf (io, blockSize), 4.0f);
        EXPECT_GT (rmsOf (io, blockSize), 0.01);
    }
}

TEST_P (Vst3AtRate, ProcessesVaryingBlockSizesUpToTheMaximum)
{
    constexpr int maxBlock = 1024;
    start (maxBlock);
    AudioIo io (2, 2, maxBlock);
    // Blocks of 0 sit between real ones. For them blockIsWritten demands that the whole buffer
    // still holds the sentinel, and the tone then continues without a gap because the position
    // does not advance.
    const int sizes[] = { 1, 2, 3, 0, 5, 17, 64, 127, 128, 1, 0, 255, 256, 511, 512, 1023, 1024, 0, 1, 1024, 333, 1 };
    for (const int n : sizes)
    {
        SCOPED_TRACE ("block of " + std::to_string (n));
        io.fillInput (testTone, n);
        auto outChanges = owned (new ParameterChanges());
        ASSERT_EQ (io.process (*plugin->processor, n, nullptr, outChanges), kResultOk);
        EXPECT_TRUE (blockIsWritten (io, n));
        EXPECT_TRUE (outputChangesAreSane (*outChanges, *plugin, n));
        EXPECT_LT (peakOf (io, n), 4.0f);
    }
}

TEST_P (Vst3AtRate, OutputDoesNotDependOnHowTheHostSplitsBlocks)
{
    constexpr int maxBlock = 1024;
    const std::vector<int> even { 512 };
    // The sizes add up to 3047 samples and then repeat, so block boundaries keep falling at places
    // where the even split has none.
    const std::vector<int> uneven { 1, 7, 0, 64, 1024, 333, 2, 0, 512, 100, 1000, 3, 1 };
    const int frames = static_cast<int> (0.5 * rate());
    for (int engine = 0; engine < engineCount; ++engine)
    {
        SCOPED_TRACE (plugin->paramText (param ("Engine"), engineValue (engine)));
        std::vector<std::vector<float>> renderings;
        for (const auto* sizes : { &even, &uneven })
        {
            // Each split gets a new instance, so the second rendering cannot inherit delay lines
            // or modulation phases from the first.
            auto instance = makePlugin();
            ASSERT_NE (instance, nullptr);
            // The ID is looked up on the fixture's instance and used on this one; both come from
            // the same class. The engine is set before activation, so no change point falls into
            // the audio.
            instance->controller->setParamNormalized (param ("Engine"), engineValue (engine));
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, rate() };
            ASSERT_EQ (instance->processor->setupProcessing (setup), kResultOk);
            ASSERT_EQ (instance->component->setActive (true), kResultOk);
            ASSERT_EQ (instance->processor->setProcessing (true), kResultOk);
            renderings.push_back (render (*instance, *sizes, frames));
            instance->processor->setProcessing (false);
            instance->component->setActive (false);
        }
        // Bit-identical results are demanded, so anything the plug-in updates once per host block,
        // and not at fixed sample positions, shows up here.
        EXPECT_TRUE (sameSamples (renderings[0], renderings[1]));
    }
}

TEST_P (Vst3AtRate, RendersTheSameAfterEachReactivation)
{
    constexpr int blockSize = 512;
    const int frames = static_cast<int> (0.5 * rate());
    for (int engine = 0; engine < engineCount; ++engine)
    {
        SCOPED_TRACE (plugin->paramText (param ("Engine"), engineValue (engine)));
        // Set once per engine while the component is inactive; the three rounds below then differ
        // in nothing but the restart.
        plugin->controller->setParamNormalized (param ("Engine"), engineValue (engine));
        std::vector<float> first;
        for (int round = 0; round < 3; ++round)
        {
            // The same set-up each time; a restart must not carry old audio over.
            start (blockSize);
            // render creates new buffers whose position begins at 0, so each round feeds exactly
            // the same tone.
            auto rendering = render (*plugin, { blockSize }, frames);
            stop();
            // Round 0 is the reference for rounds 1 and 2.
            if (round == 0)
                first = rendering;
            else
                EXPECT_TRUE (sameSamples (first, rendering)) << "round " << round;
        }
    }
}

TEST_P (Vst3AtRate, FlushesParameterChangesWithoutAudio)
{
    constexpr int blockSize = 512;
    start (blockSize);
    AudioIo io (2, 2, blockSize);
    // Some audio first, so that the flush reaches a plug-in in the middle of its work and not in
    // its initial state.
    ASSERT_TRUE (run (io, blockSize, 2, testTone));

    struct Case { const char* what; bool bypass; };
    const Case cases[] = { { "mix to 0 %", false }, { "bypass on", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto changes = owned (new ParameterChanges());
        // Mix at 0 and bypass on both have to end in an output equal to the input, which lets one
        // check serve both cases.
        changes->add (c.bypass ? bypassId() : param ("Mix"), 0, c.bypass ? 1.0 : 0.0);
        auto outChanges = owned (new ParameterChanges());
        ASSERT_EQ (io.flush (*plugin->processor, changes, outChanges), kResultOk);
        EXPECT_TRUE (outputChangesAreSane (*outChanges, *plugin, 0));

        // The flushed change is in force from the next block (after the mix ramp).
        ASSERT_TRUE (run (io, blockSize, blocksFor (0.1, blockSize), testTone));
        io.fillInput (testTone, blockSize);
        ASSERT_EQ (io.process (*plugin->processor, blockSize), kResultOk);
        EXPECT_TRUE (outputEqualsInput (io, blockSize));

        // Undo it for the next case.
        auto undo = owned (new ParameterChanges());
        // The mix goes back to 0.5, where it was before, and the bypass to off. Otherwise the
        // second case would pass on account of the first.
        undo->add (c.bypass ? bypassId() : param ("Mix"), 0, c.bypass ? 0.0 : 0.5);
        ASSERT_EQ (io.flush (*plugin->processor, undo), kResultOk);
    }

    // A flush with nothing in it, and one with buses but no samples.
    EXPECT_EQ (io.flush (*plugin->processor, nullptr), kResultOk);
    // Here the buses are present but the block is empty, so the check below requires that not a
    // single output sample was touched.
    EXPECT_EQ (io.process (*plugin->processor, 0), kResultOk);
    EXPECT_TRUE (blockIsWritten (io, 0));
}

TEST_P (Vst3AtRate, AppliesParameterChangesAtAnySampleOffset)
{
    constexpr int blockSize = 256;
    start (blockSize);

    struct Point { At at; double value; };
    struct Case { const char* title; std::vector<Point> points; };
    // The points of each case are in rising offset order. Values stay in force from case to case;
    // the last row releases the bypass again, which leaves the effect working for the sweep that
    // follows.
    const Case cases[] = {
        { "Mix", { { At::first, 0.0 } } },
        { "Mix", { { At::middle, 1.0 } } },
        { "Engine", { { At::second, 3.0 / 9.0 } } },
        { "Engine", { { At::last, 7.0 / 9.0 } } },
        { "Chorus Rate", { { At::first, 0.0 }, { At::middle, 0.5 }, { At::last, 1.0 } } },
        { "Output", { { At::last, 0.25 } } },
        { "Width", { { At::second, 0.0 }, { At::last, 0.75 } } },
        { "EQ 2 Gain", { { At::middle, 0.9 } } },
        { "Freq Shift Amount", { { At::first, 0.8 } } },
        { "Bypass", { { At::second, 1.0 } } },
        { "Bypass", { { At::first, 1.0 }, { At::last, 0.0 } } },
    };

    for (const auto& c : cases)
    {
        std::string name = c.title;
        for (const auto& p : c.points)
            name += std::string (", ") + describe (p.at) + " -> " + std::to_string (p.value);
        SCOPED_TRACE (name);
        const auto id = param (c.title);
        const auto* info = plugin->info (id);
        ASSERT_NE (info, nullptr);

        auto changes = owned (new ParameterChanges());
        // In a block of 256 the three points of Chorus Rate land at offsets 0, 128 and 255.
        for (const auto& p : c.points)
            changes->add (id, offsetIn (p.at, blockSize), p.value);
        AudioIo io (2, 2, blockSize);
        ASSERT_TRUE (run (io, blockSize, 3, testTone, changes));
        EXPECT_LT (peakOf (io, blockSize), 4.0f);

        // The processor holds the block's last value.
        ASSERT_TRUE (plugin->syncControllerFromComponent());
        // The controller was not told of these points, so after the sync it shows what the
        // processor kept. Of several points the last one counts: a bypass set to 1 at the first
        // sample and 0 at the last has to read 0.
        EXPECT_TRUE (sameSetting (*info, plugin->controller->getParamNormalized (id), c.points.back().value))
            << "holds " << plugin->controller->getParamNormalized (id);
    }

    // Every parameter but the program change at once, at spread offsets.
    auto everything = owned (new ParameterChanges());
    // Remembers what was sent under each ID, for the comparison after the run.
    std::map<Vst::ParamID, double> sent;
    int k = 0;
    for (const auto& p : plugin->parameters)
        if ((p.info.flags & Vst::ParameterInfo::kIsProgramChange) == 0 && (p.info.flags & Vst::ParameterInfo::kIsBypass) == 0)
        {
            // Spreads the values over 0.00 to 1.00 in steps of 0.01: k = 1 gives 0.53 and k = 2
            // gives 106 % 101 = 5, so 0.05. The bypass is left out along with the program change,
            // which would replace other values that were sent.
            const double value = ((k * 53) % 101) / 100.0;
            // The offsets wrap around the block as well: k = 1 gives 37 and k = 7 gives 259 % 256
            // = 3.
            everything->add (p.info.id, (k * 37) % blockSize, value);
            sent[p.info.id] = value;
            // Counts only the parameters that are sent, so the pattern has no gaps where one is
            // left out.
            ++k;
        }
    AudioIo io (2, 2, blockSize);
    EXPECT_TRUE (run (io, blockSize, blocksFor (0.2, blockSize), testTone, everything));
    ASSERT_TRUE (plugin->syncControllerFromComponent());
    Mismatches mismatches;
    for (const auto& [id, value] : sent)
        if (! sameSetting (*plugin->info (id), plugin->controller->getParamNormalized (id), value))
            mismatches.add (toString (plugin->info (id)->title) + ": sent " + std::to_string (value) + ", holds "
                            + std::to_string (plugin->controller->getParamNormalized (id)));
    EXPECT_TRUE (mismatches.empty()) << mismatches.report();
}

TEST_P (Vst3AtRate, BypassPassesTheInputThroughUntilReleased)
{
    constexpr int blockSize = 512;
    start (blockSize);
    const auto bypass = bypassId();
    ASSERT_NE (bypass, Vst::kNoParamId);

    for (const At at : { At::first, At::middle, At::last })
    {
        SCOPED_TRACE (describe (at));
        AudioIo io (2, 2, blockSize);
        // Two blocks without bypass first, so that the switch happens while the effect is
        // sounding.
        ASSERT_TRUE (run (io, blockSize, 2, testTone));
        auto on = owned (new ParameterChanges());
        on->add (bypass, offsetIn (at, blockSize), 1.0);
        // This block is not compared with the input, since the samples ahead of the offset still
        // belong to the effect.
        ASSERT_TRUE (run (io, blockSize, 1, testTone, on));
        for (int b = 0; b < 3; ++b)
        {
            io.fillInput (testTone, blockSize);
            ASSERT_EQ (io.process (*plugin->processor, blockSize), kResultOk);
            EXPECT_TRUE (outputEqualsInput (io, blockSize)) << "block " << b << " after bypass";
        }

        auto off = owned (new ParameterChanges());
        off->add (bypass, offsetIn (at, blockSize), 0.0);
        ASSERT_TRUE (run (io, blockSize, blocksFor (0.1, blockSize), testTone, off));
        // Proves that the equality above came from the bypass: with it released, the same tone has
        // to come out changed.
        EXPECT_FALSE (outputEqualsInput (io, blockSize)) << "the effect is back at 50 % mix";
    }
}

TEST_P (Vst3AtRate, MixAtZeroGivesTheInputExactlyWhateverTheOffset)
{
    constexpr int blockSize = 256;
    start (blockSize);
    for (const At at : { At::first, At::second, At::middle, At::last })
    {
        SCOPED_TRACE (describe (at));
        AudioIo io (2, 2, blockSize);
        auto changes = owned (new ParameterChanges());
        changes->add (param ("Mix"), offsetIn (at, blockSize), 0.0);
        // The block with the change and those of the following 0.1 s are checked for validity
        // alone; equality is demanded once the mix has settled, wherever in the block the change
        // was.
        ASSERT_TRUE (run (io, blockSize, blocksFor (0.1, blockSize), testTone, changes));
        io.fillInput (testTone, blockSize);
        ASSERT_EQ (io.process (*plugin->processor, blockSize), kResultOk);
        EXPECT_TRUE (outputEqualsInput (io, blockSize));

        auto back = owned (new ParameterChanges());
        back->add (param ("Mix"), 0, 0.5);
        ASSERT_TRUE (run (io, blockSize, blocksFor (0.1, blockSize), testTone, back));
        // The counterpart of the check above. Without it, an instance that lets the input through
        // at every mix would pass.
        EXPECT_FALSE (outputEqualsInput (io, blockSize));
    }
}

TEST_P (Vst3AtRate, ChangesProgramFromTheProcessQueue)
{
    constexpr int blockSize = 256;
    start (blockSize);
    const auto program = programId();
    const auto engine = param ("Engine");
    ASSERT_NE (program, Vst::kNoParamId);
    FUnknownPtr<Vst::IUnitInfo> units (plugin->controller);
    ASSERT_NE (units, nullptr);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);

    struct Case { int32 program; At at; };
    // Covers both ends of the list: program 0 has the value 0.0 and program 151 the value 1.0.
    // Program 20 is 20 / 151, about 0.1325.
    const Case cases[] = { { 20, At::first }, { 45, At::middle }, { 151, At::last }, { 0, At::second }, { 100, At::middle } };
    for (const auto& c : cases)
    {
        Vst::String128 name {};
        ASSERT_EQ (units->getProgramName (list.id, c.program, name), kResultOk);
        const auto programName = toString (name);
        SCOPED_TRACE (programName + " at the " + describe (c.at));

        // A host plays the change back to the processor and keeps the controller in step with
        // it; what the processor reports back goes on to the controller.
        const double value = c.program / static_cast<double> (programCount - 1);
        auto changes = owned (new ParameterChanges());
        changes->add (program, offsetIn (c.at, blockSize), value);
        AudioIo io (2, 2, blockSize);
        // Taken before the change, to decide later whether this program brings a different engine.
        const auto engineBefore = plugin->paramText (engine, plugin->controller->getParamNormalized (engine));
        bool engineReported = false;
        // The report of the engine may come in a later block than the change, so it is collected
        // over three blocks.
        for (int b = 0; b < 3; ++b)
        {
            io.fillInput (testTone, blockSize);
            auto outChanges = owned (new ParameterChanges());
            ASSERT_EQ (io.process (*plugin->processor, blockSize, b == 0 ? changes.get() : nullptr, outChanges), kResultOk);
            ASSERT_TRUE (blockIsWritten (io, blockSize));
            ASSERT_TRUE (outputChangesAreSane (*outChanges, *plugin, blockSize));
            for (const auto& point : outChanges->allPoints())
                engineReported = engineReported || point.id == engine;
            // Relayed for each block before the controller gets the program value below, so the
            // controller hears of the processor's own changes as in a running host.
            plugin->relayToController (*outChanges);
            if (b == 0)
                plugin->controller->setParamNormalized (program, value);
        }
        EXPECT_NEAR (plugin->controller->getParamNormalized (program), c.program / static_cast<double> (programCount - 1), 1.0e-9);
        const auto engineName = plugin->paramText (engine, plugin->controller->getParamNormalized (engine));
        // A program name begins with the name of its engine and a slash, so this prefix shows that
        // the program's settings were loaded and not just its number.
        EXPECT_EQ (programName.rfind (engineName + " / ", 0), 0u) << "engine now " << engineName;
        // A report is required only if the engine really changed; between two programs of the same
        // engine there is nothing to tell the host.
        if (engineName != engineBefore)
        {
            EXPECT_TRUE (engineReported) << "the processor reports the changed engine to the host";
        }

        // The component's own state says the same.
        ASSERT_TRUE (plugin->syncControllerFromComponent());
        // The sync replaced the controller's values with those from the component's state, so the
        // same two checks now test the processor's side.
        EXPECT_NEAR (plugin->controller->getParamNormalized (program), c.program / static_cast<double> (programCount - 1), 1.0e-9);
        EXPECT_EQ (plugin->paramText (engine, plugin->controller->getParamNormalized (engine)), engineName);
    }
}

TEST_P (Vst3AtRate, TakesAProcessContextOrNone)
{
    constexpr int blockSize = 512;
    start (blockSize);
    FUnknownPtr<Vst::IProcessContextRequirements> requirements (plugin->component);
    ASSERT_NE (requirements, nullptr);
    // Tempo sync needs the host tempo.
    EXPECT_NE (requirements->getProcessContextRequirements() & Vst::IProcessContextRequirements::kNeedTempo, 0u);

    struct Case { const char* what; bool context; uint32 state; double tempo; };
    // Covers a missing context, a transport that stands still, an extreme tempo, and a context
    // whose tempo is not marked valid.
    const Case cases[] = { { "no context", false, 0, 0.0 },
                           { "stopped at 120 BPM", true, Vst::ProcessContext::kTempoValid, 120.0 },
                           { "playing at 999 BPM", true, Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid, 999.0 },
                           { "playing without a tempo", true, Vst::ProcessContext::kPlaying, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AudioIo io (2, 2, blockSize);
        Vst::ProcessContext context {};
        context.sampleRate = rate();
        context.state = c.state;
        // In the last case the tempo is 0 and its valid flag is off; a plug-in that used the field
        // without looking at the flag would be working with 0 BPM.
        context.tempo = c.tempo;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        auto sync = owned (new ParameterChanges());
        sync->add (param ("Sync"), 0, 1.0);
        for (int b = 0; b < 4; ++b)
        {
            io.fillInput (testTone, blockSize);
            // Set again for each block before processing, because process moves the position
            // forward by the block length.
            context.projectTimeSamples = io.framesProcessed();
            context.continousTimeSamples = io.framesProcessed();
            // Without a context a null pointer is passed, although the structure above is filled
            // in either way.
            ASSERT_EQ (io.process (*plugin->processor, blockSize, b == 0 ? sync.get() : nullptr, nullptr, c.context ? &context : nullptr), kResultOk);
            ASSERT_TRUE (blockIsWritten (io, blockSize));
            EXPECT_LT (peakOf (io, blockSize), 4.0f);
        }
    }
}

TEST_P (Vst3AtRate, SyncedModulationFollowsTheTempoInTheProcessContext)
{
    // The tremolo on a steady input shows its rate directly; synced to "1/4" it runs at BPM / 60 Hz.
    constexpr int blockSize = 512;
    struct Case { const char* what; bool context; uint32 state; double tempo; double expectedHz; };
    // The rate is the tempo divided by 60: 999 BPM gives 16.65 Hz and 60 BPM gives 1 Hz. Without a
    // valid tempo 120 BPM applies, so the unflagged 300 has to give 2 Hz and not 5.
    const Case cases[] = {
        { "no context: 120 BPM", false, 0, 0.0, 2.0 },
        { "playing at 999 BPM", true, Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid, 999.0, 16.65 },
        { "stopped at 60 BPM", true, Vst::ProcessContext::kTempoValid, 60.0, 1.0 },
        { "a tempo not flagged valid", true, Vst::ProcessContext::kPlaying, 300.0, 2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = makePlugin();
        ASSERT_NE (instance, nullptr);
        // Given as display texts, so the controller converts them and the test needs no knowledge
        // of the value ranges.
        const struct { const char* title; const char* text; } settings[] = {
            { "Engine", "Tremolo" }, { "Sync", "On" }, { "Note", "1/4" }, { "Mix", "100" }, { "Tremolo Depth", "60" } };
        for (const auto& s : settings)
        {
            const auto id = instance->findByTitle (s.title);
            ASSERT_TRUE (id.has_value()) << s.title;
            const auto value = instance->paramValueOf (*id, s.text);
            ASSERT_TRUE (value.has_value()) << s.title;
            instance->controller->setParamNormalized (*id, *value);
            // Read back as text, because a text taken for a neighbouring choice would otherwise
            // lead to a wrong rate with no hint of the cause.
            ASSERT_EQ (instance->paramText (*id, instance->controller->getParamNormalized (*id)), s.text) << s.title;
        }
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, rate() };
        ASSERT_EQ (instance->processor->setupProcessing (setup), kResultOk);
        ASSERT_EQ (instance->component->setActive (true), kResultOk);
        ASSERT_EQ (instance->processor->setProcessing (true), kResultOk);

        Vst::ProcessContext context {};
        context.sampleRate = rate();
        context.state = c.state;
        context.tempo = c.tempo;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        AudioIo io (2, 2, blockSize);
        std::vector<float> left;
        // Renders 2.5 s and measures the last 2 s, which leaves the first half second for
        // settling.
        const int blocks = blocksFor (2.5, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            // The input is constant, so every variation of the output level comes from the
            // modulation.
            io.fillInput ([] (int, int64) { return 0.5f; }, blockSize);
            context.projectTimeSamples = io.framesProcessed();
            context.continousTimeSamples = io.framesProcessed();
            ASSERT_EQ (io.process (*instance->processor, blockSize, nullptr, nullptr, c.context ? &context : nullptr), kResultOk);
            ASSERT_TRUE (blockIsWritten (io, blockSize));
            left.insert (left.end(), io.out[0].begin(), io.out[0].begin() + blockSize);
        }
        instance->processor->setProcessing (false);
        instance->component->setActive (false);

        // Cycles counted as upward crossings of the middle level over the last two seconds.
        const auto from = left.end() - static_cast<long> (2.0 * rate());
        const auto [low, high] = std::minmax_element (from, left.end());
        // Without a clear swing the middle level means nothing, and tiny ripples would be counted
        // as cycles.
        ASSERT_GT (*high - *low, 0.05f) << "no modulation";
        const float middle = 0.5f * (*low + *high);
        // Each cycle crosses the middle upwards once, so two seconds at 2 Hz give 4 crossings.
        int crossings = 0;
        for (auto it = from + 1; it != left.end(); ++it)
            crossings += (*(it - 1) < middle && *it >= middle) ? 1 : 0;
        // The 0.5 Hz allows for one crossing more or less at the edges of the 2 s window. For 2 Hz
        // the margin is 0.7, so 3 to 5 crossings pass, while a rate of 5 Hz would give 10.
        EXPECT_NEAR (crossings / 2.0, c.expectedHz, 0.1 * c.expectedHz + 0.5) << crossings << " crossings in 2 s";
    }
}

//==============================================================================
// Latency and tail

TEST_P (Vst3AtRate, ReportsNoLatencyAndATailThatFollowsTheEngine)
{
    constexpr int blockSize = 512;
    // Set up but not activated: a host may ask for latency and tail before it starts processing.
    ASSERT_EQ (setup (blockSize), kResultOk);
    EXPECT_EQ (plugin->processor->getLatencySamples(), 0u);

    const auto engine = param ("Engine");
    const auto feedback = param ("Freq Shift Feedback");
    const auto delay = param ("Freq Shift Delay");
    struct Case { int engine; const char* feedback; const char* delay; };
    // The rows with engine 7 vary feedback and delay. The one with engine 9 keeps high values
    // there, which must not lengthen the tail of another engine.
    const Case cases[] = { { 0, "0", "0" },  { 7, "0", "0" },    { 7, "90", "100" }, { 7, "50", "20" },
                           { 7, "95", "500" }, { 9, "90", "100" }, { 4, "0", "0" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.engine) + " " + c.feedback + " % " + c.delay + " ms");
        const auto feedbackValue = plugin->paramValueOf (feedback, c.feedback);
        const auto delayValue = plugin->paramValueOf (delay, c.delay);
        ASSERT_TRUE (feedbackValue && delayValue);
        plugin->controller->setParamNormalized (engine, engineValue (c.engine));
        plugin->controller->setParamNormalized (feedback, *feedbackValue);
        plugin->controller->setParamNormalized (delay, *delayValue);

        // The plain values as the plug-in shows them.
        const double fb = std::atof (plugin->paramText (feedback, *feedbackValue).c_str()) / 100.0;
        const double delayText = std::atof (plugin->paramText (delay, *delayValue).c_str());
        // The tail expected of every engine but 7, whatever feedback and delay say.
        double seconds = 0.25;
        if (c.engine == 7)
        {
            // Delays below 5 ms count as 5 ms, so a delay of 0 still gives a defined tail.
            const double d = std::max (delayText, 5.0) / 1000.0;
            // The number of trips through the feedback until the level has fallen to 0.001, which
            // is -60 dB. For 90 % that is about 65.6 trips. Up to 1 % one trip is assumed, which
            // also avoids the logarithm of 0.
            const double passes = fb > 0.01 ? std::log (0.001) / std::log (fb) : 1.0;
            // With 90 % and 100 ms this is 0.1 * 66.6 + 0.1, about 6.76 s. With 95 % and 500 ms it
            // would be almost 68 s, so the limit of 30 s applies.
            seconds = std::min (d * (passes + 1.0) + 0.1, 30.0);
        }
        const double expected = seconds * rate();
        const auto tail = plugin->processor->getTailSamples();
        EXPECT_NE (tail, Vst::kInfiniteTail);
        // Allows two samples for rounding plus a relative part: for 30 s at 48000 Hz, or 1440000
        // samples, that is 2 + 14.4 samples.
        EXPECT_NEAR (static_cast<double> (tail), expected, 2.0 + 1.0e-5 * expected) << seconds << " s";
        EXPECT_EQ (plugin->processor->getLatencySamples(), 0u);
    }
}

TEST_P (Vst3AtRate, OutputDiesAwayWithinTheReportedTail)
{
    // Hosts stop processing once the tail has passed, so anything later would be cut off.
    constexpr int blockSize = 512;
    constexpr float inputPeak = 0.5f;
    // 60 dB below the input peak is 0.0005, the same ratio of 0.001 that the expected tail of
    // engine 7 is based on.
    constexpr float sixtyDbDown = inputPeak * 0.001f;
    struct Case { int engine; const char* feedback; const char* delay; };
    std::vector<Case> cases;
    // Every engine once without feedback; the two rows added after the loop give engine 7 a longer
    // tail.
    for (int e = 0; e < engineCount; ++e)
        cases.push_back ({ e, "0", "0" });
    cases.push_back ({ 7, "90", "100" });
    cases.push_back ({ 7, "50", "20" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (plugin->paramText (param ("Engine"), engineValue (c.engine)) + ", feedback " + c.feedback + " %, delay " + c.delay + " ms");
        // All three values are set while the component is inactive, so the tail read after start
        // belongs to them.
        plugin->controller->setParamNormalized (param ("Engine"), engineValue (c.engine));
        plugin->controller->setParamNormalized (param ("Freq Shift Feedback"), plugin->paramValueOf (param ("Freq Shift Feedback"), c.feedback).value_or (0.0));
        plugin->controller->setParamNormalized (param ("Freq Shift Delay"), plugin->paramValueOf (param ("Freq Shift Delay"), c.delay).value_or (0.0));
        start (blockSize);
        const int64 tail = plugin->processor->getTailSamples();
        AudioIo io (2, 2, blockSize);
        ASSERT_TRUE (run (io, blockSize, blocksFor (0.5, blockSize), testTone));

        // Counts samples from the beginning of the silence; -1 means the output was already below
        // the threshold from the first one.
        int64 lastLoud = -1;
        // Listens half a second longer than the tail, since output after its end is what the test
        // looks for. At 48000 Hz a tail of 12000 samples gives 36000 / 512, rounded down to 70,
        // plus 1, so 71 blocks.
        const int silentBlocks = static_cast<int> ((tail + static_cast<int64> (0.5 * rate())) / blockSize) + 1;
        for (int b = 0; b < silentBlocks; ++b)
        {
            io.fillInput (silence, blockSize);
            ASSERT_EQ (io.process (*plugin->processor, blockSize), kResultOk);
            for (const auto& channel : io.out)
                for (int i = 0; i < blockSize; ++i)
                    if (std::abs (channel[static_cast<size_t> (i)]) > sixtyDbDown)
                        lastLoud = std::max (lastLoud, static_cast<int64> (b) * blockSize + i);
        }
        // A tail of N samples covers the indices 0 to N - 1, so the last loud one has to be
        // smaller than N.
        EXPECT_LT (lastLoud, tail) << "still above -60 dB at " << lastLoud / rate() << " s; tail " << tail / rate() << " s";
        stop();
    }
}

//==============================================================================
// Edit controller: parameters

TEST_P (Vst3AtRate, ListsEveryParameterWithSaneInfo)
{
    ASSERT_EQ (setup (512), kResultOk);
    ASSERT_EQ (plugin->controller->getParameterCount(), hostParameterCount);
    // The instance's list leaves out indices the controller refused, so an equal count proves that
    // each index gave its info.
    ASSERT_EQ (static_cast<int32> (plugin->parameters.size()), hostParameterCount);

    std::set<Vst::ParamID> ids;
    std::set<std::string> titles;
    int bypassCount = 0, programChangeCount = 0;
    for (const auto& p : plugin->parameters)
    {
        const auto& info = p.info;
        const auto title = toString (info.title);
        SCOPED_TRACE (std::to_string (p.index) + " " + title);
        EXPECT_FALSE (title.empty());
        EXPECT_FALSE (toString (info.shortTitle).empty());
        // insert reports false in second if the value was already there, which shows a repeated ID
        // at the parameter that repeats it.
        EXPECT_TRUE (ids.insert (info.id).second) << "ID " << info.id << " repeated";
        EXPECT_TRUE (titles.insert (title).second) << "title repeated";
        EXPECT_NE (info.id, Vst::kNoParamId);
        EXPECT_GE (info.stepCount, 0);
        EXPECT_GE (info.defaultNormalizedValue, 0.0);
        EXPECT_LE (info.defaultNormalizedValue, 1.0);
        EXPECT_EQ (info.unitId, Vst::kRootUnitId);
        const bool readOnly = (info.flags & Vst::ParameterInfo::kIsReadOnly) != 0;
        const bool automatable = (info.flags & Vst::ParameterInfo::kCanAutomate) != 0;
        EXPECT_FALSE (readOnly && automatable) << "read-only parameters cannot be automated";
        // Stricter than the line above: each parameter has to be automatable, which leaves no
        // read-only ones in this plug-in.
        EXPECT_TRUE (automatable);
        EXPECT_EQ (info.flags & Vst::ParameterInfo::kIsHidden, 0);
        // A fresh instance sits at its defaults.
        EXPECT_NEAR (plugin->controller->getParamNormalized (info.id), info.defaultNormalizedValue, 1.0e-6);

        if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
        {
            ++bypassCount;
            EXPECT_EQ (title, "Bypass");
            // One step means two states, off and on.
            EXPECT_EQ (info.stepCount, 1);
            EXPECT_EQ (info.defaultNormalizedValue, 0.0);
        }
        if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
        {
            ++programChangeCount;
            EXPECT_EQ (title, "Program");
            // Steps are the gaps between values: 152 programs have 151.
            EXPECT_EQ (info.stepCount, programCount - 1);
        }
    }
    EXPECT_EQ (bypassCount, 1);
    EXPECT_EQ (programChangeCount, 1);
    // The engine comes first in the controller's order, ahead of the parameters the framework
    // adds.
    EXPECT_EQ (toString (plugin->parameters.front().info.title), "Engine");
    EXPECT_EQ (plugin->parameters.front().info.stepCount, engineCount - 1);
}

TEST_P (Vst3AtRate, RefusesParameterIndicesAndIdsItDoesNotHave)
{
    if (knownFrameworkFault ("the SDK's getParameterInfo throws std::out_of_range for an unknown index"))
        GTEST_SKIP();
    ASSERT_EQ (setup (512), kResultOk);
    // An exception must not cross the VST3 interface: hosts do not expect one.
    const auto call = [] (const char* what, auto&& f) {
        tresult result = kResultOk;
        try
        {
            result = f();
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << what << " threw " << e.what();
            return;
        }
        // The particular error code is left open; all that matters is that the call does not claim
        // success.
        EXPECT_NE (result, kResultOk) << what;
    };

    // Tries one below the range, the first index past the end, 114, and one far beyond it, 214.
    for (const int32 index : { -1, hostParameterCount, hostParameterCount + 100 })
    {
        Vst::ParameterInfo info {};
        call (("getParameterInfo (" + std::to_string (index) + ")").c_str(),
              [&] { return plugin->controller->getParameterInfo (index, info); });
    }

    std::set<Vst::ParamID> known;
    for (const auto& p : plugin->parameters)
        known.insert (p.info.id);
    // Starts at an arbitrary number and counts up to the first one not in use, so the test does
    // not depend on how IDs are assigned.
    Vst::ParamID unknown = 12345;
    while (known.count (unknown) != 0)
        ++unknown;
    Vst::String128 text {};
    auto typed = toUtf16 ("50");
    Vst::ParamValue value = 0.0;
    call ("getParamStringByValue of an unknown ID", [&] { return plugin->controller->getParamStringByValue (unknown, 0.5, text); });
    call ("getParamValueByString of an unknown ID",
          [&] { return plugin->controller->getParamValueByString (unknown, reinterpret_cast<Vst::TChar*> (typed.data()), value); });
    call ("setParamNormalized of an unknown ID", [&] { return plugin->controller->setParamNormalized (unknown, 0.5); });

    // A change for an unknown ID in the process queue is ignored.
    start (256);
    // Comparing the saved bytes covers all stored values at once, so a change that landed on the
    // wrong parameter is noticed too.
    const auto before = plugin->componentState();
    auto changes = owned (new ParameterChanges());
    changes->add (unknown, 0, 0.5);
    AudioIo io (2, 2, 256);
    EXPECT_TRUE (run (io, 256, 2, testTone, changes));
    EXPECT_EQ (plugin->componentState(), before);
}

TEST_P (Vst3AtRate, ParameterTextsRoundTrip)
{
    ASSERT_EQ (setup (512), kResultOk);
    Mismatches mismatches;
    for (const auto& p : plugin->parameters)
    {
        const auto& info = p.info;
        const auto title = toString (info.title);
        // Tests the default first, then each step of a stepped parameter or 21 evenly spaced
        // points, 0.00 to 1.00 by 0.05, of a continuous one.
        std::vector<double> values { info.defaultNormalizedValue };
        if (info.stepCount > 0)
            for (int32 s = 0; s <= info.stepCount; ++s)
                values.push_back (s / static_cast<double> (info.stepCount));
        else
            for (int k = 0; k <= 20; ++k)
                values.push_back (k / 20.0);

        for (const double v : values)
        {
            const auto text = plugin->paramText (info.id, v);
            if (text.empty() || text == "<failed>")
            {
                mismatches.add (title + " @" + std::to_string (v) + ": no text");
                // Without a text, or below without a parsed value, the remaining comparisons have
                // nothing to work on, so the next value follows.
                continue;
            }
            const auto back = plugin->paramValueOf (info.id, text);
            if (! back)
            {
                mismatches.add (title + " \"" + text + "\": not parsed");
                continue;
            }
            if (*back < 0.0 || *back > 1.0)
                mismatches.add (title + " \"" + text + "\" parsed out of 0..1: " + std::to_string (*back));
            // The round trip is judged by the text and not by the number, since a text with few
            // decimals cannot give back the exact value it was made from.
            const auto again = plugin->paramText (info.id, *back);
            if (! showSameValue (again, text))
                mismatches.add (title + " \"" + text + "\" -> " + std::to_string (*back) + " -> \"" + again + "\"");
            // The framework hands values over as float.
            if (info.stepCount > 0 && std::abs (*back - v) > 1.0e-6)
                mismatches.add (title + " step \"" + text + "\": " + std::to_string (v) + " -> " + std::to_string (*back));
        }
    }
    EXPECT_TRUE (mismatches.empty()) << mismatches.report();
}

TEST_P (Vst3AtRate, ConvertsBetweenNormalizedAndPlainWithinRange)
{
    ASSERT_EQ (setup (512), kResultOk);
    Mismatches mismatches;
    for (const auto& p : plugin->parameters)
    {
        const auto& info = p.info;
        const auto title = toString (info.title);
        // A stepped parameter is tested exactly on its steps. Values in between would be pulled to
        // a step on the way to plain and fail the comparison without reason.
        const int points = info.stepCount > 0 ? info.stepCount : 20;
        for (int k = 0; k <= points; ++k)
        {
            const double v = k / static_cast<double> (points);
            const double plain = plugin->controller->normalizedParamToPlain (info.id, v);
            const double back = plugin->controller->plainParamToNormalized (info.id, plain);
            if (! std::isfinite (plain))
                mismatches.add (title + ": plain of " + std::to_string (v) + " not finite");
            // Negated so that a NaN, which satisfies neither comparison, is reported as well.
            if (! (back >= 0.0 && back <= 1.0))
                mismatches.add (title + ": normalized of plain " + std::to_string (plain) + " out of 0..1: " + std::to_string (back));
            if (std::abs (back - v) > 1.0e-6)
                mismatches.add (title + ": " + std::to_string (v) + " -> " + std::to_string (plain) + " -> " + std::to_string (back));
        }
    }
    EXPECT_TRUE (mismatches.empty()) << mismatches.report();

    // The program change counts programs in plain terms.
    const auto program = programId();
    // The top of the range is the index of the last program, 151; 10 / 151 has to give program 10.
    EXPECT_DOUBLE_EQ (plugin->controller->normalizedParamToPlain (program, 1.0), programCount - 1);
    EXPECT_DOUBLE_EQ (plugin->controller->normalizedParamToPlain (program, 10.0 / (programCount - 1)), 10.0);
}

TEST_P (Vst3AtRate, KeepsNormalizedValuesSetByTheHostWithinRange)
{
    ASSERT_EQ (setup (512), kResultOk);
    const auto program = programId();
    Mismatches mismatches;
    struct Case { double set, expected; };
    // Values outside 0..1 have to be limited to the nearer end. The 0.3 has to read back as 0.3
    // even for stepped parameters, so the controller must not snap what the host sets.
    const Case cases[] = { { 0.0, 0.0 }, { 0.3, 0.3 }, { 1.0, 1.0 }, { -0.5, 0.0 }, { 1.5, 1.0 } };
    for (const auto& p : plugin->parameters)
    {
        // The program change is left out here; the program tests set it to exact steps of i / 151.
        if (p.info.id == program)
            continue;
        for (const auto& c : cases)
        {
            plugin->controller->setParamNormalized (p.info.id, c.set);
            const double now = plugin->controller->getParamNormalized (p.info.id);
            if (std::abs (now - c.expected) > 1.0e-9)
                mismatches.add (toString (p.info.title) + ": set " + std::to_string (c.set) + ", reads " + std::to_string (now));
        }
    }
    EXPECT_TRUE (mismatches.empty()) << mismatches.report();
}

//==============================================================================
// Programs

TEST_P (Vst3AtRate, ListsTheFactoryProgramsByName)
{
    ASSERT_EQ (setup (512), kResultOk);
    const auto program = programId();
    const auto engine = param ("Engine");
    // The names come from the Engine parameter's own texts, so the prefixes of the program names
    // are checked against what the plug-in shows.
    std::vector<std::string> engineNames;
    for (int e = 0; e < engineCount; ++e)
        engineNames.push_back (plugin->paramText (engine, engineValue (e)));

    // Hosts may ask either object for the programs, so both have to offer IUnitInfo and pass the
    // same checks.
    FUnknownPtr<Vst::IUnitInfo> controllerUnits (plugin->controller);
    FUnknownPtr<Vst::IUnitInfo> componentUnits (plugin->component);
    struct Source { const char* what; Vst::IUnitInfo* units; };
    // These are uncounted pointers; the two objects above hold the references and live as long as
    // the loop.
    const Source sources[] = { { "controller", controllerUnits.getInterface() }, { "component", componentUnits.getInterface() } };
    for (const auto& s : sources)
    {
        SCOPED_TRACE (s.what);
        ASSERT_NE (s.units, nullptr);
        ASSERT_EQ (s.units->getUnitCount(), 1);
        Vst::UnitInfo unit {};
        ASSERT_EQ (s.units->getUnitInfo (0, unit), kResultOk);
        EXPECT_EQ (unit.id, Vst::kRootUnitId);
        EXPECT_EQ (unit.parentUnitId, Vst::kNoParentUnitId);
        // The unit, the list and the program-change parameter are tied together by one number: the
        // list's ID equals the parameter's ID. The cast is needed because list IDs are signed.
        EXPECT_EQ (static_cast<Vst::ParamID> (unit.programListId), program);
        EXPECT_FALSE (toString (unit.name).empty());

        ASSERT_EQ (s.units->getProgramListCount(), 1);
        Vst::ProgramListInfo list {};
        ASSERT_EQ (s.units->getProgramListInfo (0, list), kResultOk);
        EXPECT_EQ (static_cast<Vst::ParamID> (list.id), program);
        EXPECT_EQ (list.programCount, programCount);
        EXPECT_FALSE (toString (list.name).empty());

        std::set<std::string> names;
        std::map<std::string, int> perEngine;
        for (int32 i = 0; i < list.programCount; ++i)
        {
            Vst::String128 name {};
            ASSERT_EQ (s.units->getProgramName (list.id, i, name), kResultOk) << i;
            const auto text = toString (name);
            EXPECT_FALSE (text.empty()) << "program " << i;
            EXPECT_TRUE (names.insert (text).second) << "program " << i << " repeats " << text;
            // Takes the part ahead of the separator. If there is none, find returns npos and the
            // whole text is kept, which then fails the search among the engine names.
            const auto engineName = text.substr (0, text.find (" / "));
            EXPECT_NE (std::find (engineNames.begin(), engineNames.end(), engineName), engineNames.end())
                << "program " << i << " \"" << text << "\" does not begin with an engine name";
            // A new key starts at 0, so afterwards the map holds an entry for each engine that has
            // at least one program.
            ++perEngine[engineName];
            // The program-change parameter shows and parses the same names.
            const double v = i / static_cast<double> (programCount - 1);
            EXPECT_EQ (plugin->paramText (program, v), text) << i;
            const auto parsed = plugin->paramValueOf (program, text);
            ASSERT_TRUE (parsed.has_value()) << text;
            // Much tighter than float precision: the parsed value has to be the step i / 151 as a
            // double, or a host could miss the program by a fraction.
            EXPECT_NEAR (*parsed, v, 1.0e-12) << text;
        }
        EXPECT_EQ (static_cast<int> (perEngine.size()), engineCount) << "every engine has programs";

        Vst::String128 name {};
        // Probes one below the range, index 152 just past the end, and a list ID the plug-in does
        // not have.
        EXPECT_NE (s.units->getProgramName (list.id, -1, name), kResultOk);
        EXPECT_NE (s.units->getProgramName (list.id, programCount, name), kResultOk);
        EXPECT_NE (s.units->getProgramName (list.id + 1, 0, name), kResultOk);
    }
}

TEST_P (Vst3AtRate, SelectingEveryProgramOnTheControllerAppliesIt)
{
    ASSERT_EQ (setup (512), kResultOk);
    const auto program = programId();
    const auto engine = param ("Engine");
    FUnknownPtr<Vst::IUnitInfo> units (plugin->controller);
    ASSERT_NE (units, nullptr);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);

    for (int32 i = 0; i < programCount; ++i)
    {
        Vst::String128 name {};
        ASSERT_EQ (units->getProgramName (list.id, i, name), kResultOk);
        const auto programName = toString (name);
        const double v = i / static_cast<double> (programCount - 1);
        // Only the controller is told, not the process queue, so the program has to reach the
        // component across the connection.
        plugin->controller->setParamNormalized (program, v);
        EXPECT_NEAR (plugin->controller->getParamNormalized (program), v, 1.0e-12) << programName;

        ASSERT_TRUE (plugin->syncControllerFromComponent());
        // The sync has just overwritten the controller with the component's state; the value
        // survives only if the component took the program.
        EXPECT_NEAR (plugin->controller->getParamNormalized (program), v, 1.0e-12) << programName;
        const auto engineName = plugin->paramText (engine, plugin->controller->getParamNormalized (engine));
        EXPECT_EQ (programName.rfind (engineName + " / ", 0), 0u) << programName << ": engine is " << engineName;
    }
}

//==============================================================================
// State

TEST_P (Vst3AtRate, StateRestoresOnAFreshInstanceByteForByte)
{
    ASSERT_EQ (setup (512), kResultOk);
    // Saved before anything is touched, as the reference that shows whether the changes below
    // reach the state at all.
    const auto defaults = plugin->componentState();
    ASSERT_FALSE (defaults.empty());

    // A tweaked instance, changed as a host's generic editor would.
    struct Change { const char* title; double value; };
    const Change changes[] = { { "Engine", 4.0 / 9.0 }, { "Mix", 0.25 }, { "Chorus Rate", 0.9 }, { "Rotary Speed", 0.5 },
                               { "EQ 3 Gain", 0.8 }, { "Output", 0.4 }, { "Bypass", 1.0 } };
    for (const auto& c : changes)
        plugin->controller->setParamNormalized (param (c.title), c.value);
    const auto saved = plugin->componentState();
    ASSERT_FALSE (saved.empty());
    EXPECT_NE (saved, defaults) << "the changes must show in the state";
    EXPECT_EQ (plugin->componentState(), saved) << "saving twice gives the same bytes";
    // Brings the original's controller to the values as the component stored them, so that it and
    // the restored instance are compared after the same path.
    ASSERT_TRUE (plugin->syncControllerFromComponent());

    // Runs once with a stream that can only be read and once with one that also reports its size,
    // since a plug-in may find the end of its data in either way.
    for (const bool sized : { false, true })
    {
        SCOPED_TRACE (sized ? "stream with a size" : "plain stream");
        auto fresh = makePlugin();
        ASSERT_NE (fresh, nullptr);
        ASSERT_EQ (fresh->restoreComponentState (saved, sized), kResultOk);
        // Saving again has to reproduce the bytes exactly, so nothing may be lost, added or
        // reordered by loading.
        EXPECT_EQ (fresh->componentState(), saved);
        ASSERT_TRUE (fresh->syncControllerFromComponent());

        Mismatches mismatches;
        // Goes over all parameters and not just the changed ones, so a value that moved by mistake
        // is found too.
        for (const auto& p : plugin->parameters)
        {
            const double original = plugin->controller->getParamNormalized (p.info.id);
            const double restored = fresh->controller->getParamNormalized (p.info.id);
            if (std::abs (original - restored) > 1.0e-6)
                mismatches.add (toString (p.info.title) + ": " + std::to_string (original) + " restored as " + std::to_string (restored));
        }
        EXPECT_TRUE (mismatches.empty()) << mismatches.report();
        // Compares with the values originally requested. The loop above would not notice a change
        // that was lost in the original and in the copy alike.
        for (const auto& c : changes)
        {
            const auto* info = fresh->info (param (c.title));
            ASSERT_NE (info, nullptr);
            EXPECT_TRUE (sameSetting (*info, fresh->controller->getParamNormalized (info->id), c.value))
                << c.title << " restored as " << fresh->controller->getParamNormalized (info->id);
        }
    }

    // The controller's own state goes back into a fresh controller.
    auto controllerState = owned (new SizedStream());
    // A controller may have no state of its own; the restore is tested only if it offers one.
    if (plugin->controller->getState (controllerState) == kResultOk)
    {
        auto fresh = makePlugin();
        ASSERT_NE (fresh, nullptr);
        // Writing left the stream's position at the end, so it has to go back before the state can
        // be read.
        controllerState->seek (0, IBStream::kIBSeekSet, nullptr);
        EXPECT_EQ (fresh->controller->setState (controllerState), kResultOk);
    }
}

TEST_P (Vst3AtRate, IgnoresStateItDoesNotRecognise)
{
    ASSERT_EQ (setup (512), kResultOk);
    // Mix and Engine are set here so that a plug-in which answers unreadable data by loading its
    // defaults is seen to change its state.
    plugin->controller->setParamNormalized (param ("Mix"), 0.2);
    plugin->controller->setParamNormalized (param ("Engine"), engineValue (6));
    const auto before = plugin->componentState();
    ASSERT_FALSE (before.empty());

    const auto blob = [] (const std::string& xml) {
        std::vector<char> bytes { 'V', 'C', '2', '!' };
        // The length includes the zero byte appended at the end.
        const auto length = static_cast<uint32> (xml.size() + 1);
        // Writes the length as four bytes, lowest first: 300 is 0x12C and gives 2C 01 00 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back (static_cast<char> ((length >> (8 * i)) & 0xFF));
        bytes.insert (bytes.end(), xml.begin(), xml.end());
        bytes.push_back (0);
        return bytes;
    };
    // The bytes come from a fixed formula, (i * 73 + 11) modulo 256, so they look irregular but
    // are the same in each run.
    std::vector<char> noise (300);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char> ((i * 73 + 11) & 0xFF);
    // A complete state of this plug-in with just its first byte altered, so everything behind the
    // magic would still be readable.
    auto wrongMagic = before;
    wrongMagic[0] = 'X';

    struct Case { const char* what; std::vector<char> bytes; };
    const Case cases[] = {
        { "empty", {} },
        { "the magic alone", { 'V', 'C', '2', '!' } },
        { "noise", noise },
        { "our blob with another magic", wrongMagic },
        { "another plug-in's root element", blob ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Other program=\"3\"><PARAM id=\"mix\" value=\"90\"/></Other>") },
        { "not XML", blob ("this is not xml at all") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Whatever setState answers, nothing may change.
        plugin->restoreComponentState (c.bytes);
        // The cases share one instance, so the state has to survive them all, one after the other.
        EXPECT_EQ (plugin->componentState(), before);
    }
}

//==============================================================================
// Connection between component and controller

TEST_P (Vst3AtRate, ConnectsDirectlyOrThroughAHostProxy)
{
    for (const auto connection : { Connection::direct, Connection::proxied })
    {
        SCOPED_TRACE (connection == Connection::direct ? "direct" : "proxied");
        // Each way of connecting gets its own instance; the one from the fixture is connected
        // directly and is not used here.
        auto instance = makePlugin (connection);
        ASSERT_NE (instance, nullptr);
        EXPECT_TRUE (instance->connected());
        // The controller learns of the processor's parameters through the connection; through
        // proxies that takes messages.
        EXPECT_EQ (instance->controller->getParameterCount(), hostParameterCount);
        if (connection == Connection::proxied)
        {
            // The count comes from the proxies and is 0 for a direct connection, so it is checked
            // only for the proxied one.
            EXPECT_GT (instance->relayedMessages(), 0);
        }

        // A message the plug-in does not know is harmless.
        FUnknownPtr<Vst::IHostApplication> host (makeHostContext());
        ASSERT_NE (host, nullptr);
        // Copied into plain arrays because createInstance takes its IDs as non-const TUID
        // parameters.
        TUID messageClass, messageInterface;
        std::memcpy (messageClass, Vst::IMessage::iid, sizeof (TUID));
        std::memcpy (messageInterface, Vst::IMessage::iid, sizeof (TUID));
        void* object = nullptr;
        ASSERT_EQ (host->createInstance (messageClass, messageInterface, &object), kResultOk);
        // Takes over the reference createInstance returned, so the message is released at the end
        // of the pass.
        auto message = owned (static_cast<Vst::IMessage*> (object));
        message->setMessageID ("HostHello");
        message->getAttributes()->setInt ("value", 42);
        // The answer is not checked: a plug-in may accept or decline an unknown message. What
        // counts is that the pair still works in the steps below.
        FUnknownPtr<Vst::IConnectionPoint> (instance->component)->notify (message);
        FUnknownPtr<Vst::IConnectionPoint> (instance->controller)->notify (message);

        // Still a working pair: a program selected on the controller reaches the processor.
        instance->controller->setParamNormalized (instance->findByFlag (Vst::ParameterInfo::kIsProgramChange).value(), 1.0);
        ASSERT_TRUE (instance->syncControllerFromComponent());
        // After the sync the controller shows the component's value, so 1.0 can only be there if
        // the program crossed the connection.
        EXPECT_DOUBLE_EQ (instance->controller->getParamNormalized (instance->findByFlag (Vst::ParameterInfo::kIsProgramChange).value()), 1.0);

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 256, rate() };
        ASSERT_EQ (instance->processor->setupProcessing (setup), kResultOk);
        ASSERT_EQ (instance->component->setActive (true), kResultOk);
        AudioIo io (2, 2, 256);
        io.fillInput (testTone, 256);
        EXPECT_EQ (io.process (*instance->processor, 256), kResultOk);
        EXPECT_TRUE (blockIsWritten (io, 256));
        ASSERT_EQ (instance->component->setActive (false), kResultOk);

        // Called explicitly to check its result. The destructor disconnects again, which then
        // returns at once because the mode is already none.
        EXPECT_EQ (instance->disconnect(), kResultOk);
    }
}
