/*
 * Builds the editor window, keeps it in step with the processor and turns clicks into parameter or
 * program changes. The constructor creates the controls, ties them to the parameter tree and runs
 * one tick by hand. From then on timerCallback compares the processor's engine and program and the
 * SYNC button with what was last shown, and refreshes the parts that differ. The step buttons and
 * the preset box don't update the preset text themselves: they change the processor, and the next
 * tick shows the result. Painting covers the background, header, title and band strip, while the
 * child components draw themselves on top.
 */
#include "WavecaskEditor.h"

#include "FactoryPresets.h"
#include "Logo.h"
#include "Palette.h"
#include "UpdateCheck.h"
#include "WavecaskProcessor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace wavecask
{
namespace
{
    // About 30 updates a second for the EQ display, against two a second for the corner layer.
    constexpr int eqDisplayIntervalMs = 33;
    constexpr int cornerLayerIntervalMs = 500;

    struct BandInfo
    {
        const char* name;
        juce::uint32 colour;
        bool hasTypeButton;
    };

    // Indexed by band number, so the order has to match the parameter ids eq1, eq2 and eq3. MID
    // has no type button because WetEQDisplay draws band 1 as a bell whatever its type parameter
    // says.
    constexpr BandInfo bandInfos[WavecaskEditor::numBands] {
        { "LOW", Palette::bandLow, true },
        { "MID", Palette::bandMid, false },
        { "HIGH", Palette::bandHigh, true },
    };

    // Bands count from 0 in code and from 1 in the ids: band 2 with "_freq" gives "eq3_freq".
    juce::String bandParamId (int band, const char* suffix) { return "eq" + juce::String (band + 1) + suffix; }

    // "group / subgroup": every factory category holds one separator.
    const juce::String categorySeparator (" / ");
    juce::String groupOf (const FactoryPreset& p) { return juce::String (p.category).upToFirstOccurrenceOf (categorySeparator, false, false); }
    juce::String subgroupOf (const FactoryPreset& p) { return juce::String (p.category).fromFirstOccurrenceOf (categorySeparator, false, false); }

    // Returns positions in the whole factory table, in ascending order. The same numbers serve as
    // program indices in stepPreset() and, plus one, as item ids in the preset menu.
    std::vector<int> presetsOfEngine (int engine)
    {
        std::vector<int> indices;
        const auto& presets = factoryPresets();
        for (int i = 0; i < numFactoryPresets; ++i)
            if (presets[static_cast<size_t> (i)].engine == engine)
                indices.push_back (i);
        return indices;
    }

    // The type of an alpha constant matters: withAlpha() reads a uint8 as 0 to 255 and a float as
    // 0 to 1. 0x99 is 153 of 255, or 0.6.
    constexpr juce::uint8 accentStripeAlpha = 0x99;
    constexpr juce::uint8 selectedBandFillAlpha = 0x12;
    constexpr float selectedStripeAlpha = 0.9f;
    constexpr float stripeAlpha = 0.5f;
    constexpr float titleHeight = 20.0f;
    constexpr float bandNameHeight = 12.0f;
    constexpr int titleX = 116;
    constexpr int bandStripWidth = 300;
    // One pixel less than the strip, whose last column is the vertical divider.
    constexpr int bandAreaWidth = 299;
    constexpr int bandHeight = 100;
    // Header (52) plus three bands of 100, so the knob area starts where the lowest band ends.
    constexpr int knobAreaTop = 352;
}

WavecaskEditor::WavecaskEditor (WavecaskProcessor& p)
    : AudioProcessorEditor (p)
    , processor (p)
    , state (p.getValueTreeState())
    , eqDisplay (p, p.getValueTreeState())
{
    setLookAndFeel (&mainLook);

    // WetEQDisplay::paint() fills its whole area first, so JUCE can skip painting the editor
    // behind it.
    eqDisplay.setOpaque (true);
    eqDisplay.startTimer (eqDisplayIntervalMs);
    UpdateCheck::checkForUpdates();
    // Refreshed once here, since the layer's own timer first fires half a second later.
    cornerLayer.refresh();
    cornerLayer.startTimer (cornerLayerIntervalMs);

    logo = createLogoDrawable();

    setUpHeader();

    addAndMakeVisible (eqDisplay);
    // Hands over the editor's initial band. setSelectedBand() doesn't call onBandSelected, so the
    // two copies of the selection can't trigger each other in a loop.
    eqDisplay.setSelectedBand (selectedBand);
    // Runs from the display's mouseDown(), which has already updated its own selection. The
    // repaint moves the highlight in the band strip.
    eqDisplay.onBandSelected = [this] (int band)
    {
        selectedBand = band;
        repaint();
    };

    // Has to precede setUpSyncButton(), which ends by passing the SYNC state to the knob area.
    knobArea.build (state, *this);
    setUpSyncButton();
    for (int b = 0; b < numBands; ++b)
        setUpBand (b);

    // Added hidden and after the other controls, so it covers them when a click on the logo shows
    // it.
    addChildComponent (settingsOverlay);
    // The update notice stays above everything, the settings overlay included.
    cornerLayer.setAlwaysOnTop (true);
    addAndMakeVisible (cornerLayer);
    // The flag is reached through the processor, so its value outlasts this window.
    cornerLayer.setAcknowledgedFlag (&processor.updateNoticeAcknowledged());

    // Calls resized(), which uses the band knobs without a null check, so the setUpBand() loop
    // must have run before.
    setSize (editorWidth, editorHeight);
    // The first tick by hand sets the accent, the engine page and the preset text before anything
    // is painted. Otherwise the window would start with a transparent accent for up to 66 ms.
    timerCallback();
    startTimer (timerIntervalMs);
}

// The looks are members and die before the Component base class, which would then still point at
// mainLook. The pointers are therefore cleared first, after the timer has stopped.
WavecaskEditor::~WavecaskEditor()
{
    stopTimer();
    engineBox.setLookAndFeel (nullptr);
    presetBox.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void WavecaskEditor::setUpHeader()
{
    juce::StringArray names;
    for (const auto& info : engineInfos())
        names.add (info.name);
    // Ids start at 1 because a JUCE combo box uses 0 for "nothing selected". The items must exist
    // before the attachment below, which selects one from the current parameter value.
    engineBox.addItemList (names, 1);
    engineBox.setTooltip ("Modulation engine");
    addAndMakeVisible (engineBox);
    engineAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, "engine", engineBox);

    prevEngineButton.onClick = [this] { stepEngine (-1); };
    nextEngineButton.onClick = [this] { stepEngine (+1); };
    prevEngineButton.setTooltip ("Previous engine");
    nextEngineButton.setTooltip ("Next engine");
    addAndMakeVisible (prevEngineButton);
    addAndMakeVisible (nextEngineButton);

    const juce::Colour accentColour (Palette::accent);
    // Popup menu colours belong to a look, not to a box, so the engine and preset menus need one
    // look each to be coloured differently.
    engineBox.setLookAndFeel (&engineLook);
    engineBox.setColour (juce::ComboBox::textColourId, accentColour);
    engineLook.setColour (juce::PopupMenu::textColourId, accentColour);
    engineLook.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (Palette::engineMenuHighlightText));
    engineLook.setColour (juce::PopupMenu::highlightedBackgroundColourId, accentColour.withAlpha (Palette::engineMenuHighlightAlpha));

    const juce::Colour white (Palette::white);
    presetBox.setLookAndFeel (&presetLook);
    presetBox.setColour (juce::ComboBox::textColourId, juce::Colour (Palette::primaryText));
    presetLook.setColour (juce::PopupMenu::textColourId, juce::Colour (Palette::primaryText));
    presetLook.setColour (juce::PopupMenu::highlightedTextColourId, white);
    presetLook.setColour (juce::PopupMenu::highlightedBackgroundColourId, white.withAlpha (Palette::presetMenuHighlightAlpha));

    settingsOverlay.init (state, {}, WAVECASK_VERSION_STRING);

    presetBox.setTextWhenNothingSelected ("PRESETS");
    // Item ids are program index plus one: id 7 loads program 6. An id of 0 means no item is
    // selected and loads nothing.
    presetBox.onChange = [this]
    {
        if (presetBox.getSelectedId() >= 1)
            processor.setCurrentProgram (presetBox.getSelectedId() - 1);
    };
    addAndMakeVisible (presetBox);

    prevPresetButton.onClick = [this] { stepPreset (-1); };
    nextPresetButton.onClick = [this] { stepPreset (+1); };
    prevPresetButton.setTooltip ("Previous preset for this engine");
    nextPresetButton.setTooltip ("Next preset for this engine");
    addAndMakeVisible (prevPresetButton);
    addAndMakeVisible (nextPresetButton);
    // Also records the engine in presetMenuEngine, so the first tick doesn't build the menu a
    // second time.
    rebuildPresetMenu();
}

