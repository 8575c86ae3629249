/*
 * Draws the input level column, its peak-hold line, the trim handle with its readout and the face
 * of the AUTO button, and turns mouse gestures over the column into changes of the "input_trim"
 * parameter. Meter records arrive through pushMeterFrame, which advances the level and peak-hold
 * state and repaints only what a ShownState comparison says moved. Layout comes from
 * setInnerLayout; until that has given a meter area, areasInEffect falls back to fixed design
 * rectangles scaled by the component height. paint stores handleArea and trackArea, which every
 * mouse handler hit-tests, so the handle cannot be grabbed before the first paint.
 */
#include "editor/controls/InputMeter.h"
#include "editor/Theme.h"
#include "editor/controls/SegmentColumn.h"
#include "editor/controls/TrimBubble.h"
#include "editor/render/PartialRepaint.h"

#include <algorithm>
#include <cmath>

using partialrepaint::reaches;

namespace
{
// The column shows plus and minus meterRangeDb around 0 dB; floorDb is where bypass puts the level
// and the lowest the peak hold falls to.
constexpr int segmentCount = 36;
constexpr float meterRangeDb = 12.0f;
constexpr float floorDb = -60.0f;
// A new peak is held for 1.25 s, then sinks at 12.6 dB per second.
constexpr float peakHoldTimeSeconds = 1.25f;
constexpr float peakFallDbPerSecond = 12.6f;

// Maps -12..+12 dB onto 0..1: 0 dB gives 0.5, -6 dB gives 0.25, and anything under -12 dB gives 0.
float meterFraction (float levelDb)
{
    return std::clamp ((levelDb + meterRangeDb) / (2.0f * meterRangeDb), 0.0f, 1.0f);
}

// Colours a segment by the level at its centre, index 0 being the bottom: index 4 sits at exactly
// -9 dB and stays green, 5 to 17 are yellow, and 18 (+0.33 dB) upward are red.
juce::Colour segmentColour (int index)
{
    const auto levelDb = std::min (1.0f, (index + 0.5f) / segmentCount) * 2.0f * meterRangeDb - meterRangeDb;
    if (levelDb > 0.0f)
        return Theme::meterRed;
    return levelDb > -9.0f ? Theme::meterYellow : Theme::meterGreen;
}

// A zero or negative size marks an area as not yet set; meterArea, trackArea and handleArea start
// that way.
bool hasArea (juce::Rectangle<float> r)
{
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}
} // namespace

TarnwickAudioProcessorEditor::InputMeter::InputMeter (TarnwickAudioProcessor& owner,
                                                      juce::AudioProcessorValueTreeState& state)
    : processor (owner)
{
    // The button toggles on click without keyboard focus, and its attachment keeps the toggle in
    // step with "auto_input".
    autoButton.setClickingTogglesState (true);
    autoButton.setWantsKeyboardFocus (false);
    autoButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The button only receives the mouse; its look is painted by the meter.
    autoButton.setAlpha (0.0f);
    // Repaints on every button state change, so the painted face follows toggling and hover.
    autoButton.onStateChange = [this] { repaint(); };
    addAndMakeVisible (autoButton);
    autoAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, "auto_input", autoButton);
    setMouseCursor (juce::MouseCursor::NormalCursor);
    // Records repaint what changed from this, so it starts as the first paint will show it.
    lastShown = shownState();
}

TarnwickAudioProcessorEditor::InputMeter::~InputMeter()
{
    // Clears the callback so no state change raised while members are destroyed calls back into
    // the meter.
    autoButton.onStateChange = nullptr;
}

