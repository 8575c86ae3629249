#pragma once

#include "editor/PluginEditor.h"

// The small rounded "i" at the right end of the header that opens and closes the info card.
class TarnwickAudioProcessorEditor::InfoButton : public juce::Button
{
public:
    InfoButton();
    ~InfoButton() override = default;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoButton)
};
