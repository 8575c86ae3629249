/*
 * Tests the helper that flattens a juce::Path into points, optionally dropping vertices that lie
 * within a tolerance of the line kept, and that turns points into a stroke path and a filled area.
 * Two tests flatten the same path with tolerance zero and with a tolerance, then measure every
 * vertex of the full result against the thinned line. One checks that nearly straight runs
 * collapse while sharp corners stay. The last checks that trace replaces the stroke's old contents
 * and closes the fill down to a base height.
 */
#include "editor/GraphPanelPolyline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using Points = std::vector<juce::Point<float>>;

// Projects p onto each segment in turn and keeps the smallest distance; with fewer than two points
// no segment is visited and float max comes back.
float distanceToPolyline (juce::Point<float> p, const Points& line)
{
    auto best = std::numeric_limits<float>::max();
    for (size_t i = 0; i + 1 < line.size(); ++i)
    {
        const auto a = line[i], b = line[i + 1];
        const auto ab = b - a;
        // t is p's position along the segment as a fraction, clamped so the nearest point stays on
        // it: a=(0,0), b=(10,0), p=(15,3) gives t=1.5, clamped to 1, distance to b of about 5.83.
        // The 1e-12 floor keeps a zero-length segment from dividing by zero.
        const auto t = std::clamp ((p - a).getDotProduct (ab) / std::max (ab.getDotProduct (ab), 1.0e-12f), 0.0f, 1.0f);
        best = std::min (best, p.getDistanceFrom (a + ab * t));
    }
    return best;
}

// A curve like the graph's: one short cubic per data point, denser than the pixels it spans.
juce::Path denseCurve (float amplitude, float cyclesPerHundredPixels)
{
    juce::Path path;
    // 0.0628318 is 2π/100, so cyclesPerHundredPixels full sine periods fit in each 100 px of x.
    const auto y = [=] (float x)
    { return 50.0f + amplitude * std::sin (x * cyclesPerHundredPixels * 0.0628318f) + 0.002f * x; };
    path.startNewSubPath (0.0f, y (0.0f));
    // Steps of 0.6 px, with control points at the thirds of each step, give roughly a thousand
    // cubics over 600 px, many more than one per pixel.
    for (float x = 0.6f; x <= 600.0f; x += 0.6f)
        path.cubicTo (x - 0.4f, y (x - 0.4f), x - 0.2f, y (x - 0.2f), x, y (x));
    return path;
}
} // namespace

TEST (GraphPanelPolyline, ThinnedLineStaysWithinTheToleranceOfEveryFlattenedVertex)
{
    constexpr float tolerance = 0.03f;
    struct Case
    {
        float amplitude, cycles;
    };
    // The cases run from a nearly flat line to steep, fast swings, where thinning has the least to
    // remove.
    for (const auto c : { Case { 1.0f, 0.2f }, Case { 20.0f, 1.0f }, Case { 40.0f, 6.0f } })
    {
        SCOPED_TRACE (juce::String (c.amplitude) + " px, " + juce::String (c.cycles) + " cycles per 100 px");
        const auto curve = denseCurve (c.amplitude, c.cycles);
        Points full, thinned;
        // Tolerance zero gives the unthinned flattening that serves as the reference.
        GraphPanelPolyline::flatten (curve, GraphPanelPolyline::rendererFlatness, 0.0f, full);
        GraphPanelPolyline::flatten (curve, GraphPanelPolyline::rendererFlatness, tolerance, thinned);

        ASSERT_GE (thinned.size(), 2u);
        // Thinning must keep both ends exactly and must remove at least one vertex.
        EXPECT_EQ (thinned.front(), full.front());
        EXPECT_EQ (thinned.back(), full.back());
        EXPECT_LT (thinned.size(), full.size());
        float worst = 0.0f;
        for (const auto& p : full)
            worst = std::max (worst, distanceToPolyline (p, thinned));
        // The 0.1% slack absorbs float rounding in the distance measure.
        EXPECT_LE (worst, tolerance * 1.001f);
    }
}

TEST (GraphPanelPolyline, GentleStretchesCollapseAndCornersStay)
{
    Points points;
    juce::Path straight;
    straight.startNewSubPath (0.0f, 10.0f);
    for (int i = 1; i <= 500; ++i)
        straight.lineTo ((float)i * 0.7f, 10.0f + (float)i * 0.01f);
    GraphPanelPolyline::flatten (straight, GraphPanelPolyline::rendererFlatness, 0.03f, points);
    // 500 segments of constant slope: the bound allows 500/32 = 15 runs in integer division plus 2
    // points for the ends and the leftover segments.
    EXPECT_LE (points.size(), 500u / 32u + 2u) << "only the run limit splits a straight line";

    juce::Path zigzag;
    zigzag.startNewSubPath (0.0f, 0.0f);
    for (int i = 1; i <= 40; ++i)
        zigzag.lineTo ((float)i, i % 2 == 0 ? 0.0f : 1.0f);
    GraphPanelPolyline::flatten (zigzag, GraphPanelPolyline::rendererFlatness, 0.03f, points);
    // 40 segments alternating between y 0 and 1 give 41 points, and none may go.
    EXPECT_EQ (points.size(), 41u) << "every corner is a full pixel off its neighbours' line";
}

TEST (GraphPanelPolyline, TraceBuildsTheOpenLineAndTheAreaDownToTheBase)
{
    const Points points { { 10.0f, 20.0f }, { 30.0f, 5.0f }, { 50.0f, 15.0f } };
    juce::Path stroke, fill;
    // A rectangle already in the stroke shows whether trace clears it.
    stroke.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    GraphPanelPolyline::trace (points, 40.0f, stroke, fill);

    EXPECT_EQ (stroke.getBounds(), juce::Rectangle<float> (10.0f, 5.0f, 40.0f, 15.0f)) << "old contents cleared";
    EXPECT_EQ (stroke.getCurrentPosition(), points.back());
    // The fill runs from the topmost point at y 5 down to the base at 40, a height of 35.
    EXPECT_EQ (fill.getBounds(), juce::Rectangle<float> (10.0f, 5.0f, 40.0f, 35.0f));
    // Points below the line lie inside the fill; points between the top of the bounds and the line
    // lie outside.
    EXPECT_TRUE (fill.contains (30.0f, 30.0f));
    EXPECT_TRUE (fill.contains (12.0f, 35.0f));
    EXPECT_FALSE (fill.contains (12.0f, 15.0f)) << "above the line";
    EXPECT_FALSE (fill.contains (48.0f, 8.0f)) << "above the line";
}