// Takes editor-pixel rectangles and subtracts the meter's own position, so the meter's bounds must
// already be set. The meter's centre line lies 382.5 design units left of the top panel's centre.
void TarnwickAudioProcessorEditor::InputMeter::setInnerLayout (float scale, juce::Rectangle<int> topPanel,
                                                               juce::Rectangle<int> typeTiles)
{
    const auto w = scale;
    const auto centre = (float)topPanel.getX() + (float)topPanel.getWidth() / 2.0f - 382.5f * w;
    const auto top = (float)topPanel.getY();
    // The same fit of a 160 by 214 design that the knee selector uses for its tiles; the AUTO
    // button sits one such unit below the tiles' top.
    const auto tileUnit = std::min ((float)typeTiles.getWidth() / 160.0f, (float)typeTiles.getHeight() / 214.0f);
    const auto origin = getPosition().toFloat();

    meterArea = juce::Rectangle<float> (centre - 6.5f * w, top + 31.0f * w, 13.0f * w, 234.0f * w) - origin;
    autoButtonArea =
        juce::Rectangle<float> (centre - 24.0f * w, (float)typeTiles.getY() + tileUnit, 48.0f * w, 13.0f * w) - origin;
    scaleLabelArea = juce::Rectangle<float> (centre - 45.5f * w, top + 31.0f * w, 31.0f * w, 234.0f * w) - origin;
    inLabelArea = juce::Rectangle<float> (centre - 15.0f * w, top + 266.0f * w, 30.0f * w, 15.0f * w) - origin;
    // Kept above zero so that, once laid out, drawScale never falls back to the height-based
    // scale.
    designScale = std::max (w, 0.01f);
    resized();
    repaint();
}

float TarnwickAudioProcessorEditor::InputMeter::drawScale() const
{
    // Before setInnerLayout has run, the component height is read as a 270-unit design.
    return designScale > 0.0f ? designScale : (float)getHeight() / 270.0f;
}

TarnwickAudioProcessorEditor::InputMeter::Areas TarnwickAudioProcessorEditor::InputMeter::areasInEffect() const
{
    // Fallback layout in design units times the draw scale; at a height of 540, s is 2 and the
    // column is (126, 32, 26, 468).
    if (hasArea (meterArea))
        return { meterArea, autoButtonArea, scaleLabelArea, inLabelArea };
    const auto s = drawScale();
    return { juce::Rectangle<float> (63.0f, 16.0f, 13.0f, 234.0f) * s,
             juce::Rectangle<float> (45.5f, 0.775f, 48.0f, 13.0f) * s,
             juce::Rectangle<float> (24.0f, 16.0f, 31.0f, 234.0f) * s,
             juce::Rectangle<float> (54.5f, 251.0f, 30.0f, 15.0f) * s };
}

void TarnwickAudioProcessorEditor::InputMeter::resized()
{
    const auto area = areasInEffect().autoButton;
    autoButton.setBounds (juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                          juce::roundToInt (area.getWidth()), juce::roundToInt (area.getHeight()));
}

