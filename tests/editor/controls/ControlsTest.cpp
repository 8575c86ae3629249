/*
 * Exercises the editor's painted controls inside a real editor built on a quiet processor. It
 * covers the spring that slides a segment selector's highlight, clicks on segment and
 * threshold-mode tracks, the slider rows' grab-offset drag and value text, the external trim dial
 * with its fading readout, and the hidden combo boxes that carry choice parameters. Most tests
 * send synthetic mouse events and read results back through plain and setPlain on the processor's
 * parameters. This checks the wiring from control to parameter as well as the drawing. Several
 * tests save PNG snapshots for inspection.
 */
#include "EditorTestSupport.h"

#include "editor/Theme.h"
#include "editor/controls/ExternalTrimKnob.h"
#include "editor/controls/HorizontalSliderModule.h"
#include "editor/controls/KneeSelector.h"
#include "editor/controls/SegmentSelector.h"
#include "editor/controls/ThresholdModeSwitch.h"

using namespace tarnwick::editortest;
using Editor = TarnwickAudioProcessorEditor;

namespace
{
// Each test gets its own processor and an editor bound to it. TearDown destroys the editor first,
// so it never outlives the processor it was built on.
class EditorControls : public ::testing::Test
{
protected:
    std::unique_ptr<TarnwickAudioProcessor> processor = makeQuietProcessor();
    // Declared after processor, so it is built from an already constructed processor.
    std::unique_ptr<Editor> editor = std::make_unique<Editor> (*processor);

    void TearDown() override { editor.reset(); }
};

// Gives up after far more ticks than a settling spring takes, so one that never settles fails the
// test instead of hanging it.
int ticksToRest (SegmentSlide& slide, float& furthest)
{
    int ticks = 0;
    // furthest is kept as a running maximum, so after a move upward it ends as the overshoot peak.
    furthest = slide.position;
    while (ticks < 3600 && slide.step())
    {
        ++ticks;
        furthest = std::max (furthest, slide.position);
    }
    // The +1 counts the final step call, the one that returned false.
    return ticks + 1;
}
} // namespace

// From 0, the spring rests after 15 ticks for a distance of 1 and 17 for a distance of 3. It ends
// exactly on the target with zero velocity. Overshoot must be about 2.3% of the distance, within
// 1%: roughly 0.023 past 1 or 0.069 past 3.
TEST (SegmentSlideSpring, SettlesOnTheTargetWithASmallOvershoot)
{
    struct Case
    {
        int distance;
        int ticks;
    };
    for (const auto c : { Case { 1, 15 }, Case { 3, 17 } })
    {
        SegmentSlide slide;
        // initialiseFrom gives the spring a starting index, so retarget reports a slide.
        slide.initialiseFrom (0);
        ASSERT_TRUE (slide.retarget (c.distance));
        float furthest = 0.0f;
        EXPECT_EQ (ticksToRest (slide, furthest), c.ticks);
        EXPECT_EQ (slide.position, (float)c.distance);
        EXPECT_EQ (slide.velocity, 0.0f);
        EXPECT_NEAR (furthest - (float)c.distance, 0.023f * (float)c.distance, 0.01f * (float)c.distance);
    }

    // The first use rests on the selection without sliding.
    SegmentSlide fresh;
    // Without initialiseFrom, retarget jumps straight to the target and returns false.
    EXPECT_FALSE (fresh.retarget (2));
    EXPECT_EQ (fresh.position, 2.0f);
}

