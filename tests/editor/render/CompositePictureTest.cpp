#include "editor/render/CompositePicture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <tuple>

// The composed picture must show exactly what drawing the backdrop and then each layer, clipped to the
// area, shows: into the window's ARGB image or an RGB one, at 1x and 2x, after the layers change in
// part, scroll or hide; and blending four pixels at a time must give the pixels blending one at a time
// gives.
namespace
{
constexpr int nothingChanged = std::numeric_limits<int>::max();
const juce::Rectangle<int> shown { 10, 8, 150, 70 };

juce::Image makeBackdrop()
{
    juce::Image backdrop (juce::Image::RGB, 180, 96, false);
    juce::Graphics g (backdrop);
    g.setGradientFill ({ juce::Colour (0xff203040), 0.0f, 0.0f, juce::Colour (0xff405030), 180.0f, 96.0f, false });
    g.fillAll();
    g.setColour (juce::Colour (0x55a0c0ff));
    for (int x = 4; x < 180; x += 17)
        g.drawLine ((float)x + 0.3f, 0.0f, (float)x + 0.3f, 96.0f, 0.65f);
    return backdrop;
}

// Antialiased fills and strokes of every opacity, like the curves, with a column cleared from `from`.
void drawLayer (juce::Image& layer, float phase, int from)
{
    layer.clear ({ from, 0, layer.getWidth() - from, layer.getHeight() });
    juce::Graphics g (layer);
    g.reduceClipRegion ({ from, 0, layer.getWidth() - from, layer.getHeight() });
    juce::Path curve;
    curve.startNewSubPath (0.0f, 30.0f);
    for (int x = 0; x <= layer.getWidth(); x += 6)
        curve.lineTo ((float)x, 30.0f + 18.0f * std::sin (0.07f * (float)x + phase));
    auto fill = curve;
    fill.lineTo ((float)layer.getWidth(), (float)layer.getHeight());
    fill.lineTo (0.0f, (float)layer.getHeight());
    fill.closeSubPath();
    g.setGradientFill ({ juce::Colour (0x1b00e0ff), 0.0f, 10.0f, juce::Colour (0x06ff4020), 0.0f, 60.0f, false });
    g.fillPath (fill);
    g.setColour (juce::Colour (0xf5ff3030));
    g.strokePath (curve, juce::PathStrokeType (1.3f));
    g.setColour (juce::Colours::white);
    g.fillRect (juce::Rectangle<float> (40.3f, 4.6f, 9.4f, 5.2f));
}

using Layer = CompositePicture::Layer;

class CompositePictureTest : public ::testing::TestWithParam<std::tuple<juce::Image::PixelFormat, float>>
{
protected:
    // Device pixels, painted into through the device scale as a window is.
    juce::Image target() const { return { std::get<0> (GetParam()), 180, 96, true }; }

    // The backdrop, then each layer clipped to the area, drawn by the renderer.
    juce::Image layered (const CompositePicture::Layers& layers) const
    {
        auto image = target();
        juce::Graphics g (image);
        const auto scale = std::get<1> (GetParam());
        g.addTransform (juce::AffineTransform::scale (scale));
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
        g.drawImageAt (backdrop, 0, 0);
        g.reduceClipRegion (shown);
        for (const auto& layer : layers)
            if (layer.image != nullptr)
                g.drawImageAt (*layer.image, layer.origin.x, layer.origin.y);
        return image;
    }

    juce::Image composed (const CompositePicture& picture) const
    {
        auto image = target();
        juce::Graphics g (image);
        const auto scale = std::get<1> (GetParam());
        g.addTransform (juce::AffineTransform::scale (scale));
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.addTransform (juce::AffineTransform::scale (1.0f / scale));
            g.excludeClipRegion (composite.area());
            g.drawImageAt (backdrop, 0, 0);
        }
        picture.drawAt (g, scale);
        return image;
    }

    static int differingPixels (const juce::Image& expected, const juce::Image& actual)
    {
        int differing = 0;
        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
                differing += expected.getPixelAt (x, y) == actual.getPixelAt (x, y) ? 0 : 1;
        return differing;
    }

    // Both pictures brought up to date alike.
    void update (const CompositePicture::Layers& layers, int changedFrom)
    {
        composite.update (backdrop, shown, layers, changedFrom);
        plain.update (backdrop, shown, layers, changedFrom);
    }

