#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace wavecask::host
{

// Runs one wavecask-render command line (without the program name); returns the exit code.
int runCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err);

} // namespace wavecask::host
