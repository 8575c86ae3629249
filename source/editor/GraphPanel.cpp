/*
 * Connects the graph panel to the processor's telemetry. The constructor reserves the painting
 * scratch and, under telemetryLock, creates the processor's shared history if it is missing. It
 * then turns telemetry on and starts reading at the oldest frame the history holds. After one
 * drain, a display-refresh callback drains again and repaints only when frames arrived.
 * drainTelemetry collects pending frames under the lock, then pops them in fixed batches into the
 * panel's history. Meter records also trigger a drain before they are pushed.
 */
#include "editor/GraphPanel.h"

#include <array>
#include <new>

namespace
{
constexpr int telemetryBatchFrames = 256;
constexpr size_t curvePointCapacity = 2048;
constexpr size_t columnCapacity = GraphPanelHistory::columnCapacity;
} // namespace

TarnwickAudioProcessorEditor::GraphPanel::GraphPanel (TarnwickAudioProcessor& owner) : processor (owner)
{
    for (auto* scratch : { &curveX, &inputY, &reductionY, &inputTangents, &reductionTangents })
        scratch->reserve (curvePointCapacity);
    // A curve through n points has n - 1 segments and slopes.
    curveSegments.reserve (curvePointCapacity - 1);
    tangentSlopes.reserve (curvePointCapacity - 1);
    columnPositions.reserve (columnCapacity);
    for (auto* scratch : { &columnX, &columnReductionY, &columnTopY, &columnBottomY, &columnCentroid,
                           &columnBrightness, &columnTransient, &columnLoudness, &columnTangents })
        scratch->reserve (columnCapacity);

    {
        const juce::ScopedLock lock (processor.telemetryLock);
        // With nothrow new, a failed allocation leaves the pointer null instead of throwing.
        if (processor.telemetryHistory == nullptr)
            processor.telemetryHistory.reset (
                new (std::nothrow) GraphTelemetryFrame[(size_t) TarnwickAudioProcessor::telemetryHistorySize]);

        // Without a history the editor still works; the graph just never receives telemetry.
        if (processor.telemetryHistory != nullptr)
        {
            processor.graphTelemetryRequested = true;
            processor.dsp.telemetryEnabled = true;
            processor.collectPendingGraphTelemetryFramesLocked();
            // Starting at the first held sequence replays the whole held history rather than only
            // frames newer than this window.
            processor.telemetryReadSequence = processor.telemetryHistoryFirstSequence;
        }
    }

    // Replays what the processor still holds, so a reopened window shows the recent past at once.
    drainTelemetry();
    vblankAttachment = std::make_unique<juce::VBlankAttachment> (this, [this] {
        if (drainTelemetry())
            repaint();
    });
}

TarnwickAudioProcessorEditor::GraphPanel::~GraphPanel()
{
    // Detaches the refresh callback before the rest of the panel is destroyed, so no drain runs
    // during teardown.
    vblankAttachment.reset();
}

void TarnwickAudioProcessorEditor::GraphPanel::appendTelemetryFrame (const GraphTelemetryFrame& frame)
{
    history.appendTelemetryFrame (frame);
}

bool TarnwickAudioProcessorEditor::GraphPanel::drainTelemetry()
{
    {
        const juce::ScopedLock lock (processor.telemetryLock);
        processor.collectPendingGraphTelemetryFramesLocked();
    }

    std::array<GraphTelemetryFrame, telemetryBatchFrames> batch {};
    bool appended = false;
    for (;;)
    {
        const auto count = processor.popGraphTelemetryFrames (batch.data(), telemetryBatchFrames);
        for (int i = 0; i < count; ++i)
            appendTelemetryFrame (batch[(size_t) i]);
        appended = appended || count > 0;
        // A short batch means the queue is empty: 600 pending frames come as 256, 256 and 88.
        // Exactly 256 needs one more pop, which returns 0.
        if (count < telemetryBatchFrames)
            return appended;
    }
}

void TarnwickAudioProcessorEditor::GraphPanel::pushMeterFrame (const TarnwickAudioProcessor::MeterFrame& frame)
{
    // Draining first lets the full repaint that follows show telemetry that is current with the
    // meter record.
    drainTelemetry();
    meter.push (frame);
    repaint();
}
