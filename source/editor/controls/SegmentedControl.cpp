/*
 * Implements what the segmented controls share: the damped spring that moves the thumb, the
 * shadows under the track and thumb, the parameter binding and the mouse handling. Any selection
 * change retargets the spring and, if the thumb must move, starts a 16 ms timer. Each tick steps
 * the spring and repaints until the spring settles, and then the timer stops.
 */
#include "editor/controls/SegmentedControl.h"

#include "editor/controls/ChoiceCarrier.h"

#include <cmath>

namespace
{
constexpr int slideIntervalMs = 16;
} // namespace

// Runs only once, so repeated paints never reset a slide that is in progress.
void SegmentSlide::initialiseFrom (int selectedIndex)
{
    if (animationReady)
        return;
    target = position = (float)selectedIndex;
    velocity = 0.0f;
    animationReady = true;
}

// Calling initialiseFrom first means a change that arrives before the first paint starts at rest
// on the new index and needs no timer.
bool SegmentSlide::retarget (int selectedIndex)
{
    initialiseFrom (selectedIndex);
    target = (float)selectedIndex;
    return std::abs (target - position) > restThreshold || std::abs (velocity) > restThreshold;
}

// The step adds 0.4 of the remaining distance to the velocity and then damps it by 0.45; for
// example, going from 0 to 1 at rest, the first step gives velocity 0.18 and position 0.18. The
// slide snaps to the target once both distance and velocity fall below restThreshold.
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

SegmentedControl::~SegmentedControl()
{
    stopTimer();
}

void SegmentedControl::bind (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID)
{
    ChoiceCarrier::makeInert (comboBox);

    if (auto* parameter = state.getParameter (parameterID))
    {
        setTitle (parameter->getName (64));
        attachment =
            std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, parameterID, comboBox);
    }

    comboBox.onChange = [this] { selectionChanged(); };
}

void SegmentedControl::selectionChanged()
{
    if (slide.retarget (selectedIndex()))
        startTimer (slideIntervalMs);
    repaint();
}

void SegmentedControl::timerCallback()
{
    if (! slide.step())
        stopTimer();
    repaint();
}

void SegmentedControl::mouseMove (const juce::MouseEvent& event)
{
    const bool inside = trackArea().contains (event.position);
    setMouseCursor (inside ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void SegmentedControl::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void SegmentedControl::mouseDown (const juce::MouseEvent& event)
{
    const auto track = trackArea();
    if (! track.contains (event.position))
        return;

    if (const auto index = segmentAt (event.position, track); index >= 0)
        comboBox.setSelectedId (index + 1, juce::sendNotificationSync);
}

std::unique_ptr<juce::AccessibilityHandler> SegmentedControl::createAccessibilityHandler()
{
    return ChoiceCarrier::createAccessibilityHandler (*this, comboBox);
}
