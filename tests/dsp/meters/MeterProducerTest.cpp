/*
 * Tests the engine's meter and telemetry producers by running audio through processBlockTyped, or
 * by feeding single host samples straight into accumulateVisualMeterSample, and then reading the
 * lock-free rings the way the reader would. Each test builds its own prepared engine, so sample
 * counters, segment ids, overflow flags and rings all start fresh. The tests set
 * meterSamplesPerFrame directly to fix how many samples close a meter frame, and at 48 kHz a
 * telemetry frame closes every 48 samples. drain consumes what it reads, so a second drain returns
 * only frames written since the first.
 */
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace
{
// Prepared with a 512-sample block; each caller owns its engine, so no state leaks between cases.
std::unique_ptr<TarnwickDSP> preparedEngine (double sampleRate)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (sampleRate, 512, false);
    return engine;
}

// The consumer's side of a ring, as the message thread would read it.
template <typename Frame, std::size_t size>
std::vector<Frame> drain (FifoPositions& positions, const std::array<Frame, size>& slots)
{
    std::vector<Frame> frames;
    // Reads from the reader's index up to the writer's, wrapping at the ring size. Equal indices
    // mean empty, so a ring of N slots can hold at most N - 1 frames, which is why the overflow
    // tests expect size - 1 frames.
    int read = positions.readIndex.load();
    const int write = positions.writeIndex.load();
    while (read != write)
    {
        frames.push_back (slots[static_cast<std::size_t> (read)]);
        read = (read + 1) % static_cast<int> (size);
    }
    // Storing the advanced index hands the slots back to the writer; without it the ring would
    // fill and later frames would be dropped.
    positions.readIndex.store (read);
    return frames;
}

void runSine (TarnwickDSP& engine, int length, double amplitude = 0.25)
{
    // Both channels carry the same sine at 0.05 radians per sample, with no key, and the output is
    // written back over the input buffers.
    std::vector<float> left (static_cast<size_t> (length)), right (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        left[static_cast<size_t> (i)] = right[static_cast<size_t> (i)] =
            static_cast<float> (amplitude * std::sin (0.05 * i));
    engine.processBlockTyped<float> (left.data(), right.data(), nullptr, nullptr, left.data(), right.data(), length,
                                     false);
}

void runSilence (TarnwickDSP& engine, int length)
{
    // One zeroed buffer serves as both inputs and both outputs.
    std::vector<float> buffer (static_cast<size_t> (length), 0.0f);
    engine.processBlockTyped<float> (buffer.data(), buffer.data(), nullptr, nullptr, buffer.data(), buffer.data(),
                                     length, false);
}

// One host sample straight into the meters with the given operating point (threshold -18 dB, knee 6 dB,
// ratio 4), bypassing the rest of the engine.
void meterSample (TarnwickDSP& engine, const TarnwickDSP::NativePostFrame& frame, TarnwickDSP::StereoSample output,
                  double reductionDb, double gain, double detectorDb, double overDb, bool externalKey)
{
    // A latch for exactly one sample: count 1, with gainSum equal to the given gain, and the
    // operating point given in the order detector, threshold, over, knee, ratio.
    TarnwickDSP::HostSampleMeterLatch meters;
    meters.peakReductionDb = reductionDb;
    meters.operatingPoint = { detectorDb, -18.0, overDb, 6.0, 4.0 };
    meters.gainSum = gain;
    meters.count = 1;
    engine.accumulateVisualMeterSample (frame, output, meters, externalKey);
}

TarnwickDSP::NativePostFrame inputFrame (double trimmedL, double trimmedR, double dryL, double dryR)
{
    // Only the trimmed and dry inputs are set; the frame's other fields keep their defaults.
    TarnwickDSP::NativePostFrame frame;
    frame.trimmedInputL = trimmedL;
    frame.trimmedInputR = trimmedR;
    frame.dryInputL = dryL;
    frame.dryInputR = dryR;
    return frame;
}

// Unity gain, the input in antiphase at the meters' inputs and in phase at the output.
void meterSample (TarnwickDSP& engine, double input, double reductionDb, double overDb, double detectorDb = -20.0,
                  bool externalKey = false)
{
    // Opposite signs on the two input channels check that the meters do not sum them. An input of
    // 0.5 reads as 20 log10 0.5, about -6.02 dB.
    meterSample (engine, inputFrame (input, -input, input, -input), { input, input }, reductionDb, 1.0, detectorDb,
                 overDb, externalKey);
}

TEST (MeterProducer, MeterFramesFollowTheRate)
{
    struct Case
    {
        double rate;
        int samples;
        std::size_t frames;
        int frameLength;
    };
    // One second at each rate gives 30 frames of rate / 30 samples: 48000 / 30 = 1600, 44100 / 30
    // = 1470, 96000 / 30 = 3200. So each durationSeconds is 1/30 s.
    for (const auto& c :
         { Case { 48000.0, 48000, 30, 1600 }, Case { 44100.0, 44100, 30, 1470 }, Case { 96000.0, 96000, 30, 3200 } })
    {
        auto engine = preparedEngine (c.rate);
        runSine (*engine, c.samples);
        const auto frames = drain (engine->meterFifo, engine->meterFifoFrames);
        ASSERT_EQ (frames.size(), c.frames) << c.rate;
        for (const auto& frame : frames)
            EXPECT_FLOAT_EQ (frame.durationSeconds, static_cast<float> (c.frameLength / c.rate)) << c.rate;
        EXPECT_FALSE (engine->meterFifoOverflowed.load());
    }
}

TEST (MeterProducer, TelemetryGivesOneFramePerMillisecondInOneSegment)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        auto engine = preparedEngine (rate);
        engine->telemetryEnabled = true;
        const int samples = static_cast<int> (rate);
        runSine (*engine, samples);

        const auto frames = drain (engine->telemetryFifo, engine->telemetryFifoFrames);
        ASSERT_EQ (frames.size(), 1000u) << rate;
        std::set<std::int32_t> segments;
        std::set<std::uint64_t> lengths;
        // previous starts at 0, so the first length is the first frame's end position. Each later
        // length is the gap between successive end positions.
        std::uint64_t previous = 0;
        for (const auto& frame : frames)
        {
            segments.insert (frame.segmentId);
            lengths.insert (frame.samplePosition - previous);
            previous = frame.samplePosition;
            EXPECT_EQ (frame.sampleRate, static_cast<float> (rate));
        }
        EXPECT_EQ (segments.size(), 1u) << rate;
        // A running segment never carries id 0.
        EXPECT_NE (*segments.begin(), 0);
        EXPECT_EQ (frames.back().samplePosition, static_cast<std::uint64_t> (samples)) << rate;
        // 44.1 kHz alternates between 44- and 45-sample frames; 48 kHz frames are all 48 samples.
        const std::set<std::uint64_t> expectedLengths =
            rate == 44100.0 ? std::set<std::uint64_t> { 44, 45 } : std::set<std::uint64_t> { 48 };
        EXPECT_EQ (lengths, expectedLengths);
    }
}

