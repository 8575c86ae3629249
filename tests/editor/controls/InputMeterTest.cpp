/*
 * Tests the input meter on its own, laid out where the editor puts it at the default 1.25 scale.
 * It covers layout from the editor's rectangles, the 36 segments lit by the input peak, peak hold
 * and its fall, bypass, the trim handle drawn and dragged on input_trim, the AUTO button and
 * readout, and which frames cause repaints. The fixture feeds MeterFrame records through
 * pushMeterFrame and reads pixels from graphtest renders. The handle has no geometry before the
 * first paint, so tests render before sending mouse input.
 */
#include "GraphTestSupport.h"
#include "RepaintWatch.h"

#include "editor/Theme.h"
#include "editor/controls/InputMeter.h"

#include <memory>

using InputMeter = TarnwickAudioProcessorEditor::InputMeter;

namespace
{
class InputMeterFixture : public ::testing::Test
{
protected:
    std::unique_ptr<TarnwickAudioProcessor> processor = std::make_unique<TarnwickAudioProcessor>();
    std::unique_ptr<InputMeter> meter;

    void SetUp() override
    {
        meter = std::make_unique<InputMeter> (*processor, processor->parameters);
        // Where the editor puts the meter and the type tiles at its default size (scale 1.25).
        meter->setBounds (5, 102, 120, 338);
        meter->setInnerLayout (1.25f, { 25, 84, 1075, 371 }, { 125, 102, 155, 268 });
    }

    // Pushes one meter record. By default it is a thirtieth of a second of non-bypassed input with
    // no auto gain.
    void push (float inputDb, float duration = 1.0f / 30.0f, bool bypassed = false, float autoGainDb = 0.0f)
    {
        TarnwickAudioProcessor::MeterFrame frame;
        frame.inputPeakDb = inputDb;
        frame.durationSeconds = duration;
        frame.bypassed = bypassed;
        frame.autoInputGainDb = autoGainDb;
        meter->pushMeterFrame (frame);
    }

    void setTrim (float value)
    {
        auto* trim = processor->parameters.getParameter ("input_trim");
        trim->setValueNotifyingHost (trim->convertTo0to1 (value));
    }

    float trim() { return processor->parameters.getRawParameterValue ("input_trim")->load(); }

    // Samples the centre pixel of a segment counted from the bottom, index 0 being lowest. The
    // column holds 36 segments separated by 35 one-unit gaps, so each segment is (height - 35 ×
    // scale) / 36 tall. Rows are counted from the top, which is why row = 35 - index.
    juce::Colour segment (const juce::Image& image, int index) const
    {
        const auto c = meter->meterArea;
        const auto s = meter->designScale;
        const auto pitch = (c.getHeight() - 35.0f * s) / 36.0f;
        const auto row = 35 - index;
        return image.getPixelAt (juce::roundToInt (c.getCentreX()),
                                 juce::roundToInt (c.getY() + (float)row * (pitch + s) + pitch / 2.0f));
    }
};
} // namespace

TEST_F (InputMeterFixture, LayoutFollowsTheEditor)
{
    // The column's centre line is design x 67.5, its top design y 98, in the meter's own pixels.
    EXPECT_NEAR (meter->meterArea.getCentreX(), 67.5f * 1.25f - 5.0f, 1.0e-3f);
    EXPECT_NEAR (meter->meterArea.getY(), 84.0f + 31.0f * 1.25f - 102.0f, 1.0e-3f);
    EXPECT_NEAR (meter->autoButtonArea.getY(), 155.0f / 160.0f, 1.0e-3f) << "one tile unit below the tiles' top";
    // The button uses its area's rounded origin with a fixed 60 by 16 size.
    EXPECT_EQ (meter->autoButton.getBounds(),
               juce::Rectangle<int> (juce::roundToInt (meter->autoButtonArea.getX()),
                                     juce::roundToInt (meter->autoButtonArea.getY()), 60, 16));
}

