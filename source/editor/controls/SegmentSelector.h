#pragma once

#include "editor/PluginEditor.h"

// The thumb of a segmented control slides to the selected segment on a damped spring.
struct SegmentSlide
{
    static constexpr float restThreshold = 0.0035f;

    bool animationReady = false;
    float position = 0.0f;
    float target = 0.0f;
    float velocity = 0.0f;

    // Sets the slide to rest on the index the first time the state is needed.
    void initialiseFrom (int selectedIndex);
    // Moves the target; true when the thumb now has to move.
    bool retarget (int selectedIndex);
    // One 16 ms step; true while the thumb is still moving.
    bool step();
};

// Soft drop shadows under a rounded control part.
void paintControlShadows (juce::Graphics& g, juce::Rectangle<float> base, float cornerRadius, juce::uint8 outerAlpha,
                          juce::uint8 innerAlpha);

// A choice parameter shown as a row of segments with a sliding thumb; a combo box that is never
// part of the window carries the parameter binding.
class TarnwickAudioProcessorEditor::SegmentSelector : public juce::Component, private juce::Timer
{
public:
    SegmentSelector (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, juce::String caption,
                     juce::StringArray segmentItems, bool isRowLayout, float designReferenceWidth);
    ~SegmentSelector() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void drawSegments (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float fontSize);

    juce::Rectangle<float> trackArea() const;
    int selectedIndex() const;
    bool isSliding() const { return isTimerRunning(); }

    juce::String label;
    juce::StringArray items;
    bool rowLayout;
    float referenceWidth;
    SegmentSlide slide;
    juce::ComboBox comboBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

private:
    void timerCallback() override;
    void selectionChanged();
    float componentScale() const;
    juce::Rectangle<float> captionArea() const;
};
