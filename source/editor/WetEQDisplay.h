#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <complex>
#include <functional>
#include <vector>

namespace wavecask
{

class WavecaskProcessor;

// The wet EQ display: spectrum of the wet signal, EQ response and band handles. Dragging a
// handle moves its band's frequency and gain, the wheel changes its Q and a double click
// resets its gain.
class WetEQDisplay : public juce::Component, public juce::Timer
{
public:
    static constexpr int numBands = 3;
    static constexpr float gainRangeDb = 18.0f; // shown above and below 0 dB
    static constexpr int labelStripHeight = 14; // frequency labels under the plot
    static constexpr float handleHitRadius = 14.0f;
    static constexpr double curveSampleRate = 48000.0;

    WetEQDisplay (WavecaskProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~WetEQDisplay() override;

    // Called with the band (0 LOW, 1 MID, 2 HIGH) whose handle the user selects.
    std::function<void (int)> onBandSelected;
    void setSelectedBand (int band);
    int getSelectedBand() const noexcept { return selectedBand; }
    int getDragBand() const noexcept { return dragBand; }

    // Log frequency axis from 20 Hz (x = 0) to 20 kHz (x = width).
    static float xForFrequency (float freqHz, float width) noexcept;
    static float frequencyForX (float x, float width) noexcept;
    // +R dB at the top of the plot, -R dB at its bottom.
    static float yForGain (float gainDb, float plotHeight) noexcept;
    static float gainForY (float y, float plotHeight) noexcept;

    float plotHeight() const noexcept { return static_cast<float> (getHeight() - labelStripHeight); }
    juce::Point<float> handlePosition (int band) const;
    // The handle within reach of p, the nearest winning and the higher band on a tie; -1 if none.
    int handleAt (juce::Point<float> p) const;

    // How a handle is drawn; paint() draws exactly this.
    struct HandleLook
    {
        juce::Point<float> centre;
        float radius = 8.0f;
        float glowRadius = 12.0f;
        bool selected = false;
        juce::Colour glow, ring, number;
        float ringThickness = 1.2f;
    };
    HandleLook handleLook (int band) const;

    // The read-out shown while a handle is dragged, e.g. "1.20 kHz  +3.5 dB  Q 0.71".
    juce::String readoutText (int band) const;

    // Takes the analyser's latest spectrum and recomputes the curve (the timer's job while
    // the display is showing).
    void pollProcessor();
    void recomputeCurve();
    const std::vector<float>& getSpectrum() const noexcept { return spectrum; }
    const std::vector<float>& getCurve() const noexcept { return curve; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void timerCallback() override;

private:
    struct BandParams
    {
        juce::RangedAudioParameter* freq = nullptr;
        juce::RangedAudioParameter* gain = nullptr;
        juce::RangedAudioParameter* q = nullptr;
        juce::RangedAudioParameter* on = nullptr;
        juce::RangedAudioParameter* type = nullptr;
    };

    static float plainValue (const juce::RangedAudioParameter* p, float fallback);
    static void setPlainValue (juce::RangedAudioParameter* p, float value);
    float bandFreq (int band) const { return plainValue (params[static_cast<size_t> (band)].freq, 1000.0f); }
    float bandGain (int band) const { return plainValue (params[static_cast<size_t> (band)].gain, 0.0f); }
    float bandQ (int band) const { return plainValue (params[static_cast<size_t> (band)].q, 0.7071f); }
    bool bandOn (int band) const { return plainValue (params[static_cast<size_t> (band)].on, 1.0f) > 0.5f; }
    std::complex<double> bandResponse (int band, double freqHz) const;

    void paintBackground (juce::Graphics& g) const;
    void paintGainGrid (juce::Graphics& g) const;
    void paintFrequencyGrid (juce::Graphics& g) const;
    void paintSpectrum (juce::Graphics& g) const;
    void paintResponse (juce::Graphics& g) const;
    void paintHandle (juce::Graphics& g, int band) const;
    void paintReadout (juce::Graphics& g) const;
    void paintTitle (juce::Graphics& g) const;

    WavecaskProcessor& processor;
    juce::AudioProcessorValueTreeState& state;
    std::array<BandParams, numBands> params;

    std::vector<float> spectrum;
    std::vector<float> curve;
    int selectedBand = 1;
    int dragBand = -1;
    juce::Point<float> dragStart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WetEQDisplay)
};

} // namespace wavecask
