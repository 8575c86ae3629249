#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

// What the segmented level columns (the input meter and the graph's output column) share about
// repainting: row 0 is the top segment, and segment j from the bottom sits on row count - 1 - j.
namespace segmentcolumn
{
// The whole pixels a repaint of `area` needs, its antialiased edges included.
inline juce::Rectangle<int> repaintArea (juce::Rectangle<float> area)
{
    return area.getSmallestIntegerContainer().expanded (1);
}

// Whether drawing `area` can touch the repaint in progress: most repaints cover a few segments, and
// what lies wholly outside them is not drawn at all.
inline bool reaches (const juce::Graphics& g, juce::Rectangle<float> area)
{
    return g.clipRegionIntersects (repaintArea (area));
}

// What a column shows that a record can move: how many segments are lit and the peak line's
// row (negative when there is none).
struct Shown
{
    int lit = 0;
    int peakRow = -1;
};

// Repaints in `component` what moved from `before` to `now`: the segments between the two lit counts
// and the peak line's old and new rows. `segmentOnRow` and `peakLineOnRow` give a row's bounds.
template <typename SegmentOnRow, typename PeakLineOnRow>
void repaintMoved (juce::Component& component, int count, const SegmentOnRow& segmentOnRow,
                   const PeakLineOnRow& peakLineOnRow, Shown before, Shown now)
{
    if (before.lit != now.lit)
    {
        const auto top = segmentOnRow (count - std::max (before.lit, now.lit));
        const auto bottom = segmentOnRow (count - 1 - std::min (before.lit, now.lit));
        component.repaint (repaintArea (top.getUnion (bottom)));
    }
    if (before.peakRow != now.peakRow)
        for (const auto row : { before.peakRow, now.peakRow })
            if (row >= 0)
                component.repaint (repaintArea (peakLineOnRow (row)));
}
} // namespace segmentcolumn
