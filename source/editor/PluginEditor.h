#pragma once

#include "editor/render/WindowRenderer.h"
#include "plugin/EditorSize.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class TarnwickAudioProcessor;

// The plug-in window: every control sits on a fixed 900 by 520 design surface that is scaled
// uniformly and centred in whatever size the host or the user gives the window.
class TarnwickAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    class SliderLookAndFeel;
    class ResizeConstrainer;
    class GraphPanel;
    class InputMeter;
    class KneeSelector;
    class SegmentSelector;
    class ExternalTrimKnob;
    class ThresholdModeSwitch;
    class HorizontalSliderModule;
    class InfoPanel;
    class InfoButton;

    explicit TarnwickAudioProcessorEditor (TarnwickAudioProcessor& owner);
    ~TarnwickAudioProcessorEditor() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    // Places a rectangle given in design units into editor pixels with the current scale and offset.
    juce::Rectangle<int> placeDesignRect (juce::Rectangle<float> designRect) const;

    // Memory-rail actions, also reached by the invisible rail buttons.
    void slotClicked (int slot);
    void copyClicked();
    void resetClicked();
    void lookAheadClicked();
    void infoClicked();
    void refreshSlotState();
    bool isBypassShown() const;

    TarnwickAudioProcessor& processorRef;
    // The editor's own window paints through the shortcut renderer while the editor is in it.
    WindowLookAndFeel::Attachment windowLook;
    float designScale = 1.0f;
    juce::Point<float> designOffset;

    std::unique_ptr<SliderLookAndFeel> amberSliderLookAndFeel;
    std::unique_ptr<SliderLookAndFeel> cyanSliderLookAndFeel;
    std::unique_ptr<ResizeConstrainer> resizeConstrainer;

    std::unique_ptr<GraphPanel> graphPanel;
    std::unique_ptr<InputMeter> inputMeter;
    std::unique_ptr<KneeSelector> kneeSelector;
    std::unique_ptr<SegmentSelector> scHPFSelector;
    std::unique_ptr<ExternalTrimKnob> externalTrimKnob;
    std::unique_ptr<ThresholdModeSwitch> thresholdModeSwitch;
    std::unique_ptr<SegmentSelector> presenceSelector;
    std::unique_ptr<SegmentSelector> lowFocusSelector;
    std::unique_ptr<HorizontalSliderModule> curvoModule;
    std::unique_ptr<HorizontalSliderModule> makeupModule;
    std::unique_ptr<HorizontalSliderModule> mixModule;
    std::unique_ptr<HorizontalSliderModule> grooveHoldModule;
    std::unique_ptr<InfoPanel> infoPanel;
    std::unique_ptr<InfoButton> infoButton;

    std::array<juce::TextButton, 4> slotButtons;
    juce::TextButton copyButton;
    juce::TextButton resetButton;
    juce::TextButton lookAheadButton;

    int shownSlot = 0;
    bool copyArmed = false;
    bool resetArmed = false;
    int armCountdown = 0;
    int messageCountdown = 0;
    juce::String statusMessage;
    bool shownSlotModified = false;
    bool shownSlotSaving = false;
    bool bypassShown = false;
    bool initialSizeApplied = false;
    bool userResizeInProgress = false;
    // The stored size when the user's drag began; the layout stores sizes silently during the drag.
    tarnwick::editorsize::Size storedSizeAtResizeStart;

    void timerCallback() override;

private:
    void updateBackgroundCache (float deviceScale);
    void paintStaticBackground (juce::Graphics& g);
    void paintHeaderAndRail (juce::Graphics& g);
    juce::Rectangle<int> titleHitArea() const;
    bool isInfoPanelOpen() const;
    void resizeStarted();
    void resizeEnded();
    void tellHostStateChanged();
    void finishRailAction (const juce::String& message, int countdown);

    // The gradients, panels and title at the device resolution they were painted for, so the
    // display-rate repaints of the children above them only blit; rebuilt when size or scale change.
    juce::Image backgroundCache;
    float backgroundCacheScale = 0.0f;
    juce::Rectangle<int> backgroundCacheBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwickAudioProcessorEditor)
};
