#include "editor/GraphPanel.h"
#include "editor/GraphPanelLayout.h"
#include "editor/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float curveWindowSeconds = 8.0f;
constexpr float keyVisibleAboveDb = -88.0f;

const juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// Curve height over the -24..+6 dB scale, slightly lifted off the floor so silence stays visible.
float curveHeight (float fraction)
{
    if (fraction < 0.0f)
        return 0.06f;
    return std::pow (std::min (fraction, 1.0f), 1.02f) * 0.9f + 0.06f;
}

juce::String signedDecibels (float value, bool plusAtZero)
{
    const bool plus = plusAtZero ? value >= 0.0f : value > 0.05f;
    return (plus ? "+" : "") + juce::String (value, 1) + " dB";
}
} // namespace

TarnwickAudioProcessorEditor::GraphPanel::Layout TarnwickAudioProcessorEditor::GraphPanel::computeLayout() const
{
    Layout l;
    const auto width = (float)getWidth();
    const auto height = (float)getHeight();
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
    l.plotW = l.iw - std::min (l.iw, 48.0f * s);
    l.right = l.ix + l.plotW;
    const auto areaH = l.ih - l.titleH;
    l.legendH = std::min (areaH, 15.0f * s);
    l.areaH2 = areaH - l.legendH;
    l.phraseH = std::min (l.areaH2, 56.0f * s);
    l.gridTop = l.iy + l.titleH;
    l.gridH = std::max (l.areaH2 - l.phraseH - 2.0f * s, 0.0f);
    l.gridBottom = l.gridTop + l.gridH;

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
    l.listen = { l.margin + 149.0f * s, l.match.getY(), l.match.getWidth(), l.match.getHeight() };
    return l;
}

void TarnwickAudioProcessorEditor::GraphPanel::paint (juce::Graphics& g)
{
    const auto layout = computeLayout();
    drawFrame (g, layout.panel);
    drawGrid (g, layout);
    if (! meter.bypassed && ! history.levelPoints.empty())
        drawLevelCurves (g, layout);
    if (layout.plotW > 0.0f)
    {
        const auto phraseTop = layout.gridTop + layout.areaH2 - layout.phraseH;
        drawPhraseHistory (g, { layout.ix, phraseTop + layout.s, layout.plotW, layout.phraseH - layout.s });
    }
    drawOutputMeter (g, layout);
    drawTrimHandle (g, layout);
    if (trackHovered || draggingHandle)
        drawTrimBubble (g, layout);
    g.setColour (Theme::softText.withAlpha ((juce::uint8)0xb2));
    g.setFont (makeUIFont (8.0f * layout.u, true, 0.05f));
    g.drawText ("OUT", layout.outLabel, juce::Justification::centred, false);
    drawReadoutAndButtons (g, layout);
    drawLegend (g, layout);
}

void TarnwickAudioProcessorEditor::GraphPanel::drawFrame (juce::Graphics& g, juce::Rectangle<float> p)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x09));
    g.fillRoundedRectangle (p.getX() - 1.0f, p.getY() + 3.0f, p.getWidth() + 2.0f, p.getHeight(), 9.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x1a));
    g.fillRoundedRectangle (p.getX() + 1.0f, p.getY() + 2.5f, p.getWidth() - 2.0f, p.getHeight() - 2.0f, 7.0f);

    g.setGradientFill ({ Theme::panelSoft.withAlpha ((juce::uint8)0xfa), p.getTopLeft(),
                         Theme::panel.withAlpha ((juce::uint8)0xfa), p.getBottomRight(), false });
    g.fillRoundedRectangle (p, 7.0f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x26));
    g.drawRoundedRectangle (p.getX() + 1.0f, p.getY() + 1.0f, p.getWidth() - 2.0f,
                            std::max (0.55f * p.getHeight() - 2.0f, 0.0f), 6.0f, 0.75f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x06));
    g.drawRoundedRectangle (p.getX() + 1.0f, p.getY() + 1.0f + 0.48f * p.getHeight(), p.getWidth() - 2.0f,
                            std::max (0.52f * p.getHeight() - 2.0f, 0.0f), 6.0f, 0.65f);
    g.setColour (Theme::panelBorder.withAlpha ((juce::uint8)0xf2));
    g.drawRoundedRectangle (p, 7.0f, 1.0f);
}

void TarnwickAudioProcessorEditor::GraphPanel::drawGrid (juce::Graphics& g, const Layout& l)
{
    g.setColour (Theme::grid.withAlpha ((juce::uint8)0x33));
    for (int i = 0; i <= 10; ++i)
    {
        const auto x = l.ix + l.plotW * (float)i / 10.0f;
        g.drawLine (x, l.gridTop, x, l.gridBottom, 0.65f);
    }
    for (int i = 0; i <= 5; ++i)
    {
        const auto y = l.gridTop + l.gridH * (float)i / 5.0f;
        g.drawLine (l.ix, y, l.right, y, 0.65f);
    }
}

