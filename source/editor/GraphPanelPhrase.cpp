/*
 * Draws the phrase history panel: a framed box with a title, a gain-reduction scale from 0 to -24
 * dB and a 30 second time axis ending at NOW, with recorded columns drawn on top when metering is
 * live. drawPhraseColumns keeps only the history columns inside the window and places each by age.
 * It turns each waveform range into a tanh-compressed vertical extent and each gain reduction into
 * a y value. It merges columns into bins of a fifteenth of a second, coloured by loudness-weighted
 * spectral centroid, and overlays a smoothed red reduction curve filled up to the top edge. The
 * parallel column vectors and both paths are members, cleared and refilled on each paint.
 */
#include "editor/GraphPanel.h"
#include "editor/Theme.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Width of the visible history: the column filter, the x mapping and xAt all divide ages by it,
// and the tick labels at thirds assume 30 seconds.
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
    // The stops must rise in `at`, starting at 0 and ending at 1, so that any clamped position
    // falls in a segment whose span is nonzero.
    static constexpr std::array<Stop, 5> stops { { { 0.0f, 0xff102c76 },
                                                   { 0.28f, 0xff0878c8 },
                                                   { 0.6f, 0xff10cce7 },
                                                   { 0.84f, 0xffa9f2fa },
                                                   { 1.0f, 0xffd8fbff } } };
    const auto a = std::clamp (position, 0.0f, 1.0f);
    // Finds the first stop at or above the position and blends from the stop before it. For
    // example, 0.44 lies between 0.28 and 0.6, giving t = 0.5. A position of exactly 0 matches
    // stop 1 with t = 0, which gives the first colour.
    for (size_t i = 1; i < stops.size(); ++i)
        if (a <= stops[i].at)
        {
            const auto t = (a - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
            return juce::Colour (stops[i - 1].argb).interpolatedWith (juce::Colour (stops[i].argb), t);
        }
    // Reached only if no stop matched; the position is clamped to 1 and the last stop sits at 1,
    // so the loop normally returns first.
    return juce::Colour (stops.back().argb);
}

juce::Colour withAlphaFraction (juce::Colour colour, float alpha)
{
    // The clamp keeps weighted alpha formulas valid; a loudness of 1 times a factor up to 0.98
    // still stays under 1, and any overshoot is cut.
    return colour.withAlpha (std::clamp (alpha, 0.0f, 1.0f));
}

// One bar of the phrase history: the columns of one bin merged.
struct Bar
{
    // Index of the time bin, that is the sample position divided by the bin width.
    std::uint64_t bin = 0;
    // top holds the smallest y (highest on screen) and bottom the largest y, across all merged
    // columns.
    float top = 0.0f, bottom = 0.0f;
    // Loudness-weighted sums; dividing them by weightSum gives the weighted mean centroid and the
    // weighted mean brightness.
    double weightSum = 0.0, centroidSum = 0.0, brightnessSum = 0.0;
    // Peaks across the bin, not means, so that one loud or transient column still lights the whole
    // bar.
    float maxTransient = 0.0f, maxLoudness = 0.0f;
};
} // namespace