TEST (MeterProducer, TelemetryOffProducesNothingButCountsSamples)
{
    auto engine = preparedEngine (48000.0);
    // With telemetry off, no frames are queued, yet the sample position still advances by all 4800
    // samples.
    runSine (*engine, 4800);
    EXPECT_TRUE (drain (engine->telemetryFifo, engine->telemetryFifoFrames).empty());
    EXPECT_EQ (engine->telemetry.samplePosition, 4800u);

    const int segmentBefore = engine->telemetry.segmentId;
    engine->telemetryEnabled = true;
    // Enabling telemetry starts a new segment. 480 samples at 48 per frame give 10 frames, the
    // last ending at 4800 + 480 = 5280.
    runSine (*engine, 480);
    const auto frames = drain (engine->telemetryFifo, engine->telemetryFifoFrames);
    ASSERT_EQ (frames.size(), 10u);
    EXPECT_NE (frames.front().segmentId, segmentBefore);
    EXPECT_EQ (frames.back().samplePosition, 5280u);
}

TEST (MeterProducer, SilenceReadsMinus160Decibels)
{
    auto engine = preparedEngine (48000.0);
    engine->telemetryEnabled = true;
    // 1600 samples at 48 kHz close exactly one meter frame and about 33 telemetry frames.
    runSilence (*engine, 1600);

    const auto meters = drain (engine->meterFifo, engine->meterFifoFrames);
    ASSERT_EQ (meters.size(), 1u);
    EXPECT_NEAR (meters[0].inputPeakDb, -160.0f, 1.0e-3f);
    EXPECT_NEAR (meters[0].outputPeakDb, -160.0f, 1.0e-3f);
    // With no reduction, the input at peak reduction reads the same as the input peak.
    EXPECT_EQ (meters[0].inputAtPeakGrDb, meters[0].inputPeakDb);

    const auto telemetry = drain (engine->telemetryFifo, engine->telemetryFifoFrames);
    ASSERT_FALSE (telemetry.empty());
    for (const auto& frame : telemetry)
    {
        // Telemetry levels floor at -96 dB, while the meter peaks above floor at -160 dB.
        EXPECT_EQ (frame.inputLevelDb, -96.0f);
        EXPECT_EQ (frame.keyLevelDb, -96.0f);
        EXPECT_EQ (frame.transientStrength, 0.0f);
    }
}

