/*
 * Lays out and paints the graph panel, and works out which of its pixels new telemetry can change.
 * computeLayout derives every rectangle from the panel's height and from the output-column areas
 * the editor supplies. paint rebuilds the cached backdrop when needed. It then draws the level
 * plot and the phrase history, either as composed pictures over an opaque backdrop or directly,
 * followed by the output meter, readout, buttons and the EXT legend entry, each only where the
 * clip reaches. The level and key curves live in scrolling layers that updateLevelLayers keeps
 * current from history.levelPoints, redrawing only from the first point a new arrival changes. The
 * curves are monotone cubics flattened into polylines.
 */
#include "editor/Theme.h"
#include "editor/graph/GraphPanel.h"
#include "editor/graph/GraphPanelLayout.h"
#include "editor/graph/GraphPanelPolyline.h"
#include "editor/render/PartialRepaint.h"

#include <algorithm>
#include <array>
#include <cmath>

using partialrepaint::reaches;

namespace
{
constexpr double curveWindowSeconds = 8.0;
// The key ribbon and its EXT legend show only while some valid key level in the window is above
// this.
constexpr float keyVisibleAboveDb = -88.0f;

const juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// Curve height over the -24..+6 dB scale, slightly lifted off the floor so silence stays visible.
float curveHeight (float fraction)
{
    // Anything below −24 dB sits on the 0.06 floor. Anything above +6 dB is capped, so the height
    // never passes 0.96 of the grid.
    if (fraction < 0.0f)
        return 0.06f;
    // 0 dB is fraction 0.8, which gives 0.8^1.02 × 0.9 + 0.06 ≈ 0.7768. That is the 0.776794 used
    // for the reduction curve's 0 dB line.
    return std::pow (std::min (fraction, 1.0f), 1.02f) * 0.9f + 0.06f;
}

// dotX and width are design units from the legend's left edge, scaled by s wherever an entry is
// measured or drawn.
struct LegendEntry
{
    juce::Colour dot;
    float dotX, width;
    const char* text;
};

const std::array<LegendEntry, 3>& legendEntries()
{
    static const std::array<LegendEntry, 3> entries { { { Theme::cyan, 0.0f, 28.0f, "IN" },
                                                        { Theme::red, 42.0f, 28.0f, "GR" },
                                                        { Theme::amberBright, 84.0f, 34.0f, "EXT" } } };
    return entries;
}
} // namespace

TarnwickAudioProcessorEditor::GraphPanel::Layout TarnwickAudioProcessorEditor::GraphPanel::computeLayout() const
{
    Layout l;
    const auto width = (float)getWidth();
    const auto height = (float)getHeight();
    // All vertical design units are scaled from a panel height of 270. For example, a 540 px tall
    // panel gives s = 2.
    l.s = height / 270.0f;
    const auto s = l.s;
    l.margin = 0.5f * s;
    l.panel = { l.margin, l.margin, width - 2.0f * l.margin, height - 2.0f * l.margin };
    const auto inner = l.panel.reduced (6.0f * s);
    l.ix = inner.getX();
    l.iy = inner.getY();
    l.iw = std::max (0.0f, l.panel.getWidth() - 12.0f * s);
    l.ih = std::max (0.0f, l.panel.getHeight() - 12.0f * s);

    l.titleH = std::min (l.ih, 15.0f * s);
    // 48 design units on the right are kept out of the plot, and plotW is clamped at zero on
    // narrow panels.
    l.plotW = l.iw - std::min (l.iw, 48.0f * s);
    l.right = l.ix + l.plotW;
    // Below the title, the height is split from top to bottom into the grid, a 2-unit gap, the
    // phrase box (at most 56 units, starting one unit lower) and the legend strip. At s = 1 that
    // is 169 units of grid.
    const auto areaH = l.ih - l.titleH;
    l.legendH = std::min (areaH, 15.0f * s);
    l.areaH2 = areaH - l.legendH;
    l.phraseH = std::min (l.areaH2, 56.0f * s);
    l.gridTop = l.iy + l.titleH;
    l.gridH = std::max (l.areaH2 - l.phraseH - 2.0f * s, 0.0f);
    l.gridBottom = l.gridTop + l.gridH;
    const auto phraseTop = l.gridTop + l.areaH2 - l.phraseH;
    l.phraseBox = { l.ix, phraseTop + s, l.plotW, l.phraseH - s };

    // Output-column areas set by setOutputColumnLayout take priority. Until they exist, fixed
    // design positions scaled by s are used instead.
    if (outputMeterArea.getWidth() > 0.0f && outputMeterArea.getHeight() > 0.0f)
    {
        l.u = designScale;
        l.meter = outputMeterArea;
        l.match = outputTopArea;
        l.scale = outputScaleArea;
        l.outLabel = outputLabelArea;
    }
    else
    {
        l.u = s;
        l.meter = juce::Rectangle<float> (546.0f, 22.0f, 13.0f, 228.0f) * s;
        l.match = juce::Rectangle<float> (528.5f, 7.5f, 48.0f, 13.0f) * s;
        l.scale = juce::Rectangle<float> (567.0f, 22.0f, 31.0f, 228.0f) * s;
        l.outLabel = juce::Rectangle<float> (537.5f, 251.0f, 30.0f, 15.0f) * s;
    }
    // LISTEN has the same row and size as MATCH, placed 149 units from the panel's left margin.
    l.listen = { l.margin + 149.0f * s, l.match.getY(), l.match.getWidth(), l.match.getHeight() };
    return l;
}

