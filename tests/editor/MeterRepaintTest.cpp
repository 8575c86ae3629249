#include "EditorTestSupport.h"
#include "GraphTestSupport.h"
#include "RepaintWatch.h"

#include "editor/controls/InputMeter.h"
#include "editor/controls/KneeSelector.h"
#include "editor/graph/GraphPanel.h"

#include <memory>

// Meter records repaint only what they moved in the input meter and the type tiles. Painting only
// the areas the editor asks for, record after record, must leave the window as a whole paint would.
namespace
{
// Shapes clipped to a small repaint area may take a few levels more or less along their antialiased edges.
constexpr int toleratedLevels = 4;

// Where two images differ by more than antialiasing would, in a form that points at the missing repaint.
juce::String differences (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const auto level = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                           std::abs (p.getBlue() - q.getBlue()) });
            if (level <= toleratedLevels)
                continue;
            largest = std::max (largest, level);
            area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
        }
    return largest == 0 ? juce::String() : "up to " + juce::String (largest) + " levels in " + area.toString();
}

class MeterRepaint : public ::testing::TestWithParam<float>
{
protected:
    MeterRepaint()
    {
        processor->editorWidth = 1125;
        processor->editorHeight = 650;
        editor = std::make_unique<TarnwickAudioProcessorEditor> (*processor);
        watch = std::make_unique<RepaintWatch> (*editor);
        const auto scale = GetParam();
        screen = juce::Image (juce::Image::ARGB, juce::roundToInt ((float)editor->getWidth() * scale),
                              juce::roundToInt ((float)editor->getHeight() * scale), true);
    }

    // A drum-like record: the input peaks on each beat and falls between them, the operating point
    // and the programme-dependent ratio move with it.
    static TarnwickAudioProcessor::MeterFrame recordAt (int index, bool bypassed)
    {
        const auto beat = (float)(index % 15) / 15.0f;
        TarnwickAudioProcessor::MeterFrame frame;
        frame.inputPeakDb = 10.0f - 30.0f * beat + 3.0f * std::sin ((float)index * 0.37f);
        frame.outputPeakDb = frame.inputPeakDb - 4.0f;
        frame.overThresholdDb = frame.inputPeakDb + 6.0f;
        frame.gainReductionDb = std::max (0.0f, 8.0f - 20.0f * beat);
        frame.ratio = 1.5f + 0.8f * std::max (0.0f, 1.0f - 2.0f * beat);
        frame.autoInputGainDb = 2.0f * std::sin ((float)index * 0.11f);
        frame.bypassed = bypassed;
        return frame;
    }

    // Hands a record on as the editor's timer does.
    void hand (const TarnwickAudioProcessor::MeterFrame& frame)
    {
        editor->graphPanel->pushMeterFrame (frame);
        editor->inputMeter->pushMeterFrame (frame);
        editor->kneeSelector->setLiveFrame (frame);
    }

    void paintInto (juce::Image& image, const juce::RectangleList<int>& region)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (GetParam()));
        g.reduceClipRegion (region);
        editor->paintEntireComponent (g, true);
    }

    void paintAskedFor()
    {
        paintInto (screen, watch->dirty());
        watch->clear();
    }

    juce::Image paintedWhole()
    {
        juce::Image whole (juce::Image::ARGB, screen.getWidth(), screen.getHeight(), true);
        paintInto (whole, juce::RectangleList<int> (editor->getLocalBounds()));
        return whole;
    }

    std::unique_ptr<TarnwickAudioProcessor> processor = tarnwick::editortest::makeQuietProcessor();
    std::unique_ptr<TarnwickAudioProcessorEditor> editor;
    std::unique_ptr<RepaintWatch> watch;
    juce::Image screen;
};
} // namespace

TEST_P (MeterRepaint, RecordsRepaintEnoughToKeepTheWindowAsIfPaintedWhole)
{
    paintInto (screen, juce::RectangleList<int> (editor->getLocalBounds()));
    watch->clear();
    for (int index = 1; index <= 240; ++index)
    {
        // A bypass period clears the meter and the operating point; the host moves the trim; Auto
        // Input comes on, so its readout follows the records.
        const bool bypassed = index >= 100 && index < 130;
        if (index == 150)
            tarnwick::editortest::setPlain (*processor, "input_trim", 5.0f);
        if (index == 170)
            editor->inputMeter->autoButton.setToggleState (true, juce::sendNotificationSync);
        hand (recordAt (index, bypassed));
        paintAskedFor();
        if (index % 10 == 0)
        {
            EXPECT_EQ (differences (screen, paintedWhole()), "") << "record " << index;
        }
    }
    const auto suffix = juce::String (juce::roundToInt (GetParam() * 100.0f));
    graphtest::savePng (screen, "meters_repainted_" + suffix);
}

INSTANTIATE_TEST_SUITE_P (DeviceScales, MeterRepaint, ::testing::Values (1.0f, 1.25f, 2.0f),
                          [] (const ::testing::TestParamInfo<float>& info)
                          { return "x" + std::to_string (juce::roundToInt (info.param * 100.0f)); });