// Bypass drops level and peak to the floor and clears the hold. Otherwise a level above the held
// peak restarts the hold; an equal or lower one spends the hold time, and only after it runs out
// does the peak sink, e.g. 0.21 dB per 1/60 s record, never below the floor.
void TarnwickAudioProcessorEditor::InputMeter::pushMeterFrame (const TarnwickAudioProcessor::MeterFrame& frame)
{
    bypassed = frame.bypassed;
    autoGainDb = frame.autoInputGainDb;
    if (bypassed)
    {
        inputLevelDb = floorDb;
        peakHoldDb = floorDb;
        peakHoldSeconds = 0.0f;
    }
    else
    {
        inputLevelDb = frame.inputPeakDb;
        if (inputLevelDb > peakHoldDb)
        {
            peakHoldDb = inputLevelDb;
            peakHoldSeconds = peakHoldTimeSeconds;
        }
        else
        {
            // A negative duration counts as zero, so it can neither lengthen the hold nor raise
            // the peak.
            const auto dt = std::max (frame.durationSeconds, 0.0f);
            if (peakHoldSeconds > 0.0f)
                peakHoldSeconds = std::max (peakHoldSeconds - dt, 0.0f);
            else
                peakHoldDb = std::max (peakHoldDb - peakFallDbPerSecond * dt, floorDb);
        }
    }

    // Most records change nothing the meter draws (a steady level, a held peak, silence); the others
    // repaint only the segments and peak line that moved, unless the handle moved too.
    const auto shown = shownState();
    // A trim change moves the handle and its readout, so the whole meter repaints; otherwise only
    // rows between the old and new lit count and peak row are handed to
    // segmentcolumn::repaintMoved.
    if (shown.trim != lastShown.trim)
        repaint();
    else
    {
        const auto c = areasInEffect().column;
        const auto s = drawScale();
        segmentcolumn::repaintMoved (
            *this, segmentCount, [c, s] (int row) { return segmentBounds (c, s, row); },
            [c, s] (int row) { return peakLineBounds (c, s, row); }, { lastShown.litSegments, lastShown.peakHoldRow },
            { shown.litSegments, shown.peakHoldRow });
        // The face shows the gain only while the button is on; off, it reads "AUTO" whatever the
        // gain is.
        if (shown.autoText != lastShown.autoText && autoButton.getToggleState())
            repaint (partialrepaint::pixels (areasInEffect().autoButton));
    }
    // Always taken, so the next record compares against what this one repainted.
    lastShown = shown;
}

juce::Rectangle<float> TarnwickAudioProcessorEditor::InputMeter::segmentBounds (juce::Rectangle<float> c, float s,
                                                                                int row)
{
    // Rows run from the top with a gap of s between them; 36 rows and 35 gaps fill the column
    // exactly. With the fallback column of 234 s, each segment is 199 s / 36, about 5.53 s tall.
    const auto pitch = (c.getHeight() - 35.0f * s) / segmentCount;
    return { c.getX() + 3.0f * s, c.getY() + (float)row * (pitch + s), c.getWidth() - 6.0f * s, pitch };
}

juce::Rectangle<float> TarnwickAudioProcessorEditor::InputMeter::peakLineBounds (juce::Rectangle<float> c, float s,
                                                                                 int row)
{
    // A strip s tall through the row's centre, inset 2 s where segments are inset 3 s; paint draws
    // the line over this same span.
    const auto segment = segmentBounds (c, s, row);
    return { c.getX() + 2.0f * s, segment.getCentreY() - s / 2.0f, c.getWidth() - 4.0f * s, s };
}

int TarnwickAudioProcessorEditor::InputMeter::litSegments() const
{
    // 0 dB lights 18 of 36 segments, -6 dB lights 9; bypass lights none.
    return bypassed ? 0 : (int)std::lround (meterFraction (inputLevelDb) * segmentCount);
}

int TarnwickAudioProcessorEditor::InputMeter::peakHoldRow() const
{
    if (bypassed)
        return -1;
    // Converts the held level to a row counted from the top, at least the bottom row: a 0 dB peak
    // gives row 18, the top segment lit at 0 dB, and a peak at the floor gives row 35. Bypass
    // returns -1, which hides the line.
    const auto held = (int)std::lround (meterFraction (peakHoldDb) * segmentCount);
    return segmentCount - std::max (held, 1);
}

TarnwickAudioProcessorEditor::InputMeter::ShownState TarnwickAudioProcessorEditor::InputMeter::shownState() const
{
    return { litSegments(), peakHoldRow(), trimValue(), formatSignedDecibels (autoGainDb, false) };
}

float TarnwickAudioProcessorEditor::InputMeter::trimValue() const
{
    // The raw value is in decibels; without the parameter the trim reads 0.
    if (auto* raw = processor.parameters.getRawParameterValue ("input_trim"))
        return raw->load();
    return 0.0f;
}

