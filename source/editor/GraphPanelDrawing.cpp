/*
 * Paints the graph panel from a layout that scales a design 270 units tall to the component's
 * height. The backdrop is drawn first, then the level curves, phrase history, output meter, trim
 * handle, readout, buttons and key legend. The curves cover an 8-second window of the history's
 * level points. Each curve is smoothed with monotone cubic tangents, flattened at a tolerance set
 * by the device scale, and given a fill down to a baseline. The member scratch buffers (curveX,
 * the Y and tangent vectors, the paths) are refilled on every paint. drawKeyRibbon reads curveX by
 * index, so it must run after drawLevelCurves has filled curveX from the same window.
 */
#include "editor/GraphPanel.h"
#include "editor/GraphPanelLayout.h"
#include "editor/GraphPanelPolyline.h"
#include "editor/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
// drawLevelCurves, keyVisibleInWindow and drawKeyRibbon each derive the same window start from
// this, so all three pick the same points.
constexpr float curveWindowSeconds = 8.0f;
// Key levels must be above this for the key ribbon and its legend entry to show.
constexpr float keyVisibleAboveDb = -88.0f;

const juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// Curve height over the -24..+6 dB scale, slightly lifted off the floor so silence stays visible.
float curveHeight (float fraction)
{
    // Negative fractions sit on a floor of 0.06, and fractions above 1 are clamped. For example, 0
    // gives 0.06, 1 gives 0.96, and 0.5 gives about 0.49 × 0.9 + 0.06 ≈ 0.50.
    if (fraction < 0.0f)
        return 0.06f;
    return std::pow (std::min (fraction, 1.0f), 1.02f) * 0.9f + 0.06f;
}
} // namespace

TarnwickAudioProcessorEditor::GraphPanel::Layout TarnwickAudioProcessorEditor::GraphPanel::computeLayout() const
{
    Layout l;
    const auto width = (float)getWidth();
    const auto height = (float)getHeight();
    // Every length below is a design unit times s; a component 540 pixels tall gives s = 2.
    l.s = height / 270.0f;
    const auto s = l.s;
    l.margin = 0.5f * s;
    l.panel = { l.margin, l.margin, width - 2.0f * l.margin, height - 2.0f * l.margin };
    const auto inner = l.panel.reduced (6.0f * s);
    l.ix = inner.getX();
    l.iy = inner.getY();
    // The inner area is the panel less 6s on each side, floored at zero, so a tiny component gives
    // empty areas rather than negative ones.
    l.iw = std::max (0.0f, l.panel.getWidth() - 12.0f * s);
    l.ih = std::max (0.0f, l.panel.getHeight() - 12.0f * s);

    // Each band takes at most what is left, top to bottom. With s = 1 and height 270: ih = 257,
    // titleH = 15, legendH = 15, areaH2 = 227, phraseH = 56, gridH = 169. The plot leaves 48s on
    // the right.
    l.titleH = std::min (l.ih, 15.0f * s);
    l.plotW = l.iw - std::min (l.iw, 48.0f * s);
    l.right = l.ix + l.plotW;
    const auto areaH = l.ih - l.titleH;
    l.legendH = std::min (areaH, 15.0f * s);
    l.areaH2 = areaH - l.legendH;
    l.phraseH = std::min (l.areaH2, 56.0f * s);
    l.gridTop = l.iy + l.titleH;
    l.gridH = std::max (l.areaH2 - l.phraseH - 2.0f * s, 0.0f);
    l.gridBottom = l.gridTop + l.gridH;
    const auto phraseTop = l.gridTop + l.areaH2 - l.phraseH;
    l.phraseBox = { l.ix, phraseTop + s, l.plotW, l.phraseH - s };

    // Meter areas set by the editor are used once they are non-empty; until then fixed design
    // rectangles scaled by s stand in.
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
    // The listen button shares the match button's row and size, 149s in from the panel's left
    // edge.
    l.listen = { l.margin + 149.0f * s, l.match.getY(), l.match.getWidth(), l.match.getHeight() };
    return l;
}

juce::Rectangle<int> TarnwickAudioProcessorEditor::GraphPanel::telemetryArea() const
{
    const auto l = computeLayout();
    // Room for the strokes' round caps and antialiased edges around the plot.
    const auto pad = 2.0f * l.s;
    // The rectangle runs from x 0 to just past the plot and from above the grid to the bottom of
    // the component. Rounding it outward covers partly touched pixels.
    const auto top = l.gridTop - pad;
    return juce::Rectangle<float> (0.0f, top, l.right + pad, (float)getHeight() - top).getSmallestIntegerContainer();
}

