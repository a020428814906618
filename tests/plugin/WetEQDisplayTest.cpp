/*
 * Tests the wet EQ display without putting it on screen: the mapping between pixels and frequency
 * or gain, the band handles and their mouse actions, the response curve, the read-out and the
 * spectrum. A real processor sits behind the display, and its parameters are the state both share:
 * a test sets them and asks the display, or sends mouse events and reads them back. The curve is
 * compared with the measured response of WetEq, so that picture and sound cannot drift apart
 * unnoticed. The spectrum needs a fixed order of calls: prepare the processor, process audio, then
 * poll the display.
 */
#include "EditorTestHelpers.h"
#include "ProcessorTestUtils.h"
#include "WavecaskProcessor.h"
#include "WetEQDisplay.h"
#include "WetEq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace wavecask
{
namespace
{
    constexpr int displayWidth = 820;
    constexpr int displayHeight = 300;
    // 14 px less than the display's height. The mapping functions take the plot's height, so
    // passing 300 instead would shift every expected y; the handle test checks that the display
    // agrees with 286.
    constexpr float plotHeight = 286.0f;

    // Records the parameter IDs whose change gestures begin and end.
    struct GestureLog : juce::AudioProcessorListener
    {
        // The log registers itself and unregisters on destruction, so it must not outlive the
        // processor. Tests create it as a local, which goes before the fixture's members do.
        explicit GestureLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~GestureLog() override { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        // IDs are kept in the order of arrival, and the tests compare whole lists, so a changed
        // order or a repeated gesture counts as a failure.
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun.add (idAt (index)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended.add (idAt (index)); }

        juce::String idAt (int index) const
        {
            // The index is the position in the processor's parameter list. A parameter without an
            // ID is logged as an empty string rather than left out, so it still shows in the
            // lists.
            auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]);
            return p != nullptr ? p->paramID : juce::String();
        }

        juce::AudioProcessor& processor;
        juce::StringArray begun, ended;
    };

    class WetEQDisplayTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // Handle positions and the curve depend on the size, so it is set before a test body
            // runs.
            display.setBounds (0, 0, displayWidth, displayHeight);
            // The tremolo passes the signal through, so the analyser sees the chord.
            set ("engine", 3.0f);
        }

        // Takes values in the parameter's own units, such as Hz or dB, not the 0 to 1 range that
        // hosts use.
        void set (const char* id, float plain) { test::setParam (processor, id, plain); }
        float value (const char* id) { return test::rawValue (processor, id); }

        // Bands apart: LOW at 100 Hz, MID at 1 kHz, HIGH at 10 kHz, all at 0 dB.
        void spreadBands()
        {
            // On the 820 px axis this puts the handles near x = 145, 427 and 729, far enough apart
            // that a point is within reach of one handle at most.
            set ("eq1_freq", 100.0f);
            set ("eq2_freq", 1000.0f);
            set ("eq3_freq", 10000.0f);
            for (const char* id : { "eq1_gain", "eq2_gain", "eq3_gain" })
                set (id, 0.0f);
        }

        // The position is in the display's coordinates and may lie outside its bounds, which the
        // drag test uses to push values past the ends of the axes.
        juce::MouseEvent at (juce::Point<float> p, bool shift = false)
        {
            auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
            return test::mouseEventAt (display, p, mods);
        }

        // Declared before the display, which is built from it: members are constructed in this
        // order and destroyed in reverse.
        WavecaskProcessor processor;
        WetEQDisplay display { processor, processor.getValueTreeState() };
    };

    // Renders the display as the screen would show it.
    juce::Image render (WetEQDisplay& display) { return display.createComponentSnapshot (display.getLocalBounds(), true, 1.0f); }

    // A chord of decaying harmonic tones with a little noise, like a strummed guitar.
    juce::AudioBuffer<float> chordSignal (int numSamples, double sampleRate)
    {
        juce::AudioBuffer<float> b (2, numSamples);
        b.clear();
        // The fixed seed gives the same noise in each run, so the spectrum checks do not vary.
        juce::Random random (7);
        const double roots[] { 110.0, 138.59, 164.81, 220.0 };
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            double x = 0.0;
            // Each of the four tones has 12 harmonics with amplitude 0.08 / h. Higher ones fade
            // faster: the first decays with exp (-1.3 t), the twelfth with exp (-4.6 t). The
            // highest partial is 12 x 220 = 2640 Hz, so above that there is almost nothing but
            // noise.
            for (const double f : roots)
                for (int h = 1; h <= 12; ++h)
                    x += std::sin (juce::MathConstants<double>::twoPi * f * h * t) * 0.08 / h * std::exp (-t * (1.0 + 0.3 * h));
            x += (random.nextFloat() - 0.5f) * 0.004;
            b.setSample (0, i, static_cast<float> (x));
            b.setSample (1, i, static_cast<float> (x * 0.9));
        }
        return b;
    }

    // The response of the wet EQ itself at 48 kHz, measured from its impulse response.
    std::vector<double> measuredResponseDb (const EqBandTargets (&targets)[WetEq::numBands], const std::vector<double>& freqs)
    {
        constexpr double rate = 48000.0;
        // 32768 samples, about 0.68 s. What still rings after that is cut off, so a band much
        // lower or narrower than the ones tested would need a longer run to be measured
        // accurately.
        constexpr int length = 1 << 15;
        WetEq eq;
        // The targets go into prepare because the measurement holds only if the filters already
        // stand at them when the impulse arrives in the first sample.
        eq.prepare (rate, targets);
        std::vector<float> left (length, 0.0f), right (length, 0.0f);
        left[0] = right[0] = 1.0f;
        eq.process (left.data(), right.data(), length);

        std::vector<double> db;
        for (const double f : freqs)
        {
            std::complex<double> h = 0.0;
            // Evaluates the Fourier sum at exactly one frequency, which need not fall on an FFT
            // bin. z starts at 1 and turns by step per sample, so at sample n it is exp (-2 pi i f
            // n / rate). The running product spares a sine and cosine per sample: 820 columns
            // times 32768 samples make about 27 million steps for each setting.
            const auto step = std::polar (1.0, -juce::MathConstants<double>::twoPi * f / rate);
            std::complex<double> z = 1.0;
            // The left channel is enough, since both channels were given the same impulse.
            for (int n = 0; n < length; ++n, z *= step)
                h += static_cast<double> (left[static_cast<size_t> (n)]) * z;
            db.push_back (20.0 * std::log10 (std::abs (h)));
        }
        return db;
    }
}

