/*
 * Pins the editor's geometry, child order, timers, colours and page switching to literal numbers,
 * and the static page table to literal text. The EditorTest fixture gives each of its tests a
 * fresh processor and editor; the EnginePages tests read the tables alone. Page tests move between
 * engines through showEngine, which sets the engine parameter and runs the editor's timer callback
 * by hand, then compare what KnobArea holds with the tables here. The engine number indexes the
 * page table, pageLayouts and the rate list alike, so their entries have to stay in the same
 * order.
 */
#include "EditorTestUtils.h"
#include "EnginePages.h"
#include "ParamLayout.h"

#include <gtest/gtest.h>

#include <vector>

using namespace wavecask;
using namespace wavecask::test;

using Rect = juce::Rectangle<int>;

TEST_F (EditorTest, WindowIsFixedAt1120By700)
{
    EXPECT_EQ (editor->getWidth(), 1120);
    EXPECT_EQ (editor->getHeight(), 700);
    EXPECT_FALSE (editor->isResizable());
}

TEST_F (EditorTest, HeaderAndOverlayBounds)
{
    struct Case { const char* what; juce::Component& component; Rect bounds; };
    // Neighbours within a header group stand 4 pixels apart: the engine box ends at 292 + 170 =
    // 462 and its next button starts at 466. The EQ display begins at x 300, right of the 299
    // pixel band strip and its line.
    const Case cases[] = {
        { "prevEngineButton", editor->getPrevEngineButton(), { 262, 13, 26, 26 } },
        { "engineBox", editor->getEngineBox(), { 292, 13, 170, 26 } },
        { "nextEngineButton", editor->getNextEngineButton(), { 466, 13, 26, 26 } },
        { "prevPresetButton", editor->getPrevPresetButton(), { 512, 13, 26, 26 } },
        { "presetBox", editor->getPresetBox(), { 542, 13, 532, 26 } },
        { "nextPresetButton", editor->getNextPresetButton(), { 1078, 13, 26, 26 } },
        { "settingsOverlay", editor->getSettingsOverlay(), { 0, 0, 1120, 700 } },
        { "eqDisplay", editor->getEqDisplay(), { 300, 52, 820, 300 } },
        { "cornerLayer", editor->getCornerLayer(), { 0, 0, 1120, 700 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.component.getBounds(), c.bounds) << c.what;

    EXPECT_EQ (editor->getLogoHitArea(), Rect (10, 4, 100, 44));
}

TEST_F (EditorTest, ChildrenOrderAndVisibility)
{
    // The corner layer is the topmost child; the overlay starts hidden.
    EXPECT_EQ (editor->getChildComponent (editor->getNumChildComponents() - 1), &editor->getCornerLayer());
    EXPECT_TRUE (editor->getCornerLayer().isVisible());
    EXPECT_FALSE (editor->getSettingsOverlay().isVisible());
    EXPECT_TRUE (editor->getEqDisplay().isVisible());
    // JUCE doesn't paint the parent behind an opaque child, so the display has to fill its whole
    // bounds itself.
    EXPECT_TRUE (editor->getEqDisplay().isOpaque());
    EXPECT_TRUE (editor->getEqDisplay().isTimerRunning());
    EXPECT_EQ (editor->getEqDisplay().getTimerInterval(), 33);
    EXPECT_TRUE (editor->getCornerLayer().isTimerRunning());
    EXPECT_EQ (editor->getCornerLayer().getTimerInterval(), 500);
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 66);
    EXPECT_TRUE (editor->hasLogo());
}

TEST_F (EditorTest, BandStripGeometry)
{
    struct Case { int band; Rect area, on, type, freq, gain, q; bool hasType; };
    // Bands are numbered from the bottom up: the area's y is 252 - 100 * band, so band 0 sits at
    // 252 and band 2 at 52. Within a band the buttons start 5 pixels down and the knobs 24, and
    // the knobs repeat every 94 pixels: 10, 104, 198. Band 1 has no type button on screen, hence
    // its empty rectangle.
    const Case cases[] = {
        { 0, { 0, 252, 299, 100 }, { 247, 257, 44, 20 }, { 187, 257, 56, 20 }, { 10, 276, 88, 74 }, { 104, 276, 88, 74 }, { 198, 276, 88, 74 }, true },
        { 1, { 0, 152, 299, 100 }, { 247, 157, 44, 20 }, {}, { 10, 176, 88, 74 }, { 104, 176, 88, 74 }, { 198, 176, 88, 74 }, false },
        { 2, { 0, 52, 299, 100 }, { 247, 57, 44, 20 }, { 187, 57, 56, 20 }, { 10, 76, 88, 74 }, { 104, 76, 88, 74 }, { 198, 76, 88, 74 }, true },
    };
    for (const auto& c : cases)
    {
        auto& band = editor->getBand (c.band);
        EXPECT_EQ (band.area, c.area) << c.band;
        EXPECT_EQ (band.onButton.getBounds(), c.on) << c.band;
        EXPECT_EQ (band.typeButton.isVisible(), c.hasType) << c.band;
        // Being hidden doesn't tell whether a component is attached, so the parent is compared
        // too: band 1's type button exists as a member but must not be a child of the editor.
        EXPECT_EQ (band.typeButton.getParentComponent() == editor.get(), c.hasType) << c.band;
        if (c.hasType)
        {
            EXPECT_EQ (band.typeButton.getBounds(), c.type) << c.band;
        }
        EXPECT_EQ (band.freq->getBounds(), c.freq) << c.band;
        EXPECT_EQ (band.gain->getBounds(), c.gain) << c.band;
        EXPECT_EQ (band.q->getBounds(), c.q) << c.band;
    }
}

TEST_F (EditorTest, BandKnobsBindTheirParametersWithBandColours)
{
    struct Case { int band; const char* freq; const char* gain; const char* q; juce::uint32 colour; };
    const Case cases[] = { { 0, "eq1_freq", "eq1_gain", "eq1_q", 0xFF6F9FCC },
                           { 1, "eq2_freq", "eq2_gain", "eq2_q", 0xFFD08A5E },
                           { 2, "eq3_freq", "eq3_gain", "eq3_q", 0xFF7FBFA6 } };
    for (const auto& c : cases)
    {
        auto& band = editor->getBand (c.band);
        const std::pair<KnobCell*, std::pair<const char*, const char*>> cells[] = {
            { band.freq.get(), { c.freq, "FREQ" } }, { band.gain.get(), { c.gain, "GAIN" } }, { band.q.get(), { c.q, "Q" } } };
        for (const auto& [cell, expected] : cells)
        {
            EXPECT_EQ (cell->getParameterId(), expected.first);
            EXPECT_EQ (cell->getLabel().getText(), expected.second);
            EXPECT_EQ (cell->getSlider().findColour (juce::Slider::thumbColourId).getARGB(), c.colour) << expected.first;
            EXPECT_TRUE (cell->isVisible());
        }
        EXPECT_EQ (band.onButton.findColour (juce::TextButton::buttonOnColourId).getARGB(), c.colour);
        EXPECT_EQ (band.onButton.findColour (juce::TextButton::textColourOnId).getARGB(), c.colour);
        if (c.band != 1)
        {
            EXPECT_EQ (band.typeButton.findColour (juce::TextButton::textColourOffId).getARGB(), 0xFFE8EDF8u);
        }
    }
}

//==============================================================================
// The static page table, section by section: "TITLE: id LABEL, id LABEL, ...".
namespace
{
    juce::String describe (const SectionDef& s)
    {
        juce::StringArray knobs;
        for (const auto& k : s.knobs)
            knobs.add (juce::String (k.parameterId) + " " + k.label);
        return juce::String (s.title) + ": " + knobs.joinIntoString (", ");
    }

    // Keeps one string per section in row order, so comparing two of these arrays checks the
    // number of sections, their order and their contents at once.
    juce::StringArray describeRow (const std::vector<SectionDef>& row)
    {
        juce::StringArray out;
        for (const auto& s : row)
            out.add (describe (s));
        return out;
    }
}

TEST (EnginePages, TableHoldsEveryPageAsListed)
{
    struct Case { juce::StringArray row0, row1; };
    // Entries follow the engine index, from 0 for CHORUS to 9 for FILTER. The bound comes from
    // numEnginePages, so a page added without an entry here gets two empty rows, which differ from
    // a row that holds a section. The syncNote ID recurs on eight pages and comes directly after
    // the page's rate knob.
    const Case cases[numEnginePages] = {
        { { "CHORUS: chMode MODE, chRate RATE, syncNote NOTE, chDepth DEPTH, chDelay DELAY, chVoices VOICES" },
          { "CHARACTER: chSpread SPREAD, chFeedback FEEDBACK, chShape SHAPE, chTone TONE, chDrive DRIVE, chNoise NOISE" } },
        { { "FLANGER: flMode MODE, flRate RATE, syncNote NOTE, flDepth DEPTH, flManual MANUAL, flFeedback FEEDBACK" },
          { "CHARACTER: flShape SHAPE, flStereo STEREO, flTone TONE, flDrive DRIVE" } },
        { { "PHASER: phMode MODE, phStages STAGES, phRate RATE, syncNote NOTE, phDepth DEPTH, phFeedback FEEDBACK" },
          { "CHARACTER: phCenter CENTER, phSpread SPREAD, phShape SHAPE, phStereo STEREO" } },
        { { "TREMOLO: trType TYPE, trRate RATE, syncNote NOTE, trDepth DEPTH, trShape SHAPE" },
          { "CHARACTER: trSmooth SMOOTH, trStereo STEREO, trCrossover CROSSOVER, trDrive DRIVE" } },
        { { "ROTOR: roSpeed SPEED, roRamp RAMP, roBalance DRUM/HORN, roDrive DRIVE" },
          { "SPEEDS: roHornSlow HORN SLOW, roHornFast HORN FAST, roDrumSlow DRUM SLOW, roDrumFast DRUM FAST",
            "CABINET: roMicDistance MIC DIST, roMicSpread MIC SPREAD, roCrossover CROSSOVER" } },
        { { "VIBRATO: vbType TYPE, vbRate RATE, syncNote NOTE, vbDepth DEPTH, vbShape SHAPE" },
          { "CHARACTER: vbDrift DRIFT, vbStereo STEREO, vbTone TONE" } },
        { { "RING: rmMode MODE, rmCarrier CARRIER, rmWave WAVE, rmDepth DEPTH, rmDrive DRIVE" },
          { "LFO: rmLfoRate RATE, syncNote NOTE, rmLfoDepth SWEEP, rmStereo STEREO", "TONE: rmTone TONE" } },
        { { "SHIFTER: fsShift SHIFT, fsMode MODE, fsFeedback FEEDBACK, fsDelay DELAY" },
          { "LFO: fsLfoRate RATE, syncNote NOTE, fsLfoDepth SWEEP", "TONE: fsTone TONE" } },
        { { "DOUBLER: dbMode MODE, dbDetune DETUNE, dbDelay DELAY" },
          { "CHARACTER: dbSpread SPREAD, dbMod MOD, dbTone TONE" } },
        { { "FILTER: afType TYPE, afSlope SLOPE, afCutoff CUTOFF, afReso RESONANCE, afRange RANGE, afDrive DRIVE" },
          { "LFO: afRate RATE, syncNote NOTE, afLfoDepth DEPTH, afShape SHAPE, afStereo STEREO",
            "ENVELOPE: afEnvAmount AMOUNT, afEnvAttack ATTACK, afEnvRelease RELEASE" } },
    };
    const auto& pages = enginePages();
    for (int e = 0; e < numEnginePages; ++e)
    {
        EXPECT_EQ (describeRow (pages[static_cast<size_t> (e)].rows[0]), cases[e].row0) << e;
        EXPECT_EQ (describeRow (pages[static_cast<size_t> (e)].rows[1]), cases[e].row1) << e;
    }
    EXPECT_EQ (describe (outputSectionDef()), "OUTPUT: width WIDTH, mix MIX, output OUTPUT");
}

TEST (EnginePages, EveryKnobNamesAParameterAndRatesAndNamesMatch)
{
    // The page table names parameters as plain text, so a misspelt ID would still compile; it is
    // looked up in the parameter list instead.
    juce::StringArray ids;
    for (const auto& definition : paramSpecs)
        ids.add (definition.id);
    for (const auto& page : enginePages())
        for (const auto& row : page.rows)
            for (const auto& section : row)
                for (const auto& knob : section.knobs)
                    EXPECT_TRUE (ids.contains (knob.parameterId)) << knob.parameterId;

    // A null marks the two pages without a rate to sync, 4 and 8. Both sides are wrapped in
    // juce::String to compare text and not addresses; a null becomes an empty string there, so two
    // nulls are equal.
    const char* rates[] = { "chRate", "flRate", "phRate", "trRate", nullptr, "vbRate", "rmLfoRate", "fsLfoRate", nullptr, "afRate" };
    for (int e = 0; e < numEnginePages; ++e)
    {
        EXPECT_EQ (juce::String (rateParamIds()[static_cast<size_t> (e)]), juce::String (rates[e])) << e;
        EXPECT_EQ (juce::String (engineInfos()[static_cast<size_t> (e)].name), engineNames()[e]);
        EXPECT_EQ (engineInfos()[static_cast<size_t> (e)].accent.getARGB(), 0xFFFFDF5Eu);
    }
}

//==============================================================================
// Every page's sections as laid out, with the knob pitch of their row.
namespace
{
    struct PlacedSection { const char* title; Rect bounds; int pitch; };
    // An empty sync rectangle means that the page shows no sync button. Otherwise the button
    // stands in the section with the rate knob, 8 pixels below its top and 14 in from its right
    // edge: for CHORUS 7 + 724 - 14 - 58 = 659.
    struct PageLayout { std::vector<PlacedSection> sections; Rect sync; };

    // The numbers follow from the knob counts: a section is knobs * pitch + 28 wide, sections
    // stand 6 pixels apart and each row is centred in 1120. CHORUS takes 6 * 116 + 28 = 724 and
    // OUTPUT 3 * 116 + 28 = 376, together 1106 with the gap, so the row starts at (1120 - 1106) /
    // 2 = 7. At a pitch of 124 these nine knobs would need 1178 pixels, more than the window has.
    // One more knob therefore moves the whole row, not just its own section.
    const PageLayout pageLayouts[numEnginePages] = {
        { { { "CHORUS", { 7, 356, 724, 170 }, 116 }, { "OUTPUT", { 737, 356, 376, 170 }, 116 }, { "CHARACTER", { 174, 526, 772, 170 }, 124 } },
          { 659, 364, 58, 18 } },
        { { { "FLANGER", { 7, 356, 724, 170 }, 116 }, { "OUTPUT", { 737, 356, 376, 170 }, 116 }, { "CHARACTER", { 298, 526, 524, 170 }, 124 } },
          { 659, 364, 58, 18 } },
        { { { "PHASER", { 7, 356, 724, 170 }, 116 }, { "OUTPUT", { 737, 356, 376, 170 }, 116 }, { "CHARACTER", { 298, 526, 524, 170 }, 124 } },
          { 659, 364, 58, 18 } },
        { { { "TREMOLO", { 33, 356, 648, 170 }, 124 }, { "OUTPUT", { 687, 356, 400, 170 }, 124 }, { "CHARACTER", { 298, 526, 524, 170 }, 124 } },
          { 609, 364, 58, 18 } },
        { { { "ROTOR", { 95, 356, 524, 170 }, 124 }, { "OUTPUT", { 625, 356, 400, 170 }, 124 },
            { "SPEEDS", { 95, 526, 524, 170 }, 124 }, { "CABINET", { 625, 526, 400, 170 }, 124 } },
          {} },
        { { { "VIBRATO", { 33, 356, 648, 170 }, 124 }, { "OUTPUT", { 687, 356, 400, 170 }, 124 }, { "CHARACTER", { 360, 526, 400, 170 }, 124 } },
          { 609, 364, 58, 18 } },
        { { { "RING", { 33, 356, 648, 170 }, 124 }, { "OUTPUT", { 687, 356, 400, 170 }, 124 },
            { "LFO", { 219, 526, 524, 170 }, 124 }, { "TONE", { 749, 526, 152, 170 }, 124 } },
          { 671, 534, 58, 18 } },
        { { { "SHIFTER", { 95, 356, 524, 170 }, 124 }, { "OUTPUT", { 625, 356, 400, 170 }, 124 },
            { "LFO", { 281, 526, 400, 170 }, 124 }, { "TONE", { 687, 526, 152, 170 }, 124 } },
          { 609, 534, 58, 18 } },
        { { { "DOUBLER", { 157, 356, 400, 170 }, 124 }, { "OUTPUT", { 563, 356, 400, 170 }, 124 }, { "CHARACTER", { 360, 526, 400, 170 }, 124 } },
          {} },
        { { { "FILTER", { 7, 356, 724, 170 }, 116 }, { "OUTPUT", { 737, 356, 376, 170 }, 116 },
            { "LFO", { 33, 526, 648, 170 }, 124 }, { "ENVELOPE", { 687, 526, 400, 170 }, 124 } },
          { 609, 534, 58, 18 } },
    };

    // Titles such as CHARACTER and LFO recur on several pages, so a title identifies a section
    // only together with its page; page -1 marks the shared OUTPUT. Returns a non-owning pointer,
    // or null when nothing matches.
    const KnobArea::Section* findShownSection (const KnobArea& area, const juce::String& title, int engine)
    {
        for (const auto& s : area.getSections())
            if (s->title == title && (s->page == engine || s->page == -1))
                return s.get();
        return nullptr;
    }
}

TEST_F (EditorTest, EveryPageLaysOutItsSectionsKnobsAndSyncButton)
{
    const auto& area = editor->getKnobArea();
    for (int e = 0; e < numEnginePages; ++e)
    {
        showEngine (e);
        const auto& expected = pageLayouts[e];
        for (const auto& placed : expected.sections)
        {
            const auto* section = findShownSection (area, placed.title, e);
            // A missing section ends the whole test here, since the lines below dereference the
            // pointer.
            ASSERT_NE (section, nullptr) << e << " " << placed.title;
            EXPECT_EQ (section->bounds, placed.bounds) << e << " " << placed.title;
            for (size_t i = 0; i < section->knobs.size(); ++i)
            {
                // Knobs start 14 pixels in and 26 down, and touch each other: knob 2 of CHORUS
                // lies at x 7 + 14 + 2 * 116 = 253, y 356 + 26 = 382.
                const Rect knob (placed.bounds.getX() + 14 + static_cast<int> (i) * placed.pitch, placed.bounds.getY() + 26,
                                 placed.pitch, 136);
                EXPECT_EQ (section->knobs[i]->getBounds(), knob) << e << " " << placed.title << " knob " << i;
                EXPECT_TRUE (section->knobs[i]->isVisible());
            }
        }

        // One sync button serves the pages in turn, so ROTOR and DOUBLER must hide it again after
        // an earlier page has shown it.
        const bool hasSync = ! expected.sync.isEmpty();
        EXPECT_EQ (editor->getSyncButton().isVisible(), hasSync) << e;
        if (hasSync)
        {
            EXPECT_EQ (editor->getSyncButton().getBounds(), expected.sync) << e;
        }
    }
}

TEST_F (EditorTest, OnlyTheCurrentPageAndOutputAreVisible)
{
    const auto& area = editor->getKnobArea();
    // Chorus has two sections of its own, the other three pages have three. Jumping between them
    // also checks that the knobs of the page left behind are hidden.
    for (int e : { 0, 4, 6, 9 })
    {
        showEngine (e);
        int shownKnobs = 0;
        for (const auto& s : area.getSections())
            for (const auto& knob : s->knobs)
            {
                EXPECT_EQ (knob->isVisible(), s->page == -1 || s->page == e) << e << " " << s->title;
                EXPECT_EQ (knob->getParentComponent(), editor.get());
                shownKnobs += knob->isVisible() ? 1 : 0;
            }
        // Starts at 3 for OUTPUT's knobs, which the page table doesn't list. Chorus adds 6 + 6 for
        // 15, the ring page 5 + 4 + 1 for 13. The count catches a section that was built with too
        // few knobs, which the visibility check above would pass.
        int expectedKnobs = 3;
        for (const auto& row : enginePages()[static_cast<size_t> (e)].rows)
            for (const auto& def : row)
                expectedKnobs += static_cast<int> (def.knobs.size());
        EXPECT_EQ (shownKnobs, expectedKnobs) << e;
    }
}

TEST_F (EditorTest, SectionsRowsAndSyncListsAreBuiltOnce)
{
    const auto& area = editor->getKnobArea();
    // OUTPUT plus 24 engine sections.
    ASSERT_EQ (area.getSections().size(), 25u);
    EXPECT_EQ (area.getSections()[0]->title, "OUTPUT");
    EXPECT_EQ (area.getSections()[0]->page, -1);
    for (int e = 0; e < numEnginePages; ++e)
    {
        // Rows hold indices into the section list, where OUTPUT is 0. The assertion comes first
        // because back() on an empty row is undefined.
        ASSERT_FALSE (area.getRow (e, 0).empty());
        EXPECT_EQ (area.getRow (e, 0).back(), 0) << "OUTPUT closes row 0 of page " << e;
        EXPECT_FALSE (area.getRow (e, 1).empty());
    }
    // Eight pages have a NOTE knob and a rate; the rotary and the doubler have neither.
    EXPECT_EQ (area.getNoteKnobs().size(), 8u);
    EXPECT_EQ (area.getRateKnobs().size(), 8u);
    // The value -1 means that no section of the page carries the sync button. On page 6 the rate
    // sits in the LFO section of row 1, not in the page's first section.
    EXPECT_EQ (area.syncSectionOf (4), -1);
    EXPECT_EQ (area.syncSectionOf (8), -1);
    EXPECT_EQ (area.getSections()[static_cast<size_t> (area.syncSectionOf (6))]->title, "LFO");
    // Eight separate knobs, one for each page with a NOTE, are bound to the same parameter.
    for (auto* knob : area.getNoteKnobs())
        EXPECT_EQ (knob->getParameterId(), "syncNote");
}
