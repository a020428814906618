#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Helpers for headless editor-component tests.
namespace wavecask::test
{

// A mouse event at a position in `component`, as the framework would deliver it, for
// calling a component's mouse handlers directly in headless tests.
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position,
                                      juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                      int clicks = 1, juce::Point<float> downPosition = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, downPosition, now, clicks, false);
}

inline juce::MouseWheelDetails wheelDelta (float deltaY)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaX = 0.0f;
    wheel.deltaY = deltaY;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    return wheel;
}

// Stands in for the editor window behind the components under test: its size and its
// background colour.
struct EditorBackdrop : juce::Component
{
    EditorBackdrop()
    {
        setBounds (0, 0, 1120, 700);
        setVisible (true);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF0B0D14)); }
};

// Saves a component's rendering as PNG into WAVECASK_SNAPSHOT_DIR when that is set, so
// that a person can look at it.
inline void saveSnapshotIfAsked (const juce::Image& image, const juce::String& name)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("WAVECASK_SNAPSHOT_DIR", {});
    if (dir.isEmpty())
        return;
    const auto file = juce::File (dir).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace wavecask::test
