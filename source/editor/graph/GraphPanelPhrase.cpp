/*
 * Draws the 30-second phrase history below the level graph: a fixed backdrop with title, reduction
 * scale and time marks, and a scrolling layer of bars plus a gain-reduction curve built from the
 * history's phrase columns. Columns are merged into bars by bins of 1/15 s of samples; a bar spans
 * the waveform's extremes, takes its colour from loudness-weighted centroid and brightness, and
 * brightens at its edges with transients. updatePhraseLayer compares the ring's push and clear
 * counts and the position with phraseProgress to choose between a rebuild and a partial redraw.
 */
#include "editor/Theme.h"
#include "editor/graph/GraphPanel.h"
#include "editor/graph/GraphPanelLayout.h"
#include "editor/graph/GraphPanelPolyline.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr double phraseWindowSeconds = 30.0;
const juce::Colour highlightColour { 0xfff5ffff };

// Spectral position to colour: deep blue for low-heavy material through cyan to near white for bright.
juce::Colour colourRamp (float position)
{
    struct Stop
    {
        float at;
        juce::uint32 argb;
    };
    static constexpr std::array<Stop, 5> stops { { { 0.0f, 0xff102c76 },
                                                   { 0.28f, 0xff0878c8 },
                                                   { 0.6f, 0xff10cce7 },
                                                   { 0.84f, 0xffa9f2fa },
                                                   { 1.0f, 0xffd8fbff } } };
    // Positions are clamped to 0..1 and blended linearly between the two stops around them: 0.44
    // lies halfway from 0.28 to 0.6, so t = 0.5.
    const auto a = std::clamp (position, 0.0f, 1.0f);
    for (size_t i = 1; i < stops.size(); ++i)
        if (a <= stops[i].at)
        {
            const auto t = (a - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
            return juce::Colour (stops[i - 1].argb).interpolatedWith (juce::Colour (stops[i].argb), t);
        }
    return juce::Colour (stops.back().argb);
}

juce::Colour withAlphaFraction (juce::Colour colour, float alpha)
{
    return colour.withAlpha (std::clamp (alpha, 0.0f, 1.0f));
}

// Where the phrase box puts its title, its history area, its scale labels and its time labels.
struct PhraseGeometry
{
    juce::Rectangle<float> content, area;
    float titleH = 0.0f, labelW = 0.0f, tickY = 0.0f, tickH = 0.0f;

    // The title takes up to 9 units at the top, time labels up to 8 at the bottom and scale labels
    // up to 20 on the right, each capped by the space left; for s = 1 and a 300 x 60 box the
    // history area is 273 x 37, starting 10 units below the content's top.
    static PhraseGeometry of (juce::Rectangle<float> box, float s)
    {
        PhraseGeometry p;
        p.content = box.reduced (3.0f * s, 2.0f * s);
        const auto cx = p.content.getX(), cy = p.content.getY();
        const auto cw = p.content.getWidth(), ch = p.content.getHeight();
        p.titleH = std::min (ch, 9.0f * s);
        const auto rest = ch - p.titleH;
        p.tickH = std::min (rest, 8.0f * s);
        p.tickY = cy + ch - p.tickH;
        p.labelW = std::min (cw, 20.0f * s);
        p.area = { cx, cy + p.titleH + s, std::max (cw - p.labelW - s, 0.0f),
                   std::max (rest - p.tickH - 2.0f * s, 0.0f) };
        return p;
    }
};

// One bar of the phrase history: the columns of one bin merged.
struct Bar
{
    // bin is a sample position divided by the bin width; top and bottom are the outermost waveform
    // y values of the bar's columns; the sums weight centroid and brightness by loudness so loud
    // columns decide the colour.
    std::uint64_t bin = 0;
    float top = 0.0f, bottom = 0.0f;
    double weightSum = 0.0, centroidSum = 0.0, brightnessSum = 0.0;
    float maxTransient = 0.0f, maxLoudness = 0.0f;
};
} // namespace

