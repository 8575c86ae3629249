/*
 * Draws the output meter column: a housing with a +6, 0 and -24 dB scale, 36 segments for -24 to
 * +6 dB, the 0 dB mark, a peak-hold line, and the output-trim handle and bubble. Levels come from
 * the panel's meter state and the trim from the output_trim parameter. When the backdrop allows,
 * updateOutputSegmentCache keeps two copies of the backdrop under the segments, one with all
 * segments unlit and one with all lit, and drawOutputMeter splices them at the lowest lit segment
 * instead of filling each segment. repaintOutputSegments and outputColumnArea give the regions to
 * invalidate.
 */
#include "editor/Theme.h"
#include "editor/controls/SegmentColumn.h"
#include "editor/controls/TrimBubble.h"
#include "editor/graph/GraphPanel.h"
#include "editor/graph/GraphPanelLayout.h"
#include "editor/render/ClippedImage.h"
#include "editor/render/PartialRepaint.h"

#include <algorithm>
#include <cmath>

using partialrepaint::reaches;

namespace
{
// 36 segments over 30 dB from -24 dB, so the column tops out at +6 dB and each segment covers
// about 0.83 dB.
constexpr int segmentCount = 36;
constexpr float meterFloorDb = -24.0f;
constexpr float meterSpanDb = 30.0f;

// Maps a level to 0..1 up the column: -9 dB gives 15 / 30 = 0.5, and anything outside -24..+6 dB
// is pinned to an end.
float meterFraction (float levelDb)
{
    return std::clamp ((levelDb - meterFloorDb) / meterSpanDb, 0.0f, 1.0f);
}

juce::Colour segmentColour (int index)
{
    // Colour follows the level at the segment's centre: index 17 is about -9.4 dB and green, 18 is
    // -8.6 dB and the first yellow, 28 is -0.25 dB and still yellow, 29 is +0.6 dB and red, giving
    // 18 green, 11 yellow and 7 red from the bottom.
    const auto levelDb = std::min ((index + 0.5f) / segmentCount, 1.0f) * meterSpanDb + meterFloorDb;
    if (levelDb > 0.0f)
        return Theme::meterRed;
    return levelDb > -9.0f ? Theme::meterYellow : Theme::meterGreen;
}

// Row 0 is the top segment; each is one pixel apart from the next.
juce::Rectangle<float> segmentBounds (juce::Rectangle<float> m, int row)
{
    // The 35 one-pixel gaps are taken out before sharing the height: a 215-pixel column gives
    // 5-pixel segments on a 6-pixel pitch, each inset 3 pixels from both sides.
    const auto segmentHeight = (m.getHeight() - (segmentCount - 1)) / segmentCount;
    const auto pitch = segmentHeight + 1.0f;
    return { m.getX() + 3.0f, m.getY() + (float)row * pitch, m.getWidth() - 6.0f, segmentHeight };
}

juce::Rectangle<float> peakLineBounds (juce::Rectangle<float> m, int row)
{
    // One pixel tall through the segment's centre and one pixel wider than the segment on each
    // side, so the same rectangle serves the clip test and the repaint.
    return { m.getX() + 2.0f, segmentBounds (m, row).getCentreY() - 0.5f, m.getWidth() - 4.0f, 1.0f };
}
} // namespace

void TarnwickAudioProcessorEditor::GraphPanel::drawOutputMeterHousing (juce::Graphics& g, const Layout& l)
{
    const auto m = l.meter;
    const auto u = l.u;
    const auto x = m.getX(), y = m.getY(), w = m.getWidth(), h = m.getHeight();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x07));
    g.fillRoundedRectangle (x - 2.0f, y + 2.0f, w + 4.0f, h + 2.0f, 6.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x14));
    g.fillRoundedRectangle (x, y + 1.5f, w, h, 4.0f);
    g.setGradientFill ({ Theme::panelSoft.withAlpha ((juce::uint8)0xfa), x, y,
                         Theme::panel.withAlpha ((juce::uint8)0xf5), x + w, y + h, false });
    g.fillRoundedRectangle (m, 4.0f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x32));
    g.drawRoundedRectangle (x + 1.0f, y + 1.0f, w - 2.0f, std::max (0.55f * h - 2.0f, 0.0f), 3.0f, 0.75f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x07));
    g.drawRoundedRectangle (x + 1.0f, y + 1.0f + 0.48f * h, w - 2.0f, std::max (0.52f * h - 2.0f, 0.0f), 3.0f, 0.65f);
    g.setColour (Theme::panelBorder.withAlpha ((juce::uint8)0xeb));
    g.drawRoundedRectangle (m, 4.0f, 0.85f);

    // 0 dB lies 24 of the 30 dB up the column, so 0.2 of its height from the top.
    const auto zeroY = y + 0.2f * h;
    const auto scale = l.scale;
    g.setFont (makeMonoFont (11.4f * u, true, 0.0f));
    g.setColour (Theme::softText.withAlpha ((juce::uint8)0xe6));
    g.drawText ("+6", juce::Rectangle<float> (scale.getX(), y - 2.0f * u, scale.getWidth(), 14.0f * u),
                juce::Justification::centredLeft, false);
    g.drawText ("0", juce::Rectangle<float> (scale.getX(), zeroY - 7.0f * u, scale.getWidth(), 14.0f * u),
                juce::Justification::centredLeft, false);
    g.drawText ("-24", juce::Rectangle<float> (scale.getX(), y + h - 10.0f * u, scale.getWidth(), 15.0f * u),
                juce::Justification::centredLeft, false);
}

