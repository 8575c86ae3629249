/*
 * Draws and drives the external side-chain trim dial. The inner TrimSlider paints the knob and
 * carries the parameter attachment. The outer component paints the value readout above the knob
 * and follows whether the dial can be used. The slider's drag callbacks set dragActive. A drag end
 * or a double click starts an 18-tick fade driven by this component's timer. applyEnabledState
 * reads the raw sc_hpf value, dims and disables the dial when that value is below the threshold,
 * and first ends any drag still open.
 */
#include "editor/controls/ExternalTrimKnob.h"

#include "editor/Theme.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float arcStart = -0.75f * pi;
constexpr float arcEnd = 0.75f * pi;
// Compared with the raw sc_hpf value. With the threshold halfway between whole numbers, 3 enables
// the dial and 2 does not, with no edge case.
constexpr float extChoiceThreshold = 2.5f;
// Trim values within ±0.05 are shown as exactly 0, so -0.04 reads "0.0 dB" rather than a signed
// zero, and 0.06 reads "+0.1 dB".
constexpr float zeroBand = 0.05f;
// The readout fades in ticks of the editor's own period.
constexpr int readoutFadeTickMs = 33;

float shownValue (double value)
{
    return std::abs (value) < zeroBand ? 0.0f : (float)value;
}

// The angles run clockwise from 12 o'clock, as addCentredArc measures them.
void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float thickness)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

TarnwickAudioProcessorEditor::ExternalTrimKnob::TrimSlider::TrimSlider()
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The same -135..+135 degree sweep, written with the non-negative angles the slider expects.
    setRotaryParameters (arcStart + 2.0f * pi, arcEnd + 2.0f * pi, true);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setScrollWheelEnabled (false);
    setDoubleClickReturnValue (true, 0.0);
    // A drag of 170 pixels sweeps the whole range.
    setMouseDragSensitivity (170);
    setWantsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setName ("External sidechain trim");
    setNumDecimalPlacesToDisplay (1);
    // Any value text the slider produces matches the readout's format.
    textFromValueFunction = [] (double value) { return formatTrimValue (value); };
}

void TarnwickAudioProcessorEditor::ExternalTrimKnob::TrimSlider::mouseDoubleClick (const juce::MouseEvent& event)
{
    // The base class resets the value first, so the readout that endReadout then fades shows the
    // reset value.
    juce::Slider::mouseDoubleClick (event);
    if (onDoubleClick)
        onDoubleClick();
}

