#include "DrumLoop.h"
#include "RepaintWatch.h"

#include "editor/PluginEditor.h"
#include "editor/controls/KneeSelector.h"
#include "editor/graph/GraphPanel.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

// The editor as it runs in a host while a drum loop plays: audio processed in 512-sample blocks at
// 48 kHz (1000 telemetry frames and 30 meter records a second), a display refresh every 10 ms (the
// rate JUCE falls back to on a display without one), the editor's 33 ms timer and the tiles' 41 ms
// timer. What the components ask to repaint is collected as a window would collect it and painted
// once per refresh. One iteration is one second of programme; the counters give the message thread's
// CPU per second of it, audio processing excluded.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int refreshMs = 10;
constexpr int editorTimerMs = 33;
constexpr int tileTimerMs = 41;
constexpr int warmUpSeconds = 10;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + 1.0e-9 * (double)now.tv_nsec;
}

// Audio through the processor in real-time order, with a window that paints what was asked for.
class Session
{
public:
    Session()
    {
        processor.stopTimer();
        auto* inputTrim = processor.parameters.getParameter ("input_trim");
        inputTrim->setValueNotifyingHost (inputTrim->convertTo0to1 (4.0f));
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void show (juce::Component& content)
    {
        watch = std::make_unique<RepaintWatch> (content);
        // As JUCE's Linux window paints: into an ARGB image, each repaint area cleared first.
        image = juce::Image (juce::Image::ARGB, content.getWidth(), content.getHeight(), true);
    }

    // Runs the programme on by one display refresh; returns the message thread's CPU seconds for it.
    template <typename Refresh, typename EditorTick, typename TileTick>
    double step (Refresh&& refresh, EditorTick&& editorTick, TileTick&& tileTick)
    {
        elapsedMs += refreshMs;
        const auto due = (std::int64_t) ((double)elapsedMs * sampleRate / 1000.0);
        while (samplesProcessed + blockSize <= due)
            processBlock();

        const auto start = threadCpuSeconds();
        refresh();
        if (elapsedMs >= nextEditorTickMs)
        {
            nextEditorTickMs += editorTimerMs;
            editorTick();
        }
        if (elapsedMs >= nextTileTickMs)
        {
            nextTileTickMs += tileTimerMs;
            tileTick();
        }
        if (! watch->dirty().isEmpty())
        {
            for (const auto& area : watch->dirty())
            {
                paintedPixels += (double)area.getWidth() * (double)area.getHeight();
                image.clear (area);
            }
            // Through the renderer the window's look gives, as a window paints.
            const auto context = watch->window.getLookAndFeel().createGraphicsContext (image, {}, watch->dirty());
            juce::Graphics g (*context);
            if (paintOnly == nullptr)
                watch->window.paintEntireComponent (g, true);
            else if (g.reduceClipRegion (paintOnly->getBoundsInParent()))
            {
                g.setOrigin (paintOnly->getPosition());
                paintOnly->paintEntireComponent (g, true);
            }
            watch->clear();
            ++paints;
        }
        return threadCpuSeconds() - start;
    }

    TarnwickAudioProcessor processor;
    // When set, only this child's share of each repaint is painted.
    juce::Component* paintOnly = nullptr;
    int paints = 0;
    double paintedPixels = 0.0;

private:
    void processBlock()
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto value = loop.next();
            buffer.setSample (0, i, value);
            buffer.setSample (1, i, value);
        }
        processor.processBlock (buffer, midi);
        samplesProcessed += blockSize;
    }

    std::unique_ptr<RepaintWatch> watch;
    juce::Image image;
    DrumLoop loop { sampleRate };
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    std::int64_t samplesProcessed = 0;
    std::int64_t elapsedMs = 0;
    std::int64_t nextEditorTickMs = editorTimerMs;
    std::int64_t nextTileTickMs = tileTimerMs;
};

template <typename Step>
void runSeconds (benchmark::State& state, Session& session, Step&& step)
{
    constexpr int refreshesPerSecond = 1000 / refreshMs;
    for (int i = 0; i < warmUpSeconds * refreshesPerSecond; ++i)
        step();

    double cpuSeconds = 0.0;
    const auto paintsBefore = session.paints;
    const auto pixelsBefore = session.paintedPixels;
    for (auto _ : state)
        for (int i = 0; i < refreshesPerSecond; ++i)
            cpuSeconds += step();

    const auto seconds = (double)state.iterations();
    state.counters["cpu_ms_per_s"] = 1000.0 * cpuSeconds / seconds;
    state.counters["core_percent"] = 100.0 * cpuSeconds / seconds;
    state.counters["paints_per_s"] = (double)(session.paints - paintsBefore) / seconds;
    state.counters["kilopixels_per_s"] = (session.paintedPixels - pixelsBefore) / seconds / 1000.0;
}

// The window as it runs: every component's intake, timers and repaints; or only the graph panel's
// paints within it, with the same intake.
void editorWithDrums (benchmark::State& state, bool graphPanelOnly)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Session session;
    session.processor.editorWidth = 1125;
    session.processor.editorHeight = 650;
    TarnwickAudioProcessorEditor editor (session.processor);
    session.show (editor);
    auto& panel = *editor.graphPanel;
    auto& tiles = *editor.kneeSelector;
    if (graphPanelOnly)
        session.paintOnly = &panel;
    runSeconds (state, session,
                [&]
                {
                    return session.step ([&] { panel.displayRefresh(); }, [&] { editor.timerCallback(); },
                                         [&] { tiles.timerCallback(); });
                });
}
} // namespace

BENCHMARK_CAPTURE (editorWithDrums, whole, false)
    ->Name ("RealRate/editor_drums_1125x650")
    ->Unit (benchmark::kMillisecond)
    ->Iterations (10);
BENCHMARK_CAPTURE (editorWithDrums, graph, true)
    ->Name ("RealRate/graph_panel_in_editor_drums")
    ->Unit (benchmark::kMillisecond)
    ->Iterations (10);