TEST_F (EditorControls, SegmentClicksSelectTheSegmentUnderThePointer)
{
    // The presence track has four equal segments. A press at 2.5 segment widths lands in index 2
    // and starts the slide.
    auto& presence = *editor->presenceSelector;
    const auto track = presence.trackArea();
    const auto segment = track.getWidth() / 4.0f;
    // Paints the control once before the clicks; the image is discarded.
    snapshotOf (presence);

    presence.mouseDown (mouseAt (presence, { track.getX() + 2.5f * segment, track.getCentreY() }));
    EXPECT_FLOAT_EQ (plain (*processor, "presence"), 2.0f);
    EXPECT_TRUE (presence.isSliding());

    // The left edge belongs to the first segment, the right edge lies outside the track.
    presence.mouseDown (mouseAt (presence, { track.getX(), track.getCentreY() }));
    EXPECT_FLOAT_EQ (plain (*processor, "presence"), 0.0f);
    presence.mouseDown (mouseAt (presence, { track.getRight(), track.getCentreY() }));
    // The right edge counts as outside, so presence keeps the 0 set by the previous press.
    EXPECT_FLOAT_EQ (plain (*processor, "presence"), 0.0f);

    auto& sidechain = *editor->scHPFSelector;
    const auto scTrack = sidechain.trackArea();
    // One pixel inside the right edge selects the last side-chain filter choice, index 3.
    sidechain.mouseDown (mouseAt (sidechain, { scTrack.getRight() - 1.0f, scTrack.getCentreY() }));
    EXPECT_FLOAT_EQ (plain (*processor, "sc_hpf"), 3.0f);
    // Above the track (the caption) nothing happens.
    sidechain.mouseDown (mouseAt (sidechain, { scTrack.getX() + 2.0f, 2.0f }));
    EXPECT_FLOAT_EQ (plain (*processor, "sc_hpf"), 3.0f);

    auto& lowFocus = *editor->lowFocusSelector;
    const auto lfTrack = lowFocus.trackArea();
    // The track's midpoint gives index 1, so this track is split into two or three segments rather
    // than four.
    lowFocus.mouseDown (mouseAt (lowFocus, { lfTrack.getX() + lfTrack.getWidth() * 0.5f, lfTrack.getCentreY() }));
    EXPECT_FLOAT_EQ (plain (*processor, "low_focus"), 1.0f);
}

TEST_F (EditorControls, HostChangesMoveTheSelectionAndAFreshEditorShowsItWithoutSliding)
{
    // A host-side change moves the selection. A new editor then starts with the slide resting on
    // index 2, per SegmentSlide's first-use rule.
    setPlain (*processor, "presence", 2.0f);
    EXPECT_EQ (editor->presenceSelector->selectedIndex(), 2);

    editor.reset();
    editor = std::make_unique<Editor> (*processor);
    auto& presence = *editor->presenceSelector;
    EXPECT_EQ (presence.selectedIndex(), 2);
    EXPECT_FALSE (presence.isSliding());
    savePng (snapshotOf (presence), "presence_selector.png");
    EXPECT_EQ (presence.slide.position, 2.0f);
}

TEST_F (EditorControls, ThresholdSwitchPicksTheHalfOfTheTrack)
{
    auto& mode = *editor->thresholdModeSwitch;
    const auto track = mode.trackArea();

    // The track is split at its vertical centre: one pixel below selects 1 and one above selects
    // 0. A press above the track also ends with 0.
    mode.mouseDown (mouseAt (mode, { track.getCentreX(), track.getCentreY() + 1.0f }));
    EXPECT_FLOAT_EQ (plain (*processor, "threshold_mode"), 1.0f);
    mode.mouseDown (mouseAt (mode, { track.getCentreX(), track.getCentreY() - 1.0f }));
    EXPECT_FLOAT_EQ (plain (*processor, "threshold_mode"), 0.0f);
    mode.mouseDown (mouseAt (mode, { track.getCentreX(), track.getY() - 1.0f }));
    EXPECT_FLOAT_EQ (plain (*processor, "threshold_mode"), 0.0f);
}

TEST_F (EditorControls, SliderThumbIsGrabbedOnlyNearItAndKeepsTheGrabOffset)
{
    auto& module = *editor->makeupModule;
    auto& slider = module.slider;
    setPlain (*processor, "makeup", 5.0f);
    const auto thumb = slider.getPositionOfValue (slider.getValue());
    const auto y = (float)slider.getHeight() / 2.0f;

    // The thumb is grabbable only within 7 pixels of its centre. At 8 pixels hitTest refuses and a
    // drag changes nothing; at 7 the press grabs without moving the value.
    EXPECT_FALSE (slider.hitTest ((int)thumb - 8, (int)y));
    slider.mouseDown (mouseAt (slider, { thumb - 8.0f, y }));
    EXPECT_FALSE (slider.dotGrabbed);
    slider.mouseDrag (dragTo (slider, { thumb - 8.0f, y }, { thumb + 40.0f, y }));
    EXPECT_FLOAT_EQ (plain (*processor, "makeup"), 5.0f);

    slider.mouseDown (mouseAt (slider, { thumb - 7.0f, y }));
    ASSERT_TRUE (slider.dotGrabbed);
    EXPECT_FLOAT_EQ (plain (*processor, "makeup"), 5.0f);

    // Moving the pointer by a fifth of the track moves the value by a fifth of the range.
    const auto start = slider.getPositionOfValue (0.0);
    const auto end = slider.getPositionOfValue (10.0);
    // makeup spans 0 to 10, so a fifth of the track adds 2, taking 5 to 7. The thumb stays 7
    // pixels right of the pointer, the offset fixed at the press.
    slider.mouseDrag (dragTo (slider, { thumb - 7.0f, y }, { thumb - 7.0f + 0.2f * (end - start), y }));
    EXPECT_NEAR (plain (*processor, "makeup"), 7.0f, 0.051f);
    EXPECT_NEAR (slider.getPositionOfValue (slider.getValue()) - (thumb - 7.0f + 0.2f * (end - start)), 7.0f, 0.5f);

    // Drags far past either end clamp to the range limits 10 and 0.
    slider.mouseDrag (dragTo (slider, { thumb - 7.0f, y }, { end + 200.0f, y }));
    EXPECT_FLOAT_EQ (plain (*processor, "makeup"), 10.0f);
    slider.mouseDrag (dragTo (slider, { thumb - 7.0f, y }, { start - 200.0f, y }));
    EXPECT_FLOAT_EQ (plain (*processor, "makeup"), 0.0f);
    slider.mouseUp (mouseAt (slider, { start, y }));
    EXPECT_FALSE (slider.dotGrabbed);
}

