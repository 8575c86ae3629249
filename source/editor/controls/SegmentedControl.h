#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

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

// A choice parameter shown as painted segments with a sliding thumb. A combo box that is never part of
// the window carries the parameter binding; a click on the track selects the segment under it, and the
// thumb slides to every new selection, whether a click, the host or a restored state made it.
class SegmentedControl : public juce::Component, private juce::Timer
{
public:
    ~SegmentedControl() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Where the segments are drawn, which is also where a click selects one.
    virtual juce::Rectangle<float> trackArea() const = 0;
    virtual int selectedIndex() const = 0;
    bool isSliding() const { return isTimerRunning(); }

    SegmentSlide slide;
    juce::ComboBox comboBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

protected:
    // Binds the combo box, which holds its items by now, to the parameter, and follows its selection
    // from then on (not the binding's own first one).
    void bind (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID);

private:
    // The segment a click at `point`, inside `track`, selects; -1 for none.
    virtual int segmentAt (juce::Point<float> point, juce::Rectangle<float> track) const = 0;

    void timerCallback() override;
    void selectionChanged();
};
