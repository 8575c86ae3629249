#include "EditorTestSupport.h"

#include "editor/render/WindowRenderer.h"

#include <gtest/gtest.h>

#include <array>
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

// A window asks the look of its top-level component for its renderer: each editor sets the window look
// there, on the wrapper's component in a host, and nowhere else, and hands back exactly the look that
// was there once the last editor in that window has gone, in whatever order they go.
namespace
{
bool hasWindowLook (juce::Component& component)
{
    return dynamic_cast<WindowLookAndFeel*> (&component.getLookAndFeel()) != nullptr;
}

bool paintsThroughWindowRenderer (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, 16, 16, true);
    const auto context = component.getLookAndFeel().createGraphicsContext (image, {}, image.getBounds());
    return dynamic_cast<WindowRenderer*> (context.get()) != nullptr;
}
} // namespace

TEST (WindowLook, IsSetOnTheEditorsOwnWindowOnlyAndHandedBackAsItWas)
{
    auto* const defaultBefore = &juce::LookAndFeel::getDefaultLookAndFeel();
    juce::LookAndFeel_V4 hostLook;
    auto processor = makeQuietProcessor();

    // Which editor closes when: the one alone in its window, and the two sharing one, first or last.
    for (const auto order : { std::array<int, 3> { 0, 1, 2 }, std::array<int, 3> { 2, 1, 0 } })
    {
        SCOPED_TRACE (order[0] == 0 ? "the editor alone closes first" : "the editors sharing close first");
        // The host's wrapper components, one with a look of its own and one with none, and a window of
        // some other part of the program.
        juce::Component wrapperWithLook, plainWrapper, otherWindow;
        wrapperWithLook.setLookAndFeel (&hostLook);
        std::array<std::unique_ptr<TarnwickAudioProcessorEditor>, 3> editors;
        for (auto& editor : editors)
            editor = std::make_unique<TarnwickAudioProcessorEditor> (*processor);
        wrapperWithLook.addAndMakeVisible (*editors[0]);
        plainWrapper.addAndMakeVisible (*editors[1]);
        plainWrapper.addAndMakeVisible (*editors[2]);

        for (auto* window : { &wrapperWithLook, &plainWrapper })
        {
            EXPECT_TRUE (hasWindowLook (*window));
            EXPECT_TRUE (paintsThroughWindowRenderer (*window));
        }
        EXPECT_EQ (&otherWindow.getLookAndFeel(), defaultBefore);

        for (const auto index : order)
        {
            editors[(size_t)index].reset();
            if (editors[0] != nullptr)
                EXPECT_TRUE (hasWindowLook (wrapperWithLook));
            else
                EXPECT_EQ (&wrapperWithLook.getLookAndFeel(), &hostLook);
            if (editors[1] != nullptr || editors[2] != nullptr)
                EXPECT_TRUE (hasWindowLook (plainWrapper));
            else
                EXPECT_EQ (&plainWrapper.getLookAndFeel(), defaultBefore);
            EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), defaultBefore);
        }
    }
}

// The standalone app moves its editor between components as it builds its window.
TEST (WindowLook, FollowsTheEditorIntoAnotherWindow)
{
    juce::LookAndFeel_V4 hostLook;
    juce::Component before, after;
    before.setLookAndFeel (&hostLook);
    auto processor = makeQuietProcessor();
    auto editor = std::make_unique<TarnwickAudioProcessorEditor> (*processor);
    before.addAndMakeVisible (*editor);
    after.addAndMakeVisible (*editor);
    EXPECT_EQ (&before.getLookAndFeel(), &hostLook);
    EXPECT_TRUE (hasWindowLook (after));
    EXPECT_TRUE (paintsThroughWindowRenderer (*editor));
    editor.reset();
    EXPECT_FALSE (hasWindowLook (after));
}

// Another window of the program, here an alert given another size than its layout's, is not laid out
// again (which would size it back about its centre) when an editor opens and closes.
TEST (WindowLook, LeavesOtherWindowsAsTheyAre)
{
    juce::AlertWindow alert ("Tarnwick", "A message of the plug-in", juce::MessageBoxIconType::InfoIcon);
    alert.addButton ("OK", 1);
    alert.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    alert.setVisible (true);
    alert.setBounds (37, 29, 420, 190);
    const auto bounds = alert.getBounds();

    auto processor = makeQuietProcessor();
    {
        juce::Component wrapper;
        wrapper.setBounds (0, 0, 1125, 650);
        auto editor = std::make_unique<TarnwickAudioProcessorEditor> (*processor);
        wrapper.addAndMakeVisible (*editor);
        wrapper.addToDesktop (0);
        EXPECT_TRUE (paintsThroughWindowRenderer (wrapper));
        EXPECT_EQ (alert.getBounds(), bounds);
        editor.reset();
    }
    EXPECT_EQ (alert.getBounds(), bounds);
    alert.removeFromDesktop();
}
