/*
 * Paints the header's info button as a rounded body, a border and a centred "i". The border's
 * alpha grows from normal to hovered to pressed, and the glyph grows stronger only when pressed.
 */
#include "editor/info/InfoButton.h"

#include "editor/Theme.h"

TarnwickAudioProcessorEditor::InfoButton::InfoButton() : juce::Button ("Info")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TarnwickAudioProcessorEditor::InfoButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                            bool shouldDrawButtonAsDown)
{
    const auto m = corvane::pixel::forDesignSurface (*this, 1.0f, {});
    const auto body = m.strokeRect (getLocalBounds().toFloat(), 2);
    constexpr float radius = 6.0f;

    g.setColour (Theme::panel.withAlpha (static_cast<juce::uint8> (0xf5)));
    g.fillRoundedRectangle (body, radius);

    // The pressed state is tested first, so a button that is both pressed and hovered takes the
    // pressed alpha.
    const auto borderAlpha = shouldDrawButtonAsDown ? 0xc7 : (shouldDrawButtonAsHighlighted ? 0x9e : 0x80);
    g.setColour (Theme::amber.withAlpha (static_cast<juce::uint8> (borderAlpha)));
    g.drawRoundedRectangle (body, radius, 2.0f * m.hairline());

    g.setColour (Theme::amber.withAlpha (static_cast<juce::uint8> (shouldDrawButtonAsDown ? 0xf2 : 0xc7)));
    g.setFont (makeUIFont (16.0f, true, 0.0f));
    g.drawText ("i", getLocalBounds(), juce::Justification::centred, false);
}
