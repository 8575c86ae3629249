/*
 * Draws a header and three compression curve tiles and lets a click pick one, writing the choice
 * through an inert combo box attached to the given choice parameter. Each tile plots a soft-knee
 * static curve from its TileLook; the selected tile swaps in the live ratio from meter records and
 * adds a dot at the live operating point. setLiveFrame repaints only the dot and the stretch of
 * curve the ratio moved, while a timer eases one highlight value per tile toward the selection and
 * stops once they settle. All sizes are in tile units fitted from a 160 by 214 design.
 */
#include "editor/controls/KneeSelector.h"
#include "editor/Theme.h"
#include "editor/controls/ChoiceCarrier.h"
#include "editor/render/PartialRepaint.h"

#include <algorithm>
#include <cmath>

namespace
{
// The curve's input axis runs from -36 dB at the left to 0 dB at the right, and heights are raised
// to curveExponent before drawing.
constexpr float spanDb = 36.0f;
constexpr float curveExponent = 0.68f;
// 49 points give 48 segments; point 24 sits at position 0.5.
constexpr int curvePoints = 49;
// Shared by the wide stroke and the repaint bounds, which must cover half of it.
constexpr float wideStrokeWidth = 5.8f;
// About 24 ticks a second, each closing 24% of the remaining distance to the target: 0, 0.24,
// 0.42, 0.56 and on.
constexpr int highlightTimerMs = 41;
constexpr float highlightEasing = 0.24f;

using TileLook = TarnwickAudioProcessorEditor::KneeSelector::TileLook;

// Type 1's accent is a dark slate that only reads on the black panel once brightened.
const std::array<TileLook, 3>& tileLooks()
{
    // Indexed by the combo box's item index, 0 to 2.
    static const std::array<TileLook, 3> looks { {
        { "VARIABLE", { 9.4f, 1.8f, -18.0f }, juce::Colour (0xff39406f).brighter (0.72f) },
        { "STRESS", { 3.2f, 4.2f, -18.0f }, juce::Colour (0xffc9c7ba) },
        { "PUNK PUMP", { 0.55f, 5.2f, -18.0f }, juce::Colour (0xff2f79c8) },
    } };
    return looks;
}

// Output of the soft-knee gain computer above threshold, for an over-threshold value.
float kneeOutput (float over, float knee)
{
    // Quadratic soft knee: zero below -knee, the over value above +knee, and between them a
    // parabola that meets both, e.g. knee 2 at over 0 gives 4/8 = 0.5.
    if (over < -knee)
        return 0.0f;
    if (over < knee)
        return (over + knee) * (over + knee) / (4.0f * std::max (knee, 0.001f));
    return over;
}

juce::Colour blend (juce::Colour from, juce::Colour to, float amount, float alpha)
{
    // Interpolates the colour, then replaces its alpha with one clamped to 0..1.
    return from.interpolatedWith (to, amount).withAlpha (std::clamp (alpha, 0.0f, 1.0f));
}

// The drawn height, 0..1, of the curve at a position along the input span.
float curveHeight (float position, const TarnwickAudioProcessorEditor::KneeSelector::CurveDef& def)
{
    // Position 0..1 becomes an input of -36..0 dB; the output is the input less slope times the
    // knee output, shifted and divided by 36. At ratio 2, threshold -18 and a small knee, position
    // 1 gives an output of -9 dB, a level of 0.75 and a height of about 0.82.
    const auto knee = std::clamp (def.kneeDb, 0.05f, 10.0f);
    const auto slope = 1.0f - 1.0f / std::clamp (def.ratio, 1.01f, 20.0f);
    const auto input = spanDb * position - spanDb;
    const auto level = (input - slope * kneeOutput (input - def.thresholdDb, knee) + spanDb) / spanDb;
    return level < 0.0f ? 0.0f : std::pow (std::min (level, 1.0f), curveExponent);
}

float curvePosition (int point)
{
    return (float)point / (curvePoints - 1);
}
} // namespace