void WavecaskEditor::setUpSyncButton()
{
    syncButton.setClickingTogglesState (true);
    syncButton.setTooltip ("Lock the modulation rate to the host tempo (NOTE sets one cycle)");
    syncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, "sync", syncButton);
    syncButton.onClick = [this] { updateSyncDimming(); };
    // Shown only on pages with a NOTE knob.
    addChildComponent (syncButton);
    // The attachment applied the stored value before onClick was set, so the dimming is brought up
    // to date by hand.
    updateSyncDimming();
}

void WavecaskEditor::setUpBand (int b)
{
    auto& band = bands[static_cast<size_t> (b)];
    const juce::Colour colour (bandInfos[b].colour);

    band.freq = std::make_unique<KnobCell> (state, bandParamId (b, "_freq"), "FREQ");
    band.gain = std::make_unique<KnobCell> (state, bandParamId (b, "_gain"), "GAIN");
    band.q = std::make_unique<KnobCell> (state, bandParamId (b, "_q"), "Q");
    for (auto* cell : { band.freq.get(), band.gain.get(), band.q.get() })
    {
        cell->getSlider().setColour (juce::Slider::thumbColourId, colour);
        addAndMakeVisible (*cell);
    }

    auto& on = band.onButton;
    on.setClickingTogglesState (true);
    on.setColour (juce::TextButton::buttonOnColourId, colour);
    on.setColour (juce::TextButton::textColourOnId, colour);
    band.onAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, bandParamId (b, "_on"), on);
    // The reference stays valid because the button sits in the bands array, a member that never
    // moves, and the button itself owns this lambda.
    on.onClick = [&on] { on.setButtonText (on.getToggleState() ? "ON" : "OFF"); };
    // Sets the first caption by hand, as the attachment set the toggle state before the handler
    // existed.
    on.setButtonText (on.getToggleState() ? "ON" : "OFF");
    addAndMakeVisible (on);

    // MID's type button gets bounds in resized() like the others but is never added to the window,
    // so it doesn't show.
    if (bandInfos[b].hasTypeButton)
    {
        band.typeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (Palette::primaryText));
        band.typeButton.onClick = [this, b] { toggleBandType (b); };
        addAndMakeVisible (band.typeButton);
    }
}

