#include "editor/ClippedImage.h"

void drawImageWithinClip (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform)
{
    if (! image.isValid() || transform.isSingularity())
        return;

    // A context that resamples the image (at a fractional device position) reads a pixel beyond each
    // edge of what it shows; the margin keeps those the image's own.
    constexpr int resamplingMargin = 2;
    const auto reached = g.getClipBounds()
                             .toFloat()
                             .transformedBy (transform.inverted())
                             .getSmallestIntegerContainer()
                             .expanded (resamplingMargin)
                             .getIntersection (image.getBounds());
    if (reached.isEmpty())
        return;
    if (reached == image.getBounds())
    {
        g.drawImageTransformed (image, transform);
        return;
    }
    g.drawImageTransformed (
        image.getClippedImage (reached),
        juce::AffineTransform::translation ((float)reached.getX(), (float)reached.getY()).followedBy (transform));
}
