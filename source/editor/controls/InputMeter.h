#pragma once

#include "editor/PluginEditor.h"
#include "editor/controls/ChangeGesture.h"
#include "plugin/PluginProcessor.h"

#include <memory>

// The input meter at the left edge: 36 segments from -12 to +12 dB with a falling peak-hold line,
// doubling as the track of the input-trim handle, with the AUTO button above and "IN" below.
class TarnwickAudioProcessorEditor::InputMeter : public juce::Component
{
public:
    InputMeter (TarnwickAudioProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~InputMeter() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void updateMouseCursor (juce::Point<float> point);

    // One meter record, in the order the editor's timer pops them.
    void pushMeterFrame (const TarnwickAudioProcessor::MeterFrame& frame);

    // The inner layout from the editor's scale, the top panel and the type tiles (editor pixels);
    // call after the meter's bounds are set.
    void setInnerLayout (float scale, juce::Rectangle<int> topPanel, juce::Rectangle<int> typeTiles);

    TarnwickAudioProcessor& processor;
    juce::TextButton autoButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autoAttachment;

    juce::Rectangle<float> meterArea;
    juce::Rectangle<float> autoButtonArea;
    juce::Rectangle<float> scaleLabelArea;
    juce::Rectangle<float> inLabelArea;
    float designScale = 0.0f;

    float inputLevelDb = -60.0f;
    float peakHoldDb = -60.0f;
    float peakHoldSeconds = 0.0f;
    float autoGainDb = 0.0f;
    bool bypassed = false;

    juce::Rectangle<float> trackArea { -1000.0f, -1000.0f, 0.0f, 0.0f };
    juce::Rectangle<float> handleArea { -1000.0f, -1000.0f, 0.0f, 0.0f };
    float dragOffsetY = 0.0f;
    bool draggingHandle = false;
    bool trackHovered = false;
    ChangeGesture trimGesture;

private:
    struct Areas
    {
        juce::Rectangle<float> column, autoButton, scaleLabels, inLabel;
    };
    // What the meter draws from the records and the trim value; a record that leaves it alone
    // repaints nothing.
    struct ShownState
    {
        int litSegments = 0;
        int peakHoldRow = 0;
        float trim = 0.0f;
        juce::String autoText;
    };
    ShownState shownState() const;
    int litSegments() const;
    int peakHoldRow() const;
    float drawScale() const;
    Areas areasInEffect() const;
    float trimValue() const;
    void setTrim (float decibels);
    bool inTrackZone (juce::Point<float> point) const;
    bool inHandleZone (juce::Point<float> point) const;
    static juce::Rectangle<float> segmentBounds (juce::Rectangle<float> column, float s, int row);
    static juce::Rectangle<float> peakLineBounds (juce::Rectangle<float> column, float s, int row);
    void drawColumn (juce::Graphics& g, juce::Rectangle<float> column, float s);
    void drawHandleAndReadout (juce::Graphics& g, juce::Rectangle<float> column, float s);
    void drawAutoButton (juce::Graphics& g, juce::Rectangle<float> area, float s);

    ShownState lastShown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputMeter)
};
