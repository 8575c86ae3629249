#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The software renderer that paints the editor's window, with one shortcut: an image drawn at whole
// device pixels, as the cached pictures are on every frame, goes into the window's ARGB pixels four at
// a time rather than one by one, RGB converted and opaque ARGB copied. The pixels are the ones the
// renderer itself would write; anything else is left to it.
class WindowRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawImage (const juce::Image& image, const juce::AffineTransform& transform) override;

private:
    bool drawAtWholePixels (const juce::Image& image, const juce::AffineTransform& transform);
};

// The default look, with windows painted through WindowRenderer. It is the default look while an
// editor is open, because the renderer is asked of the look of the window's top component, which in a
// host belongs to the host's wrapper rather than to the editor.
class WindowLookAndFeel : public juce::LookAndFeel_V4
{
public:
    std::unique_ptr<juce::LowLevelGraphicsContext>
    createGraphicsContext (const juce::Image& imageToRenderOn, juce::Point<int> origin,
                           const juce::RectangleList<int>& initialClip) override;

    // Makes the shared look the default for as long as one of these lives.
    class Installed
    {
    public:
        Installed();
        ~Installed();

    private:
        juce::SharedResourcePointer<WindowLookAndFeel> look;
    };
};
