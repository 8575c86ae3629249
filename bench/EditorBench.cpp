#include "editor/PluginEditor.h"
#include "editor/graph/GraphPanel.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int editorWidth = 1125;
constexpr int editorHeight = 650;

// The editor at its default size, as the host opens it.
struct OpenEditor
{
    OpenEditor()
    {
        processor.editorWidth = editorWidth;
        processor.editorHeight = editorHeight;
        editor = std::make_unique<TarnwickAudioProcessorEditor> (processor);
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    TarnwickAudioProcessor processor;
    std::unique_ptr<TarnwickAudioProcessorEditor> editor;
};

// A full repaint of the window with every child, as after opening or resizing.
void editorPaintWhole (benchmark::State& state)
{
    OpenEditor open;
    juce::Image image (juce::Image::ARGB, editorWidth, editorHeight, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        open.editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}

// The editor's own layers under the graph panel: what every display-rate repaint of the panel
// costs on top of the panel itself, because the panel is not opaque.
void editorPaintUnderGraph (benchmark::State& state)
{
    OpenEditor open;
    const auto area = open.editor->graphPanel->getBounds();
    juce::Image image (juce::Image::ARGB, editorWidth, editorHeight, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        open.editor->paint (g);
        open.editor->paintOverChildren (g);
        benchmark::DoNotOptimize (image.getPixelAt (area.getX(), area.getY()));
    }
}
} // namespace

BENCHMARK (editorPaintWhole)->Name ("Editor/paint_whole_1125x650")->Unit (benchmark::kMicrosecond);
BENCHMARK (editorPaintUnderGraph)->Name ("Editor/paint_under_graph_panel")->Unit (benchmark::kMicrosecond);
