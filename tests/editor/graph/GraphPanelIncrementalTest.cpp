#include "GraphTestSupport.h"
#include "RepaintWatch.h"

#include "editor/PluginEditor.h"
#include "editor/graph/GraphPanel.h"

#include <memory>

using GraphPanel = TarnwickAudioProcessorEditor::GraphPanel;

// The graph keeps its scrolling histories in images and draws only what arrived since the last frame.
// After any run of frames the window must look as if the graph had been drawn whole from the same
// history: two editors are fed alike, one painted every frame, the other only when compared.
namespace
{
constexpr double rate = 48000.0;
constexpr std::uint64_t samplesPerFrame = 48;
// Antialiased edges drawn in pieces may differ from the same edges drawn at once by a few levels.
constexpr int toleratedLevels = 4;

struct OpenEditor
{
    OpenEditor()
    {
        processor->editorWidth = 1125;
        processor->editorHeight = 650;
        editor = std::make_unique<TarnwickAudioProcessorEditor> (*processor);
    }

    GraphPanel& graph() { return *editor->graphPanel; }

    juce::Image render (float scale) { return editor->createComponentSnapshot (graph().getBounds(), true, scale); }

    std::unique_ptr<TarnwickAudioProcessor> processor = std::make_unique<TarnwickAudioProcessor>();
    std::unique_ptr<TarnwickAudioProcessorEditor> editor;
};

struct Difference
{
    int largest = 0;
    int pixelsOver = 0;
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const auto level = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                           std::abs (p.getBlue() - q.getBlue()) });
            d.largest = std::max (d.largest, level);
            d.pixelsOver += level > toleratedLevels ? 1 : 0;
        }
    return d;
}

class GraphPanelIncremental : public ::testing::TestWithParam<float>
{
protected:
    // Telemetry with the external key in use during the first 4 seconds of every 16, so the key ribbon
    // comes and goes too, and with the input above 0 dB from 2 to 8 seconds and after 17 seconds, so
    // curves that rise high scroll in and out.
    GraphTelemetryFrame frameAt (std::uint64_t samplePosition) const
    {
        const auto t = (double)samplePosition / rate;
        auto frame = graphtest::musicFrame (t, 0.5f + 0.5f * (float)std::sin (t / 3.0));
        if ((t >= 2.0 && t < 8.0) || t >= 17.0)
            frame.inputLevelDb += 18.0f;
        frame.samplePosition = samplePosition;
        frame.externalKeyActive = std::fmod (t, 16.0) < 4.0;
        frame.keyLevelDb = frame.externalKeyActive ? frame.inputLevelDb - 6.0f : -96.0f;
        return frame;
    }

    void feedBoth (double seconds)
    {
        const auto frames = (int)std::lround (seconds * 1000.0);
        for (int i = 0; i < frames; ++i)
        {
            const auto frame = frameAt (position);
            live.graph().appendTelemetryFrame (frame);
            whole.graph().appendTelemetryFrame (frame);
            position += samplesPerFrame;
        }
    }

    void pushMeterBoth (bool bypassed, float outputDb = -6.0f, float reductionDb = 4.0f)
    {
        TarnwickAudioProcessor::MeterFrame frame;
        frame.outputPeakDb = outputDb;
        frame.gainReductionDb = reductionDb;
        frame.matchGainDb = reductionDb / 3.0f;
        frame.bypassed = bypassed;
        live.graph().pushMeterFrame (frame);
        whole.graph().pushMeterFrame (frame);
    }

    // Frames of `step` seconds, each painted in the live editor.
    void playFrames (int count, double step)
    {
        for (int i = 0; i < count; ++i)
        {
            feedBoth (step);
            live.render (GetParam());
        }
    }

    // The live editor as painted frame by frame against a fresh editor drawing the same history whole.
    void expectSameAsWhole (const juce::String& name)
    {
        const auto scale = GetParam();
        const auto shown = live.render (scale);
        OpenEditor fresh;
        fresh.graph().history = whole.graph().history;
        fresh.graph().meter = whole.graph().meter;
        const auto reference = fresh.render (scale);

        const auto suffix = name + "_" + juce::String (juce::roundToInt (scale * 100.0f));
        graphtest::savePng (shown, "graph_incremental_" + suffix);
        graphtest::savePng (reference, "graph_whole_" + suffix);
        ASSERT_EQ (shown.getBounds(), reference.getBounds());
        const auto difference = compare (shown, reference);
        EXPECT_EQ (difference.pixelsOver, 0) << name << ": largest difference " << difference.largest << " levels";
    }

