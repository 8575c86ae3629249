#pragma once

#include "editor/PluginEditor.h"

// Draws the horizontal slider rows: a thin track with tick marks and a small pill thumb in one
// accent colour pair.
class TarnwickAudioProcessorEditor::SliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SliderLookAndFeel (juce::Colour accentColour, juce::Colour accentBrightColour);
    ~SliderLookAndFeel() override = default;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;

    juce::Colour accent;
    juce::Colour accentBright;
};
