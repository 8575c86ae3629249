#pragma once

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <array>
#include <memory>

// The three compressor-type tiles, each drawing its type's static transfer curve; the selected tile
// eases into its accent colour and shows the live ratio and operating point. The selection lives in
// a combo box bound to the parameter that is never part of the window.
class TarnwickAudioProcessorEditor::KneeSelector : public juce::Component, private juce::Timer
{
public:
    KneeSelector (TarnwickAudioProcessor& processor, juce::AudioProcessorValueTreeState& state,
                  const juce::String& parameterID);
    ~KneeSelector() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // True while the tiles' highlights are still easing toward the selection.
    bool isEasing() const { return isTimerRunning(); }

    // The live fields from the newest meter record the editor's timer popped.
    void setLiveFrame (const TarnwickAudioProcessor::MeterFrame& frame);

    struct CurveDef
    {
        float kneeDb;
        float ratio;
        float thresholdDb;
    };

    // One type's header name, curve and accent colour.
    struct TileLook
    {
        const char* headerName;
        CurveDef curve;
        juce::Colour accent;
    };

    void drawTile (juce::Graphics& g, juce::Rectangle<float> area, int index, bool selected, CurveDef def);

    // The tile's layout rows at the component's current size.
    juce::Rectangle<float> tileArea (int index) const;
    juce::Rectangle<float> headerArea() const;

    // Where the operating-point dot sits along the curve, 0 (left) to 1 (right).
    float operatingPointPosition (CurveDef def) const;

    // Where a tile draws its curve, and a point on it.
    juce::Rectangle<float> plotArea (juce::Rectangle<float> tile) const;
    static juce::Point<float> curvePoint (juce::Rectangle<float> plot, float position, CurveDef def);
    // The operating-point dot at the live values, its outer circle.
    juce::Rectangle<float> dotBounds (juce::Rectangle<float> plot, CurveDef def) const;
    // What a curve drawn for one definition instead of the other changes: the stroked curve and its fill
    // from the first point that moves; empty when none does.
    juce::Rectangle<float> curveChangeBounds (juce::Rectangle<float> plot, CurveDef a, CurveDef b) const;

    float liveOverThresholdDb = -24.0f;
    float liveGainReductionDb = 0.0f;
    float liveRatio = 1.5f;
    std::array<float, 3> highlight { 1.0f, 0.0f, 0.0f };
    juce::ComboBox typeBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> typeAttachment;

private:
    void drawHeader (juce::Graphics& g, juce::Rectangle<float> header, const TileLook& look, float h, float ks);
    void startHighlightEasing();
    float tileScale() const;
    int tileAt (juce::Point<float> point) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KneeSelector)
};
