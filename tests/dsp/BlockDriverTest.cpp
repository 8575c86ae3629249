#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
#include <xmmintrin.h>
#endif

namespace
{
std::vector<double> noise (int length, unsigned seed, double amplitude = 0.5)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-amplitude, amplitude);
    std::vector<double> samples (static_cast<size_t> (length));
    for (auto& sample : samples)
        sample = distribution (generator);
    return samples;
}

std::unique_ptr<TarnwickDSP> preparedEngine (double sampleRate, int maximumBlock = 512)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (sampleRate, maximumBlock, false);
    return engine;
}

struct StereoBuffers
{
    explicit StereoBuffers (int length)
        : left (noise (length, 1)), right (noise (length, 2)), outLeft (static_cast<size_t> (length), 0.0),
          outRight (static_cast<size_t> (length), 0.0)
    {
    }

    std::vector<double> left, right, outLeft, outRight;
};

class BlockDriverAtRate : public ::testing::TestWithParam<double>
{
};

TEST_P (BlockDriverAtRate, LongBlockEqualsItsChunks)
{
    constexpr int length = 20000;
    StereoBuffers whole (length), chunked (length);

    auto first = preparedEngine (GetParam());
    first->processBlockTyped<double> (whole.left.data(), whole.right.data(), nullptr, nullptr, whole.outLeft.data(),
                                      whole.outRight.data(), length, false);

    auto second = preparedEngine (GetParam());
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
    std::vector<double> leftD (leftF.begin(), leftF.end()), rightD (rightF.begin(), rightF.end());

    preparedEngine (GetParam())
        ->processBlockTyped<float> (leftF.data(), rightF.data(), nullptr, nullptr, leftF.data(), rightF.data(), length,
                                    false);
    preparedEngine (GetParam())
        ->processBlockTyped<double> (leftD.data(), rightD.data(), nullptr, nullptr, leftD.data(), rightD.data(), length,
                                     false);

    for (int i = 0; i < length; ++i)
        ASSERT_FLOAT_EQ (leftF[static_cast<size_t> (i)], static_cast<float> (leftD[static_cast<size_t> (i)]));
}

INSTANTIATE_TEST_SUITE_P (NativeTwoAndFourTimes, BlockDriverAtRate, ::testing::Values (44100.0, 96000.0, 192000.0));

TEST (BlockDriver, DegenerateCallsWriteNothing)
{
    auto engine = preparedEngine (48000.0);
    constexpr int length = 64;
    std::vector<float> in (length, 0.25f), out (length, 9.0f), outRight (length, 9.0f);

    struct Case
    {
        const char* name;
        const float* inL;
        const float* inR;
        float* outL;
        int numSamples;
    };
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
    engine.processBlockTyped<float> (in.data(), in.data(), nullptr, nullptr, out.data(), out.data(), 256, false);
    EXPECT_EQ (out, std::vector<float> (256, 3.0f));
}

// The register holding the rounding and denormal modes: MXCSR on x86, FPCR on 64-bit ARM.
bool readFloatingPointControl (unsigned long long& value)
{
#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
    value = _mm_getcsr();
    return true;
#elif defined(__aarch64__) && defined(__GNUC__)
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return true;
#else
    value = 0;
    return false;
#endif
}

TEST (BlockDriver, RestoresFloatingPointControlState)
{
    auto engine = preparedEngine (44100.0);
    std::vector<float> buffer (512, 0.1f);

    unsigned long long before = 0;
    if (! readFloatingPointControl (before))
        GTEST_SKIP() << "no floating-point control register known on this target";
    unsigned long long after = 0;

    engine->processBlockTyped<float> (buffer.data(), buffer.data(), nullptr, nullptr, buffer.data(), buffer.data(), 512,
                                      false);
    readFloatingPointControl (after);
    EXPECT_EQ (after, before);

    engine->processBlockTyped<float> (nullptr, buffer.data(), nullptr, nullptr, buffer.data(), nullptr, 512, false);
    readFloatingPointControl (after);
    EXPECT_EQ (after, before);
}

int reportedOversamplerLatency (int stages)
{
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
        const int oversamplerLatency = c.stages > 0 ? reportedOversamplerLatency (c.stages) : 0;
        EXPECT_EQ (engine->latencySamples, oversamplerLatency) << c.sampleRate;

        engine->lookAheadEnabled = true;
        engine->updateRateDependentCoeffs();
        const long lookAhead = std::lround (0.0093 * c.sampleRate);
        EXPECT_EQ (engine->latencySamples, lookAhead) << c.sampleRate;
        EXPECT_EQ (engine->coreDelaySamples, (1 << c.stages) * (lookAhead - oversamplerLatency)) << c.sampleRate;
        EXPECT_EQ (engine->lookAheadDelaySamples, lookAhead) << c.sampleRate;
    }
}
} // namespace

TEST (BlockDriver, LookAheadBeyondTheCoreRingIsShortenedNotOverrun)
{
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
        engine->processBlockTyped<double> (impulse.data(), impulse.data(), nullptr, nullptr, out.data(), nullptr, 8192,
                                           false);
        for (const double sample : out)
            ASSERT_TRUE (std::isfinite (sample)) << sampleRate;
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
