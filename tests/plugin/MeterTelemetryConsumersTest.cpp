/*
 * Tests the processor's consumer side of the engine's meter and graph-telemetry rings. produce
 * plays the audio thread, writing records straight into a ring. The tests then call popMeterFrame,
 * or collect frames into the telemetry history under telemetryLock and read them with
 * popGraphTelemetryFrames. Covered are sequence numbers, bypass flags, overflow, a pop meeting a
 * held lock, the history's wrap and reset rules, timer pacing and real block processing.
 */
#include "plugin/ParameterLayout.h"
#include "plugin/PluginProcessor.h"

#include "Deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace
{
using Processor = TarnwickAudioProcessor;
constexpr int historySize = Processor::telemetryHistorySize;

// Stands in for the audio thread's side of one of the engine's rings; returns false when full.
template <typename Frame, size_t size>
bool produce (FifoPositions& fifo, std::array<Frame, size>& frames, const Frame& frame)
{
    // The ring leaves one slot empty: it is full when the next write position would meet the read
    // index, so a ring of size N holds N - 1 records. The record is written before writeIndex is
    // stored.
    const int write = fifo.writeIndex.load();
    const int next = (write + 1) % static_cast<int> (size);
    if (next == fifo.readIndex.load())
        return false;
    frames[static_cast<size_t> (write)] = frame;
    fifo.writeIndex.store (next);
    return true;
}

class MeterConsumer : public ::testing::Test
{
protected:
    bool pushMeter (float inputPeakDb, bool bypassed = false)
    {
        VisualMeterFrame record;
        record.inputPeakDb = inputPeakDb;
        record.bypassed = bypassed;
        return produce (processor.dsp.meterFifo, processor.dsp.meterFifoFrames, record);
    }

    Processor processor;
};

// Each successful pop numbers its frame one past the previous pop; a failed pop leaves the frame
// untouched.
TEST_F (MeterConsumer, OneRecordPopsOnceWithConsecutiveSequenceNumbers)
{
    Processor::MeterFrame frame;
    ASSERT_TRUE (pushMeter (-10.0f));
    EXPECT_TRUE (processor.popMeterFrame (frame));
    EXPECT_FLOAT_EQ (frame.inputPeakDb, -10.0f);
    const auto first = frame.sequence;
    EXPECT_FALSE (processor.popMeterFrame (frame));
    EXPECT_EQ (frame.sequence, first) << "a failed pop leaves the output alone";

    ASSERT_TRUE (pushMeter (-11.0f));
    ASSERT_TRUE (pushMeter (-12.0f));
    ASSERT_TRUE (processor.popMeterFrame (frame));
    EXPECT_EQ (frame.sequence, first + 1);
    ASSERT_TRUE (processor.popMeterFrame (frame));
    EXPECT_EQ (frame.sequence, first + 2);
    EXPECT_FLOAT_EQ (frame.inputPeakDb, -12.0f);
}

TEST_F (MeterConsumer, BypassFlagComesFromTheRecordOrTheParameter)
{
    struct Case
    {
        bool recordBypassed;
        float parameterValue;
        bool expected;
    };
    // The expected flag is the OR of the record's flag and the bypass parameter.
    const Case cases[] = {
        { false, 0.0f, false },
        { true, 0.0f, true },
        { false, 1.0f, true },
        { true, 1.0f, true },
    };
    auto* bypass = processor.parameters.getParameter (tarnwick::params::bypass);
    for (const auto& c : cases)
    {
        bypass->setValueNotifyingHost (c.parameterValue);
        ASSERT_TRUE (pushMeter (-20.0f, c.recordBypassed));
        Processor::MeterFrame frame;
        ASSERT_TRUE (processor.popMeterFrame (frame));
        EXPECT_EQ (frame.bypassed, c.expected) << c.recordBypassed << " " << c.parameterValue;
    }
}

TEST_F (MeterConsumer, OverflowDropsTheQueueOnceThenResumesWithNewRecords)
{
    int queued = 0;
    // The loop stops at meterFifoSize - 1 records, and the overflow flag is then raised by hand.
    // The first pop clears the flag and discards every queued record; only records pushed
    // afterwards come out.
    while (queued < TarnwickDSP::meterFifoSize && pushMeter (-30.0f))
        ++queued;
    EXPECT_EQ (queued, TarnwickDSP::meterFifoSize - 1);
    processor.dsp.meterFifoOverflowed = true;

    Processor::MeterFrame frame;
    EXPECT_FALSE (processor.popMeterFrame (frame));
    EXPECT_FALSE (processor.dsp.meterFifoOverflowed.load());
    EXPECT_FALSE (processor.popMeterFrame (frame)) << "everything queued before the overflow is gone";

    ASSERT_TRUE (pushMeter (-5.0f));
    ASSERT_TRUE (processor.popMeterFrame (frame));
    EXPECT_FLOAT_EQ (frame.inputPeakDb, -5.0f);
    EXPECT_FALSE (processor.popMeterFrame (frame));
}

// Preparation rewinds the meter queue under the telemetry lock; a pop that meets it must neither wait
// nor move the read position.
TEST_F (MeterConsumer, PopDuringPreparationLeavesTheQueueAlone)
{
    ASSERT_TRUE (pushMeter (-7.0f));
    std::promise<void> locked;
    std::atomic<bool> release { false };
    auto preparer = std::async (std::launch::async,
                                [&]
                                {
                                    const juce::ScopedLock lock (processor.telemetryLock);
                                    locked.set_value();
                                    // Let go in any case after the patience, so a pop that waits for the
                                    // lock fails the test rather than hangs it.
                                    const auto deadline = std::chrono::steady_clock::now() + tarnwick::test::patience;
                                    while (! release && std::chrono::steady_clock::now() < deadline)
                                        std::this_thread::yield();
                                });
    ASSERT_TRUE (tarnwick::test::readyInTime (locked.get_future())) << "the preparing thread never took the lock";

    Processor::MeterFrame frame;
    // The pop must give up at once while another thread holds telemetryLock, leaving readIndex at
    // 0; once the lock is released, the record still pops.
    EXPECT_FALSE (processor.popMeterFrame (frame)) << "the pop waited for the preparation to let go of the lock";
    EXPECT_EQ (processor.dsp.meterFifo.readIndex.load(), 0);
    release = true;
    tarnwick::test::finish (preparer, "the preparing thread");

    ASSERT_TRUE (processor.popMeterFrame (frame));
    EXPECT_FLOAT_EQ (frame.inputPeakDb, -7.0f);
}

class TelemetryHistory : public ::testing::Test
{
protected:
    // Collection and pops depend on this buffer; a later test resets it to check what happens
    // without one.
    void SetUp() override { processor.telemetryHistory = std::make_unique<GraphTelemetryFrame[]> (historySize); }

    // Segment id 1 and a 48 kHz rate make a frame the history accepts.
    static GraphTelemetryFrame frameAt (std::uint64_t position, float rate = 48000.0f, bool bypassed = false)
    {
        GraphTelemetryFrame frame;
        frame.samplePosition = position;
        frame.segmentId = 1;
        frame.sampleRate = rate;
        frame.bypassed = bypassed ? 1 : 0;
        return frame;
    }

    // Pushes frames through the engine's queue in queue-sized batches, collecting after each.
    void feed (const std::vector<GraphTelemetryFrame>& frames)
    {
        for (const auto& frame : frames)
        {
            // A full ring is drained into the history so the refused frame can be queued again;
            // the retry must then succeed.
            if (! produce (processor.dsp.telemetryFifo, processor.dsp.telemetryFifoFrames, frame))
            {
                collect();
                ASSERT_TRUE (produce (processor.dsp.telemetryFifo, processor.dsp.telemetryFifoFrames, frame));
            }
        }
        collect();
    }

    void feedRun (std::uint64_t firstPosition, int count, float rate = 48000.0f, bool bypassed = false)
    {
        std::vector<GraphTelemetryFrame> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back (frameAt (firstPosition + 48u * static_cast<std::uint64_t> (i), rate, bypassed));
        feed (frames);
    }

    void collect()
    {
        const juce::ScopedLock lock (processor.telemetryLock);
        processor.collectPendingGraphTelemetryFramesLocked();
    }

    std::vector<GraphTelemetryFrame> popAll()
    {
        std::vector<GraphTelemetryFrame> all;
        GraphTelemetryFrame batch[256];
        // Batches of 256 are read until a short one; needing more than historySize / 256 + 2
        // rounds means the history handed out more than it holds.
        for (int round = 0; round <= historySize / 256 + 1; ++round)
        {
            const int n = processor.popGraphTelemetryFrames (batch, 256);
            all.insert (all.end(), batch, batch + n);
            if (n < 256)
                return all;
        }
        ADD_FAILURE() << "the history handed out more frames than it holds";
        return all;
    }

    Processor processor;
};

TEST_F (TelemetryHistory, FillsWrapsAndHandsOutTheNewestFramesInOrder)
{
    // Sequence numbers start at 0 and sequence s sits at position 48 * (s + 1). So after 40000
    // frames the first kept sequence is total - historySize, and frame i read back sits at 48 *
    // (total - historySize + i + 1).
    constexpr int total = 40000;
    feedRun (48, total);
    EXPECT_EQ (processor.telemetryHistoryCount, historySize);
    EXPECT_EQ (processor.telemetryHistoryFirstSequence, static_cast<juce::uint64> (total - historySize));
    EXPECT_EQ (processor.telemetryHistoryNextSequence, static_cast<juce::uint64> (total));

    // The reader never read: it lags by more than the ring and resumes at the oldest frame held.
    const auto frames = popAll();
    ASSERT_EQ (frames.size(), static_cast<size_t> (historySize));
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ (frames[i].samplePosition, 48u * (total - historySize + i + 1)) << i;
    EXPECT_TRUE (popAll().empty());

    feedRun (48u * (total + 1), 3);
    const auto newest = popAll();
    ASSERT_EQ (newest.size(), 3u);
    EXPECT_EQ (newest.front().samplePosition, 48u * (total + 1));
}

TEST_F (TelemetryHistory, ARateChangeOverHalfAHertzEmptiesIt)
{
    // 0.4 Hz above the running rate keeps the history; 1.0 Hz above it empties the history and
    // keeps only the new frame.
    feedRun (48, 10, 48000.0f);
    feedRun (48 * 11, 1, 48000.4f);
    EXPECT_EQ (processor.telemetryHistoryCount, 11) << "0.4 Hz is the same rate";
    feedRun (48 * 12, 1, 48001.0f);
    EXPECT_EQ (processor.telemetryHistoryCount, 1) << "0.6 Hz is a new rate";
    EXPECT_FLOAT_EQ (popAll().front().sampleRate, 48001.0f);
}

TEST_F (TelemetryHistory, APositionThatGoesBackStartsAnewAndNumberingKeepsRising)
{
    feedRun (48, 100);
    const auto next = processor.telemetryHistoryNextSequence;
    // Positions restarting at 48 drop the 100 frames held; the five new frames are numbered on
    // from where the old numbering stopped.
    feedRun (48, 5);
    EXPECT_EQ (processor.telemetryHistoryCount, 5);
    EXPECT_EQ (processor.telemetryHistoryFirstSequence, next);
    EXPECT_EQ (popAll().size(), 5u);
}

TEST_F (TelemetryHistory, ABypassRunEmptiesItOnceAndKeepsOneFrame)
{
    feedRun (48, 50);
    // Entering a run of 30 bypassed frames empties the history once and keeps only the run's first
    // frame, at 48 * 51. The four normal frames that follow are appended after it.
    feedRun (48 * 51, 30, 48000.0f, true);
    EXPECT_EQ (processor.telemetryHistoryCount, 1);
    feedRun (48 * 81, 4);
    const auto frames = popAll();
    ASSERT_EQ (frames.size(), 5u);
    EXPECT_EQ (frames[0].bypassed, 1);
    EXPECT_EQ (frames[0].samplePosition, 48u * 51);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ (frames[i].bypassed, 0);
}

TEST_F (TelemetryHistory, InvalidFramesAndAnOverflowedQueueNeverEnterIt)
{
    auto noSegment = frameAt (48);
    noSegment.segmentId = 0;
    // A frame with segment id 0 and one at 999 Hz are both dropped. After that, a frame queued
    // while the overflow flag is set is discarded, the flag is cleared and the ring emptied, and
    // the ten frames already held stay.
    feed ({ noSegment, frameAt (96, 999.0f) });
    EXPECT_EQ (processor.telemetryHistoryCount, 0);

    feedRun (48, 10);
    ASSERT_TRUE (produce (processor.dsp.telemetryFifo, processor.dsp.telemetryFifoFrames, frameAt (48 * 11)));
    processor.dsp.telemetryFifoOverflowed = true;
    collect();
    EXPECT_EQ (processor.telemetryHistoryCount, 10) << "the history keeps what it held";
    EXPECT_FALSE (processor.dsp.telemetryFifoOverflowed.load());
    EXPECT_EQ (processor.dsp.telemetryFifo.readIndex.load(), processor.dsp.telemetryFifo.writeIndex.load());
}

TEST_F (TelemetryHistory, WithoutAHistoryCollectionDiscardsAndPopsGiveNothing)
{
    processor.telemetryHistory.reset();
    // Without a history, collection still drains the ring, and pops return 0.
    feedRun (48, 10);
    EXPECT_EQ (processor.dsp.telemetryFifo.readIndex.load(), processor.dsp.telemetryFifo.writeIndex.load());
    GraphTelemetryFrame batch[4];
    EXPECT_EQ (processor.popGraphTelemetryFrames (batch, 4), 0);
}

TEST_F (TelemetryHistory, PreparationEmptiesItButKeepsTheNumbering)
{
    feedRun (48, 100);
    // The first sequence and the read sequence both move to 100, the next number that would have
    // been assigned.
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.telemetryHistoryCount, 0);
    EXPECT_EQ (processor.telemetryHistoryFirstSequence, 100u);
    EXPECT_EQ (processor.telemetryReadSequence, 100u);
    EXPECT_FALSE (processor.dsp.telemetryEnabled.load()) << "no editor has asked for telemetry";
}

