/*
 * Checks how prepare turns a requested sample rate and block size into the running rate,
 * oversampling factor, meter interval and buffer sizes, and what a later prepare keeps or clears.
 * Bad or very low rates fall back to 44.1 kHz, and block sizes are clamped to 8192–16384, while
 * processBlockTyped still handles longer host blocks. The third prepare argument decides whether
 * learnt level-match and auto-gain state survive. Queues, the sample count, filter states and the
 * fade-in restart either way.
 */
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST (Preparation, RateGivesFactorAndMeterInterval)
{
    struct Case
    {
        double requested;
        double rate;
        int factor;
    };
    // Zero, non-finite, 800 and 1000 fall back to 44100; the factor is 4 up to 50 kHz, 2 at 96 and
    // 100 kHz, and 1 at 192 kHz.
    const Case cases[] = {
        { 44100.0, 44100.0, 4 }, { 48000.0, 48000.0, 4 }, { 96000.0, 96000.0, 2 }, { 192000.0, 192000.0, 1 },
        { 0.0, 44100.0, 4 },     { nan, 44100.0, 4 },     { inf, 44100.0, 4 },     { -inf, 44100.0, 4 },
        { 800.0, 44100.0, 4 },   { 1000.0, 44100.0, 4 },  { 50000.0, 50000.0, 4 }, { 100000.0, 100000.0, 2 },
    };
    for (const auto& c : cases)
    {
        auto engine = std::make_unique<TarnwickDSP>();
        engine->prepare (c.requested, 512, false);

        EXPECT_EQ (engine->sampleRate, c.rate) << c.requested;
        EXPECT_EQ (engine->oversamplingFactor, c.factor) << c.requested;
        // The meter interval is rate / 30 rounded, e.g. 1470 at 44.1 kHz.
        EXPECT_EQ (engine->meterSamplesPerFrame, std::lround (c.rate / 30.0)) << c.requested;
        // e.g. 1000 / 176400 ≈ 0.00567 ms at 44.1 kHz × 4, with a fade-in step of 1 / 220.5.
        EXPECT_DOUBLE_EQ (engine->msPerInternalSample, 1000.0 / (c.factor * c.rate)) << c.requested;
        EXPECT_DOUBLE_EQ (engine->fadeInStep, 1.0 / (0.005 * c.rate)) << c.requested;
        ASSERT_NE (engine->oversampler2x, nullptr);
        ASSERT_NE (engine->oversampler4x, nullptr);
        // Integer latency, so the plug-in reports exactly what the oversampler delays.
        EXPECT_EQ (engine->oversampler4x->getLatencyInSamples(),
                   std::floor (engine->oversampler4x->getLatencyInSamples()));
        EXPECT_EQ (engine->oversampler2x->getLatencyInSamples(),
                   std::floor (engine->oversampler2x->getLatencyInSamples()));
    }
}

TEST (Preparation, BlockSizeIsRaisedAndCapped)
{
    struct Case
    {
        int requested;
        int expected;
    };
    // Requests are raised to at least 8192 and capped at 16384; the oversample buffer and the
    // per-sample records take the same size.
    for (const auto& c : { Case { 0, 8192 }, Case { 512, 8192 }, Case { 10000, 10000 }, Case { 16384, 16384 },
                           Case { 1 << 30, 16384 } })
    {
        auto engine = std::make_unique<TarnwickDSP>();
        engine->prepare (48000.0, c.requested, false);
        EXPECT_EQ (engine->maxBlockSize, c.expected) << c.requested;
        EXPECT_EQ (engine->oversampleBuffer.getNumSamples(), c.expected);
        EXPECT_EQ (static_cast<int> (engine->hostSampleRecords.size()), c.expected);
    }
}

TEST (Preparation, HugeHostBlockIsProcessedInChunks)
{
    auto engine = std::make_unique<TarnwickDSP>();
    // INT_MAX is capped to 16384, so a 40000-sample block is more than twice the prepared size.
    engine->prepare (48000.0, std::numeric_limits<int>::max(), false);
    constexpr int length = 40000;
    std::vector<float> buffer (length, 0.25f);
    // Filling the output with 9.0 marks unwritten samples; every sample must come back finite and
    // changed, so no part of the block is skipped.
    std::vector<float> out (length, 9.0f);
    engine->processBlockTyped<float> (buffer.data(), buffer.data(), nullptr, nullptr, out.data(), out.data(), length,
                                      false);
    for (const float sample : out)
        ASSERT_TRUE (std::isfinite (sample) && sample != 9.0f);
}

