#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The graph's curves carry more points than the plot has pixels. Rasterising them costs the software
// renderer an edge per flattened piece, so a curve is flattened once, as the renderer would, and the
// vertices that lie within a small fraction of a device pixel of the straight run past them are dropped.
namespace GraphPanelPolyline
{
// Flatness the renderer applies to curves, in device pixels.
inline constexpr float rendererFlatness = 0.6f;
// How far a dropped vertex may lie from the kept polyline, in device pixels.
inline constexpr float dropTolerance = 0.03f;

// Replaces `points` with the flattened first sub-path of `curve`, flattened to `flatness` and thinned
// to `tolerance` (both in the path's units). The first and last points are always kept.
void flatten (const juce::Path& curve, float flatness, float tolerance, std::vector<juce::Point<float>>& points);

// Rebuilds the open line through the points as `stroke`, and as `fill` the area between it and the
// horizontal line at baseY. Needs at least one point.
void trace (const std::vector<juce::Point<float>>& points, float baseY, juce::Path& stroke, juce::Path& fill);

// Strokes the path as juce::Graphics::strokePath does, building the outline in `outline`, whose storage
// is kept from paint to paint.
void stroke (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type, juce::Path& outline);
} // namespace GraphPanelPolyline