// With trim at -12: 0 dB lights 18 of the 36 segments, 0.5 dB lights 19, -12 dB lights none and
// 11.9 dB lights all. Segment 0 is never checked for darkness.
TEST_F (InputMeterFixture, SegmentsLightUpToTheInputPeak)
{
    struct Case
    {
        float inputDb;
        int lit;
    };
    for (const auto c : { Case { 0.0f, 18 }, Case { 0.5f, 19 }, Case { -12.0f, 0 }, Case { 11.9f, 36 } })
    {
        SCOPED_TRACE (c.inputDb);
        // Rebuilds the meter, so no case inherits the previous one's held peak.
        SetUp();
        setTrim (-12.0f);
        push (c.inputDb);
        const auto image = graphtest::render (*meter);
        for (int index = 0; index < 36; ++index)
        {
            const auto pixel = segment (image, index);
            if (index < c.lit)
            {
                EXPECT_GT (pixel.getBrightness(), 0.45f) << "segment " << index;
            }
            else if (index > 0)
            {
                EXPECT_LT (pixel.getBrightness(), 0.3f) << "segment " << index;
            }
        }
        // With 19 lit, index 18 is the first above 0 dB and must show the red hue.
        if (c.lit == 19)
        {
            EXPECT_GT (graphtest::hueMatch (segment (image, 18), Theme::meterRed), 0.01f) << "the first red one";
        }
    }
}

// With 1/16 s frames, a 6 dB peak is still held after 20 quieter frames. On the 21st it falls at
// 12.6 dB per second, one frame taking off 0.7875. After long silence it floors at -60.
TEST_F (InputMeterFixture, PeakHoldStaysThenFallsAndBypassClears)
{
    constexpr float step = 1.0f / 16.0f;
    push (6.0f, step);
    for (int i = 0; i < 20; ++i)
        push (-30.0f, step);
    EXPECT_FLOAT_EQ (meter->peakHoldDb, 6.0f);
    push (-30.0f, step);
    EXPECT_NEAR (meter->peakHoldDb, 6.0f - 12.6f * step, 1.0e-4f);
    for (int i = 0; i < 200; ++i)
        push (-90.0f, step);
    EXPECT_FLOAT_EQ (meter->peakHoldDb, -60.0f);

    // A bypassed frame drops the level to -60 and clears the hold time.
    push (3.0f, step, true, 2.5f);
    EXPECT_TRUE (meter->bypassed);
    EXPECT_FLOAT_EQ (meter->inputLevelDb, -60.0f);
    EXPECT_FLOAT_EQ (meter->peakHoldSeconds, 0.0f);
    EXPECT_FLOAT_EQ (meter->autoGainDb, 2.5f) << "the AUTO readout still follows a bypassed frame";
    setTrim (-12.0f);
    // Rendered bypassed, no segment above the lowest is lit.
    const auto image = graphtest::render (*meter);
    for (int index = 1; index < 36; ++index)
        EXPECT_LT (segment (image, index).getBrightness(), 0.3f);
}

// Trim's -12 to 12 range maps linearly from the column's bottom to its top, so 0 sits at the
// middle.
TEST_F (InputMeterFixture, HandleSitsAtTheTrimValue)
{
    const auto c = meter->meterArea;
    for (const auto value : { -12.0f, 0.0f, 12.0f })
    {
        setTrim (value);
        // handleArea is set by painting, so each value is rendered before it is read.
        graphtest::render (*meter);
        EXPECT_NEAR (meter->handleArea.getCentreY(), c.getBottom() - (value + 12.0f) / 24.0f * c.getHeight(), 1.0e-3f);
    }
}

