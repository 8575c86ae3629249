/*
 * Declares the row-of-segments selector. It supplies the track geometry, the selected index and
 * the click mapping that the segmented-control base relies on.
 */
#pragma once

#include "editor/PluginEditor.h"
#include "editor/controls/SegmentedControl.h"

// A choice parameter shown as a row of segments, with its caption above them or to their left.
class TarnwickAudioProcessorEditor::SegmentSelector : public SegmentedControl
{
public:
    SegmentSelector (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, juce::String caption,
                     juce::StringArray segmentItems, bool isRowLayout, float designReferenceWidth);

    void paint (juce::Graphics& g) override;

    void drawSegments (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float fontSize);

    juce::Rectangle<float> trackArea() const override;
    int selectedIndex() const override;

    // Caption text, painted upper-cased.
    juce::String label;
    juce::StringArray items;
    // True puts the caption to the left of the track and scales against the fixed row width; false
    // stacks the caption above the track and scales against referenceWidth.
    bool rowLayout;
    float referenceWidth;

private:
    int segmentAt (juce::Point<float> point, juce::Rectangle<float> track) const override;
    float componentScale() const;
    juce::Rectangle<float> captionArea() const;
};
