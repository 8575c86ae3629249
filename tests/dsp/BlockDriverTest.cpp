/*
 * Tests processBlockTyped, the engine's block entry point, against itself: splitting a block,
 * processing in place, dropping the right output, float versus double and varied block lengths
 * must leave the output samples, meter frames and telemetry frames unchanged. Further tests check
 * that degenerate or unprepared calls write nothing, that the floating-point control register
 * holds the same value after a call as before it, and that latency and internal delays follow the
 * oversampler stage count and look-ahead. Every engine comes fresh from preparedEngine and every
 * input is seeded noise, so two runs differ only in how they are driven.
 */
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
#include <xmmintrin.h>
#endif

namespace
{
// A fixed seed gives the same samples on every call, so two buffers built with equal arguments
// hold identical inputs.
std::vector<double> noise (int length, unsigned seed, double amplitude = 0.5)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-amplitude, amplitude);
    std::vector<double> samples (static_cast<size_t> (length));
    for (auto& sample : samples)
        sample = distribution (generator);
    return samples;
}

// Each call returns a separate, newly prepared engine, so a test can compare two engines that
// start from the same state.
std::unique_ptr<TarnwickDSP> preparedEngine (double sampleRate, int maximumBlock = 512)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (sampleRate, maximumBlock, false);
    return engine;
}

struct StereoBuffers
{
    // Left uses seed 1 and right seed 2, so the channels differ, while two StereoBuffers of the
    // same length carry the same input. Outputs start at zero.
    explicit StereoBuffers (int length)
        : left (noise (length, 1)), right (noise (length, 2)), outLeft (static_cast<size_t> (length), 0.0),
          outRight (static_cast<size_t> (length), 0.0)
    {
    }

    std::vector<double> left, right, outLeft, outRight;
};

// Each test below runs once for each sample rate listed in INSTANTIATE_TEST_SUITE_P.
class BlockDriverAtRate : public ::testing::TestWithParam<double>
{
};

// The engine was prepared for blocks of 512, yet it is fed 20000 samples at once and also 8192 at
// a time; the outputs must match exactly.
TEST_P (BlockDriverAtRate, LongBlockEqualsItsChunks)
{
    constexpr int length = 20000;
    StereoBuffers whole (length), chunked (length);

    auto first = preparedEngine (GetParam());
    first->processBlockTyped<double> (whole.left.data(), whole.right.data(), nullptr, nullptr, whole.outLeft.data(),
                                      whole.outRight.data(), length, false);

    auto second = preparedEngine (GetParam());
    // The chunks tile the buffer: 0 to 8192, 8192 to 16384, then 16384 plus 3616 ends at 20000.
    for (const auto& [start, count] : { std::pair { 0, 8192 }, std::pair { 8192, 8192 }, std::pair { 16384, 3616 } })
        second->processBlockTyped<double> (chunked.left.data() + start, chunked.right.data() + start, nullptr, nullptr,
                                           chunked.outLeft.data() + start, chunked.outRight.data() + start, count,
                                           false);

    EXPECT_EQ (whole.outLeft, chunked.outLeft);
    EXPECT_EQ (whole.outRight, chunked.outRight);
}

TEST_P (BlockDriverAtRate, InPlaceEqualsOutOfPlace)
{
    constexpr int length = 2048;
    StereoBuffers separate (length), inPlace (length);

    preparedEngine (GetParam())
        ->processBlockTyped<double> (separate.left.data(), separate.right.data(), nullptr, nullptr,
                                     separate.outLeft.data(), separate.outRight.data(), length, false);
    // The output pointers here are the input pointers, so each sample is overwritten as it is
    // produced.
    preparedEngine (GetParam())
        ->processBlockTyped<double> (inPlace.left.data(), inPlace.right.data(), nullptr, nullptr, inPlace.left.data(),
                                     inPlace.right.data(), length, false);

    EXPECT_EQ (separate.outLeft, inPlace.left);
    EXPECT_EQ (separate.outRight, inPlace.right);
}