void TarnwickAudioProcessorEditor::InputMeter::paint (juce::Graphics& g)
{
    const auto s = drawScale();
    const auto areas = areasInEffect();
    const auto c = areas.column;
    drawColumn (g, c, s);

    const auto labels = areas.scaleLabels;
    // The three scale labels sit at the column's top, centre and bottom, right-aligned in the
    // label strip.
    const juce::Rectangle<float> plus12 { labels.getX(), c.getY() - 2.0f * s, labels.getWidth(), 14.0f * s };
    const juce::Rectangle<float> zero { labels.getX(), c.getCentreY() - 7.0f * s, labels.getWidth(), 14.0f * s };
    const juce::Rectangle<float> minus12 { labels.getX(), c.getBottom() - 10.0f * s, labels.getWidth(), 15.0f * s };
    if (reaches (g, plus12.getUnion (minus12)))
    {
        g.setFont (makeMonoFont (11.4f * s, true, 0.0f));
        g.setColour (Theme::softText.withAlpha ((juce::uint8)0xe6));
        g.drawText ("+12", plus12, juce::Justification::centredRight, false);
        g.drawText ("0", zero, juce::Justification::centredRight, false);
        g.drawText ("-12", minus12, juce::Justification::centredRight, false);
    }

    // The peak line is skipped when bypassed (row -1) or outside the clip.
    if (const auto row = peakHoldRow(); row >= 0 && reaches (g, peakLineBounds (c, s, row)))
    {
        const auto y = segmentBounds (c, s, row).getCentreY();
        g.setColour (Theme::warmWhite.withAlpha ((juce::uint8)0xc2));
        g.drawLine (c.getX() + 2.0f * s, y, c.getRight() - 2.0f * s, y, s);
    }

    // Called on every paint because it also records the handle and track areas used for
    // hit-testing.
    drawHandleAndReadout (g, c, s);
    if (reaches (g, areas.autoButton))
        drawAutoButton (g, areas.autoButton, s);

    if (reaches (g, areas.inLabel))
    {
        g.setFont (makeUIFont (8.0f * s, true, 0.05f));
        g.setColour (Theme::softText.withAlpha ((juce::uint8)0xb2));
        g.drawText ("IN", areas.inLabel, juce::Justification::centred, false);
    }
}

void TarnwickAudioProcessorEditor::InputMeter::drawColumn (juce::Graphics& g, juce::Rectangle<float> c, float s)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x07));
    g.fillRoundedRectangle (c.getX() - 2.0f, c.getY() + 2.0f, c.getWidth() + 4.0f, c.getHeight() + 2.0f,
                            4.0f * s + 2.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x14));
    g.fillRoundedRectangle (c.translated (0.0f, 1.5f), 4.0f * s);
    g.setGradientFill ({ Theme::panelSoft.withAlpha ((juce::uint8)0xfa), c.getX(), c.getY(),
                         Theme::panel.withAlpha ((juce::uint8)0xf5), c.getRight(), c.getBottom(), false });
    g.fillRoundedRectangle (c, 4.0f * s);

    // Sizes are kept from going negative for a column narrower or shorter than 2 px.
    const juce::Rectangle<float> inner { c.getX() + 1.0f, c.getY() + 1.0f, std::max (c.getWidth() - 2.0f, 0.0f),
                                         std::max (c.getHeight() - 2.0f, 0.0f) };
    const auto corner = 4.0f * s - 1.0f;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x32));
    // A dark edge along the upper 55% of the inside and a faint light one from 48% down give the
    // column its inset look.
    g.drawRoundedRectangle (inner.withHeight (std::max (inner.getHeight() - 0.45f * c.getHeight(), 0.0f)), corner,
                            0.75f);
    const auto lowerTop = inner.getY() + 0.48f * c.getHeight();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x07));
    g.drawRoundedRectangle (inner.withTop (lowerTop).withHeight (std::max (inner.getBottom() - lowerTop, 0.0f)), corner,
                            0.65f);
    g.setColour (Theme::panelBorder.withAlpha ((juce::uint8)0xeb));
    g.drawRoundedRectangle (c, 4.0f * s, 0.85f * s);

    const auto lit = litSegments();
    for (int row = 0; row < segmentCount; ++row)
    {
        const auto segment = segmentBounds (c, s, row);
        if (! reaches (g, segment))
            continue;
        // Rows count from the top but indices from the bottom, so lit segments fill upward.
        const auto index = segmentCount - 1 - row;
        g.setColour (index < lit ? segmentColour (index).withAlpha ((juce::uint8)0xe6)
                                 : Theme::grid.withAlpha ((juce::uint8)0x29));
        g.fillRoundedRectangle (segment, 1.1f * s);
    }

    g.setColour (Theme::softText.withAlpha ((juce::uint8)0xb8));
    // The line across the centre marks 0 dB and reaches 4 s past each side of the column.
    g.drawLine (c.getX() - 4.0f * s, c.getCentreY(), c.getRight() + 4.0f * s, c.getCentreY(), 1.05f * s);
}