juce::RectangleList<int> TarnwickAudioProcessorEditor::GraphPanel::telemetryArea() const
{
    const auto l = computeLayout();
    juce::RectangleList<int> areas;
    areas.add (plotRepaintArea (l));
    areas.add (phraseRepaintArea (l));
    areas.add (keyLegendArea (l));
    return areas;
}

juce::Rectangle<int> TarnwickAudioProcessorEditor::GraphPanel::plotRepaintArea (const Layout& l) const
{
    // Room for the strokes' round caps and antialiased edges right of and below the plot; on its left
    // the curves are cut off at its edge. They never rise near the plot's top (their highest point is
    // 4 % of the grid below it), which keeps the title strip out.
    const auto pad = 2.0f * l.s;
    return juce::Rectangle<float>::leftTopRightBottom (l.ix, l.gridTop, l.right + pad, l.gridBottom + pad)
        .getSmallestIntegerContainer();
}

juce::Rectangle<int> TarnwickAudioProcessorEditor::GraphPanel::phraseRepaintArea (const Layout& l) const
{
    if (l.plotW <= 0.0f)
        return {};
    return phraseHistoryArea (l).expanded (2.0f * l.s).getSmallestIntegerContainer();
}

juce::Rectangle<int> TarnwickAudioProcessorEditor::GraphPanel::keyLegendArea (const Layout& l) const
{
    return partialrepaint::pixels (legendEntryArea (l, 2));
}