TEST_P (BlockDriverAtRate, NullRightOutputWritesOnlyTheLeft)
{
    constexpr int length = 1024;
    StereoBuffers reference (length), leftOnly (length);
    std::vector<double> untouched (static_cast<size_t> (length), 7.0);

    preparedEngine (GetParam())
        ->processBlockTyped<double> (reference.left.data(), reference.right.data(), nullptr, nullptr,
                                     reference.outLeft.data(), reference.outRight.data(), length, false);
    // With a null right output only the left channel is written, and it must equal the left of a
    // full stereo run.
    preparedEngine (GetParam())
        ->processBlockTyped<double> (leftOnly.left.data(), leftOnly.right.data(), nullptr, nullptr,
                                     leftOnly.outLeft.data(), nullptr, length, false);

    EXPECT_EQ (reference.outLeft, leftOnly.outLeft);
}

TEST_P (BlockDriverAtRate, FloatAndDoubleAgree)
{
    constexpr int length = 4096;
    StereoBuffers doubles (length);
    std::vector<float> leftF (doubles.left.begin(), doubles.left.end());
    std::vector<float> rightF (doubles.right.begin(), doubles.right.end());
    // The double engine gets the values already rounded to float, so both engines start from the
    // same numbers.
    std::vector<double> leftD (leftF.begin(), leftF.end()), rightD (rightF.begin(), rightF.end());

    preparedEngine (GetParam())
        ->processBlockTyped<float> (leftF.data(), rightF.data(), nullptr, nullptr, leftF.data(), rightF.data(), length,
                                    false);
    preparedEngine (GetParam())
        ->processBlockTyped<double> (leftD.data(), rightD.data(), nullptr, nullptr, leftD.data(), rightD.data(), length,
                                     false);

    // ASSERT_FLOAT_EQ allows a few units in the last place, and only the left channel is compared.
    for (int i = 0; i < length; ++i)
        ASSERT_FLOAT_EQ (leftF[static_cast<size_t> (i)], static_cast<float> (leftD[static_cast<size_t> (i)]));
}

// Going by the stage counts in the latency test, 44100 runs with two stages, 96000 with one and
// 192000 with none.
INSTANTIATE_TEST_SUITE_P (NativeTwoAndFourTimes, BlockDriverAtRate, ::testing::Values (44100.0, 96000.0, 192000.0));

TEST (BlockDriver, DegenerateCallsWriteNothing)
{
    auto engine = preparedEngine (48000.0);
    constexpr int length = 64;
    // The outputs start at 9 so that any write shows. The right output is valid in every case, yet
    // it must stay untouched as well.
    std::vector<float> in (length, 0.25f), out (length, 9.0f), outRight (length, 9.0f);

    struct Case
    {
        const char* name;
        const float* inL;
        const float* inR;
        float* outL;
        int numSamples;
    };
    // Each case has just one defect: a null required pointer, or a count of zero or below.
    const Case cases[] = {
        { "null left input", nullptr, in.data(), out.data(), length },
        { "null right input", in.data(), nullptr, out.data(), length },
        { "null left output", in.data(), in.data(), nullptr, length },
        { "zero samples", in.data(), in.data(), out.data(), 0 },
        { "negative samples", in.data(), in.data(), out.data(), -5 },
    };
    for (const auto& c : cases)
    {
        engine->processBlockTyped<float> (c.inL, c.inR, nullptr, nullptr, c.outL, outRight.data(), c.numSamples, false);
        EXPECT_EQ (out, std::vector<float> (length, 9.0f)) << c.name;
        EXPECT_EQ (outRight, std::vector<float> (length, 9.0f)) << c.name;
    }
}

TEST (BlockDriver, UnpreparedEngineReturnsWithoutWriting)
{
    TarnwickDSP engine;
    std::vector<float> in (256, 0.5f), out (256, 3.0f);
    // The engine was never prepared, so the call must return before writing anything.
    engine.processBlockTyped<float> (in.data(), in.data(), nullptr, nullptr, out.data(), out.data(), 256, false);
    EXPECT_EQ (out, std::vector<float> (256, 3.0f));
}