void TarnwickAudioProcessorEditor::GraphPanel::drawPhraseBackdrop (juce::Graphics& g, juce::Rectangle<float> box)
{
    if (box.getHeight() <= 0.0f)
        return;
    // The backdrop takes its unit from the panel's height as 270 units rather than from the
    // layout's s.
    const auto s = (float)getHeight() / 270.0f;

    g.setColour (Theme::deepFill.withAlpha ((juce::uint8)0x85));
    g.fillRoundedRectangle (box, 2.5f * s);
    g.setColour (Theme::grid.withAlpha ((juce::uint8)0x57));
    g.drawLine (box.getX(), box.getY(), box.getRight(), box.getY(), 0.75f * s);

    const auto geometry = PhraseGeometry::of (box, s);
    const auto content = geometry.content;
    g.setFont (makeUIFont (7.2f * s, true, 0.055f));
    g.setColour (Theme::softText.withAlpha ((juce::uint8)0x94));
    g.drawText ("PHRASE INPUT / GR",
                juce::Rectangle<float> (content.getX() + s, content.getY(), std::max (content.getWidth() - s, 0.0f),
                                        geometry.titleH),
                juce::Justification::centredLeft, false);

    const auto area = geometry.area;
    const auto hx = area.getX(), hy = area.getY(), hw = area.getWidth(), hh = area.getHeight();
    const auto labelW = geometry.labelW;
    const auto labelX = content.getRight() - labelW;
    g.setFont (makeMonoFont (6.2f * s, false, 0.0f));
    // Lines at the top, middle and bottom read 0, -12 and -24 dB, matching drawPhraseRange's
    // mapping of 0..24 dB reduction down the area.
    const std::array<std::pair<float, juce::uint8>, 3> scaleLines {
        { { 0.0f, 0x5c }, { 0.5f, 0x47 }, { 1.0f, 0x5c } }
    };
    const char* scaleLabels[] = { "0", "-12", "-24" };
    for (size_t i = 0; i < scaleLines.size(); ++i)
    {
        const auto y = hy + hh * scaleLines[i].first;
        g.setColour (Theme::grid.withAlpha (scaleLines[i].second));
        g.drawLine (hx, y, hx + hw, y, 0.65f * s);
        g.setColour (Theme::softText.withAlpha ((juce::uint8)0x6b));
        g.drawText (scaleLabels[i], juce::Rectangle<float> (labelX, y - 4.0f * s, labelW, 8.0f * s),
                    juce::Justification::centredRight, false);
    }

    g.setFont (makeMonoFont (6.3f * s, false, 0.0f));
    // Four vertical lines split the 30 s into thirds of 10 s; the last, at NOW, is drawn brighter.
    for (int k = 0; k <= 3; ++k)
    {
        const auto x = hx + hw * (float)k / 3.0f;
        g.setColour (Theme::grid.withAlpha ((juce::uint8) (k < 3 ? 0x38 : 0x57)));
        g.drawLine (x, hy, x, hy + hh, 0.6f * s);
    }
    const auto tickY = geometry.tickY, tickH = geometry.tickH;
    g.setColour (Theme::softText.withAlpha ((juce::uint8)0x66));
    g.drawText ("-30s", juce::Rectangle<float> (hx, tickY, 30.0f * s, tickH), juce::Justification::centredLeft, false);
    g.drawText ("-20s", juce::Rectangle<float> (hx + hw / 3.0f - 15.0f * s, tickY, 30.0f * s, tickH),
                juce::Justification::centred, false);
    g.drawText ("-10s", juce::Rectangle<float> (hx + hw * 2.0f / 3.0f - 15.0f * s, tickY, 30.0f * s, tickH),
                juce::Justification::centred, false);
    g.drawText ("NOW", juce::Rectangle<float> (hx + hw - 30.0f * s, tickY, 30.0f * s, tickH),
                juce::Justification::centredRight, false);
}

juce::Rectangle<float> TarnwickAudioProcessorEditor::GraphPanel::phraseHistoryArea (const Layout& l) const
{
    return PhraseGeometry::of (l.phraseBox, l.s).area;
}

bool TarnwickAudioProcessorEditor::GraphPanel::phraseHistoryShown (const Layout& l) const
{
    // Nothing of the history is shown with no plot width, no box height, while bypassed, or before
    // two columns fall in the window.
    return l.plotW > 0.0f && l.phraseBox.getHeight() > 0.0f && ! meter.bypassed && phraseInWindow();
}