void WavecaskEditor::toggleBandType (int b)
{
    // Bell <-> Shelf.
    if (auto* type = state.getParameter (bandParamId (b, "_type")))
        type->setValueNotifyingHost (type->getValue() > 0.5f ? 0.0f : 1.0f);
}

//==============================================================================
void WavecaskEditor::resized()
{
    // Fixed pixel positions. The controls are 26 high, so a top of 13 centres them in the 52 pixel
    // header, and the arrows sit 4 pixels from their box.
    prevEngineButton.setBounds (262, 13, 26, 26);
    engineBox.setBounds (292, 13, 170, 26);
    nextEngineButton.setBounds (466, 13, 26, 26);
    prevPresetButton.setBounds (512, 13, 26, 26);
    presetBox.setBounds (542, 13, 532, 26);
    nextPresetButton.setBounds (1078, 13, 26, 26);
    settingsOverlay.setBounds (getLocalBounds());
    // Fills the space right of the band strip and above the knobs: 300 + 820 is the window width,
    // and 52 + 300 is knobAreaTop.
    eqDisplay.setBounds (300, 52, 820, 300);

    cornerLayer.setBounds (getLocalBounds());
    // showEngine() calls resized() on engine changes too, so the corner layer is updated only if
    // the display really moved. The stored bounds start empty, so the first call gets through.
    if (cornerDisplayBounds != eqDisplay.getBounds())
    {
        cornerDisplayBounds = eqDisplay.getBounds();
        cornerLayer.setDisplayBounds (cornerDisplayBounds);
        cornerLayer.repaint();
    }

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[static_cast<size_t> (b)];
        // Bands stack upwards: LOW starts at y 252, MID at 152 and HIGH at 52, just under the
        // header.
        band.area = { 0, 252 - bandHeight * b, bandAreaWidth, bandHeight };
        const auto& a = band.area;
        band.onButton.setBounds (247, 257 - bandHeight * b, 44, 20);
        // Spans x 187 to 243, which leaves 4 pixels before the ON button at 247.
        band.typeButton.setBounds (a.getX() + a.getWidth() - 112, a.getY() + 5, 56, 20);
        band.freq->setBounds (a.getX() + 10, a.getY() + 24, 88, 74);
        band.gain->setBounds (a.getX() + 104, a.getY() + 24, 88, 74);
        band.q->setBounds (a.getX() + 198, a.getY() + 24, 88, 74);
    }

    // Asks the processor rather than using lastEngine, which is still -1 when setSize() triggers
    // the first layout.
    knobArea.layout (processor.currentEngine(), syncButton);
}

