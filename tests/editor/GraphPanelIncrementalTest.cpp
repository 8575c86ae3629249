#include "GraphTestSupport.h"

#include "editor/GraphPanel.h"
#include "editor/PluginEditor.h"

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
    // Telemetry with the external key in use during every other 4-second stretch, so the key ribbon
    // comes and goes too.
    GraphTelemetryFrame frameAt (std::uint64_t samplePosition) const
    {
        const auto t = (double)samplePosition / rate;
        auto frame = graphtest::musicFrame (t, 0.5f + 0.5f * (float)std::sin (t / 3.0));
        frame.samplePosition = samplePosition;
        frame.externalKeyActive = std::fmod (t, 8.0) < 4.0;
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

    void pushMeterBoth (bool bypassed)
    {
        TarnwickAudioProcessor::MeterFrame frame;
        frame.outputPeakDb = -6.0f;
        frame.gainReductionDb = 4.0f;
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

INSTANTIATE_TEST_SUITE_P (DeviceScales, GraphPanelIncremental, ::testing::Values (1.0f, 1.25f, 2.0f),
                          [] (const ::testing::TestParamInfo<float>& info)
                          { return "x" + std::to_string (juce::roundToInt (info.param * 100.0f)); });
