/*
 * Checks GraphPanelHistory, which turns telemetry frames into three rings and keeps a reduction
 * follower. The rings hold raw samples, level points on a 480-sample grid and phrase columns every
 * 1600 samples. It also checks GraphPanelMeterState, which eases meter readouts. The HistoryFeed
 * fixture builds frames from a steady Signal and feeds them at 48-sample steps, one per
 * millisecond at 48 kHz. Tests then shift position, segment, rate or bypass to reach the resets
 * and gaps. The meter tests push MeterFrame records of a set duration and read the eased values
 * back.
 */
#include "editor/graph/GraphPanelHistory.h"
#include "editor/graph/GraphPanelMeterState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr std::uint64_t samplesPerFrame = 48; // one telemetry frame per millisecond
// 480 samples is 10 ms at 48 kHz, the level-point grid.
constexpr std::uint64_t levelHop = 480;
// 1600 samples is a thirtieth of a second, so 30 columns per second.
constexpr std::uint64_t columnHop = 1600;

// The defaults describe a steady signal at -12 dB in, with no reduction, no transient and the key
// off at -96 dB.
struct Signal
{
    float inputDb = -12.0f;
    float reductionDb = 0.0f;
    float peak = 0.25f;
    std::array<float, 6> bands { 0.1f, 0.05f, 0.02f, 0.01f, 0.005f, 0.002f };
    float transient = 0.0f;
    float keyDb = -96.0f;
    bool keyActive = false;
};

// Feeds the history one millisecond frame at a time, the way the processor's history replays.
class HistoryFeed : public ::testing::Test
{
protected:
    std::unique_ptr<GraphPanelHistory> history = std::make_unique<GraphPanelHistory>();
    // The first frame sits at 48. Segment 1 is used because frames with segment id 0 are ignored,
    // as the bypass test shows.
    std::uint64_t position = samplesPerFrame;
    std::int32_t segment = 1;

    GraphTelemetryFrame frameAt (std::uint64_t at, const Signal& signal) const
    {
        GraphTelemetryFrame frame;
        frame.samplePosition = at;
        frame.segmentId = segment;
        frame.sampleRate = (float)rate;
        frame.waveformMin = -signal.peak;
        frame.waveformMax = signal.peak;
        frame.bandRms = signal.bands;
        frame.transientStrength = signal.transient;
        frame.inputLevelDb = signal.inputDb;
        frame.gainReductionDb = signal.reductionDb;
        frame.keyLevelDb = signal.keyDb;
        frame.externalKeyActive = signal.keyActive ? 1 : 0;
        return frame;
    }

    // Rounds the duration to whole milliseconds: 0.018 s is 18 frames and 0.11 s is 110.
    void feed (double seconds, const Signal& signal)
    {
        const auto frames = (int)std::lround (seconds * 1000.0);
        for (int i = 0; i < frames; ++i)
        {
            history->appendTelemetryFrame (frameAt (position, signal));
            position += samplesPerFrame;
        }
    }

    // Does a linear search for an exact grid position and returns null when no point sits there or
    // it has left the ring.
    const GraphPanelHistory::LevelPoint* levelPointAt (std::uint64_t at) const
    {
        for (int i = 0; i < history->levelPoints.count; ++i)
            if (history->levelPoints.fromOldest (i).samplePosition == at)
                return &history->levelPoints.fromOldest (i);
        return nullptr;
    }
};
} // namespace

TEST_F (HistoryFeed, FirstFrameAlignsTheGridAndWritesItsOwnColumn)
{
    const std::uint64_t first = 1000;
    // 1000 is on neither grid. Level points snap up to 1440, three hops of 480, while the first
    // column is written at 1000 itself and the next is due at 2600.
    history->appendTelemetryFrame (frameAt (first, {}));

    EXPECT_EQ (history->nextLevelPointPosition, 1440u) << "next multiple of the 10 ms hop at or after the frame";
    ASSERT_EQ (history->phraseColumns.count, 1);
    const auto& column = history->phraseColumns.newest();
    EXPECT_EQ (column.samplePosition, first);
    EXPECT_FLOAT_EQ (column.waveformMax, 0.25f);
    EXPECT_FLOAT_EQ (column.waveformMin, -0.25f);
    EXPECT_GT (column.loudness, 0.0f);
    EXPECT_EQ (history->nextColumnPosition, first + columnHop);
}