// Items carry ids 1 to 3, so the selected item index is 0 to 2, or -1 with nothing selected.
TarnwickAudioProcessorEditor::KneeSelector::KneeSelector (TarnwickAudioProcessor&,
                                                          juce::AudioProcessorValueTreeState& state,
                                                          const juce::String& parameterID)
{
    typeBox.addItem ("Type 1", 1);
    typeBox.addItem ("Type 2", 2);
    typeBox.addItem ("Type 3", 3);
    ChoiceCarrier::makeInert (typeBox);
    if (auto* parameter = state.getParameter (parameterID))
        setTitle (parameter->getName (64));
    typeAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, parameterID, typeBox);
    // A selection change, from a click or from the parameter, repaints and restarts the easing.
    typeBox.onChange = [this]
    {
        repaint();
        startHighlightEasing();
    };
    // Starts the easing so the highlights settle on the selection the attachment set.
    startHighlightEasing();
}

std::unique_ptr<juce::AccessibilityHandler> TarnwickAudioProcessorEditor::KneeSelector::createAccessibilityHandler()
{
    return ChoiceCarrier::createAccessibilityHandler (*this, typeBox);
}

TarnwickAudioProcessorEditor::KneeSelector::~KneeSelector()
{
    // Stops the timer so no callback runs on a selector being destroyed.
    stopTimer();
}

void TarnwickAudioProcessorEditor::KneeSelector::setLiveFrame (const TarnwickAudioProcessor::MeterFrame& frame)
{
    // Bypass shows the operating point 24 dB under threshold with no reduction; reduction is held
    // to 0..24 dB.
    const auto overDb = frame.bypassed ? -24.0f : frame.overThresholdDb;
    const auto reductionDb = frame.bypassed ? 0.0f : std::clamp (frame.gainReductionDb, 0.0f, 24.0f);
    // Exact equality with the last record skips all repainting.
    if (overDb == liveOverThresholdDb && reductionDb == liveGainReductionDb && frame.ratio == liveRatio)
        return;

    // Only the selected tile draws the live ratio and the operating point, and of it only the stretch
    // of the curve the ratio moves and the dot change.
    const auto tile = (size_t)std::clamp (typeBox.getSelectedItemIndex(), 0, 2);
    const auto plot = plotArea (tileArea ((int)tile));
    auto before = tileLooks()[tile].curve;
    before.ratio = liveRatio;
    // The old dot must be measured before the live members are overwritten, because dotBounds and
    // operatingPointPosition read them.
    const auto dotBefore = dotBounds (plot, before);

    liveOverThresholdDb = overDb;
    liveGainReductionDb = reductionDb;
    liveRatio = frame.ratio;
    auto now = before;
    now.ratio = liveRatio;
    const auto changed = dotBefore.getUnion (dotBounds (plot, now)).getUnion (curveChangeBounds (plot, before, now));
    repaint (partialrepaint::pixels (changed));
}

juce::Rectangle<float> TarnwickAudioProcessorEditor::KneeSelector::plotArea (juce::Rectangle<float> tile) const
{
    // At ks 1, a 160-wide tile yields a plot 135 wide: 7 off each side, then 8 more on the left
    // and 3 on the right.
    const auto ks = tileScale();
    return tile.reduced (7.0f * ks, 5.0f * ks)
        .withTrimmedLeft (8.0f * ks)
        .withTrimmedTop (9.0f * ks)
        .withTrimmedRight (3.0f * ks)
        .withTrimmedBottom (ks);
}

juce::Point<float> TarnwickAudioProcessorEditor::KneeSelector::curvePoint (juce::Rectangle<float> plot, float position,
                                                                           CurveDef def)
{
    return { plot.getX() + position * plot.getWidth(),
             plot.getBottom() - curveHeight (position, def) * plot.getHeight() };
}

juce::Rectangle<float> TarnwickAudioProcessorEditor::KneeSelector::dotBounds (juce::Rectangle<float> plot,
                                                                              CurveDef def) const
{
    const auto dot = curvePoint (plot, operatingPointPosition (def), def);
    // Radius grows from 4.8 to 9 tile units as reduction goes from 0 to 10 dB, matching the halo
    // drawn in drawTile.
    const auto outer = (4.8f + 4.2f * std::clamp (liveGainReductionDb / 10.0f, 0.0f, 1.0f)) * tileScale();
    return { dot.x - outer, dot.y - outer, 2.0f * outer, 2.0f * outer };
}

