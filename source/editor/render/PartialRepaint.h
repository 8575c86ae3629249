#pragma once

#include <juce_graphics/juce_graphics.h>

// Most repaints cover a small part of a component: what changed is repainted by the whole pixels it
// touches, and what lies wholly outside the repaint in progress is not drawn at all.
namespace partialrepaint
{
// The whole pixels a repaint of `area` needs, its antialiased edges included.
inline juce::Rectangle<int> pixels (juce::Rectangle<float> area)
{
    return area.getSmallestIntegerContainer().expanded (1);
}

// Whether drawing `area` can touch the repaint in progress.
inline bool reaches (const juce::Graphics& g, juce::Rectangle<float> area)
{
    return g.clipRegionIntersects (pixels (area));
}
} // namespace partialrepaint