// The register holding the rounding and denormal modes: MXCSR on x86, FPCR on 64-bit ARM.
bool readFloatingPointControl (unsigned long long& value)
{
#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
    // MXCSR holds the SSE flush-to-zero and denormals-are-zero bits, along with the rounding mode.
    value = _mm_getcsr();
    return true;
#elif defined(__aarch64__) && defined(__GNUC__)
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return true;
#else
    // Targets not handled above report false, and the test that uses this is skipped.
    value = 0;
    return false;
#endif
}

TEST (BlockDriver, RestoresFloatingPointControlState)
{
    auto engine = preparedEngine (44100.0);
    std::vector<float> buffer (512, 0.1f);

    unsigned long long before = 0;
    // Both values are read with the same function, so the comparison holds whatever the register's
    // layout.
    if (! readFloatingPointControl (before))
        GTEST_SKIP() << "no floating-point control register known on this target";
    unsigned long long after = 0;

    engine->processBlockTyped<float> (buffer.data(), buffer.data(), nullptr, nullptr, buffer.data(), buffer.data(), 512,
                                      false);
    readFloatingPointControl (after);
    EXPECT_EQ (after, before);

    // A null left input takes the degenerate early return; that path must restore the register as
    // well.
    engine->processBlockTyped<float> (nullptr, buffer.data(), nullptr, nullptr, buffer.data(), nullptr, 512, false);
    readFloatingPointControl (after);
    EXPECT_EQ (after, before);
}

int reportedOversamplerLatency (int stages)
{
    // Arguments follow juce::dsp::Oversampling: four channels, 2^stages as the factor, half-band
    // polyphase IIR, maximum quality and integer latency. The ceiling rounds any fraction left
    // over up to a whole sample.
    juce::dsp::Oversampling<double> oversampler (
        4, static_cast<size_t> (stages), juce::dsp::Oversampling<double>::filterHalfBandPolyphaseIIR, true, true);
    oversampler.initProcessing (512);
    return static_cast<int> (std::ceil (oversampler.getLatencyInSamples()));
}

TEST (BlockDriver, LatencyFollowsOversamplerAndLookAhead)
{
    struct Case
    {
        double sampleRate;
        int stages;
    };
    for (const auto& c :
         { Case { 44100.0, 2 }, Case { 48000.0, 2 }, Case { 96000.0, 1 }, Case { 192000.0, 0 }, Case { 384000.0, 0 } })
    {
        auto engine = preparedEngine (c.sampleRate);
        // With zero stages there is no oversampler, so no latency comes from it.
        const int oversamplerLatency = c.stages > 0 ? reportedOversamplerLatency (c.stages) : 0;
        EXPECT_EQ (engine->latencySamples, oversamplerLatency) << c.sampleRate;

        engine->lookAheadEnabled = true;
        engine->updateRateDependentCoeffs();
        // For example, 44100 gives lround(410.13) = 410 and 192000 gives 1786 host samples.
        const long lookAhead = std::lround (0.0093 * c.sampleRate);
        EXPECT_EQ (engine->latencySamples, lookAhead) << c.sampleRate;
        // The core delay is counted at the oversampled rate. Dividing it by 2^stages and adding
        // the oversampler latency gives the look-ahead again, so the total latency equals
        // lookAhead host samples.
        EXPECT_EQ (engine->coreDelaySamples, (1 << c.stages) * (lookAhead - oversamplerLatency)) << c.sampleRate;
        EXPECT_EQ (engine->lookAheadDelaySamples, lookAhead) << c.sampleRate;
    }
}
} // namespace