TEST (Preparation, EmptiesBothQueuesAndRestartsTheSampleCount)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (48000.0, 512, false);
    // Telemetry on and 4800 frames (0.1 s at 48 kHz) move both queue write indices off zero; the
    // overflow flags are then set by hand.
    engine->telemetryEnabled = true;
    std::vector<float> buffer (4800, 0.1f);
    engine->processBlockTyped<float> (buffer.data(), buffer.data(), nullptr, nullptr, buffer.data(), buffer.data(),
                                      4800, false);
    engine->meterFifoOverflowed = true;
    engine->telemetryFifoOverflowed = true;
    ASSERT_NE (engine->meterFifo.writeIndex.load(), 0);
    ASSERT_NE (engine->telemetryFifo.writeIndex.load(), 0);

    // Keep is true, so the test also shows the queues and counters are emptied when learnt state
    // is kept.
    engine->prepare (44100.0, 512, true);

    EXPECT_EQ (engine->meterFifo.readIndex.load(), 0);
    EXPECT_EQ (engine->meterFifo.writeIndex.load(), 0);
    EXPECT_EQ (engine->telemetryFifo.readIndex.load(), 0);
    EXPECT_EQ (engine->telemetryFifo.writeIndex.load(), 0);
    EXPECT_FALSE (engine->meterFifoOverflowed.load());
    EXPECT_FALSE (engine->telemetryFifoOverflowed.load());
    EXPECT_EQ (engine->telemetry.samplePosition, 0u);
    EXPECT_EQ (engine->pendingMeter.sampleCount, 0);
}

TEST (Preparation, OnlyALaterPreparationKeepsTheLearntState)
{
    for (const bool keep : { false, true })
    {
        auto engine = std::make_unique<TarnwickDSP>();
        engine->prepare (44100.0, 512, false);
        // Learnt fields get non-default values so a reset can be told apart from a keep.
        engine->levelMatch.matchContextState[42].valid = true;
        engine->levelMatch.matchContextState[42].confidence = 0.8;
        engine->levelMatch.lastContextKey = 42;
        engine->levelMatch.matchGainDb = -4.0;
        engine->autoInputGain.autoGainDb = 7.5;
        engine->autoInputEnabled = true;
        engine->levelMatch.drySlowMs = 0.5;

        engine->prepare (48000.0, 1024, keep);

        SCOPED_TRACE (keep ? "kept" : "first preparation");
        EXPECT_EQ (engine->levelMatch.matchContextState[42].valid, keep);
        EXPECT_EQ (engine->levelMatch.lastContextKey, keep ? 42 : -1);
        EXPECT_EQ (engine->levelMatch.matchGainDb, keep ? -4.0 : 0.0);
        EXPECT_EQ (engine->autoInputGain.autoGainDb, keep ? 7.5 : 0.0);
        EXPECT_EQ (engine->levelMatch.drySlowMs, keep ? 0.5 : 0.0);
        // When kept, the applied auto gain must equal the learnt 7.5 dB right away, and
        // matchStatsHeld is set only in that case.
        EXPECT_EQ (engine->autoInputGain.autoGainAppliedDb, keep ? 7.5 : 0.0);
        EXPECT_EQ (engine->levelMatch.matchStatsHeld, keep);
        EXPECT_EQ (engine->sampleRate, 48000.0) << "the new rate applies either way";
    }
}

TEST (Preparation, EveryFilterStartsFromItsDesign)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (44100.0, 512, false);
    // Filter states are dirtied and then re-prepared with keep true; states, the presence sync and
    // the fade-in must still restart.
    engine->keyEmphasis.state1[0] = 0.5;
    engine->midHighShelf.state2 = -0.25;

    engine->prepare (44100.0, 512, true);

    EXPECT_EQ (engine->keyEmphasis.state1[0], 0.0);
    EXPECT_EQ (engine->midHighShelf.state2, 0.0);
    EXPECT_EQ (engine->frontEnd.eqLastPresenceIndex, engine->presenceIndex);
    EXPECT_EQ (engine->frontEnd.fadeInGain, 0.0);
}
} // namespace
