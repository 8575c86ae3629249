#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// A transparent image at device resolution for content laid out along the sample timeline, so a
// scrolling history is drawn once and then only moved. A sample position q sits at device column
// q x pixelsPerSample less a whole number of pixels: content keeps one sub-pixel phase whatever the
// frame it was drawn in, and the picture scrolls by whole device pixels, the newest sample within half
// a pixel of the plot's right edge.
class ScrollingLayer
{
public:
    // A monotone curve's tangents depend on their neighbours: a redraw from some point works them out
    // from this many points earlier, so they come out as in a drawing of the whole.
    static constexpr int tangentContext = 8;

    // Where the layer shows, in device pixels of the context painted into.
    struct Placement
    {
        double pixelsPerSample = 0.0;
        double nowX = 0.0;            // device x of the newest sample position
        juce::Rectangle<int> visible; // device pixels the layer may show in
        int reach = 0;                // how far, in device pixels, a drawn item reaches around its points

        bool operator== (const Placement& other) const
        {
            return pixelsPerSample == other.pixelsPerSample && nowX == other.nowX && visible == other.visible &&
                   reach == other.reach;
        }
    };

    // True when the layer holds nothing usable for this placement and must be drawn whole.
    bool needsRebuild (const Placement& placement) const;
    // Empties the layer for a placement, with room for the timeline up to `now` and well beyond.
    void rebuild (const Placement& placement, std::uint64_t now);
    // Makes room for the timeline up to `now`, moving what is drawn left by whole pixels when needed.
    void advanceTo (std::uint64_t now);

    // How far the picture has scrolled for `now`, in whole device pixels: while it stays the same, what
    // is drawn keeps its place on screen and only what changed needs showing again.
    static std::int64_t screenShift (const Placement& placement, std::uint64_t now);
    // The device x at which a sample position shows while the newest position is `now`.
    static double screenX (const Placement& placement, std::uint64_t position, std::uint64_t now);

    // Layer coordinates of a sample position and of a device y.
    float xOf (std::uint64_t position) const;
    float yOf (float deviceY) const { return deviceY - (float)placement.visible.getY(); }
    // The first layer column that shows, and the column left of which nothing needs drawing.
    int firstVisibleColumn (std::uint64_t now) const;

    // Going back from record `from` of a ring ordered by position, the first record at or left of the
    // column (or the oldest record): a redraw from there covers everything right of the column.
    template <typename Ring>
    int recordAtOrBefore (const Ring& ring, int from, float column) const
    {
        auto index = std::max (from, 0);
        while (index > 0 && xOf (ring.fromOldest (index).samplePosition) > column)
            --index;
        return index;
    }

    // What to draw again: records from `first` on, into a layer cleared from `clearColumn`.
    struct Redraw
    {
        int first = 0;
        int clearColumn = 0;
    };

    // After a rebuild: every record whose drawing reaches into view.
    template <typename Ring>
    Redraw redrawWhole (const Ring& ring, std::uint64_t now) const
    {
        const auto column = (float)firstVisibleColumn (now) - 2.0f * (float)placement.reach;
        return { recordAtOrBefore (ring, ring.count - 1, column), 0 };
    }

    // After new records: everything from the drawing of record `changed` on, from a record left of it.
    template <typename Ring>
    Redraw redrawFrom (const Ring& ring, int changed) const
    {
        const auto reach = (float)placement.reach;
        const auto clearColumn = (int)std::floor (xOf (ring.fromOldest (changed).samplePosition) - reach);
        return { recordAtOrBefore (ring, changed, (float)clearColumn - reach), clearColumn };
    }

    // Clears the layer from the column to just past `now`, right of which nothing has been drawn, and
    // clips g to that part.
    void clearFrom (juce::Graphics& g, int column, std::uint64_t now);

    // Draws the layer at its place for `now` into a context scaled by the placement's device scale.
    void drawAt (juce::Graphics& g, std::uint64_t now, float deviceScale) const;
    // The device position at which the layer's pixel (0, 0) shows for `now`.
    juce::Point<int> screenOrigin (std::uint64_t now) const { return { shiftFor (now), placement.visible.getY() }; }
    // How far the content has moved left on screen for `now`, in whole device pixels.
    std::int64_t screenScroll (std::uint64_t now) const { return screenShift (placement, now); }
    // The device x from which what the layer shows for `now` may differ from when this was last asked
    // (the lowest int after a rebuild, the highest when nothing was drawn or cleared since).
    int takeChangedScreenColumn (std::uint64_t now);

    juce::Image image;

private:
    int shiftFor (std::uint64_t now) const;

    Placement placement;
    std::int64_t originColumn = 0; // timeline column of the layer's column 0
    // The leftmost timeline column drawn or cleared since the last takeChangedScreenColumn.
    std::int64_t changedColumn = std::numeric_limits<std::int64_t>::min();
};