//==============================================================================
void WavecaskEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::background));
    paintHeader (g);
    paintTitle (g);
    paintBandStrip (g);
    g.setColour (juce::Colour (Palette::divider));
    g.fillRect (0, knobAreaTop, editorWidth, 1);
    // Both values come from the last tick, so the sections match the page that showEngine() set
    // up.
    knobArea.paintSections (g, lastEngine, accent);
}

void WavecaskEditor::paintHeader (juce::Graphics& g)
{
    g.setColour (juce::Colour (Palette::panel));
    g.fillRect (0, 0, editorWidth, headerHeight);
    g.setColour (accent.withAlpha (accentStripeAlpha));
    g.fillRoundedRectangle (4.0f, 6.0f, 3.0f, 40.0f, 1.5f);
    g.setColour (juce::Colour (Palette::divider));
    g.fillRect (0, headerHeight - 1, editorWidth, 1);

    // Without a logo the header is still drawn. The logo is slightly faded until the mouse is over
    // it.
    if (logo != nullptr)
        logo->drawWithin (g, { 14.0f, 6.0f, 92.0f, 40.0f }, juce::RectanglePlacement::centred, logoHover ? 1.0f : 0.85f);
}

void WavecaskEditor::paintTitle (juce::Graphics& g)
{
    const auto font = HarrowbyLookAndFeel::font (titleHeight, true);
    g.setFont (font);
    const juce::String first ("Wave");
    // "cask" starts where the measured "Wave" ends, so the two colours read as one word. The width
    // is rounded up, and the first box gets 2 spare pixels so that its text isn't cut to an
    // ellipsis.
    const int w = static_cast<int> (std::ceil (HarrowbyLookAndFeel::stringWidth (font, first)));

    g.setColour (juce::Colour (Palette::primaryText));
    g.drawText (first, titleX, 0, w + 2, headerHeight, juce::Justification::centredLeft, true);
    g.setColour (accent);
    g.drawText ("cask", titleX + w, 0, 80, headerHeight, juce::Justification::centredLeft, true);
}