void TarnwickAudioProcessorEditor::GraphPanel::paint (juce::Graphics& g)
{
    auto layout = computeLayout();
    // The floor of 0.01 keeps the device scale positive, because the backdrop and the layers
    // divide by it and size their images with it.
    layout.deviceScale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 0.01f);
    // This paint draws the histories as they stand now, so a telemetry repaint asked for before it
    // has been served.
    telemetryRepaintPending = false;
    // The scrolling areas' repaints are worked out at the last paint's scale; at another scale the
    // histories are drawn afresh, so the window is repainted whole once more.
    if (paintedScale != layout.deviceScale)
    {
        // The very first paint only records the scale. Later changes ask for a second, full
        // repaint.
        if (paintedScale > 0.0f)
            repaint();
        paintedScale = layout.deviceScale;
    }
    // The hit areas follow every paint, whatever part of the panel it redraws.
    trackArea = layout.meter;
    updateHandleArea (layout);
    matchButtonArea = layout.match;
    listenButtonArea = layout.listen;

    const auto pad = 2.0f * layout.s;

    updateBackdropCache (layout);
    // The plot is drawn only when the processor is not bypassed, there is at least one level
    // point, and the clip touches the plot padded by the stroke margin.
    const bool plotShown =
        ! meter.bypassed && ! history.levelPoints.empty() &&
        reaches (g, { layout.ix - pad, layout.gridTop - pad, layout.plotW + 2.0f * pad, layout.gridH + 2.0f * pad });
    // Over an opaque backdrop the plot shows as one picture of backdrop and curves, and the backdrop is
    // not drawn under it.
    const bool plotComposed = plotShown && backdrop.getFormat() == juce::Image::RGB;
    const bool phraseShown = reaches (g, layout.phraseBox) && phraseHistoryShown (layout);
    const bool phraseComposed = phraseShown && phraseBackdrop.isValid();
    // The areas of the composed pictures are handed to drawBackdrop, which leaves them out, so the
    // backdrop is not painted twice under them.
    juce::RectangleList<int> composed;
    if (plotComposed)
    {
        composePlot (layout);
        composed.add (plotComposite.area());
    }
    if (phraseComposed)
    {
        composePhrase (layout);
        composed.add (phraseComposite.area());
    }
    drawBackdrop (g, composed);
    if (plotComposed)
        plotComposite.drawAt (g, layout.deviceScale);
    else if (plotShown)
        drawLevelCurves (g, layout);
    if (phraseComposed)
        phraseComposite.drawAt (g, layout.deviceScale);
    else if (phraseShown)
        drawPhraseHistory (g, layout);
    // The output column is tested by its whole integer area, so the handle and the bubble are
    // drawn with it.
    if (g.clipRegionIntersects (outputColumnArea (layout)))
    {
        drawOutputMeter (g, layout);
        drawTrimHandle (g);
        if (trackHovered || draggingHandle)
            drawTrimBubble (g, layout);
    }
    if (reaches (g, peakReadoutArea (layout)) || reaches (g, layout.listen) || reaches (g, layout.match))
        drawReadoutAndButtons (g, layout);
    // EXT is drawn only when its strip is in the clip and the key shows. That matches the areas
    // telemetryArea reports for repaint.
    if (reaches (g, legendEntryArea (layout, 2)) && keyVisibleInWindow())
        drawLegendEntry (g, layout, 2);
}

juce::Rectangle<float> TarnwickAudioProcessorEditor::GraphPanel::legendEntryArea (const Layout& l, int index) const
{
    const auto& entry = legendEntries()[(size_t)index];
    const auto s = l.s;
    // The box matches drawLegendEntry's geometry: the dot starts at dotX, and the text runs from
    // dotX + 12 units over the entry's width, within 14 units around the legend's centre line.
    const auto cy = l.iy + l.ih - l.legendH / 2.0f;
    const auto dotX = l.ix + 2.0f * s + entry.dotX * s;
    return { dotX, cy - 7.0f * s, 12.0f * s + entry.width * s, 14.0f * s };
}

juce::Rectangle<float> TarnwickAudioProcessorEditor::GraphPanel::peakReadoutArea (const Layout& l) const
{
    return { l.margin + 88.0f * l.s, l.iy, 60.0f * l.s, l.titleH };
}

juce::Point<float> TarnwickAudioProcessorEditor::GraphPanel::mousePosition() const
{
    // A panel that is not on screen, or not under the mouse, has no mouse over it; only then is the
    // pointer's position asked of the window system, a round trip to the display server.
    if (auto* top = getTopLevelComponent(); top != nullptr && top->isOnDesktop() && isMouseOver())
    {
        const auto local =
            getLocalPoint (nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition());
        // Rounding to whole pixels keeps hover tests steady against sub-pixel jitter.
        return { std::round (local.x), std::round (local.y) };
    }
    // The position far off the panel is contained by no button, so nothing reads as hovered.
    return { -1.0e6f, -1.0e6f };
}

TarnwickAudioProcessorEditor::GraphPanel::ShownState
TarnwickAudioProcessorEditor::GraphPanel::shownState (const Layout& layout) const
{
    // shownState gathers what the meter records and the parameters decide. repaintChanges compares
    // it with lastShown, so an unchanged record skips those repaints.
    ShownState shown;
    shown.bypassed = meter.bypassed;
    shown.litSegments = litOutputSegments();
    shown.peakHoldRow = outputPeakHoldRow();
    shown.trim = parameterValue ("output_trim");
    // The readout stays blank at 0.15 dB or less, the same threshold drawReadoutAndButtons uses.
    if (meter.shownPeakReductionDb > 0.15f)
        shown.readout = formatOneDecimal (meter.shownPeakReductionDb);
    shown.listenOn = parameterValue ("listen") >= 0.5f;
    shown.matchOn = parameterValue ("audition_match") >= 0.5f;
    if (shown.matchOn)
        shown.matchText = formatSignedDecibels (meter.shownMatchGainDb, true);
    const auto mouse = mousePosition();
    shown.listenHovered = layout.listen.contains (mouse);
    shown.matchHovered = layout.match.contains (mouse);
    return shown;
}

