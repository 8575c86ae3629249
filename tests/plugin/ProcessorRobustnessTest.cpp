/*
 * Checks audio-thread behaviour under many sample rates in both float and double precision, using
 * a probe that counts heap allocations and lock calls made inside a scope. A parameterised fixture
 * stores the rate and precision, and prepares the processor with them before any block. The tests
 * cover three cases: automated processing must neither allocate nor lock, a block larger than
 * promised must equal the same audio sent in chunks, and processing before any preparation must
 * give sane output.
 */
#include "AudioThreadProbe.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace
{
using tarnwick::host::probe::Record;
using Precision = juce::AudioProcessor::ProcessingPrecision;

// Reproducible noise: the same seed always gives the same buffer, with every sample in [-0.5,
// 0.5).
template <typename Sample>
juce::AudioBuffer<Sample> noise (int channels, int numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<Sample> buffer (channels, numSamples);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, Sample (0.5 * (2.0 * random.nextDouble() - 1.0)));
    return buffer;
}

// Rejects NaN, infinities and subnormals; exact zero passes.
template <typename Sample>
bool finiteAndNormal (const juce::AudioBuffer<Sample>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto kind = std::fpclassify (buffer.getSample (channel, i));
            if (kind != FP_NORMAL && kind != FP_ZERO)
                return false;
        }
    return true;
}

// For example, 44100 Hz in double precision is named "44100Hz_Double". The rate is truncated to an
// integer for the name.
std::string caseName (double rate, Precision precision)
{
    return std::to_string (static_cast<int> (rate)) + "Hz_" +
           (precision == juce::AudioProcessor::doublePrecision ? "Double" : "Float");
}

using RateCase = std::tuple<double, Precision>;

std::string rateCaseName (const ::testing::TestParamInfo<RateCase>& info)
{
    return caseName (std::get<0> (info.param), std::get<1> (info.param));
}

class ProcessorAtRate : public ::testing::TestWithParam<RateCase>
{
protected:
    // Precision is set before prepareToPlay, so preparation sizes its work for the precision the
    // blocks will arrive in.
    void prepare (int blockSize)
    {
        processor.setProcessingPrecision (std::get<1> (GetParam()));
        processor.prepareToPlay (std::get<0> (GetParam()), blockSize);
    }

    bool isDouble() const { return std::get<1> (GetParam()) == juce::AudioProcessor::doublePrecision; }

    TarnwickAudioProcessor processor;
};