void WavecaskEditor::paintBandStrip (juce::Graphics& g)
{
    g.setColour (juce::Colour (Palette::panel));
    g.fillRect (0, headerHeight, bandStripWidth, 300);
    g.setColour (juce::Colour (Palette::divider));
    g.fillRect (bandStripWidth - 1, headerHeight, 1, 300);

    g.setFont (HarrowbyLookAndFeel::font (bandNameHeight, true));
    for (int b = 0; b < numBands; ++b)
    {
        const auto& a = bands[static_cast<size_t> (b)].area;
        const juce::Colour c (bandInfos[b].colour);
        const bool selected = b == selectedBand;
        if (selected)
        {
            g.setColour (c.withAlpha (selectedBandFillAlpha));
            g.fillRect (a);
        }
        g.setColour (c.withAlpha (selected ? selectedStripeAlpha : stripeAlpha));
        g.fillRect (a.getX(), a.getY() + 6, 3, a.getHeight() - 12);

        g.setColour (c);
        g.drawText (bandInfos[b].name, a.getX() + 12, a.getY() + 6, 60, 18, juce::Justification::centredLeft, true);

        // LOW gets no line, since its lower edge at y 352 is where paint() draws the knob area's
        // divider.
        if (b != 0)
        {
            g.setColour (juce::Colour (Palette::divider));
            g.fillRect (a.getX(), a.getY() + a.getHeight(), a.getWidth(), 1);
        }
    }
}

//==============================================================================
void WavecaskEditor::timerCallback()
{
    // Read once, so the steps below work with the same engine number even if the host changes it
    // during the tick.
    const int e = processor.currentEngine();
    if (e != lastEngine)
    {
        lastEngine = e;
        showEngine();
    }

    // Catches a toggle state that was changed without updateSyncDimming() being run.
    if (syncButton.getToggleState() != syncShown)
        updateSyncDimming();

    if (e != presetMenuEngine)
    {
        rebuildPresetMenu();
        // Rebuilding cleared the box, so the program must be shown again even if its index is the
        // same. -2 is not a valid index and forces that.
        lastProgramShown = -2;
    }

    const int program = processor.currentProgramIndex();
    if (program != lastProgramShown)
    {
        lastProgramShown = program;
        showProgram (program, e);
    }

    refreshBandTypeCaptions();
}

// A program is named only while its own engine is active. If program 5 is loaded and the user then
// picks another engine, the test fails and the box falls back to its placeholder.
void WavecaskEditor::showProgram (int program, int engine)
{
    const auto& presets = factoryPresets();
    if (program >= 0 && program < numFactoryPresets && presets[static_cast<size_t> (program)].engine == engine)
    {
        const auto& preset = presets[static_cast<size_t> (program)];
        // Without notification, since onChange would otherwise load the program that is merely
        // being displayed.
        presetBox.setSelectedId (program + 1, juce::dontSendNotification);
        presetBox.setText (groupOf (preset) + "  " + preset.name, juce::dontSendNotification);
    }
    else
    {
        // An empty text shows "PRESETS".
        presetBox.setText ({}, juce::dontSendNotification);
    }
}

void WavecaskEditor::refreshBandTypeCaptions()
{
    for (int b = 0; b < numBands; ++b)
    {
        if (! bandInfos[b].hasTypeButton)
            continue;
        if (auto* type = state.getRawParameterValue (bandParamId (b, "_type")))
            // setButtonText repaints only when the caption changes.
            bands[static_cast<size_t> (b)].typeButton.setButtonText (type->load() > 0.5f ? "SHELF" : "BELL");
    }
}

void WavecaskEditor::showEngine()
{
    const int e = processor.currentEngine();
    knobArea.showEngine (e);
    syncButton.setVisible (knobArea.syncSectionOf (e) != -1);
    // The size is unchanged, so JUCE wouldn't call this by itself, but the knob layout depends on
    // the engine.
    resized();
    // Clamped so that an engine number outside the pages takes the first or last accent instead of
    // indexing past the table.
    accent = engineInfos()[static_cast<size_t> (juce::jlimit (0, numEnginePages - 1, e))].accent;
    applyAccent();
    repaint();
}

void WavecaskEditor::applyAccent() { knobArea.applyAccent (accent, syncButton); }

void WavecaskEditor::updateSyncDimming()
{
    // Remembering the state here is what stops the next tick from doing the same work again.
    syncShown = syncButton.getToggleState();
    knobArea.updateSyncDimming (syncShown);
}