TEST_F (InputMeterFixture, HandleDragKeepsTheGrabOffsetAndDoubleClickResets)
{
    // Before the first paint nothing responds.
    meter->mouseDown (graphtest::mouseEvent (*meter, meter->meterArea.getCentre()));
    EXPECT_FALSE (meter->draggingHandle);

    setTrim (0.0f);
    graphtest::render (*meter);
    const auto track = meter->trackArea;
    // The press lands 2 pixels below the handle centre, and the drag keeps that offset. A pointer
    // at a quarter of the track plus 2 puts the handle a quarter down, which is 12 - 6 = 6.
    const auto grab = meter->handleArea.getCentre().translated (0.0f, 2.0f);
    meter->mouseDown (graphtest::mouseEvent (*meter, grab));
    ASSERT_TRUE (meter->draggingHandle);
    meter->mouseDrag (graphtest::mouseEvent (*meter, { grab.x, track.getY() + 0.25f * track.getHeight() + 2.0f }));
    EXPECT_NEAR (trim(), 6.0f, 0.05f);

    meter->trackHovered = true;
    graphtest::savePng (graphtest::render (*meter), "input_meter_trim_drag");

    // Drags beyond either end clamp at 12 and -12.
    meter->mouseDrag (graphtest::mouseEvent (*meter, { grab.x, track.getY() - 80.0f }));
    EXPECT_NEAR (trim(), 12.0f, 1.0e-3f);
    meter->mouseDrag (graphtest::mouseEvent (*meter, { grab.x, track.getBottom() + 80.0f }));
    EXPECT_NEAR (trim(), -12.0f, 1.0e-3f);
    meter->mouseUp (graphtest::mouseEvent (*meter, { grab.x, track.getBottom() + 80.0f }));
    EXPECT_FALSE (meter->draggingHandle);

    const juce::Point<float> farFromHandle { track.getCentreX(), track.getY() + 5.0f };
    meter->mouseDown (graphtest::mouseEvent (*meter, farFromHandle));
    EXPECT_FALSE (meter->draggingHandle) << "a press on the track away from the handle does nothing";
    // A double-click resets trim to 0 without having to hit the handle.
    meter->mouseDoubleClick (graphtest::mouseEvent (*meter, farFromHandle, 2));
    EXPECT_NEAR (trim(), 0.0f, 1.0e-3f);
}

TEST_F (InputMeterFixture, AutoButtonTogglesAutoInput)
{
    auto* autoInput = processor->parameters.getRawParameterValue ("auto_input");
    const auto before = autoInput->load();
    // triggerClick is delivered asynchronously, so the loop runs briefly before auto_input is
    // read.
    meter->autoButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_NE (autoInput->load(), before);
    EXPECT_TRUE (meter->autoButton.getToggleState());
    EXPECT_EQ (meter->autoButton.getAlpha(), 0.0f);
    EXPECT_FALSE (meter->autoButton.getWantsKeyboardFocus());

    push (-3.0f, 1.0f / 30.0f, false, 3.46f);
    push (-1.0f, 1.0f / 30.0f, false, 3.46f);
    push (-8.0f, 1.0f / 30.0f, false, 3.46f);
    setTrim (1.5f);
    graphtest::savePng (graphtest::render (*meter), "input_meter");
    graphtest::savePng (meter->createComponentSnapshot (meter->getLocalBounds(), true, 2.0f), "input_meter_2x");
}

TEST_F (InputMeterFixture, RecordsThatChangeNothingDrawnRepaintNothing)
{
    // Records the areas the meter asks to repaint.
    RepaintWatch watch (*meter);
    push (-6.0f);
    watch.clear();

    // The level stays, the held peak counts down its hold time: nothing drawn moves.
    push (-6.0f);
    push (-6.2f);
    EXPECT_TRUE (watch.dirty().isEmpty());

    push (-1.0f);
    EXPECT_FALSE (watch.dirty().isEmpty()) << "more segments lit";
    watch.clear();
    setTrim (3.0f);
    push (-1.0f);
    EXPECT_FALSE (watch.dirty().isEmpty()) << "the handle follows a trim changed by the host";
}

TEST_F (InputMeterFixture, AutoGainReadsHalvesAwayFromZero)
{
    // Set without notification so auto_input itself is left untouched.
    meter->autoButton.setToggleState (true, juce::dontSendNotification);
    const auto renderWith = [&] (float autoGainDb)
    {
        push (-6.0f, 1.0f / 30.0f, false, autoGainDb);
        return graphtest::render (*meter);
    };
    // Halves round away from zero: 0.25 draws like 0.3, and -0.04 draws like 0.0 with no minus.
    // 0.2 must draw differently from 0.3.
    EXPECT_TRUE (graphtest::sameImages (renderWith (0.25f), renderWith (0.3f)));
    EXPECT_TRUE (graphtest::sameImages (renderWith (-0.04f), renderWith (0.0f)));
    EXPECT_FALSE (graphtest::sameImages (renderWith (0.2f), renderWith (0.3f)));
}
