/*
 * Checks that dragging each editor control opens exactly one host gesture and closes it whether
 * the drag ends by release, by the mouse leaving, or by the editor being destroyed. DragCase
 * bundles three actions per control; factory functions build them for handle components reached
 * through a pointer to the editor's member, for slider rows and for the external trim dial. The
 * main test runs every case with every ending on a fresh processor and editor, while
 * GestureCounter tallies begins, ends and value changes made outside a gesture. A second test
 * checks that a press away from a slider's thumb opens none.
 */
#include "EditorTestSupport.h"

#include "editor/controls/ExternalTrimKnob.h"
#include "editor/controls/HorizontalSliderModule.h"
#include "editor/controls/InputMeter.h"
#include "editor/graph/GraphPanel.h"

#include <functional>

using namespace tarnwick::editortest;
using Editor = TarnwickAudioProcessorEditor;

namespace
{
// How one control is dragged: the press and the move, the release, and a loss of the mouse mid-drag.
struct DragCase
{
    // ID used both to find the parameter and to label the trace.
    const char* parameterID;
    // Must leave the drag in progress with the value already moved, for the checks that follow it.
    std::function<void (Editor&)> startDrag;
    std::function<void (Editor&)> release;
    std::function<void (Editor&)> loseMouse;
};

// The pointer to a unique_ptr member lets one function serve both graphPanel and inputMeter, whose
// handle types differ.
template <typename Handle>
DragCase handleCase (const char* parameterID, std::unique_ptr<Handle> Editor::*member)
{
    return { parameterID,
             [member] (Editor& editor)
             {
                 auto& handle = *(editor.*member);
                 // A paint stores the handle's hit areas.
                 snapshotOf (editor);
                 // The press lands on the middle of the stored hit area, then the drag goes 12 px
                 // up.
                 const auto grab = handle.handleArea.getCentre();
                 handle.mouseDown (mouseAt (handle, grab));
                 handle.mouseDrag (dragTo (handle, grab, grab - juce::Point<float> (0.0f, 12.0f)));
             },
             [member] (Editor& editor)
             {
                 auto& handle = *(editor.*member);
                 handle.mouseUp (mouseAt (handle, handle.handleArea.getCentre()));
             },
             [member] (Editor& editor)
             {
                 auto& handle = *(editor.*member);
                 // Exiting at the origin stands for the mouse being lost mid-drag, with no
                 // mouseUp.
                 handle.mouseExit (mouseAt (handle, { 0.0f, 0.0f }));
             } };
}

DragCase sliderRowCase (const char* parameterID, std::unique_ptr<Editor::HorizontalSliderModule> Editor::*member)
{
    // Pixel position of the current value along the track, at half the slider's height.
    const auto thumbPoint = [] (DotOnlySlider& slider)
    { return juce::Point<float> (slider.getPositionOfValue (slider.getValue()), slider.getHeight() / 2.0f); };
    return { parameterID,
             [member, thumbPoint] (Editor& editor)
             {
                 auto& slider = (editor.*member)->slider;
                 const auto grab = thumbPoint (slider);
                 // Toward the middle, so the value moves from either end of the range.
                 const auto direction = slider.valueToProportionOfLength (slider.getValue()) < 0.5 ? 1.0f : -1.0f;
                 slider.mouseDown (mouseAt (slider, grab));
                 // Both drags are measured from the grab point, so the second takes the thumb to
                 // 40 px from where it started.
                 slider.mouseDrag (dragTo (slider, grab, grab + juce::Point<float> (30.0f * direction, 0.0f)));
                 slider.mouseDrag (dragTo (slider, grab, grab + juce::Point<float> (40.0f * direction, 0.0f)));
             },
             [member, thumbPoint] (Editor& editor)
             {
                 auto& slider = (editor.*member)->slider;
                 slider.mouseUp (mouseAt (slider, thumbPoint (slider)));
             },
             [member] (Editor& editor)
             {
                 auto& slider = (editor.*member)->slider;
                 slider.mouseExit (mouseAt (slider, { 0.0f, 0.0f }));
             } };
}

DragCase externalTrimCase()
{
    const auto centre = [] (juce::Component& dial) { return dial.getLocalBounds().getCentre().toFloat(); };
    return { "external_trim",
             [centre] (Editor& editor)
             {
                 // The knob's timer callback is run by hand so it takes in the new sc_hpf value
                 // before the press, with no message loop needed.
                 setPlain (editor.processorRef, "sc_hpf", 3.0f);
                 auto& knob = *editor.externalTrimKnob;
                 knob.timerCallback();
                 knob.trimSlider.mouseDown (mouseAt (knob.trimSlider, centre (knob.trimSlider)));
                 knob.trimSlider.mouseDrag (dragTo (knob.trimSlider, centre (knob.trimSlider),
                                                    centre (knob.trimSlider) - juce::Point<float> (0.0f, 20.0f)));
             },
             [centre] (Editor& editor)
             {
                 auto& dial = editor.externalTrimKnob->trimSlider;
                 // The release is delivered at the dragged position, 20 px above the centre.
                 dial.mouseUp (dragTo (dial, centre (dial), centre (dial) - juce::Point<float> (0.0f, 20.0f)));
             },
             // Leaving "EXT" disables the dial under the pointer.
             [] (Editor& editor)
             {
                 setPlain (editor.processorRef, "sc_hpf", 0.0f);
                 editor.externalTrimKnob->timerCallback();
             } };
}

// Seven cases: four slider rows, two handles and the external trim dial.
std::vector<DragCase> dragCases()
{
    return { sliderRowCase ("curvo_eq", &Editor::curvoModule),
             sliderRowCase ("makeup", &Editor::makeupModule),
             sliderRowCase ("mix", &Editor::mixModule),
             sliderRowCase ("groove_hold", &Editor::grooveHoldModule),
             handleCase ("output_trim", &Editor::graphPanel),
             handleCase ("input_trim", &Editor::inputMeter),
             externalTrimCase() };
}
} // namespace

