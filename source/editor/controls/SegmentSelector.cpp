/*
 * Draws a choice parameter as a horizontal row of segments and maps clicks back to segment
 * indices, on top of the shared segmented-control base. Every size is a design measure multiplied
 * by componentScale, the component's width over a fixed design width, so the whole control scales
 * with the window. The constructor fills the combo box before binding it, because bind expects the
 * items to be in place. paint draws the caption and then the track. The thumb is drawn at the
 * slide's position rather than the selected index, so it glides while the base class's timer steps
 * the slide.
 */
#include "editor/controls/SegmentSelector.h"

#include "editor/Theme.h"

namespace
{
// Design width used for scaling in row layout; in that layout the reference width passed to the
// constructor plays no part in scaling.
constexpr float rowDesignWidth = 410.0f;

// A diagonal gradient from the softer panel colour at the top left to the panel colour at the
// bottom right, both slightly translucent, used as the track's background.
juce::ColourGradient panelGradient (juce::Rectangle<float> area)
{
    return juce::ColourGradient (Theme::panelSoft.withAlpha ((juce::uint8)0xf5), area.getX(), area.getY(),
                                 Theme::panel.withAlpha ((juce::uint8)0xf5), area.getRight(), area.getBottom(), false);
}
} // namespace

TarnwickAudioProcessorEditor::SegmentSelector::SegmentSelector (juce::AudioProcessorValueTreeState& state,
                                                                const juce::String& parameterID, juce::String caption,
                                                                juce::StringArray segmentItems, bool isRowLayout,
                                                                float designReferenceWidth)
    : label (std::move (caption)), items (std::move (segmentItems)), rowLayout (isRowLayout),
      referenceWidth (designReferenceWidth)
{
    // Item i gets id i + 1, since combo box ids must be nonzero and mouseDown selects by segment
    // index + 1; an empty string adds no item.
    for (int i = 0; i < items.size(); ++i)
        if (items[i].isNotEmpty())
            comboBox.addItem (items[i], i + 1);

    // Binding after the items exist lets the attachment select the parameter's current choice.
    bind (state, parameterID);
}

// Scales every design measure to the current width; for example, a row layout 205 px wide gives
// 0.5, so every measure is halved.
float TarnwickAudioProcessorEditor::SegmentSelector::componentScale() const
{
    return (float)getWidth() / (rowLayout ? rowDesignWidth : referenceWidth);
}

// Clamps the combo box's index into the segment range, so no selection (index -1) reads as segment
// 0; with no items it returns 0.
int TarnwickAudioProcessorEditor::SegmentSelector::selectedIndex() const
{
    if (items.isEmpty())
        return 0;
    return juce::jlimit (0, items.size() - 1, comboBox.getSelectedItemIndex());
}

// In row layout the caption is a 74-unit column on the left at full height; otherwise it is a
// strip across the top, at most 15 units tall.
juce::Rectangle<float> TarnwickAudioProcessorEditor::SegmentSelector::captionArea() const
{
    const auto s = componentScale();
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    if (rowLayout)
        return { 0.0f, 0.0f, juce::jmax (74.0f * s, 0.0f), h };
    return { 0.0f, 0.0f, w, juce::jmin (h, 15.0f * s) };
}

// In row layout the track starts where the caption ends, is at most 302 units wide and is inset 4
// units top and bottom; stacked, it starts 18 units down at full width, with its height clamped to
// zero on very small components.
juce::Rectangle<float> TarnwickAudioProcessorEditor::SegmentSelector::trackArea() const
{
    const auto s = componentScale();
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    if (rowLayout)
        return { 74.0f * s, 4.0f * s, juce::jmin (w - 74.0f * s, 302.0f * s), h - 8.0f * s };
    return { 0.0f, 18.0f * s, juce::jmax (w, 0.0f), juce::jmax (juce::jmax (h - 17.0f * s, 0.0f) - 2.0f * s, 0.0f) };
}

// Splits the track into n equal slots and clamps clicks past either end to the nearest one; for
// example, 3 items on a 300 px track starting at x 74 put a click at x 250 in slot 176 / 100 = 1.
// With no items it returns -1.
int TarnwickAudioProcessorEditor::SegmentSelector::segmentAt (juce::Point<float> point,
                                                              juce::Rectangle<float> track) const
{
    const auto n = items.size();
    if (n < 1)
        return -1;
    return juce::jlimit (0, n - 1, (int)((point.x - track.getX()) / (track.getWidth() / (float)n)));
}