TEST_F (HistoryFeed, LevelPointsFollowTheSignalOnATenMillisecondGrid)
{
    Signal loud;
    loud.inputDb = -6.0f;
    loud.reductionDb = 4.0f;
    feed (2.0, {});
    feed (2.0, loud);

    const auto& points = history->levelPoints;
    // Four seconds span 400 hops, but the newest point's window must still be covered by raw
    // samples, so only more than 300 is required.
    ASSERT_GT (points.count, 300);
    for (int i = 1; i < points.count; ++i)
        ASSERT_EQ (points.fromOldest (i).samplePosition - points.fromOldest (i - 1).samplePosition, levelHop);

    // Points whose whole window lies inside one steady part read that part's values.
    const auto quietPoint = levelPointAt (levelHop * 100);
    const auto loudPoint = levelPointAt (levelHop * 350);
    ASSERT_NE (quietPoint, nullptr);
    ASSERT_NE (loudPoint, nullptr);
    EXPECT_NEAR (quietPoint->inputLevelDb, -12.0f, 1.0e-3f);
    EXPECT_NEAR (quietPoint->gainReductionDb, 0.0f, 1.0e-3f);
    EXPECT_NEAR (loudPoint->inputLevelDb, -6.0f, 1.0e-3f);
    EXPECT_NEAR (loudPoint->gainReductionDb, 4.0f, 1.0e-3f);
    EXPECT_FALSE (loudPoint->keyValid);

    // The point on the step is a weighted blend, between both levels.
    const auto stepPoint = levelPointAt (levelHop * 200);
    ASSERT_NE (stepPoint, nullptr);
    EXPECT_GT (stepPoint->inputLevelDb, -12.0f);
    EXPECT_LT (stepPoint->inputLevelDb, -6.0f);

    // The newest point still has its whole window covered by raw samples.
    EXPECT_LE (points.newest().samplePosition + 1440, history->lastSamplePosition);
}

TEST_F (HistoryFeed, RingsWrapAndKeepTheNewestRecords)
{
    // 45 seconds overfills every ring, so each one holds its capacity.
    feed (45.0, {});

    EXPECT_EQ (history->rawSamples.count, GraphPanelHistory::rawCapacity);
    EXPECT_EQ (history->levelPoints.count, GraphPanelHistory::levelCapacity);
    EXPECT_EQ (history->phraseColumns.count, GraphPanelHistory::columnCapacity);
    EXPECT_EQ (history->rawSamples.newest().samplePosition, history->lastSamplePosition);

    // 1200 columns at 30 per second cover the 30-second history and more, in order.
    const auto& columns = history->phraseColumns;
    const auto span = columns.newest().samplePosition - columns.fromOldest (0).samplePosition;
    // Columns stay exactly one hop apart after wrapping: 1199 hops of 1600 samples is about 40 s.
    EXPECT_EQ (span, columnHop * (GraphPanelHistory::columnCapacity - 1));
    EXPECT_GT ((double)span / rate, 30.0);
    EXPECT_GE (history->lastSamplePosition, columns.newest().samplePosition);
    // The newest column lags the last frame by less than one hop.
    EXPECT_LT (history->lastSamplePosition - columns.newest().samplePosition, columnHop);
}

TEST_F (HistoryFeed, ColumnColourFollowsTheSpectralBalance)
{
    Signal dark;
    // Energy in the first bands should give a low centroid, and energy in the last bands a high
    // one.
    dark.bands = { 0.3f, 0.08f, 0.01f, 0.0f, 0.0f, 0.0f };
    Signal bright;
    bright.bands = { 0.01f, 0.01f, 0.02f, 0.05f, 0.2f, 0.25f };
    bright.transient = 0.8f;

    feed (1.0, dark);
    const auto darkColumn = history->phraseColumns.newest();
    feed (1.0, bright);
    const auto brightColumn = history->phraseColumns.newest();

    EXPECT_LT (darkColumn.centroid, 0.25f);
    EXPECT_GT (brightColumn.centroid, 0.75f);
    EXPECT_GT (brightColumn.brightness, darkColumn.brightness + 0.2f);
    EXPECT_GT (brightColumn.transient, 0.5f);
    EXPECT_FLOAT_EQ (darkColumn.transient, 0.0f);
    EXPECT_GT (darkColumn.loudness, 0.9f);

    // Every column, including those across the change of signal, must stay within 0 to 1.
    for (int i = 0; i < history->phraseColumns.count; ++i)
    {
        const auto& column = history->phraseColumns.fromOldest (i);
        EXPECT_GE (column.centroid, 0.0f);
        EXPECT_LE (column.centroid, 1.0f);
        EXPECT_GE (column.brightness, 0.0f);
        EXPECT_LE (column.brightness, 1.0f);
    }
}

