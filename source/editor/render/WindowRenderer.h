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
// drum loop at real rates (tarnwick_bench's RealRate/editor_drums), drawing the graph's plot and phrase
// pictures into the window costs 0.90 G instructions this way against 4.43 G through the renderer's
// own image drawing, and the graph panel's paints 3.19 G against 6.76 G.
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

// A look whose windows paint through WindowRenderer. A window asks the look of its top-level component
// for its renderer, which in a host is the plug-in wrapper's component rather than the editor.
class WindowLookAndFeel : public juce::LookAndFeel_V4
{
public:
    std::unique_ptr<juce::LowLevelGraphicsContext>
    createGraphicsContext (const juce::Image& imageToRenderOn, juce::Point<int> origin,
                           const juce::RectangleList<int>& initialClip) override;

    // Gives one component's window this look by setting it on the component's top-level component (in
    // a host the wrapper's, in the standalone app its window) and hands that component back the look it
    // had once no attachment uses it any more. The process's default look is left alone, so no other
    // window changes. Message thread only.
    class Attachment
    {
    public:
        Attachment() = default;
        ~Attachment();

        // Moves to the top-level component that `component` has now; call it whenever its parents change.
        void follow (juce::Component& component);
        // Hands the look back, unless another attachment still uses it there.
        void release();

    private:
        juce::SharedResourcePointer<WindowLookAndFeel> look;
        juce::Component::SafePointer<juce::Component> top;

        JUCE_DECLARE_NON_COPYABLE (Attachment)
    };
};
