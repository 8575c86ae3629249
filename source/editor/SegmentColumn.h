#pragma once

#include <juce_graphics/juce_graphics.h>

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

// The segments that change when the lit count goes from `litBefore` to `litNow`; `segmentOnRow`
// gives a row's bounds.
template <typename SegmentOnRow>
juce::Rectangle<int> litChangeArea (const SegmentOnRow& segmentOnRow, int count, int litBefore, int litNow)
{
    const auto top = segmentOnRow (count - std::max (litBefore, litNow));
    const auto bottom = segmentOnRow (count - 1 - std::min (litBefore, litNow));
    return repaintArea (top.getUnion (bottom));
}
} // namespace segmentcolumn
