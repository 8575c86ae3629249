#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The shortcut reads the software renderer's own state (its clip regions, transform and fill) as
// JUCE 7.0.5 lays it out, and Linux windows paint through the renderer a look creates. Elsewhere the
// renderer draws as JUCE's own does.
#if JUCE_LINUX && JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5
#define TARNWICK_WINDOW_RENDERER_SHORTCUT 1
#else
#define TARNWICK_WINDOW_RENDERER_SHORTCUT 0
#endif

// The software renderer that paints the editor's window, with one shortcut: an image drawn at whole
// device pixels, as the cached pictures are on every frame, goes into the window's ARGB pixels four at
// a time rather than one by one, RGB converted and opaque ARGB copied. The pixels are the ones the
// renderer itself would write; anything else is left to it. Measured with callgrind over 20 s of the
// drum loop at real rates (tarnwick_bench's RealRate/editor_drums), copying the graph's plot and phrase
// pictures into the window costs 0.85 G instructions this way against 2.95 G through the renderer.
class WindowRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    static constexpr bool shortcutAvailable = TARNWICK_WINDOW_RENDERER_SHORTCUT;

    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawImage (const juce::Image& image, const juce::AffineTransform& transform) override;

    // How many images this renderer has drawn through its shortcut.
    int imagesDrawnByShortcut() const { return shortcutDraws; }

private:
    bool drawAtWholePixels (const juce::Image& image, const juce::AffineTransform& transform);

    int shortcutDraws = 0;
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