void TarnwickAudioProcessorEditor::GraphPanel::drawLevelCurves (juce::Graphics& g, const Layout& l)
{
    updateLevelLayers (l);
    const auto now = history.lastSamplePosition;
    if (keyVisibleInWindow())
        keyLayer.drawAt (g, now, l.deviceScale);
    if (levelCurvesInWindow())
        levelLayer.drawAt (g, now, l.deviceScale);
}

void TarnwickAudioProcessorEditor::GraphPanel::composePlot (const Layout& l)
{
    updateLevelLayers (l);
    const auto now = history.lastSamplePosition;
    // Both layers are asked, so neither carries old changes into a later picture.
    const auto keyChanged = keyLayer.takeChangedScreenColumn (now);
    // The smaller of the two changed columns is where the composite has to be redrawn from.
    const auto changedFrom = std::min (keyChanged, levelLayer.takeChangedScreenColumn (now));
    CompositePicture::Layers layers;
    if (keyVisibleInWindow())
        layers[0] = { &keyLayer.image, keyLayer.screenOrigin (now), keyLayer.screenScroll (now) };
    if (levelCurvesInWindow())
        layers[1] = { &levelLayer.image, levelLayer.screenOrigin (now), levelLayer.screenScroll (now) };
    plotComposite.update (backdrop, levelPlacement (l).visible, layers, changedFrom);
}

bool TarnwickAudioProcessorEditor::GraphPanel::levelCurvesInWindow() const
{
    // Both curves need two points inside the window.
    const auto& points = history.levelPoints;
    // The second-newest point must lie inside the window, so the two newest points give a segment
    // there.
    return points.count >= 2 && points.fromOldest (points.count - 2).samplePosition >= windowStart (curveWindowSeconds);
}

float TarnwickAudioProcessorEditor::GraphPanel::levelCurvesReach() const
{
    if (keyVisibleInWindow())
        return 1.0f;
    if (! levelCurvesInWindow())
        return 0.0f;
    // Monotone cubics never pass their points. Points a little older than the window still reach into
    // it with their strokes, so they count too.
    const auto& points = history.levelPoints;
    // The 5 % margin of the window is 0.4 s. At 48 kHz that is 19200 samples.
    const auto margin = (std::uint64_t)std::llround (0.05 * curveWindowSeconds * history.sampleRate);
    const auto start = windowStart (curveWindowSeconds);
    // The height grows with the level, so the loudest point reaches highest; the reach counts from at
    // least a 0 dB input.
    auto loudestDb = 0.0f;
    // Points are scanned from newest to oldest. The loop stops at the first point older than the
    // window start minus the margin.
    for (int i = points.count - 1; i >= 0; --i)
    {
        const auto& point = points.fromOldest (i);
        if (point.samplePosition + margin < start)
            break;
        loudestDb = std::max (loudestDb, point.inputLevelDb);
    }
    // With loudestDb starting at 0, the reach is never below curveHeight(0.8) ≈ 0.777, which is
    // the reduction fill's 0 dB edge.
    return curveHeight ((loudestDb + 24.0f) / 30.0f);
}

std::uint64_t TarnwickAudioProcessorEditor::GraphPanel::windowStart (double seconds) const
{
    const auto now = history.lastSamplePosition;
    const auto span = (std::uint64_t)std::llround (seconds * history.sampleRate);
    // Before a full window has elapsed, the window starts at sample 0. For example, 8 s at 48 kHz
    // is a span of 384000 samples.
    return now > span ? now - span : 0;
}

