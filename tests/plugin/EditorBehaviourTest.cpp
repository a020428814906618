/*
 * Drives the whole editor through a test fixture and checks that controls, parameters and factory
 * presets stay in step. Changes come from two sides: the tests act as the host by setting
 * parameters or programs, and as the user by calling button and mouse handlers directly. Controls
 * tied to a parameter by an attachment follow at once, whereas the preset text, the band type
 * captions and the dimming after a host change wait for the editor's timer, so the tests call
 * timerCallback() by hand. Program numbers and engines count from 0, and the item IDs in both
 * boxes count from 1.
 */
#include "EditorTestUtils.h"
#include "FactoryPresets.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace wavecask;
using namespace wavecask::test;

TEST_F (EditorTest, EngineBoxListsTheEnginesAndFollowsTheParameter)
{
    auto& box = editor->getEngineBox();
    ASSERT_EQ (box.getNumItems(), 10);
    const char* names[] = { "Chorus", "Flanger", "Phaser", "Tremolo", "Rotary", "Vibrato", "Ring Mod", "Freq Shift", "Doubler", "Auto Filter" };
    for (int i = 0; i < 10; ++i)
    {
        // IDs are the engine number plus one, because a ComboBox uses 0 for no selection. Engine 6
        // below is therefore ID 7, Ring Mod.
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), names[i]);
    }
    EXPECT_EQ (box.getTooltip(), "Modulation engine");
    hostSets ("engine", 6);
    EXPECT_EQ (box.getSelectedId(), 7);
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId).getARGB(), 0xFFFFDF5Eu);
    EXPECT_EQ (editor->getPresetBox().findColour (juce::ComboBox::textColourId).getARGB(), 0xFFE8EDF8u);
}

TEST_F (EditorTest, SelectorMenusUseTheirOwnLooks)
{
    auto& engineLook = editor->getEngineBox().getLookAndFeel();
    auto& presetLook = editor->getPresetBox().getLookAndFeel();
    // Each box needs a look of its own, since the two menus use different colours for the same
    // colour IDs; changing the editor's shared look would recolour both.
    EXPECT_NE (&engineLook, &editor->getLookAndFeel());
    EXPECT_NE (&presetLook, &editor->getLookAndFeel());
    EXPECT_NE (dynamic_cast<HarrowbyLookAndFeel*> (&editor->getLookAndFeel()), nullptr);

    EXPECT_EQ (engineLook.findColour (juce::PopupMenu::textColourId).getARGB(), 0xFFFFDF5Eu);
    EXPECT_EQ (engineLook.findColour (juce::PopupMenu::highlightedTextColourId).getARGB(), 0xFFFFE683u);
    EXPECT_EQ (engineLook.findColour (juce::PopupMenu::highlightedBackgroundColourId),
               juce::Colour (0xFFFFDF5E).withAlpha (0.12f));
    EXPECT_EQ (presetLook.findColour (juce::PopupMenu::textColourId).getARGB(), 0xFFE8EDF8u);
    EXPECT_EQ (presetLook.findColour (juce::PopupMenu::highlightedTextColourId).getARGB(), 0xFFFFFFFFu);
    EXPECT_EQ (presetLook.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colours::white.withAlpha (0.1f));
    // The main look keeps the table's menu colours.
    EXPECT_EQ (editor->getLookAndFeel().findColour (juce::PopupMenu::highlightedTextColourId).getARGB(), 0xFFFFDF5Eu);
}

TEST_F (EditorTest, StepEngineWrapsBothWays)
{
    struct Case { int from, delta, to; };
    // Ten engines, 0 to 9, form a ring: 9 + 1 comes round to 0, and 0 - 1 goes to 9. The pairs
    // from 3 cover the ordinary step.
    const Case cases[] = { { 9, +1, 0 }, { 0, -1, 9 }, { 3, +1, 4 }, { 3, -1, 2 } };
    for (const auto& c : cases)
    {
        hostSets ("engine", static_cast<float> (c.from));
        editor->stepEngine (c.delta);
        // Written synchronously through the attachment.
        EXPECT_EQ (processor.currentEngine(), c.to) << c.from << " " << c.delta;
    }
    hostSets ("engine", 9);
    // Calling onClick directly runs the handler without a mouse event. From 9 the next button
    // gives 0, and the previous button then returns to 9.
    editor->getNextEngineButton().onClick();
    EXPECT_EQ (processor.currentEngine(), 0);
    editor->getPrevEngineButton().onClick();
    EXPECT_EQ (processor.currentEngine(), 9);
    EXPECT_EQ (editor->getPrevEngineButton().getButtonText(), "<");
    EXPECT_EQ (editor->getNextEngineButton().getButtonText(), ">");
    EXPECT_EQ (editor->getPrevEngineButton().getTooltip(), "Previous engine");
    EXPECT_EQ (editor->getNextEngineButton().getTooltip(), "Next engine");
}

