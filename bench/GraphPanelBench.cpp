#include "RepaintWatch.h"

#include "editor/PluginEditor.h"
#include "editor/graph/GraphPanel.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double telemetryRate = 48000.0;
constexpr std::uint64_t samplesPerFrame = 48;

GraphTelemetryFrame busyFrame (std::uint64_t position)
{
    const auto t = (double)position / telemetryRate;
    const auto beat = (float)std::exp (-std::fmod (t, 0.5) / 0.08);
    GraphTelemetryFrame frame;
    frame.samplePosition = position;
    frame.segmentId = 1;
    frame.sampleRate = (float)telemetryRate;
    frame.waveformMax = 0.2f + 0.6f * beat;
    frame.waveformMin = -frame.waveformMax;
    frame.bandRms = { 0.3f * beat, 0.2f * beat, 0.1f, 0.05f, 0.04f * beat, 0.02f };
    frame.transientStrength = beat;
    frame.inputLevelDb = 20.0f * std::log10 (frame.waveformMax);
    frame.gainReductionDb = std::max (0.0f, (frame.inputLevelDb + 18.0f) * 0.6f);
    frame.keyLevelDb = frame.inputLevelDb;
    return frame;
}

// One repaint of the whole graph panel at the editor's default size, as the window paints it: inside
// the editor, so over its opaque backdrop with the plot and phrase pictures composed, and through the
// window's renderer, each after the next display refresh's telemetry (10 ms) with every ring full.
void graphPanelPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TarnwickAudioProcessor processor;
    processor.editorWidth = 1125;
    processor.editorHeight = 650;
    TarnwickAudioProcessorEditor editor (processor);
    RepaintWatch window (editor);
    auto& panel = *editor.graphPanel;
    std::uint64_t position = samplesPerFrame;
    const auto append = [&panel, &position] (double seconds)
    {
        for (const auto end = position + (std::uint64_t) (seconds * telemetryRate); position < end;
             position += samplesPerFrame)
            panel.appendTelemetryFrame (busyFrame (position));
    };
    append (40.0);

    const auto area = panel.getBounds();
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        append (0.01);
        const auto context = window.window.getLookAndFeel().createGraphicsContext (image, {}, area);
        juce::Graphics g (*context);
        g.setOrigin (area.getPosition());
        panel.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (area.getX() + 10, area.getY() + 10));
    }
}

// Folding one telemetry frame into the rings; 1000 arrive per second.
void graphPanelAppendFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto history = std::make_unique<GraphPanelHistory>();
    std::uint64_t position = samplesPerFrame;
    for (auto _ : state)
    {
        history->appendTelemetryFrame (busyFrame (position));
        position += samplesPerFrame;
    }
}
} // namespace

BENCHMARK (graphPanelPaint)->Name ("GraphPanel/paint_whole_in_editor_748x338")->Unit (benchmark::kMicrosecond);
BENCHMARK (graphPanelAppendFrame)->Name ("GraphPanel/append_telemetry_frame")->Unit (benchmark::kNanosecond);
