// wavecask-loudness: renders pink noise through every factory preset in-process and
// prints how loud each comes out against its dry input, with the trim that would match.

#include "FactoryPresets.h"
#include "PresetLoudness.h"
#include "ParamLayout.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>
#include <vector>

namespace
{
    const char* usage = "usage: wavecask-loudness [--program N]... [--seconds S] [--rate SR] [--rms-dbfs L]\n"
                        "                         [--independent-channels] [--markdown]\n"
                        "  measures every factory preset (or the ones named) over pink noise (default 6 s at\n"
                        "  48 kHz, -20 dBFS RMS, the same noise on both inputs, the first 0.5 s skipped); prints\n"
                        "  the loudness difference at the stored trim and the trim that matches the dry input\n";

    // The original factory rows, values and trims as given; the others were voiced to match.
    constexpr int givenRows[] = { 0, 15, 30, 37, 56, 84, 96, 97, 99, 106, 114, 121, 129, 142, 145, 149, 151 };

    // Looks up a row in givenRows; the result only chooses the "given" or "filled" label in the
    // printed table.
    bool isGiven (int row)
    {
        for (int r : givenRows)
            if (r == row)
                return true;
        return false;
    }

    // Builds the last column, which stays empty for a finite result whose exact trim lies within
    // the range.
    juce::String note (const wavecask::loudness::PresetMeasurement& m)
    {
        juce::String text;
        if (! m.finite)
            text << "NOT FINITE ";
        // Compares the exact trim, not the suggested one, which is already clamped and could never
        // fall outside. An exact 14 dB is suggested as 12.5, and the note gives both the 14 and
        // the difference that remains.
        if (m.exactTrimDb > wavecask::loudness::maxTrimDb || m.exactTrimDb < wavecask::loudness::minTrimDb)
            text << "limited: needs " << juce::String (m.exactTrimDb, 2) << " dB, leaves " << juce::String (m.residualDb, 2) << " dB";
        return text.trim();
    }
}

int main (int argc, char* argv[])
{
    // Keeps JUCE's message system alive until main returns, so it outlives each processor that
    // measurePreset creates.
    juce::ScopedJuceInitialiser_GUI juce;
    wavecask::loudness::MeasureSettings settings;
    std::vector<int> programs;
    bool markdown = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        // An option that needs a value but comes last matches none of the branches for it and ends
        // in the usage text.
        const bool hasValue = i + 1 < argc;
        // May be given several times; programs are measured in the order named, and one named
        // twice is measured twice.
        if (a == "--program" && hasValue) programs.push_back (juce::String (argv[++i]).getIntValue());
        else if (a == "--seconds" && hasValue) settings.seconds = juce::String (argv[++i]).getDoubleValue();
        else if (a == "--rate" && hasValue) settings.sampleRate = juce::String (argv[++i]).getDoubleValue();
        else if (a == "--rms-dbfs" && hasValue) settings.rmsDbfs = juce::String (argv[++i]).getDoubleValue();
        else if (a == "--markdown") markdown = true;
        else if (a == "--independent-channels") settings.sameOnBothChannels = false;
        else
        {
            std::cerr << usage;
            return 2;
        }
    }
    // With the default 0.5 s skipped, exactly 1 s is refused and 1.1 s passes, leaving 0.6 s to
    // measure.
    if (settings.seconds <= settings.skipSeconds + 0.5 || settings.sampleRate < 8000.0)
    {
        std::cerr << "need more than 1 s of signal and a sample rate of at least 8 kHz\n" << usage;
        return 2;
    }
    // No program named means all of them, in table order.
    if (programs.empty())
        for (int p = 0; p < wavecask::numFactoryPresets; ++p)
            programs.push_back (p);

    const auto& table = wavecask::factoryPresets();
    if (markdown)
        std::cout << "| # | preset | row | trim (dB) | difference (dB) | suggested (dB) | note |\n|---|---|---|---|---|---|---|\n";
    else
        std::printf ("%4s  %-62s %-6s %7s %9s %10s  %s\n", "#", "program", "row", "trim", "diff dB", "suggested", "note");

    for (int p : programs)
    {
        // measurePreset indexes the preset table directly, so the range is checked first. The
        // check runs as each program's turn comes, so rows for earlier valid programs are already
        // printed when a bad number ends the run with 2.
        if (p < 0 || p >= wavecask::numFactoryPresets)
        {
            std::cerr << "no program " << p << "\n";
            return 2;
        }
        const auto m = wavecask::loudness::measurePreset (p, settings);
        const auto& preset = table[static_cast<size_t> (p)];
        const juce::String name = wavecask::engineNames()[preset.engine] + " / " + preset.name;
        const char* row = isGiven (p) ? "given" : "filled";
        // The difference is printed with its sign: plus means louder than the dry input, minus
        // quieter.
        if (markdown)
            std::printf ("| %d | %s | %s | %.2f | %+.2f | %.2f | %s |\n", p, name.toRawUTF8(), row, m.storedTrimDb, m.differenceDb,
                         m.suggestedTrimDb, note (m).toRawUTF8());
        else
            std::printf ("%4d  %-62s %-6s %7.2f %+9.2f %10.2f  %s\n", p, name.toRawUTF8(), row, m.storedTrimDb, m.differenceDb,
                         m.suggestedTrimDb, note (m).toRawUTF8());
        // Shows each row as soon as it is measured, even when the output goes to a pipe or a file.
        std::fflush (stdout);
    }
    // Success means that the measurements ran; presets with a note do not change the exit code.
    return 0;
}