TEST_F (EditorTest, StepPresetStaysWithinTheEngineAndWraps)
{
    // program -1: keep the one the previous case left.
    struct Case { int program; int engine; int delta; int expected; };
    // The engines stepped through here own these programs: chorus 0 to 29, flanger 30 to 55,
    // rotary 99 to 105, doubler 129 to 141 and auto filter 142 to 151. A step wraps inside the
    // block of the engine shown, and starts at one of its ends if the current program lies outside
    // it.
    const Case cases[] = {
        { 0, 0, +1, 1 },       // next within chorus
        { 29, 0, +1, 0 },      // last chorus preset wraps to the first
        { 0, 0, -1, 29 },      // and back
        { 141, 8, +1, 129 },   // doubler's last to its first
        { 99, 4, -1, 105 },    // rotary's first to its last
        { 56, 1, +1, 30 },     // a phaser program while the flanger shows: +1 is the flanger's first
        { 56, 1, -1, 55 },     // and -1 its last
        { -1, 9, +1, 142 },    // the flanger program still current, the auto-filter shown: its first
        { -1, 9, -1, 151 },    // and from that first one back to its last
    };
    // The order of the rows matters. The first -1 row starts from program 55, left by the row
    // before it, and the second starts from 142.
    for (const auto& c : cases)
    {
        if (c.program >= 0)
            processor.setCurrentProgram (c.program);
        // Must come after setCurrentProgram(), which also switches to the preset's own engine. In
        // the other order the rows that pair program 56 with the flanger would show the phaser.
        hostSets ("engine", static_cast<float> (c.engine));
        editor->stepPreset (c.delta);
        EXPECT_EQ (processor.currentProgramIndex(), c.expected) << c.program << " " << c.delta;
        EXPECT_EQ (processor.currentEngine(), factoryPresets()[static_cast<size_t> (c.expected)].engine);
    }
}

TEST_F (EditorTest, PresetButtonsStepPresets)
{
    processor.setCurrentProgram (5);
    editor->getNextPresetButton().onClick();
    EXPECT_EQ (processor.currentProgramIndex(), 6);
    editor->getPrevPresetButton().onClick();
    // Two steps back from 6 give 5 and then 4.
    editor->getPrevPresetButton().onClick();
    EXPECT_EQ (processor.currentProgramIndex(), 4);
    EXPECT_EQ (editor->getNextPresetButton().getTooltip(), "Next preset for this engine");
    EXPECT_EQ (editor->getPrevPresetButton().getTooltip(), "Previous preset for this engine");
}

//==============================================================================
namespace
{
    // "group / subgroup: id name, id name" for every leaf of the menu, in menu order.
    juce::StringArray describeMenu (const juce::PopupMenu& root)
    {
        juce::StringArray out;
        // Each iterator walks a single level, because it does not enter submenus unless asked to;
        // hence the three nested loops for groups, subgroups and presets.
        for (juce::PopupMenu::MenuItemIterator groups (root); groups.next();)
        {
            const auto& group = groups.getItem();
            if (group.subMenu == nullptr)
            {
                // A preset placed directly in the root gets a line of its own, so a wrongly shaped
                // menu fails the comparison instead of being skipped.
                out.add ("item at top level: " + group.text);
                continue;
            }
            for (juce::PopupMenu::MenuItemIterator subs (*group.subMenu); subs.next();)
            {
                const auto& sub = subs.getItem();
                juce::StringArray items;
                // A subgroup entry without a submenu still yields a line, with nothing after the
                // colon, and so shows up as a difference too.
                if (sub.subMenu != nullptr)
                    for (juce::PopupMenu::MenuItemIterator leaves (*sub.subMenu); leaves.next();)
                        items.add (juce::String (leaves.getItem().itemID) + " " + leaves.getItem().text);
                out.add (group.text + " / " + sub.text + ": " + items.joinIntoString (", "));
            }
        }
        return out;
    }
}