void TarnwickAudioProcessorEditor::GraphPanel::drawPhraseHistory (juce::Graphics& g, juce::Rectangle<float> box)
{
    if (box.getHeight() <= 0.0f)
        return;
    // Design sizes scale with the panel's height: at 270 pixels tall s is 1, and every size below
    // applies as written.
    const auto s = (float)getHeight() / 270.0f;

    g.setColour (Theme::deepFill.withAlpha ((juce::uint8)0x85));
    g.fillRoundedRectangle (box, 2.5f * s);
    g.setColour (Theme::grid.withAlpha ((juce::uint8)0x57));
    g.drawLine (box.getX(), box.getY(), box.getRight(), box.getY(), 0.75f * s);

    const auto content = box.reduced (3.0f * s, 2.0f * s);
    const auto cx = content.getX(), cy = content.getY(), cw = content.getWidth(), ch = content.getHeight();
    // Capped to the content height so that a very short box draws no title taller than itself.
    const auto titleH = std::min (ch, 9.0f * s);
    g.setFont (makeUIFont (7.2f * s, true, 0.055f));
    g.setColour (Theme::softText.withAlpha ((juce::uint8)0x94));
    g.drawText ("PHRASE INPUT / GR", juce::Rectangle<float> (cx + s, cy, std::max (cw - s, 0.0f), titleH),
                juce::Justification::centredLeft, false);

    // The height left under the title is split into a tick row at the bottom and the plot above
    // it. A label column is taken off the right, and each size is floored at zero so that a tiny
    // box yields an empty area rather than a negative one.
    const auto rest = ch - titleH;
    const auto tickH = std::min (rest, 8.0f * s);
    const auto tickY = cy + ch - tickH;
    const auto labelW = std::min (cw, 20.0f * s);
    const auto labelX = cx + cw - labelW;
    const juce::Rectangle<float> area { cx, cy + titleH + s, std::max (cw - labelW - s, 0.0f),
                                        std::max (rest - tickH - 2.0f * s, 0.0f) };
    const auto hx = area.getX(), hy = area.getY(), hw = area.getWidth(), hh = area.getHeight();

    g.setFont (makeMonoFont (6.2f * s, false, 0.0f));
    // Rows at the top, middle and bottom pair with the labels 0, -12 and -24. This matches
    // drawPhraseColumns, which maps 0 dB of reduction to the top and 24 dB to the bottom.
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
    // Four lines at thirds of the 30 s window, for -30, -20, -10 and now; the now line at k = 3 is
    // drawn more strongly.
    for (int k = 0; k <= 3; ++k)
    {
        const auto x = hx + hw * (float)k / 3.0f;
        g.setColour (Theme::grid.withAlpha ((juce::uint8) (k < 3 ? 0x38 : 0x57)));
        g.drawLine (x, hy, x, hy + hh, 0.6f * s);
    }
    g.setColour (Theme::softText.withAlpha ((juce::uint8)0x66));
    // The outer labels are aligned to the edges and the middle two are centred in 30-unit boxes on
    // their gridlines, so none spills past the plot.
    g.drawText ("-30s", juce::Rectangle<float> (hx, tickY, 30.0f * s, tickH), juce::Justification::centredLeft, false);
    g.drawText ("-20s", juce::Rectangle<float> (hx + hw / 3.0f - 15.0f * s, tickY, 30.0f * s, tickH),
                juce::Justification::centred, false);
    g.drawText ("-10s", juce::Rectangle<float> (hx + hw * 2.0f / 3.0f - 15.0f * s, tickY, 30.0f * s, tickH),
                juce::Justification::centred, false);
    g.drawText ("NOW", juce::Rectangle<float> (hx + hw - 30.0f * s, tickY, 30.0f * s, tickH),
                juce::Justification::centredRight, false);

    // Columns are drawn only when not bypassed, with history present and a nonzero last sample
    // position.
    if (! meter.bypassed && ! history.phraseColumns.empty() && history.lastSamplePosition != 0)
        drawPhraseColumns (g, area);
}

