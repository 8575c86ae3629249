#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A host change gesture held open on one parameter across a drag. It ends at most once, and at the
// latest when its owner is destroyed, so a closed window never leaves the host with an open gesture.
class ChangeGesture
{
public:
    ChangeGesture() = default;
    ~ChangeGesture();

    // Opens a gesture on the parameter (none when it is null), ending any gesture still open.
    void begin (juce::RangedAudioParameter* parameter);
    void end();
    bool isOpen() const { return parameter != nullptr; }

private:
    juce::RangedAudioParameter* parameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ChangeGesture)
};
