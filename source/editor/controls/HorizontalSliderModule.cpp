/*
 * Lays out one labelled horizontal row on a 410-unit design width. The label sits at the left, and
 * a slider attached to one parameter spans the shared track columns. The right end shows a value
 * readout, except on the Curvo EQ row, which shows three scale words above its track instead.
 * paint and resized both take their scale from the component width, and the slider's value changes
 * trigger the readout repaints.
 */
#include "editor/controls/HorizontalSliderModule.h"

#include "editor/Theme.h"

#include <cmath>

namespace
{
// The rows share one horizontal grid on a 410-unit design width.
constexpr float moduleDesignWidth = 410.0f;
// The track spans design units 74 to 376. The label stays left of it and the value text starts at
// 378.
constexpr float trackStart = 74.0f;
constexpr float trackLength = 302.0f;
} // namespace

TarnwickAudioProcessorEditor::HorizontalSliderModule::HorizontalSliderModule (juce::AudioProcessorValueTreeState& state,
                                                                              const juce::String& parameterID,
                                                                              juce::String moduleLabel,
                                                                              juce::LookAndFeel& look,
                                                                              double doubleClickValue)
    : label (std::move (moduleLabel))
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // A press on the track does not jump the value to the pointer.
    slider.setSliderSnapsToMousePosition (false);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setScrollWheelEnabled (false);
    slider.setDoubleClickReturnValue (true, doubleClickValue);
    slider.setInterceptsMouseClicks (true, false);
    slider.setWantsKeyboardFocus (false);
    // Cleared again in the destructor, so the slider never keeps this look-and-feel pointer past
    // the row.
    slider.setLookAndFeel (&look);
    slider.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    addAndMakeVisible (slider);

    // The slider is attached only when the parameter exists; otherwise it stays unattached.
    if (state.getParameter (parameterID) != nullptr)
        attachment =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, slider);

    lastValue = slider.getValue();
    slider.onValueChange = [this]
    {
        const auto value = slider.getValue();
        // Repaints only when the value really changes.
        if (value != lastValue || std::isnan (value) || std::isnan (lastValue))
        {
            lastValue = value;
            repaint();
        }
    };
}

TarnwickAudioProcessorEditor::HorizontalSliderModule::~HorizontalSliderModule()
{
    // While the attachment still listens, so a drag cut short by closing the window ends its gesture.
    slider.endDrag();
    // The slider drops the shared look-and-feel before it is destroyed.
    slider.setLookAndFeel (nullptr);
}

bool TarnwickAudioProcessorEditor::HorizontalSliderModule::isCurvo() const
{
    // The row type is chosen by its label text alone; any other label shows a numeric value.
    return label == "Curvo EQ";
}

juce::String TarnwickAudioProcessorEditor::HorizontalSliderModule::formatValue (const juce::String& moduleLabel,
                                                                                double value)
{
    if (moduleLabel == "Mix")
        return juce::String (std::lround (value * 100.0)) + "%";
    return formatOneDecimal (value);
}

void TarnwickAudioProcessorEditor::HorizontalSliderModule::paint (juce::Graphics& g)
{
    // ms is pixels per design unit; a width of 820 gives 2.
    const auto ms = (float)getWidth() / moduleDesignWidth;
    const auto h = (float)getHeight();

    g.setColour (Theme::amber);
    g.setFont (makeUIFont (11.2f * ms, true, 0.06f));
    // The Curvo label sits lower and is left-aligned in a 74-unit column. Other labels are
    // right-aligned in 70 units.
    if (isCurvo())
        g.drawText (label.toUpperCase(), juce::Rectangle<float> (0.0f, 6.0f * ms, 74.0f * ms, h - 6.0f * ms),
                    juce::Justification::centredLeft, false);
    else
        g.drawText (label.toUpperCase(), juce::Rectangle<float> (0.0f, 0.0f, 70.0f * ms, h),
                    juce::Justification::centredRight, false);

    if (isCurvo())
    {
        const auto length = trackLength * ms;
        const auto left = trackStart * ms;
        const auto wordHeight = 12.0f * ms;
        g.setColour (Theme::softText.withAlpha ((juce::uint8)0xc7));
        g.setFont (makeUIFont (9.2f * ms, false, 0.02f));
        // The three words split the track into thirds: left, centre and right.
        g.drawText ("Sad", juce::Rectangle<float> (left, 0.0f, 0.333f * length, wordHeight),
                    juce::Justification::centredLeft, false);
        g.drawText ("Neutral", juce::Rectangle<float> (left + 0.333f * length, 0.0f, 0.334f * length, wordHeight),
                    juce::Justification::centred, false);
        g.drawText ("Happy", juce::Rectangle<float> (left + 0.667f * length, 0.0f, 0.333f * length, wordHeight),
                    juce::Justification::centredRight, false);
        return;
    }

    g.setColour (Theme::softText.withAlpha ((juce::uint8)0xd9));
    g.setFont (makeUIFont (9.8f * ms, false, 0.0f));
    g.drawText (formatValue (label, slider.getValue()), juce::Rectangle<float> (378.0f * ms, 0.0f, 30.0f * ms, h),
                juce::Justification::centredLeft, false);
}

void TarnwickAudioProcessorEditor::HorizontalSliderModule::resized()
{
    const auto ms = (float)getWidth() / moduleDesignWidth;
    // A 3-pixel margin on each side. With ms = 1 the slider gets x 71 and width 308.
    const auto x = juce::roundToInt (trackStart * ms - 3.0f);
    const auto width = juce::roundToInt (trackLength * ms + 6.0f);

    if (isCurvo())
    {
        // The look-and-feel draws the track inset by the thumb radius (which follows the slider's
        // height); widening the slider by it puts the drawn track under the scale words, in line
        // with the selector tracks below.
        const auto top = juce::roundToInt (13.0f * ms);
        // At least 8 pixels tall, however short the row.
        const auto height = juce::jmax (getHeight() - top - juce::roundToInt (7.0f * ms), 8);
        // The first setBounds gives the slider its final height, so the thumb radius read next is
        // correct for that height.
        slider.setBounds (x, top, width, height);
        const auto inset = slider.getLookAndFeel().getSliderThumbRadius (slider);
        // For example, with ms = 1 and a radius of 5 the slider gets x 69 and width 312, so its
        // drawn track spans exactly 74 to 376.
        slider.setBounds (juce::roundToInt (trackStart * ms) - inset, top,
                          juce::roundToInt (trackLength * ms) + 2 * inset, height);
    }
    else
    {
        // Other rows keep 4 pixels clear above and below the slider.
        slider.setBounds (x, 4, width, getHeight() - 8);
    }
}