void TarnwickAudioProcessorEditor::GraphPanel::paint (juce::Graphics& g)
{
    auto layout = computeLayout();
    // The 0.01 floor keeps traceCurve's tolerances, which are divided by this, finite.
    layout.deviceScale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 0.01f);
    drawBackdrop (g, layout);
    if (! meter.bypassed && ! history.levelPoints.empty())
        drawLevelCurves (g, layout);
    if (layout.plotW > 0.0f)
        drawPhraseHistory (g, layout.phraseBox);
    drawOutputMeter (g, layout);
    drawTrimHandle (g, layout);
    if (trackHovered || draggingHandle)
        drawTrimBubble (g, layout);
    drawReadoutAndButtons (g, layout);
    if (keyVisibleInWindow())
        drawLegendEntry (g, layout, 2);
}

void TarnwickAudioProcessorEditor::GraphPanel::drawLevelCurves (juce::Graphics& g, const Layout& l)
{
    const auto now = history.lastSamplePosition;
    const auto rate = history.sampleRate;
    // The window start saturates at 0, because unsigned subtraction would wrap while fewer samples
    // than the window have passed.
    const auto span = (std::uint64_t)std::llround (curveWindowSeconds * rate);
    const auto start = now > span ? now - span : 0;

    curveX.clear();
    inputY.clear();
    reductionY.clear();
    const auto& points = history.levelPoints;
    for (int i = 0; i < points.count; ++i)
    {
        const auto& point = points.fromOldest (i);
        if (point.samplePosition < start || point.samplePosition > now)
            continue;
        // Example: at 48 kHz the window is 384000 samples, so a point 96000 samples old has age
        // 0.25 and lands a quarter of plotW left of the right edge.
        const auto age = (float)((double)(now - point.samplePosition) / (curveWindowSeconds * rate));
        curveX.push_back (l.right - std::min (age, 1.0f) * l.plotW);
        // Input maps -24 dB to fraction 0 and +6 dB to 1. Reduction maps 0 dB to 0.8 and 24 dB to
        // 0, so the red curve falls from the 0 dB line as reduction grows.
        inputY.push_back (l.gridBottom - curveHeight ((point.inputLevelDb + 24.0f) / 30.0f) * l.gridH);
        reductionY.push_back (l.gridBottom - curveHeight ((24.0f - point.gainReductionDb) / 30.0f) * l.gridH);
    }

    // This comes before the two-point check, so the ribbon still shows with a single point in the
    // window.
    if (keyVisibleInWindow())
        drawKeyRibbon (g, l);
    if (points.count < 2 || curveX.size() < 2)
        return;

    calculateMonotoneTangents (curveX, inputY, inputTangents, tangentSlopes);
    calculateMonotoneTangents (curveX, reductionY, reductionTangents, tangentSlopes);
    curveSegments.clear();
    for (size_t i = 0; i + 1 < curveX.size(); ++i)
    {
        // Bezier controls sit a third of the way along each segment, so a Hermite tangent t moves
        // a control by t·dx. The floor stops coincident x values from collapsing the controls.
        const auto dx = std::max (curveX[i + 1] - curveX[i], 1.0e-6f) / 3.0f;
        curveSegments.push_back ({ curveX[i], curveX[i + 1], inputY[i], inputY[i + 1],
                                   inputY[i] + inputTangents[i] * dx, inputY[i + 1] - inputTangents[i + 1] * dx,
                                   reductionY[i], reductionY[i + 1], reductionY[i] + reductionTangents[i] * dx,
                                   reductionY[i + 1] - reductionTangents[i + 1] * dx });
    }

    // 0.776794 equals curveHeight (24/30), since 0.8^1.02 × 0.9 + 0.06 ≈ 0.7768. That is where the
    // reduction curve sits at 0 dB reduction, and its fill closes to this line.
    const auto y0dB = l.gridBottom - 0.776794f * l.gridH;
    const auto firstX = curveX.front();
    inputStroke.clear();
    reductionStroke.clear();
    inputStroke.startNewSubPath (firstX, inputY.front());
    reductionStroke.startNewSubPath (firstX, reductionY.front());
    for (const auto& seg : curveSegments)
    {
        const auto dx = (seg.x1 - seg.x0) / 3.0f;
        inputStroke.cubicTo (seg.x0 + dx, seg.inputC0, seg.x1 - dx, seg.inputC1, seg.x1, seg.inputY1);
        reductionStroke.cubicTo (seg.x0 + dx, seg.reductionC0, seg.x1 - dx, seg.reductionC1, seg.x1, seg.reductionY1);
    }
    // The tolerances are divided by the device scale, so at scale 2 they halve in logical units
    // and stay the same size in device pixels.
    traceCurve (inputStroke, l.gridBottom, inputFill, l.deviceScale);
    traceCurve (reductionStroke, y0dB, reductionFill, l.deviceScale);

    const auto xc = l.ix + l.plotW / 2.0f;
    // Fills go first so the strokes lie over them, and the input stroke is drawn last, over the
    // reduction stroke.
    g.setGradientFill ({ Theme::cyan.withAlpha ((juce::uint8)0x1b), xc, l.gridTop,
                         Theme::cyan.withAlpha ((juce::uint8)0x06), xc, l.gridBottom, false });
    g.fillPath (inputFill);
    g.setGradientFill ({ Theme::red.withAlpha ((juce::uint8)0x29), xc, y0dB, Theme::red.withAlpha ((juce::uint8)0x0b),
                         xc, l.gridBottom, false });
    g.fillPath (reductionFill);
    g.setColour (Theme::red.withAlpha ((juce::uint8)0xe0));
    GraphPanelPolyline::stroke (g, reductionStroke, roundStroke (1.1f), strokeOutline);
    g.setColour (Theme::cyan.withAlpha ((juce::uint8)0xf5));
    GraphPanelPolyline::stroke (g, inputStroke, roundStroke (1.2f), strokeOutline);
}

