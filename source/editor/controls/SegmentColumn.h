#pragma once

#include "editor/render/PartialRepaint.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

// What the segmented level columns (the input meter and the graph's output column) share about
// repainting: row 0 is the top segment, and segment j from the bottom sits on row count - 1 - j.
namespace segmentcolumn
{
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
        component.repaint (partialrepaint::pixels (top.getUnion (bottom)));
    }
    if (before.peakRow != now.peakRow)
        for (const auto row : { before.peakRow, now.peakRow })
            if (row >= 0)
                component.repaint (partialrepaint::pixels (peakLineOnRow (row)));
}
} // namespace segmentcolumn