TEST_F (EditorTest, PresetMenuHasGroupsSubgroupsAndPresetsInFirstAppearanceOrder)
{
    showEngine (8);
    // The numbers are item IDs, so 130 is program 129. The first group takes IDs 130 to 133 and
    // 138 to 142, although 134 to 137 belong to other groups: a later preset joins the group that
    // already exists, and groups keep the order in which they first appear.
    const juce::StringArray doubler {
        "80s Micro Pitch / Rack: 130 Classic Micro Shift, 131 Wide Vocal Double, 132 Tight Thickener, 133 Big Detune",
        "80s Micro Pitch / Measured: 138 Wide Tape Double, 139 Wide Tape Double 2, 140 Wide Tape Double 3, 141 Wide Tape Double 4, 142 Wide Tape Double 5",
        "60s Tape Doubling / ADT: 134 Tape ADT, 135 Loose Double, 136 Slap Double",
        "Modern Doubler / Measured: 137 Wide Tape Double",
    };
    EXPECT_EQ (describeMenu (*editor->getPresetBox().getRootMenu()), doubler);

    // One group entry for "80s Micro Pitch", holding both subgroups.
    juce::StringArray groups;
    for (juce::PopupMenu::MenuItemIterator it (*editor->getPresetBox().getRootMenu()); it.next();)
        groups.add (it.getItem().text);
    EXPECT_EQ (groups, juce::StringArray ({ "80s Micro Pitch", "60s Tape Doubling", "Modern Doubler" }));

    showEngine (0);
    const auto chorus = describeMenu (*editor->getPresetBox().getRootMenu());
    ASSERT_EQ (chorus.size(), 7);
    EXPECT_EQ (chorus[0], "70s Compact Chorus / Pedal: 1 Classic Pedal Chorus, 2 Slow Dark Chorus, 3 Warble Vibe");
    EXPECT_EQ (chorus[1], "80s Rack Chorus / Stereo: 4 Wide Stereo Chorus, 5 Shimmer Chorus, 6 Tri-Chorus Lush, 7 Tri-Chorus Seasick");
    EXPECT_EQ (chorus[2], "80s Rack Chorus / Ensemble: 8 Ensemble Subtle, 9 Ensemble Wide");
    EXPECT_EQ (chorus[6], "80s Synth Chorus / Measured: 28 Synth Chorus, 29 Synth Chorus 2, 30 Synth Chorus 3");
}

TEST_F (EditorTest, PresetMenuOfEveryEngineHoldsExactlyItsPresets)
{
    for (int e = 0; e < 10; ++e)
    {
        showEngine (e);
        auto& box = editor->getPresetBox();
        // The expected count comes from the preset table itself, so adding a preset does not break
        // this test.
        int expected = 0;
        for (const auto& p : factoryPresets())
            expected += p.engine == e ? 1 : 0;
        EXPECT_EQ (box.getNumItems(), expected) << e;
        for (int i = 0; i < box.getNumItems(); ++i)
        {
            // The position in the menu says nothing about the program, because grouping reorders
            // the presets. For the doubler, item 4 has ID 138, which leads to table entry 137.
            const int id = box.getItemId (i);
            // An ID of 0 would make id - 1 wrap round to a huge index below, so the test stops
            // here first.
            ASSERT_GE (id, 1);
            const auto& preset = factoryPresets()[static_cast<size_t> (id - 1)];
            EXPECT_EQ (preset.engine, e);
            EXPECT_EQ (box.getItemText (i), preset.name);
        }
    }
}

