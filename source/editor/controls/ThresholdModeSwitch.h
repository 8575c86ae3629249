/*
 * Declares the two-way switch, which gives the segmented-control base a vertical track, a
 * top-or-bottom click mapping and a selected index, and paints its own labels.
 */
#pragma once

#include "editor/PluginEditor.h"
#include "editor/controls/SegmentedControl.h"

// The vertical two-way switch between the gentle and the pushed threshold.
class TarnwickAudioProcessorEditor::ThresholdModeSwitch : public SegmentedControl
{
public:
    ThresholdModeSwitch (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID);

    void paint (juce::Graphics& g) override;

    void drawSegmentText (juce::Graphics& g, juce::Rectangle<float> area, bool selected, const juce::String& text);

    juce::Rectangle<float> trackArea() const override;
    int selectedIndex() const override;

private:
    int segmentAt (juce::Point<float> point, juce::Rectangle<float> track) const override;
    float componentScale() const;
};
