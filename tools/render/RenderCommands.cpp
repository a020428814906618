/*
 * Carries out the info, render and snapshot commands of the command-line tool. runCommand parses
 * the arguments into one Options object and passes it to the chosen command, which loads the
 * plug-in, applies the requested settings and writes its files. Results go to `out`, while errors
 * and progress go to `err`. Exit code 2 means the command line itself was wrong, 1 means the work
 * failed, and 0 means success. Helpers report failure by returning false and filling a shared
 * `error` string, which the command prints.
 */
#include "RenderCommands.h"

#include "AudioFiles.h"
#include "EditorSnapshot.h"
#include "OfflineRenderer.h"
#include "PluginHost.h"
#include "Spectrogram.h"
#include "TestSignals.h"

#include <cstdio>
#include <unistd.h>

namespace wavecask::host
{
namespace
{
    // Printed to `out` when help is asked for and to `err` after a command-line error. It has to
    // be kept in step with parseOptions by hand.
    const char* usage =
        "usage:\n"
        "  wavecask-render info BUNDLE\n"
        "  wavecask-render render BUNDLE --out OUT.wav [options]\n"
        "      --in FILE.wav | --signal chords|sine|noise|pink|impulse   input (default: chords)\n"
        "      --seconds S      length of the test signal (default 6)\n"
        "      --sine-hz F      frequency of the sine signal (default 1000)\n"
        "      --level L        peak level of the test signal (default 0.5)\n"
        "      --program N|NAME apply a program by number or exact full name\n"
        "      --set NAME=VALUE set a parameter by ID or full name, in plain units\n"
        "                       (choices by index or text); may be repeated\n"
        "      --rate SR        sample rate (default 48000, or the input file's)\n"
        "      --block N        block size (default 512)\n"
        "      --bpm BPM        host tempo (default 120; 0 = no tempo)\n"
        "      --mono           feed a mono input bus\n"
        "      --tail S         seconds of silence after the input\n"
        "      --state-in FILE  restore a state blob before rendering\n"
        "      --state-out FILE save the state blob after rendering\n"
        "      --spectrogram P  also write a spectrogram PNG of the output\n"
        "  wavecask-render snapshot BUNDLE --out OUT.png [--engine N] [--program N|NAME] [--set NAME=VALUE]\n"
        "      [--audio S [--signal NAME]]  play S seconds of a test signal first (the EQ display\n"
        "                                   then shows its spectrum)\n";

    // One structure serves all commands, and parseOptions doesn't check whether an option suits
    // the command. Options that a command has no use for are accepted and ignored.
    struct Options
    {
        juce::String command, bundle, out, in, program, stateIn, stateOut, spectrogram;
        juce::StringArray sets;
        TestSignal signal = TestSignal::Chords;
        TestSignalSettings signalSettings;
        RenderSettings render;
        // Tells an explicit --rate apart from the default, so that an input file's own rate is
        // used only when the user gave none.
        bool rateGiven = false;
        // A negative value means that no engine was asked for; 0 is a valid choice.
        int engine = -1;
        // At 0 the snapshot is taken without playing anything first.
        double audioSeconds = 0.0;
    };

    // Expects `error` to be empty on entry, because the loop takes any text in it as a failure.
    bool parseOptions (const juce::StringArray& args, Options& o, juce::String& error)
    {
        if (args.size() < 2)
        {
            error = "missing command or bundle";
            return false;
        }
        o.command = args[0];
        o.bundle = args[1];
        for (int i = 2; i < args.size(); ++i)
        {
            const auto& a = args[i];
            // Consumes the next argument by advancing the loop's own index, so an option and its
            // value are passed over together. It must be called once per option: a second call
            // would swallow the following argument.
            auto value = [&] () -> juce::String {
                if (i + 1 >= args.size())
                {
                    error = a + " needs a value";
                    return {};
                }
                return args[++i];
            };
            // `a` refers to the option's text in the array, not to the index, so it still names
            // the option after value() has moved `i`. The number parsers yield 0 for text that
            // isn't a number. Block sizes are raised to at least 1, since the render loop advances
            // by the block size and would never finish with 0.
            if (a == "--out") o.out = value();
            else if (a == "--in") o.in = value();
            else if (a == "--signal")
            {
                // value() has already moved the index, so args[i] is the signal name here and no
                // longer the option.
                if (! parseTestSignal (value(), o.signal))
                    error = "unknown signal: " + args[i];
            }
            else if (a == "--seconds") o.signalSettings.seconds = value().getDoubleValue();
            else if (a == "--sine-hz") o.signalSettings.sineHz = value().getDoubleValue();
            else if (a == "--level") o.signalSettings.level = value().getFloatValue();
            else if (a == "--program") o.program = value();
            else if (a == "--set") o.sets.add (value());
            else if (a == "--rate") { o.render.sampleRate = value().getDoubleValue(); o.rateGiven = true; }
            else if (a == "--block") o.render.blockSizes = { std::max (1, value().getIntValue()) };
            else if (a == "--bpm") o.render.bpm = value().getDoubleValue();
            else if (a == "--mono") o.render.monoInput = true;
            else if (a == "--tail") o.render.tailSeconds = value().getDoubleValue();
            else if (a == "--state-in") o.stateIn = value();
            else if (a == "--state-out") o.stateOut = value();
            else if (a == "--spectrogram") o.spectrogram = value();
            else if (a == "--engine") o.engine = value().getIntValue();
            else if (a == "--audio") o.audioSeconds = value().getDoubleValue();
            else error = "unknown option: " + a;
            // Checked after each option, so the first problem is the one reported.
            if (error.isNotEmpty())
                return false;
        }
        return true;
    }

