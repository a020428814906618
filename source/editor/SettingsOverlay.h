#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace wavecask
{

// The panel shown over the editor when the logo is clicked: it dims the editor and shows,
// on a centred card, the logo, a link to the maker's web site, optional parameter rows
// and the program version. A click outside the card or on "X" hides it.
class SettingsOverlay : public juce::Component
{
public:
    struct Row
    {
        juce::String label;
        juce::String parameterId;
        juce::StringArray items;
        juce::String tooltip;
    };

    static constexpr int cardWidth = 360;
    static constexpr int cardBaseHeight = 210;
    static constexpr int rowPitch = 34;

    SettingsOverlay();
    ~SettingsOverlay() override;

    void init (juce::AudioProcessorValueTreeState& state, const std::vector<Row>& rows, const juce::String& version);

    // The logo drawn on the card; init() parses the built-in artwork.
    void setLogo (std::unique_ptr<juce::Drawable> drawable);
    bool hasLogo() const noexcept { return logo != nullptr; }

    juce::Rectangle<int> getCardBounds() const noexcept { return card; }
    juce::Rectangle<int> getLogoArea() const noexcept { return logoArea; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::HyperlinkButton& getWebLink() noexcept { return webLink; }
    int getNumRows() const noexcept { return static_cast<int> (rows.size()); }
    juce::ComboBox& getRowBox (int index) { return rows[static_cast<size_t> (index)]->box; }
    juce::String getVersionText() const { return "version " + version; }

    // The maker's web site: the host name shown on the link and the home page it opens.
    static juce::String siteHostText();
    static juce::URL homePage();

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void visibilityChanged() override;

private:
    struct RowControls
    {
        juce::String label;
        juce::ComboBox box;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
    };

    void addRow (juce::AudioProcessorValueTreeState& state, const Row& row);
    juce::Rectangle<int> rowLabelArea (int index) const;
    juce::Rectangle<int> versionArea() const;

    std::unique_ptr<juce::Drawable> logo;
    juce::String version;
    std::vector<std::unique_ptr<RowControls>> rows;
    juce::TextButton closeButton;
    juce::HyperlinkButton webLink;
    juce::Rectangle<int> card;
    juce::Rectangle<int> logoArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsOverlay)
};

} // namespace wavecask