void TarnwickAudioProcessorEditor::ExternalTrimKnob::TrimSlider::paint (juce::Graphics& g)
{
    const auto W = (float)getWidth();
    const auto H = (float)getHeight();
    // s scales a 28 by 30 design box and takes the smaller ratio, so the round knob fits. For
    // example, 56 by 90 pixels gives s = 2.
    const auto s = juce::jmin (W / 28.0f, H / 30.0f);
    const juce::Point<float> c (W / 2.0f, 14.5f * H / 30.0f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x0e));
    g.fillRoundedRectangle (c.x - 11.0f * s - 2.0f, c.y - 11.0f * s + 2.0f, 22.0f * s + 4.0f, 22.0f * s + 2.0f,
                            11.0f * s + 2.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x29));
    g.fillRoundedRectangle (c.x - 11.0f * s, c.y - 11.0f * s + 1.5f, 22.0f * s, 22.0f * s, 11.0f * s);

    const auto bodyRadius = 10.3f * s;
    const auto body = juce::Rectangle<float> (2.0f * bodyRadius, 2.0f * bodyRadius).withCentre (c);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff17231f), c + juce::Point<float> (-4.5f * s, -5.0f * s),
                                             Theme::background, c + juce::Point<float> (7.5f * s, 8.0f * s), false));
    g.fillEllipse (body);
    g.setColour (juce::Colour (0xff46524d));
    g.drawEllipse (body, 0.75f * s);

    const auto arcRadius = 9.83f * s;
    g.setColour (Theme::railBorder);
    strokeArc (g, c, arcRadius, arcStart, arcEnd, 1.25f * s);

    const auto range = getRange();
    // f is where the shown value sits in the range, from 0 to 1, and jmax guards an empty range.
    // The angle maps f onto ±0.75π, so f = 0.5 points straight up.
    const auto f = juce::jlimit (
        0.0f, 1.0f, (float)((shownValue (getValue()) - range.getStart()) / juce::jmax (range.getLength(), 1.0e-9)));
    const auto angle = f * 1.5f * pi - 0.75f * pi;
    // The amber arc runs from the top to the pointer in either direction. It is skipped at the
    // centre, where it would have no length.
    if (std::abs (angle) > 0.0001f)
    {
        g.setColour (Theme::amber.withAlpha ((juce::uint8)0xeb));
        strokeArc (g, c, arcRadius, juce::jmin (0.0f, angle), juce::jmax (0.0f, angle), 1.15f * s);
    }

    g.setColour (Theme::amberBright);
    // (sin, -cos) turns clockwise from 12 o'clock, so the pointer line agrees with the arcs.
    g.drawLine ({ c, c + juce::Point<float> (std::sin (angle), -std::cos (angle)) * (6.75f * s) }, 1.25f * s);

    const auto cap = juce::Rectangle<float> (4.3f * s, 4.3f * s).withCentre (c);
    g.setColour (juce::Colour (0xff111a17));
    g.fillEllipse (cap);
    g.setColour (juce::Colour (0xff78817c));
    g.drawEllipse (cap, 0.55f * s);

    g.setColour (Theme::dimText);
    g.setFont (makeUIFont (5.8f * s, true, 0.0f));
    g.drawText (juce::String::charToString ((juce::juce_wchar)0x2212),
                juce::Rectangle<float> (0.0f, 23.8f * H / 30.0f, 9.0f * W / 28.0f, 6.0f * H / 30.0f),
                juce::Justification::centred, false);
    g.drawText ("+", juce::Rectangle<float> (19.0f * W / 28.0f, 23.8f * H / 30.0f, 9.0f * W / 28.0f, 6.0f * H / 30.0f),
                juce::Justification::centred, false);
}

TarnwickAudioProcessorEditor::ExternalTrimKnob::ExternalTrimKnob (juce::AudioProcessorValueTreeState& state,
                                                                  TarnwickAudioProcessorEditor& owner)
    : editor (owner), scHPFValue (state.getRawParameterValue ("sc_hpf"))
{
    // The outer component takes no clicks itself, so only the slider child receives presses.
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (trimSlider);

    trimSlider.onDragStart = [this]
    {
        dragActive = true;
        // A drag that starts during a fade cancels the fade.
        readoutFadeTicks = 0;
        repaint();
    };
    trimSlider.onValueChange = [this]
    {
        // Only the readout needs repainting here, so value changes outside a drag skip it.
        if (dragActive)
            repaint();
    };
    trimSlider.onDragEnd = [this] { endReadout(); };
    trimSlider.onDoubleClick = [this] { endReadout(); };

    if (state.getParameter ("external_trim") != nullptr)
        trimAttachment =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, "external_trim", trimSlider);

    // enabledStateKnown is still false, so this first call always applies a state.
    applyEnabledState();
}

TarnwickAudioProcessorEditor::ExternalTrimKnob::~ExternalTrimKnob()
{
    // The drag ends while the attachment still exists, so its host gesture closes. The callbacks
    // are then detached before the attachment goes.
    stopTimer();
    endSliderDrag();
    trimSlider.onDragStart = nullptr;
    trimSlider.onValueChange = nullptr;
    trimSlider.onDragEnd = nullptr;
    trimSlider.onDoubleClick = nullptr;
    trimAttachment.reset();
}

// The slider ends its drag, and the attachment the host gesture, only on a mouse-up that reaches it
// while enabled; a window closed or a dial disabled mid-drag gets one here.
void TarnwickAudioProcessorEditor::ExternalTrimKnob::endSliderDrag()
{
    if (! dragActive)
        return;
    const auto now = juce::Time::getCurrentTime();
    const auto centre = trimSlider.getLocalBounds().getCentre().toFloat();
    // A made-up mouse-up at the slider's centre. The slider ends its drag, which runs onDragEnd
    // and so endReadout.
    trimSlider.mouseUp (
        juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys(),
                          juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                          juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                          juce::MouseInputSource::defaultTiltY, &trimSlider, &trimSlider, now, centre, now, 1, true));
}