TEST_F (EditorTest, PresetBoxTextShowsGroupAndName)
{
    auto& box = editor->getPresetBox();
    EXPECT_EQ (box.getTextWhenNothingSelected(), "PRESETS");
    EXPECT_EQ (box.getText(), "");

    processor.setCurrentProgram (0);
    // The box takes up a program change at the tick; this call runs one without a message loop.
    editor->timerCallback();
    EXPECT_EQ (box.getText(), "70s Compact Chorus  Classic Pedal Chorus");

    // Program 138 has item ID 139. The text is the group, two spaces and the preset name, without
    // the subgroup.
    processor.setCurrentProgram (138);
    editor->timerCallback();
    EXPECT_EQ (box.getText(), "80s Micro Pitch  Wide Tape Double 2");

    // The host moves the engine away from the loaded preset's engine.
    showEngine (2);
    // Program 138 belongs to the doubler and has no item in the phaser's menu, so the box falls
    // back to ID 0 and an empty text.
    EXPECT_EQ (box.getText(), "");
    EXPECT_EQ (box.getSelectedId(), 0);
}

TEST_F (EditorTest, ChoosingAPresetFromTheMenuLoadsIt)
{
    auto& box = editor->getPresetBox();
    // The synchronous notification runs the box's change handler before the call returns. ID 16
    // stands for program 15.
    box.setSelectedId (16, juce::sendNotificationSync);
    EXPECT_EQ (processor.currentProgramIndex(), 15);
    editor->timerCallback();
    EXPECT_EQ (box.getText(), "Modern Chorus  Lush Stereo Chorus");
}

TEST_F (EditorTest, HostProgramOfAnotherEngineShowsWithinOneTick)
{
    processor.setCurrentProgram (145); // Rocking Wah
    // A single tick has to bring the engine box, the preset box and the knob page up to date
    // together.
    editor->timerCallback();
    EXPECT_EQ (editor->getEngineBox().getSelectedId(), 10);
    EXPECT_EQ (editor->getPresetBox().getText(), "60s Wah Pedal  Rocking Wah");
    EXPECT_EQ (editor->getPresetBox().getNumItems(), 10);
    // Starts as false, so the test also fails if there is no FILTER section at all.
    bool filterShown = false;
    for (const auto& s : editor->getKnobArea().getSections())
        if (s->title == "FILTER")
            filterShown = s->knobs.front()->isVisible();
    EXPECT_TRUE (filterShown);
    EXPECT_EQ (editor->getSyncButton().getBounds(), juce::Rectangle<int> (609, 534, 58, 18));
}

//==============================================================================
TEST_F (EditorTest, SyncDimsRateOrNoteKnobsOnEveryPage)
{
    const auto& area = editor->getKnobArea();
    auto expectAlphas = [&] (float rate, float note)
    {
        for (auto* k : area.getRateKnobs())
            EXPECT_NEAR (k->getAlpha(), rate, 1.0f / 255.0f) << k->getParameterId();
        for (auto* k : area.getNoteKnobs())
            EXPECT_NEAR (k->getAlpha(), note, 1.0f / 255.0f);
    };

    // With sync off the rate knobs are in use and the note knobs are dimmed; sync on swaps the
    // two.
    expectAlphas (1.0f, 0.35f);

    // A click on SYNC: the attachment writes `sync`, the click dims at once.
    editor->getSyncButton().setToggleState (true, juce::sendNotificationSync);
    EXPECT_GT (raw ("sync"), 0.5f);
    expectAlphas (0.35f, 1.0f);

    // The host turns it off: the next tick applies it, hidden pages included.
    hostSets ("sync", 0.0f);
    // A host change does not go through the click handler, so the dimming is picked up here.
    editor->timerCallback();
    expectAlphas (1.0f, 0.35f);

    hostSets ("sync", 1.0f);
    editor->timerCallback();
    expectAlphas (0.35f, 1.0f);
    // A page shown later is already dimmed.
    showEngine (9);
    expectAlphas (0.35f, 1.0f);

    // Knobs of no rate keep full alpha.
    for (const auto& s : area.getSections())
        for (const auto& k : s->knobs)
        {
            const auto& rates = area.getRateKnobs();
            // Skips the knobs that sync is meant to dim. What remains must be at full alpha even
            // though sync is on at this point.
            if (std::find (rates.begin(), rates.end(), k.get()) == rates.end() && k->getParameterId() != "syncNote")
            {
                EXPECT_FLOAT_EQ (k->getAlpha(), 1.0f) << k->getParameterId();
            }
        }
}

