/*
 * Draws the wet signal's spectrum with the combined EQ response over it, and lets the user edit
 * the three bands by dragging their handles. On each timer tick while visible it copies the
 * spectrum, recomputes the curve from the parameters and repaints, so changes made elsewhere
 * appear too. Mouse input runs the other way: handleAt() picks a band, pixels are converted back
 * to frequency and gain, and the values go to the host through the parameters. The drag band set
 * in mouseDown() links the press, drag and release and also decides whether the readout is drawn.
 */
#include "WetEQDisplay.h"

#include "HarrowbyLookAndFeel.h"
#include "Palette.h"
#include "WavecaskProcessor.h"
#include "WetEq.h"

#include <cmath>

namespace wavecask
{

namespace
{
    constexpr float minFreqHz = 20.0f;
    constexpr float maxFreqHz = 20000.0f;
    // The axis is log10 (f + 20): 20 Hz sits at log10 40, 20 kHz at log10 20020.
    const float logAxisStart = std::log10 (40.0f);
    // On a display 820 pixels wide, 1 kHz lands at (3.009 - 1.602) / 2.699 * 820, about x = 427.
    const float logAxisSpan = std::log10 (20020.0f) - std::log10 (40.0f);

    constexpr float gainGridStepDb = 6.0f;
    constexpr std::array<float, 14> gridFrequencies { 30, 50, 70, 100, 200, 300, 500, 700, 1000, 2000, 3000, 5000, 7000, 10000 };
    // With Shift held, ten pixels of mouse travel move the handle by one.
    constexpr float fineDragFactor = 0.1f;
    constexpr float wheelQStep = 0.3f;
    constexpr float minQ = 0.1f;
    constexpr float maxQ = 10.0f;
    // A band this close to 0 dB is the identity.
    constexpr double flatGainDb = 0.0001;

    constexpr float labelHeight = 11.0f;
    constexpr float handleNumberHeight = 9.5f;
    constexpr float readoutHeight = 10.0f;

    juce::String paramId (int band, const char* suffix) { return "eq" + juce::String (band + 1) + suffix; }

    // Rounds to whole dB and adds a plus sign above zero: "+6", "0", "-6".
    juce::String gainLabel (float gainDb)
    {
        const int value = juce::roundToInt (gainDb);
        return (value > 0 ? "+" : "") + juce::String (value);
    }

    // Cuts off the fraction, which suits the grid because its values from 1000 up are whole
    // thousands; 1500 would read "1k".
    juce::String frequencyLabel (float freqHz)
    {
        if (freqHz < 1000.0f)
            return juce::String (static_cast<int> (freqHz));
        return juce::String (static_cast<int> (freqHz / 1000.0f)) + "k";
    }

    // Exact comparison works here because the grid values are whole numbers that a float holds
    // exactly.
    bool isMajorFrequency (float freqHz) { return freqHz == 100.0f || freqHz == 1000.0f || freqHz == 10000.0f; }
}

// The parameters are looked up once and kept as pointers. An unknown id gives null, which
// plainValue() answers with a fallback and setPlainValue() ignores.
WetEQDisplay::WetEQDisplay (WavecaskProcessor& p, juce::AudioProcessorValueTreeState& s) : processor (p), state (s)
{
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = params[static_cast<size_t> (b)];
        band.freq = state.getParameter (paramId (b, "_freq"));
        band.gain = state.getParameter (paramId (b, "_gain"));
        band.q = state.getParameter (paramId (b, "_q"));
        band.on = state.getParameter (paramId (b, "_on"));
        band.type = state.getParameter (paramId (b, "_type"));
    }
    // The curve keeps at least one point, since paintResponse() subtracts one from its unsigned
    // size.
    curve.assign (1, 0.0f);
}

WetEQDisplay::~WetEQDisplay() { stopTimer(); }

void WetEQDisplay::setSelectedBand (int band)
{
    selectedBand = band;
    repaint();
}

// Gives 0 at 20 Hz and the full width at 20 kHz.
float WetEQDisplay::xForFrequency (float freqHz, float width) noexcept
{
    return (std::log10 (freqHz + 20.0f) - logAxisStart) / logAxisSpan * width;
}

// The exact inverse of xForFrequency(), so a handle dropped at x is drawn at x again, apart from
// clamping and snapping.
float WetEQDisplay::frequencyForX (float x, float width) noexcept
{
    return std::pow (10.0f, x / width * logAxisSpan + logAxisStart) - 20.0f;
}

