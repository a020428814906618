#pragma once

#include "EnginePages.h"
#include "KnobCell.h"

#include <array>
#include <memory>
#include <vector>

namespace wavecask
{

// The lower part of the editor: every engine's sections of knobs, built once, and the
// OUTPUT section shown on every page. Switching engines only changes which sections are
// visible and where they sit. The knobs are children of the editor.
class KnobArea
{
public:
    struct Section
    {
        juce::String title;
        std::vector<std::unique_ptr<KnobCell>> knobs;
        juce::Rectangle<int> bounds;
        int page = -1; // engine index, or -1 for the section shown on every page
    };

    using Row = std::vector<int>; // indices into the sections

    static constexpr int outputSection = 0;
    static constexpr int rowY[EnginePage::numRows] { 356, 526 };
    static constexpr int sectionHeight = 170;
    static constexpr int knobHeight = 136;
    static constexpr int maxKnobPitch = 124;
    static constexpr int sectionGap = 6;
    static constexpr int sectionPadding = 14; // on each side of the knobs
    static constexpr int knobTop = 26;        // title line above the knobs

    KnobArea() = default;

    // Creates every section and knob; the knobs are added to `parent` as hidden children
    // (OUTPUT's are shown at once).
    void build (juce::AudioProcessorValueTreeState& state, juce::Component& parent);

    // Shows exactly the knobs of OUTPUT and of `engine`'s page.
    void showEngine (int engine);
    // Places both rows of `engine`'s page, then the SYNC button on its section's title line.
    void layout (int engine, juce::Component& syncButton);
    void layoutRow (const Row& row, int y);
    void paintSections (juce::Graphics& g, int engine, juce::Colour accent) const;
    void applyAccent (juce::Colour accent, juce::Button& syncButton);
    // Rate knobs dim while SYNC is on, note knobs while it is off; dimmed knobs stay operable.
    void updateSyncDimming (bool syncOn);

    // The section holding `engine`'s NOTE knob, or -1.
    int syncSectionOf (int engine) const;

    const std::vector<std::unique_ptr<Section>>& getSections() const noexcept { return sections; }
    const Row& getRow (int engine, int row) const;
    const std::vector<KnobCell*>& getRateKnobs() const noexcept { return rateKnobs; }
    const std::vector<KnobCell*>& getNoteKnobs() const noexcept { return noteKnobs; }

private:
    int addSection (const SectionDef& def, int page, juce::AudioProcessorValueTreeState& state, juce::Component& parent);
    void collectSyncKnobs();
    static bool isShownOn (const Section& section, int engine) noexcept;

    std::vector<std::unique_ptr<Section>> sections;
    std::array<std::array<Row, EnginePage::numRows>, numEnginePages> rows;
    std::array<int, numEnginePages> syncSections {};
    std::vector<KnobCell*> rateKnobs;
    std::vector<KnobCell*> noteKnobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobArea)
};

} // namespace wavecask
