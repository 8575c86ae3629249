#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The graph's curves are chains of short cubics, one per data point. Each cubic is flattened on its
// own, so the line through any run of points is the same whichever point a drawing starts from: a
// scrolling history can redraw only its newest stretch and match a drawing of the whole.
namespace GraphPanelPolyline
{
// Largest distance of the flattened line from the cubic, in device pixels.
inline constexpr float flatness = 0.25f;

// Appends to `points` the flattened cubic from the last point in `points` through the control points
// c0 and c1 to `end`, within `tolerance`; the start point itself is not repeated.
void appendCubic (std::vector<juce::Point<float>>& points, juce::Point<float> c0, juce::Point<float> c1,
                  juce::Point<float> end, float tolerance);

// Rebuilds the open line through the points as `stroke`, and as `fill` the area between it and the
// horizontal line at baseY. Needs at least one point.
void trace (const std::vector<juce::Point<float>>& points, float baseY, juce::Path& stroke, juce::Path& fill);

// Strokes the path as juce::Graphics::strokePath does, building the outline in `outline`, whose storage
// is kept from paint to paint.
void stroke (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type, juce::Path& outline);
} // namespace GraphPanelPolyline