//==============================================================================
void WavecaskEditor::stepEngine (int delta)
{
    const int n = engineBox.getNumItems();
    if (n == 0)
        return;
    // With nothing selected the index is -1, which is treated as the first item.
    const int i = juce::jmax (0, engineBox.getSelectedItemIndex());
    // Adding n keeps the result positive, because % keeps the sign in C++. With 5 engines,
    // stepping back from 0 gives (-1 + 5) % 5 = 4.
    const int next = ((i + delta) % n + n) % n;
    // Synchronous, so the attachment writes `engine` at once.
    engineBox.setSelectedId (engineBox.getItemId (next), juce::sendNotificationSync);
}

void WavecaskEditor::stepPreset (int delta)
{
    const auto list = presetsOfEngine (processor.currentEngine());
    // Also keeps the modulo below from dividing by zero.
    if (list.empty())
        return;
    const int count = static_cast<int> (list.size());
    const int current = processor.currentProgramIndex();

    // A program of another engine: forwards starts at the first, backwards at the last.
    int position = delta > 0 ? 0 : count - 1;
    const auto found = std::find (list.begin(), list.end(), current);
    if (found != list.end())
    {
        const int k = static_cast<int> (found - list.begin());
        // Wraps within this engine's presets: in the list 4, 5, 6, 7 a step forward from 7 has k =
        // 3, and (3 + 1) % 4 = 0 leads back to 4.
        position = ((k + delta) % count + count) % count;
    }

    processor.setCurrentProgram (list[static_cast<size_t> (position)]);
}

void WavecaskEditor::rebuildPresetMenu()
{
    const int e = processor.currentEngine();
    presetMenuEngine = e;
    presetBox.clear (juce::dontSendNotification);

    const auto& presets = factoryPresets();
    const auto indices = presetsOfEngine (e);

    // Groups and their subgroups in order of first appearance.
    juce::StringArray groups;
    // Parallel to groups: entry g holds the subgroups of groups[g], so the two must grow together.
    std::vector<juce::StringArray> subgroups;
    for (int i : indices)
    {
        const auto& preset = presets[static_cast<size_t> (i)];
        const auto group = groupOf (preset);
        int g = groups.indexOf (group);
        if (g < 0)
        {
            groups.add (group);
            subgroups.emplace_back();
            g = groups.size() - 1;
        }
        subgroups[static_cast<size_t> (g)].addIfNotAlreadyThere (subgroupOf (preset));
    }

    for (int g = 0; g < groups.size(); ++g)
    {
        juce::PopupMenu groupMenu;
        for (const auto& subgroup : subgroups[static_cast<size_t> (g)])
        {
            // Rebuilds the full category text for the comparison below. This depends on the
            // separator being present: a category without it would come back with one added and
            // match no preset.
            const auto category = groups[g] + categorySeparator + subgroup;
            juce::PopupMenu subMenu;
            for (int i : indices)
                if (category == presets[static_cast<size_t> (i)].category)
                    subMenu.addItem (i + 1, presets[static_cast<size_t> (i)].name);
            groupMenu.addSubMenu (subgroup, subMenu);
        }
        // Goes through the root menu because the box's own addItem() makes flat entries. JUCE
        // still finds the nested items by id.
        presetBox.getRootMenu()->addSubMenu (groups[g], groupMenu);
    }
}

//==============================================================================
void WavecaskEditor::setLogoHover (bool hovered)
{
    // Mouse moves arrive constantly, so the cursor and the logo are touched only on a real change.
    if (hovered == logoHover)
        return;
    logoHover = hovered;
    setMouseCursor (hovered ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint (logoHitArea);
}

void WavecaskEditor::mouseMove (const juce::MouseEvent& e) { setLogoHover (logoHitArea.contains (e.getPosition())); }

// No further move events arrive once the mouse has left or is over a child, so the highlight is
// cleared here.
void WavecaskEditor::mouseExit (const juce::MouseEvent&) { setLogoHover (false); }

void WavecaskEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown() && e.originalComponent == this && logoHitArea.contains (e.getPosition()))
        settingsOverlay.setVisible (! settingsOverlay.isVisible());
}

} // namespace wavecask