TEST_F (HistoryFeed, SilentColumnsHaveNoLoudnessAndKeepTheirColour)
{
    Signal bright;
    bright.bands = { 0.01f, 0.01f, 0.02f, 0.05f, 0.2f, 0.25f };
    feed (1.0, bright);
    // The centroid is taken after the bright second, so the silent columns must hold this colour
    // rather than drift.
    const auto centroidBefore = history->smoothedCentroid;

    Signal silence;
    silence.peak = 0.0f;
    silence.bands = {};
    silence.inputDb = -96.0f;
    feed (0.5, silence);

    const auto& column = history->phraseColumns.newest();
    EXPECT_FLOAT_EQ (column.loudness, 0.0f);
    EXPECT_FLOAT_EQ (column.transient, 0.0f);
    EXPECT_FLOAT_EQ (column.centroid, centroidBefore);
    const auto point = history->levelPoints.newest();
    EXPECT_FLOAT_EQ (point.inputLevelDb, -96.0f);
}

TEST_F (HistoryFeed, SegmentChangeWithDroppedFramesLeavesAGap)
{
    Signal loud;
    loud.reductionDb = 6.0f;
    feed (2.0, loud);
    const auto lastBeforeGap = history->lastSamplePosition;
    const auto columnsBefore = history->phraseColumns.count;

    // An overflow drops frames; the producer resumes one second later in a new segment.
    ++segment;
    position += (std::uint64_t)rate;
    feed (1.0, loud);

    const auto& columns = history->phraseColumns;
    EXPECT_GT (columns.count, columnsBefore + 50) << "columns continue across the gap, nothing was reset";
    int silentInGap = 0;
    for (int i = 0; i < columns.count; ++i)
    {
        const auto& column = columns.fromOldest (i);
        // Skips one hop at each edge of the one-second gap, so only columns wholly inside it are
        // checked.
        if (column.samplePosition > lastBeforeGap + columnHop &&
            column.samplePosition + columnHop < lastBeforeGap + rate)
        {
            ++silentInGap;
            EXPECT_FLOAT_EQ (column.loudness, 0.0f);
            EXPECT_FLOAT_EQ (column.waveformMax, 0.0f);
            EXPECT_GT (column.gainReductionDb, 0.0f) << "catch-up columns carry the follower's value";
        }
    }
    EXPECT_GT (silentInGap, 20);

    // A level point whose whole window lies in the gap is the default.
    const auto gapPoint = levelPointAt ((lastBeforeGap / levelHop + 50) * levelHop);
    ASSERT_NE (gapPoint, nullptr);
    EXPECT_FLOAT_EQ (gapPoint->inputLevelDb, -96.0f);
    EXPECT_FLOAT_EQ (gapPoint->gainReductionDb, 0.0f);
    EXPECT_FALSE (gapPoint->keyValid);
}

TEST_F (HistoryFeed, LongGapRestartsTheRingsAtThePresent)
{
    feed (5.0, {});
    // Sixty seconds is longer than the 30-second history the rings cover.
    position += (std::uint64_t) (60.0 * rate);
    feed (0.1, {});

    // Neither ring keeps anything from before the gap, and neither caught up point by point.
    const auto resumedAt = history->lastSamplePosition - 99 * samplesPerFrame;
    ASSERT_FALSE (history->levelPoints.empty());
    // The oldest level point may start at most one window (1440) plus one hop before the first
    // resumed frame.
    EXPECT_GE (history->levelPoints.fromOldest (0).samplePosition + 1440 + levelHop, resumedAt);
    ASSERT_FALSE (history->phraseColumns.empty());
    EXPECT_GE (history->phraseColumns.fromOldest (0).samplePosition, resumedAt);
    // 0.1 s is 4800 samples, three column hops, so a limit of five columns leaves no room for
    // catch-up columns spanning the gap.
    EXPECT_LE (history->phraseColumns.count, 5);
}

