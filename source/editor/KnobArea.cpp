/*
 * Builds, places, paints and recolours the knobs of the engine pages. build() creates the cells of
 * every page up front; showEngine() then switches pages by visibility, layout() places the
 * sections of one engine, and paintSections() draws panels around the bounds that layout() stored.
 * The OUTPUT section is shared by the pages and its position depends on the row it closes, so
 * layout() has to run again after a change of engine and before painting. Sections are referred to
 * by their index in one list.
 */
#include "KnobArea.h"

#include "HarrowbyLookAndFeel.h"
#include "Palette.h"

namespace wavecask
{
namespace
{
    constexpr int areaWidth = 1120;
    constexpr float dimmedAlpha = 0.35f;
    constexpr float panelInset = 4.0f;
    constexpr float panelCorner = 6.0f;
    constexpr float panelOutline = 0.6f;
    // Typed as uint8 so that withAlpha takes the 0 to 255 scale, not the float one; 0xB2 is 178,
    // about 70 percent.
    constexpr juce::uint8 titleBarAlpha = 0xB2;
    constexpr float titleHeight = 12.0f;
}

// Expects an empty section list, since it appends to it without clearing.
void KnobArea::build (juce::AudioProcessorValueTreeState& state, juce::Component& parent)
{
    // OUTPUT goes in first because the next line reads it through outputSection while it is the
    // sole entry. Its page of -1 marks it as belonging to every engine.
    addSection (outputSectionDef(), -1, state, parent);
    // addSection leaves knobs hidden; these are shown at once, while the others wait for
    // showEngine().
    for (auto& knob : sections[outputSection]->knobs)
        knob->setVisible (true);

    rows = {};
    // -1 remains for pages without a syncNote knob.
    syncSections.fill (-1);

    const auto& pages = enginePages();
    for (int p = 0; p < static_cast<int> (pages.size()) && p < numEnginePages; ++p)
    {
        for (int r = 0; r < EnginePage::numRows; ++r)
        {
            for (const auto& def : pages[static_cast<size_t> (p)].rows[static_cast<size_t> (r)])
            {
                const int n = addSection (def, p, state, parent);
                rows[static_cast<size_t> (p)][static_cast<size_t> (r)].push_back (n);
                for (const auto& knob : def.knobs)
                    if (juce::String (knob.parameterId) == syncNoteId)
                        syncSections[static_cast<size_t> (p)] = n;
            }
            // OUTPUT always closes the first row.
            if (r == 0)
                rows[static_cast<size_t> (p)][0].push_back (outputSection);
        }
    }

    // Needs the finished sections. The raw pointers it gathers survive growth of the vectors,
    // because the cells are held by unique_ptr.
    collectSyncKnobs();
}

int KnobArea::addSection (const SectionDef& def, int page, juce::AudioProcessorValueTreeState& state, juce::Component& parent)
{
    auto section = std::make_unique<Section>();
    section->title = def.title;
    section->page = page;
    for (const auto& knobDef : def.knobs)
    {
        auto knob = std::make_unique<KnobCell> (state, knobDef.parameterId, knobDef.label);
        // The parent displays the cell but does not own it; the section does.
        parent.addChildComponent (*knob);
        section->knobs.push_back (std::move (knob));
    }
    sections.push_back (std::move (section));
    return static_cast<int> (sections.size()) - 1;
}

void KnobArea::collectSyncKnobs()
{
    rateKnobs.clear();
    noteKnobs.clear();
    const auto& rateIds = rateParamIds();
    for (const auto& section : sections)
    {
        // OUTPUT's page of -1 must not be used as an index, so it gets no rate id.
        const char* rateId = section->page >= 0 ? rateIds[static_cast<size_t> (section->page)] : nullptr;
        for (const auto& knob : section->knobs)
        {
            if (rateId != nullptr && knob->getParameterId() == rateId)
                rateKnobs.push_back (knob.get());
            // Every page with a syncNote knob has its own cell for that one parameter, so several
            // are collected.
            if (knob->getParameterId() == syncNoteId)
                noteKnobs.push_back (knob.get());
        }
    }
}

bool KnobArea::isShownOn (const Section& section, int engine) noexcept
{
    return section.page == -1 || section.page == engine;
}

// An engine index outside the table leaves just the OUTPUT knobs visible.
void KnobArea::showEngine (int engine)
{
    for (const auto& section : sections)
    {
        const bool shown = isShownOn (*section, engine);
        for (const auto& knob : section->knobs)
            knob->setVisible (shown);
    }
}

int KnobArea::syncSectionOf (int engine) const
{
    if (engine < 0 || engine >= numEnginePages)
        return -1;
    return syncSections[static_cast<size_t> (engine)];
}

// Clamps both indices, so engine 12 yields the last page, whereas syncSectionOf() answers -1 for
// it.
const KnobArea::Row& KnobArea::getRow (int engine, int row) const
{
    return rows[static_cast<size_t> (juce::jlimit (0, numEnginePages - 1, engine))]
               [static_cast<size_t> (juce::jlimit (0, EnginePage::numRows - 1, row))];
}

void KnobArea::layout (int engine, juce::Component& syncButton)
{
    for (int r = 0; r < EnginePage::numRows; ++r)
        layoutRow (getRow (engine, r), rowY[r]);

    // The SYNC button sits at the right end of its section's title line.
    const int s = syncSectionOf (engine);
    // The rows must be laid out first, as the button is placed from its section's new bounds. Its
    // left edge is 72 pixels before the section's right edge and it is 58 wide, leaving 14.
    // Without a sync section the button keeps its old bounds.
    if (s != -1)
    {
        const auto& b = sections[static_cast<size_t> (s)]->bounds;
        syncButton.setBounds (b.getX() + b.getWidth() - 72, b.getY() + 8, 58, 18);
    }
}

void KnobArea::layoutRow (const Row& row, int y)
{
    int k = 0;
    for (int index : row)
        k += static_cast<int> (sections[static_cast<size_t> (index)]->knobs.size());
    const int n = static_cast<int> (row.size());
    // An empty row would otherwise divide by zero below.
    if (k == 0)
        return;

    const int sectionExtra = 2 * sectionPadding + sectionGap;
    // The widest pitch that fits, capped at maxKnobPitch. With a padding of 10 and a gap of 8,
    // say, 2 sections and 9 knobs give (1120 - 8 - 56) / 9 = 117; x is then 9 and the row 1101
    // wide.
    const int c = juce::jmin (maxKnobPitch, (areaWidth - sectionGap - sectionExtra * n) / k);
    // Centres the row: the last section's trailing gap is not part of the row.
    int x = (areaWidth + sectionGap - sectionExtra * n - c * k) / 2;

    for (int index : row)
    {
        auto& section = *sections[static_cast<size_t> (index)];
        const int m = static_cast<int> (section.knobs.size());
        section.bounds = { x, y, c * m + 2 * sectionPadding, sectionHeight };
        for (int i = 0; i < m; ++i)
            section.knobs[static_cast<size_t> (i)]->setBounds (x + sectionPadding + i * c, y + knobTop, c, knobHeight);
        x += c * m + sectionExtra;
    }
}

void KnobArea::paintSections (juce::Graphics& g, int engine, juce::Colour accent) const
{
    for (const auto& section : sections)
    {
        // Sections of other pages may still hold bounds from an earlier layout, so they must be
        // skipped.
        if (! isShownOn (*section, engine))
            continue;

        const auto b = section->bounds.toFloat();
        const juce::Rectangle<float> panel (b.getX() + panelInset, b.getY() + panelInset,
                                            juce::jmax (0.0f, b.getWidth() - 2.0f * panelInset),
                                            juce::jmax (0.0f, b.getHeight() - 2.0f * panelInset));
        g.setColour (juce::Colour (Palette::panel));
        g.fillRoundedRectangle (panel, panelCorner);
        g.setColour (juce::Colour (Palette::divider));
        g.drawRoundedRectangle (panel, panelCorner, panelOutline);

        g.setColour (accent.withAlpha (titleBarAlpha));
        g.fillRoundedRectangle (panel.getX() + 10.0f, panel.getY() + 9.0f, 3.0f, 12.0f, 1.0f);

        g.setColour (accent);
        g.setFont (HarrowbyLookAndFeel::font (titleHeight, true));
        g.drawText (section->title, static_cast<int> (panel.getX() + 18.0f), static_cast<int> (panel.getY() + 6.0f), 200, 18,
                    juce::Justification::centredLeft, true);
    }
}

// Covers hidden pages too, so switching engine needs no recolouring of its own. The slider and
// button colours set here are the ones HarrowbyLookAndFeel looks up when drawing.
void KnobArea::applyAccent (juce::Colour accent, juce::Button& syncButton)
{
    for (const auto& section : sections)
        for (const auto& knob : section->knobs)
        {
            knob->getSlider().setColour (juce::Slider::thumbColourId, accent);
            knob->repaint();
        }
    syncButton.setColour (juce::TextButton::buttonOnColourId, accent);
    syncButton.setColour (juce::TextButton::textColourOnId, accent);
}

// Sync swaps which knob matters: the rate is dimmed when it is on, the note when it is off. This
// changes just the opacity, on all pages at once.
void KnobArea::updateSyncDimming (bool syncOn)
{
    // setAlpha repaints only when the value changes.
    for (auto* knob : rateKnobs)
        knob->setAlpha (syncOn ? dimmedAlpha : 1.0f);
    for (auto* knob : noteKnobs)
        knob->setAlpha (syncOn ? 1.0f : dimmedAlpha);
}

} // namespace wavecask