void TarnwickAudioProcessorEditor::InputMeter::drawHandleAndReadout (juce::Graphics& g, juce::Rectangle<float> c,
                                                                     float s)
{
    const auto trim = trimValue();
    // Trim maps onto the column like the level: +6 dB puts the handle centre 75% of the height
    // above the bottom, and values beyond either end pin it there.
    const auto t = trim < -meterRangeDb ? 0.0f : meterFraction (std::min (trim, meterRangeDb));
    const auto centreY = c.getBottom() - t * c.getHeight();
    const auto handleWidth = c.getWidth() + 6.0f * s;
    // Both areas are stored before the clip test, so hit-testing follows the latest layout even
    // when this paint draws nothing here.
    handleArea = { c.getCentreX() - handleWidth / 2.0f, centreY - 3.0f * s, handleWidth, 6.0f * s };
    trackArea = c;

    const bool readoutShown = trackHovered || draggingHandle;
    // With the readout up, the repaint reach includes the bubble and its shadow.
    const auto reach =
        readoutShown ? handleArea.getUnion (
                           trimbubble::area (c, centreY, s).expanded (trimbubble::shadowSide, trimbubble::shadowBelow))
                     : handleArea;
    if (! reaches (g, reach))
        return;

    g.setColour (Theme::amberBright.withAlpha ((juce::uint8)0x57));
    g.fillRoundedRectangle (handleArea, 3.0f * s);
    g.setColour (Theme::amber.withAlpha ((juce::uint8)0xc2));
    g.drawRoundedRectangle (handleArea.reduced (0.4f * s), 3.0f * s, 0.8f * s);

    if (readoutShown)
        trimbubble::draw (g, c, handleArea, centreY, s, formatSignedDecibels (trim, false), { 0xfa, 0xd1, 0xf5 });
}

void TarnwickAudioProcessorEditor::InputMeter::drawAutoButton (juce::Graphics& g, juce::Rectangle<float> b, float s)
{
    const auto on = autoButton.getToggleState();
    const auto hover = autoButton.isMouseOver();
    g.setColour (on ? Theme::amberDeep.withAlpha ((juce::uint8)0xc2) : Theme::deepFill.withAlpha ((juce::uint8)0xe6));
    g.fillRoundedRectangle (b, 3.5f * s);
    if (on)
        g.setColour (Theme::amber.withAlpha ((juce::uint8)0xdb));
    else
        g.setColour (Theme::softText.withAlpha ((juce::uint8) (hover ? 0x94 : 0x57)));
    // When off, hovering brightens outline and text; when on, the amber look ignores hover.
    g.drawRoundedRectangle (b.reduced (0.5f * s), 3.5f * s, (on ? 1.05f : 0.85f) * s);

    g.setFont (makeUIFont (7.0f * s, true, 0.06f));
    if (on)
        g.setColour (Theme::amberBright.withAlpha ((juce::uint8)0xf5));
    else
        g.setColour (Theme::softText.withAlpha ((juce::uint8) (hover ? 0xc7 : 0x94)));
    g.drawText (on ? formatSignedDecibels (autoGainDb, false) : juce::String ("AUTO"), b, juce::Justification::centred,
                false);
}