TEST_F (HistoryFeed, DiscontinuitiesResetTheHistories)
{
    struct Case
    {
        const char* name;
        std::uint64_t stepBack;
        bool resets;
    };
    // After feeding, position is the next free slot. Stepping back 48 repeats the last frame's
    // position and 480 goes ten frames back. A step of 0 with a rate 0.5 Hz off checks that a
    // near-equal rate keeps the timeline.
    const std::vector<Case> cases {
        { "repeated position", samplesPerFrame, true },
        { "position going back", 10 * samplesPerFrame, true },
        { "rate change of 0.5 Hz kept", 0, false },
    };

    for (const auto& c : cases)
    {
        history = std::make_unique<GraphPanelHistory>();
        position = samplesPerFrame;
        feed (1.0, {});
        position -= c.stepBack;
        auto frame = frameAt (position, {});
        if (! c.resets)
            frame.sampleRate = (float)(rate + 0.5);
        history->appendTelemetryFrame (frame);
        // A reset leaves exactly the new frame in the raw ring, while a kept timeline keeps the
        // second's 30 columns.
        EXPECT_EQ (history->rawSamples.count == 1, c.resets) << c.name;
        EXPECT_EQ (history->phraseColumns.count > 25, ! c.resets) << c.name;
    }

    history = std::make_unique<GraphPanelHistory>();
    position = samplesPerFrame;
    feed (1.0, {});
    auto other = frameAt (position, {});
    // A 3900 Hz change, unlike 0.5 Hz, must reset the timeline and adopt the new rate.
    other.sampleRate = 44100.0f;
    history->appendTelemetryFrame (other);
    EXPECT_EQ (history->rawSamples.count, 1) << "a new rate starts a new timeline";
    EXPECT_DOUBLE_EQ (history->sampleRate, 44100.0);
}

TEST_F (HistoryFeed, BypassFrameClearsAndInvalidFramesAreIgnored)
{
    feed (1.0, {});
    const auto rawBefore = history->rawSamples.count;

    auto unsegmented = frameAt (position, {});
    // Segment 0 and a rate of 999 Hz are both dropped without touching the rings.
    unsegmented.segmentId = 0;
    history->appendTelemetryFrame (unsegmented);
    auto lowRate = frameAt (position, {});
    lowRate.sampleRate = 999.0f;
    history->appendTelemetryFrame (lowRate);
    EXPECT_EQ (history->rawSamples.count, rawBefore);

    auto bypass = frameAt (position, {});
    bypass.bypassed = 1;
    // A bypassed frame empties all three rings and zeroes the last position.
    history->appendTelemetryFrame (bypass);
    EXPECT_TRUE (history->rawSamples.empty());
    EXPECT_TRUE (history->levelPoints.empty());
    EXPECT_TRUE (history->phraseColumns.empty());
    EXPECT_EQ (history->lastSamplePosition, 0u);

    // Resumes one frame past the bypass frame's position.
    position += samplesPerFrame;
    feed (0.5, {});
    EXPECT_FALSE (history->phraseColumns.empty()) << "the next unbypassed frame starts afresh";
}

TEST_F (HistoryFeed, KeyLevelCountsOnlyKeyActiveSamples)
{
    Signal keyed;
    keyed.keyActive = true;
    keyed.keyDb = -20.0f;
    feed (1.0, {});
    feed (1.0, keyed);

    // Both points are half a second into their part: the plain point has no key-active samples and
    // the keyed one has only key-active samples.
    const auto plain = levelPointAt (levelHop * 50);
    const auto withKey = levelPointAt (levelHop * 150);
    ASSERT_NE (plain, nullptr);
    ASSERT_NE (withKey, nullptr);
    EXPECT_FALSE (plain->keyValid);
    EXPECT_FLOAT_EQ (plain->keyLevelDb, -96.0f);
    EXPECT_TRUE (withKey->keyValid);
    EXPECT_NEAR (withKey->keyLevelDb, -20.0f, 1.0e-3f);
}

TEST_F (HistoryFeed, ReductionFollowerAttacksFasterThanItReleases)
{
    Signal squeezed;
    squeezed.reductionDb = 12.0f;
    feed (0.2, {});
    // Starts from a settled 0 dB; 18 ms of 12 dB should bring the follower to 12 × (1 - 1/e),
    // about 7.59 dB.
    feed (0.018, squeezed);
    // After one attack time constant the follower has covered 1 - 1/e of the step.
    EXPECT_NEAR (history->reductionFollowerDb, 12.0 * (1.0 - std::exp (-1.0)), 0.4);
    // A further second settles the follower on the 12 dB step.
    feed (1.0, squeezed);
    EXPECT_NEAR (history->reductionFollowerDb, 12.0, 1.0e-3);
    // 110 ms back at zero leaves 12 / e, about 4.41 dB, so release is about six times slower than
    // the 18 ms attack.
    feed (0.11, {});
    EXPECT_NEAR (history->reductionFollowerDb, 12.0 * std::exp (-1.0), 0.2);
}

