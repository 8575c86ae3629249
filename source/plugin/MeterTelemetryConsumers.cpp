/*
 * The message-thread consumer of the engine's meter and graph-telemetry rings. Every fifth timer
 * tick, pending graph frames are drained into a power-of-two history ring numbered by sequence.
 * popGraphTelemetryFrames copies frames out of that ring from the reader's own sequence, and meter
 * frames are popped one at a time. telemetryLock is shared by collection, graph popping and the
 * queue rewind at preparation. The same timer also reports latency and runs the memory auto-save.
 */
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// With a power-of-two size the mask replaces a modulo. For a size of 8 the mask is 7, so index 8
// wraps to 0.
constexpr auto historyMask = static_cast<juce::uint64> (TarnwickAudioProcessor::telemetryHistorySize - 1);
static_assert ((TarnwickAudioProcessor::telemetryHistorySize & (TarnwickAudioProcessor::telemetryHistorySize - 1)) == 0,
               "the history ring is indexed with a mask");

constexpr int collectEveryTicks = 5;
constexpr float lowestPlausibleRate = 1000.0f;
constexpr float rateChangeTolerance = 0.5f;

// Consumer side of the engine's single-producer rings; only the message thread moves the read position.
void discardAll (FifoPositions& fifo)
{
    // Everything queued is dropped by moving the read position up to the producer's write
    // position.
    fifo.readIndex.store (fifo.writeIndex.load (std::memory_order_acquire), std::memory_order_release);
}

// Equal positions mean the queue is empty. The frame is copied before the release store hands its
// slot back to the producer, and the position wraps by modulo, so with size 64 a read at 63 moves
// to 0.
template <typename Frame, size_t size>
bool readOne (FifoPositions& fifo, const std::array<Frame, size>& frames, Frame& frame)
{
    const int read = fifo.readIndex.load (std::memory_order_relaxed);
    if (read == fifo.writeIndex.load (std::memory_order_acquire))
        return false;
    frame = frames[static_cast<size_t> (read)];
    fifo.readIndex.store ((read + 1) % static_cast<int> (size), std::memory_order_release);
    return true;
}
} // namespace

bool TarnwickAudioProcessor::popMeterFrame (MeterFrame& frame)
{
    // Preparation rewinds the queue under this lock; rather than wait for it, skip this pop.
    const juce::ScopedTryLock lock (telemetryLock);
    if (! lock.isLocked())
        return false;

    // After an overflow the queued meter frames are dropped, and this call returns nothing.
    if (dsp.meterFifoOverflowed.exchange (false))
    {
        discardAll (dsp.meterFifo);
        dsp.meterFifoOverflowed = false;
        return false;
    }

    VisualMeterFrame record;
    if (! readOne (dsp.meterFifo, dsp.meterFifoFrames, record))
        return false;

    frame.inputPeakDb = record.inputPeakDb;
    frame.outputPeakDb = record.outputPeakDb;
    frame.inputAtPeakGrDb = record.inputAtPeakGrDb;
    frame.gainReductionDb = record.gainReductionDb;
    frame.kneeDb = record.kneeDb;
    frame.ratio = record.ratio;
    frame.detectorLevelDb = record.detectorLevelDb;
    frame.thresholdDb = record.thresholdDb;
    frame.overThresholdDb = record.overThresholdDb;
    frame.externalKeyPeakDb = record.externalKeyPeakDb;
    frame.matchGainDb = record.matchGainDb;
    frame.autoInputGainDb = record.autoInputGainDb;
    frame.durationSeconds = record.durationSeconds;
    frame.externalKeyActive = record.externalKeyActive;
    // The frame also shows as bypassed when the bypass parameter reads on now, even if the
    // engine's record was not.
    frame.bypassed = record.bypassed || (bypassValue != nullptr && bypassValue->load() >= 0.5f);
    frame.sequence = ++meterFrameSequence;
    return true;
}

void TarnwickAudioProcessor::discardQueuedTelemetryLocked()
{
    discardAll (dsp.telemetryFifo);
    dsp.telemetryFifoOverflowed = false;
}

// Sequence numbers carry on instead of restarting. The reader is moved to the next sequence, so
// frames from before the reset are never handed out.
void TarnwickAudioProcessor::resetTelemetryHistoryLocked()
{
    telemetryHistoryWriteIndex = 0;
    telemetryHistoryCount = 0;
    telemetryHistoryFirstSequence = telemetryHistoryNextSequence;
    telemetryReadSequence = telemetryHistoryNextSequence;
    telemetryLastSamplePosition = 0;
    telemetryLastSampleRate = 0.0f;
    telemetryBypassFrameStored = false;
}

// Once the ring is full, the count stays at the size and the first sequence advances, so the
// oldest frame is overwritten and no longer counted.
void TarnwickAudioProcessor::storeTelemetryFrameLocked (const GraphTelemetryFrame& frame, bool bypassed)
{
    auto& slot = telemetryHistory[static_cast<size_t> (telemetryHistoryWriteIndex)];
    slot = frame;
    slot.bypassed = bypassed ? 1 : 0;
    telemetryHistoryWriteIndex =
        static_cast<int> ((static_cast<juce::uint64> (telemetryHistoryWriteIndex) + 1) & historyMask);
    if (telemetryHistoryCount == telemetryHistorySize)
        ++telemetryHistoryFirstSequence;
    else
        ++telemetryHistoryCount;
    ++telemetryHistoryNextSequence;
    telemetryLastSamplePosition = frame.samplePosition;
    telemetryLastSampleRate = frame.sampleRate;
}