void TarnwickAudioProcessorEditor::GraphPanel::drawOutputSegments (juce::Graphics& g, const Layout& l, int lit)
{
    for (int row = 0; row < segmentCount; ++row)
    {
        const auto segment = segmentBounds (l.meter, row);
        if (! reaches (g, segment))
            continue;
        // Rows count from the top but segment indices from the bottom, so row 0 is index 35 and
        // lights only when all 36 are lit.
        const auto index = segmentCount - 1 - row;
        g.setColour (index < lit ? segmentColour (index).withAlpha ((juce::uint8)0xe6)
                                 : Theme::grid.withAlpha ((juce::uint8)0x29));
        g.fillRoundedRectangle (segment, 1.1f);
    }
}

void TarnwickAudioProcessorEditor::GraphPanel::updateOutputSegmentCache (const Layout& l)
{
    // Both caches are emptied first, so every early return below leaves drawOutputMeter on its
    // per-segment fallback.
    unlitSegments = litSegments = {};
    // A copy of the layout at the backdrop's scale, so the plot and phrase areas are measured in
    // the same device pixels as segmentCacheArea.
    auto device = l;
    device.deviceScale = backdropScale;
    const auto d = backdropScale;
    segmentCacheArea = (l.meter.reduced (3.0f, 0.0f) * d).getSmallestIntegerContainer();
    // Below one device pixel per panel pixel two segments could share a device row. The copies replace
    // what lies under them, so they are kept for a column clear of the plot and the phrase history,
    // which are painted before it.
    const auto plotArea = levelPlacement (device).visible.expanded (2);
    const auto phraseArea = (phraseRepaintArea (device).toFloat() * d).getSmallestIntegerContainer();
    if (backdrop.getFormat() != juce::Image::RGB || d < 1.0f || segmentCacheArea.isEmpty() ||
        ! backdrop.getBounds().contains (segmentCacheArea) || segmentCacheArea.intersects (plotArea) ||
        segmentCacheArea.intersects (phraseArea))
        return;
    // Each cache starts as the backdrop under the strip, then has the segments drawn over it
    // through a transform that scales panel pixels to device pixels and moves the strip's corner
    // to the image origin.
    for (auto* cache : { &unlitSegments, &litSegments })
    {
        *cache = backdrop.getClippedImage (segmentCacheArea).createCopy();
        juce::Graphics g (*cache);
        g.addTransform (juce::AffineTransform::scale (d).translated ((float)-segmentCacheArea.getX(),
                                                                     (float)-segmentCacheArea.getY()));
        drawOutputSegments (g, l, cache == &litSegments ? segmentCount : 0);
    }
}

void TarnwickAudioProcessorEditor::GraphPanel::drawOutputMeter (juce::Graphics& g, const Layout& l)
{
    const auto m = l.meter;
    const auto u = l.u;
    const auto x = m.getX(), y = m.getY(), w = m.getWidth(), h = m.getHeight();

    const auto lit = litOutputSegments();
    // The segments and the peak line lie inside the column; the plot's repaints reach only the 0 dB
    // mark's end left of it, and a record's only the rows that changed.
    if (reaches (g, m) && unlitSegments.isValid() && backdropScale == l.deviceScale)
    {
        // Segments are a device pixel or more apart, so the first device row of the lowest lit one
        // parts the unlit segments above from the lit ones below.
        const auto area = segmentCacheArea;
        // With lit = 0 the row is 36, just below the column, so split clamps to the bottom and
        // only the unlit copy shows; with lit = 36 it is row 0 and the lit copy covers the whole
        // strip.
        const auto firstLit = segmentBounds (m, segmentCount - lit).getY();
        const auto split = std::clamp ((int)std::floor (l.deviceScale * firstLit), area.getY(), area.getBottom());
        juce::Graphics::ScopedSaveState saved (g);
        // Drawing at 1 / deviceScale maps each cached image pixel to one device pixel, the scale
        // the copies were made at; the cache is used only when backdropScale equals this context's
        // scale.
        g.addTransform (juce::AffineTransform::scale (1.0f / l.deviceScale));
        g.setOpacity (1.0f);
        for (const auto& [image, part] :
             { std::pair (&unlitSegments, area.withBottom (split)), std::pair (&litSegments, area.withTop (split)) })
        {
            juce::Graphics::ScopedSaveState partOnly (g);
            if (g.reduceClipRegion (part))
                drawImageWithinClip (g, *image,
                                     juce::AffineTransform::translation ((float)area.getX(), (float)area.getY()),
                                     l.deviceScale);
        }
    }
    else if (reaches (g, m))
        drawOutputSegments (g, l, lit);

    const auto zeroY = y + 0.2f * h;
    g.setColour (Theme::softText.withAlpha ((juce::uint8)0xb8));
    // The 0 dB mark runs 4 units past both sides of the column, which outputColumnArea allows for.
    g.drawLine (x - 4.0f * u, zeroY, x + w + 4.0f * u, zeroY, 1.05f * u);

    // Row -1 means bypassed, and no line is drawn.
    if (const auto row = outputPeakHoldRow(); row >= 0 && reaches (g, peakLineBounds (m, row)))
    {
        const auto lineY = segmentBounds (m, row).getCentreY();
        g.setColour (Theme::warmWhite.withAlpha ((juce::uint8)0xc2));
        g.drawLine (x + 2.0f, lineY, x + w - 2.0f, lineY, 1.0f);
    }
}