TEST_F (TelemetryHistory, TheTimerCollectsOnEveryFifthTick)
{
    // One frame is queued per tick; collection happens only on ticks 5 and 10, each time taking
    // everything queued since.
    std::vector<int> countsAfterTick;
    for (int tick = 1; tick <= 10; ++tick)
    {
        ASSERT_TRUE (produce (processor.dsp.telemetryFifo, processor.dsp.telemetryFifoFrames,
                              frameAt (48u * static_cast<std::uint64_t> (tick))));
        processor.timerCallback();
        countsAfterTick.push_back (processor.telemetryHistoryCount);
    }
    EXPECT_EQ (countsAfterTick, (std::vector<int> { 0, 0, 0, 0, 5, 5, 5, 5, 5, 10 }));
}
} // namespace

namespace
{
// Drains the meter queue after every block, as the editor's timer would, over `seconds` of noise.
std::vector<Processor::MeterFrame> meterFramesOver (Processor& processor, double seconds, bool hostBypass)
{
    constexpr int blockSize = 480;
    // With 480-sample blocks, 2 s at 48000 Hz gives 2 * 48000 / 480 = 200 blocks; the fixed seed
    // makes the noise repeat from run to run.
    const int blocks = static_cast<int> (seconds * processor.getSampleRate() / blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (3);
    std::vector<Processor::MeterFrame> frames;
    for (int block = 0; block < blocks; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 0.3f * (2.0f * random.nextFloat() - 1.0f));
        if (hostBypass)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
        Processor::MeterFrame frame;
        for (int pops = 0; pops < TarnwickDSP::meterFifoSize && processor.popMeterFrame (frame); ++pops)
            frames.push_back (frame);
    }
    return frames;
}

TEST (MeterFrames, ArriveThirtyTimesASecondInSequenceWithTheBypassFlag)
{
    Processor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 480);
    processor.prepareToPlay (48000.0, 480);

