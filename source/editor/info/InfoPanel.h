#pragma once

#include "editor/PluginEditor.h"

#include <functional>

// The information card over the whole editor: logo, name, maker, version and the links to the user
// manual and the web site. Clicking the dimmed area around the card closes it.
class TarnwickAudioProcessorEditor::InfoPanel : public juce::Component
{
public:
    InfoPanel();
    ~InfoPanel() override = default;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The card's bounds in panel pixels, as the click test sees them.
    juce::Rectangle<int> cardBounds() const;

    std::function<void()> onClose;
    juce::TextButton manualButton;
    juce::TextButton websiteButton;
    juce::Image logo;

private:
    struct Placement
    {
        float scale;
        juce::Point<float> origin;
    };

    // The design surface centred in the panel exactly as the editor centres it.
    Placement placement() const;
    juce::Rectangle<int> toPanelPixels (juce::Rectangle<float> designRect) const;
    void configureLink (juce::TextButton& button);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoPanel)
};
