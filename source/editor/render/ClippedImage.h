#pragma once

#include <juce_graphics/juce_graphics.h>

// Draws `image` through `transform` (image pixels to the context's coordinates) as Graphics::drawImageTransformed
// does, but hands the renderer only the part of the image that can reach the clip. The renderer otherwise
// builds its coverage table over the whole image on every draw, a cost that follows the image's size
// rather than the area repainted. `deviceScale` is the number of device pixels per unit of the calling
// component: at a whole number the image, painted at that scale, lands on whole device pixels and is
// copied; otherwise it is resampled, which reads a pixel beyond what it shows.
// How far beyond what it shows a resampled image is read, in its own pixels.
constexpr int resamplingReach = 2;

void drawImageWithinClip (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform,
                          float deviceScale);
