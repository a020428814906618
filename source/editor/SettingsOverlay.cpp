/*
 * Covers its whole area with a dimmed layer and draws a centred card whose height follows the
 * number of parameter rows. init() fills the card and leaves it hidden; showing the component lays
 * it out again and raises it. resized() stores the card and logo rectangles, which paint() and
 * mouseDown() then use, so drawing and hit testing agree. Each row's combo box is kept in step
 * with its parameter by an attachment.
 */
#include "SettingsOverlay.h"

#include "HarrowbyLookAndFeel.h"
#include "Logo.h"
#include "Palette.h"
#include "UpdateCheck.h"

namespace wavecask
{

namespace
{
    constexpr float cardCorner = 10.0f;
    constexpr float cardBorderThickness = 1.2f;
    constexpr float rowLabelHeight = 12.0f;
    constexpr float versionHeight = 11.0f;
}

SettingsOverlay::SettingsOverlay() { setVisible (false); }

SettingsOverlay::~SettingsOverlay() = default;

juce::String SettingsOverlay::siteHostText() { return WAVECASK_SITE_HOST; }

juce::URL SettingsOverlay::homePage() { return juce::URL (UpdateCheck::configuredSiteRoot()); }

// Call this once: rows are appended, not replaced. The attachments keep referring to the state, so
// it must outlive this component.
void SettingsOverlay::init (juce::AudioProcessorValueTreeState& state, const std::vector<Row>& rowList, const juce::String& versionText)
{
    setLogo (createLogoDrawable());
    version = versionText;

    for (const auto& row : rowList)
        addRow (state, row);

    closeButton.setButtonText ("X");
    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (Palette::mutedText));
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    closeButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (closeButton);

    const auto home = homePage();
    webLink.setButtonText (siteHostText());
    webLink.setURL (home);
    webLink.setTooltip (home.toString (false));
    webLink.setColour (juce::HyperlinkButton::textColourId, juce::Colour (Palette::accent));
    addAndMakeVisible (webLink);

    setInterceptsMouseClicks (true, true);
    setVisible (false);
}

void SettingsOverlay::addRow (juce::AudioProcessorValueTreeState& state, const Row& row)
{
    // Each row is a separate heap object, so its box keeps its address when the vector grows.
    auto controls = std::make_unique<RowControls>();
    controls->label = row.label;
    auto& box = controls->box;
    // Item IDs start at 1 because a combo box reserves 0 for "nothing selected". The items must be
    // in place before the attachment is made, since it selects the parameter's current choice at
    // once.
    box.addItemList (row.items, 1);
    box.setTooltip (row.tooltip);
    box.setColour (juce::ComboBox::textColourId, juce::Colour (Palette::primaryText));
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (Palette::controlFace));
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (Palette::divider));
    addAndMakeVisible (box);
    controls->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, row.parameterId, box);
    rows.push_back (std::move (controls));
}

void SettingsOverlay::setLogo (std::unique_ptr<juce::Drawable> drawable)
{
    logo = std::move (drawable);
    repaint();
}

void SettingsOverlay::resized()
{
    // Two rows give a height of 34 * 2 + 210 = 278; in a 900 x 700 editor the card starts at (270,
    // 211). The second box ends 214 below the card's top, clear of the version line at 238. With
    // no rows the card is 210 high.
    const int n = static_cast<int> (rows.size());
    const int cardHeight = rowPitch * n + cardBaseHeight;
    card = { (getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight };

    closeButton.setBounds (card.getX() + 328, card.getY() + 8, 24, 24);
    logoArea = { card.getX() + 40, card.getY() + 16, 280, 92 };
    webLink.setBounds (card.getX(), card.getY() + 112, cardWidth, 20);
    for (int i = 0; i < n; ++i)
        rows[static_cast<size_t> (i)]->box.setBounds (card.getX() + 130, card.getY() + 154 + rowPitch * i, 210, 26);
}

juce::Rectangle<int> SettingsOverlay::rowLabelArea (int index) const
{
    const auto box = rows[static_cast<size_t> (index)]->box.getBounds();
    // The label ends at 126, leaving 4 pixels before the box at 130. The index must be that of an
    // existing row.
    return { card.getX() + 20, box.getY(), 106, box.getHeight() };
}

juce::Rectangle<int> SettingsOverlay::versionArea() const
{
    // The right edge, 220 + 120 = 340, lines up with that of the row boxes, 130 + 210.
    return { card.getX() + 220, card.getBottom() - 40, 120, 26 };
}

void SettingsOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::overlayDim));

    g.setColour (juce::Colour (Palette::panel));
    g.fillRoundedRectangle (card.toFloat(), cardCorner);
    g.setColour (juce::Colour (Palette::strongLine));
    // Insetting by half a pixel centres the stroke on the card's outermost pixels.
    g.drawRoundedRectangle (static_cast<float> (card.getX()) + 0.5f, static_cast<float> (card.getY()) + 0.5f,
                            static_cast<float> (std::max (0, card.getWidth() - 1)), static_cast<float> (std::max (0, card.getHeight() - 1)),
                            cardCorner, cardBorderThickness);

    if (logo != nullptr)
        logo->drawWithin (g, logoArea.toFloat(), juce::RectanglePlacement::centred, 1.0f);

    g.setColour (juce::Colour (Palette::divider));
    // The line's position is taken from the link's bounds, so it depends on resized() having run.
    g.fillRect (card.getX() + 16, webLink.getBottom() + 6, 328, 1);

    g.setColour (juce::Colour (Palette::mutedText));
    g.setFont (HarrowbyLookAndFeel::font (rowLabelHeight));
    for (int i = 0; i < getNumRows(); ++i)
        g.drawText (rows[static_cast<size_t> (i)]->label, rowLabelArea (i), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (Palette::dimLabel));
    g.setFont (HarrowbyLookAndFeel::font (versionHeight));
    g.drawText (getVersionText(), versionArea(), juce::Justification::centredRight, true);
}

void SettingsOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on the card's empty parts end here without effect, and those on the button, link or
    // boxes go to these children instead.
    if (! card.contains (e.getPosition()))
        setVisible (false);
}

void SettingsOverlay::visibilityChanged()
{
    if (isVisible())
    {
        // Rows may have been added since the last layout, and adding them does not move anything
        // by itself.
        resized();
        // Passing false raises the overlay above its siblings without taking keyboard focus.
        toFront (false);
    }
}

} // namespace wavecask
