/*
 * Builds single knob cells on a real processor's parameter tree and checks their layout, slider
 * set-up, value text, step marks and mouse resets. Values travel both ways: tests move the slider
 * and read the parameter, or set the parameter and read the slider. Each test gets its own
 * processor, so changed values do not carry over.
 */
#include "HarrowbyLookAndFeel.h"
#include "KnobCell.h"
#include "WavecaskProcessor.h"

#include <gtest/gtest.h>

using namespace wavecask;

namespace
{
    class KnobCellTest : public ::testing::Test
    {
    protected:
        juce::AudioProcessorValueTreeState& state() { return processor.getValueTreeState(); }
        float raw (const char* id) { return state().getRawParameterValue (id)->load(); }
        // Takes the value in the parameter's own units, such as Hz, and converts it to the 0 to 1
        // range that setValueNotifyingHost expects. The notification is what moves an attached
        // slider.
        void set (const char* id, float plain)
        {
            auto* p = state().getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (plain));
        }
        // Asks the slider to format its current value, so it tests the text conversion without
        // reading the text box.
        static juce::String shownText (KnobCell& cell) { return cell.getSlider().getTextFromValue (cell.getSlider().getValue()); }

        // The cells are locals of the tests and refer to this processor's state. As a fixture
        // member it outlives them.
        WavecaskProcessor processor;
    };

    // A single click without dragging, pressed and released at one spot. The events go straight to
    // the slider's handlers, so no window is needed.
    juce::MouseEvent eventOn (juce::Component& c, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> pos (40.0f, 30.0f);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, juce::MouseInputSource::defaultPressure,
                                 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, pos, now, 1, false);
    }
}

TEST_F (KnobCellTest, InnerLayoutForEngineAndBandCells)
{
    // The slider is 80 wide and centred, so 116 gives x = 18. Its height is the knob size d plus
    // 18: 74 + 18 = 92. Centred in the 122 left under the label, that gives y = 14 + 15 = 29. In
    // the 74 high cell only 60 remain, so d shrinks to 42.
    struct Case { int w, h; juce::Rectangle<int> label, slider; };
    const Case cases[] = {
        { 116, 136, { 0, 0, 116, 14 }, { 18, 29, 80, 92 } },  // d = 74
        { 124, 136, { 0, 0, 124, 14 }, { 22, 29, 80, 92 } },  // d = 74
        { 88, 74, { 0, 0, 88, 14 }, { 4, 14, 80, 60 } },      // d = 42
        { 60, 10, { 0, 0, 60, 10 }, { -10, 10, 80, 0 } },     // too small: no room for the knob
    };
    KnobCell cell (state(), "chRate", "RATE");
    for (const auto& c : cases)
    {
        cell.setSize (c.w, c.h);
        EXPECT_EQ (cell.getLabel().getBounds(), c.label) << c.w << "x" << c.h;
        EXPECT_EQ (cell.getSlider().getBounds(), c.slider) << c.w << "x" << c.h;
    }
}

TEST_F (KnobCellTest, SliderAndLabelSetUp)
{
    KnobCell cell (state(), "chDepth", "DEPTH");
    auto& s = cell.getSlider();
    EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (s.isTextBoxEditable());
    EXPECT_EQ (s.getTextBoxWidth(), 70);
    EXPECT_EQ (s.getTextBoxHeight(), 16);
    EXPECT_EQ (s.findColour (juce::Slider::textBoxTextColourId).getARGB(), 0xFFE8EDF8u);
    const auto rotary = s.getRotaryParameters();
    // Angles run clockwise from the top, so 1.2 pi to 2.8 pi is a sweep of 288 degrees,
    // symmetrical about 2 pi, which is straight up.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.2f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.8f);
    EXPECT_TRUE (rotary.stopAtEnd);

    auto& l = cell.getLabel();
    EXPECT_EQ (l.getText(), "DEPTH");
    EXPECT_EQ (l.getJustificationType(), juce::Justification::centred);
    EXPECT_FLOAT_EQ (l.getFont().getHeight(), 11.0f);
    EXPECT_EQ (l.findColour (juce::Label::textColourId).getARGB(), 0xFF8A95B8u);
    // Both flags are passed by reference and start as true, so a false can only come from the
    // label. It has to let clicks through to what lies behind it.
    bool self = true, children = true;
    l.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (s.isVisible());
    EXPECT_TRUE (l.isVisible());
    EXPECT_EQ (cell.getParameterId(), "chDepth");
}

