#include "EditorTestSupport.h"

#include "editor/render/WindowRenderer.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace tarnwick::editortest;

// The window's renderer takes a shortcut for opaque pictures drawn at whole pixels; every pixel it
// writes must be the one the framework's own renderer writes, whatever the place, clip, scale or
// opacity, and whether or not the shortcut applies.
namespace
{
juce::Image makePicture (int width, int height)
{
    juce::Image picture (juce::Image::RGB, width, height, false);
    juce::Graphics g (picture);
    g.setGradientFill (
        { juce::Colour (0xff102030), 0.0f, 0.0f, juce::Colour (0xfff0a040), (float)width, (float)height, false });
    g.fillAll();
    juce::Random random (7);
    for (int i = 0; i < 40; ++i)
    {
        g.setColour (juce::Colour (random.nextInt()).withAlpha (1.0f));
        g.fillRect (random.nextInt (width), random.nextInt (height), 1 + random.nextInt (9), 1 + random.nextInt (5));
    }
    return picture;
}

struct Case
{
    const char* name;
    int pictureWidth;
    juce::Point<float> position;
    float scale = 1.0f;
    float opacity = 1.0f;
    bool pathClip = false;
    juce::Image::PixelFormat format = juce::Image::RGB;
    bool translucent = false;
    // Whether the picture lands on whole pixels, fully opaque, through a clip of rectangles.
    bool shortcut = true;
};

// The window's ARGB image after the picture is drawn through a clip of several rectangles.
// `shortcuts`, when given, counts the images the renderer drew through its shortcut.
template <typename Renderer>
juce::Image paint (const Case& c, int* shortcuts = nullptr)
{
    juce::Image window (juce::Image::ARGB, 120, 80, true);
    window.clear (window.getBounds(), juce::Colour (0x40ff00ff));
    auto picture = makePicture (c.pictureWidth, 37);
    if (c.format == juce::Image::ARGB)
        picture = picture.convertedToFormat (juce::Image::ARGB);
    if (c.translucent)
    {
        // Opaque, translucent and clear pixels mixed in every group of four, as along a layer's curves.
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if ((x + y) % 11 < 4)
                    picture.setPixelAt (x, y, juce::Colours::transparentBlack);
                else if ((7 * x + y) % 5 == 0)
                    picture.setPixelAt (x, y, picture.getPixelAt (x, y).withAlpha ((juce::uint8)0x80));
    }
    juce::RectangleList<int> clip ({ 3, 2, 50, 30 });
    clip.add ({ 60, 10, 59, 69 });
    clip.add ({ 0, 40, 21, 9 });
    Renderer renderer (window, { 0, 0 }, clip);
    juce::Graphics g (renderer);
    g.addTransform (juce::AffineTransform::scale (c.scale));
    if (c.pathClip)
    {
        juce::Path hole;
        hole.addEllipse (10.0f, 5.0f, 70.0f, 50.0f);
        g.reduceClipRegion (hole);
    }
    g.setOpacity (c.opacity);
    g.drawImageTransformed (
        picture,
        juce::AffineTransform::scale (1.0f / c.scale).translated (c.position.x / c.scale, c.position.y / c.scale));
    if constexpr (std::is_same_v<Renderer, WindowRenderer>)
        if (shortcuts != nullptr)
            *shortcuts = renderer.imagesDrawnByShortcut();
    return window;
}
} // namespace

TEST (WindowRenderer, DrawsThePixelsTheFrameworkRendererDraws)
{
    const Case cases[] = {
        { "whole pixels", 90, { 7.0f, 4.0f } },
        { "narrow picture", 5, { 30.0f, 9.0f } },
        { "a width the fast rows leave a tail of", 67, { 2.0f, 1.0f } },
        { "reaching past every edge", 140, { -9.0f, -6.0f } },
        { "twice the scale, drawn back at device pixels", 90, { 6.0f, 3.0f }, 2.0f },
        { "an eighth of a pixel off, which the framework rounds", 90, { 7.05f, 4.0f } },
        { "between pixels, resampled", 90, { 7.4f, 4.6f }, 1.0f, 1.0f, false, juce::Image::RGB, false, false },
        { "half opacity", 90, { 7.0f, 4.0f }, 1.0f, 0.5f, false, juce::Image::RGB, false, false },
        { "clipped by a path", 90, { 7.0f, 4.0f }, 1.0f, 1.0f, true, juce::Image::RGB, false, false },
        { "an opaque ARGB picture", 90, { 7.0f, 4.0f }, 1.0f, 1.0f, false, juce::Image::ARGB },
        { "a translucent ARGB picture", 91, { 5.0f, 6.0f }, 1.0f, 1.0f, false, juce::Image::ARGB, true },
        { "a translucent ARGB picture at half opacity",
          91,
          { 5.0f, 6.0f },
          1.0f,
          0.5f,
          false,
          juce::Image::ARGB,
          true,
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = paint<juce::LowLevelGraphicsSoftwareRenderer> (c);
        int shortcuts = 0;
        const auto actual = paint<WindowRenderer> (c, &shortcuts);
        // Where the shortcut applies it must be what drew the picture, or this test shows nothing.
        EXPECT_EQ (shortcuts, c.shortcut && WindowRenderer::shortcutAvailable ? 1 : 0);
        int differing = 0;
        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
                differing += expected.getPixelAt (x, y) == actual.getPixelAt (x, y) ? 0 : 1;
        EXPECT_EQ (differing, 0);
    }
}

// The host's window asks the default look for its renderer, so the look is the default while any
// editor is open and the framework's again once the last one closes.
TEST (WindowRenderer, IsTheDefaultLookWhileAnEditorIsOpen)
{
    const auto isWindowLook = []
    { return dynamic_cast<WindowLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr; };
    ASSERT_FALSE (isWindowLook());
    auto processor = makeQuietProcessor();
    auto first = std::make_unique<TarnwickAudioProcessorEditor> (*processor);
    auto second = std::make_unique<TarnwickAudioProcessorEditor> (*processor);
    EXPECT_TRUE (isWindowLook());

    juce::Image window (juce::Image::ARGB, 16, 16, true);
    const auto context = first->getLookAndFeel().createGraphicsContext (window, {}, window.getBounds());
    EXPECT_NE (dynamic_cast<WindowRenderer*> (context.get()), nullptr);

    first.reset();
    EXPECT_TRUE (isWindowLook());
    second.reset();
    EXPECT_FALSE (isWindowLook());
}
