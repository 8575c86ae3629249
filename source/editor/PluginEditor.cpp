#include "editor/PluginEditor.h"

#include "plugin/PluginProcessor.h"

// Components still being built elsewhere stay empty placeholders until their headers exist.
#if __has_include("editor/GraphPanel.h")
#include "editor/GraphPanel.h"
#else
class TarnwickAudioProcessorEditor::GraphPanel : public juce::Component
{
};
#endif
#if __has_include("editor/InputMeter.h")
#include "editor/InputMeter.h"
#else
class TarnwickAudioProcessorEditor::InputMeter : public juce::Component
{
};
#endif
#if __has_include("editor/KneeSelector.h")
#include "editor/KneeSelector.h"
#else
class TarnwickAudioProcessorEditor::KneeSelector : public juce::Component
{
};
#endif
#if __has_include("editor/InfoPanel.h")
#include "editor/InfoPanel.h"
#else
class TarnwickAudioProcessorEditor::InfoPanel : public juce::Component
{
};
#endif
#if __has_include("editor/InfoButton.h")
#include "editor/InfoButton.h"
#else
class TarnwickAudioProcessorEditor::InfoButton : public juce::Component
{
};
#endif

class TarnwickAudioProcessorEditor::SliderLookAndFeel : public juce::LookAndFeel_V4
{
};
class TarnwickAudioProcessorEditor::ResizeConstrainer : public juce::ComponentBoundsConstrainer
{
};
class TarnwickAudioProcessorEditor::SegmentSelector : public juce::Component
{
};
class TarnwickAudioProcessorEditor::ExternalTrimKnob : public juce::Component
{
};
class TarnwickAudioProcessorEditor::ThresholdModeSwitch : public juce::Component
{
};
class TarnwickAudioProcessorEditor::HorizontalSliderModule : public juce::Component
{
};

TarnwickAudioProcessorEditor::TarnwickAudioProcessorEditor (TarnwickAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), processorRef (owner)
{
    setSize (processorRef.editorWidth.load(), processorRef.editorHeight.load());
    initialSizeApplied = true;
}

TarnwickAudioProcessorEditor::~TarnwickAudioProcessorEditor()
{
    stopTimer();
    processorRef.editorActionArmed = false;
}

void TarnwickAudioProcessorEditor::mouseMove (const juce::MouseEvent&) {}
void TarnwickAudioProcessorEditor::mouseExit (const juce::MouseEvent&) {}
void TarnwickAudioProcessorEditor::mouseDown (const juce::MouseEvent&) {}
void TarnwickAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
void TarnwickAudioProcessorEditor::paintOverChildren (juce::Graphics&) {}
void TarnwickAudioProcessorEditor::resized() {}
void TarnwickAudioProcessorEditor::timerCallback() {}