void TarnwickAudioProcessor::collectPendingGraphTelemetryFramesLocked()
{
    // With no history to fill, queued frames are discarded so the ring does not stay full.
    if (telemetryHistory == nullptr)
    {
        discardQueuedTelemetryLocked();
        return;
    }

    for (;;)
    {
        // After an overflow the producer has started a new segment; what the history holds stays.
        if (dsp.telemetryFifoOverflowed.exchange (false))
        {
            discardQueuedTelemetryLocked();
            return;
        }

        GraphTelemetryFrame frame;
        if (! readOne (dsp.telemetryFifo, dsp.telemetryFifoFrames, frame))
            return;

        // Frames from segment 0 are dropped, and so are frames whose rate is below 1000 Hz; NaN
        // fails the comparison and is dropped too.
        if (frame.segmentId == 0 || ! (frame.sampleRate >= lowestPlausibleRate))
            continue;

        // A move of more than 0.5 Hz, such as 44100 to 48000, or a sample position that fails to
        // advance, empties the history before the frame is stored.
        const bool rateChanged = telemetryLastSampleRate >= lowestPlausibleRate &&
                                 std::abs (telemetryLastSampleRate - frame.sampleRate) > rateChangeTolerance;
        const bool positionWentBack =
            telemetryLastSamplePosition != 0 && frame.samplePosition <= telemetryLastSamplePosition;
        if (rateChanged || positionWentBack)
            resetTelemetryHistoryLocked();

        if (frame.bypassed != 0)
        {
            // A whole bypass period is kept as a single frame after an emptied history.
            if (telemetryBypassFrameStored)
            {
                // Later bypass frames only update the last position and rate, so the checks for a
                // rate change or a backward jump keep working throughout the bypass.
                telemetryLastSamplePosition = frame.samplePosition;
                telemetryLastSampleRate = frame.sampleRate;
                continue;
            }
            resetTelemetryHistoryLocked();
            storeTelemetryFrameLocked (frame, true);
            telemetryBypassFrameStored = true;
            continue;
        }

        telemetryBypassFrameStored = false;
        storeTelemetryFrameLocked (frame, false);
    }
}

// Returns up to maximumFrames frames that the reader has not yet taken, oldest first, and advances
// the reader past them.
int TarnwickAudioProcessor::popGraphTelemetryFrames (GraphTelemetryFrame* destination, int maximumFrames)
{
    if (destination == nullptr || maximumFrames <= 0)
        return 0;

    const juce::ScopedLock lock (telemetryLock);
    if (telemetryHistory == nullptr)
        return 0;

    // A reader that fell behind the ring resumes at the oldest frame still held.
    telemetryReadSequence = std::max (telemetryReadSequence, telemetryHistoryFirstSequence);
    if (telemetryHistoryCount == 0 || telemetryReadSequence >= telemetryHistoryNextSequence)
        return 0;

    const auto available = telemetryHistoryNextSequence - telemetryReadSequence;
    const int count = static_cast<int> (std::min (available, static_cast<juce::uint64> (maximumFrames)));
    // For example, with a size of 8, a count of 5 and a write index of 3, the oldest frame sits at
    // slot 6. The reader's distance from the first sequence is added to that, and the mask wraps
    // the result.
    const auto oldestSlot = static_cast<juce::uint64> (telemetryHistoryWriteIndex) +
                            static_cast<juce::uint64> (telemetryHistorySize - telemetryHistoryCount);
    const auto firstSlot = oldestSlot + (telemetryReadSequence - telemetryHistoryFirstSequence);
    for (int i = 0; i < count; ++i)
        destination[i] =
            telemetryHistory[static_cast<size_t> ((firstSlot + static_cast<juce::uint64> (i)) & historyMask)];

    telemetryReadSequence += static_cast<juce::uint64> (count);
    return count;
}

void TarnwickAudioProcessor::reportLatencyToHost()
{
    // The hand-over calls setLatencySamples for each figure it reports, and returns at once if
    // another thread's report is under way.
    latencyHandOver.report ([this] (int samples) { setLatencySamples (samples); });
}

void TarnwickAudioProcessor::timerCallback()
{
    // Graph telemetry is collected on every fifth tick, with telemetryLock held.
    if (++telemetryTickCount >= collectEveryTicks)
    {
        telemetryTickCount = 0;
        const juce::ScopedLock lock (telemetryLock);
        collectPendingGraphTelemetryFramesLocked();
    }

    // The audio thread only publishes a new latency; the host hears of it from here.
    if (latencyHandOver.hasUnreported())
        reportLatencyToHost();

    // Runs with the telemetry lock released: the auto-save takes the memory lock.
    processMemoryAutoSaveTimer();
}