void TarnwickAudioProcessorEditor::ExternalTrimKnob::endReadout()
{
    dragActive = false;
    // 18 ticks of 33 ms; the alpha stays full until fewer than 10 ticks remain.
    readoutFadeTicks = readoutFadeLength;
    startTimer (readoutFadeTickMs);
    repaint();
}

juce::String TarnwickAudioProcessorEditor::ExternalTrimKnob::formatTrimValue (double value)
{
    const auto shown = shownValue (value);
    return juce::String (shown > 0.0f ? "+" : "") + formatOneDecimal (shown) + " dB";
}

void TarnwickAudioProcessorEditor::ExternalTrimKnob::applyEnabledState()
{
    const bool enabled = scHPFValue != nullptr && scHPFValue->load() >= extChoiceThreshold;
    if (enabledStateKnown && enabled == enabledState)
        return;

    enabledStateKnown = true;
    enabledState = enabled;
    // This must run before setEnabled(false), because a disabled slider ignores the mouse-up.
    if (! enabled)
        endSliderDrag();
    trimSlider.setEnabled (enabled);
    setAlpha (enabled ? 1.0f : 0.32f);
    if (! enabled)
    {
        // Cancels the fade that the ended drag has just started, so the readout vanishes at once.
        dragActive = false;
        readoutFadeTicks = 0;
    }
    repaint();
}

void TarnwickAudioProcessorEditor::ExternalTrimKnob::timerCallback()
{
    applyEnabledState();
    if (! dragActive && readoutFadeTicks > 0)
    {
        --readoutFadeTicks;
        repaint();
    }
    // Stops while a drag drives the repaints, or once the fade is done.
    if (dragActive || readoutFadeTicks == 0)
        stopTimer();
}

bool TarnwickAudioProcessorEditor::ExternalTrimKnob::isReadoutShowing() const
{
    return enabledState && (dragActive || readoutFadeTicks > 0);
}

float TarnwickAudioProcessorEditor::ExternalTrimKnob::readoutAlpha() const
{
    // For example, 5 ticks left gives 0.96 × 0.5 = 0.48.
    return dragActive ? 0.96f : 0.96f * juce::jmin (1.0f, (float)readoutFadeTicks / 10.0f);
}

void TarnwickAudioProcessorEditor::ExternalTrimKnob::paint (juce::Graphics& g)
{
    if (! isReadoutShowing())
        return;

    const auto w = editor.designScale;
    const auto oy = editor.designOffset.y;
    // The readout's top is the scHPF row's top in editor pixels, made local to this component. t
    // scales that row's 40-unit height.
    const auto top = (float)(juce::roundToInt (Design::scHPF.getY() * w + oy) - getY());
    const auto t = (float)juce::roundToInt (Design::scHPF.getHeight() * w) / 40.0f;

    auto font = makeMonoFont (7.2f * t, true, 0.0f);
    font.setHorizontalScale (0.92f);
    g.setFont (font);
    g.setColour (Theme::amberBright.withAlpha (readoutAlpha()));
    g.drawText (formatTrimValue (trimSlider.getValue()),
                juce::Rectangle<float> (0.0f, top, (float)getWidth(), 15.0f * t), juce::Justification::centred, false);
}

void TarnwickAudioProcessorEditor::ExternalTrimKnob::resized()
{
    // k fits the 36 by 51 design box. The dial fills its lower 28 by 30 area, which leaves the top
    // for the readout; k = 2 gives (6, 42, 56, 60).
    const auto k = juce::jmin ((float)getWidth() / 36.0f, (float)getHeight() / 51.0f);
    trimSlider.setBounds (juce::roundToInt (3.0f * k), juce::roundToInt (21.0f * k), juce::roundToInt (28.0f * k),
                          juce::roundToInt (30.0f * k));
}