ScrollingLayer::Placement TarnwickAudioProcessorEditor::GraphPanel::levelPlacement (const Layout& l) const
{
    const auto d = l.deviceScale;
    const auto pad = 2.0f * l.s;
    ScrollingLayer::Placement placement;
    // The window's length in samples is spread over the plot's width in device pixels. For
    // example, a 500-unit plot at scale 2 over 384000 samples gives about 0.0026 px per sample.
    placement.pixelsPerSample = (double)(d * l.plotW) / (curveWindowSeconds * history.sampleRate);
    // The newest sample sits at the plot's right edge. Older ones lie to its left.
    placement.nowX = (double)(d * l.right);
    placement.visible = juce::Rectangle<float>::leftTopRightBottom (d * l.ix, d * (l.gridTop - pad),
                                                                    d * (l.right + pad), d * (l.gridBottom + pad))
                            .getSmallestIntegerContainer();
    // reach is the stroke pad in device pixels, plus one.
    placement.reach = (int)std::ceil (2.0f * d * l.s) + 1;
    return placement;
}

void TarnwickAudioProcessorEditor::GraphPanel::updateLevelLayers (const Layout& l)
{
    const auto& points = history.levelPoints;
    const auto now = history.lastSamplePosition;
    const auto placement = levelPlacement (l);

    // This count is unsigned and works on raw push counters, so it stays correct across ring
    // wrap-around.
    const auto added = points.pushes - levelProgress.pushes;
    // A new point changes the tangents of the two before the previous newest.
    const auto changed = std::max (points.count - (int)added - 2, 0);
    bool curvesMoved = true;
    // The layer is rebuilt whole when the placement changed, the history was cleared, or every
    // held point is new. LayerProgress starts with clears at all ones, so the first update always
    // rebuilds.
    if (levelLayer.needsRebuild (placement) || levelProgress.clears != points.clears ||
        added >= (std::uint64_t)points.count)
    {
        levelLayer.rebuild (placement, now);
        // After a rebuild the key layer is out of step, so it is marked stale and redrawn whole
        // below.
        keyLayerCurrent = false;
        if (levelLayer.image.isValid())
        {
            const auto redraw = levelLayer.redrawWhole (points, now);
            drawLevelRange (l, redraw.first, redraw.clearColumn);
        }
    }
    else if (added > 0)
    {
        levelLayer.advanceTo (now);
        const auto redraw = levelLayer.redrawFrom (points, changed);
        drawLevelRange (l, redraw.first, redraw.clearColumn);
    }
    else
        curvesMoved = false;
    // Progress is recorded even when nothing was drawn, so the next update counts only newer
    // pushes.
    levelProgress = { points.clears, points.pushes, now };

    // The key's ribbon is kept up only while it shows, and drawn whole when it shows again.
    if (! keyVisibleInWindow())
        keyLayerCurrent = false;
    else if (! keyLayerCurrent || keyLayer.needsRebuild (placement))
    {
        keyLayer.rebuild (placement, now);
        keyLayerCurrent = keyLayer.image.isValid();
        if (keyLayerCurrent)
        {
            const auto redraw = keyLayer.redrawWhole (points, now);
            drawKeyRange (l, redraw.first, redraw.clearColumn);
        }
    }
    else if (curvesMoved)
    {
        keyLayer.advanceTo (now);
        const auto redraw = keyLayer.redrawFrom (points, changed);
        drawKeyRange (l, redraw.first, redraw.clearColumn);
    }
}

