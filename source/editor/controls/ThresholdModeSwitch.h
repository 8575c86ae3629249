#pragma once

#include "editor/PluginEditor.h"
#include "editor/controls/SegmentSelector.h"

// The vertical two-way switch between the gentle and the pushed threshold.
class TarnwickAudioProcessorEditor::ThresholdModeSwitch : public juce::Component, private juce::Timer
{
public:
    ThresholdModeSwitch (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID);
    ~ThresholdModeSwitch() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void drawSegmentText (juce::Graphics& g, juce::Rectangle<float> area, bool selected, const juce::String& text);

    juce::Rectangle<float> trackArea() const;
    int selectedIndex() const;
    bool isSliding() const { return isTimerRunning(); }

    SegmentSlide slide;
    juce::ComboBox comboBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

private:
    void timerCallback() override;
    void selectionChanged();
    float componentScale() const;
};
