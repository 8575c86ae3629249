#include "plugin/PluginProcessor.h"

void TarnwickAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    {
        // Held across the engine's preparation as well: it rewinds the meter queue that the editor pops
        // from the message thread, and the meter reader does not touch the queue while this lock is taken.
        const juce::ScopedLock lock (telemetryLock);
        dsp.telemetryEnabled = false;
        dsp.prepare (sampleRate, maximumExpectedSamplesPerBlock, prepared);
        prepared = true;
        discardQueuedTelemetryLocked();
        resetTelemetryHistoryLocked();
        dsp.telemetryEnabled = graphTelemetryRequested;
    }

    DSPParameterSnapshot snapshot;
    if (captureDSPParameterSnapshot (snapshot))
        applyDSPTargets (snapshot);

    const int latency = dsp.latencySamples;
    publishedLatencySamples = latency;
    latencyHandOver.publish (latency);
    reportLatencyToHost();
}

void TarnwickAudioProcessor::reset()
{
    // Before the first preparation there is nothing to clear, and preparation applies the targets itself.
    if (! prepared)
        return;

    DSPParameterSnapshot snapshot;
    if (captureDSPParameterSnapshot (snapshot))
        applyDSPTargets (snapshot);
    dsp.resetKeepingLearntState();
}