// +gainRangeDb is the top of the plot, -gainRangeDb the bottom and 0 dB exactly the middle, which
// the response fill relies on.
float WetEQDisplay::yForGain (float gainDb, float plotHeightPx) noexcept
{
    return (1.0f - (gainRangeDb + gainDb) / (2.0f * gainRangeDb)) * plotHeightPx;
}

float WetEQDisplay::gainForY (float y, float plotHeightPx) noexcept
{
    return (1.0f - y / plotHeightPx) * 2.0f * gainRangeDb - gainRangeDb;
}

// Parameters store 0 to 1; this returns real units such as Hz or dB.
float WetEQDisplay::plainValue (const juce::RangedAudioParameter* p, float fallback)
{
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : fallback;
}

void WetEQDisplay::setPlainValue (juce::RangedAudioParameter* p, float value)
{
    if (p == nullptr)
        return;
    // Snapped in real units before normalising, so the host receives a value the parameter can
    // actually take.
    p->setValueNotifyingHost (p->convertTo0to1 (p->getNormalisableRange().snapToLegalValue (value)));
}

// Reads the parameters afresh, so a handle follows its value without waiting for the next curve
// update.
juce::Point<float> WetEQDisplay::handlePosition (int band) const
{
    return { xForFrequency (bandFreq (band), static_cast<float> (getWidth())), yForGain (bandGain (band), plotHeight()) };
}

// Picks the nearest handle within the hit radius, or -1. Bands that are switched off can be picked
// as well.
int WetEQDisplay::handleAt (juce::Point<float> p) const
{
    int hit = -1;
    float nearest = handleHitRadius;
    for (int b = 0; b < numBands; ++b)
    {
        // "<=" lets the higher band win a tie.
        const float d = handlePosition (b).getDistanceFrom (p);
        // Handles are painted in band order, so on a tie the band that wins is also the one drawn
        // on top.
        if (d <= nearest)
        {
            nearest = d;
            hit = b;
        }
    }
    return hit;
}

WetEQDisplay::HandleLook WetEQDisplay::handleLook (int band) const
{
    const auto c = juce::Colour (Palette::bandColours[static_cast<size_t> (band)]);
    // A band that is off is dimmed but keeps its handle.
    const float alpha = bandOn (band) ? 1.0f : 0.35f;

    HandleLook look;
    look.centre = handlePosition (band);
    look.selected = band == selectedBand;
    look.radius = look.selected ? 10.0f : 8.0f;
    look.glowRadius = look.radius + (look.selected ? 10.0f : 4.0f);
    // The cast selects the 0 to 255 overload of withAlpha(): 0x14 is 20 of 255, about 0.08. The
    // float alpha used for the ring goes from 0 to 1.
    look.glow = c.withAlpha (static_cast<juce::uint8> (0x14));
    look.ring = c.withAlpha (alpha);
    look.number = look.selected ? c.withAlpha (alpha) : c.withAlpha (static_cast<juce::uint8> (0xB2));
    look.ringThickness = look.selected ? 2.0f : 1.2f;
    return look;
}

// For 1500 Hz, 2.5 dB and Q 1 this gives "1.50 kHz  +2.5 dB  Q 1.00". Negative gains bring their
// own sign.
juce::String WetEQDisplay::readoutText (int band) const
{
    const float f = bandFreq (band);
    const float gain = bandGain (band);
    const juce::String freqPart = f < 1000.0f ? juce::String (static_cast<int> (f)) + " Hz"
                                              : juce::String (f / 1000.0f, 2) + " kHz";
    const juce::String sign = gain >= 0.0f ? "+" : "";
    return freqPart + "  " + sign + juce::String (gain, 1) + " dB  Q " + juce::String (bandQ (band), 2);
}

std::complex<double> WetEQDisplay::bandResponse (int band, double freqHz) const
{
    const double gain = bandGain (band);
    // A flat band multiplies the curve by 1, so no filter has to be designed for it.
    if (std::abs (gain) < flatGainDb)
        return 1.0;

    const auto* typeParam = params[static_cast<size_t> (band)].type;
    // Band 1 is a peak whatever its type parameter says. For the outer bands the type chooses
    // between peak and shelf, low for band 0 and high for band 2.
    const bool shelf = band != 1 && plainValue (typeParam, 0.0f) > 0.5f;
    auto type = EqFilterType::Peak;
    if (shelf)
        type = band == 0 ? EqFilterType::LowShelf : EqFilterType::HighShelf;

    const auto c = designEqBand (type, bandFreq (band), gain, bandQ (band), curveSampleRate);
    // Stays complex, so phase counts when the bands are multiplied together.
    return eqResponse (c, freqHz, curveSampleRate);
}

