#include "editor/graph/GraphPanel.h"
#include "editor/graph/GraphPanelLayout.h"
#include "editor/render/PartialRepaint.h"

#include <new>

namespace
{
constexpr int telemetryBatchFrames = 256;
// Enough for every record of the larger ring.
constexpr size_t scratchCapacity = 2048;
} // namespace

TarnwickAudioProcessorEditor::GraphPanel::GraphPanel (TarnwickAudioProcessor& owner) : processor (owner)
{
    for (auto* scratch : { &curveX, &inputY, &reductionY, &curveTangents, &tangentSlopes })
        scratch->reserve (scratchCapacity);
    polyline.reserve (4 * scratchCapacity);
    telemetryBatch.resize ((size_t)telemetryBatchFrames);

    {
        const juce::ScopedLock lock (processor.telemetryLock);
        if (processor.telemetryHistory == nullptr)
            processor.telemetryHistory.reset (
                new (std::nothrow) GraphTelemetryFrame[(size_t)TarnwickAudioProcessor::telemetryHistorySize]);

        // Without a history the editor still works; the graph just never receives telemetry.
        if (processor.telemetryHistory != nullptr)
        {
            processor.graphTelemetryRequested = true;
            processor.dsp.telemetryEnabled = true;
            processor.collectPendingGraphTelemetryFramesLocked();
            processor.telemetryReadSequence = processor.telemetryHistoryFirstSequence;
        }
    }

    // Replays what the processor still holds, so a reopened window shows the recent past at once.
    drainTelemetry();
    // Records repaint what changed from this, so it starts as the first paint will show it.
    lastShown = shownState (computeLayout());
    vblankAttachment = std::make_unique<juce::VBlankAttachment> (this, [this] { displayRefresh(); });
}

TarnwickAudioProcessorEditor::GraphPanel::~GraphPanel()
{
    vblankAttachment.reset();
}

void TarnwickAudioProcessorEditor::GraphPanel::displayRefresh()
{
    // Whatever reached the histories since the last such repaint is shown: taken in here, with a meter
    // record, or appended directly.
    drainTelemetry();
    requestTelemetryRepaint();
}

void TarnwickAudioProcessorEditor::GraphPanel::requestTelemetryRepaint()
{
    // Where the histories stand decides everything else they show, so while it holds still (no audio,
    // or none taken in since the last request) nothing is looked up in them.
    const auto& shown = telemetryShown;
    if (history.lastSamplePosition == shown.now && history.levelPoints.clears == shown.levelClears &&
        history.levelPoints.pushes == shown.levelPushes && history.phraseColumns.clears == shown.phraseClears &&
        history.phraseColumns.pushes == shown.phrasePushes)
        return;
    const auto current = telemetryState();
    for (const auto& area : telemetryChangeArea (shown, current))
        repaint (area);
    telemetryShown = current;
    telemetryRepaintPending = true;
}

void TarnwickAudioProcessorEditor::GraphPanel::appendTelemetryFrame (const GraphTelemetryFrame& frame)
{
    history.appendTelemetryFrame (frame);
    if (telemetryRepaintPending)
        requestTelemetryRepaint();
}

bool TarnwickAudioProcessorEditor::GraphPanel::drainTelemetry()
{
    {
        const juce::ScopedLock lock (processor.telemetryLock);
        processor.collectPendingGraphTelemetryFramesLocked();
    }

    bool appended = false;
    for (;;)
    {
        const auto count = processor.popGraphTelemetryFrames (telemetryBatch.data(), telemetryBatchFrames);
        for (int i = 0; i < count; ++i)
            history.appendTelemetryFrame (telemetryBatch[(size_t)i]);
        appended = appended || count > 0;
        if (count < telemetryBatchFrames)
            break;
    }
    if (appended && telemetryRepaintPending)
        requestTelemetryRepaint();
    return appended;
}

void TarnwickAudioProcessorEditor::GraphPanel::pushMeterFrame (const TarnwickAudioProcessor::MeterFrame& frame)
{
    // Telemetry taken in here is shown at the next display refresh, with what arrives meanwhile.
    drainTelemetry();
    meter.push (frame);
    const auto layout = computeLayout();
    const auto shown = shownState (layout);
    if (shown.bypassed != lastShown.bypassed)
        repaint();
    else
        repaintChanges (shown, layout);
    lastShown = shown;
}

void TarnwickAudioProcessorEditor::GraphPanel::repaintChanges (const ShownState& shown, const Layout& layout)
{
    if (shown.trim != lastShown.trim)
        repaint (outputColumnArea (layout));
    else
        repaintOutputSegments (layout, { lastShown.litSegments, lastShown.peakHoldRow },
                               { shown.litSegments, shown.peakHoldRow });
    if (shown.readout != lastShown.readout)
        repaint (partialrepaint::pixels (peakReadoutArea (layout)));
    if (shown.listenOn != lastShown.listenOn || shown.listenHovered != lastShown.listenHovered)
        repaint (partialrepaint::pixels (layout.listen));
    if (shown.matchOn != lastShown.matchOn || shown.matchHovered != lastShown.matchHovered ||
        shown.matchText != lastShown.matchText)
        repaint (partialrepaint::pixels (layout.match));
}

void TarnwickAudioProcessorEditor::GraphPanel::setOutputColumnLayout (float scale, float topPanelCentreX,
                                                                      float topPanelY)
{
    const auto s = scale;
    const auto xr = topPanelCentreX + 382.5f * s;
    const auto origin = getPosition().toFloat();
    designScale = s;
    outputMeterArea = juce::Rectangle<float> (xr - 6.5f * s, topPanelY + 37.0f * s, 13.0f * s, 228.0f * s) - origin;
    outputTopArea = juce::Rectangle<float> (xr - 24.0f * s, topPanelY + 22.5f * s, 48.0f * s, 13.0f * s) - origin;
    outputScaleArea =
        juce::Rectangle<float> (xr - 6.5f * s + 13.0f * s + 8.0f * s, topPanelY + 37.0f * s, 31.0f * s, 228.0f * s) -
        origin;
    outputLabelArea = juce::Rectangle<float> (xr - 15.0f * s, topPanelY + 266.0f * s, 30.0f * s, 15.0f * s) - origin;
    backdrop = {};
    repaint();
}