    void expectSame (const CompositePicture::Layers& layers, const char* step)
    {
        const auto actual = composed (composite);
        EXPECT_EQ (differingPixels (layered (layers), actual), 0) << step;
        EXPECT_EQ (differingPixels (actual, composed (plain)), 0) << step << ", blended one pixel at a time";
    }

    // Moves a layer's content left on screen.
    static void scroll (Layer& layer, int pixels)
    {
        layer.origin.x -= pixels;
        layer.scroll += pixels;
    }

    juce::Image backdrop = makeBackdrop();
    juce::Image curves { juce::Image::ARGB, 640, 60, true };
    juce::Image ribbon { juce::Image::ARGB, 480, 100, true };
    CompositePicture composite;
    CompositePicture plain { CompositePicture::Blending::plain };
};
} // namespace

TEST_P (CompositePictureTest, ShowsWhatTheLayersDrawnOverTheBackdropShowAsTheyChangeScrollAndHide)
{
    drawLayer (curves, 0.0f, 0);
    drawLayer (ribbon, 2.0f, 0);
    CompositePicture::Layers layers { Layer { &ribbon, { 70, -12 }, 0 }, Layer { &curves, { -40, 20 }, 0 } };
    update (layers, nothingChanged);
    expectSame (layers, "whole");

    // New content from one column on: only that part is blended again.
    drawLayer (curves, 1.0f, 150);
    update (layers, 150 - 40);
    expectSame (layers, "changed from a column");

    // Scrolled by a few pixels, nothing newly drawn: the layers scroll together.
    scroll (layers[0], 3);
    scroll (layers[1], 3);
    update (layers, nothingChanged);
    expectSame (layers, "scrolled");

    // Scrolled on for longer than the picture is wide, new content arriving at every other step.
    for (int step = 0; step < 80; ++step)
    {
        const auto pixels = 1 + step % 5;
        scroll (layers[0], pixels);
        scroll (layers[1], pixels);
        auto changedFrom = nothingChanged;
        if (step % 2 == 0)
        {
            const auto newFrom = shown.getRight() - 8 - layers[1].origin.x;
            drawLayer (curves, 2.0f + (float)step, newFrom);
            changedFrom = newFrom + layers[1].origin.x;
        }
        update (layers, changedFrom);
        expectSame (layers, "scrolled on");
    }

    // One layer scrolls while the other stays.
    scroll (layers[1], 3);
    update (layers, nothingChanged);
    expectSame (layers, "one layer scrolled");

    // The layer's pixels move left within its image, the columns freed on the right cleared, while the
    // content scrolls on by two pixels.
    constexpr int dropped = 7;
    {
        const juce::Image::BitmapData pixels (curves, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < curves.getHeight(); ++y)
            std::memmove (pixels.getLinePointer (y), pixels.getPixelPointer (dropped, y),
                          (size_t)((curves.getWidth() - dropped) * pixels.pixelStride));
    }
    curves.clear ({ curves.getWidth() - dropped, 0, dropped, curves.getHeight() });
    layers[1].origin.x += dropped;
    scroll (layers[0], 2);
    scroll (layers[1], 2);
    update (layers, layers[1].origin.x + curves.getWidth() - dropped);
    expectSame (layers, "pixels moved in the layer");

    // Drawn afresh as the layers move their pixels on: everything may have changed.
    layers[1].origin.x += 50;
    drawLayer (curves, 9.0f, 0);
    update (layers, std::numeric_limits<int>::min());
    expectSame (layers, "drawn afresh");

    // The ribbon hidden, then shown again.
    layers[0] = {};
    update (layers, nothingChanged);
    expectSame (layers, "ribbon hidden");
    layers[0] = { &ribbon, { 71, -12 }, 0 };
    update (layers, nothingChanged);
    expectSame (layers, "ribbon back");

    // A new backdrop of the same size is taken in whole.
    backdrop = makeBackdrop();
    backdrop.clear ({ 0, 0, 40, 40 }, juce::Colours::orange);
    update (layers, nothingChanged);
    expectSame (layers, "new backdrop");
}

INSTANTIATE_TEST_SUITE_P (Targets, CompositePictureTest,
                          ::testing::Combine (::testing::Values (juce::Image::ARGB, juce::Image::RGB),
                                              ::testing::Values (1.0f, 2.0f)),
                          [] (const auto& info)
                          {
                              return std::string (std::get<0> (info.param) == juce::Image::ARGB ? "argb" : "rgb") +
                                     "_x" + std::to_string (juce::roundToInt (std::get<1> (info.param) * 100.0f));
                          });