TEST (BlockDriver, LookAheadBeyondTheCoreRingIsShortenedNotOverrun)
{
    // At these rates the look-ahead would be 4464 and 7142 samples, which the test expects to be
    // capped at delayRingSize - 1.
    for (const double sampleRate : { 480000.0, 768000.0 })
    {
        auto engine = preparedEngine (sampleRate);
        engine->lookAheadEnabled = true;
        engine->updateRateDependentCoeffs();
        EXPECT_EQ (engine->latencySamples, TarnwickDSP::delayRingSize - 1) << sampleRate;
        EXPECT_EQ (engine->coreDelaySamples, TarnwickDSP::delayRingSize - 1) << sampleRate;
        EXPECT_EQ (engine->lookAheadDelaySamples, engine->latencySamples) << sampleRate;

        std::vector<double> impulse (8192, 0.0), out (8192, 0.0);
        impulse[0] = 1.0;
        // An impulse through 8192 samples runs the capped delay ring around its end more than
        // once; any read past the ring would show up as a non-finite sample.
        engine->processBlockTyped<double> (impulse.data(), impulse.data(), nullptr, nullptr, out.data(), nullptr, 8192,
                                           false);
        for (const double sample : out)
            ASSERT_TRUE (std::isfinite (sample)) << sampleRate;
    }
}

// The consumer's side of a ring, as the message thread would read it.
template <typename Frame, std::size_t size>
std::vector<Frame> drain (FifoPositions& positions, const std::array<Frame, size>& slots)
{
    // The ring is empty when the read and write indices are equal. Frames are taken in order with
    // wraparound modulo the slot count, and storing the index afterwards marks them consumed.
    std::vector<Frame> frames;
    int read = positions.readIndex.load();
    const int write = positions.writeIndex.load();
    for (; read != write; read = (read + 1) % static_cast<int> (size))
        frames.push_back (slots[static_cast<std::size_t> (read)]);
    positions.readIndex.store (read);
    return frames;
}

// A frame's values as bits, so that frames holding the same NaN compare equal.
std::vector<std::uint32_t> bitsOf (std::initializer_list<float> values)
{
    std::vector<std::uint32_t> bits;
    for (const float value : values)
    {
        std::uint32_t word = 0;
        // memcpy copies the float's bit pattern without aliasing problems; a plain cast would
        // convert the value instead.
        std::memcpy (&word, &value, sizeof word);
        bits.push_back (word);
    }
    return bits;
}

std::vector<std::uint32_t> bitsOf (const VisualMeterFrame& f)
{
    // The bool flag is encoded as 1.0f or 0.0f so that it sits in the same list.
    return bitsOf ({ f.inputPeakDb, f.outputPeakDb, f.inputAtPeakGrDb, f.gainReductionDb, f.detectorLevelDb,
                     f.thresholdDb, f.overThresholdDb, f.kneeDb, f.ratio, f.externalKeyPeakDb, f.matchGainDb,
                     f.autoInputGainDb, f.durationSeconds, f.externalKeyActive ? 1.0f : 0.0f });
}

std::vector<std::uint32_t> bitsOf (const GraphTelemetryFrame& f)
{
    const auto& b = f.bandRms;
    // The position and the segment are cast to float so that they fit the list of 32-bit words.
    return bitsOf ({ static_cast<float> (f.samplePosition), static_cast<float> (f.segmentId), f.waveformMin,
                     f.waveformMax, f.transientStrength, f.inputLevelDb, f.gainReductionDb, f.keyLevelDb, b[0], b[1],
                     b[2], b[3], b[4], b[5] });
}

template <typename Frame>
std::vector<std::vector<std::uint32_t>> bitsOf (const std::vector<Frame>& frames)
{
    std::vector<std::vector<std::uint32_t>> all;
    for (const auto& frame : frames)
        all.push_back (bitsOf (frame));
    return all;
}

