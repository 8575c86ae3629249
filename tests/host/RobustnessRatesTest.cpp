/*
 * Hosts the plug-in at eleven sample rates from 8 kHz to 384 kHz in both precisions. One grid also
 * varies the block size and checks that noise passes, output stays finite and subnormal input does
 * not leave subnormal output. A second set checks that the reported latency equals the delay the
 * audio actually gets, with an impulse on the dry path and by cross-correlation of a quiet
 * multi-tone on the compressed path, with and without look-ahead. Each fixture unpacks a parameter
 * tuple, prepares with it and runs a templated body in the sample type that matches the precision.
 */
#include "HostedPlugin.h"

#include <string>
#include <tuple>

namespace
{
using tarnwick::host::HostedPluginTest;
using Precision = juce::AudioProcessor::ProcessingPrecision;

const double hostRates[] = { 8000.0,  11025.0, 16000.0,  22050.0,  44100.0, 48000.0,
                             88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };

std::string precisionName (Precision precision)
{
    return precision == juce::AudioProcessor::doublePrecision ? "Double" : "Float";
}

// Truncates the rate for test names, so 11025.0 becomes "11025Hz".
std::string rateName (double rate)
{
    return std::to_string (static_cast<int> (rate)) + "Hz";
}

// Noise, then silence for the tails to decay, then input so small it is subnormal in the sample type.
template <typename Sample>
juce::AudioBuffer<Sample> noiseSilenceAndDust (int numSamples)
{
    auto buffer = tarnwick::host::makeNoise<Sample> (2, numSamples, 17);
    // Still subnormal in both types: float's denorm_min times 1000 is about 1.4e-42, below float's
    // smallest normal, about 1.2e-38.
    const auto dust = std::numeric_limits<Sample>::denorm_min() * Sample (1000);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = numSamples / 3; i < numSamples; ++i)
            buffer.setSample (channel, i, i < 2 * numSamples / 3 ? Sample (0) : (i % 2 == 0 ? dust : -dust));
    return buffer;
}

// A VST3 host never sends more than the block it prepared for (JUCE's wrapper copies into scratch
// sized by it), so blocks beyond the prepared maximum are covered on the processor itself.
using GridCase = std::tuple<double, int, Precision>;

class RateAndBlockGrid : public HostedPluginTest, public ::testing::WithParamInterface<GridCase>
{
protected:
    template <typename Sample>
    void run()
    {
        const auto [rate, blockSize, precision] = GetParam();
        prepare (rate, blockSize, precision);

        // At least two blocks and at least 0.15 s: 8000 Hz with 4096-sample blocks gives 8192
        // samples, 44100 Hz with 64 gives 6615.
        const auto length = std::max (2 * blockSize, static_cast<int> (0.15 * rate));
        const auto output = tarnwick::host::processInBlocks (*plugin, noiseSilenceAndDust<Sample> (length), blockSize);

        EXPECT_TRUE (tarnwick::host::allFinite (output));
        EXPECT_FALSE (tarnwick::host::anySubnormal (output));
        // The first third is the noise, so a plug-in that only output silence would fail here.
        EXPECT_GT (output.getRMSLevel (0, 0, length / 3), Sample (0.01)) << "the noise must come through";
    }
};

TEST_P (RateAndBlockGrid, OutputIsFiniteWithoutSubnormals)
{
    if (std::get<2> (GetParam()) == juce::AudioProcessor::doublePrecision)
        run<double>();
    else
        run<float>();
}

// 11 rates by 5 block sizes by 2 precisions give 110 cases, named like 44100Hz_7_Float.
INSTANTIATE_TEST_SUITE_P (HostRatesAndBlocks, RateAndBlockGrid,
                          ::testing::Combine (::testing::ValuesIn (hostRates), ::testing::Values (1, 7, 64, 512, 4096),
                                              ::testing::Values (juce::AudioProcessor::singlePrecision,
                                                                 juce::AudioProcessor::doublePrecision)),
                          [] (const ::testing::TestParamInfo<GridCase>& info)
                          {
                              return rateName (std::get<0> (info.param)) + "_" +
                                     std::to_string (std::get<1> (info.param)) + "_" +
                                     precisionName (std::get<2> (info.param));
                          });

// Latency is checked against the delay the audio really gets, on the dry path (mix 0, an impulse)
// and on the compressed path (mix 1, correlation with a quiet multi-tone that stays below the knee).
using LatencyCase = std::tuple<double, bool, Precision>;

class LatencyAtRate : public HostedPluginTest, public ::testing::WithParamInterface<LatencyCase>
{
protected:
    // One block size for all latency cases, so only the rate, the look-ahead setting and the
    // precision vary.
    static constexpr int blockSize = 512;