void TarnwickAudioProcessorEditor::GraphPanel::traceCurve (juce::Path& curve, float baseY, juce::Path& fill,
                                                           float deviceScale)
{
    GraphPanelPolyline::flatten (curve, GraphPanelPolyline::rendererFlatness / deviceScale,
                                 GraphPanelPolyline::dropTolerance / deviceScale, polyline);
    GraphPanelPolyline::trace (polyline, baseY, curve, fill);
}

bool TarnwickAudioProcessorEditor::GraphPanel::keyVisibleInWindow() const
{
    const auto now = history.lastSamplePosition;
    const auto span = (std::uint64_t)std::llround (curveWindowSeconds * history.sampleRate);
    const auto start = now > span ? now - span : 0;
    const auto& points = history.levelPoints;
    // The scan stops at the first in-window point with a valid key above the threshold.
    for (int i = 0; i < points.count; ++i)
    {
        const auto& point = points.fromOldest (i);
        if (point.samplePosition >= start && point.samplePosition <= now && point.keyValid &&
            point.keyLevelDb > keyVisibleAboveDb)
            return true;
    }
    return false;
}

void TarnwickAudioProcessorEditor::GraphPanel::drawKeyRibbon (juce::Graphics& g, const Layout& l)
{
    const auto now = history.lastSamplePosition;
    const auto span = (std::uint64_t)std::llround (curveWindowSeconds * history.sampleRate);
    const auto start = now > span ? now - span : 0;
    // The ribbon rests 1.5s above the grid floor. Its height is clamped: with s = 1 and gridH 169,
    // 0.23 × 169 ≈ 38.9 becomes 38.
    const auto baseline = l.gridBottom - 1.5f * l.s;
    const auto band = std::clamp (0.23f * l.gridH, 20.0f * l.s, 38.0f * l.s);

    keyStroke.clear();
    size_t index = 0;
    const auto& points = history.levelPoints;
    for (int i = 0; i < points.count; ++i)
    {
        const auto& point = points.fromOldest (i);
        if (point.samplePosition < start || point.samplePosition > now)
            continue;
        // -48 dB maps to 0 and 0 dB to 1, and the value is squared, so -24 dB rises only a quarter
        // of the band. Invalid points still add a vertex at the baseline, which keeps index in
        // step with curveX.
        const auto v = point.keyValid ? std::clamp ((point.keyLevelDb + 48.0f) / 48.0f, 0.0f, 1.0f) : 0.0f;
        const auto x = curveX[index++];
        const auto y = baseline - v * v * band;
        if (keyStroke.isEmpty())
            keyStroke.startNewSubPath (x, y);
        else
            keyStroke.lineTo (x, y);
    }
    traceCurve (keyStroke, baseline, keyFill, l.deviceScale);

    const auto xc = l.ix + l.plotW / 2.0f;
    g.setGradientFill ({ Theme::amberBright.withAlpha ((juce::uint8)0x0d), xc, baseline - band,
                         Theme::amberDeep.withAlpha ((juce::uint8)0x02), xc, baseline, false });
    g.fillPath (keyFill);
    g.setColour (Theme::amberBright.withAlpha ((juce::uint8)0xcc));
    GraphPanelPolyline::stroke (g, keyStroke, roundStroke (l.s), strokeOutline);
}

