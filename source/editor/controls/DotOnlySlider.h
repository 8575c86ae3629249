#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A horizontal slider that only reacts near its thumb: a press within a few pixels grabs the thumb
// where it is, and the drag keeps the grab offset, so the value never jumps to the pointer. A drag
// is announced to the slider's listeners (its parameter attachment makes it one host gesture).
class DotOnlySlider : public juce::Slider
{
public:
    static constexpr float grabRadius = 7.0f;

    DotOnlySlider() = default;
    ~DotOnlySlider() override = default;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    bool hitTest (int x, int y) override;

    // Ends a drag in progress; its owner calls this before dropping the attachment.
    void endDrag();

    bool dotGrabbed = false;
    float grabOffsetX = 0.0f;

private:
    std::unique_ptr<juce::Slider::ScopedDragNotification> drag;

    float thumbX() const;
    bool isNearThumb (float x) const;
};