void TarnwickAudioProcessorEditor::GraphPanel::drawPhraseCentreLine (juce::Graphics& g, const Layout& l)
{
    const auto area = phraseHistoryArea (l);
    const auto mid = area.getCentreY();
    g.setColour (Theme::grid.withAlpha ((juce::uint8)0x4c));
    g.drawLine (area.getX(), mid, area.getRight(), mid, 0.55f * l.s);
}

void TarnwickAudioProcessorEditor::GraphPanel::drawPhraseHistory (juce::Graphics& g, const Layout& l)
{
    drawPhraseCentreLine (g, l);
    const auto area = phraseHistoryArea (l);
    updatePhraseLayer (l, area);
    phraseLayer.drawAt (g, history.lastSamplePosition, l.deviceScale);
}

void TarnwickAudioProcessorEditor::GraphPanel::composePhrase (const Layout& l)
{
    const auto area = phraseHistoryArea (l);
    updatePhraseLayer (l, area);
    const auto now = history.lastSamplePosition;
    const CompositePicture::Layers layers {
        { { &phraseLayer.image, phraseLayer.screenOrigin (now), phraseLayer.screenScroll (now) }, {} }
    };
    phraseComposite.update (phraseBackdrop, phrasePlacement (l, area).visible, layers,
                            phraseLayer.takeChangedScreenColumn (now));
}

bool TarnwickAudioProcessorEditor::GraphPanel::phraseInWindow() const
{
    // Nothing is drawn until two columns lie inside the window.
    const auto& columns = history.phraseColumns;
    // A lastSamplePosition of 0 means no telemetry has arrived yet.
    return history.lastSamplePosition != 0 && columns.count >= 2 &&
           columns.fromOldest (columns.count - 2).samplePosition >= windowStart (phraseWindowSeconds);
}

ScrollingLayer::Placement TarnwickAudioProcessorEditor::GraphPanel::phrasePlacement (const Layout& l,
                                                                                     juce::Rectangle<float> area) const
{
    const auto d = l.deviceScale;
    ScrollingLayer::Placement placement;
    // The window's 30 s of samples fill the area's width in device pixels: a 300-pixel area at
    // device scale 2 and 44100 Hz gives 600 / 1323000, about 0.00045 pixels per sample.
    placement.pixelsPerSample = (double)(d * area.getWidth()) / (phraseWindowSeconds * history.sampleRate);
    placement.nowX = (double)(d * area.getRight());
    // reach is ceil(2 * d * s) + 1 device pixels, 5 at d = 2 and s = 1; the visible box adds it on
    // the right and one unit above and below the area, then rounds out to whole device pixels.
    placement.reach = (int)std::ceil (2.0f * d * l.s) + 1;
    const auto reach = (float)placement.reach;
    placement.visible =
        juce::Rectangle<float>::leftTopRightBottom (d * area.getX(), d * (area.getY() - l.s),
                                                    d * area.getRight() + reach, d * (area.getBottom() + l.s))
            .getSmallestIntegerContainer();
    return placement;
}

int TarnwickAudioProcessorEditor::GraphPanel::phraseBinStart (int index) const
{
    // A bar is merged from every column of its bin, so a redraw starts at the first column of a bin.
    const auto& columns = history.phraseColumns;
    const auto binWidth = phraseBinWidth();
    const auto bin = columns.fromOldest (index).samplePosition / binWidth;
    // Walks back while the previous column falls in the same bin: with 2940-sample bins, columns
    // at 5900 and 8000 both lie in bin 2, so starting from 8000 returns the index of 5900 unless
    // an earlier column is also in bin 2.
    while (index > 0 && columns.fromOldest (index - 1).samplePosition / binWidth == bin)
        --index;
    return index;
}