bool TarnwickAudioProcessorEditor::InputMeter::inTrackZone (juce::Point<float> point) const
{
    const auto s = drawScale();
    // The grab zone extends 8 s left and right and 6 s above and below the column; false until a
    // paint has stored the track.
    return hasArea (trackArea) && trackArea.expanded (8.0f * s, 6.0f * s).contains (point);
}

bool TarnwickAudioProcessorEditor::InputMeter::inHandleZone (juce::Point<float> point) const
{
    const auto s = drawScale();
    return hasArea (handleArea) && handleArea.expanded (4.0f * s, 5.0f * s).contains (point);
}

void TarnwickAudioProcessorEditor::InputMeter::updateMouseCursor (juce::Point<float> point)
{
    if (inHandleZone (point))
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else if (inTrackZone (point))
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

// Converts decibels to the parameter's normalised range; the gesture around drags is opened by
// mouseDown.
void TarnwickAudioProcessorEditor::InputMeter::setTrim (float decibels)
{
    if (auto* trim = processor.parameters.getParameter ("input_trim"))
        trim->setValueNotifyingHost (trim->convertTo0to1 (decibels));
}

void TarnwickAudioProcessorEditor::InputMeter::mouseMove (const juce::MouseEvent& event)
{
    // Repaints the whole meter since hovering the track shows or hides the readout bubble.
    trackHovered = inTrackZone (event.position);
    updateMouseCursor (event.position);
    repaint();
}

void TarnwickAudioProcessorEditor::InputMeter::mouseExit (const juce::MouseEvent&)
{
    // Losing the mouse in the middle of a drag still closes its gesture.
    trimGesture.end();
    draggingHandle = false;
    trackHovered = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void TarnwickAudioProcessorEditor::InputMeter::mouseDown (const juce::MouseEvent& event)
{
    // The second press of a double-click belongs to the reset, not to a new drag.
    if (event.getNumberOfClicks() > 1 || ! inHandleZone (event.position))
        return;
    draggingHandle = true;
    trackHovered = true;
    // Keeps the grab point's distance from the handle centre, so the handle does not jump to the
    // pointer.
    dragOffsetY = event.position.y - handleArea.getCentreY();
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    trimGesture.begin (processor.parameters.getParameter ("input_trim"));
    repaint();
}

void TarnwickAudioProcessorEditor::InputMeter::mouseDrag (const juce::MouseEvent& event)
{
    if (! draggingHandle || ! hasArea (trackArea))
        return;
    // The handle centre, not the pointer, maps onto the track: top gives +12 dB, bottom -12 dB,
    // the middle 0 dB.
    const auto f =
        std::clamp (1.0f - (event.position.y - dragOffsetY - trackArea.getY()) / trackArea.getHeight(), 0.0f, 1.0f);
    setTrim (-meterRangeDb + 2.0f * meterRangeDb * f);
    repaint();
}

void TarnwickAudioProcessorEditor::InputMeter::mouseUp (const juce::MouseEvent& event)
{
    if (! draggingHandle)
        return;
    trimGesture.end();
    draggingHandle = false;
    // Hover and cursor are taken from the release point, since the pointer may have left the
    // handle.
    trackHovered = inTrackZone (event.position);
    updateMouseCursor (event.position);
    repaint();
}

// Anywhere in the track zone, a double-click sets the trim to 0 dB as one begin, set and end
// gesture.
void TarnwickAudioProcessorEditor::InputMeter::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (! inTrackZone (event.position))
        return;
    if (auto* trim = processor.parameters.getParameter ("input_trim"))
    {
        trim->beginChangeGesture();
        trim->setValueNotifyingHost (trim->convertTo0to1 (0.0f));
        trim->endChangeGesture();
    }
    draggingHandle = false;
    repaint();
}
