#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace wavecask::host
{

// Call first thing in main(): JUCE only sets up Xlib's thread support and a forgiving X
// error handler for its own application class, and a plug-in's editor talks to the X
// server from its own message thread. Without a handler, Xlib exits the process on the
// first harmless error (an atom a window manager would have defined, for example).
void prepareX11ForHosting();

// Opens the plug-in's editor in a real top-level window, lets it paint, and reads the
// window's pixels back from the X server (the plug-in draws into its own embedded
// window, which the host's component tree cannot render). Needs a display ($DISPLAY,
// Xvfb in CI). Returns an invalid image and an error text on failure.
juce::Image snapshotEditor (juce::AudioPluginInstance& plugin, juce::String& error, int settleMilliseconds = 800);

// Opens and closes the editor `times` times in a real window, pumping the message loop
// in between; returns false with an error when the editor cannot be created.
bool openAndCloseEditor (juce::AudioPluginInstance& plugin, int times, juce::String& error);

} // namespace wavecask::host
