#include "editor/graph/GraphPanel.h"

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

// One repaint of the graph at the editor's default size with every ring full, as at display rate.
void graphPanelPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TarnwickAudioProcessor processor;
    TarnwickAudioProcessorEditor::GraphPanel panel (processor);
    panel.setBounds (342, 102, 748, 338);
    panel.setOutputColumnLayout (1.25f, 562.5f, 84.0f);
    for (std::uint64_t position = samplesPerFrame; position < (std::uint64_t) (40.0 * telemetryRate);
         position += samplesPerFrame)
        panel.appendTelemetryFrame (busyFrame (position));

    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        panel.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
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

BENCHMARK (graphPanelPaint)->Name ("GraphPanel/paint_full_history_748x338")->Unit (benchmark::kMicrosecond);
BENCHMARK (graphPanelAppendFrame)->Name ("GraphPanel/append_telemetry_frame")->Unit (benchmark::kNanosecond);