TEST (MeterProducer, OperatingPointIsTheLargestReductionOrElseTheLargestOverThreshold)
{
    auto engine = preparedEngine (48000.0);
    // Four samples per frame, so the eight samples below close two frames.
    engine->meterSamplesPerFrame = 4;

    // Reduction peaks at the second sample; ties go to the later sample.
    meterSample (*engine, 0.1, 1.0, -3.0, -21.0);
    meterSample (*engine, 0.5, 4.0, -2.0, -16.0);
    meterSample (*engine, 0.2, 4.0, 5.0, -13.0);
    meterSample (*engine, 0.9, 0.5, 9.0, -9.0);
    // No reduction worth the name: the largest over-threshold sample is the operating point.
    meterSample (*engine, 0.3, 0.0, -6.0, -24.0);
    meterSample (*engine, 0.7, 0.01, 2.0, -16.0);
    meterSample (*engine, 0.1, 0.0, 2.0, -14.0);
    meterSample (*engine, 0.2, 0.0, -30.0, -48.0);

    // In frame 0, reductions 1, 4, 4 and 0.5 peak at 4, tied on samples two and three. The later
    // one wins, giving over 5, detector -13 and input 0.2, while the input peak is 0.9 from the
    // last sample. In frame 1, the largest reduction, 0.01, is still reported, but the over 2 ties
    // on samples two and three and the later one gives detector -14.
    const auto frames = drain (engine->meterFifo, engine->meterFifoFrames);
    ASSERT_EQ (frames.size(), 2u);
    EXPECT_FLOAT_EQ (frames[0].gainReductionDb, 4.0f);
    EXPECT_FLOAT_EQ (frames[0].overThresholdDb, 5.0f);
    EXPECT_FLOAT_EQ (frames[0].detectorLevelDb, -13.0f);
    EXPECT_NEAR (frames[0].inputAtPeakGrDb, 20.0f * std::log10 (0.2f), 1.0e-4f);
    EXPECT_NEAR (frames[0].inputPeakDb, 20.0f * std::log10 (0.9f), 1.0e-4f);

    EXPECT_FLOAT_EQ (frames[1].gainReductionDb, 0.01f);
    EXPECT_FLOAT_EQ (frames[1].overThresholdDb, 2.0f);
    EXPECT_FLOAT_EQ (frames[1].detectorLevelDb, -14.0f);
    EXPECT_EQ (frames[1].inputAtPeakGrDb, frames[1].inputPeakDb);
}

// Each value of the operating point is held within its own range, both ends, in a frame of one sample.
TEST (MeterProducer, OperatingPointStaysWithinTheMetersRanges)
{
    struct Case
    {
        double reduction, detector, threshold, over, knee, ratio;
        float expected[6];
    };
    // The first case lies above every range and lands on the upper ends: reduction 24, detector
    // 24, threshold 6, over 48, knee 20, ratio 20. The second lies below and lands on the lower
    // ends: detector -96, threshold -48, over -96, knee 0.05, ratio 1.01. Its reduction of 12 is
    // in range and passes unchanged, as do all of the third case's values.
    for (const auto& c :
         { Case { 30.0, 40.0, 10.0, 60.0, 30.0, 25.0, { 24.0f, 24.0f, 6.0f, 48.0f, 20.0f, 20.0f } },
           Case { 12.0, -200.0, -60.0, -200.0, 0.0, 0.5, { 12.0f, -96.0f, -48.0f, -96.0f, 0.05f, 1.01f } },
           Case { 3.0, -30.0, -20.0, -10.0, 6.0, 4.0, { 3.0f, -30.0f, -20.0f, -10.0f, 6.0f, 4.0f } } })
    {
        auto engine = preparedEngine (48000.0);
        engine->meterSamplesPerFrame = 1;
        TarnwickDSP::HostSampleMeterLatch meters;
        meters.peakReductionDb = c.reduction;
        meters.operatingPoint = { c.detector, c.threshold, c.over, c.knee, c.ratio };
        meters.gainSum = 1.0;
        meters.count = 1;
        engine->accumulateVisualMeterSample (inputFrame (0.5, 0.5, 0.5, 0.5), { 0.5, 0.5 }, meters, false);

        const auto frames = drain (engine->meterFifo, engine->meterFifoFrames);
        ASSERT_EQ (frames.size(), 1u);
        const float shown[] { frames[0].gainReductionDb, frames[0].detectorLevelDb, frames[0].thresholdDb,
                              frames[0].overThresholdDb, frames[0].kneeDb,          frames[0].ratio };
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ (shown[i], c.expected[i]) << "value " << i << " of the case at reduction " << c.reduction;
    }
}

