#pragma once

#include "dsp/meters/MeterFrames.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace graphtest
{
// Drum-like material: kick on the beat, snare on the off-beat, hats in eighths, swelling in 8-second
// phrases; brightness raises the share of the upper bands.
inline GraphTelemetryFrame musicFrame (double t, float brightness, double rate = 48000.0)
{
    const auto beat = std::fmod (t, 0.5);
    const auto kick = (float)std::exp (-beat / 0.07);
    const auto snare = (float)std::exp (-std::fmod (t + 0.25, 0.5) / 0.05);
    const auto hat = (float)std::exp (-std::fmod (t, 0.125) / 0.015);
    const auto swell = 0.55f + 0.3f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * t / 8.0);

    GraphTelemetryFrame frame;
    frame.segmentId = 1;
    frame.sampleRate = (float)rate;
    const auto peak = swell * (0.25f + 0.55f * kick + 0.3f * snare + 0.1f * hat * brightness);
    frame.waveformMax = peak;
    frame.waveformMin = -peak * 0.92f;
    const auto low = 1.0f - 0.85f * brightness;
    frame.bandRms = { (0.3f * kick * swell + 0.02f) * low,
                      (0.18f * kick * swell + 0.03f) * low,
                      0.12f * snare * swell + 0.02f,
                      (0.1f * snare + 0.05f * brightness) * swell + 0.01f,
                      (0.03f + 0.2f * hat * brightness) * swell,
                      (0.01f + 0.18f * hat * brightness) * swell };
    frame.transientStrength = std::max (kick, snare) * 0.6f + hat * brightness * 0.4f;
    frame.inputLevelDb = 20.0f * std::log10 (peak * 0.8f);
    frame.gainReductionDb = std::clamp ((frame.inputLevelDb + 18.0f) * 0.7f, 0.0f, 24.0f);
    return frame;
}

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

// The largest difference of any colour channel between two images of the same size.
inline int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = std::max ({ largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  std::abs (p.getBlue() - q.getBlue()) });
        }
    return largest;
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