    OpenEditor live, whole;
    std::uint64_t position = samplesPerFrame;
};
} // namespace

TEST_P (GraphPanelIncremental, FramesDrawnInPiecesMatchTheWholeAcrossWrapResetAndBypass)
{
    // 36 seconds of history, drawn whole once, then frames at display rate and at the editor timer's
    // rate: the level ring wraps, then the phrase ring, and both images move their pixels on.
    feedBoth (36.0);
    live.render (GetParam());
    playFrames (150, 0.01);
    expectSameAsWhole ("steady");
    playFrames (300, 0.033);
    expectSameAsWhole ("wrapped");
    // The key, out of the window for a few seconds, comes back.
    playFrames (100, 0.01);
    expectSameAsWhole ("key_back");

    // A jump back in position resets the histories; the graph starts again from the right.
    position = samplesPerFrame;
    playFrames (120, 0.01);
    expectSameAsWhole ("after_reset");

    // A bypass period hides the curves and clears the histories; after it they grow afresh.
    auto bypassed = frameAt (position);
    bypassed.bypassed = 1;
    live.graph().appendTelemetryFrame (bypassed);
    whole.graph().appendTelemetryFrame (bypassed);
    position += samplesPerFrame;
    pushMeterBoth (true);
    playFrames (30, 0.033);
    pushMeterBoth (false);
    playFrames (90, 0.01);
    expectSameAsWhole ("after_bypass");
}

// On screen only what the panel asks to repaint is painted again: after every frame the window must
// still look as if painted whole, while the curves scroll, meter records arrive, the key comes and goes
// and telemetry arrives between a refresh and its paint.
TEST_P (GraphPanelIncremental, RepaintsAskedForKeepTheWindowAsIfPaintedWhole)
{
    const auto scale = GetParam();
    auto& editor = *live.editor;
    RepaintWatch watch (editor);
    juce::Image screen (juce::Image::ARGB, juce::roundToInt ((float)editor.getWidth() * scale),
                        juce::roundToInt ((float)editor.getHeight() * scale), true);
    const auto paintInto = [&] (juce::Image& image, const juce::RectangleList<int>& region)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (region);
        editor.paintEntireComponent (g, true);
    };
    const auto paintOnScreen = [&] (const juce::RectangleList<int>& region) { paintInto (screen, region); };
    const auto paintedWhole = [&]
    {
        juce::Image whole (juce::Image::ARGB, screen.getWidth(), screen.getHeight(), true);
        paintInto (whole, juce::RectangleList<int> (editor.getLocalBounds()));
        return whole;
    };

    auto* match = live.processor->parameters.getParameter ("audition_match");
    match->setValueNotifyingHost (1.0f);
    feedBoth (12.0);
    paintOnScreen (juce::RectangleList<int> (editor.getLocalBounds()));
    watch.clear();
    int differentFrames = 0;
    for (int frame = 1; frame <= 600; ++frame)
    {
        // Late on, a jump back in position resets the histories while loud curves show.
        if (frame == 580)
            position = samplesPerFrame;
        feedBoth (0.01);
        live.graph().displayRefresh();
        // Now and then telemetry comes in after the refresh asked for its repaints, with a meter record,
        // enough of it to scroll the curves on by a pixel.
        if (frame % 10 == 0)
            feedBoth (0.02);
        // A meter record every third frame, as the editor's timer hands them on, with the output level,
        // the readouts and the MATCH gain on the move.
        if (frame % 3 == 0)
        {
            const auto t = (float)frame / 30.0f;
            pushMeterBoth (false, -9.0f + 8.0f * std::sin (t), 6.0f + 5.0f * std::sin (0.7f * t));
        }
        paintOnScreen (watch.dirty());
        watch.clear();
        if (frame % 30 == 0)
        {
            const auto difference = compare (screen, paintedWhole());
            differentFrames += difference.pixelsOver > 0 ? 1 : 0;
            EXPECT_EQ (difference.pixelsOver, 0) << "frame " << frame << ": largest " << difference.largest;
        }
    }
    const auto suffix = juce::String (juce::roundToInt (scale * 100.0f));
    graphtest::savePng (screen, "graph_repainted_" + suffix);
    graphtest::savePng (paintedWhole(), "graph_repainted_whole_" + suffix);
    EXPECT_EQ (differentFrames, 0);
}

INSTANTIATE_TEST_SUITE_P (DeviceScales, GraphPanelIncremental, ::testing::Values (1.0f, 1.25f, 2.0f),
                          [] (const ::testing::TestParamInfo<float>& info)
                          { return "x" + std::to_string (juce::roundToInt (info.param * 100.0f)); });
