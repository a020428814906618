/*
 * Declares the editor, which owns its child components, the looks they draw with and the
 * attachments that tie them to parameters. The processor holds the real state; the members for the
 * last engine, program, menu and SYNC state record what is on screen, so a timer tick can tell
 * what to refresh. Member order matters: attachments come after their controls and are therefore
 * destroyed before them.
 */
#pragma once

#include "CornerLayer.h"
#include "HarrowbyLookAndFeel.h"
#include "KnobArea.h"
#include "KnobCell.h"
#include "SettingsOverlay.h"
#include "WetEQDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace wavecask
{

class WavecaskProcessor;

// The plug-in's window, fixed at 1120 x 700: header with logo, title and the engine and
// preset selectors; the EQ band strip beside the wet EQ display; the active engine's
// knobs below. It polls the processor every 66 ms, so host changes of the engine, SYNC,
// the program and the band types show within one tick.
class WavecaskEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    // resized() places the children at literal pixel positions meant for this size, so a change
    // here needs matching changes there.
    static constexpr int editorWidth = 1120;
    static constexpr int editorHeight = 700;
    static constexpr int headerHeight = 52;
    static constexpr int numBands = 3;
    // About 15 ticks a second.
    static constexpr int timerIntervalMs = 66;

    // One EQ band panel: 0 LOW, 1 MID, 2 HIGH.
    struct BandStrip
    {
        juce::TextButton onButton;
        juce::TextButton typeButton; // LOW and HIGH only
        // Created by setUpBand(). They must exist before the first resized(), which doesn't check
        // for null.
        std::unique_ptr<KnobCell> freq, gain, q;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> onAttachment;
        // In editor coordinates; set by resized() and read by paintBandStrip().
        juce::Rectangle<int> area;
    };

    explicit WavecaskEditor (WavecaskProcessor& processor);
    ~WavecaskEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void timerCallback() override;

    // Both step functions wrap around at either end.
    void stepEngine (int delta);
    void stepPreset (int delta);

    juce::ComboBox& getEngineBox() noexcept { return engineBox; }
    juce::ComboBox& getPresetBox() noexcept { return presetBox; }
    juce::TextButton& getPrevEngineButton() noexcept { return prevEngineButton; }
    juce::TextButton& getNextEngineButton() noexcept { return nextEngineButton; }
    juce::TextButton& getPrevPresetButton() noexcept { return prevPresetButton; }
    juce::TextButton& getNextPresetButton() noexcept { return nextPresetButton; }
    juce::TextButton& getSyncButton() noexcept { return syncButton; }
    WetEQDisplay& getEqDisplay() noexcept { return eqDisplay; }
    SettingsOverlay& getSettingsOverlay() noexcept { return settingsOverlay; }
    CornerLayer& getCornerLayer() noexcept { return cornerLayer; }
    // The index isn't checked, so it must be 0 to 2.
    BandStrip& getBand (int band) noexcept { return bands[static_cast<size_t> (band)]; }
    const KnobArea& getKnobArea() const noexcept { return knobArea; }
    int getSelectedBand() const noexcept { return selectedBand; }
    juce::Colour getAccent() const noexcept { return accent; }
    bool isLogoHovered() const noexcept { return logoHover; }
    bool hasLogo() const noexcept { return logo != nullptr; }
    juce::Rectangle<int> getLogoHitArea() const noexcept { return logoHitArea; }

private:
    void setUpHeader();
    void setUpSyncButton();
    void setUpBand (int band);
    void rebuildPresetMenu();
    void showEngine();
    void applyAccent();
    void updateSyncDimming();
    void showProgram (int program, int engine);
    void refreshBandTypeCaptions();
    void toggleBandType (int band);
    void setLogoHover (bool hovered);

    void paintHeader (juce::Graphics& g);
    void paintTitle (juce::Graphics& g);
    void paintBandStrip (juce::Graphics& g);

    // Hides the base class member of the same name and gives access to the concrete type. The
    // processor has to outlive the editor.
    WavecaskProcessor& processor;
    juce::AudioProcessorValueTreeState& state;

    // For the whole window; the two looks below replace it for the preset and engine boxes.
    HarrowbyLookAndFeel mainLook;
    HarrowbyLookAndFeel presetLook;
    HarrowbyLookAndFeel engineLook;
    std::unique_ptr<juce::Drawable> logo;
    juce::ComboBox engineBox;
    juce::ComboBox presetBox;
    juce::TextButton prevPresetButton { "<" };
    juce::TextButton nextPresetButton { ">" };
    juce::TextButton prevEngineButton { "<" };
    juce::TextButton nextEngineButton { ">" };
    // -2 is not a program index, so the first tick always shows the program.
    int lastProgramShown = -2;
    // The engine whose presets the menu lists, written by rebuildPresetMenu().
    int presetMenuEngine = -1;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> engineAttachment;
    WetEQDisplay eqDisplay;
    juce::TextButton syncButton { "SYNC" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;
    // The toggle state last passed to the knob area.
    bool syncShown = false;
    KnobArea knobArea;
    std::array<BandStrip, numBands> bands;
    // Mirrors the selection inside eqDisplay; starts at MID.
    int selectedBand = 1;
    // -1 makes the first tick set up an engine page.
    int lastEngine = -1;
    // Transparent until showEngine() has picked the engine's colour.
    juce::Colour accent { 0x00000000 };
    CornerLayer cornerLayer;
    SettingsOverlay settingsOverlay;
    // Slightly larger than the drawn logo: 4 pixels more at each side, 2 above and below. It is
    // also the area repainted on hover.
    const juce::Rectangle<int> logoHitArea { 10, 4, 100, 44 };
    bool logoHover = false;
    // The display bounds last given to the corner layer.
    juce::Rectangle<int> cornerDisplayBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavecaskEditor)
};

} // namespace wavecask
