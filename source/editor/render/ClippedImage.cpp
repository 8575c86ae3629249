#include "editor/render/ClippedImage.h"

#include <cmath>

void drawImageWithinClip (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform,
                          float deviceScale)
{
    if (! image.isValid() || transform.isSingularity())
        return;

    // A resampled image is read a pixel beyond each edge of what it shows; the margin keeps those the
    // image's own. A copied one gets none, so that the part handed over is the clip's own rectangle and
    // the renderer has nothing around it to cut away.
    const bool copied = std::abs (deviceScale - std::round (deviceScale)) < 1.0e-3f;
    const int resamplingMargin = copied ? 0 : resamplingReach;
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