void TarnwickAudioProcessorEditor::SegmentSelector::paint (juce::Graphics& g)
{
    const auto s = componentScale();
    g.setColour (Theme::amber);
    g.setFont (makeUIFont (rowLayout ? 11.2f * s : 10.0f * s, true, 0.06f));
    g.drawText (label.toUpperCase(), captionArea(), juce::Justification::centredLeft, false);
    drawSegments (g, trackArea(), rowLayout ? 4.0f * s : 4.5f * s, rowLayout ? 9.4f * s : 8.9f * s);
}

// Layers in order: shadows, panel fill, a dark line over the upper part and a faint light line
// over the lower part as a bevel, the border, dividers, the thumb and then the labels, so the text
// stays readable on top of the thumb.
void TarnwickAudioProcessorEditor::SegmentSelector::drawSegments (juce::Graphics& g, juce::Rectangle<float> area,
                                                                  float cornerRadius, float fontSize)
{
    const auto n = items.size();
    if (n == 0)
        return;

    const auto s = componentScale();
    const auto selected = selectedIndex();
    // On the first paint this rests the slide on the current selection, so the thumb does not
    // slide in from segment 0.
    slide.initialiseFrom (selected);

    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    const auto r = cornerRadius;

    paintControlShadows (g, area.reduced (0.5f), r, 0x07, 0x16);

    g.setGradientFill (panelGradient (area));
    g.fillRoundedRectangle (area, r);

    const auto innerHeight = juce::jmax (h - 2.0f, 0.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x1f));
    g.drawRoundedRectangle (
        { x + 1.0f, y + 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (innerHeight - 0.45f * h, 0.0f) }, r - 1.0f,
        0.75f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x04));
    g.drawRoundedRectangle (
        { x + 1.0f, y + 1.0f + 0.48f * h, juce::jmax (w - 2.0f, 0.0f), juce::jmax (innerHeight - 0.48f * h, 0.0f) },
        r - 1.0f, 0.65f);

    g.setColour (Theme::panelBorder.withAlpha ((juce::uint8)0xc2));
    g.drawRoundedRectangle (area, r, 0.9f);

    // Each segment's width; divider i sits on the left edge of segment i, inset 4 px at the top
    // and bottom.
    const auto sw = w / (float)n;
    g.setColour (Theme::panelBorder.withAlpha ((juce::uint8)0x8c));
    for (int i = 1; i < n; ++i)
        g.drawLine (x + (float)i * sw, y + 4.0f, x + (float)i * sw, y + h - 4.0f, 0.8f);

    // The thumb's x follows the fractional slide position; for example, position 1.5 with 100 px
    // segments places the thumb halfway between segments 1 and 2.
    const juce::Rectangle<float> thumb (x + slide.position * sw + 2.0f * s, y + 2.0f * s,
                                        juce::jmax (sw - 4.0f * s, 0.0f), juce::jmax (h - 4.0f * s, 0.0f));
    const auto rr = juce::jmax (r - 1.0f, 1.0f);

    paintControlShadows (g, thumb.reduced (0.5f), rr, 0x07, 0x13);

    g.setGradientFill (juce::ColourGradient (Theme::amberBright.brighter (0.08f), thumb.getX(), thumb.getY(),
                                             Theme::amber.darker (0.1f), thumb.getRight(), thumb.getBottom(), false));
    g.fillRoundedRectangle (thumb, rr);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x13));
    g.drawLine (thumb.getX() + 3.0f, thumb.getY() + 1.2f, thumb.getRight() - 3.0f, thumb.getY() + 1.2f, 0.6f);

    for (int i = 0; i < n; ++i)
    {
        // Label emphasis follows the selected index, not the thumb, so it switches at once while
        // the thumb is still sliding.
        const bool isSelected = i == selected;
        g.setColour (isSelected ? juce::Colour (0xff211207) : Theme::softText.withAlpha ((juce::uint8)0xad));
        g.setFont (makeUIFont (fontSize, isSelected, 0.0f));
        // Labels containing "Hz" keep their case; all others are upper-cased.
        const auto text = items[i].contains ("Hz") ? items[i] : items[i].toUpperCase();
        g.drawText (text,
                    juce::Rectangle<float> (x + (float)i * sw + 2.0f * s, y + 2.0f * s,
                                            juce::jmax (sw - 4.0f * s, 0.0f), juce::jmax (h - 4.0f * s, 0.0f)),
                    juce::Justification::centred, false);
    }
}
