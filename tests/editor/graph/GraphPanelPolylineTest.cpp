/*
 * Checks the two GraphPanelPolyline helpers against geometry computed independently here:
 * appendCubic must flatten a cubic Bézier into few enough segments that stay within
 * GraphPanelPolyline::flatness of the exact curve, and trace must turn a point list into an open
 * stroke and a fill closed down to a base y. distanceToPolyline and cubicAt give the reference
 * values, the first measuring a point's distance from the flattened line, the second evaluating
 * the exact curve.
 */
#include "editor/graph/GraphPanelPolyline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using Points = std::vector<juce::Point<float>>;

// Projects p onto each segment, clamps the projection parameter to 0..1 so the foot stays on the
// segment, and keeps the smallest distance; with fewer than two points there is no segment and
// float max comes back. Example: p = (1, 1) against (0, 0)-(2, 0) gives t = 0.5, foot (1, 0),
// distance 1.
float distanceToPolyline (juce::Point<float> p, const Points& line)
{
    auto best = std::numeric_limits<float>::max();
    for (size_t i = 0; i + 1 < line.size(); ++i)
    {
        const auto a = line[i], b = line[i + 1];
        const auto ab = b - a;
        // The 1e-12 floor stops a repeated point (zero-length segment) from dividing by zero; t
        // then clamps to 0 and the distance is measured to a.
        const auto t = std::clamp ((p - a).getDotProduct (ab) / std::max (ab.getDotProduct (ab), 1.0e-12f), 0.0f, 1.0f);
        best = std::min (best, p.getDistanceFrom (a + ab * t));
    }
    return best;
}

juce::Point<float> cubicAt (juce::Point<float> p0, juce::Point<float> c0, juce::Point<float> c1, juce::Point<float> p1,
                            float t)
{
    const auto u = 1.0f - t;
    // Bernstein form: t = 0 gives p0, t = 1 gives p1, and t = 0.5 weights the four points 1/8,
    // 3/8, 3/8, 1/8.
    return p0 * (u * u * u) + c0 * (3.0f * u * u * t) + c1 * (3.0f * u * t * t) + p1 * (t * t * t);
}
} // namespace

TEST (GraphPanelPolyline, FlattenedCubicStaysWithinTheTolerance)
{
    struct Case
    {
        juce::Point<float> p0, c0, c1, p1;
        // Upper bound on segments, so the tolerance cannot be met just by subdividing without
        // limit.
        size_t mostPieces;
    };
    // A short nearly straight piece as between two curve points, a steep step, and a wide swing.
    for (const auto& c : { Case { { 0.0f, 10.0f }, { 0.3f, 10.1f }, { 0.6f, 10.3f }, { 0.9f, 10.3f }, 1 },
                           Case { { 0.0f, 0.0f }, { 0.5f, 0.0f }, { 1.0f, 30.0f }, { 1.5f, 30.0f }, 10 },
                           Case { { 0.0f, 0.0f }, { 20.0f, 80.0f }, { 40.0f, -80.0f }, { 60.0f, 0.0f }, 40 } })
    {
        SCOPED_TRACE (c.p1.toString());
        Points points { c.p0 };
        // appendCubic takes the vector's last point as the curve's start, so the list must begin
        // with p0.
        GraphPanelPolyline::appendCubic (points, c.c0, c.c1, c.p1, GraphPanelPolyline::flatness);
        EXPECT_EQ (points.back(), c.p1);
        // The first element is the start point, so size minus one counts segments.
        EXPECT_LE (points.size() - 1, c.mostPieces);
        auto worst = 0.0f;
        // 1001 samples, both ends included, give the largest distance from the true curve to the
        // polyline.
        for (int i = 0; i <= 1000; ++i)
            worst = std::max (worst, distanceToPolyline (cubicAt (c.p0, c.c0, c.c1, c.p1, (float)i / 1000.0f), points));
        EXPECT_LE (worst, GraphPanelPolyline::flatness);
    }
}

TEST (GraphPanelPolyline, TraceBuildsTheOpenLineAndTheAreaDownToTheBase)
{
    const Points points { { 10.0f, 20.0f }, { 30.0f, 5.0f }, { 50.0f, 15.0f } };
    juce::Path stroke, fill;
    // Leaves a unit square in stroke so the later bounds check can show trace replaced it instead
    // of appending.
    stroke.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    GraphPanelPolyline::trace (points, 40.0f, stroke, fill);

    EXPECT_EQ (stroke.getBounds(), juce::Rectangle<float> (10.0f, 5.0f, 40.0f, 15.0f)) << "old contents cleared";
    EXPECT_EQ (stroke.getCurrentPosition(), points.back());
    // The fill runs from the peak at y 5 down to the base 40, so its height is 35 across x 10 to
    // 50.
    EXPECT_EQ (fill.getBounds(), juce::Rectangle<float> (10.0f, 5.0f, 40.0f, 35.0f));
    EXPECT_TRUE (fill.contains (30.0f, 30.0f));
    EXPECT_TRUE (fill.contains (12.0f, 35.0f));
    EXPECT_FALSE (fill.contains (12.0f, 15.0f)) << "above the line";
    EXPECT_FALSE (fill.contains (48.0f, 8.0f)) << "above the line";
}
