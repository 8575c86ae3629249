/*
 * Flattens the graph's cubic segments into point lists and turns those points into paths.
 * appendCubic extends one shared vector segment by segment, each new segment starting at the
 * vector's last point. trace then rebuilds a stroke path and a fill path down to a baseline from
 * that vector, and stroke outlines a path at the device's pixel scale before filling it.
 */
#include "editor/graph/GraphPanelPolyline.h"

#include <algorithm>
#include <cmath>

void GraphPanelPolyline::appendCubic (std::vector<juce::Point<float>>& points, juce::Point<float> c0,
                                      juce::Point<float> c1, juce::Point<float> end, float tolerance)
{
    // The vector must not be empty, since its last point is where the cubic starts.
    const auto start = points.back();
    // n equal pieces stay within 0.75 D / n^2 of the cubic, D being its larger second difference of
    // control points.
    const auto bend =
        std::max ((start - c0 * 2.0f + c1).getDistanceFromOrigin(), (c0 - c1 * 2.0f + end).getDistanceFromOrigin());
    // For example, with a bend of 12 and a tolerance of 0.25, the piece count is ceil(sqrt(0.75 x
    // 12 / 0.25)) = ceil(sqrt(36)) = 6. The floor of 1.0e-3 on the tolerance keeps a zero
    // tolerance from dividing by zero.
    const auto pieces = std::max (1, (int)std::ceil (std::sqrt (0.75f * bend / std::max (tolerance, 1.0e-3f))));
    for (int i = 1; i < pieces; ++i)
    {
        const auto t = (float)i / (float)pieces;
        const auto u = 1.0f - t;
        points.push_back (start * (u * u * u) + c0 * (3.0f * u * u * t) + c1 * (3.0f * u * t * t) + end * (t * t * t));
    }
    // The end point is appended exactly rather than evaluated at t = 1, so the next cubic starts
    // from the very same point.
    points.push_back (end);
}

void GraphPanelPolyline::trace (const std::vector<juce::Point<float>>& points, float baseY, juce::Path& stroke,
                                juce::Path& fill)
{
    stroke.clear();
    fill.clear();
    stroke.startNewSubPath (points.front());
    fill.startNewSubPath (points.front().x, baseY);
    fill.lineTo (points.front());
    for (size_t i = 1; i < points.size(); ++i)
    {
        stroke.lineTo (points[i]);
        fill.lineTo (points[i]);
    }
    fill.lineTo (points.back().x, baseY);
    fill.closeSubPath();
}

void GraphPanelPolyline::stroke (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type,
                                 juce::Path& outline)
{
    type.createStrokedPath (outline, path, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
    g.fillPath (outline);
}
