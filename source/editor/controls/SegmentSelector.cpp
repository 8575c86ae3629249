#include "editor/controls/SegmentSelector.h"

#include "editor/Theme.h"
#include "editor/controls/ChoiceCarrier.h"

namespace
{
constexpr int slideIntervalMs = 16;
constexpr float rowDesignWidth = 410.0f;

juce::ColourGradient panelGradient (juce::Rectangle<float> area)
{
    return juce::ColourGradient (Theme::panelSoft.withAlpha ((juce::uint8)0xf5), area.getX(), area.getY(),
                                 Theme::panel.withAlpha ((juce::uint8)0xf5), area.getRight(), area.getBottom(), false);
}
} // namespace

void SegmentSlide::initialiseFrom (int selectedIndex)
{
    if (animationReady)
        return;
    target = position = (float)selectedIndex;
    velocity = 0.0f;
    animationReady = true;
}

bool SegmentSlide::retarget (int selectedIndex)
{
    initialiseFrom (selectedIndex);
    target = (float)selectedIndex;
    return std::abs (target - position) > restThreshold || std::abs (velocity) > restThreshold;
}

bool SegmentSlide::step()
{
    velocity = ((target - position) * 0.4f + velocity) * 0.45f;
    position += velocity;
    if (std::abs (target - position) < restThreshold && std::abs (velocity) < restThreshold)
    {
        position = target;
        velocity = 0.0f;
        return false;
    }
    return true;
}

void paintControlShadows (juce::Graphics& g, juce::Rectangle<float> base, float cornerRadius, juce::uint8 outerAlpha,
                          juce::uint8 innerAlpha)
{
    g.setColour (juce::Colours::black.withAlpha (outerAlpha));
    g.fillRoundedRectangle (base.expanded (2.0f, 1.0f).translated (0.0f, 3.0f), cornerRadius + 2.0f);
    g.setColour (juce::Colours::black.withAlpha (innerAlpha));
    g.fillRoundedRectangle (base.translated (0.0f, 1.5f), cornerRadius);
}

TarnwickAudioProcessorEditor::SegmentSelector::SegmentSelector (juce::AudioProcessorValueTreeState& state,
                                                                const juce::String& parameterID, juce::String caption,
                                                                juce::StringArray segmentItems, bool isRowLayout,
                                                                float designReferenceWidth)
    : label (std::move (caption)), items (std::move (segmentItems)), rowLayout (isRowLayout),
      referenceWidth (designReferenceWidth)
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i].isNotEmpty())
            comboBox.addItem (items[i], i + 1);

    ChoiceCarrier::makeInert (comboBox);

    if (auto* parameter = state.getParameter (parameterID))
    {
        setTitle (parameter->getName (64));
        attachment =
            std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, parameterID, comboBox);
    }

    comboBox.onChange = [this] { selectionChanged(); };
}

TarnwickAudioProcessorEditor::SegmentSelector::~SegmentSelector()
{
    stopTimer();
}

float TarnwickAudioProcessorEditor::SegmentSelector::componentScale() const
{
    return (float)getWidth() / (rowLayout ? rowDesignWidth : referenceWidth);
}

int TarnwickAudioProcessorEditor::SegmentSelector::selectedIndex() const
{
    if (items.isEmpty())
        return 0;
    return juce::jlimit (0, items.size() - 1, comboBox.getSelectedItemIndex());
}

juce::Rectangle<float> TarnwickAudioProcessorEditor::SegmentSelector::captionArea() const
{
    const auto s = componentScale();
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    if (rowLayout)
        return { 0.0f, 0.0f, juce::jmax (74.0f * s, 0.0f), h };
    return { 0.0f, 0.0f, w, juce::jmin (h, 15.0f * s) };
}

juce::Rectangle<float> TarnwickAudioProcessorEditor::SegmentSelector::trackArea() const
{
    const auto s = componentScale();
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    if (rowLayout)
        return { 74.0f * s, 4.0f * s, juce::jmin (w - 74.0f * s, 302.0f * s), h - 8.0f * s };
    return { 0.0f, 18.0f * s, juce::jmax (w, 0.0f), juce::jmax (juce::jmax (h - 17.0f * s, 0.0f) - 2.0f * s, 0.0f) };
}

void TarnwickAudioProcessorEditor::SegmentSelector::selectionChanged()
{
    if (slide.retarget (selectedIndex()))
        startTimer (slideIntervalMs);
    repaint();
}

void TarnwickAudioProcessorEditor::SegmentSelector::timerCallback()
{
    if (! slide.step())
        stopTimer();
    repaint();
}

void TarnwickAudioProcessorEditor::SegmentSelector::mouseMove (const juce::MouseEvent& event)
{
    const bool inside = trackArea().contains (event.position);
    setMouseCursor (inside ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void TarnwickAudioProcessorEditor::SegmentSelector::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void TarnwickAudioProcessorEditor::SegmentSelector::mouseDown (const juce::MouseEvent& event)
{
    const auto track = trackArea();
    const auto n = items.size();
    if (n < 1 || ! track.contains (event.position))
        return;

    const auto index =
        juce::jlimit (0, n - 1, (int)((event.position.x - track.getX()) / (track.getWidth() / (float)n)));
    comboBox.setSelectedId (index + 1, juce::sendNotificationSync);
}

void TarnwickAudioProcessorEditor::SegmentSelector::paint (juce::Graphics& g)
{
    const auto s = componentScale();
    g.setColour (Theme::amber);
    g.setFont (makeUIFont (rowLayout ? 11.2f * s : 10.0f * s, true, 0.06f));
    g.drawText (label.toUpperCase(), captionArea(), juce::Justification::centredLeft, false);
    drawSegments (g, trackArea(), rowLayout ? 4.0f * s : 4.5f * s, rowLayout ? 9.4f * s : 8.9f * s);
}

void TarnwickAudioProcessorEditor::SegmentSelector::drawSegments (juce::Graphics& g, juce::Rectangle<float> area,
                                                                  float cornerRadius, float fontSize)
{
    const auto n = items.size();
    if (n == 0)
        return;

    const auto s = componentScale();
    const auto selected = selectedIndex();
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

    const auto sw = w / (float)n;
    g.setColour (Theme::panelBorder.withAlpha ((juce::uint8)0x8c));
    for (int i = 1; i < n; ++i)
        g.drawLine (x + (float)i * sw, y + 4.0f, x + (float)i * sw, y + h - 4.0f, 0.8f);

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
        const bool isSelected = i == selected;
        g.setColour (isSelected ? juce::Colour (0xff211207) : Theme::softText.withAlpha ((juce::uint8)0xad));
        g.setFont (makeUIFont (fontSize, isSelected, 0.0f));
        const auto text = items[i].contains ("Hz") ? items[i] : items[i].toUpperCase();
        g.drawText (text,
                    juce::Rectangle<float> (x + (float)i * sw + 2.0f * s, y + 2.0f * s,
                                            juce::jmax (sw - 4.0f * s, 0.0f), juce::jmax (h - 4.0f * s, 0.0f)),
                    juce::Justification::centred, false);
    }
}

std::unique_ptr<juce::AccessibilityHandler> TarnwickAudioProcessorEditor::SegmentSelector::createAccessibilityHandler()
{
    return ChoiceCarrier::createAccessibilityHandler (*this, comboBox);
}