// Computes one value in dB for each pixel column. The bands act in series, so their responses are
// multiplied and the result is converted to dB once at the end.
void WetEQDisplay::recomputeCurve()
{
    const float width = static_cast<float> (getWidth());
    for (size_t i = 0; i < curve.size(); ++i)
    {
        const double f = frequencyForX (static_cast<float> (i), width);
        std::complex<double> h = 1.0;
        for (int b = 0; b < numBands; ++b)
            if (plainValue (params[static_cast<size_t> (b)].on, 1.0f) >= 0.5f)
                h *= bandResponse (b, f);
        // The tiny offset keeps the logarithm finite if the response is zero; the floor is then
        // -240 dB.
        curve[i] = static_cast<float> (20.0 * std::log10 (std::abs (h) + 1.0e-12));
    }
}

// Both data sets are renewed before the repaint, so paint() can work from stored values.
void WetEQDisplay::pollProcessor()
{
    processor.getWetAnalyser().copySpectrum (spectrum);
    recomputeCurve();
    repaint();
}

void WetEQDisplay::timerCallback()
{
    // Skips the work while the display isn't visible on screen.
    if (isShowing())
        pollProcessor();
}

void WetEQDisplay::resized()
{
    // One entry per pixel of width. The curve is recomputed at once, so a resize doesn't show a
    // flat line until the next tick.
    curve.assign (static_cast<size_t> (std::max (1, getWidth())), 0.0f);
    recomputeCurve();
}

void WetEQDisplay::mouseDown (const juce::MouseEvent& e)
{
    dragBand = handleAt (e.position);
    if (dragBand < 0)
        return;

    selectedBand = dragBand;
    if (onBandSelected)
        onBandSelected (dragBand);
    dragStart = e.position;
    const auto& band = params[static_cast<size_t> (dragBand)];
    // A drag changes frequency and gain together, so a gesture is opened on both. mouseUp() closes
    // them, which lets the host record the drag as one edit.
    if (band.freq != nullptr)
        band.freq->beginChangeGesture();
    if (band.gain != nullptr)
        band.gain->beginChangeGesture();
    repaint();
}

void WetEQDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragBand < 0)
        return;

    // Shift slows the handle down relative to where the drag started, not where Shift was pressed.
    const float k = e.mods.isShiftDown() ? fineDragFactor : 1.0f;
    // Example: a drag that began at x 100 with the mouse now at 200 gives 200, or 110 with Shift
    // held.
    const float px = dragStart.x + (e.position.x - dragStart.x) * k;
    const float py = dragStart.y + (e.position.y - dragStart.y) * k;

    // The mouse can leave the component during a drag, so the result is limited to the audible
    // axis and the gain range.
    const float freq = juce::jlimit (minFreqHz, maxFreqHz, std::max (1.0f, frequencyForX (px, static_cast<float> (getWidth()))));
    const float gain = juce::jlimit (-gainRangeDb, gainRangeDb, gainForY (py, plotHeight()));
    const auto& band = params[static_cast<size_t> (dragBand)];
    setPlainValue (band.freq, freq);
    setPlainValue (band.gain, gain);
}

void WetEQDisplay::mouseUp (const juce::MouseEvent&)
{
    // Ends the gestures mouseDown() began, and none if the press missed the handles.
    if (dragBand >= 0)
    {
        const auto& band = params[static_cast<size_t> (dragBand)];
        if (band.freq != nullptr)
            band.freq->endChangeGesture();
        if (band.gain != nullptr)
            band.gain->endChangeGesture();
    }
    // Also removes the readout, which is drawn only while a band is being dragged.
    dragBand = -1;
    repaint();
}

void WetEQDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int band = handleAt (e.position);
    if (band >= 0)
        setPlainValue (params[static_cast<size_t> (band)].gain, 0.0f);
}

void WetEQDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int band = handleAt (e.position);
    // Starts from the current Q: a wheel step of 0.5 adds 0.15, and the result stays between 0.1
    // and 10.
    if (band >= 0)
        setPlainValue (params[static_cast<size_t> (band)].q, juce::jlimit (minQ, maxQ, bandQ (band) + wheel.deltaY * wheelQStep));
}

// Painted from back to front, so the handles lie over the curve and the readout over the handles.
void WetEQDisplay::paint (juce::Graphics& g)
{
    paintBackground (g);
    paintGainGrid (g);
    paintFrequencyGrid (g);
    paintSpectrum (g);
    paintResponse (g);
    for (int b = 0; b < numBands; ++b)
        paintHandle (g, b);
    paintReadout (g);
    paintTitle (g);
}