void TarnwickAudioProcessorEditor::GraphPanel::drawLevelCurves (juce::Graphics& g, const Layout& l)
{
    const auto now = history.lastSamplePosition;
    const auto rate = history.sampleRate;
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
        const auto age = (float)((double)(now - point.samplePosition) / (curveWindowSeconds * rate));
        curveX.push_back (l.right - std::min (age, 1.0f) * l.plotW);
        inputY.push_back (l.gridBottom - curveHeight ((point.inputLevelDb + 24.0f) / 30.0f) * l.gridH);
        reductionY.push_back (l.gridBottom - curveHeight ((24.0f - point.gainReductionDb) / 30.0f) * l.gridH);
    }

    if (keyVisibleInWindow())
        drawKeyRibbon (g, l);
    if (points.count < 2 || curveX.size() < 2)
        return;

    calculateMonotoneTangents (curveX, inputY, inputTangents, tangentSlopes);
    calculateMonotoneTangents (curveX, reductionY, reductionTangents, tangentSlopes);
    curveSegments.clear();
    for (size_t i = 0; i + 1 < curveX.size(); ++i)
    {
        const auto dx = std::max (curveX[i + 1] - curveX[i], 1.0e-6f) / 3.0f;
        curveSegments.push_back ({ curveX[i], curveX[i + 1], inputY[i], inputY[i + 1],
                                   inputY[i] + inputTangents[i] * dx, inputY[i + 1] - inputTangents[i + 1] * dx,
                                   reductionY[i], reductionY[i + 1], reductionY[i] + reductionTangents[i] * dx,
                                   reductionY[i + 1] - reductionTangents[i + 1] * dx });
    }

    const auto y0dB = l.gridBottom - 0.776794f * l.gridH;
    const auto firstX = curveX.front();
    const auto lastX = curveX.back();
    inputStroke.clear();
    reductionStroke.clear();
    inputFill.clear();
    reductionFill.clear();
    inputStroke.startNewSubPath (firstX, inputY.front());
    reductionStroke.startNewSubPath (firstX, reductionY.front());
    inputFill.startNewSubPath (firstX, l.gridBottom);
    inputFill.lineTo (firstX, inputY.front());
    reductionFill.startNewSubPath (firstX, y0dB);
    reductionFill.lineTo (firstX, reductionY.front());
    for (const auto& seg : curveSegments)
    {
        const auto dx = (seg.x1 - seg.x0) / 3.0f;
        inputStroke.cubicTo (seg.x0 + dx, seg.inputC0, seg.x1 - dx, seg.inputC1, seg.x1, seg.inputY1);
        inputFill.cubicTo (seg.x0 + dx, seg.inputC0, seg.x1 - dx, seg.inputC1, seg.x1, seg.inputY1);
        reductionStroke.cubicTo (seg.x0 + dx, seg.reductionC0, seg.x1 - dx, seg.reductionC1, seg.x1, seg.reductionY1);
        reductionFill.cubicTo (seg.x0 + dx, seg.reductionC0, seg.x1 - dx, seg.reductionC1, seg.x1, seg.reductionY1);
    }
    inputFill.lineTo (lastX, l.gridBottom);
    inputFill.closeSubPath();
    reductionFill.lineTo (lastX, y0dB);
    reductionFill.closeSubPath();

    const auto xc = l.ix + l.plotW / 2.0f;
    g.setGradientFill ({ Theme::cyan.withAlpha ((juce::uint8)0x1b), xc, l.gridTop,
                         Theme::cyan.withAlpha ((juce::uint8)0x06), xc, l.gridBottom, false });
    g.fillPath (inputFill);
    g.setGradientFill ({ Theme::red.withAlpha ((juce::uint8)0x29), xc, y0dB, Theme::red.withAlpha ((juce::uint8)0x0b),
                         xc, l.gridBottom, false });
    g.fillPath (reductionFill);
    g.setColour (Theme::red.withAlpha ((juce::uint8)0xe0));
    g.strokePath (reductionStroke, roundStroke (1.1f));
    g.setColour (Theme::cyan.withAlpha ((juce::uint8)0xf5));
    g.strokePath (inputStroke, roundStroke (1.2f));
}

