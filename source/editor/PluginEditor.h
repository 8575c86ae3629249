#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TarnwickAudioProcessor;

class TarnwickAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TarnwickAudioProcessorEditor (TarnwickAudioProcessor& owner);
    ~TarnwickAudioProcessorEditor() override;

    void resized() override;

private:
    TarnwickAudioProcessor& processorRef;
    juce::GenericAudioProcessorEditor controls;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwickAudioProcessorEditor)
};