void TarnwickAudioProcessorEditor::GraphPanel::updatePhraseLayer (const Layout& l, juce::Rectangle<float> area)
{
    const auto& columns = history.phraseColumns;
    const auto now = history.lastSamplePosition;
    const auto placement = phrasePlacement (l, area);
    const auto added = columns.pushes - phraseProgress.pushes;
    ScrollingLayer::Redraw redraw;
    // A rebuild is needed when the placement changes, the ring was cleared, or at least as many
    // columns arrived as the ring now holds, since then none of the drawn columns is still in it.
    if (phraseLayer.needsRebuild (placement) || phraseProgress.clears != columns.clears ||
        added >= (std::uint64_t)columns.count)
    {
        phraseLayer.rebuild (placement, now);
        redraw = phraseLayer.redrawWhole (columns, now);
    }
    else if (added > 0 || now != phraseProgress.now)
    {
        phraseLayer.advanceTo (now);
        // The previous newest column's bar grows with `now` and with the columns joining its bin, and a
        // new column changes the curve's tangents two columns back.
        const auto previousNewest = columns.count - (int)added - 1;
        // With 1200 columns and one added, previousNewest is 1198 and the redraw starts at the
        // first column of the bin holding column 1197.
        redraw = phraseLayer.redrawFrom (columns, phraseBinStart (std::max (previousNewest - 1, 0)));
    }
    else
        return;

    // Progress is recorded before the image check, so the next call compares against this call's
    // counts and position.
    phraseProgress = { columns.clears, columns.pushes, now };
    if (phraseLayer.image.isValid())
        drawPhraseRange (l, area, phraseBinStart (redraw.first), redraw.clearColumn);
}

std::uint64_t TarnwickAudioProcessorEditor::GraphPanel::phraseBinWidth() const
{
    // Bins are 1/15 s of samples, rounded and at least one: 2940 samples at 44100 Hz.
    return (std::uint64_t)std::max (1LL, std::llround (history.sampleRate / 15.0));
}