TEST_F (EditorTest, SyncButtonHiddenOnRotaryAndDoublerKeepsItsValue)
{
    hostSets ("sync", 1.0f);
    editor->timerCallback();
    for (int e : { 4, 8 })
    {
        // Sync stays on while its button is hidden, so the check below shows that the page's knobs
        // ignore it; a dimmed knob here would have no visible button to explain it.
        showEngine (e);
        EXPECT_FALSE (editor->getSyncButton().isVisible()) << e;
        EXPECT_GT (raw ("sync"), 0.5f);
        for (const auto& s : editor->getKnobArea().getSections())
        {
            // Looks at the sections of the page shown and at those with page -1, which are checked
            // for both engines.
            if (s->page != e && s->page != -1)
                continue;
            for (const auto& k : s->knobs)
                EXPECT_FLOAT_EQ (k->getAlpha(), 1.0f) << k->getParameterId();
        }
    }
    showEngine (0);
    EXPECT_TRUE (editor->getSyncButton().isVisible());
    // The button comes back in the on state, which shows that hiding it did not reset the
    // parameter.
    EXPECT_TRUE (editor->getSyncButton().getToggleState());
    EXPECT_EQ (editor->getSyncButton().getButtonText(), "SYNC");
    EXPECT_EQ (editor->getSyncButton().getTooltip(), "Lock the modulation rate to the host tempo (NOTE sets one cycle)");
}

TEST_F (EditorTest, AccentReachesKnobsAndSyncButton)
{
    EXPECT_EQ (editor->getAccent().getARGB(), 0xFFFFDF5Eu);
    EXPECT_EQ (editor->getSyncButton().findColour (juce::TextButton::buttonOnColourId).getARGB(), 0xFFFFDF5Eu);
    EXPECT_EQ (editor->getSyncButton().findColour (juce::TextButton::textColourOnId).getARGB(), 0xFFFFDF5Eu);
    for (const auto& s : editor->getKnobArea().getSections())
        for (const auto& k : s->knobs)
            EXPECT_EQ (k->getSlider().findColour (juce::Slider::thumbColourId).getARGB(), 0xFFFFDF5Eu);
}

//==============================================================================
TEST_F (EditorTest, BandOnButtonsShowTheirState)
{
    for (int b = 0; b < 3; ++b)
    {
        auto& on = editor->getBand (b).onButton;
        EXPECT_TRUE (on.getToggleState());
        EXPECT_EQ (on.getButtonText(), "ON");
        EXPECT_TRUE (on.getClickingTogglesState());
    }

    // A click turns the band off through the attachment.
    auto& mid = editor->getBand (1).onButton;
    // Band 1 writes eq2_on: the parameter names count bands from 1, the editor from 0.
    mid.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (mid.getButtonText(), "OFF");
    EXPECT_LT (raw ("eq2_on"), 0.5f);

    // The host turns the high band off and on again.
    auto& high = editor->getBand (2).onButton;
    hostSets ("eq3_on", 0.0f);
    // Neither the toggle state nor the caption waits for a tick here, unlike the type captions.
    EXPECT_FALSE (high.getToggleState());
    EXPECT_EQ (high.getButtonText(), "OFF");
    hostSets ("eq3_on", 1.0f);
    EXPECT_EQ (high.getButtonText(), "ON");
}

TEST_F (EditorTest, BandTypeButtonsToggleBellAndShelf)
{
    auto& low = editor->getBand (0).typeButton;
    auto& high = editor->getBand (2).typeButton;
    // LOW and HIGH default to shelves.
    EXPECT_EQ (low.getButtonText(), "SHELF");
    EXPECT_EQ (high.getButtonText(), "SHELF");

    // The click flips the parameter at once, from 1 (shelf) to 0 (bell), while the caption is set
    // by the timer. That way a change by the host and a click update it by the same route.
    low.onClick();
    EXPECT_EQ (raw ("eq1_type"), 0.0f);
    EXPECT_EQ (low.getButtonText(), "SHELF") << "the caption follows at the next tick";
    editor->timerCallback();
    EXPECT_EQ (low.getButtonText(), "BELL");
    low.onClick();
    editor->timerCallback();
    EXPECT_EQ (raw ("eq1_type"), 1.0f);
    EXPECT_EQ (low.getButtonText(), "SHELF");

    // The host sets the high band to a bell.
    hostSets ("eq3_type", 0.0f);
    editor->timerCallback();
    EXPECT_EQ (high.getButtonText(), "BELL");

    // MID has no type button although eq2_type exists.
    EXPECT_EQ (editor->getBand (1).typeButton.getParentComponent(), nullptr);
    EXPECT_EQ (raw ("eq2_type"), 0.0f);
}