    const auto running = meterFramesOver (processor, 2.0, false);
    const auto bypassed = meterFramesOver (processor, 1.0, true);
    // One frame per 1600 samples gives 96000 / 1600 = 60 frames while running and 30 while
    // bypassed. Sequence numbers run on unbroken across both parts.
    ASSERT_EQ (running.size(), 60u);
    ASSERT_EQ (bypassed.size(), 30u);

    auto previous = running.front().sequence - 1;
    for (const auto* run : { &running, &bypassed })
        for (const auto& frame : *run)
        {
            EXPECT_EQ (frame.sequence, previous + 1);
            previous = frame.sequence;
            EXPECT_FLOAT_EQ (frame.durationSeconds, 1600.0f / 48000.0f);
        }
    for (const auto& frame : running)
        EXPECT_FALSE (frame.bypassed);
    for (const auto& frame : bypassed)
        EXPECT_TRUE (frame.bypassed);
}

TEST (GraphTelemetry, ReachesTheHistoryAThousandTimesASecondOnceAnEditorAskedForIt)
{
    Processor processor;
    processor.telemetryHistory = std::make_unique<GraphTelemetryFrame[]> (historySize);
    // The request must be set before prepareToPlay turns capture on. Two seconds at one frame per
    // 48 samples queue about 2000 frames, which the fifth timer tick collects.
    processor.graphTelemetryRequested = true;
    processor.setRateAndBufferSizeDetails (48000.0, 480);
    processor.prepareToPlay (48000.0, 480);
    EXPECT_TRUE (processor.dsp.telemetryEnabled.load());

    meterFramesOver (processor, 2.0, false);
    for (int tick = 0; tick < 5; ++tick)
        processor.timerCallback();
    EXPECT_NEAR (processor.telemetryHistoryCount, 2000, 1);

    // Preparing again at 44100 Hz empties the history, while capture stays on.
    processor.prepareToPlay (44100.0, 480);
    EXPECT_EQ (processor.telemetryHistoryCount, 0);
    EXPECT_TRUE (processor.dsp.telemetryEnabled.load()) << "capture stays on across preparations";
}
} // namespace
