#include "DrumLoop.h"
#include "GraphTestSupport.h"

#include "editor/PluginEditor.h"
#include "editor/Theme.h"
#include "editor/controls/InputMeter.h"
#include "editor/controls/KneeSelector.h"
#include "editor/graph/GraphPanel.h"

#include <cmath>
#include <memory>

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
    // The meters show the level of the latest record (a thirtieth of a second), so where the audio stops
    // decides what they show. Twelve seconds would end in the quiet tail just before a kick and leave
    // both meters dark; stopping 50 ms into the next beat catches them lit, as during playback.
    const auto blocks = (int)(12.05 * rate / blockSize);
    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto value = loop.next();
            buffer.setSample (0, i, value);
            buffer.setSample (1, i, value);
        }
        processor->processBlock (buffer, midi);
        // About the rate of the editor's 33 ms timer.
        if (block % 3 == 2)
            editor->timerCallback();
    }
    editor->timerCallback();

    auto& graph = *editor->graphPanel;
    EXPECT_GT (graph.history.levelPoints.count, 700) << "eight seconds of curve points";
    EXPECT_GT (graph.history.phraseColumns.count, 300);
    EXPECT_GT (graph.meter.shownPeakReductionDb, 0.5f);
    EXPECT_GT (editor->inputMeter->peakHoldDb, -12.0f);
    EXPECT_GT (editor->inputMeter->inputLevelDb, -6.0f) << "the kick's onset";
    EXPECT_GT (graph.meter.outputLevelDb, -12.0f);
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

    // The bottom segment of each meter is lit: bright, where an unlit one is a dark grey-green.
    const auto bottomSegmentBrightness =
        [&] (juce::Component& meter, juce::Rectangle<float> column, float rowPitch, float segmentHeight)
    {
        const auto centre = column.getPosition() + meter.getPosition().toFloat() +
                            juce::Point<float> (column.getWidth() / 2.0f, 35.0f * rowPitch + segmentHeight / 2.0f);
        return image.getPixelAt (juce::roundToInt (centre.x), juce::roundToInt (centre.y)).getBrightness();
    };
    const auto& in = *editor->inputMeter;
    const auto inSegment = (in.meterArea.getHeight() - 35.0f * in.designScale) / 36.0f;
    EXPECT_GT (bottomSegmentBrightness (*editor->inputMeter, in.meterArea, inSegment + in.designScale, inSegment),
               0.4f);
    const auto outSegment = (graph.outputMeterArea.getHeight() - 35.0f) / 36.0f;
    EXPECT_GT (bottomSegmentBrightness (graph, graph.outputMeterArea, outSegment + 1.0f, outSegment), 0.4f);
}

// In the window the output column is copied from pictures of it unlit and lit; every segment below the
// level must show lit and every one above it dark, at each device scale.
TEST (GraphPanelInEditor, OutputMeterLightsTheSegmentsBelowTheLevel)
{
    auto processor = std::make_unique<TarnwickAudioProcessor>();
    processor->stopTimer();
    auto editor = std::make_unique<TarnwickAudioProcessorEditor> (*processor);
    auto& graph = *editor->graphPanel;
    // Keeps the handle at the bottom, over the lowest segment, which is left unchecked.
    auto* trim = processor->parameters.getParameter ("output_trim");
    trim->setValueNotifyingHost (trim->convertTo0to1 (-24.0f));

    const auto m = graph.outputMeterArea + graph.getPosition().toFloat();
    const auto pitch = (m.getHeight() - 35.0f) / 36.0f + 1.0f;
    // Rising levels, so the peak-hold line sits on the highest lit segment.
    for (const int lit : { 1, 2, 17, 29, 35, 36 })
    {
        TarnwickAudioProcessor::MeterFrame frame;
        frame.outputPeakDb = (float)lit * 30.0f / 36.0f - 24.0f;
        graph.pushMeterFrame (frame);
        for (const auto scale : { 1.0f, 1.25f, 2.0f })
        {
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
            for (int index = 1; index < 36; ++index)
            {
                const auto centreY = m.getY() + (float)(35 - index) * pitch + (pitch - 1.0f) / 2.0f;
                const auto brightness =
                    image.getPixelAt (juce::roundToInt (m.getCentreX() * scale), juce::roundToInt (centreY * scale))
                        .getBrightness();
                if (index < lit)
                    EXPECT_GT (brightness, 0.4f) << lit << " lit, segment " << index << ", scale " << scale;
                else
                    EXPECT_LT (brightness, 0.25f) << lit << " lit, segment " << index << ", scale " << scale;
            }
        }
    }
}