juce::Rectangle<float> TarnwickAudioProcessorEditor::KneeSelector::curveChangeBounds (juce::Rectangle<float> plot,
                                                                                      CurveDef a, CurveDef b) const
{
    // Finds the first point whose height differs; identical curves give an empty rectangle,
    // leaving only the dot to repaint.
    int first = 0;
    while (first < curvePoints && curveHeight (curvePosition (first), a) == curveHeight (curvePosition (first), b))
        ++first;
    if (first == curvePoints)
        return {};

    // The line into the first moved point moves too; the fill changes between the two curves, and the
    // wide stroke reaches half its width around them.
    auto top = plot.getBottom(), bottom = plot.getY();
    const auto left = curvePoint (plot, curvePosition (std::max (first - 1, 0)), a).x;
    // Every point from the one before the first change to the right edge is covered for both
    // curves; top and bottom start inverted so the first min and max take real values.
    for (int i = std::max (first - 1, 0); i < curvePoints; ++i)
        for (const auto& def : { a, b })
        {
            const auto y = curvePoint (plot, curvePosition (i), def).y;
            top = std::min (top, y);
            bottom = std::max (bottom, y);
        }
    const auto area = juce::Rectangle<float>::leftTopRightBottom (left, top, plot.getRight(), bottom);
    return area.expanded (wideStrokeWidth / 2.0f * tileScale() + 1.0f);
}

void TarnwickAudioProcessorEditor::KneeSelector::startHighlightEasing()
{
    // A running timer is left alone, keeping its period.
    if (! isTimerRunning())
        startTimer (highlightTimerMs);
}

void TarnwickAudioProcessorEditor::KneeSelector::timerCallback()
{
    const auto selected = typeBox.getSelectedItemIndex();
    bool moved = false;
    for (int k = 0; k < 3; ++k)
    {
        // A selection of -1 counts as tile 0, and anything from 2 up as tile 2.
        const bool target = k == 0 ? selected <= 0 : (k == 1 ? selected == 1 : selected >= 2);
        auto& h = highlight[(size_t)k];
        const auto eased = h + ((target ? 1.0f : 0.0f) - h) * highlightEasing;
        moved = moved || eased != h;
        h = eased;
    }
    // The easing ends where single precision stops moving the values; from there every repaint
    // would draw the same pixels, so the timer rests until the selection changes again.
    if (moved)
        repaint();
    else
        stopTimer();
}

float TarnwickAudioProcessorEditor::KneeSelector::tileScale() const
{
    // Fits the 160 by 214 design: 320 by 428 gives 2, 320 by 214 gives 1.
    return std::min ((float)getWidth() / 160.0f, (float)getHeight() / 214.0f);
}

juce::Rectangle<float> TarnwickAudioProcessorEditor::KneeSelector::headerArea() const
{
    const auto ks = tileScale();
    // One unit down, 15 units tall, cut to the component height and never negative.
    return { 0.0f, ks, (float)getWidth(), std::max (std::min ((float)getHeight(), 17.0f * ks) - 2.0f * ks, 0.0f) };
}

juce::Rectangle<float> TarnwickAudioProcessorEditor::KneeSelector::tileArea (int index) const
{
    const auto ks = tileScale();
    // Tiles start 20 units down and share what is left after two 10-unit gaps; at ks 1 and height
    // 214 each is 58 tall, at y 20, 88 and 156. The min calls shrink later tiles once space runs
    // out. index must be zero or more, since the loop returns only when k reaches it.
    auto remaining = std::max ((float)getHeight() - 20.0f * ks, 0.0f);
    const auto tileHeight = (remaining - 20.0f * ks) / 3.0f;
    auto y = 20.0f * ks;
    for (int k = 0;; ++k)
    {
        const auto height = std::min (remaining, tileHeight);
        if (k == index)
            return { 0.0f, y, (float)getWidth(), height };
        y += height;
        remaining -= height;
        const auto gap = std::min (remaining, 10.0f * ks);
        y += gap;
        remaining -= gap;
    }
}

