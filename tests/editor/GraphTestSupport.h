#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace graphtest
{
// A mouse event as the framework would deliver it to this component.
inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             juce::ModifierKeys::leftButtonModifier,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &component,
             &component,
             now,
             position,
             now,
             clicks,
             false };
}

inline juce::Image render (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// Saves the image where a person can look at it after the run.
inline void savePng (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (TARNWICK_TEST_OUTPUT_DIR).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (png.writeImageToStream (image, stream));
}

inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// How strongly a pixel leans toward a colour's hue: the dot product of normalised RGB deviations from grey.
inline float hueMatch (juce::Colour pixel, juce::Colour target)
{
    const auto dev = [] (juce::Colour c, int channel)
    {
        const float v[] = { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue() };
        return v[channel] - (v[0] + v[1] + v[2]) / 3.0f;
    };
    float dot = 0.0f;
    for (int channel = 0; channel < 3; ++channel)
        dot += dev (pixel, channel) * dev (target, channel);
    return dot;
}

// The row in a column of pixels that best matches the colour within [top, bottom).
inline int bestMatchingRow (const juce::Image& image, int x, int top, int bottom, juce::Colour target)
{
    int best = -1;
    float bestScore = 0.0f;
    for (int y = std::max (top, 0); y < std::min (bottom, image.getHeight()); ++y)
    {
        const auto score = hueMatch (image.getPixelAt (x, y), target) * image.getPixelAt (x, y).getBrightness();
        if (score > bestScore)
        {
            bestScore = score;
            best = y;
        }
    }
    return best;
}
} // namespace graphtest