// Every drag is one host gesture around all of its changes, and that gesture is closed however the
// drag ends: by the release, by losing the mouse, or by the window closing under it.
TEST (HostGestures, EveryDragIsOneGestureThatAlwaysEnds)
{
    enum class Ending
    {
        release,
        loseMouse,
        closeEditor
    };
    for (const auto& dragCase : dragCases())
        for (const auto ending : { Ending::release, Ending::loseMouse, Ending::closeEditor })
        {
            SCOPED_TRACE (juce::String (dragCase.parameterID) + " ending " + juce::String ((int)ending));
            // A fresh processor and editor for each pairing keep gesture counts and values from
            // carrying over.
            auto processor = makeQuietProcessor();
            auto editor = std::make_unique<Editor> (*processor);
            auto* parameter = processor->parameters.getParameter (dragCase.parameterID);
            const auto before = parameter->getValue();
            GestureCounter counter (*parameter);

            dragCase.startDrag (*editor);
            EXPECT_EQ (counter.begins, 1);
            EXPECT_EQ (counter.ends, 0);
            // Without a moved value the gesture checks would prove nothing about a real drag.
            EXPECT_NE (parameter->getValue(), before) << "the drag moved the value";
            EXPECT_EQ (counter.changesOutsideGesture, 0);

            if (ending == Ending::release)
                dragCase.release (*editor);
            else if (ending == Ending::loseMouse)
                dragCase.loseMouse (*editor);
            else
                editor.reset();

            EXPECT_EQ (counter.begins, 1);
            EXPECT_EQ (counter.ends, 1);
            // After release or loss of the mouse this closes the editor; after closing it is a
            // no-op on an empty pointer.
            editor.reset();
            EXPECT_EQ (counter.ends, 1) << "closing later ends nothing twice";
        }
}

TEST (HostGestures, APressAwayFromTheThumbOpensNoGesture)
{
    auto processor = makeQuietProcessor();
    Editor editor (*processor);
    auto& slider = editor.mixModule->slider;
    GestureCounter counter (*processor->parameters.getParameter ("mix"));

    // 20 px left of the thumb's position, inside the slider's height.
    const auto away = juce::Point<float> (slider.getPositionOfValue (slider.getValue()) - 20.0f, 5.0f);
    slider.mouseDown (mouseAt (slider, away));
    slider.mouseDrag (dragTo (slider, away, away + juce::Point<float> (50.0f, 0.0f)));
    slider.mouseUp (mouseAt (slider, away));
    EXPECT_EQ (counter.begins, 0);
    EXPECT_EQ (counter.ends, 0);
}