void TarnwickAudioProcessorEditor::GraphPanel::repaintOutputSegments (const Layout& l, segmentcolumn::Shown before,
                                                                      segmentcolumn::Shown now)
{
    const auto column = l.meter;
    // The row lambdas copy the column rectangle, so repaintMoved gets this layout's geometry for
    // each row it invalidates.
    segmentcolumn::repaintMoved (
        *this, segmentCount, [column] (int row) { return segmentBounds (column, row); },
        [column] (int row) { return peakLineBounds (column, row); }, before, now);
}

int TarnwickAudioProcessorEditor::GraphPanel::litOutputSegments() const
{
    // The lit count is the level's fraction rounded: -9 dB lights 18 of 36, and bypass lights
    // none.
    return meter.bypassed ? 0 : (int)std::lround (meterFraction (meter.outputLevelDb) * segmentCount);
}

int TarnwickAudioProcessorEditor::GraphPanel::outputPeakHoldRow() const
{
    if (meter.bypassed)
        return -1;
    // At least one segment counts as held, so a hold at the -60 dB floor still puts the line on
    // the bottom row, 35, while +6 dB or more puts it on row 0.
    const auto held = (int)std::lround (meterFraction (meter.peakHoldDb) * segmentCount);
    return segmentCount - std::max (held, 1);
}

juce::Rectangle<int> TarnwickAudioProcessorEditor::GraphPanel::outputColumnArea (const Layout& l) const
{
    const auto m = l.meter;
    const auto u = l.u;
    // The bubble hangs 39 units left of the column with its shadow; the 0 dB mark reaches 4 units out.
    const auto left = m.getX() - (trackHovered || draggingHandle ? 41.0f * u + 2.0f : 4.0f * u);
    const auto right = m.getRight() + 4.0f * u;
    // The box reaches 3 units above and below the column, 2 more pixels at the bottom, then rounds
    // out to whole pixels and grows 2 pixels on every side.
    return juce::Rectangle<float>::leftTopRightBottom (left, m.getY() - 3.0f * u, right,
                                                       m.getBottom() + 3.0f * u + 2.0f)
        .getSmallestIntegerContainer()
        .expanded (2);
}

void TarnwickAudioProcessorEditor::GraphPanel::updateHandleArea (const Layout& l)
{
    const auto m = l.meter;
    const auto u = l.u;
    const auto trim = parameterValue ("output_trim");
    // Trim below -24 dB parks the handle at the column's bottom and trim above +6 dB at its top;
    // between them it uses the meter's own scale, so 0 dB trim sits level with the 0 dB mark.
    const auto v = trim < meterFloorDb ? 0.0f : meterFraction (std::min (trim, 6.0f));
    const auto centreY = m.getBottom() - v * m.getHeight();
    // The handle is 6 units tall, centred on the trim's height, and extends 3 units past the
    // column on each side.
    handleArea = { m.getX() - 3.0f * u, centreY - 3.0f * u, m.getWidth() + 6.0f * u, 6.0f * u };
}

void TarnwickAudioProcessorEditor::GraphPanel::drawTrimHandle (juce::Graphics& g)
{
    g.setColour (Theme::amberBright.withAlpha ((juce::uint8)0x57));
    g.fillRoundedRectangle (handleArea, 3.0f);
    g.setColour (Theme::amber.withAlpha ((juce::uint8)0xc2));
    g.drawRoundedRectangle (handleArea.reduced (0.4f), 3.0f, 0.8f);
}

void TarnwickAudioProcessorEditor::GraphPanel::drawTrimBubble (juce::Graphics& g, const Layout& l)
{
    // The bubble is placed from the handle's centre and shows output_trim as signed decibels.
    trimbubble::draw (g, l.meter, handleArea, handleArea.getCentreY(), l.u,
                      formatSignedDecibels (parameterValue ("output_trim"), false), { 0xf5, 0xc2, 0xf0 });
}
