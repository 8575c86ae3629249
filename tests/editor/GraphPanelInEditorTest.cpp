#include "GraphTestSupport.h"

#include "editor/GraphPanel.h"
#include "editor/InputMeter.h"
#include "editor/KneeSelector.h"
#include "editor/PluginEditor.h"
#include "editor/Theme.h"

#include <cmath>
#include <memory>

namespace
{
// A drum loop: a decaying low sine on every beat, a noise burst on the off-beat and quiet hats.
class DrumLoop
{
public:
    explicit DrumLoop (double sampleRate) : rate (sampleRate) {}

    float next()
    {
        const auto t = (double)sample++ / rate;
        const auto beat = std::fmod (t, 0.5);
        const auto offBeat = std::fmod (t + 0.25, 0.5);
        const auto kick = std::exp (-beat / 0.09) * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * beat);
        const auto snare = std::exp (-offBeat / 0.06) * (random.nextDouble() * 2.0 - 1.0);
        const auto hat = std::exp (-std::fmod (t, 0.125) / 0.01) * (random.nextDouble() * 2.0 - 1.0);
        return (float)(0.9 * kick + 0.35 * snare + 0.12 * hat);
    }

private:
    double rate;
    std::int64_t sample = 0;
    juce::Random random { 7 };
};
} // namespace

// The whole window with real audio through the processor: the editor's timer hands meter records to
// the graph, the input meter and the tiles, and the graph takes the telemetry from the processor.
TEST (GraphPanelInEditor, ShowsTheProcessorsSignal)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    auto processor = std::make_unique<TarnwickAudioProcessor>();
    processor->stopTimer();
    auto* inputTrim = processor->parameters.getParameter ("input_trim");
    inputTrim->setValueNotifyingHost (inputTrim->convertTo0to1 (4.0f));
    processor->prepareToPlay (rate, blockSize);

    auto editor = std::make_unique<TarnwickAudioProcessorEditor> (*processor);
    ASSERT_NE (editor->graphPanel, nullptr);
    ASSERT_NE (editor->inputMeter, nullptr);
    ASSERT_NE (editor->kneeSelector, nullptr);

    DrumLoop loop (rate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto blocks = (int)(12.0 * rate / blockSize);
    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto value = loop.next();
            buffer.setSample (0, i, value);
            buffer.setSample (1, i, value);
        }
        processor->processBlock (buffer, midi);
        if (block % 30 == 29)
            editor->timerCallback();
    }
    editor->timerCallback();

    auto& graph = *editor->graphPanel;
    EXPECT_GT (graph.history.levelPoints.count, 700) << "eight seconds of curve points";
    EXPECT_GT (graph.history.phraseColumns.count, 300);
    EXPECT_GT (graph.meter.shownPeakReductionDb, 0.5f);
    EXPECT_GT (editor->inputMeter->peakHoldDb, -12.0f);
    EXPECT_GT (editor->kneeSelector->liveGainReductionDb, 0.0f);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    graphtest::savePng (image, "editor_with_signal");

    // Both curves are drawn across the graph's plot, in the panel's own area of the window.
    const auto panelBounds = graph.getBounds();
    const auto x = panelBounds.getX() + panelBounds.getWidth() / 2;
    const auto top = panelBounds.getY() + panelBounds.getHeight() / 10;
    const auto bottom = panelBounds.getY() + panelBounds.getHeight() * 6 / 10;
    EXPECT_GE (graphtest::bestMatchingRow (image, x, top, bottom, Theme::cyan), 0);
    EXPECT_GE (graphtest::bestMatchingRow (image, x, top, bottom, Theme::red), 0);
}