void TarnwickAudioProcessorEditor::GraphPanel::drawLevelRange (const Layout& l, int first, int clearColumn)
{
    const auto d = l.deviceScale;
    const auto& points = history.levelPoints;
    // Tangents take their neighbours into account, so they are worked out from a few points earlier.
    const auto context = std::max (first - ScrollingLayer::tangentContext, 0);
    const auto layerY = [&] (float panelY) { return levelLayer.yOf (d * panelY); };

    curveX.clear();
    inputY.clear();
    reductionY.clear();
    for (int i = context; i < points.count; ++i)
    {
        const auto& point = points.fromOldest (i);
        curveX.push_back (levelLayer.xOf (point.samplePosition));
        inputY.push_back (layerY (l.gridBottom - curveHeight ((point.inputLevelDb + 24.0f) / 30.0f) * l.gridH));
        // The reduction curve hangs from the 0 dB height. 0 dB of reduction gives fraction 0.8,
        // right on that line, and 24 dB sits on the floor.
        reductionY.push_back (layerY (l.gridBottom - curveHeight ((24.0f - point.gainReductionDb) / 30.0f) * l.gridH));
    }
    const auto from = (size_t)(first - context);

    juce::Graphics g (levelLayer.image);
    // The changed columns are cleared before the early return, so a range too short to draw still
    // erases its old pixels.
    levelLayer.clearFrom (g, clearColumn, history.lastSamplePosition);
    if (curveX.size() - from < 2)
        return;
    // This is curveHeight(0.8), the input curve's 0 dB height, which the reduction fill hangs
    // from.
    const auto y0dB = layerY (l.gridBottom - 0.776794f * l.gridH);
    const auto top = layerY (l.gridTop), bottom = layerY (l.gridBottom);

    traceMonotone (curveX, inputY, from);
    GraphPanelPolyline::trace (polyline, bottom, inputStroke, inputFill);
    traceMonotone (curveX, reductionY, from);
    GraphPanelPolyline::trace (polyline, y0dB, reductionStroke, reductionFill);

    // Both fills go in first, then the red stroke, then the cyan stroke on top. Widths are scaled
    // by the device scale because the layer is in device pixels.
    g.setGradientFill ({ Theme::cyan.withAlpha ((juce::uint8)0x1b), 0.0f, top,
                         Theme::cyan.withAlpha ((juce::uint8)0x06), 0.0f, bottom, false });
    g.fillPath (inputFill);
    g.setGradientFill ({ Theme::red.withAlpha ((juce::uint8)0x29), 0.0f, y0dB, Theme::red.withAlpha ((juce::uint8)0x0b),
                         0.0f, bottom, false });
    g.fillPath (reductionFill);
    g.setColour (Theme::red.withAlpha ((juce::uint8)0xe0));
    GraphPanelPolyline::stroke (g, reductionStroke, roundStroke (1.1f * d), strokeOutline);
    g.setColour (Theme::cyan.withAlpha ((juce::uint8)0xf5));
    GraphPanelPolyline::stroke (g, inputStroke, roundStroke (1.2f * d), strokeOutline);
}

void TarnwickAudioProcessorEditor::GraphPanel::drawKeyRange (const Layout& l, int first, int clearColumn)
{
    const auto d = l.deviceScale;
    const auto& points = history.levelPoints;
    const auto layerY = [&] (float panelY) { return keyLayer.yOf (d * panelY); };
    const auto baseline = l.gridBottom - 1.5f * l.s;
    // The band is 23 % of the grid, held between 20 and 38 units. At s = 1 and a grid of 169 that
    // gives 38.
    const auto band = std::clamp (0.23f * l.gridH, 20.0f * l.s, 38.0f * l.s);

    polyline.clear();
    for (int i = first; i < points.count; ++i)
    {
        const auto& point = points.fromOldest (i);
        // Key levels from −48 to 0 dB map onto 0..1, and points without a valid key sit on the
        // baseline. For example, −12 dB gives 0.75, squared to 0.5625 of the band, about 21 units
        // at s = 1.
        const auto v = point.keyValid ? std::clamp ((point.keyLevelDb + 48.0f) / 48.0f, 0.0f, 1.0f) : 0.0f;
        polyline.push_back ({ keyLayer.xOf (point.samplePosition), layerY (baseline - v * v * band) });
    }

    juce::Graphics g (keyLayer.image);
    keyLayer.clearFrom (g, clearColumn, history.lastSamplePosition);
    if (polyline.empty())
        return;
    // The straight ribbon needs no tangents, so drawing starts at first with no context. It reuses
    // the input-curve path scratch.
    GraphPanelPolyline::trace (polyline, layerY (baseline), inputStroke, inputFill);
    g.setGradientFill ({ Theme::amberBright.withAlpha ((juce::uint8)0x0d), 0.0f, layerY (baseline - band),
                         Theme::amberDeep.withAlpha ((juce::uint8)0x02), 0.0f, layerY (baseline), false });
    g.fillPath (inputFill);
    g.setColour (Theme::amberBright.withAlpha ((juce::uint8)0xcc));
    GraphPanelPolyline::stroke (g, inputStroke, roundStroke (l.s * d), strokeOutline);
}

