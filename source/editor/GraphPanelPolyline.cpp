/*
 * Implements the polyline helpers. flatten walks the first sub-path of a curve with JUCE's
 * flattening iterator, collects the segment end points, and thins them in place. trace turns a
 * point list into an open stroke path, plus a fill closed down to a baseline. stroke builds the
 * stroked outline at the device's pixel scale into a path the caller keeps, then fills it.
 */
#include "editor/GraphPanelPolyline.h"

#include <algorithm>

namespace
{
// Longest run of vertices one kept segment may replace; bounds the work per vertex.
constexpr size_t longestRun = 32;

// Projects p onto ab, clamps the projection to the segment, and measures the distance to that
// point. A zero-length segment measures from a.
float distanceToSegment (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b)
{
    const auto ab = b - a;
    const auto lengthSquared = ab.getDotProduct (ab);
    const auto t = lengthSquared > 0.0f ? std::clamp ((p - a).getDotProduct (ab) / lengthSquared, 0.0f, 1.0f) : 0.0f;
    return p.getDistanceFrom (a + ab * t);
}

// Greedy thinning in place: a vertex is dropped while every vertex since the last kept one lies within
// the tolerance of the straight segment from that kept vertex to the candidate.
void thin (std::vector<juce::Point<float>>& points, float tolerance)
{
    const auto n = points.size();
    if (n <= 2)
        return;

    // kept counts the points written at the front; slot 0 already holds the first point. Writing
    // in place is sound because kept never overtakes end.
    size_t kept = 1;
    size_t anchor = 0;
    auto anchorPoint = points[0];
    for (size_t end = 2; end < n; ++end)
    {
        // A run longer than longestRun fails at once, so each candidate tests at most 31 interior
        // vertices.
        bool fits = end - anchor <= longestRun;
        for (size_t k = anchor + 1; fits && k < end; ++k)
            fits = distanceToSegment (points[k], anchorPoint, points[end]) <= tolerance;
        if (! fits)
        {
            // On failure, the vertex before the candidate becomes the new anchor and is kept.
            // Collinear points all fit, so only the first and last points survive.
            anchor = end - 1;
            anchorPoint = points[anchor];
            points[kept++] = anchorPoint;
        }
    }
    // The final point is always kept, even when it closed no run.
    points[kept++] = points[n - 1];
    points.resize (kept);
}
} // namespace

void GraphPanelPolyline::flatten (const juce::Path& curve, float flatness, float tolerance,
                                  std::vector<juce::Point<float>>& points)
{
    points.clear();
    juce::PathFlatteningIterator it (curve, {}, flatness);
    while (it.next())
    {
        // The start of the first segment is added once; after that, only segment end points are
        // added, so no point repeats.
        if (points.empty())
            points.push_back ({ it.x1, it.y1 });
        points.push_back ({ it.x2, it.y2 });
        // Stops at the end of the first sub-path; any later sub-paths are ignored.
        if (it.isLastInSubpath())
            break;
    }
    thin (points, tolerance);
}

void GraphPanelPolyline::trace (const std::vector<juce::Point<float>>& points, float baseY, juce::Path& stroke,
                                juce::Path& fill)
{
    stroke.clear();
    fill.clear();
    stroke.startNewSubPath (points.front());
    // The fill starts on the baseline below the first point, follows the line, then drops back to
    // the baseline at the last point before closing.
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
    // Passing the device scale lets the outline be flattened at physical resolution. The outline
    // path is reused, so its storage carries over between paints.
    type.createStrokedPath (outline, path, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
    g.fillPath (outline);
}
