#include "GraphTestSupport.h"

#include "editor/render/ClippedImage.h"

// A component's cached picture, painted at the device scale and drawn at the component's place, must
// come out as if the renderer had been handed the whole picture: the same pixels where it lands on whole
// device pixels; where it is resampled between them, the renderer's sampling steps may round a level
// apart.
TEST (ClippedImage, DrawsWhatTheWholeImageDrawsInsideTheClip)
{
    struct Case
    {
        float deviceScale;
        juce::Point<int> componentPosition;
        juce::Rectangle<int> clip;
        int toleratedLevels;
    };
    const Case cases[] = {
        { 1.0f, { 7, 5 }, { 40, 30, 50, 20 }, 0 },  { 1.25f, { 5, 3 }, { 33, 41, 61, 17 }, 1 },
        { 2.0f, { 2, 9 }, { 10, 12, 70, 31 }, 0 },  { 1.0f, { -3, 4 }, { 200, 120, 90, 80 }, 0 },
        { 1.25f, { 6, 1 }, { 0, 0, 300, 200 }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.deviceScale) + " " + c.clip.toString());
        juce::Image picture (juce::Image::RGB, juce::roundToInt (180.0f * c.deviceScale),
                             juce::roundToInt (120.0f * c.deviceScale), true);
        {
            juce::Graphics g (picture);
            g.setGradientFill ({ juce::Colours::darkgreen, 0.0f, 0.0f, juce::Colours::orange, 240.0f, 160.0f, false });
            g.fillAll();
            g.setColour (juce::Colours::white);
            for (int i = 0; i < 12; ++i)
                g.drawLine (0.0f, 13.0f * (float)i, 240.0f, 160.0f - 11.0f * (float)i, 1.3f);
        }

        const auto paint = [&] (bool withinClip)
        {
            juce::Image target (juce::Image::ARGB, juce::roundToInt (300.0f * c.deviceScale),
                                juce::roundToInt (200.0f * c.deviceScale), true);
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (c.deviceScale));
            g.setOrigin (c.componentPosition);
            g.reduceClipRegion (c.clip);
            const auto transform = juce::AffineTransform::scale (1.0f / c.deviceScale);
            if (withinClip)
                drawImageWithinClip (g, picture, transform, c.deviceScale);
            else
                g.drawImageTransformed (picture, transform);
            return target;
        };
        EXPECT_LE (graphtest::largestDifference (paint (true), paint (false)), c.toleratedLevels);
    }
}