    juce::File fileArgument (const juce::String& path)
    {
        // getChildFile returns an absolute path unchanged and resolves a relative one against the
        // working directory. Building a juce::File straight from a relative path is not allowed.
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    const char* layoutName (const juce::AudioChannelSet& set)
    {
        if (set == juce::AudioChannelSet::mono()) return "mono";
        if (set == juce::AudioChannelSet::stereo()) return "stereo";
        return "other";
    }

    // Reads the plug-in without changing it: the bus layouts are tried on copies, and the
    // parameter values are those of a freshly loaded instance.
    void printInfo (HostedPlugin& host, std::ostream& out)
    {
        auto& plugin = host.instance();
        const auto& d = host.description();
        out << "Name:     " << d.name << "\n"
            << "Vendor:   " << d.manufacturerName << "\n"
            << "Version:  " << d.version << "\n"
            << "Category: " << d.category << "\n"
            << "Format:   " << d.pluginFormatName << "\n"
            << "MIDI in:  " << (plugin.acceptsMidi() ? "yes" : "no") << "\n"
            << "Latency:  " << plugin.getLatencySamples() << " samples\n";

        // Inputs are listed first, then outputs.
        for (bool isInput : { true, false })
            for (int b = 0; b < plugin.getBusCount (isInput); ++b)
                if (auto* bus = plugin.getBus (isInput, b))
                {
                    juce::StringArray supported;
                    for (const auto& set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
                    {
                        // Each trial starts from the current layout and changes this one bus, so
                        // the answer holds with the other buses as they are now. A plug-in that
                        // needs input and output to match can therefore list fewer layouts than it
                        // has in total.
                        auto layout = plugin.getBusesLayout();
                        (isInput ? layout.inputBuses : layout.outputBuses).getReference (b) = set;
                        // This asks the plug-in about the layout without applying it.
                        if (plugin.checkBusesLayoutSupported (layout))
                            supported.add (layoutName (set));
                    }
                    out << (isInput ? "Input bus:  " : "Output bus: ") << bus->getName() << " ("
                        << layoutName (bus->getCurrentLayout()) << "; accepts " << supported.joinIntoString (", ") << ")\n";
                }

        const auto& parameters = plugin.getParameters();
        out << "\nParameters (" << parameters.size() << "):\n";
        for (auto* p : parameters)
        {
            const auto id = HostedPlugin::idOfParameter (*p);
            // A parameter that isn't in the plug-in's own table has no ID and gets "-", which
            // keeps the columns aligned.
            out << "  " << juce::String (p->getParameterIndex()).paddedLeft (' ', 3) << "  "
                << (id.isEmpty() ? juce::String ("-") : id).paddedRight (' ', 14) << "  "
                << p->getName (64).paddedRight (' ', 24) << "  default "
                << p->getText (p->getDefaultValue(), 1024).paddedRight (' ', 12) << "  now "
                << p->getText (p->getValue(), 1024).paddedRight (' ', 12) << "  " << p->getLabel() << "\n";
        }

        out << "\nPrograms (" << plugin.getNumPrograms() << "):\n";
        for (int i = 0; i < plugin.getNumPrograms(); ++i)
            out << "  " << juce::String (i).paddedLeft (' ', 3) << "  " << plugin.getProgramName (i) << "\n";
    }

    // The program comes first because it replaces settings; the --set values then adjust the
    // result. They are applied in the order given, so for a repeated name the last one wins. A
    // failure stops at once and leaves the earlier changes in place.
    bool applyProgramAndSets (HostedPlugin& host, const Options& o, std::ostream& out, juce::String& error)
    {
        if (o.program.isNotEmpty())
        {
            const int index = host.findProgram (o.program);
            if (index < 0)
            {
                error = "no program " + o.program;
                return false;
            }
            host.applyProgram (index);
            out << "program " << index << ": " << host.instance().getProgramName (index) << "\n";
        }
        for (const auto& set : o.sets)
        {
            // Only the first "=" separates name and value, so "a=b=c" sets "a" to "b=c". The value
            // isn't trimmed here because setPlainValue does that.
            const auto name = set.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto value = set.fromFirstOccurrenceOf ("=", false, false);
            if (! set.contains ("=") || ! host.setPlainValue (name, value, error))
            {
                // setPlainValue explains its own failures. An empty text means the "=" was missing
                // and setPlainValue was never called.
                if (error.isEmpty())
                    error = "--set needs NAME=VALUE: " + set;
                return false;
            }
            // Echoes the value as the plug-in now reports it, which shows the effect of snapping
            // or clamping.
            if (auto* p = host.findParameter (name))
                out << p->getName (64) << " = " << p->getText (p->getValue(), 1024) << " " << p->getLabel() << "\n";
        }
        return true;
    }

    // Takes the options by non-const reference because it completes them: the sample rate may come
    // from the input file, and the test signal takes over the render's rate and tempo.
    int runRender (Options& o, std::ostream& out, std::ostream& err)
    {
        if (o.out.isEmpty())
        {
            err << "render needs --out\n" << usage;
            return 2;
        }

        juce::String error;
        juce::AudioBuffer<float> input;
        // The input is prepared before the plug-in is loaded, since an input file can decide the
        // sample rate that the plug-in is created with.
        if (o.in.isNotEmpty())
        {
            double fileRate = 0.0;
            if (! readAudioFile (fileArgument (o.in), input, fileRate, error))
            {
                err << error << "\n";
                return 1;
            }
            if (! o.rateGiven)
                o.render.sampleRate = fileRate;
        }
        else
        {
            o.signalSettings.sampleRate = o.render.sampleRate;
            // The test signal follows the host tempo. With --bpm 0 the plug-in gets no tempo, and
            // the signal keeps its own default.
            if (o.render.bpm > 0.0)
                o.signalSettings.bpm = o.render.bpm;
            input = makeTestSignal (o.signal, o.signalSettings);
        }

        auto host = HostedPlugin::load (fileArgument (o.bundle), o.render.sampleRate, o.render.blockSizes.front(), error);
        if (host == nullptr)
        {
            err << error << "\n";
            return 1;
        }

        // The state is restored before the program and the --set values, so that those can
        // override parts of it.
        if (o.stateIn.isNotEmpty())
        {
            juce::MemoryBlock blob;
            if (! fileArgument (o.stateIn).loadFileAsData (blob))
            {
                err << "cannot read " << o.stateIn << "\n";
                return 1;
            }
            host->restoreState (blob);
        }
        if (! applyProgramAndSets (*host, o, out, error))
        {
            err << error << "\n";
            return 1;
        }

        // Progress is drawn only when stderr is a terminal; a log file would otherwise fill up
        // with carriage returns.
        const bool terminal = isatty (fileno (stderr)) != 0;
        // Starting at -1 makes the first 0% visible. After that a redraw needs a new whole
        // percent: 6 s at 48000 Hz in blocks of 512 makes 563 callbacks but at most 101 redraws.
        int lastPercent = -1;
        auto progress = [&] (double fraction) {
            const int percent = static_cast<int> (fraction * 100.0);
            if (terminal && percent != lastPercent)
            {
                lastPercent = percent;
                err << "\rrendering " << percent << "%" << std::flush;
            }
        };
        const auto output = renderThrough (host->instance(), input, o.render, error, progress);
        // Blanks out the progress line. The spaces must cover its longest text, "rendering 100%",
        // which has 14 characters.
        if (terminal)
            err << "\r              \r" << std::flush;
        // renderThrough signals a refused bus layout with an empty buffer, so the length is what
        // gets tested.
        if (output.getNumSamples() == 0)
        {
            err << error << "\n";
            return 1;
        }

        if (! writeWav (fileArgument (o.out), output, o.render.sampleRate, error))
        {
            err << error << "\n";
            return 1;
        }
        // The peak is the largest absolute sample over both channels, shown in decibels: 0.5
        // prints as -6.0 dB.
        out << "wrote " << fileArgument (o.out).getFullPathName() << " (" << output.getNumSamples() << " samples at "
            << o.render.sampleRate << " Hz, peak " << juce::Decibels::toString (juce::Decibels::gainToDecibels (output.getMagnitude (0, output.getNumSamples())), 1)
            << ")\n";

        // The WAV file is already written at this point and stays on disk if the spectrogram or
        // the state fails.
        if (o.spectrogram.isNotEmpty())
        {
            if (! writePng (makeSpectrogram (output, o.render.sampleRate), fileArgument (o.spectrogram), error))
            {
                err << error << "\n";
                return 1;
            }
            out << "wrote " << fileArgument (o.spectrogram).getFullPathName() << "\n";
        }

        if (o.stateOut.isNotEmpty())
        {
            // Taken after rendering, so the blob also holds whatever playing has changed in the
            // plug-in's state.
            const auto blob = host->saveState();
            if (! fileArgument (o.stateOut).replaceWithData (blob.getData(), blob.getSize()))
            {
                err << "cannot write " << o.stateOut << "\n";
                return 1;
            }
            out << "wrote " << fileArgument (o.stateOut).getFullPathName() << " (" << blob.getSize() << " bytes)\n";
        }
        return 0;
    }

    int runSnapshot (Options& o, std::ostream& out, std::ostream& err)
    {
        if (o.out.isEmpty())
        {
            err << "snapshot needs --out\n" << usage;
            return 2;
        }
        juce::String error;
        // These are just starting values; if audio is played below, renderThrough prepares the
        // plug-in again with the rate and block size from the options.
        auto host = HostedPlugin::load (fileArgument (o.bundle), 48000.0, 512, error);
        if (host == nullptr)
        {
            err << error << "\n";
            return 1;
        }
        if (! applyProgramAndSets (*host, o, out, error))
        {
            err << error << "\n";
            return 1;
        }
        // Set last, so --engine wins over the engine chosen by --program or --set.
        if (o.engine >= 0 && ! host->setPlainValue ("engine", juce::String (o.engine), error))
        {
            err << error << "\n";
            return 1;
        }
        if (o.audioSeconds > 0.0)
        {
            // Play the test signal first, so that the EQ display shows its spectrum.
            o.signalSettings.seconds = o.audioSeconds;
            // The signal is made at the rate it will be played at; otherwise its length and pitch
            // would be off. The duration comes from --audio, which replaces --seconds here.
            o.signalSettings.sampleRate = o.render.sampleRate;
            const auto input = makeTestSignal (o.signal, o.signalSettings);
            // The audio itself is thrown away. The plug-in has been released again by the time the
            // editor opens, so the display relies on what the plug-in kept from this run.
            if (renderThrough (host->instance(), input, o.render, error).getNumSamples() == 0)
            {
                err << error << "\n";
                return 1;
            }
        }
        const auto image = snapshotEditor (host->instance(), error);
        // The image is tested first, so nothing is written when the snapshot failed; `error` then
        // holds the text of whichever step went wrong.
        if (! image.isValid() || ! writePng (image, fileArgument (o.out), error))
        {
            err << error << "\n";
            return 1;
        }
        out << "wrote " << fileArgument (o.out).getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
        return 0;
    }
}

int runCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    Options o;
    juce::String error;
    // Handled before parsing, which would demand a bundle. A call without arguments prints the
    // same help but returns 2, so that scripts notice it.
    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
    {
        out << usage;
        return args.isEmpty() ? 2 : 0;
    }
    if (! parseOptions (args, o, error))
    {
        err << error << "\n" << usage;
        return 2;
    }

    if (o.command == "info")
    {
        auto host = HostedPlugin::load (fileArgument (o.bundle), 48000.0, 512, error);
        if (host == nullptr)
        {
            err << error << "\n";
            return 1;
        }
        printInfo (*host, out);
        return 0;
    }
    if (o.command == "render")
        return runRender (o, out, err);
    if (o.command == "snapshot")
        return runSnapshot (o, out, err);

    // Reached only after the options parsed cleanly, so a bad option is reported ahead of an
    // unknown command.
    err << "unknown command: " << o.command << "\n" << usage;
    return 2;
}

} // namespace wavecask::host