TEST_F (KnobCellTest, ValueTextCarriesTheUnitOfNumbersOnly)
{
    // A text with a digit gets a space and the unit. An empty unit still leaves the space, so the
    // trailing blanks in these strings are part of the expectation.
    struct Case { const char* id; float plain; const char* text; };
    const Case cases[] = {
        { "chRate", 0.8f, "0.80 Hz" },
        { "chRate", 1.2345f, "1.23 Hz" },
        { "chDepth", 50.0f, "50 %" },
        { "chDelay", 7.0f, "7.00 ms" },
        { "output", -3.25f, "-3.3 dB" },
        { "eq1_freq", 7000.0f, "7.00k Hz" },
        { "vbDepth", 25.0f, "25 ct" },
        { "fsDelay", 0.0f, "Off" },          // no digits: no unit
        { "chMode", 1.0f, "Stereo" },        // a choice name stays bare
        { "afSlope", 1.0f, "24 dB " },       // a choice with digits takes the (empty) label
        { "syncNote", 11.0f, "1/4 " },
        { "eq2_q", 0.707f, "0.71 " },        // unit-less: a trailing space
    };
    for (const auto& c : cases)
    {
        KnobCell cell (state(), c.id, "X");
        // The value is set after the cell is built, so the text also depends on the slider
        // following its parameter.
        set (c.id, c.plain);
        EXPECT_EQ (shownText (cell), c.text) << c.id;
    }
}

TEST_F (KnobCellTest, ChoicesGetOneStepPerChoice)
{
    struct Case { const char* id; int steps; };
    const Case cases[] = { { "chShape", 2 }, { "chMode", 6 }, { "syncNote", 22 }, { "phStages", 6 }, { "rmMode", 2 },
                           { "chRate", 0 }, { "mix", 0 } };
    for (const auto& c : cases)
    {
        KnobCell cell (state(), c.id, "X");
        const auto& props = cell.getSlider().getProperties();
        // Absence is tested with contains, because a missing property would also read as 0 when
        // cast to int.
        if (c.steps == 0)
            EXPECT_FALSE (props.contains (HarrowbyLookAndFeel::stepsProperty)) << c.id;
        else
            EXPECT_EQ (static_cast<int> (props[HarrowbyLookAndFeel::stepsProperty]), c.steps) << c.id;
    }
}

TEST_F (KnobCellTest, TurningTheKnobWritesTheParameter)
{
    KnobCell cell (state(), "chRate", "RATE");
    // The synchronous notification makes the parameter change before the call returns, so it can
    // be read on the next line.
    cell.getSlider().setValue (2.5, juce::sendNotificationSync);
    EXPECT_NEAR (raw ("chRate"), 2.5f, 1e-4f);
    set ("chRate", 6.0f);
    EXPECT_NEAR (cell.getSlider().getValue(), 6.0, 1e-4);
    // Typed text goes through the parameter's own conversion.
    EXPECT_NEAR (cell.getSlider().getValueFromText ("3.5 Hz"), 3.5, 1e-4);
}

TEST_F (KnobCellTest, DoubleClickAndAltClickReturnToDefault)
{
    KnobCell cell (state(), "chRate", "RATE");
    // At this size the slider is 80 by 92, and the event position of 40, 30 falls on the knob,
    // above the text box.
    cell.setSize (116, 136);
    auto& s = cell.getSlider();
    EXPECT_TRUE (s.isDoubleClickReturnEnabled());
    EXPECT_NEAR (s.getDoubleClickReturnValue(), 0.8, 1e-5);

    set ("chRate", 5.0f);
    s.mouseDoubleClick (eventOn (s, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    EXPECT_NEAR (raw ("chRate"), 0.8f, 1e-5f);

    // Moved away from the default again, or the next check would pass on the value the double
    // click left behind.
    set ("chRate", 5.0f);
    s.mouseDown (eventOn (s, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier)));
    s.mouseUp (eventOn (s, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
    EXPECT_NEAR (raw ("chRate"), 0.8f, 1e-5f);

    // The control case: without the alt key the same press and release must not reset the value.
    set ("chRate", 5.0f);
    s.mouseDown (eventOn (s, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    s.mouseUp (eventOn (s, {}));
    EXPECT_NEAR (raw ("chRate"), 5.0f, 1e-4f) << "a plain click leaves the value";
}

TEST_F (KnobCellTest, MissingParameterStillTurnsButChangesNothing)
{
    // A snapshot of the normalised values, compared in the same order at the end to show that the
    // unattached slider reached no parameter.
    std::vector<float> before;
    for (auto* p : processor.getParameters())
        before.push_back (p->getValue());

    KnobCell cell (state(), "noSuchParameter", "NONE");
    auto& s = cell.getSlider();
    // With no parameter to supply a range, the slider keeps its default of 0 to 10, so 3 is
    // accepted as it is.
    s.setValue (3.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (s.getValue(), 3.0);
    // The slider's own text, without any unit.
    EXPECT_EQ (shownText (cell), juce::String (3.0, 7));
    EXPECT_FALSE (s.getProperties().contains (HarrowbyLookAndFeel::stepsProperty));

    size_t i = 0;
    for (auto* p : processor.getParameters())
        EXPECT_EQ (p->getValue(), before[i++]);
}