void TarnwickAudioProcessorEditor::GraphPanel::drawPhraseColumns (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto s = (float)getHeight() / 270.0f;
    const auto hx = area.getX(), hy = area.getY(), hw = area.getWidth(), hh = area.getHeight();
    const auto now = history.lastSamplePosition;
    const auto rate = history.sampleRate;
    // Window length in samples; at 48000 Hz this is 1,440,000. start saturates at 0 for the first
    // 30 s, so the unsigned subtraction never wraps.
    const auto span = (std::uint64_t)std::llround (phraseWindowSeconds * rate);
    const auto start = now > span ? now - span : 0;
    const auto mid = hy + hh / 2.0f;
    // A full-scale sample of ±1 gives tanh(2.2)/tanhScale = 1, so it lands exactly at ±0.46 of the
    // height from the middle, which leaves a margin.
    const auto amplitude = 0.46f * hh;
    const auto tanhScale = std::tanh (2.2f);

    // All parallel vectors are cleared together, so index i refers to the same column in every one
    // of them.
    columnX.clear();
    columnReductionY.clear();
    columnPositions.clear();
    columnTopY.clear();
    columnBottomY.clear();
    columnCentroid.clear();
    columnBrightness.clear();
    columnTransient.clear();
    columnLoudness.clear();
    const auto& columns = history.phraseColumns;
    // Walks from oldest to newest, so x rises along the vectors; both the tangent calculation and
    // the binning below depend on that order.
    for (int i = 0; i < columns.count; ++i)
    {
        const auto& column = columns.fromOldest (i);
        if (column.samplePosition < start || column.samplePosition > now)
            continue;
        // Age as a fraction of the window: a column 15 s old gives 0.5 and sits at the horizontal
        // middle.
        const auto age = (double)(now - column.samplePosition) / rate / phraseWindowSeconds;
        columnX.push_back (hx + hw - (float)std::clamp (age, 0.0, 1.0) * hw);
        // For example, 12 dB of reduction lands on the -12 line, and anything beyond 24 dB clamps
        // to the bottom.
        columnReductionY.push_back (hy + std::clamp (column.gainReductionDb / 24.0f, 0.0f, 1.0f) * hh);
        columnPositions.push_back (column.samplePosition);
        // Positive peaks go up. The tanh curve lifts quiet material, so a peak of 0.25 reaches
        // roughly half the amplitude instead of a quarter.
        columnTopY.push_back (mid -
                              std::tanh (2.2f * std::clamp (column.waveformMax, -1.0f, 1.0f)) / tanhScale * amplitude);
        columnBottomY.push_back (mid - std::tanh (2.2f * std::clamp (column.waveformMin, -1.0f, 1.0f)) / tanhScale *
                                           amplitude);
        columnCentroid.push_back (std::clamp (column.centroid, 0.0f, 1.0f));
        columnBrightness.push_back (std::clamp (column.brightness, 0.0f, 1.0f));
        columnTransient.push_back (std::clamp (column.transient, 0.0f, 1.0f));
        columnLoudness.push_back (std::clamp (column.loudness, 0.0f, 1.0f));
    }
    // A curve needs at least two points; with fewer, nothing is drawn, including the bars and the
    // midline.
    if (columnX.size() < 2)
        return;

    // The slopes from calculateMonotoneTangents serve as Hermite tangents. Each cubic's control
    // points sit a third of the segment's width along those slopes, which is the Bezier form of a
    // Hermite segment.
    calculateMonotoneTangents (columnX, columnReductionY, columnTangents, tangentSlopes);
    phraseStroke.clear();
    phraseFill.clear();
    for (auto* path : { &phraseStroke, &phraseFill })
        path->startNewSubPath (columnX[0], columnReductionY[0]);
    for (size_t i = 1; i < columnX.size(); ++i)
    {
        // The floor keeps control points moving forward even when two columns share an x.
        const auto dx = std::max (columnX[i] - columnX[i - 1], 1.0e-6f) / 3.0f;
        for (auto* path : { &phraseStroke, &phraseFill })
            path->cubicTo (columnX[i - 1] + dx, columnReductionY[i - 1] + columnTangents[i - 1] * dx, columnX[i] - dx,
                           columnReductionY[i] - columnTangents[i] * dx, columnX[i], columnReductionY[i]);
    }

    g.setColour (Theme::grid.withAlpha ((juce::uint8)0x4c));
    g.drawLine (hx, mid, hx + hw, mid, 0.55f * s);

    // A bin is a fifteenth of a second of samples, at least 1; at 48000 Hz that is 3200. Bins
    // align to absolute sample positions, so bars keep their boundaries as the view scrolls.
    const auto binWidth = (std::uint64_t)std::max (1LL, std::llround (rate / 15.0));
    // Positions at or after now pin to the right edge, and positions older than the window pin to
    // the left edge.
    const auto xAt = [&] (std::uint64_t position)
    {
        if (position >= now)
            return hx + hw;
        const auto age = std::min ((double)(now - position) / rate / phraseWindowSeconds, 1.0);
        return std::clamp (hx + hw - (float)age * hw, hx, hx + hw);
    };
    // Thickness of the bright caps at each end of a bar, never below 0.55 units.
    const auto joint = std::max (0.55f * s, 0.55f);

    const auto flush = [&] (const Bar& bar)
    {
        const auto binStart = bar.bin * binWidth;
        // The newest bin is cut at now, so its bar widens as samples arrive.
        const auto binEnd = std::min (binStart + binWidth, now);
        if (binEnd <= binStart || bar.weightSum <= 0.0)
            return;
        const auto xs = xAt (binStart), xe = xAt (binEnd);
        const auto height = bar.bottom - bar.top;
        // Skips bars with no width, near-silent bars (peak loudness at most 0.01) and bars shorter
        // than 0.35 s.
        if (xe - xs <= 0.0f || bar.maxLoudness <= 0.01f || height < 0.35f * s)
            return;

        const auto centroid = (float)(bar.centroidSum / bar.weightSum);
        const auto brightness = (float)(bar.brightnessSum / bar.weightSum);
        const auto base = colourRamp (centroid);
        const auto t = bar.maxTransient;
        // Caps blend strongly toward the highlight colour: with t = 1 and brightness = 1 the mix
        // is 0.825, clamped to 0.78. Their alpha is the peak loudness times up to 0.98.
        const auto cap = withAlphaFraction (
            base.interpolatedWith (highlightColour, std::clamp (0.62f * t + 0.13f * brightness + 0.075f, 0.0f, 0.78f)),
            bar.maxLoudness * (0.72f + 0.17f * brightness + 0.09f * t));
        // The core blends far less (at most 0.24) and uses a lower alpha than the caps, so the
        // caps stand out against it.
        const auto core = withAlphaFraction (
            base.interpolatedWith (highlightColour, std::clamp (0.14f * t + 0.055f * brightness + 0.018f, 0.0f, 0.24f)),
            bar.maxLoudness * (0.61f + 0.13f * brightness + 0.08f * t));

        const auto width = xe - xs;
        // The core is drawn only when the bar is taller than two caps; shorter bars show their
        // caps alone.
        if (height > 2.0f * joint)
        {
            g.setColour (core);
            g.fillRect (xs, bar.top + joint, width, height - 2.0f * joint);
        }
        g.setColour (cap);
        g.fillRect (xs, bar.top, width, joint);
        g.fillRect (xs, bar.bottom - joint, width, joint);
    };

    // Consecutive columns in the same bin accumulate into one bar; because positions rise, each
    // bin closes once.
    Bar bar;
    bool barOpen = false;
    for (size_t i = 0; i < columnX.size(); ++i)
    {
        const auto bin = columnPositions[i] / binWidth;
        if (barOpen && bin != bar.bin)
        {
            flush (bar);
            barOpen = false;
        }
        // The floor of 0.001 lets silent columns still count, and keeps weightSum positive for
        // every opened bar.
        const auto weight = (double)std::max (columnLoudness[i], 0.001f);
        if (! barOpen)
        {
            bar = Bar {};
            bar.bin = bin;
            bar.top = columnTopY[i];
            bar.bottom = columnBottomY[i];
            barOpen = true;
        }
        bar.top = std::min (bar.top, columnTopY[i]);
        bar.bottom = std::max (bar.bottom, columnBottomY[i]);
        bar.weightSum += weight;
        bar.centroidSum += columnCentroid[i] * weight;
        bar.brightnessSum += columnBrightness[i] * weight;
        bar.maxTransient = std::max (bar.maxTransient, columnTransient[i]);
        bar.maxLoudness = std::max (bar.maxLoudness, columnLoudness[i]);
    }
    // The newest bin is still open after the loop and is drawn here.
    if (barOpen)
        flush (bar);

    // The fill is closed along the top edge (0 dB reduction), so the shaded area hangs from the
    // top down to the curve.
    phraseFill.lineTo (columnX.back(), hy);
    phraseFill.lineTo (columnX.front(), hy);
    phraseFill.closeSubPath();
    g.setGradientFill ({ Theme::red.withAlpha ((juce::uint8)0x3b), hx + hw / 2.0f, hy,
                         Theme::red.withAlpha ((juce::uint8)0x13), hx + hw / 2.0f, hy + hh, false });
    g.fillPath (phraseFill);
    g.setColour (Theme::red.withAlpha ((juce::uint8)0xe6));
    // The curve is drawn last so it sits over the bars and the fill.
    g.strokePath (phraseStroke, { s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
}