namespace
{
// Builds a meter record lasting a thirtieth of a second by default, with a fixed 2 dB match gain.
TarnwickAudioProcessor::MeterFrame meterFrame (float reductionDb, float outputDb, float duration = 1.0f / 30.0f)
{
    TarnwickAudioProcessor::MeterFrame frame;
    frame.gainReductionDb = reductionDb;
    frame.outputPeakDb = outputDb;
    frame.matchGainDb = 2.0f;
    frame.durationSeconds = duration;
    return frame;
}
} // namespace

TEST (GraphPanelMeterStateTest, PeakReadoutJumpsUpAndEasesDown)
{
    GraphPanelMeterState state;
    state.push (meterFrame (3.0f, -10.0f));
    EXPECT_FLOAT_EQ (state.shownPeakReductionDb, 3.0f) << "the first record is taken directly";

    // A 9 dB record among 1 dB ones jumps the readout straight up to 9.
    for (int i = 0; i < 8; ++i)
        state.push (meterFrame (i == 2 ? 9.0f : 1.0f, -10.0f));
    EXPECT_FLOAT_EQ (state.shownPeakReductionDb, 9.0f);

    for (int i = 0; i < 8; ++i)
        state.push (meterFrame (1.0f, -10.0f));
    // Eight more 1 dB records bring it down only part of the way.
    EXPECT_GT (state.shownPeakReductionDb, 1.0f);
    EXPECT_LT (state.shownPeakReductionDb, 9.0f);
    EXPECT_NEAR (state.shownMatchGainDb, 2.0f, 1.0e-4f);
}

TEST (GraphPanelMeterStateTest, PeakHoldWaitsThenFalls)
{
    GraphPanelMeterState state;
    // Steps of 1/16 s: 20 of them make exactly the 1.25 s hold.
    constexpr float step = 1.0f / 16.0f;
    state.push (meterFrame (0.0f, -3.0f, step));
    EXPECT_FLOAT_EQ (state.peakHoldDb, -3.0f);
    for (int i = 0; i < 20; ++i)
        state.push (meterFrame (0.0f, -30.0f, step));
    EXPECT_FLOAT_EQ (state.peakHoldDb, -3.0f) << "held for 1.25 s";
    state.push (meterFrame (0.0f, -30.0f, step));
    // The first step past the hold falls at 12.6 dB per second: 12.6 / 16 = 0.7875 dB.
    EXPECT_NEAR (state.peakHoldDb, -3.0f - 12.6f * step, 1.0e-4f);
    for (int i = 0; i < 200; ++i)
        state.push (meterFrame (0.0f, -90.0f, step));
    // The fall stops at the -60 dB floor even for -90 dB records.
    EXPECT_FLOAT_EQ (state.peakHoldDb, -60.0f);

    // A record of no duration still advances the readout window but not the hold.
    GraphPanelMeterState zero;
    zero.push (meterFrame (0.0f, -3.0f));
    zero.push (meterFrame (0.0f, -30.0f, 0.0f));
    EXPECT_FLOAT_EQ (zero.peakHoldSeconds, 1.25f);
    // The window grows by 1/240 s for the zero-duration record, on top of the first record's 1/30
    // s.
    EXPECT_NEAR (zero.meterWindowSeconds, 1.0f / 30.0f + 1.0f / 240.0f, 1.0e-6f);
}

TEST (GraphPanelMeterStateTest, BypassParksTheReadouts)
{
    GraphPanelMeterState state;
    state.push (meterFrame (6.0f, -3.0f));
    auto bypassed = meterFrame (6.0f, -3.0f);
    bypassed.bypassed = true;
    // Bypass parks both readouts at 0 dB and both levels at the -60 dB floor.
    state.push (bypassed);
    EXPECT_TRUE (state.bypassed);
    EXPECT_FLOAT_EQ (state.shownPeakReductionDb, 0.0f);
    EXPECT_FLOAT_EQ (state.shownMatchGainDb, 0.0f);
    EXPECT_FLOAT_EQ (state.outputLevelDb, -60.0f);
    EXPECT_FLOAT_EQ (state.peakHoldDb, -60.0f);

    state.push (meterFrame (5.0f, -8.0f));
    EXPECT_FLOAT_EQ (state.shownPeakReductionDb, 5.0f) << "the first record after bypass is taken directly";
    EXPECT_FLOAT_EQ (state.outputLevelDb, -8.0f);
}