TEST_F (EditorControls, SliderRowsFollowTheirParametersAndLayOutTheirSlider)
{
    // Mix follows a host change, with lastValue matching the slider.
    setPlain (*processor, "mix", 0.5f);
    EXPECT_DOUBLE_EQ (editor->mixModule->lastValue, editor->mixModule->slider.getValue());
    EXPECT_NEAR (editor->mixModule->slider.getValue(), 0.5, 1.0e-6);

    for (auto* module : { editor->curvoModule.get(), editor->makeupModule.get() })
    {
        // ms is the row's width over its 410-unit design width. The makeup slider spans design x
        // 74 to 376, widened by 3 on each side: at scale 1 it sits at x 71 and is 308 wide.
        // Curvo's y scales with ms, while the other row uses a fixed 4.
        const auto ms = (float)module->getWidth() / 410.0f;
        const bool curvo = module->label == "Curvo EQ";
        if (! curvo)
        {
            EXPECT_EQ (module->slider.getX(), juce::roundToInt (74.0f * ms - 3.0f));
            EXPECT_EQ (module->slider.getWidth(), juce::roundToInt (302.0f * ms + 6.0f));
        }
        EXPECT_EQ (module->slider.getY(), curvo ? juce::roundToInt (13.0f * ms) : 4);
        EXPECT_FALSE (module->slider.isScrollWheelEnabled());
    }
    savePng (snapshotOf (*editor->curvoModule), "curvo_module.png");
}