// Without oversampling the front end and the core run over stretches of host samples ahead of the
// output stage; one-sample blocks give the plain sample-by-sample order. Blocks of other lengths
// must give the same samples and meters: through stability recoveries inside a stretch (listening,
// the removed signal runs away at once) or at the guard's periodic test of the state, a curve set at
// once whose redesign waits for its interval, a makeup glide, and with the graph's telemetry on.
TEST (BlockDriver, NativeStretchesEqualOneSampleBlocks)
{
    struct Case
    {
        const char* name;
        double style;
        bool listen;
        bool telemetry;
    };
    const Case cases[] = {
        { "type 1 listening", 0.0, true, false },
        { "type 2", 1.0, false, true },
        { "type 3 listening, telemetry", 2.0, true, true },
    };

    constexpr double rate = 192000.0;
    constexpr int length = 192000;
    // Block lengths that add up to the guard's test interval: a block starts every 256 samples.
    constexpr int blockPattern[] = { 37, 5, 128, 1, 85 };
    // The first spike lands inside a whole stretch; listening, it shifts the guard's tests so that
    // the second lands three samples after one, within what a longer stretch would cover.
    constexpr int spikeBlocks[] = { 40 * 256, 150 * 256 };
    // The spikes sit at samples 10245 and 38408.
    constexpr int spikes[] = { spikeBlocks[0] + 5, spikeBlocks[1] + 8 };
    // A presence change redesigns the EQ at once; a curve set at once five samples later waits for
    // the redesign interval, which ends inside the following block.
    constexpr int presenceAt = 60 * 256 + 37;
    // presenceAt is 15397 and curveAt is 15402, the start of the block of length 1 in the pattern.
    constexpr int curveAt = presenceAt + 5;
    constexpr int glideAt = 160 * 256;

    StereoBuffers input (length);
    for (int i = 0; i < length; ++i)
    {
        // Bursts with silences between them, so the level match's onset and silence paths run.
        const double envelope = (i / 24000) % 3 == 2 ? 0.0 : 0.3 + 0.7 * ((i / 3000) % 2);
        input.left[static_cast<size_t> (i)] *= envelope;
        input.right[static_cast<size_t> (i)] *= envelope;
    }
    for (const int spike : spikes)
        input.left[static_cast<size_t> (spike)] = input.right[static_cast<size_t> (spike)] = 1.0e200;

    for (const auto& c : cases)
    {
        struct Run
        {
            std::unique_ptr<TarnwickDSP> engine;
            std::vector<double> left, right;
            std::vector<std::vector<std::uint32_t>> meters, telemetry;
        };
        Run runs[2];
        for (int r = 0; r < 2; ++r)
        {
            auto& run = runs[r];
            run.engine = preparedEngine (rate);
            auto& engine = *run.engine;
            engine.setStyle (c.style);
            engine.setMakeup (4.0);
            engine.setGrooveHold (3.0);
            engine.setPresence (1.0);
            engine.setCurvoEQ (0.3);
            engine.setListen (c.listen);
            engine.telemetryEnabled = c.telemetry;
            // The smoothers are snapped to their targets, so both runs start with no glide in
            // progress.
            for (auto& smoother : engine.paramSmoothers)
                smoother.current = smoother.target;
            run.left.assign (static_cast<size_t> (length), 0.0);
            run.right.assign (static_cast<size_t> (length), 0.0);

            const bool oneSampleBlocks = r == 0;
            for (int start = 0, block = 0; start < length; ++block)
            {
                // std::min shortens only the last block of a run. Since 192000 is exactly 750
                // patterns, the cap does nothing at this length.
                const int n = oneSampleBlocks ? 1 : std::min (blockPattern[block % 5], length - start);
                if (start == presenceAt)
                    engine.setPresence (2.0);
                if (start == curveAt)
                {
                    engine.setCurvoEQ (0.8);
                    // Setting the smoother's current value directly makes the curve jump at once
                    // instead of gliding toward 0.8.
                    engine.paramSmoothers[TarnwickDSP::curvoEqSmoother].current = 0.8;
                }
                if (start == glideAt)
                    engine.setMakeup (7.0);
                if (! oneSampleBlocks && (start == spikeBlocks[0] || start == spikeBlocks[1]))
                {
                    // At the first spike block the stretch must reach past the spike's offset of
                    // 5, so the recovery happens inside a stretch; at the second it must cover
                    // more than one sample.
                    EXPECT_GT (engine.nativeStretchLength (n, false), start == spikeBlocks[0] ? 5 : 1) << c.name;
                }
                const auto at = static_cast<size_t> (start);
                engine.processBlockTyped<double> (input.left.data() + at, input.right.data() + at, nullptr, nullptr,
                                                  run.left.data() + at, run.right.data() + at, n, false);
                start += n;
            }
            // A second of frames fits in either queue.
            run.meters = bitsOf (drain (engine.meterFifo, engine.meterFifoFrames));
            run.telemetry = bitsOf (drain (engine.telemetryFifo, engine.telemetryFifoFrames));
        }

        // Both counts come from the reference run and the chunked run, so they must match.
        EXPECT_GE (runs[0].engine->stabilityRecoveries, 2u) << c.name;
        EXPECT_EQ (runs[0].engine->stabilityRecoveries, runs[1].engine->stabilityRecoveries) << c.name;
        if (c.listen)
        {
            // While listening, the chunked run's output at the first spike is exactly 0.
            EXPECT_EQ (runs[1].left[static_cast<size_t> (spikes[0])], 0.0) << c.name;
        }
        EXPECT_EQ (runs[0].left, runs[1].left) << c.name;
        EXPECT_EQ (runs[0].right, runs[1].right) << c.name;
        EXPECT_FALSE (runs[1].meters.empty()) << c.name;
        EXPECT_EQ (runs[0].meters, runs[1].meters) << c.name;
        // Telemetry frames appear only when the telemetry flag is on, while meter frames must
        // appear in every case.
        EXPECT_EQ (runs[0].telemetry.empty(), ! c.telemetry) << c.name;
        EXPECT_EQ (runs[0].telemetry, runs[1].telemetry) << c.name;
    }
}

