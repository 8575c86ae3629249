#pragma once

#include "editor/PluginEditor.h"

// Keeps the window within its size limits and aspect ratio, and tells the editor when the user's
// drag of the resize corner starts and ends.
class TarnwickAudioProcessorEditor::ResizeConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    explicit ResizeConstrainer (TarnwickAudioProcessorEditor& owner);
    ~ResizeConstrainer() override = default;

    void resizeStart() override;
    void resizeEnd() override;

private:
    TarnwickAudioProcessorEditor& editor;
};