void TarnwickAudioProcessorEditor::GraphPanel::traceMonotone (const std::vector<float>& xs,
                                                              const std::vector<float>& ys, size_t first)
{
    // Tangents are computed over every scratch point, including the context before first, so the
    // first drawn segment bends the same way as in a full redraw.
    calculateMonotoneTangents (xs, ys, curveTangents, tangentSlopes);
    polyline.clear();
    polyline.push_back ({ xs[first], ys[first] });
    for (auto i = first; i + 1 < xs.size(); ++i)
    {
        // Each segment is a cubic Hermite piece written as a Bézier, with control points a third
        // of the x gap in and tangent × gap/3 up. dx is floored above zero.
        const auto dx = std::max (xs[i + 1] - xs[i], 1.0e-6f) / 3.0f;
        const auto third = (xs[i + 1] - xs[i]) / 3.0f;
        GraphPanelPolyline::appendCubic (polyline, { xs[i] + third, ys[i] + curveTangents[i] * dx },
                                         { xs[i + 1] - third, ys[i + 1] - curveTangents[i + 1] * dx },
                                         { xs[i + 1], ys[i + 1] }, GraphPanelPolyline::flatness);
    }
}

bool TarnwickAudioProcessorEditor::GraphPanel::keyVisibleInWindow() const
{
    const auto now = history.lastSamplePosition;
    const auto start = windowStart (curveWindowSeconds);
    const auto& points = history.levelPoints;
    // Every held point is scanned from the oldest. The first one inside the window with a valid
    // key above −88 dB is enough.
    for (int i = 0; i < points.count; ++i)
    {
        const auto& point = points.fromOldest (i);
        if (point.samplePosition >= start && point.samplePosition <= now && point.keyValid &&
            point.keyLevelDb > keyVisibleAboveDb)
            return true;
    }
    return false;
}

void TarnwickAudioProcessorEditor::GraphPanel::drawReadoutAndButtons (juce::Graphics& g, const Layout& l)
{
    const auto s = l.s;
    if (meter.shownPeakReductionDb > 0.15f)
    {
        // The monospaced face has no down-pointing triangle, so the marker is drawn as a path.
        const auto readout = peakReadoutArea (l);
        // The triangle points downward, with its apex 2.4 units below the centre and its base 2.2
        // units above.
        const auto markerY = readout.getCentreY();
        juce::Path marker;
        marker.addTriangle (readout.getX(), markerY - 2.2f * s, readout.getX() + 5.4f * s, markerY - 2.2f * s,
                            readout.getX() + 2.7f * s, markerY + 2.4f * s);
        g.setColour (Theme::red.withAlpha ((juce::uint8)0xd1));
        g.fillPath (marker);
        g.setFont (makeMonoFont (9.0f * s, true, 0.0f));
        // The text is moved 10.8 units right so it clears the marker.
        g.drawText (formatOneDecimal (meter.shownPeakReductionDb) + " dB", readout.withTrimmedLeft (10.8f * s),
                    juce::Justification::centredLeft, false);
    }

    // Hover is read from the desktop at paint time.
    const auto mouse = mousePosition();

    struct ButtonLook
    {
        juce::Rectangle<float> area;
        bool on;
        juce::Colour fillOn, outlineOn, textOn;
        juce::String text;
    };
    const bool listenOn = parameterValue ("listen") >= 0.5f;
    const bool matchOn = parameterValue ("audition_match") >= 0.5f;
    // These use the hit areas this paint stored before calling here. When MATCH is on, it shows
    // the signed match gain in place of its name.
    const ButtonLook buttons[] = {
        { listenButtonArea, listenOn, Theme::red.withAlpha ((juce::uint8)0x2e),
          Theme::red.withAlpha ((juce::uint8)0xdb), Theme::red.withAlpha ((juce::uint8)0xf2), "LISTEN" },
        { matchButtonArea, matchOn, Theme::amberDeep.withAlpha ((juce::uint8)0xc2),
          Theme::amber.withAlpha ((juce::uint8)0xdb), Theme::amberBright.withAlpha ((juce::uint8)0xf5),
          matchOn ? formatSignedDecibels (meter.shownMatchGainDb, true) : juce::String ("MATCH") },
    };

    g.setFont (makeUIFont (7.0f * s, true, 0.06f));
    for (const auto& button : buttons)
    {
        const bool hovered = button.area.contains (mouse);
        // Hovering changes only an off button's outline and text alphas. A button that is on looks
        // the same whether hovered or not.
        g.setColour (button.on ? button.fillOn : Theme::deepFill.withAlpha ((juce::uint8)0xe6));
        g.fillRoundedRectangle (button.area, 3.5f * s);
        g.setColour (button.on ? button.outlineOn : Theme::softText.withAlpha ((juce::uint8) (hovered ? 0x94 : 0x57)));
        g.drawRoundedRectangle (button.area.reduced (0.5f * s), 3.5f * s, (button.on ? 1.05f : 0.85f) * s);
        g.setColour (button.on ? button.textOn : Theme::softText.withAlpha ((juce::uint8) (hovered ? 0xc7 : 0x94)));
        g.drawText (button.text, button.area, juce::Justification::centred, false);
    }
}