void WetEQDisplay::paintBackground (juce::Graphics& g) const
{
    // The gradient starts partly transparent, so a solid colour has to lie underneath for the
    // component to be truly opaque.
    g.fillAll (juce::Colour (Palette::background));
    g.setGradientFill (juce::ColourGradient (juce::Colour (Palette::panel).withAlpha (0.4f), 0.0f, 0.0f,
                                             juce::Colour (Palette::background), 0.0f, static_cast<float> (getHeight()), false));
    g.fillAll();
}

void WetEQDisplay::paintGainGrid (juce::Graphics& g) const
{
    const int w = getWidth();
    const float p = plotHeight();
    g.setFont (HarrowbyLookAndFeel::font (labelHeight));
    // The small tolerance keeps the top line from being lost to float rounding in the repeated
    // addition.
    for (float gain = -gainRangeDb; gain <= gainRangeDb + 0.01f; gain += gainGridStepDb)
    {
        const float y = yForGain (gain, p);
        const bool zero = std::abs (gain) < 0.01f;
        g.setColour (zero ? juce::Colour (Palette::strongLine).withAlpha (0.5f) : juce::Colour (Palette::divider).withAlpha (0.35f));
        if (w > 0)
            g.fillRect (0, static_cast<int> (y), w, 1);

        g.setColour (juce::Colour (Palette::dimLabel));
        // Labels are centred on their line, but the ones at the top and bottom are pushed inwards
        // to stay inside the plot.
        const int labelY = static_cast<int> (juce::jlimit (0.0f, std::max (0.0f, p - 14.0f), y - 7.0f));
        g.drawText (gainLabel (gain), static_cast<int> (static_cast<float> (w) - 32.0f), labelY, 28, 14, juce::Justification::centredRight, false);
    }
}

void WetEQDisplay::paintFrequencyGrid (juce::Graphics& g) const
{
    const float w = static_cast<float> (getWidth());
    const float p = plotHeight();
    g.setFont (HarrowbyLookAndFeel::font (labelHeight));
    for (const float f : gridFrequencies)
    {
        const float x = xForFrequency (f, w);
        const bool major = isMajorFrequency (f);
        g.setColour (major ? juce::Colour (Palette::strongLine).withAlpha (0.5f) : juce::Colour (Palette::divider).withAlpha (0.25f));
        if (p > 0.0f)
            g.fillRect (static_cast<int> (x), 0, 1, static_cast<int> (p));

        g.setColour (juce::Colour (major ? Palette::mutedText : Palette::dimLabel));
        // Sits directly below the plot, in a box 32 pixels wide centred on the grid line.
        g.drawText (frequencyLabel (f), static_cast<int> (x - 16.0f), static_cast<int> (p), 32, 14, juce::Justification::centred, false);
    }
}