// The frequency axis is logarithmic in f + 20 rather than in f, which gives the lowest octaves
// less room than a plain logarithmic axis would. Its middle lies near 875 Hz.
TEST (WetEQDisplayMapping, AnchorsOfTheAxes)
{
    const float w = static_cast<float> (displayWidth);
    EXPECT_NEAR (WetEQDisplay::xForFrequency (20.0f, w), 0.0f, 1.0e-3f);
    EXPECT_NEAR (WetEQDisplay::xForFrequency (20000.0f, w), w, 1.0e-3f);
    EXPECT_NEAR (WetEQDisplay::frequencyForX (0.0f, w), 20.0f, 1.0e-3f);
    EXPECT_NEAR (WetEQDisplay::frequencyForX (w, w), 20000.0f, 0.05f);
    // Half way along the axis lies the geometric mean of 40 and 20020, less 20.
    EXPECT_NEAR (WetEQDisplay::frequencyForX (w / 2.0f, w), std::sqrt (40.0f * 20020.0f) - 20.0f, 0.01f);

    // y grows downwards, so +18 dB is at the top. The 36 dB range spans the whole plot, about 7.9
    // px per dB at this height.
    EXPECT_FLOAT_EQ (WetEQDisplay::yForGain (18.0f, plotHeight), 0.0f);
    EXPECT_FLOAT_EQ (WetEQDisplay::yForGain (-18.0f, plotHeight), plotHeight);
    EXPECT_FLOAT_EQ (WetEQDisplay::yForGain (0.0f, plotHeight), plotHeight / 2.0f);
    EXPECT_FLOAT_EQ (WetEQDisplay::gainForY (0.0f, plotHeight), 18.0f);
    EXPECT_FLOAT_EQ (WetEQDisplay::gainForY (plotHeight, plotHeight), -18.0f);

    // Going to pixels and back must return the same value. The tolerance for frequency is
    // relative, 0.003 Hz at 31 Hz and 1.5 Hz at 15 kHz, because a pixel covers more hertz the
    // higher it lies.
    for (const float f : { 31.0f, 440.0f, 1234.5f, 15000.0f })
        EXPECT_NEAR (WetEQDisplay::frequencyForX (WetEQDisplay::xForFrequency (f, w), w), f, f * 1.0e-4f);
    for (const float g : { -12.5f, -3.0f, 7.25f })
        EXPECT_NEAR (WetEQDisplay::gainForY (WetEQDisplay::yForGain (g, plotHeight), plotHeight), g, 1.0e-4f);
}