TEST_F (EditorTest, BandSelectedInTheDisplayIsStored)
{
    EXPECT_EQ (editor->getSelectedBand(), 1);
    EXPECT_EQ (editor->getEqDisplay().getSelectedBand(), 1);
    // Calling an empty std::function would throw, so the test stops here if the editor has not
    // installed its handler.
    ASSERT_TRUE (editor->getEqDisplay().onBandSelected != nullptr);
    editor->getEqDisplay().onBandSelected (2);
    EXPECT_EQ (editor->getSelectedBand(), 2);
}

//==============================================================================
TEST_F (EditorTest, LogoHoverAndClickToggleTheOverlay)
{
    auto& overlay = editor->getSettingsOverlay();
    EXPECT_FALSE (editor->isLogoHovered());

    editor->mouseMove (mouseEventAt (*editor, { 50.0f, 20.0f }, {}));
    EXPECT_TRUE (editor->isLogoHovered());
    EXPECT_EQ (editor->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    editor->mouseMove (mouseEventAt (*editor, { 200.0f, 20.0f }, {}));
    EXPECT_FALSE (editor->isLogoHovered());
    EXPECT_EQ (editor->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    // The logo's area reaches at least this far, while x = 150, used below, is already outside it.
    editor->mouseMove (mouseEventAt (*editor, { 109.0f, 47.0f }, {}));
    EXPECT_TRUE (editor->isLogoHovered());
    // The position is still over the logo, so it must be the exit itself that clears the hover
    // state.
    editor->mouseExit (mouseEventAt (*editor, { 109.0f, 47.0f }, {}));
    EXPECT_FALSE (editor->isLogoHovered());

    editor->mouseDown (mouseEventAt (*editor, { 50.0f, 20.0f }, leftButton));
    EXPECT_TRUE (overlay.isVisible());
    // The same click closes the overlay again, so the handler toggles it rather than just opening
    // it.
    editor->mouseDown (mouseEventAt (*editor, { 50.0f, 20.0f }, leftButton));
    EXPECT_FALSE (overlay.isVisible());

    // Outside the logo, or with another button: nothing.
    editor->mouseDown (mouseEventAt (*editor, { 150.0f, 20.0f }, leftButton));
    editor->mouseDown (mouseEventAt (*editor, { 50.0f, 20.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_FALSE (overlay.isVisible());
}

TEST_F (EditorTest, UpdateNoticeLayerSitsAboveTheOverlay)
{
    editor->getSettingsOverlay().setVisible (true);
    // Brings the overlay forward without taking keyboard focus. The last child is drawn on top, so
    // the corner layer has to stay last even after this.
    editor->getSettingsOverlay().toFront (false);
    EXPECT_EQ (editor->getChildComponent (editor->getNumChildComponents() - 1), &editor->getCornerLayer());
}

TEST (EditorLifecycle, EditorsComeAndGoOverOneProcessor)
{
    WavecaskProcessor processor;
    processor.setCurrentProgram (117);
    for (int i = 0; i < 3; ++i)
    {
        // Returns the editor that is already active, if there is one, so each round depends on the
        // previous one having been signed off below.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* wavecask = dynamic_cast<WavecaskEditor*> (editor.get());
        // The text is right without a tick, so it has to be set while the editor is being created.
        ASSERT_NE (wavecask, nullptr);
        // Each one rebuilds its state from the processor.
        EXPECT_EQ (wavecask->getPresetBox().getText(), "70s Modular  Swept Ring");
        EXPECT_EQ (wavecask->getEngineBox().getSelectedId(), 7);
        // As a plug-in wrapper does when the host closes the window.
        processor.editorBeingDeleted (editor.get());
        // Has to come after editorBeingDeleted(), while the pointer is still valid. Without that
        // call the processor would keep a pointer to a deleted editor and hand it out in the next
        // round.
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }
}