TEST (SliderRowText, ValuesAreWrittenPerRow)
{
    struct Case
    {
        const char* label;
        double value;
        const char* text;
    };
    const Case cases[] = {
        { "Mix", 0.995, "100%" }, { "Mix", 0.994, "99%" }, { "Mix", 0.0, "0%" },
        { "Drive", 2.25, "2.3" }, { "Drive", 0.0, "0.0" }, { "Groove", 10.0, "10.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Editor::HorizontalSliderModule::formatValue (c.label, c.value), juce::String (c.text))
            << c.label << " " << c.value;
}

// Results are rounded to one decimal. Positive results get a plus sign, and a result that rounds
// to zero from either side reads 0.0 dB with no sign.
TEST (ExternalTrimText, SmallValuesReadZeroAndPositiveOnesCarryAPlus)
{
    const std::pair<double, const char*> cases[] = {
        { 0.04, "0.0 dB" },  { -0.04, "0.0 dB" }, { 1.25, "+1.3 dB" },
        { -3.0, "-3.0 dB" }, { 6.0, "+6.0 dB" },  { -0.06, "-0.1 dB" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (Editor::ExternalTrimKnob::formatTrimValue (value), juce::String (text)) << value;
}

TEST_F (EditorControls, TrimKnobIsOnlyUsableOnTheExternalKey)
{
    auto& knob = *editor->externalTrimKnob;
    // Disabled, the knob is drawn at 0.32 alpha, checked to within half a byte.
    EXPECT_FALSE (knob.trimSlider.isEnabled());
    EXPECT_NEAR (knob.getAlpha(), 0.32f, 0.5f / 255.0f);

    // The editor's tick follows the side-chain filter; the dial's own timer rests until a readout fades.
    setPlain (*processor, "sc_hpf", 3.0f);
    // The editor's tick, not the knob's, applies the side-chain filter change.
    editor->timerCallback();
    EXPECT_TRUE (knob.trimSlider.isEnabled());
    EXPECT_FLOAT_EQ (knob.getAlpha(), 1.0f);
    EXPECT_FALSE (knob.isReadoutShowing());
    EXPECT_FALSE (knob.isFading());

    // A drag upwards by half the drag length moves half the range.
    auto& dial = knob.trimSlider;
    const juce::Point<float> centre { dial.getWidth() / 2.0f, dial.getHeight() / 2.0f };
    dial.mouseDown (mouseAt (dial, centre));
    EXPECT_TRUE (knob.dragActive);
    dial.mouseDrag (dragTo (dial, centre, centre - juce::Point<float> (0.0f, 42.5f)));
    EXPECT_NEAR (plain (*processor, "external_trim"), 3.0f, 0.1f);
    EXPECT_TRUE (knob.isReadoutShowing());
    // Release ends the drag and starts the fade at readoutFadeLength ticks.
    dial.mouseUp (dragTo (dial, centre, centre - juce::Point<float> (0.0f, 42.5f)));
    EXPECT_FALSE (knob.dragActive);
    EXPECT_EQ (knob.readoutFadeTicks, Editor::ExternalTrimKnob::readoutFadeLength);
    EXPECT_TRUE (knob.isFading());
    savePng (snapshotOf (*editor), "editor_trim_readout.png");

    // Full strength for the first 8 ticks, then fading, gone after 18.
    for (int tick = 1; tick <= 18; ++tick)
    {
        knob.timerCallback();
        if (tick <= 8)
        {
            EXPECT_FLOAT_EQ (knob.readoutAlpha(), 0.96f) << tick;
        }
    }
    EXPECT_FALSE (knob.isReadoutShowing());
    EXPECT_FALSE (knob.isFading());

    // Leaving EXT disables the dial and drops a readout at once.
    knob.readoutFadeTicks = 10;
    setPlain (*processor, "sc_hpf", 1.0f);
    editor->timerCallback();
    EXPECT_FALSE (knob.trimSlider.isEnabled());
    EXPECT_EQ (knob.readoutFadeTicks, 0);
}

TEST_F (EditorControls, TrimKnobDoubleClickReturnsToZeroAndShowsTheValue)
{
    setPlain (*processor, "sc_hpf", 3.0f);
    setPlain (*processor, "external_trim", -4.0f);
    auto& knob = *editor->externalTrimKnob;
    knob.timerCallback();

    auto& dial = knob.trimSlider;
    // A double-click resets trim to 0 dB and restarts the readout at its full fade length.
    dial.mouseDoubleClick (mouseAt (dial, { 5.0f, 5.0f }, 2));
    EXPECT_FLOAT_EQ (plain (*processor, "external_trim"), 0.0f);
    EXPECT_EQ (knob.readoutFadeTicks, Editor::ExternalTrimKnob::readoutFadeLength);
    EXPECT_FALSE (dial.isScrollWheelEnabled());
}

// The combo boxes behind the painted choice controls carry only the parameter: nothing of them shows,
// takes a click or keyboard focus, while assistive technology reads and sets the choice on the
// painted control.
TEST_F (EditorControls, ChoiceCarriersAreInertAndTheControlsCarryTheChoice)
{
    struct Case
    {
        juce::Component* control;
        juce::ComboBox* carrier;
        std::function<std::unique_ptr<juce::AccessibilityHandler>()> accessibility;
        const char* parameterID;
    };
    // Returns a factory rather than a handler, so each case builds its handler when checked. It
    // holds a reference to the control, which lives as long as the editor.
    const auto handlerOf = [] (auto& control) { return [&control] { return control.createAccessibilityHandler(); }; };
    const Case cases[] = {
        { editor->scHPFSelector.get(), &editor->scHPFSelector->comboBox, handlerOf (*editor->scHPFSelector), "sc_hpf" },
        { editor->presenceSelector.get(), &editor->presenceSelector->comboBox, handlerOf (*editor->presenceSelector),
          "presence" },
        { editor->lowFocusSelector.get(), &editor->lowFocusSelector->comboBox, handlerOf (*editor->lowFocusSelector),
          "low_focus" },
        { editor->thresholdModeSwitch.get(), &editor->thresholdModeSwitch->comboBox,
          handlerOf (*editor->thresholdModeSwitch), "threshold_mode" },
        { editor->kneeSelector.get(), &editor->kneeSelector->typeBox, handlerOf (*editor->kneeSelector), "style" },
    };

    // Every component keyboard traversal reaches from the editor; no carrier may be among them.
    const auto focusable = editor->createKeyboardFocusTraverser()->getAllComponents (editor.get());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameterID);
        EXPECT_FALSE (c.carrier->isVisible());
        EXPECT_FALSE (c.carrier->getWantsKeyboardFocus());
        EXPECT_EQ (std::count (focusable.begin(), focusable.end(), c.carrier), 0) << "Tab never reaches it";
        // The control itself, not a carrier, answers at its local corner, so nothing on top
        // catches presses there.
        EXPECT_EQ (c.control->getComponentAt (0, 0), c.control) << "its corner pixel belongs to the control";

        auto* parameter = processor->parameters.getParameter (c.parameterID);
        const auto handler = c.accessibility();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::comboBox);
        EXPECT_EQ (handler->getTitle(), parameter->getName (64));
        auto* value = handler->getValueInterface();
        ASSERT_NE (value, nullptr);
        EXPECT_EQ (value->getCurrentValueAsString(), parameter->getCurrentValueAsText());

        // Setting item text 1 through accessibility sets the parameter's plain value to 1, and the
        // value string then reads back that item.
        value->setValueAsString (c.carrier->getItemText (1));
        EXPECT_EQ (plain (*processor, c.parameterID), 1.0f);
        EXPECT_EQ (value->getCurrentValueAsString(), c.carrier->getItemText (1));
    }

    // No grey dot where the carriers used to sit: the controls' corners show the panel behind them.
    const auto image = snapshotOf (*editor);
    savePng (image, "editor_choice_controls.png");
    for (const auto& c : cases)
    {
        const auto corner = c.control->getPosition();
        EXPECT_LT (image.getPixelAt (corner.x, corner.y).getBrightness(), 0.1f) << c.parameterID;
    }
}

// The Curvo EQ track that is drawn starts under "Sad" and ends under "Happy", in line with the
// Presence and Low Focus tracks below it, at every window size.
TEST (CurvoTrack, LinesUpWithTheScaleWordsAndTheSelectorTracks)
{
    // The default window size and sizes scaled by 0.8 and 1.2, applied through the processor's
    // stored editor size.
    for (const auto& [width, height] : { std::pair { 1125, 650 }, std::pair { 900, 520 }, std::pair { 1350, 780 } })
    {
        SCOPED_TRACE (juce::String (width) + "x" + juce::String (height));
        auto processor = makeQuietProcessor();
        processor->editorWidth = width;
        processor->editorHeight = height;
        Editor editor (*processor);
        auto& module = *editor.curvoModule;
        auto& slider = module.slider;
        // The slider's minimum and maximum positions, in editor coordinates, must fall at design x
        // 74 and 376 of the 410-unit row, within a pixel.
        const auto ms = (float)module.getWidth() / 410.0f;
        const auto sliderLeft = (float)(module.getX() + slider.getX());
        const auto trackStart = sliderLeft + slider.getPositionOfValue (slider.getMinimum());
        const auto trackEnd = sliderLeft + slider.getPositionOfValue (slider.getMaximum());

        EXPECT_NEAR (trackStart, (float)module.getX() + 74.0f * ms, 1.0f) << "under Sad";
        EXPECT_NEAR (trackEnd, (float)module.getX() + 376.0f * ms, 1.0f) << "under Happy";
        for (auto* selector : { editor.presenceSelector.get(), editor.lowFocusSelector.get() })
        {
            // trackArea is in the selector's own coordinates, so the selector's position is added
            // to compare in editor coordinates.
            const auto track = selector->trackArea() + selector->getPosition().toFloat();
            EXPECT_NEAR (trackStart, track.getX(), 1.0f) << selector->label;
            EXPECT_NEAR (trackEnd, track.getRight(), 1.0f) << selector->label;
        }

        // The track's first major tick is drawn there: lit at its column, dark just left of it.
        const auto image = snapshotOf (editor);
        // Sampled 4 pixels above the slider's vertical centre, at the track start and 3 pixels
        // left of it. The start must be brighter by more than 0.05.
        const auto tickY = module.getY() + slider.getY() + slider.getHeight() / 2 - 4;
        const auto tickX = juce::roundToInt (trackStart);
        EXPECT_GT (image.getPixelAt (tickX, tickY).getBrightness(),
                   image.getPixelAt (tickX - 3, tickY).getBrightness() + 0.05f);
        if (width == 1125)
            savePng (image, "editor_curvo_track.png");
    }
}