TEST (MeterProducer, BypassedFramesShowNoCompression)
{
    auto engine = preparedEngine (48000.0);
    engine->telemetryEnabled = true;
    engine->bypassed = true;
    // 48 samples close one meter frame here and one telemetry frame at 48 kHz.
    engine->meterSamplesPerFrame = 48;
    for (int i = 0; i < 48; ++i)
        meterSample (*engine, inputFrame (0.5, 0.5, 0.5, 0.5), { 0.5, 0.5 }, 6.0, 0.5, -6.0, 12.0, true);

    const auto meters = drain (engine->meterFifo, engine->meterFifoFrames);
    ASSERT_EQ (meters.size(), 1u);
    // Although the latch carries 6 dB of reduction and 12 dB over, bypass shows no reduction, over
    // at -24, detector at -96, and no external key even though externalKey was passed as true.
    EXPECT_EQ (meters[0].gainReductionDb, 0.0f);
    EXPECT_EQ (meters[0].overThresholdDb, -24.0f);
    EXPECT_EQ (meters[0].detectorLevelDb, -96.0f);
    EXPECT_TRUE (meters[0].bypassed);

    const auto telemetry = drain (engine->telemetryFifo, engine->telemetryFifoFrames);
    ASSERT_EQ (telemetry.size(), 1u);
    EXPECT_EQ (telemetry[0].gainReductionDb, 0.0f);
    EXPECT_EQ (telemetry[0].bypassed, 1);
    EXPECT_EQ (telemetry[0].externalKeyActive, 0);
}

TEST (MeterProducer, FullMeterQueueLosesTheFrameAndRaisesItsFlag)
{
    auto engine = preparedEngine (48000.0);
    engine->meterSamplesPerFrame = 1;
    // meterFifoSize - 1 one-sample frames fill every slot the ring can hold.
    for (int i = 0; i < TarnwickDSP::meterFifoSize - 1; ++i)
        meterSample (*engine, 0.5, 0.0, 0.0);
    EXPECT_FALSE (engine->meterFifoOverflowed.load());

    meterSample (*engine, 0.25, 0.0, 0.0);
    EXPECT_TRUE (engine->meterFifoOverflowed.load());

    const auto frames = drain (engine->meterFifo, engine->meterFifoFrames);
    EXPECT_EQ (frames.size(), static_cast<std::size_t> (TarnwickDSP::meterFifoSize - 1));
    // The last kept frame is one of the 0.5 frames, so the 0.25 frame that hit the full ring was
    // lost, not queued over an older one.
    EXPECT_NEAR (frames.back().inputPeakDb, 20.0f * std::log10 (0.5f), 1.0e-4f);

    // With room again, frames flow; nothing else was restarted.
    meterSample (*engine, 0.25, 0.0, 0.0);
    EXPECT_EQ (drain (engine->meterFifo, engine->meterFifoFrames).size(), 1u);
}

TEST (MeterProducer, FullTelemetryQueueStartsOneNewSegmentThenDrops)
{
    auto engine = preparedEngine (48000.0);
    engine->telemetryEnabled = true;
    constexpr int frameLength = 48;
    const auto run = [&engine] (int frames)
    {
        for (int i = 0; i < frames * frameLength; ++i)
            meterSample (*engine, 0.5, 0.0, 0.0);
    };

    // At 48 samples per telemetry frame, run (n) closes n frames, so this fills the ring.
    run (TarnwickDSP::telemetryFifoSize - 1);
    EXPECT_FALSE (engine->telemetryFifoOverflowed.load());
    const int firstSegment = engine->telemetry.segmentId;

    // The first lost frame starts a new segment, so the reader can tell where the gap lies.
    run (1);
    EXPECT_TRUE (engine->telemetryFifoOverflowed.load());
    const int secondSegment = engine->telemetry.segmentId;
    EXPECT_NE (secondSegment, firstSegment);

    run (5);
    EXPECT_EQ (engine->telemetry.segmentId, secondSegment) << "later losses do not restart again";

    const auto queued = drain (engine->telemetryFifo, engine->telemetryFifoFrames);
    EXPECT_EQ (queued.size(), static_cast<std::size_t> (TarnwickDSP::telemetryFifoSize - 1));
    for (const auto& frame : queued)
        ASSERT_EQ (frame.segmentId, firstSegment);

    // Once the reader clears the flag, frames of the new segment arrive.
    engine->telemetryFifoOverflowed = false;
    run (2);
    const auto resumed = drain (engine->telemetryFifo, engine->telemetryFifoFrames);
    ASSERT_EQ (resumed.size(), 2u);
    // The frames after the flag is cleared belong to the segment the loss started.
    EXPECT_EQ (resumed[0].segmentId, secondSegment);
}

