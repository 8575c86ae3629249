#pragma once

#include "editor/PluginEditor.h"
#include "editor/controls/DotOnlySlider.h"

// One labelled slider row of the lower panel; the label also decides the row's layout and the
// way its value is written.
class TarnwickAudioProcessorEditor::HorizontalSliderModule : public juce::Component
{
public:
    HorizontalSliderModule (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                            juce::String moduleLabel, juce::LookAndFeel& look, double doubleClickValue);
    ~HorizontalSliderModule() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The value as the row writes it: one decimal, or a whole percentage for the mix.
    static juce::String formatValue (const juce::String& moduleLabel, double value);

    double lastValue = -1.0;
    juce::String label;
    DotOnlySlider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

private:
    bool isCurvo() const;
};