void WetEQDisplay::paintSpectrum (juce::Graphics& g) const
{
    const int n = static_cast<int> (spectrum.size());
    const int w = getWidth();
    // The spectrum stays empty until the first poll has copied one.
    if (n == 0 || w <= 0)
        return;

    const float p = plotHeight();
    const float nyquist = static_cast<float> (processor.getWetAnalyser().getSampleRate() / 2.0);
    const float rangeDb = WetSpectrumAnalyser::displayRangeDb;

    juce::Path line;
    for (int x = 0; x < w; ++x)
    {
        const float f = std::max (1.0f, frequencyForX (static_cast<float> (x), static_cast<float> (w)));
        // Treats the bins as evenly spaced from 0 Hz to Nyquist. With 1025 bins and 24 kHz, 1000
        // Hz falls at 42.67, two thirds of the way from bin 42 to bin 43.
        const float q = f / nyquist * static_cast<float> (n - 1);
        const int i0 = juce::jlimit (0, n - 1, static_cast<int> (q));
        // Above Nyquist both indices end on the last bin, so their difference is zero and the line
        // continues level, however large frac becomes.
        const int i1 = std::min (i0 + 1, n - 1);
        const float frac = q - static_cast<float> (i0);
        const float v = spectrum[static_cast<size_t> (i0)] + (spectrum[static_cast<size_t> (i1)] - spectrum[static_cast<size_t> (i0)]) * frac;
        // 0 dB maps to the top and -rangeDb to the bottom; anything beyond is held at the edge.
        const float y = juce::jlimit (0.0f, p, p + (v + rangeDb) * (0.0f - p) / rangeDb);
        if (x == 0)
            line.startNewSubPath (0.0f, y);
        else
            line.lineTo (static_cast<float> (x), y);
    }

    // A copy is closed for the fill, so the stroke below follows the spectrum alone and not the
    // bottom edge.
    juce::Path area (line);
    area.lineTo (static_cast<float> (w), p);
    area.lineTo (0.0f, p);
    area.closeSubPath();
    g.setColour (juce::Colour (Palette::spectrumFill));
    g.fillPath (area);

    g.setColour (juce::Colour (Palette::spectrumLine).withAlpha (0.85f));
    g.strokePath (line, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void WetEQDisplay::paintResponse (juce::Graphics& g) const
{
    const float p = plotHeight();
    juce::Path line;
    for (size_t i = 0; i < curve.size(); ++i)
    {
        const float x = static_cast<float> (i);
        const float y = juce::jlimit (0.0f, std::max (0.0f, p), yForGain (curve[i], p));
        if (i == 0)
            line.startNewSubPath (x, y);
        else
            line.lineTo (x, y);
    }

    juce::Path area (line);
    // Closes along the 0 dB line in the middle, so boosts are filled downwards to it and cuts
    // upwards.
    area.lineTo (static_cast<float> (curve.size() - 1), p / 2.0f);
    area.lineTo (0.0f, p / 2.0f);
    area.closeSubPath();
    g.setColour (juce::Colour (Palette::responseFill));
    g.fillPath (area);

    g.setColour (juce::Colour (Palette::responseLine).withAlpha (0.85f));
    g.strokePath (line, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void WetEQDisplay::paintHandle (juce::Graphics& g, int band) const
{
    const auto look = handleLook (band);
    const auto c = juce::Colour (Palette::bandColours[static_cast<size_t> (band)]);
    const auto circle = [&look] (float r) { return juce::Rectangle<float> (look.centre.x - r, look.centre.y - r, 2.0f * r, 2.0f * r); };

    g.setColour (look.glow);
    g.fillEllipse (circle (look.glowRadius));
    if (look.selected)
    {
        g.setColour (c.withAlpha (static_cast<juce::uint8> (0x26)));
        g.fillEllipse (circle (look.radius + 5.0f));
    }
    // The nearly opaque face hides the curve behind the number. The glow had to come before it and
    // the ring after it.
    g.setColour (juce::Colour (Palette::controlFace).withAlpha (static_cast<juce::uint8> (0xEB)));
    g.fillEllipse (circle (look.radius));
    g.setColour (look.ring);
    g.drawEllipse (circle (look.radius), look.ringThickness);

    g.setColour (look.number);
    g.setFont (HarrowbyLookAndFeel::font (handleNumberHeight));
    const juce::Rectangle<int> numberArea (static_cast<int> (look.centre.x - look.radius), static_cast<int> (look.centre.y - look.radius),
                                           static_cast<int> (2.0f * look.radius), static_cast<int> (2.0f * look.radius));
    g.drawText (juce::String (band + 1), numberArea, juce::Justification::centred, false);
}

void WetEQDisplay::paintReadout (juce::Graphics& g) const
{
    if (dragBand < 0)
        return;

    const auto text = readoutText (dragBand);
    const auto font = HarrowbyLookAndFeel::font (readoutHeight);
    const auto centre = handlePosition (dragBand);
    const float w = HarrowbyLookAndFeel::stringWidth (font, text) + 16.0f;
    constexpr float h = 20.0f;

    float x = centre.x - w / 2.0f;
    // The left margin is tested first and wins if the box is wider than the display.
    x = x < 4.0f ? 4.0f : std::min (x, static_cast<float> (getWidth()) - w - 4.0f);
    // Placed above the handle, but held 4 pixels from the top: a handle at y 20 would give -10, so
    // the box moves to 4.
    float y = centre.y - 30.0f;
    y = y < 4.0f ? 4.0f : std::min (y, static_cast<float> (getHeight()) - 28.0f);

    const juce::Rectangle<float> box (x, y, w, h);
    g.setColour (juce::Colour (Palette::controlFace).withAlpha (static_cast<juce::uint8> (0xEB)));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (juce::Colour (Palette::bandColours[static_cast<size_t> (dragBand)]).withAlpha (static_cast<juce::uint8> (0xCC)));
    // The half pixel inset puts the one pixel outline on whole pixels, so it stays sharp.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
    g.setColour (juce::Colour (Palette::primaryText));
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, false);
}

void WetEQDisplay::paintTitle (juce::Graphics& g) const
{
    g.setColour (juce::Colour (Palette::dimLabel));
    g.setFont (HarrowbyLookAndFeel::font (labelHeight));
    g.drawText ("WET EQ", 8, 6, 80, 14, juce::Justification::centredLeft, false);
}

} // namespace wavecask
