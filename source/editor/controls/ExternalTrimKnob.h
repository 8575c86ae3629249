#pragma once

#include "editor/PluginEditor.h"

// The small dial that trims the external side-chain key; usable only while the side-chain filter
// is on "EXT". Its value shows above the dial while it is dragged and briefly afterwards.
class TarnwickAudioProcessorEditor::ExternalTrimKnob : public juce::Component, private juce::Timer
{
public:
    class TrimSlider : public juce::Slider
    {
    public:
        TrimSlider();
        ~TrimSlider() override = default;

        void mouseDoubleClick (const juce::MouseEvent& event) override;
        void paint (juce::Graphics& g) override;

        std::function<void()> onDoubleClick;
    };

    static constexpr int readoutFadeLength = 18;

    ExternalTrimKnob (juce::AudioProcessorValueTreeState& state, TarnwickAudioProcessorEditor& owner);
    ~ExternalTrimKnob() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static juce::String formatTrimValue (double value);
    // Follows the side-chain filter's choice; the editor calls it on each of its ticks, so the dial's
    // own timer runs only while a readout fades.
    void applyEnabledState();
    bool isFading() const { return isTimerRunning(); }
    bool isReadoutShowing() const;
    float readoutAlpha() const;

    TarnwickAudioProcessorEditor& editor;
    std::atomic<float>* scHPFValue = nullptr;
    bool enabledStateKnown = false;
    bool enabledState = false;
    bool dragActive = false;
    int readoutFadeTicks = 0;
    TrimSlider trimSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> trimAttachment;

    void timerCallback() override;

private:
    void endReadout();
    void endSliderDrag();
};
