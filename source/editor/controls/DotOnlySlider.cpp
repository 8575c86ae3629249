/*
 * Replaces the slider's own mouse handling with a grab on the thumb only. mouseDown checks whether
 * the press is within grabRadius of the thumb. mouseDrag maps the pointer, less the grab offset,
 * onto the track. mouseUp and mouseExit end the drag and its drag notification.
 */
#include "editor/controls/DotOnlySlider.h"

float DotOnlySlider::thumbX() const
{
    return getPositionOfValue (getValue());
}

bool DotOnlySlider::isNearThumb (float x) const
{
    return std::abs (x - thumbX()) <= grabRadius;
}

void DotOnlySlider::mouseMove (const juce::MouseEvent& event)
{
    setMouseCursor (isNearThumb (event.position.x) ? juce::MouseCursor::DraggingHandCursor
                                                   : juce::MouseCursor::NormalCursor);
}

void DotOnlySlider::mouseDown (const juce::MouseEvent& event)
{
    // Drops any drag left open before a new press, so drag notifications are never nested.
    endDrag();
    dotGrabbed = isNearThumb (event.position.x);
    if (dotGrabbed)
    {
        // For example, with the thumb at x 100 a press at 104 gives an offset of 4, and a drag to
        // 150 sets the value for position 146.
        grabOffsetX = event.position.x - thumbX();
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        drag = std::make_unique<juce::Slider::ScopedDragNotification> (*this);
    }
}

void DotOnlySlider::mouseDrag (const juce::MouseEvent& event)
{
    if (! dotGrabbed || ! (getMinimum() < getMaximum()))
        return;

    const auto start = getPositionOfValue (getMinimum());
    const auto end = getPositionOfValue (getMaximum());
    // A track of zero length would divide by zero below.
    if (std::abs (end - start) <= 1.0e-6f)
        return;

    const auto proportion = juce::jlimit (0.0f, 1.0f, (event.position.x - grabOffsetX - start) / (end - start));
    setValue (proportionOfLengthToValue (proportion), juce::sendNotificationSync);
}

void DotOnlySlider::mouseUp (const juce::MouseEvent& event)
{
    endDrag();
    mouseMove (event);
}

void DotOnlySlider::mouseExit (const juce::MouseEvent& event)
{
    endDrag();
    juce::Slider::mouseExit (event);
}

void DotOnlySlider::endDrag()
{
    dotGrabbed = false;
    drag.reset();
}

// Presses away from the thumb are not taken by this slider.
bool DotOnlySlider::hitTest (int x, int)
{
    return isVisible() && isEnabled() && isNearThumb ((float)x);
}
