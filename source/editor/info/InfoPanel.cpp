/*
 * Draws the info card over the editor and routes its clicks. A fixed design surface is scaled
 * uniformly to fit the panel and centred in it. paint draws in design units through that
 * transform, while the two invisible TextButtons get the same mapping rounded to panel pixels, so
 * the link texts the panel paints sit over the buttons that take the clicks. A hover change on a
 * button repaints the panel, which reads isOver to highlight and underline that link. A click
 * anywhere outside the card calls onClose.
 */
#include "editor/info/InfoPanel.h"

#include "editor/Theme.h"
#include "editor/info/InfoLinks.h"

#include <cmath>

TarnwickAudioProcessorEditor::InfoPanel::InfoPanel()
{
    // The panel takes clicks itself and lets its children take theirs, so a click on the dimmed
    // area reaches mouseDown instead of the editor underneath.
    setInterceptsMouseClicks (true, true);
    setMouseCursor (juce::MouseCursor::NormalCursor);
    // If the bytes cannot be decoded, the image stays invalid and paint skips the logo.
    logo = juce::ImageFileFormat::loadFrom (TarnwickEmbeddedLogo::pngData,
                                            static_cast<size_t> (TarnwickEmbeddedLogo::pngSize));

    configureLink (manualButton);
    manualButton.onClick = [] { InfoLinks::openManual(); };
    configureLink (websiteButton);
    websiteButton.onClick = [] { InfoLinks::openWebsite(); };
    addAndMakeVisible (manualButton);
    addAndMakeVisible (websiteButton);
}

// The panel paints the link texts; the buttons only take the clicks and the hover.
void TarnwickAudioProcessorEditor::InfoPanel::configureLink (juce::TextButton& button)
{
    // At zero alpha the buttons draw nothing but still receive clicks and hover.
    button.setAlpha (0.0f);
    button.setWantsKeyboardFocus (false);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Hover and press changes fire this, so the panel repaints the link's highlight and underline.
    button.onStateChange = [this] { repaint(); };
}

TarnwickAudioProcessorEditor::InfoPanel::Placement TarnwickAudioProcessorEditor::InfoPanel::placement() const
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    // For example, a panel twice the surface's width and 1.5 times its height gives a scale of
    // 1.5. That leaves a margin of a quarter of the surface width on each side, and an origin y of
    // 0.
    const auto scale = juce::jmin (width / Design::surfaceWidth, height / Design::surfaceHeight);
    return { scale,
             { (width - Design::surfaceWidth * scale) / 2.0f, (height - Design::surfaceHeight * scale) / 2.0f } };
}

// Halves round to even, as everywhere in the editor's layout.
juce::Rectangle<int> TarnwickAudioProcessorEditor::InfoPanel::toPanelPixels (juce::Rectangle<float> designRect) const
{
    const auto [scale, origin] = placement();
    // Width and height are rounded on their own, not derived from rounded edges.
    return { juce::roundToInt (designRect.getX() * scale + origin.x),
             juce::roundToInt (designRect.getY() * scale + origin.y), juce::roundToInt (designRect.getWidth() * scale),
             juce::roundToInt (designRect.getHeight() * scale) };
}

juce::Rectangle<int> TarnwickAudioProcessorEditor::InfoPanel::cardBounds() const
{
    return toPanelPixels (Design::popupPanel);
}

void TarnwickAudioProcessorEditor::InfoPanel::mouseDown (const juce::MouseEvent& event)
{
    // Clicks on the links go to the child buttons; other clicks inside the card are ignored.
    if (cardBounds().contains (event.getPosition()))
        return;
    // The callback may be unset, and then a click outside the card does nothing.
    if (onClose)
        onClose();
}

void TarnwickAudioProcessorEditor::InfoPanel::resized()
{
    // These are the same design rectangles that drawLink paints into, so the hit areas match the
    // painted texts.
    manualButton.setBounds (toPanelPixels (Design::popupManualButton));
    websiteButton.setBounds (toPanelPixels (Design::popupWebsiteButton));
}

