/*
 * Checks the factory preset table in two ways: as static data, and by applying it to a real
 * processor. The static tests cover grouping by engine, the form of each row, repeated names and
 * values, and a sample of rows written out as text. The last test loads the rows one after another
 * into a single processor and reads the parameters back. Row numbers are program numbers and
 * appear as literals in several tests, so inserting or moving a row means updating engineBlocks,
 * the twin rows 96 and 97 and the sample list together.
 */
#include "FactoryPresets.h"
#include "ProcessorTestUtils.h"
#include "Programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using namespace wavecask;
using namespace wavecask::test;

namespace
{
    const FactoryPreset& row (int i) { return factoryPresets()[static_cast<size_t> (i)]; }

    // Serves both as trace text and as the key for finding equal rows. As a key it depends on the
    // order of the pairs and treats values that agree to six decimals as equal.
    juce::String pairsOf (const FactoryPreset& preset)
    {
        juce::StringArray pairs;
        for (int i = 0; i < preset.numValues(); ++i)
            pairs.add (juce::String (preset.values[static_cast<size_t> (i)].id) + " "
                       + juce::String (preset.values[static_cast<size_t> (i)].value, 6));
        return pairs.joinIntoString (", ");
    }

    // The rows of each engine, first to last.
    struct EngineBlock { int engine, first, last; };
    // Both ends are inclusive and each block starts one row after the previous one ends, so the
    // blocks cover 0 to 151 without a gap: engine 0 has 30 rows, engine 4 has 7.
    constexpr EngineBlock engineBlocks[] = { { 0, 0, 29 },    { 1, 30, 55 },   { 2, 56, 83 },   { 3, 84, 98 },   { 4, 99, 105 },
                                             { 5, 106, 113 }, { 6, 114, 120 }, { 7, 121, 128 }, { 8, 129, 141 }, { 9, 142, 151 } };
}

TEST (FactoryPresets, CountFirstAndLastRow)
{
    EXPECT_EQ (numFactoryPresets, 152);
    EXPECT_EQ (factoryPresets().size(), 152u);
    EXPECT_STREQ (row (0).name, "Classic Pedal Chorus");
    EXPECT_EQ (row (0).engine, 0);
    EXPECT_EQ (row (0).trimDb, 5.5f);
    EXPECT_STREQ (row (151).name, "Stereo Filter Swirl");
    EXPECT_EQ (row (151).engine, 9);
    EXPECT_EQ (row (151).trimDb, -0.75f);
}

TEST (FactoryPresets, RowsAreGroupedByEngineInEngineOrder)
{
    for (const auto& block : engineBlocks)
        for (int i = block.first; i <= block.last; ++i)
            EXPECT_EQ (row (i).engine, block.engine) << "row " << i;
    EXPECT_EQ (engineBlocks[std::size (engineBlocks) - 1].last, numFactoryPresets - 1);
}