bool TarnwickAudioProcessorEditor::GraphPanel::keyVisibleInWindow() const
{
    const auto now = history.lastSamplePosition;
    const auto span = (std::uint64_t)std::llround (curveWindowSeconds * history.sampleRate);
    const auto start = now > span ? now - span : 0;
    const auto& points = history.levelPoints;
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
    const auto baseline = l.gridBottom - 1.5f * l.s;
    const auto band = std::clamp (0.23f * l.gridH, 20.0f * l.s, 38.0f * l.s);

    keyStroke.clear();
    keyFill.clear();
    size_t index = 0;
    const auto& points = history.levelPoints;
    for (int i = 0; i < points.count; ++i)
    {
        const auto& point = points.fromOldest (i);
        if (point.samplePosition < start || point.samplePosition > now)
            continue;
        const auto v = point.keyValid ? std::clamp ((point.keyLevelDb + 48.0f) / 48.0f, 0.0f, 1.0f) : 0.0f;
        const auto x = curveX[index++];
        const auto y = baseline - v * v * band;
        if (keyStroke.isEmpty())
        {
            keyStroke.startNewSubPath (x, y);
            keyFill.startNewSubPath (x, baseline);
        }
        else
            keyStroke.lineTo (x, y);
        keyFill.lineTo (x, y);
    }
    keyFill.lineTo (curveX.back(), baseline);
    keyFill.closeSubPath();

    const auto xc = l.ix + l.plotW / 2.0f;
    g.setGradientFill ({ Theme::amberBright.withAlpha ((juce::uint8)0x0d), xc, baseline - band,
                         Theme::amberDeep.withAlpha ((juce::uint8)0x02), xc, baseline, false });
    g.fillPath (keyFill);
    g.setColour (Theme::amberBright.withAlpha ((juce::uint8)0xcc));
    g.strokePath (keyStroke, roundStroke (l.s));
}

void TarnwickAudioProcessorEditor::GraphPanel::drawReadoutAndButtons (juce::Graphics& g, const Layout& l)
{
    const auto s = l.s;
    g.setFont (makeUIFont (8.9f * s, false, 0.03f));
    g.setColour (Theme::softText.withAlpha ((juce::uint8)0xd1));
    g.drawText ("PEAK REDUCTION",
                juce::Rectangle<float> (l.ix + 2.0f * s, l.iy, std::min (std::max (l.iw - 2.0f * s, 0.0f), 93.0f * s),
                                        l.titleH),
                juce::Justification::centredLeft, false);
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
        g.drawText (juce::String (meter.shownPeakReductionDb, 1) + " dB", readout.withTrimmedLeft (10.8f * s),
                    juce::Justification::centredLeft, false);
    }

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
    const bool listenOn = parameterValue ("listen") >= 0.5f;
    const bool matchOn = parameterValue ("audition_match") >= 0.5f;
    const ButtonLook buttons[] = {
        { listenButtonArea, listenOn, Theme::red.withAlpha ((juce::uint8)0x2e),
          Theme::red.withAlpha ((juce::uint8)0xdb), Theme::red.withAlpha ((juce::uint8)0xf2), "LISTEN" },
        { matchButtonArea, matchOn, Theme::amberDeep.withAlpha ((juce::uint8)0xc2),
          Theme::amber.withAlpha ((juce::uint8)0xdb), Theme::amberBright.withAlpha ((juce::uint8)0xf5),
          matchOn ? signedDecibels (meter.shownMatchGainDb, true) : juce::String ("MATCH") },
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

void TarnwickAudioProcessorEditor::GraphPanel::drawLegend (juce::Graphics& g, const Layout& l)
{
    const auto s = l.s;
    const auto cy = l.iy + l.ih - l.legendH / 2.0f;
    const auto x0 = l.ix + 2.0f * s;
    g.setFont (makeUIFont (8.5f * s, false, 0.0f));

    const auto entry = [&] (juce::Colour dot, float dotX, const char* text, float width)
    {
        g.setColour (dot.withAlpha ((juce::uint8)0xe0));
        g.fillEllipse (dotX, cy - 3.0f * s, 6.0f * s, 6.0f * s);
        g.setColour (Theme::softText.withAlpha ((juce::uint8)0xad));
        g.drawText (text, juce::Rectangle<float> (dotX + 12.0f * s, cy - 7.0f * s, width, 14.0f * s),
                    juce::Justification::centredLeft, false);
    };
    entry (Theme::cyan, x0, "IN", 28.0f * s);
    entry (Theme::red, x0 + 42.0f * s, "GR", 28.0f * s);
    if (keyVisibleInWindow())
        entry (Theme::amberBright, x0 + 84.0f * s, "EXT", 34.0f * s);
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
    tangents[n - 1] = slopes[n - 2];
    for (size_t i = 1; i + 1 < n; ++i)
    {
        const auto before = slopes[i - 1];
        const auto after = slopes[i];
        tangents[i] = before * after <= 0.0f ? 0.0f : 2.0f * before * after / (before + after);
    }

    // Limiting the tangents to a circle of radius 3 in slope units keeps each piece monotone.
    for (size_t i = 0; i + 1 < n; ++i)
    {
        const auto slope = slopes[i];
        if (std::abs (slope) <= 1.0e-9f)
        {
            tangents[i] = 0.0f;
            tangents[i + 1] = 0.0f;
            continue;
        }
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
    if (auto* raw = processor.parameters.getRawParameterValue (parameterID))
        return raw->load();
    return 0.0f;
}