void TarnwickAudioProcessorEditor::GraphPanel::drawPhraseRange (const Layout& l, juce::Rectangle<float> area, int first,
                                                                int clearColumn)
{
    const auto d = l.deviceScale;
    const auto s = l.s;
    const auto& columns = history.phraseColumns;
    const auto now = history.lastSamplePosition;
    const auto hy = area.getY(), hh = area.getHeight();
    const auto mid = hy + hh / 2.0f;
    const auto amplitude = 0.46f * hh;
    const auto tanhScale = std::tanh (2.2f);
    // Values are squashed by tanh(2.2 v) over tanh(2.2), so full scale reaches 0.46 of the area's
    // height from the centre and quiet material is lifted: v = 0.25 lands at about 0.51 of that
    // reach, and positive values go up.
    const auto waveY = [&] (float value)
    { return mid - std::tanh (2.2f * std::clamp (value, -1.0f, 1.0f)) / tanhScale * amplitude; };
    // Converts a panel y to the layer image's row through the device scale.
    const auto layerY = [&] (float panelY) { return phraseLayer.yOf (d * panelY); };

    juce::Graphics g (phraseLayer.image);
    phraseLayer.clearFrom (g, clearColumn, history.lastSamplePosition);

    const auto binWidth = phraseBinWidth();
    // Cap thickness in panel pixels: 0.55 units, but never under 0.55 of a pixel.
    const auto joint = std::max (0.55f * s, 0.55f);
    const auto flush = [&] (const Bar& bar)
    {
        const auto binStart = bar.bin * binWidth;
        // The newest bin is cut at now, so its bar widens as the position advances until the bin
        // is full.
        const auto binEnd = std::min (binStart + binWidth, now);
        if (binEnd <= binStart || bar.weightSum <= 0.0)
            return;
        const auto xs = phraseLayer.xOf (binStart), xe = phraseLayer.xOf (binEnd);
        const auto height = bar.bottom - bar.top;
        // Bars with no width, peak loudness of 0.01 or less, or less than 0.35 units tall are
        // skipped, leaving the layer as cleared.
        if (xe - xs <= 0.0f || bar.maxLoudness <= 0.01f || height < 0.35f * s)
            return;

        const auto centroid = (float)(bar.centroidSum / bar.weightSum);
        const auto brightness = (float)(bar.brightnessSum / bar.weightSum);
        const auto base = colourRamp (centroid);
        const auto t = bar.maxTransient;
        // Caps mix toward the highlight by up to 0.78 with transient and brightness, the core by
        // at most 0.24, so hits show as bright edges around a body coloured mostly by centroid;
        // both alphas scale with the bar's peak loudness.
        const auto cap = withAlphaFraction (
            base.interpolatedWith (highlightColour, std::clamp (0.62f * t + 0.13f * brightness + 0.075f, 0.0f, 0.78f)),
            bar.maxLoudness * (0.72f + 0.17f * brightness + 0.09f * t));
        const auto core = withAlphaFraction (
            base.interpolatedWith (highlightColour, std::clamp (0.14f * t + 0.055f * brightness + 0.018f, 0.0f, 0.24f)),
            bar.maxLoudness * (0.61f + 0.13f * brightness + 0.08f * t));

        const auto width = xe - xs;
        const auto top = layerY (bar.top), bottom = layerY (bar.bottom);
        const auto jointHeight = d * joint;
        // The core is filled only when the bar is taller than both caps together; otherwise the
        // two cap strips alone stand for it.
        if (height > 2.0f * joint)
        {
            g.setColour (core);
            g.fillRect (xs, top + jointHeight, width, bottom - top - 2.0f * jointHeight);
        }
        g.setColour (cap);
        g.fillRect (xs, top, width, jointHeight);
        g.fillRect (xs, bottom - jointHeight, width, jointHeight);
    };

    Bar bar;
    bool barOpen = false;
    curveX.clear();
    reductionY.clear();
    // The loop starts up to tangentContext columns before first so the curve has the points behind
    // the redrawn range, but columns before first add no bars.
    const auto context = std::max (first - ScrollingLayer::tangentContext, 0);
    for (int i = context; i < columns.count; ++i)
    {
        const auto& column = columns.fromOldest (i);
        curveX.push_back (phraseLayer.xOf (column.samplePosition));
        // Reduction maps 0..24 dB from the area's top down to its bottom, clamped, so 12 dB sits
        // on the middle line labelled -12.
        reductionY.push_back (layerY (hy + std::clamp (column.gainReductionDb / 24.0f, 0.0f, 1.0f) * hh));
        if (i < first)
            continue;

        const auto bin = column.samplePosition / binWidth;
        if (barOpen && bin != bar.bin)
        {
            flush (bar);
            barOpen = false;
        }
        const auto top = waveY (column.waveformMax), bottom = waveY (column.waveformMin);
        const auto loudness = std::clamp (column.loudness, 0.0f, 1.0f);
        // Weights never fall below 0.001, so a bin of silent columns still averages to a colour,
        // though flush then skips it for low loudness.
        const auto weight = (double)std::max (loudness, 0.001f);
        if (! barOpen)
        {
            bar = Bar {};
            bar.bin = bin;
            bar.top = top;
            bar.bottom = bottom;
            barOpen = true;
        }
        bar.top = std::min (bar.top, top);
        bar.bottom = std::max (bar.bottom, bottom);
        bar.weightSum += weight;
        bar.centroidSum += std::clamp (column.centroid, 0.0f, 1.0f) * weight;
        bar.brightnessSum += std::clamp (column.brightness, 0.0f, 1.0f) * weight;
        bar.maxTransient = std::max (bar.maxTransient, std::clamp (column.transient, 0.0f, 1.0f));
        bar.maxLoudness = std::max (bar.maxLoudness, loudness);
    }
    if (barOpen)
        flush (bar);

    // from is the first redrawn column's index within curveX; at least two points from there are
    // needed for a curve segment.
    const auto from = (size_t)(first - context);
    if (curveX.size() - from < 2)
        return;
    traceMonotone (curveX, reductionY, from);
    GraphPanelPolyline::trace (polyline, layerY (hy), reductionStroke, reductionFill);
    // The fill's gradient fades from the area's top to its bottom, and the stroke is one unit wide
    // in device pixels.
    g.setGradientFill ({ Theme::red.withAlpha ((juce::uint8)0x3b), 0.0f, layerY (hy),
                         Theme::red.withAlpha ((juce::uint8)0x13), 0.0f, layerY (hy + hh), false });
    g.fillPath (reductionFill);
    g.setColour (Theme::red.withAlpha ((juce::uint8)0xe6));
    GraphPanelPolyline::stroke (g, reductionStroke,
                                { s * d, juce::PathStrokeType::curved, juce::PathStrokeType::rounded }, strokeOutline);
}