TEST (MeterProducer, SegmentIdWrapsWithoutOverflowAndSkipsZero)
{
    auto engine = preparedEngine (48000.0);
    struct Case
    {
        std::int32_t from;
        std::int32_t to;
    };
    for (const auto& c :
         { Case { -1, 1 }, Case { std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min() },
           Case { 7, 8 } })
    {
        // Starting a segment moves to the next id, stepping over 0 (-1 goes to 1) and wrapping
        // from the largest int32 to the smallest without signed overflow.
        engine->telemetry.segmentId = c.from;
        engine->startNewTelemetrySegment();
        EXPECT_EQ (engine->telemetry.segmentId, c.to) << c.from;
    }
}

TEST (MeterProducer, BandLevelsFollowTheSpectrum)
{
    // A low tone fills the lowest band, a high one the top band.
    for (const auto& [frequency, loudestBand] : { std::pair { 60.0, 0 }, std::pair { 15000.0, 5 } })
    {
        auto engine = preparedEngine (48000.0);
        engine->telemetryEnabled = true;
        // 9600 samples is 0.2 s at 48 kHz; only the last telemetry frame's band levels are
        // checked.
        std::vector<float> tone (9600);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float> (
                0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * static_cast<double> (i) / 48000.0));
        engine->processBlockTyped<float> (tone.data(), tone.data(), nullptr, nullptr, tone.data(), tone.data(),
                                          static_cast<int> (tone.size()), false);

        const auto frames = drain (engine->telemetryFifo, engine->telemetryFifoFrames);
        ASSERT_FALSE (frames.empty());
        const auto& bands = frames.back().bandRms;
        // Index of the band with the highest RMS: band 0 for 60 Hz and band 5 for 15 kHz.
        const auto loudest = std::max_element (bands.begin(), bands.end()) - bands.begin();
        EXPECT_EQ (loudest, loudestBand) << frequency;
        float highest = -1.0f;
        float lowest = 1.0f;
        for (const auto& frame : frames)
        {
            ASSERT_LE (frame.waveformMin, frame.waveformMax);
            highest = std::max (highest, frame.waveformMax);
            lowest = std::min (lowest, frame.waveformMin);
        }
        // The waveform extremes over all frames should reach the tone's ±0.5 peaks.
        EXPECT_NEAR (highest, 0.5f, 0.01f) << frequency;
        EXPECT_NEAR (lowest, -0.5f, 0.01f) << frequency;
    }
}

TEST (MeterProducer, OnsetMeasureRisesOnAClickNotOnSteadyNoise)
{
    auto engine = preparedEngine (48000.0);
    engine->telemetryEnabled = true;
    juce::Random random (3);
    std::vector<float> signal (48000);
    // Noise at 0.001 everywhere, except a 48-sample burst at 0.9 covering samples 40000 to 40047.
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = i >= 40000 && i < 40048 ? 0.9f * (random.nextFloat() * 2.0f - 1.0f)
                                            : 0.001f * (random.nextFloat() * 2.0f - 1.0f);
    engine->processBlockTyped<float> (signal.data(), signal.data(), nullptr, nullptr, signal.data(), signal.data(),
                                      static_cast<int> (signal.size()), false);

    const auto frames = drain (engine->telemetryFifo, engine->telemetryFifoFrames);
    float steadyMax = 0.0f;
    float clickMax = 0.0f;
    for (const auto& frame : frames)
    {
        // A frame ending after sample 40000 contains part of the burst or comes after it, so it
        // counts toward the click. All earlier frames hold only the steady noise.
        auto& largest = frame.samplePosition > 40000 ? clickMax : steadyMax;
        largest = std::max (largest, frame.transientStrength);
    }
    EXPECT_LT (steadyMax, 0.05f);
    EXPECT_GT (clickMax, 0.5f);
}
} // namespace