void TarnwickAudioProcessorEditor::GraphPanel::drawReadoutAndButtons (juce::Graphics& g, const Layout& l)
{
    const auto s = l.s;
    // Peak reduction is shown only above 0.15 dB.
    if (meter.shownPeakReductionDb > 0.15f)
    {
        // The monospaced face has no down-pointing triangle, so the marker is drawn as a path.
        const juce::Rectangle<float> readout { l.margin + 88.0f * s, l.iy, 60.0f * s, l.titleH };
        const auto markerY = readout.getCentreY();
        juce::Path marker;
        marker.addTriangle (readout.getX(), markerY - 2.2f * s, readout.getX() + 5.4f * s, markerY - 2.2f * s,
                            readout.getX() + 2.7f * s, markerY + 2.4f * s);
        g.setColour (Theme::red.withAlpha ((juce::uint8)0xd1));
        g.fillPath (marker);
        g.setFont (makeMonoFont (9.0f * s, true, 0.0f));
        g.drawText (formatOneDecimal (meter.shownPeakReductionDb) + " dB", readout.withTrimmedLeft (10.8f * s),
                    juce::Justification::centredLeft, false);
    }

    // The areas are stored on each paint, so they follow the latest layout.
    matchButtonArea = l.match;
    listenButtonArea = l.listen;

    // Hover is read from the desktop at paint time; a panel that is not on screen has no mouse over it.
    juce::Point<float> mouse { -1.0e6f, -1.0e6f };
    if (auto* top = getTopLevelComponent(); top != nullptr && top->isOnDesktop())
    {
        const auto local =
            getLocalPoint (nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition());
        mouse = { std::round (local.x), std::round (local.y) };
    }

    struct ButtonLook
    {
        juce::Rectangle<float> area;
        bool on;
        juce::Colour fillOn, outlineOn, textOn;
        juce::String text;
    };
    // A value of 0.5 or more counts as on; a parameter that is not found reads 0 and so shows off.
    const bool listenOn = parameterValue ("listen") >= 0.5f;
    const bool matchOn = parameterValue ("audition_match") >= 0.5f;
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
    struct Entry
    {
        juce::Colour dot;
        float dotX, width;
        const char* text;
    };
    static const Entry entries[] = { { Theme::cyan, 0.0f, 28.0f, "IN" },
                                     { Theme::red, 42.0f, 28.0f, "GR" },
                                     { Theme::amberBright, 84.0f, 34.0f, "EXT" } };
    // index is not checked and must be 0, 1 or 2.
    const auto& entry = entries[index];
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
    // tangents is always resized to n and zeroed, even on an early return; slopes ends with n − 1
    // entries.
    tangents.assign (n, 0.0f);
    slopes.clear();
    if (n < 2 || xs.size() != n)
        return;

    for (size_t i = 0; i + 1 < n; ++i)
        slopes.push_back ((ys[i + 1] - ys[i]) / std::max (xs[i + 1] - xs[i], 1.0e-6f));

    tangents[0] = slopes[0];
    tangents[n - 1] = slopes[n - 2];
    for (size_t i = 1; i + 1 < n; ++i)
    {
        const auto before = slopes[i - 1];
        const auto after = slopes[i];
        // An interior tangent is the harmonic mean of the neighbouring slopes, or 0 where they
        // change sign or one is flat, so the curve neither overshoots nor leaves a local extremum.
        // For example, slopes 1 and 3 give 2 × 3 / 4 = 1.5.
        tangents[i] = before * after <= 0.0f ? 0.0f : 2.0f * before * after / (before + after);
    }

    // Limiting the tangents to a circle of radius 3 in slope units keeps each piece monotone.
    for (size_t i = 0; i + 1 < n; ++i)
    {
        const auto slope = slopes[i];
        // A flat segment pins both end tangents to zero so the piece stays level. Segments are
        // handled in order, and the later tangent may be changed again as the next segment's
        // first.
        if (std::abs (slope) <= 1.0e-9f)
        {
            tangents[i] = 0.0f;
            tangents[i + 1] = 0.0f;
            continue;
        }
        // Tangents pointing against the slope are zeroed. Example: slope 1 with tangents 3 and 3
        // gives r ≈ 4.24, and both are scaled to about 2.12.
        auto a = tangents[i] / slope;
        auto b = tangents[i + 1] / slope;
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
            tangents[i] = a * 3.0f / r * slope;
            tangents[i + 1] = b * 3.0f / r * slope;
        }
    }
}

float TarnwickAudioProcessorEditor::GraphPanel::parameterValue (const char* parameterID) const
{
    // An unknown parameter ID reads as 0.
    if (auto* raw = processor.parameters.getRawParameterValue (parameterID))
        return raw->load();
    return 0.0f;
}
