/*
 * Draws the threshold mode as a narrow vertical switch: two stacked halves with a thumb that
 * slides between them, while binding, clicks and the slide come from the segmented-control base.
 * All sizes are design units scaled by the component's width over a 32-unit design width. Both
 * items are added before bind so the attachment can select the current one. The labels' emphasis
 * follows the combo box at once, while the thumb's height follows the slide.
 */
#include "editor/controls/ThresholdModeSwitch.h"

#include "editor/Theme.h"

namespace
{
constexpr float switchDesignWidth = 32.0f;
} // namespace

TarnwickAudioProcessorEditor::ThresholdModeSwitch::ThresholdModeSwitch (juce::AudioProcessorValueTreeState& state,
                                                                        const juce::String& parameterID)
{
    // Ids 1 and 2 map to indices 0 and 1, matching the index + 1 that mouseDown selects.
    comboBox.addItem ("Gentle", 1);
    comboBox.addItem ("Push", 2);
    bind (state, parameterID);
}

float TarnwickAudioProcessorEditor::ThresholdModeSwitch::componentScale() const
{
    return (float)getWidth() / switchDesignWidth;
}

// Any index above 0 counts as the lower segment; no selection (-1) counts as the upper one.
int TarnwickAudioProcessorEditor::ThresholdModeSwitch::selectedIndex() const
{
    return comboBox.getSelectedItemIndex() > 0 ? 1 : 0;
}

// The track sits below the "THR" caption, inset 2 units on each side, with its height clamped to
// zero on small components.
juce::Rectangle<float> TarnwickAudioProcessorEditor::ThresholdModeSwitch::trackArea() const
{
    const auto s = componentScale();
    return { 2.0f * s, 18.0f * s, juce::jmax ((float)getWidth() - 4.0f * s, 0.0f),
             juce::jmax (juce::jmax ((float)getHeight() - 16.0f * s, 0.0f) - 4.0f * s, 0.0f) };
}

int TarnwickAudioProcessorEditor::ThresholdModeSwitch::segmentAt (juce::Point<float> point,
                                                                  juce::Rectangle<float> track) const
{
    // The upper half selects 0 and the lower half selects 1; x is ignored because mouseDown only
    // passes points inside the track.
    return point.y < track.getY() + track.getHeight() / 2.0f ? 0 : 1;
}

void TarnwickAudioProcessorEditor::ThresholdModeSwitch::paint (juce::Graphics& g)
{
    const auto selectedItem = comboBox.getSelectedItemIndex();
    const auto s = componentScale();
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();

    g.setColour (Theme::warmWhite.withAlpha ((juce::uint8)0xc2));
    g.setFont (makeUIFont (6.4f * s, true, 0.05f));
    g.drawText ("THR", juce::Rectangle<float> (0.0f, 0.0f, w, juce::jmin (h, 13.0f * s)), juce::Justification::centred,
                false);

    const auto t = trackArea();
    const auto r = 4.0f * s;
    paintControlShadows (g, t.reduced (0.5f), r, 0x07, 0x14);

    g.setGradientFill (juce::ColourGradient (Theme::panelSoft.withAlpha ((juce::uint8)0xf5), t.getX(), t.getY(),
                                             Theme::panel.withAlpha ((juce::uint8)0xf5), t.getRight(), t.getBottom(),
                                             false));
    g.fillRoundedRectangle (t, r);

    const auto innerHeight = juce::jmax (t.getHeight() - 2.0f, 0.0f);
    const auto innerWidth = juce::jmax (t.getWidth() - 2.0f, 0.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x1d));
    g.drawRoundedRectangle (
        { t.getX() + 1.0f, t.getY() + 1.0f, innerWidth, juce::jmax (innerHeight - 0.45f * t.getHeight(), 0.0f) },
        r - 1.0f, 0.75f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x04));
    g.drawRoundedRectangle ({ t.getX() + 1.0f, t.getY() + 1.0f + 0.48f * t.getHeight(), innerWidth,
                              juce::jmax (innerHeight - 0.48f * t.getHeight(), 0.0f) },
                            r - 1.0f, 0.65f);

    g.setColour (Theme::panelBorder.interpolatedWith (Theme::warmWhite, 0.2f).withAlpha ((juce::uint8)0xbd));
    g.drawRoundedRectangle (t, r, 0.9f * s);

    // Rests the slide on the current choice at the first paint; the position is then clamped to
    // 0..1, so spring overshoot never draws the thumb outside the track.
    slide.initialiseFrom (selectedIndex());
    const auto p = juce::jlimit (0.0f, 1.0f, slide.position);

    // Each segment is half of the track less a 3-unit gap; for example, at scale 1 a 40 px track
    // gives sh = 18.5 and gap = 3, so the lower segment starts 21.5 px down.
    const auto sh = juce::jmin (t.getHeight(), (t.getHeight() - 3.0f * s) / 2.0f);
    const auto gap = juce::jmin (t.getHeight() - sh, 3.0f * s);
    const juce::Rectangle<float> upper (t.getX(), t.getY(), t.getWidth(), sh);
    const juce::Rectangle<float> lower (t.getX(), t.getY() + sh + gap, t.getWidth(), t.getHeight() - sh - gap);

    // The thumb moves by one segment plus the gap as p goes from 0 to 1; with the numbers above, p
    // = 0.5 puts its top 10.75 px below the track's top.
    const auto y0 = t.getY() + p * (sh + gap);
    const juce::Rectangle<float> thumb (t.getX() + 1.45f * s, y0 + 1.45f * s,
                                        juce::jmax (t.getWidth() - 2.9f * s, 0.0f), juce::jmax (sh - 2.9f * s, 0.0f));
    const auto rr = 2.05f * s;

    paintControlShadows (g, thumb.reduced (0.4f * s), rr, 0x04, 0x0d);

    g.setGradientFill (juce::ColourGradient (Theme::warmWhite.brighter (0.16f), thumb.getX(), thumb.getY(),
                                             juce::Colour (0xffb9aa8a), thumb.getRight(), thumb.getBottom(), false));
    g.fillRoundedRectangle (thumb, rr);

    g.setColour (Theme::warmWhite.withAlpha ((juce::uint8)0xb2));
    g.drawRoundedRectangle (thumb.reduced (0.45f * s), rr, 0.58f * s);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x1f));
    g.drawLine (thumb.getX() + 2.6f * s, thumb.getY() + s, thumb.getRight() - 2.6f * s, thumb.getY() + s, 0.55f * s);

    // selectedItem <= 0 treats no selection as the upper choice, matching selectedIndex.
    drawSegmentText (g, upper, selectedItem <= 0, "GENT");
    drawSegmentText (g, lower, selectedItem > 0, "PUSH");
}

// Selected text is fitted inside the thumb's inset so it stays on the thumb; unselected text uses
// the whole segment.
void TarnwickAudioProcessorEditor::ThresholdModeSwitch::drawSegmentText (juce::Graphics& g, juce::Rectangle<float> area,
                                                                         bool selected, const juce::String& text)
{
    const auto s = componentScale();
    const auto box = selected ? area.reduced (1.45f * s) : area;
    g.setColour (selected ? juce::Colour (0xff17120a) : Theme::softText.withAlpha ((juce::uint8)0x94));
    g.setFont (makeUIFont (6.3f * s, selected, 0.03f));
    g.drawFittedText (text, box.toNearestInt(), juce::Justification::centred, 1);
}