void TarnwickAudioProcessorEditor::KneeSelector::paint (juce::Graphics& g)
{
    const auto ks = tileScale();
    const auto selectedIndex = typeBox.getSelectedItemIndex();
    const auto sel = (size_t)std::clamp (selectedIndex, 0, 2);
    const auto& looks = tileLooks();
    // The header borrows the selected tile's look and highlight.
    const auto h = highlight[sel];

    const auto header = headerArea();
    if (g.clipRegionIntersects (header.getSmallestIntegerContainer()))
        drawHeader (g, header, looks[sel], h, ks);

    for (int k = 0; k < 3; ++k)
    {
        const auto area = tileArea (k);
        if (! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
            continue;
        auto def = looks[(size_t)k].curve;
        // Only the selected tile draws the live ratio; the others keep their own.
        if ((size_t)k == sel)
            def.ratio = liveRatio;
        // Passes the raw index, so with nothing selected tile 0 carries the live ratio but no dot.
        drawTile (g, area, k, k == selectedIndex, def);
    }
}

void TarnwickAudioProcessorEditor::KneeSelector::drawHeader (juce::Graphics& g, juce::Rectangle<float> header,
                                                             const TileLook& look, float h, float ks)
{
    g.setColour (Theme::panel.withAlpha ((juce::uint8)0xf5));
    g.fillRoundedRectangle (header, 4.0f * ks);
    g.setColour (blend (Theme::panelBorder, look.accent, 0.88f * h, 0.72f + 0.2f * h));
    g.drawRoundedRectangle (header.reduced (0.5f * ks), 4.0f * ks, (0.9f + 0.2f * h) * ks);
    g.setColour (Theme::amberBright.withAlpha ((juce::uint8)0xeb));
    g.setFont (makeUIFont (9.2f * ks, true, 0.08f));
    g.drawText (look.headerName, header, juce::Justification::centred, false);
}

float TarnwickAudioProcessorEditor::KneeSelector::operatingPointPosition (CurveDef def) const
{
    // With next to no reduction, the dot follows the level against threshold: 0 dB over sits at
    // position 0.5, -18 at 0 and +18 at 1.
    if (liveGainReductionDb <= 0.015f)
        return std::clamp (liveOverThresholdDb / spanDb + 0.5f, 0.0f, 1.0f);

    // The dot sits where the curve's own reduction equals the live one, found by bisection.
    const auto knee = std::max (def.kneeDb, 0.001f);
    const auto slope = 1.0f - 1.0f / std::max (def.ratio, 1.01f);
    const auto reductionAt = [&] (float position)
    {
        const auto over = position < 0.0f ? -18.0f : spanDb * std::min (position, 1.0f) - spanDb - def.thresholdDb;
        return std::max (slope * kneeOutput (over, knee), 0.0f);
    };
    // Capped at the reduction the curve reaches at its right edge, so the dot stays on the plot.
    const auto target = std::min (reductionAt (1.0f), liveGainReductionDb);
    float lo = 0.0f, hi = 1.0f;
    // Reduction rises with position, so 28 halvings narrow the match to a 2^-28 slice of the span.
    for (int i = 0; i < 28; ++i)
    {
        const auto mid = (lo + hi) / 2.0f;
        if (reductionAt (mid) < target)
            lo = mid;
        else
            hi = mid;
    }
    return std::clamp ((lo + hi) / 2.0f, 0.0f, 1.0f);
}

void TarnwickAudioProcessorEditor::KneeSelector::drawTile (juce::Graphics& g, juce::Rectangle<float> r, int index,
                                                           bool selected, CurveDef def)
{
    const auto ks = tileScale();
    const auto accent = tileLooks()[(size_t)index].accent;
    const auto h = highlight[(size_t)index];

    const auto body = r.reduced (0.5f * ks);
    g.setColour (Theme::panel.withAlpha ((juce::uint8)0xfa));
    g.fillRoundedRectangle (body, 4.5f * ks);
    // The accent wash is drawn only once the highlight passes 0.015.
    if (h > 0.015f)
    {
        g.setColour (accent.withAlpha (std::clamp (0.1f * h, 0.0f, 1.0f)));
        g.fillRoundedRectangle (body.reduced (ks), 4.0f * ks);
    }
    g.setColour (blend (Theme::panelBorder, accent, 0.88f * h, 0.72f + 0.2f * h));
    g.drawRoundedRectangle (body, 4.5f * ks, (0.9f + 0.2f * h) * ks);

    g.setColour (blend (Theme::softText, Theme::amberBright, h, 0.72f + 0.26f * h));
    g.setFont (makeUIFont (8.8f * ks, true, 0.06f));
    g.drawText ("TYPE " + juce::String (index + 1),
                juce::Rectangle<float> (r.getX() + 9.0f * ks, r.getY(), std::max (r.getWidth() - 9.0f * ks, 0.0f),
                                        std::min (r.getHeight(), 15.0f * ks)),
                juce::Justification::centredLeft, false);

    const auto plot = plotArea (r);
    const auto pointAt = [&] (float position) { return curvePoint (plot, position, def); };

    juce::Path curve;
    curve.preallocateSpace (3 * curvePoints + 8);
    curve.startNewSubPath (pointAt (0.0f));
    for (int i = 1; i < curvePoints; ++i)
        curve.lineTo (pointAt (curvePosition (i)));

    // The fill closes the curve down to the plot's bottom edge.
    auto fill = curve;
    fill.lineTo (plot.getBottomRight());
    fill.lineTo (plot.getBottomLeft());
    fill.closeSubPath();
    g.setColour (blend (Theme::softText, accent, h, 0.035f + 0.09f * h));
    g.fillPath (fill);

    // The 1:1 line carried on past the threshold shows how much the curve bends away from it.
    const juce::Point<float> a { plot.getX() + 0.46f * plot.getWidth(),
                                 plot.getBottom() - std::pow (0.46f, curveExponent) * plot.getHeight() };
    const juce::Point<float> t { plot.getX() + 0.5f * plot.getWidth(),
                                 plot.getBottom() - std::pow (0.5f, curveExponent) * plot.getHeight() };
    const auto slope = (t.y - a.y) / std::max (t.x - a.x, 0.001f);
    const auto edgeY = t.y + (plot.getRight() - t.x) * slope;
    const auto b = edgeY < plot.getY() ? juce::Point<float> (t.x + (plot.getY() - t.y) / slope, plot.getY())
                                       : juce::Point<float> (plot.getRight(), edgeY);
    g.setColour (Theme::softText.withAlpha ((juce::uint8)0x3b));
    // Eleven dashes, each 5.5% of the line and 9.7% apart; the last is cut off at the end.
    for (int k = 0; k < 11; ++k)
    {
        const auto from = 0.097f * (float)k;
        const auto to = std::min (from + 0.055f, 1.0f);
        g.drawLine ({ a + (b - a) * from, a + (b - a) * to }, 0.82f * ks);
    }

    g.setColour (blend (Theme::softText, accent, h, 0.07f + 0.15f * h));
    // A wide faint stroke under a narrow bright one gives the curve its glow.
    g.strokePath (curve, { wideStrokeWidth * ks, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
    g.setColour (blend (Theme::softText, accent.brighter (0.34f), h, 0.66f + 0.32f * h));
    g.strokePath (curve, { 2.05f * ks, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

    if (! selected)
        return;
    const auto dot = pointAt (operatingPointPosition (def));
    const auto k = std::clamp (liveGainReductionDb / 10.0f, 0.0f, 1.0f);
    // Halo and core grow, and the halo brightens, as reduction rises from 0 to 10 dB.
    const auto outer = (4.8f + 4.2f * k) * ks;
    const auto inner = (2.25f + 1.25f * k) * ks;
    g.setColour (accent.withAlpha (std::clamp (0.13f + 0.18f * k, 0.0f, 1.0f)));
    g.fillEllipse (dot.x - outer, dot.y - outer, 2.0f * outer, 2.0f * outer);
    g.setColour (accent.brighter (0.42f).withAlpha (std::clamp (0.76f + 0.24f * k, 0.0f, 1.0f)));
    g.fillEllipse (dot.x - inner, dot.y - inner, 2.0f * inner, 2.0f * inner);
}

int TarnwickAudioProcessorEditor::KneeSelector::tileAt (juce::Point<float> point) const
{
    // Points outside the width, in the header or in the gaps between tiles return -1; tile ranges
    // are half-open.
    if (point.x < 0.0f || point.x >= (float)getWidth())
        return -1;
    for (int k = 0; k < 3; ++k)
    {
        const auto tile = tileArea (k);
        if (point.y >= tile.getY() && point.y < tile.getBottom())
            return k;
    }
    return -1;
}

void TarnwickAudioProcessorEditor::KneeSelector::mouseMove (const juce::MouseEvent& event)
{
    setMouseCursor (tileAt (event.position) >= 0 ? juce::MouseCursor::PointingHandCursor
                                                 : juce::MouseCursor::NormalCursor);
}

void TarnwickAudioProcessorEditor::KneeSelector::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void TarnwickAudioProcessorEditor::KneeSelector::mouseDown (const juce::MouseEvent& event)
{
    // Synchronous notification runs the attachment and onChange before the press returns.
    if (const auto tile = tileAt (event.position); tile >= 0)
        typeBox.setSelectedItemIndex (tile, juce::sendNotificationSync);
}
