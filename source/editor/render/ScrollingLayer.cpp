/*
 * Keeps a transparent image of a stretch of the timeline wider than the visible area, so drawn
 * content stays put while the picture scrolls by whole device pixels. `rebuild` sizes and empties
 * the image and sets `originColumn`, the timeline column of image column 0. `advanceTo` shifts
 * pixels left and raises that origin once the newest sample nears the right edge. `clearFrom`
 * lowers `changedColumn`, and `takeChangedScreenColumn` turns it into a screen x and resets it;
 * `drawAt` places the image at `shiftFor(now)`.
 */
#include "editor/render/ScrollingLayer.h"
#include "editor/render/ClippedImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Room past the newest sample before the layer's pixels have to move, as a share of the visible width.
constexpr int spareColumnsMinimum = 64;

std::int64_t nearestColumn (double x)
{
    return (std::int64_t)std::llround (x);
}
} // namespace

bool ScrollingLayer::needsRebuild (const Placement& wanted) const
{
    return ! image.isValid() || ! (wanted == placement);
}

void ScrollingLayer::rebuild (const Placement& wanted, std::uint64_t now)
{
    placement = wanted;
    // For example, a visible width of 300 with reach 3 gives 600 + 12 + 64 = 676 columns.
    const auto width = 2 * placement.visible.getWidth() + 4 * placement.reach + spareColumnsMinimum;
    const auto height = placement.visible.getHeight();
    if (width <= 0 || height <= 0)
    {
        image = {};
        return;
    }
    if (! image.isValid() || image.getWidth() != width || image.getHeight() != height)
        image = juce::Image (juce::Image::ARGB, width, height, true);
    else
        image.clear (image.getBounds());

    // The visible window starts two reaches into the layer, so items just left of it still draw.
    originColumn = screenShift (placement, now) + placement.visible.getX() - 2 * placement.reach;
    // The lowest value marks a rebuild, which `takeChangedScreenColumn` reports as the lowest int.
    changedColumn = std::numeric_limits<std::int64_t>::min();
}

std::int64_t ScrollingLayer::screenShift (const Placement& placement, std::uint64_t now)
{
    // Rounding the whole shift once keeps every item at one sub-pixel phase: now 1000, 0.5 pixels
    // a sample and nowX 400 give a shift of 100.
    return nearestColumn ((double)now * placement.pixelsPerSample - placement.nowX);
}

double ScrollingLayer::screenX (const Placement& placement, std::uint64_t position, std::uint64_t now)
{
    return (double)position * placement.pixelsPerSample - (double)screenShift (placement, now);
}

int ScrollingLayer::shiftFor (std::uint64_t now) const
{
    return (int)(originColumn - screenShift (placement, now));
}

int ScrollingLayer::firstVisibleColumn (std::uint64_t now) const
{
    return placement.visible.getX() - shiftFor (now);
}

void ScrollingLayer::advanceTo (std::uint64_t now)
{
    // Nothing moves while the newest sample plus two reaches and two pixels still fit inside the
    // image.
    if (! image.isValid() || xOf (now) + (float)(2 * placement.reach + 2) < (float)image.getWidth())
        return;

    // Two reaches are kept left of the first visible column so items just off screen still draw;
    // `drop` columns fall off.
    const auto drop = firstVisibleColumn (now) - 2 * placement.reach;
    if (drop <= 0)
        return;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const auto keep = std::max (image.getWidth() - drop, 0);
    for (int y = 0; y < image.getHeight(); ++y)
    {
        auto* line = pixels.getLinePointer (y);
        // A drop of the whole width or more keeps nothing, and the row is only cleared.
        if (keep > 0)
            std::memmove (line, line + (size_t)drop * (size_t)pixels.pixelStride,
                          (size_t)keep * (size_t)pixels.pixelStride);
        std::memset (line + (size_t)keep * (size_t)pixels.pixelStride, 0,
                     (size_t)(image.getWidth() - keep) * (size_t)pixels.pixelStride);
    }
    // Raising the origin by the drop keeps `xOf` and `shiftFor` matching the moved pixels.
    originColumn += drop;
}

float ScrollingLayer::xOf (std::uint64_t position) const
{
    return (float)((double)position * placement.pixelsPerSample - (double)originColumn);
}

void ScrollingLayer::clearFrom (juce::Graphics& g, int column, std::uint64_t now)
{
    const auto end = std::min ((int)std::ceil (xOf (now)) + 2 * placement.reach + 2, image.getWidth());
    const juce::Rectangle<int> area { column, 0, std::max (end - column, 0), image.getHeight() };
    image.clear (area);
    g.reduceClipRegion (area);
    // Kept as a timeline column, so a later `advanceTo` does not change what it refers to.
    changedColumn = std::min (changedColumn, originColumn + column);
}

int ScrollingLayer::takeChangedScreenColumn (std::uint64_t now)
{
    using Limits = std::numeric_limits<std::int64_t>;
    constexpr auto lowest = (std::int64_t)std::numeric_limits<int>::min();
    constexpr auto highest = (std::int64_t)std::numeric_limits<int>::max();
    auto changed = highest;
    // The minimum means a rebuild and gives the lowest int, and the maximum means nothing changed.
    // Any other value is turned into a screen x by subtracting the shift, then clamped to int.
    if (changedColumn == Limits::min())
        changed = lowest;
    else if (changedColumn != Limits::max())
        changed = std::clamp (changedColumn - screenShift (placement, now), lowest, highest);
    changedColumn = Limits::max();
    return (int)changed;
}

void ScrollingLayer::drawAt (juce::Graphics& g, std::uint64_t now, float deviceScale) const
{
    if (! image.isValid())
        return;
    juce::Graphics::ScopedSaveState saved (g);
    // Undoing the device scale maps one image pixel to one device pixel.
    g.addTransform (juce::AffineTransform::scale (1.0f / deviceScale));
    g.reduceClipRegion (placement.visible);
    g.setOpacity (1.0f);
    drawImageWithinClip (g, image,
                         juce::AffineTransform::translation ((float)shiftFor (now), (float)placement.visible.getY()),
                         deviceScale);
}
