/*
 * Handles the mouse for the LISTEN and MATCH buttons and the output-trim track. It works through
 * the hit areas that the last paint stored. A press on a button toggles its parameter. A press on
 * the handle starts a drag that stays inside one host gesture until mouseUp, or mouseExit if the
 * pointer leaves first. A double-click on the track resets the trim to 0 dB. trackHovered drives
 * the trim bubble, so it repaints the panel when it changes.
 */
#include "editor/graph/GraphPanel.h"

namespace
{
bool hasArea (juce::Rectangle<float> r)
{
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}
} // namespace

bool TarnwickAudioProcessorEditor::GraphPanel::onButton (juce::Point<float> point) const
{
    return listenButtonArea.contains (point) || matchButtonArea.contains (point);
}

// LISTEN and MATCH overlap the track zone at some sizes; there the buttons win.
bool TarnwickAudioProcessorEditor::GraphPanel::inTrackZone (juce::Point<float> point) const
{
    // The track's zone is the meter padded by 8 px horizontally and 6 px vertically, minus any
    // button.
    return hasArea (trackArea) && trackArea.expanded (8.0f, 6.0f).contains (point) && ! onButton (point);
}

bool TarnwickAudioProcessorEditor::GraphPanel::inHandleZone (juce::Point<float> point) const
{
    // The handle's zone does not exclude the buttons. A press on a button is still taken by
    // mouseDown's button checks first.
    return hasArea (handleArea) && handleArea.expanded (4.0f, 5.0f).contains (point);
}

void TarnwickAudioProcessorEditor::GraphPanel::applyCursor (juce::Point<float> point, bool includeButtons)
{
    // Precedence is buttons, then handle, then track. mouseUp passes false, and since the track
    // zone excludes buttons, a release over a button ends with the handle cursor or the normal
    // one.
    if (includeButtons && onButton (point))
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else if (inHandleZone (point))
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else if (inTrackZone (point))
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void TarnwickAudioProcessorEditor::GraphPanel::setParameterInGesture (const char* parameterID, float value)
{
    if (auto* parameter = processor.parameters.getParameter (parameterID))
    {
        parameter->beginChangeGesture();
        // The value is a plain value, such as dB for output_trim, converted to the parameter's
        // normalised range. Begin, set and end make one complete single-step gesture.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}

void TarnwickAudioProcessorEditor::GraphPanel::toggleParameter (const char* parameterID)
{
    if (auto* parameter = processor.parameters.getParameter (parameterID))
    {
        parameter->beginChangeGesture();
        // Toggling flips on the normalised value around 0.5, so any value below the midpoint turns
        // into on.
        parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 1.0f : 0.0f);
        parameter->endChangeGesture();
    }
    repaint();
}

void TarnwickAudioProcessorEditor::GraphPanel::mouseMove (const juce::MouseEvent& event)
{
    const auto hovered = inTrackZone (event.position);
    if (hovered != trackHovered)
    {
        trackHovered = hovered;
        repaint();
    }
    applyCursor (event.position, true);
}

void TarnwickAudioProcessorEditor::GraphPanel::endHandleDrag()
{
    trimGesture.end();
    draggingHandle = false;
}

void TarnwickAudioProcessorEditor::GraphPanel::mouseExit (const juce::MouseEvent&)
{
    // Losing the mouse in the middle of a drag still closes its gesture.
    if (draggingHandle)
        endHandleDrag();
    if (trackHovered)
    {
        trackHovered = false;
        repaint();
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void TarnwickAudioProcessorEditor::GraphPanel::mouseDown (const juce::MouseEvent& event)
{
    const auto p = event.position;
    // Button presses are checked before the handle and the track and return at once, so a button
    // overlapping the track never starts a drag.
    if (listenButtonArea.contains (p))
        return toggleParameter ("listen");
    if (matchButtonArea.contains (p))
        return toggleParameter ("audition_match");

    // The second press of a double-click belongs to the reset, not to a new drag.
    if (event.getNumberOfClicks() > 1 || ! inHandleZone (p))
        return;
    auto* trim = processor.parameters.getParameter ("output_trim");
    if (trim == nullptr)
        return;

    draggingHandle = true;
    if (! trackHovered)
    {
        trackHovered = true;
        repaint();
    }
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    // This keeps the grab point's offset from the handle's centre, so the handle does not jump to
    // the pointer on the first drag.
    dragOffsetY = p.y - handleArea.getCentreY();
    trimGesture.begin (trim);
}

void TarnwickAudioProcessorEditor::GraphPanel::mouseDrag (const juce::MouseEvent& event)
{
    if (! draggingHandle || ! hasArea (trackArea))
        return;
    const auto centre = event.position.y - dragOffsetY;
    // The handle centre's height on the track maps linearly onto 0..1, with the top at 1 and
    // clamped at both ends.
    const auto v = juce::jlimit (0.0f, 1.0f, 1.0f - (centre - trackArea.getY()) / trackArea.getHeight());
    if (auto* trim = processor.parameters.getParameter ("output_trim"))
        trim->setValueNotifyingHost (trim->convertTo0to1 (30.0f * v - 24.0f));
    repaint();
}

void TarnwickAudioProcessorEditor::GraphPanel::mouseUp (const juce::MouseEvent& event)
{
    if (! draggingHandle)
        return;
    endHandleDrag();
    // Hover is checked again at the release point, because the drag kept the bubble shown however
    // far the pointer wandered.
    const auto hovered = inTrackZone (event.position);
    if (hovered != trackHovered)
    {
        trackHovered = hovered;
        repaint();
    }
    applyCursor (event.position, false);
}

void TarnwickAudioProcessorEditor::GraphPanel::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (! inTrackZone (event.position))
        return;
    // The reset is its own single-step gesture. This only clears the drag flag and does not touch
    // trimGesture.
    setParameterInGesture ("output_trim", 0.0f);
    draggingHandle = false;
    repaint();
}