// The block the host calls is counted on its own, with every parameter moved between blocks the way
// host automation moves them, the side chain on and "EXT" reached now and then.
class AudioThreadOfProcessor : public ProcessorAtRate
{
protected:
    // Enables every bus so the side chain takes part. It then runs 1000 blocks of 512 samples,
    // copied in turn from eight blocks of fixed noise. Before each block, every parameter has a
    // one-in-four chance of getting a random normalised value. Only processBlock runs inside the
    // probe scope, so the host-side parameter changes are not counted. The counts from all blocks
    // are summed.
    template <typename Sample>
    Record processWithAutomation()
    {
        EXPECT_TRUE (processor.enableAllBuses());
        constexpr int blockSize = 512;
        prepare (blockSize);

        const auto channels = processor.getTotalNumInputChannels();
        const auto source = noise<Sample> (channels, blockSize * 8, 5);
        juce::AudioBuffer<Sample> block (channels, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (11);

        Record total;
        for (int index = 0; index < 1000; ++index)
        {
            for (auto* parameter : processor.getParameters())
                if (random.nextInt (4) == 0)
                    parameter->setValueNotifyingHost (random.nextFloat());
            for (int channel = 0; channel < channels; ++channel)
                block.copyFrom (channel, 0, source, channel, (index % 8) * blockSize, blockSize);

            Record record;
            {
                const tarnwick::host::probe::Scope probe (record);
                processor.processBlock (block, midi);
            }
            total.allocations += record.allocations;
            total.lockCalls += record.lockCalls;
        }
        // Only the final block's output is checked for non-finite or subnormal samples.
        EXPECT_TRUE (finiteAndNormal (block));
        return total;
    }
};

// Guards the counts below against a probe that sees nothing.
TEST (AudioThreadProbe, SeesAnAllocationAndALock)
{
    std::mutex mutex;
    Record record;
    {
        const tarnwick::host::probe::Scope probe (record);
        // Makes at least one allocation and takes exactly one lock on one mutex inside the scope,
        // so a probe that counted nothing would fail here.
        auto allocated = std::make_unique<juce::MemoryBlock> (4096);
        const std::lock_guard<std::mutex> lock (mutex);
    }
    EXPECT_GE (record.allocations, 1);
    EXPECT_EQ (record.lockCalls, 1);
    ASSERT_EQ (record.mutexes.size(), 1u);
}

TEST_P (AudioThreadOfProcessor, NeitherAllocatesNorLocksAfterPreparation)
{
    // Picks the template instance that matches the fixture's precision.
    const auto record = isDouble() ? processWithAutomation<double>() : processWithAutomation<float>();
    EXPECT_EQ (record.allocations, 0);
    EXPECT_EQ (record.lockCalls, 0);
}

// Three rates times two precisions gives six cases.
INSTANTIATE_TEST_SUITE_P (Rates, AudioThreadOfProcessor,
                          ::testing::Combine (::testing::Values (44100.0, 96000.0, 192000.0),
                                              ::testing::Values (juce::AudioProcessor::singlePrecision,
                                                                 juce::AudioProcessor::doublePrecision)),
                          rateCaseName);

// A block longer than both the host's promise and the engine's largest chunk sounds exactly like the
// same audio sent as consecutive blocks of the engine's chunk size.
class OversizedBlock : public ProcessorAtRate
{
protected:
    // The whole buffer is 3 × 8192 + 123 = 24699 samples sent in one call after a prepare that
    // promised only 512. A second processor, prepared the same way, gets the same input in
    // 8192-sample chunks, ending with one of 123 samples. The outputs must match sample for
    // sample, and the second half's RMS must exceed 0.01 so that matching silence cannot pass.
    template <typename Sample>
    void run()
    {
        constexpr int length = 3 * 8192 + 123;
        prepare (512);
        const auto input = noise<Sample> (2, length, 23);
        auto whole = input;
        juce::MidiBuffer midi;
        processor.processBlock (whole, midi);

        TarnwickAudioProcessor reference;
        reference.setProcessingPrecision (std::get<1> (GetParam()));
        reference.prepareToPlay (std::get<0> (GetParam()), 512);
        auto chunked = input;
        for (int start = 0; start < length; start += 8192)
        {
            // This buffer refers to chunked's channels starting at start without copying them, so
            // the reference processes chunked in place.
            juce::AudioBuffer<Sample> chunk (chunked.getArrayOfWritePointers(), 2, start,
                                             std::min (8192, length - start));
            reference.processBlock (chunk, midi);
        }

        EXPECT_TRUE (finiteAndNormal (whole));
        EXPECT_GT (whole.getRMSLevel (0, length / 2, length / 2), Sample (0.01));
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (whole.getSample (channel, i), chunked.getSample (channel, i))
                    << "channel " << channel << ", sample " << i;
    }
};

TEST_P (OversizedBlock, SoundsLikeConsecutiveChunks)
{
    if (isDouble())
        run<double>();
    else
        run<float>();
}

// Eleven rates times two precisions; the range runs from 8 kHz to 384 kHz.
INSTANTIATE_TEST_SUITE_P (HostRates, OversizedBlock,
                          ::testing::Combine (::testing::Values (8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0,
                                                                 88200.0, 96000.0, 176400.0, 192000.0, 384000.0),
                                              ::testing::Values (juce::AudioProcessor::singlePrecision,
                                                                 juce::AudioProcessor::doublePrecision)),
                          rateCaseName);

// A wrapper that bypasses the VST3 activation rules (the standalone player, a test host) may call
// processBlock before prepareToPlay.
TEST (ProcessorLifecycle, BlockBeforeAnyPreparationIsHarmless)
{
    // Both a float and a double block are processed before any preparation. A later prepareToPlay
    // must still give audible, finite output.
    TarnwickAudioProcessor processor;
    auto block = noise<float> (2, 512, 3);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    EXPECT_TRUE (finiteAndNormal (block));

    auto doubleBlock = noise<double> (2, 512, 3);
    processor.processBlock (doubleBlock, midi);
    EXPECT_TRUE (finiteAndNormal (doubleBlock));

    processor.prepareToPlay (48000.0, 512);
    block = noise<float> (2, 512, 4);
    processor.processBlock (block, midi);
    EXPECT_TRUE (finiteAndNormal (block));
    EXPECT_GT (block.getRMSLevel (0, 0, 512), 0.0f);
}
} // namespace
