#include "editor/PluginEditor.h"

#include "plugin/PluginProcessor.h"

TarnwickAudioProcessorEditor::TarnwickAudioProcessorEditor (TarnwickAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), processorRef (owner), controls (owner)
{
    addAndMakeVisible (controls);
    setResizable (true, true);
    setSize (processorRef.editorWidth.load(), processorRef.editorHeight.load());
}

TarnwickAudioProcessorEditor::~TarnwickAudioProcessorEditor()
{
    processorRef.editorActionArmed = false;
}

void TarnwickAudioProcessorEditor::resized()
{
    controls.setBounds (getLocalBounds());
}