    // Prepares with the given mix and look-ahead and lets the mix smoother and the host's latency settle.
    template <typename Sample>
    int settle (float mix)
    {
        // Mix and look-ahead are set before prepare, and the latency is read only after 0.3 s of
        // silence has been processed so the mix smoother and the reported latency have settled.
        const auto [rate, lookAhead, precision] = GetParam();
        setNormalised ("mix", mix);
        setNormalised ("look_ahead", lookAhead ? 1.0f : 0.0f);
        prepare (rate, blockSize, precision);
        juce::AudioBuffer<Sample> silence (2, static_cast<int> (0.3 * rate));
        silence.clear();
        tarnwick::host::processInBlocks (*plugin, silence, blockSize);
        return reportedLatency();
    }

    template <typename Sample>
    void dryPathDelayMatches()
    {
        const auto latency = settle<Sample> (0.0f);
        constexpr int impulseAt = 100;
        juce::AudioBuffer<Sample> impulse (2, impulseAt + latency + 1000);
        impulse.clear();
        impulse.setSample (0, impulseAt, Sample (0.5));
        impulse.setSample (1, impulseAt, Sample (0.5));
        const auto output = tarnwick::host::processInBlocks (*plugin, impulse, blockSize);

        // The search covers the whole output, so a copy arriving too early would also be caught.
        int loudest = 0;
        for (int i = 0; i < output.getNumSamples(); ++i)
            if (std::abs (output.getSample (0, i)) > std::abs (output.getSample (0, loudest)))
                loudest = i;
        EXPECT_EQ (loudest - impulseAt, latency);
        // The dry path must carry the impulse unscaled as well as on time.
        EXPECT_NEAR (output.getSample (0, loudest), 0.5, 1.0e-3);
    }

    template <typename Sample>
    void compressedPathDelayMatches()
    {
        const auto latency = settle<Sample> (1.0f);
        const auto rate = std::get<0> (GetParam());
        const auto window = 4096;
        // Correlation starts 0.05 s in, past the onset of the tones.
        const auto start = static_cast<int> (0.05 * rate);
        // Lags are searched up to 64 samples past the reported latency, so a delay somewhat longer
        // than reported is still found.
        const auto maximumLag = latency + 64;

        juce::AudioBuffer<Sample> tones (2, start + window + maximumLag + 1);
        juce::Random random (3);
        constexpr int toneCount = 12;
        // Caps the highest tone at 0.3 of the rate so it stays under Nyquist: 2400 Hz at 8000 Hz,
        // 4000 Hz from about 13.3 kHz up.
        const auto highest = std::min (4000.0, 0.3 * rate);
        double frequencies[toneCount];
        double phases[toneCount];
        for (int k = 0; k < toneCount; ++k)
        {
            // Log-spaced from 300 Hz at k = 0 to the highest tone at k = 11; random phases keep
            // the tones from peaking together.
            frequencies[k] = 300.0 * std::pow (highest / 300.0, k / double (toneCount - 1));
            phases[k] = juce::MathConstants<double>::twoPi * random.nextDouble();
        }
        for (int i = 0; i < tones.getNumSamples(); ++i)
        {
            double sum = 0.0;
            // Twelve tones at 0.02 each can sum to at most 0.24, which keeps the input quiet.
            for (int k = 0; k < toneCount; ++k)
                sum += 0.02 * std::sin (juce::MathConstants<double>::twoPi * frequencies[k] * i / rate + phases[k]);
            tones.setSample (0, i, Sample (sum));
            tones.setSample (1, i, Sample (sum));
        }
        const auto output = tarnwick::host::processInBlocks (*plugin, tones, blockSize);
        // The correlation delay must be within half a sample of the reported latency.
        EXPECT_NEAR (tarnwick::host::delayByCorrelation (tones, output, start, window, maximumLag), latency, 0.5);
    }

    template <typename Sample>
    void run (bool dryPath)
    {
        if (dryPath)
            dryPathDelayMatches<Sample>();
        else
            compressedPathDelayMatches<Sample>();
    }

    void runInPrecision (bool dryPath)
    {
        if (std::get<2> (GetParam()) == juce::AudioProcessor::doublePrecision)
            run<double> (dryPath);
        else
            run<float> (dryPath);
    }
};

TEST_P (LatencyAtRate, EqualsTheDelayOfTheDryPath)
{
    runInPrecision (true);
}

TEST_P (LatencyAtRate, EqualsTheDelayOfTheCompressedPath)
{
    runInPrecision (false);
}

// 11 rates by look-ahead off and on by 2 precisions give 44 cases for each test, named like
// 48000Hz_LookAhead_Double or 48000Hz_Float.
INSTANTIATE_TEST_SUITE_P (HostRates, LatencyAtRate,
                          ::testing::Combine (::testing::ValuesIn (hostRates), ::testing::Bool(),
                                              ::testing::Values (juce::AudioProcessor::singlePrecision,
                                                                 juce::AudioProcessor::doublePrecision)),
                          [] (const ::testing::TestParamInfo<LatencyCase>& info)
                          {
                              return rateName (std::get<0> (info.param)) +
                                     (std::get<1> (info.param) ? "_LookAhead_" : "_") +
                                     precisionName (std::get<2> (info.param));
                          });
} // namespace