// The front end runs over a stretch ahead of the core only while nothing passes between them, and
// then gives the same samples as when made to step with the core.
TEST (BlockDriver, FrontEndAheadOfTheCoreChangesNoSample)
{
    struct Case
    {
        const char* name;
        void (*change) (TarnwickDSP&);
        bool ahead;
    };
    const Case cases[] = {
        { "at rest", [] (TarnwickDSP&) {}, true },
        { "automatic gain on", [] (TarnwickDSP& e) { e.setAutoInput (true); }, false },
        { "tempo gliding", [] (TarnwickDSP& e) { e.setHostTempo (150.0); }, false },
        { "makeup gliding", [] (TarnwickDSP& e) { e.setMakeup (2.0); }, false },
    };

    constexpr int length = 4096;
    constexpr int block = TarnwickDSP::coreStretchLength;
    for (const auto& c : cases)
    {
        StereoBuffers free (length), inStep (length);
        auto first = preparedEngine (44100.0);
        auto second = preparedEngine (44100.0);
        for (auto* engine : { first.get(), second.get() })
        {
            engine->setMakeup (6.0);
            engine->setGrooveHold (4.0);
            engine->setThresholdMode (1.0);
            engine->setScHPF (1.0);
            for (auto& smoother : engine->paramSmoothers)
                smoother.current = smoother.target;
        }

        bool aheadAfterChange = true;
        for (int start = 0; start < length; start += block)
        {
            if (start == length / 2)
            {
                c.change (*first);
                c.change (*second);
            }
            first->processBlockTyped<double> (free.left.data() + start, free.right.data() + start, nullptr, nullptr,
                                              free.outLeft.data() + start, free.outRight.data() + start, block, false);
            // Clearing atRest before every block makes the second engine step its front end with
            // the core, so it serves as the reference for the first engine, which may run ahead.
            second->paramSmoothers.atRest = false;
            second->processBlockTyped<double> (inStep.left.data() + start, inStep.right.data() + start, nullptr,
                                               nullptr, inStep.outLeft.data() + start, inStep.outRight.data() + start,
                                               block, false);
            if (start == length / 2)
                aheadAfterChange = first->frontEndIndependentOfCore();
        }
        EXPECT_EQ (aheadAfterChange, c.ahead) << c.name;
        EXPECT_EQ (free.outLeft, inStep.outLeft) << c.name;
        EXPECT_EQ (free.outRight, inStep.outRight) << c.name;
    }
}
