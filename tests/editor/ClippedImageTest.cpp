#include "GraphTestSupport.h"

#include "editor/ClippedImage.h"

// Handing the renderer only the part of an image that reaches the clip must not change a pixel inside
// the clip where the image lands on whole device pixels; where it is resampled between them, the
// renderer's sampling steps may round a level apart.
TEST (ClippedImage, DrawsWhatTheWholeImageDrawsInsideTheClip)
{
    juce::Image picture (juce::Image::RGB, 240, 160, true);
    {
        juce::Graphics g (picture);
        g.setGradientFill ({ juce::Colours::darkgreen, 0.0f, 0.0f, juce::Colours::orange, 240.0f, 160.0f, false });
        g.fillAll();
        g.setColour (juce::Colours::white);
        for (int i = 0; i < 12; ++i)
            g.drawLine (0.0f, 13.0f * (float)i, 240.0f, 160.0f - 11.0f * (float)i, 1.3f);
    }

    struct Case
    {
        const char* name;
        juce::AffineTransform transform;
        juce::Rectangle<int> clip;
        int toleratedLevels;
    };
    const Case cases[] = {
        { "whole pixels", juce::AffineTransform::translation (7.0f, 5.0f), { 40, 30, 50, 20 }, 0 },
        { "device scale 1.25", juce::AffineTransform::scale (0.8f).translated (6.25f, 3.75f), { 33, 41, 61, 17 }, 1 },
        { "device scale 2", juce::AffineTransform::scale (0.5f).translated (2.0f, 9.0f), { 10, 12, 70, 31 }, 0 },
        { "clip past the image", juce::AffineTransform::translation (-3.0f, 4.0f), { 200, 120, 90, 80 }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto paint = [&] (bool withinClip)
        {
            juce::Image target (juce::Image::ARGB, 300, 200, true);
            juce::Graphics g (target);
            g.reduceClipRegion (c.clip);
            if (withinClip)
                drawImageWithinClip (g, picture, c.transform);
            else
                g.drawImageTransformed (picture, c.transform);
            return target;
        };
        EXPECT_LE (graphtest::largestDifference (paint (true), paint (false)), c.toleratedLevels);
    }
}