void TarnwickAudioProcessorEditor::GraphPanel::drawLegendEntry (juce::Graphics& g, const Layout& l, int index)
{
    const auto& entry = legendEntries()[(size_t)index];
    const auto s = l.s;
    const auto cy = l.iy + l.ih - l.legendH / 2.0f;
    const auto dotX = l.ix + 2.0f * s + entry.dotX * s;
    g.setColour (entry.dot.withAlpha ((juce::uint8)0xe0));
    g.fillEllipse (dotX, cy - 3.0f * s, 6.0f * s, 6.0f * s);
    g.setFont (makeUIFont (8.5f * s, false, 0.0f));
    g.setColour (Theme::softText.withAlpha ((juce::uint8)0xad));
    g.drawText (entry.text, juce::Rectangle<float> (dotX + 12.0f * s, cy - 7.0f * s, entry.width * s, 14.0f * s),
                juce::Justification::centredLeft, false);
}

void TarnwickAudioProcessorEditor::GraphPanel::calculateMonotoneTangents (const std::vector<float>& xs,
                                                                          const std::vector<float>& ys,
                                                                          std::vector<float>& tangents,
                                                                          std::vector<float>& slopes)
{
    const auto n = ys.size();
    tangents.assign (n, 0.0f);
    slopes.clear();
    if (n < 2 || xs.size() != n)
        return;

    for (size_t i = 0; i + 1 < n; ++i)
        slopes.push_back ((ys[i + 1] - ys[i]) / std::max (xs[i + 1] - xs[i], 1.0e-6f));

    tangents[0] = slopes[0];
    // The two end tangents take their one-sided slopes.
    tangents[n - 1] = slopes[n - 2];
    for (size_t i = 1; i + 1 < n; ++i)
    {
        const auto before = slopes[i - 1];
        const auto after = slopes[i];
        // Inner tangents are the harmonic mean of the two neighbouring slopes, and zero at a peak,
        // a trough or a flat neighbour. For example, slopes 1 and 3 give 2·3/4 = 1.5.
        tangents[i] = before * after <= 0.0f ? 0.0f : 2.0f * before * after / (before + after);
    }

    // Limiting the tangents to a circle of radius 3 in slope units keeps each piece monotone.
    for (size_t i = 0; i + 1 < n; ++i)
    {
        const auto slope = slopes[i];
        // A flat segment gets flat tangents at both ends, so it stays flat.
        if (std::abs (slope) <= 1.0e-9f)
        {
            tangents[i] = 0.0f;
            tangents[i + 1] = 0.0f;
            continue;
        }
        auto a = tangents[i] / slope;
        auto b = tangents[i + 1] / slope;
        // A tangent that points against its segment's slope is set to zero.
        if (a < 0.0f)
        {
            tangents[i] = 0.0f;
            a = 0.0f;
        }
        if (b < 0.0f)
        {
            tangents[i + 1] = 0.0f;
            b = 0.0f;
        }
        const auto r = std::sqrt (a * a + b * b);
        if (r > 3.0f)
        {
            // Both ratios are scaled back onto the circle. For example, a = b = 3 gives r ≈ 4.24,
            // and each tangent becomes about 2.12 × slope.
            tangents[i] = a * 3.0f / r * slope;
            tangents[i + 1] = b * 3.0f / r * slope;
        }
    }
}

float TarnwickAudioProcessorEditor::GraphPanel::parameterValue (const char* parameterID) const
{
    // This reads the raw, plain value, such as dB for output_trim or a 0/1 switch, and falls back
    // to 0 for an unknown ID.
    if (auto* raw = processor.parameters.getRawParameterValue (parameterID))
        return raw->load();
    return 0.0f;
}