// Every row against the invariants of the table, checked against the processor's own
// parameters so that a range or an ID that drifts from the layout shows up here.
TEST (FactoryPresets, EveryRowKeepsTheTableInvariants)
{
    WavecaskProcessor processor;
    auto& state = processor.getValueTreeState();

    for (int i = 0; i < numFactoryPresets; ++i)
    {
        const auto& preset = row (i);
        SCOPED_TRACE ("row " + juce::String (i) + " \"" + preset.name + "\": " + pairsOf (preset));

        const int n = preset.numValues();
        EXPECT_GE (n, 2);
        EXPECT_LE (n, 9);
        // Slots past the end of the list must have a null ID, so that a pair placed behind a gap
        // can't go unnoticed.
        for (int k = n; k < FactoryPreset::maxValues; ++k)
            EXPECT_EQ (preset.values[static_cast<size_t> (k)].id, nullptr) << "a pair after the end of the list, slot " << k;
        // Stops the test at an empty row, where n - 1 would turn into a huge index.
        ASSERT_GE (n, 1);
        EXPECT_STREQ (preset.values[static_cast<size_t> (n - 1)].id, "mix");

        std::set<juce::String> seen;
        for (int k = 0; k < n; ++k)
        {
            const auto& pair = preset.values[static_cast<size_t> (k)];
            const juce::String id (pair.id);
            EXPECT_TRUE (seen.insert (id).second) << id << " listed twice";

            // The last slot belongs to the mix, which is shared between engines; the pairs before
            // it must carry the prefix of the row's own engine.
            if (k == n - 1)
            {
                EXPECT_EQ (id, "mix");
            }
            else
            {
                EXPECT_EQ (Programs::enginePrefixIndex (id), preset.engine) << id << " is not a parameter of engine " << preset.engine;
            }

            auto* parameter = state.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id << " names no parameter";
            const auto range = parameter->getNormalisableRange();
            EXPECT_GE (pair.value, range.start) << id;
            EXPECT_LE (pair.value, range.end) << id;
            // Choice parameters take a zero-based index stored as a float, so phStages 1 means the
            // second choice. A fraction would lie within the range and still name no choice.
            if (dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
            {
                EXPECT_EQ (pair.value, std::floor (pair.value)) << id << " is a choice: an index";
            }
        }

        EXPECT_GE (preset.trimDb, -10.5f);
        EXPECT_LE (preset.trimDb, 12.5f);
        // Multiples of 0.25 are exact in binary, so the comparison needs no tolerance: 5.5 * 4 =
        // 22 passes, while 0.3 * 4 = 1.2 doesn't equal its rounded value.
        EXPECT_EQ (preset.trimDb * 4.0f, std::round (preset.trimDb * 4.0f)) << "trim " << preset.trimDb << " is not a 0.25 dB step";

        const juce::String category (preset.category);
        // A category has the form "group / subgroup" with one separator. Equal first and last
        // positions rule out a second one, but also hold at -1 when there is none; the next check
        // rejects that case and an empty group, and the one after it an empty subgroup.
        EXPECT_EQ (category.indexOf (" / "), category.lastIndexOf (" / ")) << category;
        EXPECT_GT (category.indexOf (" / "), 0) << category;
        EXPECT_FALSE (category.endsWith (" / ")) << category;
        EXPECT_TRUE (juce::String (preset.name).isNotEmpty());
    }
}

TEST (FactoryPresets, RowsOfOneCategoryAreContiguous)
{
    // Maps each full category text, subgroup included, to the last row seen with it. A category is
    // contiguous when that row is directly before the current one.
    std::map<juce::String, int> lastRowOf;
    for (int i = 0; i < numFactoryPresets; ++i)
    {
        const juce::String category (row (i).category);
        const auto found = lastRowOf.find (category);
        if (found != lastRowOf.end())
        {
            EXPECT_EQ (found->second, i - 1) << "\"" << category << "\" comes back at row " << i << " after row " << found->second;
        }
        // Has to follow the comparison, because the iterator above refers to this same entry and
        // would otherwise already read i.
        lastRowOf[category] = i;
    }
    // A group may return with another subgroup.
    EXPECT_STREQ (row (129).category, "80s Micro Pitch / Rack");
    EXPECT_STREQ (row (137).category, "80s Micro Pitch / Measured");
}

TEST (FactoryPresets, OnlyTheFiveKnownNamesRepeatAndNeverWithinACategory)
{
    std::map<juce::String, std::vector<int>> rowsOf;
    for (int i = 0; i < numFactoryPresets; ++i)
        rowsOf[row (i).name].push_back (i);

    const std::set<juce::String> expected { "Sweeping Soft Flanger", "Sweeping Soft Flanger 2", "Sweeping Soft Chorus Flange",
                                            "Gentle 4-Stage Phaser", "Wide Tape Double" };
    // Comparing whole sets fails in both directions: when a new name repeats and when one of the
    // five no longer does.
    std::set<juce::String> repeated;
    for (const auto& [name, rows] : rowsOf)
    {
        if (rows.size() < 2)
            continue;
        repeated.insert (name);
        // Insertion fails for a category already in the set, which reveals two rows with the same
        // name in the same category.
        std::set<juce::String> categories;
        for (int r : rows)
            EXPECT_TRUE (categories.insert (row (r).category).second) << name << " twice in " << row (r).category;
    }
    EXPECT_EQ (repeated, expected);
}

// Presets of a category are meant to sound different; a copied row is a slip. The one
// intended pair of twins is 96 and 97.
TEST (FactoryPresets, NoTwoRowsShareTheirValuesExceptTheIntendedTwins)
{
    std::map<juce::String, int> firstWith;
    for (int i = 0; i < numFactoryPresets; ++i)
    {
        const auto key = juce::String (row (i).engine) + ": " + pairsOf (row (i));
        // An existing entry stays untouched by emplace, so a further copy is still compared with
        // the first row that had these values. Name, category and trim are not part of the key,
        // which is why the twins' trims are compared separately.
        const auto [found, inserted] = firstWith.emplace (key, i);
        if (! inserted)
        {
            const bool twins = found->second == 96 && i == 97;
            EXPECT_TRUE (twins) << "rows " << found->second << " and " << i << " carry the same values";
            if (twins)
            {
                EXPECT_EQ (row (96).trimDb, row (97).trimDb);
            }
        }
    }
}

// The original factory rows, value by value in list order.
TEST (FactoryPresets, GivenRowsAsDesigned)
{
    struct Given
    {
        int index, engine;
        const char* category;
        const char* name;
        float trimDb;
        const char* values;
    };
    // Each engine from 0 to 9 has at least one row here. The pairs are text in list order, so
    // reordering the values of a row fails the test even if the sound stays the same.
    const Given given[] = {
        { 0, 0, "70s Compact Chorus / Pedal", "Classic Pedal Chorus", 5.5f,
          "chMode 0, chRate 0.9, chDepth 55, chDelay 7, chTone 55, chDrive 20, chNoise 8, mix 50" },
        { 15, 0, "Modern Chorus / Measured", "Lush Stereo Chorus", 5.0f,
          "chMode 1, chRate 1.337, chDepth 73.11, chDelay 5.0775, chVoices 0, chSpread 19.05, chTone 77.71, mix 65.6" },
        { 30, 1, "60s Studio Tape / Flanging", "Tape Through-Zero", 1.5f, "flMode 0, flRate 0.12, flDepth 80, flManual 1.5, flFeedback 0, mix 100" },
        { 37, 1, "Modern Digital Flanger / Clean", "Resonant Zing", -10.5f, "flMode 2, flRate 0.15, flDepth 50, flManual 0.8, flFeedback 90, mix 50" },
        { 56, 2, "70s Compact Phaser / Pedal", "4-Stage Swoosh", 1.75f,
          "phMode 0, phStages 1, phRate 0.5, phDepth 80, phCenter 700, phFeedback 20, mix 50" },
        { 84, 3, "50s Amp Tremolo / Valve", "Bias Tremolo", 3.0f, "trType 0, trRate 4.5, trDepth 55, trShape 0, trDrive 15, mix 100" },
        { 96, 3, "60s Amp Tremolo / Measured", "Steady Soft Amp Tremolo", 2.5f,
          "trType 0, trRate 4, trDepth 51.4, trShape 0, trSmooth 49.8, mix 100" },
        { 97, 3, "60s Amp Tremolo / Measured", "Steady Soft Amp Tremolo 2", 2.5f,
          "trType 0, trRate 4, trDepth 51.4, trShape 0, trSmooth 49.8, mix 100" },
        { 99, 4, "60s Rotary Cabinet / Speaker", "Chorale Slow", 0.75f, "roSpeed 0, mix 100" },
        { 106, 5, "60s Pitch Vibrato / Classic", "Clean Vibrato", 0.0f, "vbType 0, vbRate 5.5, vbDepth 25, mix 100" },
        { 114, 6, "60s Ring Modulator / Metallic", "Bell Tones", 5.75f, "rmMode 0, rmCarrier 440, rmWave 0, rmDepth 100, mix 70" },
        { 121, 7, "70s Frequency Shifter / Phasing", "Slow Shift Phase", 4.75f, "fsShift 0.5, fsMode 0, mix 50" },
        { 129, 8, "80s Micro Pitch / Rack", "Classic Micro Shift", 6.0f, "dbMode 0, dbDetune 9, dbDelay 12, dbSpread 30, dbMod 30, mix 50" },
        { 142, 9, "70s Envelope Filter / Pedal", "Funk Envelope", 12.5f,
          "afType 1, afCutoff 300, afReso 65, afRange 4, afLfoDepth 0, afEnvAmount 80, afEnvAttack 3, afEnvRelease 120, mix 100" },
        { 145, 9, "60s Wah Pedal / Swept", "Rocking Wah", 11.5f,
          "afType 3, afCutoff 400, afReso 60, afRange 2.5, afLfoDepth 100, afRate 1.2, mix 100" },
        { 149, 9, "70s Synth Filter / LFO", "Stepped Random Filter", 0.25f,
          "afType 0, afSlope 1, afCutoff 400, afReso 60, afRange 4, afLfoDepth 100, afRate 4, afShape 5, mix 100" },
        { 151, 9, "70s Synth Filter / LFO", "Stereo Filter Swirl", -0.75f,
          "afType 0, afCutoff 300, afReso 55, afRange 4, afLfoDepth 100, afRate 0.25, afStereo 50, mix 100" },
    };

    for (const auto& g : given)
    {
        const auto& preset = row (g.index);
        SCOPED_TRACE ("row " + juce::String (g.index));
        EXPECT_EQ (preset.engine, g.engine);
        EXPECT_STREQ (preset.category, g.category);
        EXPECT_STREQ (preset.name, g.name);
        EXPECT_EQ (preset.trimDb, g.trimDb);

        const auto pairs = juce::StringArray::fromTokens (g.values, ",", "");
        // Ends the test on a different count, because the loop uses the text's index to read the
        // preset's pairs.
        ASSERT_EQ (preset.numValues(), pairs.size());
        for (int k = 0; k < pairs.size(); ++k)
        {
            // Splitting at commas leaves a space in front of the later pairs. Without the trim, "
            // chRate 0.9" would give three tokens, the first of them empty.
            const auto words = juce::StringArray::fromTokens (pairs[k].trim(), " ", "");
            ASSERT_EQ (words.size(), 2) << pairs[k];
            const auto& pair = preset.values[static_cast<size_t> (k)];
            EXPECT_EQ (juce::String (pair.id), words[0]) << "pair " << k;
            // The stored single-precision value is the nearest float to the decimal.
            EXPECT_EQ (pair.value, std::strtof (words[1].toRawUTF8(), nullptr)) << words[0];
        }
    }
}

// What applying each row leaves behind in-process: the listed values exactly (after the
// parameter's own snapping), everything else of the engine at its default.
TEST (FactoryPresets, ApplyingEveryRowSetsItsEngineAsListed)
{
    WavecaskProcessor processor;
    auto& state = processor.getValueTreeState();
    for (int i = 0; i < numFactoryPresets; ++i)
    {
        const auto& preset = row (i);
        SCOPED_TRACE ("row " + juce::String (i));
        // The processor is shared by all rows, so each program is applied on top of what the
        // previous one left. Row 0 sets chDrive to 20, for example, and row 15 doesn't list it, so
        // by then it must be back at its default.
        processor.setCurrentProgram (i);
        EXPECT_EQ (processor.currentEngine(), preset.engine);
        EXPECT_NEAR (rawValue (processor, "presetTrim"), preset.trimDb, 1e-4f);

        std::map<juce::String, float> listed;
        for (int k = 0; k < preset.numValues(); ++k)
            listed[preset.values[static_cast<size_t> (k)].id] = preset.values[static_cast<size_t> (k)].value;

        for (auto* p : processor.getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto id = parameter->getParameterID();
            // Skips parameters outside the row's engine, with the mix as the exception. Since a
            // row always ends with the mix, its expected value comes from the list and not from
            // the default.
            if (Programs::enginePrefixIndex (id) != preset.engine && id != "mix")
                continue;
            const auto found = listed.find (id);
            // The trip to 0..1 and back applies the parameter's own range and step to the listed
            // value, as setting it would. The default is already normalised, so it needs just the
            // way back.
            const float expected = found != listed.end() ? parameter->convertFrom0to1 (parameter->convertTo0to1 (found->second))
                                                         : parameter->convertFrom0to1 (parameter->getDefaultValue());
            // The tolerance grows with the value, because a large plain value loses more in the
            // conversion: 700 allows 0.07, while values up to 1 allow 0.0001.
            EXPECT_NEAR (state.getRawParameterValue (id)->load(), expected, 1e-4f * std::max (1.0f, std::abs (expected))) << id;
        }
    }
}