TEST_F (WetEQDisplayTest, HandlesSitAtTheirBandsFrequencyAndGain)
{
    EXPECT_EQ (display.plotHeight(), plotHeight);
    set ("eq2_freq", 1000.0f);
    set ("eq2_gain", 6.0f);
    const auto p = display.handlePosition (1);
    EXPECT_NEAR (p.x, WetEQDisplay::xForFrequency (1000.0f, displayWidth), 0.01f);
    // For 6 dB this is 286 x (18 - 6) / 36, about 95.3 px from the top.
    EXPECT_NEAR (p.y, WetEQDisplay::yForGain (6.0f, plotHeight), 0.01f);

    // The defaults: LOW 150 Hz, MID 1200 Hz, HIGH 7 kHz, all on the 0 dB line.
    EXPECT_NEAR (display.handlePosition (0).x, WetEQDisplay::xForFrequency (150.0f, displayWidth), 0.01f);
    EXPECT_NEAR (display.handlePosition (2).y, plotHeight / 2.0f, 0.01f);
}

TEST_F (WetEQDisplayTest, HitTestTakesTheNearestHandleAndTheHigherBandOnATie)
{
    spreadBands();
    const auto mid = display.handlePosition (1);
    struct Case { juce::Point<float> p; int band; const char* what; };
    // The reach is 14 px and includes its edge: a point exactly 14 px away still hits, one 14.5 px
    // away gives -1.
    const Case cases[] {
        { mid, 1, "on the handle" },
        { mid + juce::Point<float> (14.0f, 0.0f), 1, "at the reach" },
        { mid + juce::Point<float> (0.0f, -14.5f), -1, "just beyond the reach" },
        { { 5.0f, 5.0f }, -1, "far from every handle" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (display.handleAt (c.p), c.band) << c.what;

    // LOW and MID on the same spot: MID wins; all three: HIGH wins.
    set ("eq1_freq", 1000.0f);
    EXPECT_EQ (display.handleAt (mid), 1);
    // 3 px across and 4 px down is 5 px from both handles, so the tie rule also holds off centre.
    EXPECT_EQ (display.handleAt (mid + juce::Point<float> (3.0f, 4.0f)), 1);
    set ("eq3_freq", 1000.0f);
    EXPECT_EQ (display.handleAt (mid), 2);

    // Two handles 20 px apart: the nearer wins, the middle goes to the higher band.
    set ("eq3_freq", 10000.0f);
    set ("eq1_freq", WetEQDisplay::frequencyForX (mid.x - 20.0f, displayWidth));
    // Read back from the display instead of assuming exactly 20 px, so the middle stays right even
    // if the parameter rounds its value.
    const float lowX = display.handlePosition (0).x;
    // 4 px from LOW and about 16 px from MID. The midpoint below is about 10 px from both, within
    // reach of either, so there the higher band has to win.
    EXPECT_EQ (display.handleAt ({ lowX + 4.0f, mid.y }), 0);
    EXPECT_EQ (display.handleAt ({ (lowX + mid.x) / 2.0f, mid.y }), 1);
}

TEST_F (WetEQDisplayTest, DragMovesFrequencyAndGainWithShiftTenTimesSlowerFromTheStart)
{
    spreadBands();
    GestureLog gestures (processor);
    int selected = -1;
    display.onBandSelected = [&selected] (int band) { selected = band; };
    // Selects another band first, so that the mouse-down below has to change the selection and
    // report it.
    display.setSelectedBand (0);

    const auto start = display.handlePosition (1);
    display.mouseDown (at (start));
    EXPECT_EQ (selected, 1);
    EXPECT_EQ (display.getSelectedBand(), 1);
    EXPECT_EQ (display.getDragBand(), 1);
    // Both gestures open on mouse-down, before a value has moved, so a host sees the whole drag as
    // one change of each parameter.
    EXPECT_EQ (gestures.begun, juce::StringArray ("eq2_freq", "eq2_gain"));

    const juce::Point<float> move (100.0f, -50.0f);
    display.mouseDrag (at (start + move));
    EXPECT_NEAR (value ("eq2_freq"), WetEQDisplay::frequencyForX (start.x + 100.0f, displayWidth), 0.5f);
    EXPECT_NEAR (value ("eq2_gain"), WetEQDisplay::gainForY (start.y - 50.0f, plotHeight), 0.01f);

    // Pressing Shift mid-drag puts the handle on the slow path from where the drag began.
    display.mouseDrag (at (start + move, true));
    // With Shift, the move of 100 and -50 px counts as 10 and -5 px from the start. The handle
    // therefore returns from 100 px to 10 px away; nothing builds up from one drag event to the
    // next.
    EXPECT_NEAR (value ("eq2_freq"), WetEQDisplay::frequencyForX (start.x + 10.0f, displayWidth), 0.5f);
    EXPECT_NEAR (value ("eq2_gain"), WetEQDisplay::gainForY (start.y - 5.0f, plotHeight), 0.01f);
    // The handle is now near 1.08 kHz and +0.6 dB, which calls for the kHz form with two decimals
    // and a plus sign before the gain.
    EXPECT_TRUE (display.readoutText (1).startsWith (juce::String (value ("eq2_freq") / 1000.0f, 2) + " kHz  +"));

    // Beyond the plot the values stop at the ends of the axes.
    display.mouseDrag (at ({ -400.0f, -400.0f }));
    EXPECT_NEAR (value ("eq2_freq"), 20.0f, 0.01f);
    EXPECT_NEAR (value ("eq2_gain"), 18.0f, 1.0e-4f);
    display.mouseDrag (at ({ 2000.0f, 900.0f }));
    EXPECT_NEAR (value ("eq2_freq"), 20000.0f, 0.5f);
    EXPECT_NEAR (value ("eq2_gain"), -18.0f, 1.0e-4f);

    // The drags above, Shift and overshoot included, all belong to the gestures opened on
    // mouse-down; only the mouse-up closes them.
    EXPECT_TRUE (gestures.ended.isEmpty());
    display.mouseUp (at (start));
    EXPECT_EQ (gestures.ended, juce::StringArray ("eq2_freq", "eq2_gain"));
    EXPECT_EQ (display.getDragBand(), -1);

    // A drag that starts beside every handle changes nothing.
    const float before = value ("eq1_freq");
    display.mouseDown (at ({ 5.0f, 5.0f }));
    display.mouseDrag (at ({ 300.0f, 100.0f }));
    display.mouseUp (at ({ 300.0f, 100.0f }));
    EXPECT_EQ (value ("eq1_freq"), before);
    // Still the two from the first drag: a press that misses the handles must not open a gesture.
    EXPECT_EQ (gestures.begun.size(), 2);
}

TEST_F (WetEQDisplayTest, WheelChangesQWithinItsRange)
{
    spreadBands();
    struct Case { float q; float delta; float expected; };
    // A full wheel step changes Q by 0.3, a half step by 0.15, as in 2.0 + 0.15 = 2.15. Results
    // are held to 0.1 to 10: 9.9 + 0.3 stops at 10, and 0.2 - 0.3 stops at 0.1.
    const Case cases[] { { 1.0f, 1.0f, 1.3f }, { 1.0f, -1.0f, 0.7f }, { 9.9f, 1.0f, 10.0f }, { 0.2f, -1.0f, 0.1f }, { 2.0f, 0.5f, 2.15f } };
    // One position serves the whole table, because Q does not move a handle.
    const auto mid = display.handlePosition (1);
    for (const auto& c : cases)
    {
        set ("eq2_q", c.q);
        display.mouseWheelMove (at (mid), test::wheelDelta (c.delta));
        EXPECT_NEAR (value ("eq2_q"), c.expected, 1.0e-4f) << c.q << " + " << c.delta;
    }

    set ("eq2_q", 1.0f);
    // Away from the handles the wheel has no band to act on, so Q must stay as it was.
    display.mouseWheelMove (at ({ 5.0f, 5.0f }), test::wheelDelta (1.0f));
    EXPECT_NEAR (value ("eq2_q"), 1.0f, 1.0e-5f);
}

TEST_F (WetEQDisplayTest, DoubleClickResetsTheGain)
{
    spreadBands();
    // Two bands get a gain, so the test can tell a reset of the clicked band from a reset of them
    // all.
    set ("eq3_gain", 9.0f);
    set ("eq1_gain", -4.0f);
    display.mouseDoubleClick (at (display.handlePosition (2)));
    EXPECT_EQ (value ("eq3_gain"), 0.0f);
    EXPECT_EQ (value ("eq1_gain"), -4.0f);

    display.mouseDoubleClick (at ({ 5.0f, 5.0f }));
    EXPECT_EQ (value ("eq1_gain"), -4.0f);
}

TEST_F (WetEQDisplayTest, CurveEqualsTheWetEqMeasuredAt48kHz)
{
    struct Band { float on, type, freq, gain, q; };
    struct Setting { Band low, mid, high; };
    // The rows cover both shelves, a cut and a boost with narrow and wide bands, and two special
    // cases: a MID band whose type asks for a shelf, and a LOW band that is switched off with 12
    // dB set.
    const Setting settings[] {
        { { 1, 1, 120, 6, 0.8f }, { 1, 0, 1500, -9, 2.5f }, { 1, 0, 9000, 4, 1.2f } },
        { { 1, 0, 60, -12, 4.0f }, { 1, 1, 400, 5, 0.3f }, { 1, 1, 6000, -7, 0.7f } },
        { { 0, 1, 200, 12, 1.0f }, { 1, 0, 3000, 18, 10.0f }, { 1, 1, 21000, 8, 0.1f } },
    };

    for (const auto& s : settings)
    {
        const Band* bands[] { &s.low, &s.mid, &s.high };
        EqBandTargets targets[WetEq::numBands];
        for (int b = 0; b < 3; ++b)
        {
            const auto& band = *bands[b];
            const juce::String n (b + 1);
            // toRawUTF8 points into the temporary string, which lives until the end of the
            // statement. The pointer must not be stored for a later call.
            set (("eq" + n + "_on").toRawUTF8(), band.on);
            set (("eq" + n + "_type").toRawUTF8(), band.type);
            set (("eq" + n + "_freq").toRawUTF8(), band.freq);
            set (("eq" + n + "_gain").toRawUTF8(), band.gain);
            set (("eq" + n + "_q").toRawUTF8(), band.q);
            // What the block frame hands the wet EQ for these parameters.
            const bool shelf = b != 1 && band.type > 0.5f;
            targets[b].type = shelf ? (b == 0 ? EqFilterType::LowShelf : EqFilterType::HighShelf) : EqFilterType::Peak;
            // Read back from the parameter rather than taken from the table, so curve and filter
            // start from the same number even where the parameter limits or rounds what was set,
            // as it may with 21000 Hz.
            targets[b].freqHz = value (("eq" + n + "_freq").toRawUTF8());
            // A band that is off stays in the chain at 0 dB, so the 12 dB of the third row's LOW
            // must have no effect.
            targets[b].gainDb = band.on > 0.5f ? value (("eq" + n + "_gain").toRawUTF8()) : 0.0f;
            targets[b].q = value (("eq" + n + "_q").toRawUTF8());
        }
        // Called directly, so the result does not depend on a timer or a running message loop.
        display.recomputeCurve();
        const auto& curve = display.getCurve();
        ASSERT_EQ (curve.size(), static_cast<size_t> (displayWidth));

        std::vector<double> freqs;
        // One frequency per pixel column, taken at x = i. The last column is 819, so the list ends
        // just below 20 kHz.
        for (int i = 0; i < displayWidth; ++i)
            freqs.push_back (WetEQDisplay::frequencyForX (static_cast<float> (i), displayWidth));
        const auto measured = measuredResponseDb (targets, freqs);
        double worst = 0.0;
        for (size_t i = 0; i < curve.size(); ++i)
            worst = std::max (worst, std::abs (measured[i] - static_cast<double> (curve[i])));
        EXPECT_LT (worst, 0.1) << "low " << s.low.freq << " mid " << s.mid.freq << " high " << s.high.freq;
    }
}

TEST_F (WetEQDisplayTest, SwitchedOffBandKeepsAFaintHandleAndAddsNothing)
{
    spreadBands();
    set ("eq1_gain", 6.0f);
    set ("eq3_gain", -6.0f);
    // At 0 dB the MID band is on but flat, which makes this curve the reference for a band that
    // adds nothing.
    set ("eq2_gain", 0.0f);
    display.recomputeCurve();
    const auto withoutMid = display.getCurve();

    set ("eq2_gain", -12.0f);
    display.recomputeCurve();
    // Shows that -12 dB does alter the curve; without this, the equality after switching the band
    // off would prove little.
    EXPECT_NE (display.getCurve(), withoutMid);
    set ("eq2_on", 0.0f);
    display.recomputeCurve();
    EXPECT_EQ (display.getCurve(), withoutMid);

    const auto mid = juce::Colour (0xFFD08A5E);
    display.setSelectedBand (1);
    auto look = display.handleLook (1);
    EXPECT_TRUE (look.selected);
    // The float overload of withAlpha takes a share from 0 to 1. For a selected band that is off,
    // ring and number fade alike.
    EXPECT_EQ (look.ring, mid.withAlpha (0.35f));
    EXPECT_EQ (look.number, mid.withAlpha (0.35f));
    EXPECT_EQ (look.radius, 10.0f);
    EXPECT_EQ (look.glowRadius, 20.0f);
    EXPECT_EQ (look.ringThickness, 2.0f);

    // Once the band is no longer selected, handle and glow shrink and the ring gets thinner. The
    // ring keeps its fade, while the number is drawn more strongly than the ring.
    display.setSelectedBand (0);
    look = display.handleLook (1);
    EXPECT_FALSE (look.selected);
    EXPECT_EQ (look.ring, mid.withAlpha (0.35f));
    // The cast picks the overload that takes 0 to 255; a plain int would fit both overloads
    // equally well and not compile. 0xB2 is about 70 % and the 0x14 of the glow about 8 %.
    EXPECT_EQ (look.number, mid.withAlpha (static_cast<juce::uint8> (0xB2)));
    EXPECT_EQ (look.glow, mid.withAlpha (static_cast<juce::uint8> (0x14)));
    EXPECT_EQ (look.radius, 8.0f);
    EXPECT_EQ (look.glowRadius, 12.0f);
    EXPECT_EQ (look.ringThickness, 1.2f);

    // LOW is on, so its ring and number have the full colour, which ties the fade above to the
    // switch.
    const auto low = display.handleLook (0);
    EXPECT_EQ (low.ring, juce::Colour (0xFF6F9FCC));
    EXPECT_EQ (low.number, juce::Colour (0xFF6F9FCC));
}

TEST_F (WetEQDisplayTest, ReadoutText)
{
    struct Case { float freq, gain, q; const char* text; };
    // Below 1000 Hz the frequency is a whole number of Hz, from there on kHz with two decimals.
    // Zero gain carries a plus sign, and Q is rounded to two decimals, 0.707 to 0.71.
    const Case cases[] {
        { 150.0f, 0.0f, 0.707f, "150 Hz  +0.0 dB  Q 0.71" },
        { 999.0f, -3.5f, 2.0f, "999 Hz  -3.5 dB  Q 2.00" },
        { 1200.0f, 4.5f, 0.1f, "1.20 kHz  +4.5 dB  Q 0.10" },
        { 15000.0f, -18.0f, 10.0f, "15.00 kHz  -18.0 dB  Q 10.00" },
    };
    for (const auto& c : cases)
    {
        set ("eq2_freq", c.freq);
        set ("eq2_gain", c.gain);
        set ("eq2_q", c.q);
        EXPECT_EQ (display.readoutText (1), c.text);
    }
}

TEST_F (WetEQDisplayTest, CurveHasOneValuePerColumn)
{
    EXPECT_EQ (display.getCurve().size(), static_cast<size_t> (displayWidth));
    // With no width the curve still has one value, so it is never empty. Resizing alone must bring
    // it up to date; nothing here calls recomputeCurve.
    display.setSize (0, displayHeight);
    EXPECT_EQ (display.getCurve().size(), 1u);
    display.setSize (400, displayHeight);
    EXPECT_EQ (display.getCurve().size(), 400u);
}

TEST_F (WetEQDisplayTest, SpectrumIsEmptyBeforePrepareAndDrawnAfter)
{
    // Between the -12 and -18 dB lines and the 300 and 500 Hz lines only the spectrum can
    // be drawn.
    const auto region = juce::Rectangle<int>::leftTopRightBottom (static_cast<int> (WetEQDisplay::xForFrequency (300.0f, displayWidth)) + 3,
                                                                  static_cast<int> (WetEQDisplay::yForGain (-12.0f, plotHeight)) + 3,
                                                                  static_cast<int> (WetEQDisplay::xForFrequency (500.0f, displayWidth)) - 2,
                                                                  static_cast<int> (plotHeight) - 2);

    // Polling a processor that has not been prepared must be harmless and leave the spectrum
    // empty.
    display.pollProcessor();
    EXPECT_TRUE (display.getSpectrum().empty());
    const auto before = render (display);
    // Pixels are compared with the first one in their row, so the background may change from top
    // to bottom but not from left to right.
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            ASSERT_EQ (before.getPixelAt (x, y), before.getPixelAt (region.getX(), y)) << "only the vertical gradient at " << x << ", " << y;

    processor.prepareToPlay (48000.0, 512);
    // Not showing on screen: the timer leaves the display alone.
    display.timerCallback();
    EXPECT_TRUE (display.getSpectrum().empty());

    // One second of sound, long enough to fill the analyser's 4096-sample frame more than eleven
    // times. The display learns of it through the poll that follows.
    test::processInBlocks (processor, chordSignal (48000, 48000.0), 512);
    display.pollProcessor();
    ASSERT_EQ (display.getSpectrum().size(), static_cast<size_t> (WetSpectrumAnalyser::numBins));
    const auto after = render (display);
    int changed = 0;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            changed += after.getPixelAt (x, y) != before.getPixelAt (x, y) ? 1 : 0;
    // The region is 59 x 43 px, so more than 1268 of its 2537 pixels must differ. That asks for a
    // filled area; a thin line across it would not be enough.
    EXPECT_GT (changed, region.getWidth() * region.getHeight() / 2);
}

TEST_F (WetEQDisplayTest, SnapshotWithALiveSpectrum)
{
    set ("eq1_type", 1.0f);
    set ("eq1_freq", 150.0f);
    set ("eq1_gain", 4.0f);
    set ("eq2_freq", 1200.0f);
    set ("eq2_gain", -6.0f);
    set ("eq2_q", 1.4f);
    set ("eq3_type", 1.0f);
    set ("eq3_freq", 7000.0f);
    set ("eq3_gain", 3.0f);
    // Preparing comes before processing, and processing before the poll; a poll ahead of either
    // would leave nothing to draw.
    processor.prepareToPlay (48000.0, 512);
    test::processInBlocks (processor, chordSignal (48000, 48000.0), 512);
    display.pollProcessor();
    // The chord's root at 110 Hz stands well above the floor.
    const auto& spectrum = display.getSpectrum();
    ASSERT_FALSE (spectrum.empty());
    // Bins are 48000 / 4096, about 11.7 Hz, apart, so 110 Hz falls at 9.39 and rounds to bin 9.
    const auto bin110 = static_cast<size_t> (std::lround (110.0 * 4096.0 / 48000.0));
    EXPECT_GT (spectrum[bin110], -50.0f);
    // The last bin lies at the top of the range, far above the chord's partials, so it shows the
    // floor.
    EXPECT_LT (spectrum.back(), -80.0f);

    const auto image = render (display);
    EXPECT_EQ (image.getWidth(), displayWidth);
    EXPECT_EQ (image.getHeight(), displayHeight);
    // The pictures are meant for the eye. No check compares them, so a change in the drawing can
    // pass this test as long as the size is right.
    test::saveSnapshotIfAsked (image, "wet-eq-display");
    // Only the right-hand 200 px, at twice the size, so that small text can be judged.
    test::saveSnapshotIfAsked (display.createComponentSnapshot ({ 620, 0, 200, 300 }, true, 2.0f), "wet-eq-display-labels");

    // Mid-drag, with the read-out above the MID handle.
    const auto start = display.handlePosition (1);
    display.mouseDown (at (start));
    display.mouseDrag (at (start + juce::Point<float> (30.0f, 20.0f)));
    display.pollProcessor();
    test::saveSnapshotIfAsked (render (display), "wet-eq-display-drag");
    test::saveSnapshotIfAsked (display.createComponentSnapshot ({ 380, 140, 220, 100 }, true, 3.0f), "wet-eq-display-drag-zoom");
    // Ends the drag, so that the gestures opened on mouse-down are closed before the display and
    // the processor are destroyed.
    display.mouseUp (at (start));
}

} // namespace wavecask
