#pragma once

#include "WavecaskEditor.h"
#include "WavecaskProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace wavecask::test
{

// A processor with its editor, as a host would hold them; the editor goes first.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override { editor = std::make_unique<WavecaskEditor> (processor); }
    void TearDown() override { editor.reset(); }

    juce::RangedAudioParameter& param (const char* id) { return *processor.getValueTreeState().getParameter (id); }
    float raw (const char* id) { return processor.getValueTreeState().getRawParameterValue (id)->load(); }

    // A host writing a plain value.
    void hostSets (const char* id, float plain)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
    }

    // A host changing the engine, then one tick of the editor's timer.
    void showEngine (int engine)
    {
        hostSets ("engine", static_cast<float> (engine));
        editor->timerCallback();
    }

    WavecaskProcessor processor;
    std::unique_ptr<WavecaskEditor> editor;
};

// A mouse event on `component` at `position` (component coordinates).
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, position, now, 1, false);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

} // namespace wavecask::test
