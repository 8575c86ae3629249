/*
 * Places and draws the trim value bubble. area computes its rectangle, and draw paints the two
 * shadows, the fill, the outline, the leader line and the text at the caller's alphas.
 */
#include "editor/controls/TrimBubble.h"

#include "editor/Theme.h"

#include <algorithm>

namespace trimbubble
{
// Centres the 14-unit bubble on the handle and clamps it to the column; for example, with u = 1, a
// column from y 100 to 200 and handleY 195, y = min(188, 186) = 186. Its right edge sits 3 units
// left of the column.
juce::Rectangle<float> area (juce::Rectangle<float> column, float handleY, float u)
{
    const auto y = std::max (column.getY(), std::min (handleY - 7.0f * u, column.getBottom() - 14.0f * u));
    return { column.getX() - 39.0f * u, y, 36.0f * u, 14.0f * u };
}

void draw (juce::Graphics& g, juce::Rectangle<float> column, juce::Rectangle<float> handle, float handleY, float u,
           const juce::String& text, Alphas alphas)
{
    const auto bubble = area (column, handleY, u);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x0a));
    g.fillRoundedRectangle (bubble.getX() - shadowSide, bubble.getY() + 2.0f, bubble.getWidth() + 2.0f * shadowSide,
                            bubble.getHeight() + 2.0f, 4.0f * u + 2.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x1f));
    g.fillRoundedRectangle (bubble.translated (0.0f, 1.5f), 4.0f * u);

    g.setColour (Theme::panel.withAlpha (alphas.fill));
    g.fillRoundedRectangle (bubble, 3.5f * u);
    g.setColour (Theme::amber.withAlpha (alphas.outline));
    g.drawRoundedRectangle (bubble.reduced (0.5f * u), 3.5f * u, 0.8f * u);
    // The leader runs level with the handle centre, from just right of the bubble to just left of
    // the handle.
    g.drawLine (bubble.getRight() + u, handleY, handle.getX() - u, handleY, 0.8f * u);

    g.setColour (Theme::amberBright.withAlpha (alphas.text));
    g.setFont (makeMonoFont (7.2f * u, true, 0.0f).withHorizontalScale (0.92f));
    g.drawText (text, bubble, juce::Justification::centred, false);
}
} // namespace trimbubble