void TarnwickAudioProcessorEditor::InfoPanel::paint (juce::Graphics& g)
{
    const auto [scale, origin] = placement();
    // The transform added below is undone when this goes out of scope.
    const juce::Graphics::ScopedSaveState savedState (g);
    g.addTransform (juce::AffineTransform::scale (scale).translated (origin));
    // Snapping uses the same scale and origin as the transform, so snapped coordinates land on
    // panel pixels.
    const auto m = corvane::pixel::forDesignSurface (*this, scale, origin);

    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x75)));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, Design::surfaceWidth, Design::surfaceHeight));

    const auto card = m.snapRect (Design::popupPanel);
    const auto x = card.getX();
    const auto y = card.getY();
    const auto w = card.getWidth();
    const auto h = card.getHeight();
    constexpr float cardRadius = 9.0f;
    g.setColour (Theme::panel);
    g.fillRoundedRectangle (card, cardRadius);
    g.setColour (Theme::amber.withAlpha (static_cast<juce::uint8> (0xb8)));
    g.drawRoundedRectangle (card, cardRadius, m.hairline());

    if (logo.isValid())
    {
        // Fitted into its box and centred, never enlarged.
        const juce::Rectangle<float> box (std::round (x + 24.0f), std::round (y + 22.0f), 84.0f, 60.0f);
        const auto imageWidth = static_cast<float> (logo.getWidth());
        const auto imageHeight = static_cast<float> (logo.getHeight());
        // For example, a 168 x 60 logo gives min(0.5, 1, 1) = 0.5 and is drawn at 84 x 30. A logo
        // smaller than the box keeps its own size because of the 1.0 cap.
        const auto fit = juce::jmin (box.getWidth() / imageWidth, box.getHeight() / imageHeight, 1.0f);
        const auto drawn = box.withSizeKeepingCentre (imageWidth * fit, imageHeight * fit);
        // The opacity is reset afterwards so the texts that follow are drawn at full strength.
        g.setOpacity (0.86f);
        g.drawImage (logo, drawn);
        g.setOpacity (1.0f);
    }

    g.setColour (Theme::amber);
    g.setFont (makeUIFont (22.0f, false, 0.0f));
    g.drawText ("Tarnwick", juce::Rectangle<float> (x + 34.0f, y + 36.0f, w - 68.0f, 30.0f),
                juce::Justification::centred, false);

    g.setColour (Theme::softText.withAlpha (static_cast<juce::uint8> (0xc7)));
    g.setFont (makeUIFont (11.0f, false, 0.0f));
    g.drawText ("by Corvane DSP", juce::Rectangle<float> (x + 34.0f, y + 68.0f, w - 68.0f, 22.0f),
                juce::Justification::centred, false);

    g.setColour (Theme::amber.withAlpha (static_cast<juce::uint8> (0x38)));
    g.drawLine ({ m.snapPoint ({ x + 54.0f, y + 112.0f }), m.snapPoint ({ x + w - 54.0f, y + 112.0f }) }, m.hairline());

    const auto drawLink = [&g, &m] (juce::Rectangle<float> area, const juce::String& text, bool hovered)
    {
        g.setFont (makeUIFont (11.0f, false, 0.0f));
        g.setColour (hovered ? Theme::amber.withAlpha (static_cast<juce::uint8> (0xf5))
                             : Theme::primaryText.withAlpha (static_cast<juce::uint8> (0xc7)));
        g.drawText (text, area, juce::Justification::centred, false);
        if (! hovered)
            return;

        // Roughly the text's width, so the underline sits under the words rather than the whole area.
        const auto length = juce::jmin (5.6f * static_cast<float> (text.length()), area.getWidth() - 16.0f);
        const auto centreX = area.getCentreX();
        const auto lineY = area.getBottom() - 2.0f;
        g.setColour (Theme::amber.withAlpha (static_cast<juce::uint8> (0xc7)));
        g.drawLine (
            { m.snapPoint ({ centreX - length / 2.0f, lineY }), m.snapPoint ({ centreX + length / 2.0f, lineY }) },
            1.2f * m.hairline());
    };
    // isOver is read at paint time; the repaint comes from the buttons' onStateChange.
    drawLink (Design::popupManualButton, "Open User Manual", manualButton.isOver());
    drawLink (Design::popupWebsiteButton, InfoLinks::websiteAddress, websiteButton.isOver());

    g.setColour (Theme::versionText.withAlpha (static_cast<juce::uint8> (0xa3)));
    g.setFont (makeMonoFont (8.4f, false, 0.0f));
    // The version text comes from the plug-in's build settings, not from anything at run time.
    g.drawText (juce::String ("Version ") + JucePlugin_VersionString,
                juce::Rectangle<float> (x + 34.0f, y + h - 24.0f, w - 68.0f, 16.0f), juce::Justification::centred,
                false);
}
