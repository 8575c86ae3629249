#include "RealTime.h"
#include "dsp/TarnwickDSP.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
constexpr int blockSize = 512;

std::vector<double> makeNoise (int length, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<double> samples (static_cast<size_t> (length));
    for (auto& sample : samples)
        sample = 0.5 * (2.0 * random.nextDouble() - 1.0);
    return samples;
}

// One second of stereo noise, walked through in host-sized blocks so the input is not one hot block.
template <typename Sample>
struct NoiseSource
{
    explicit NoiseSource (int length)
    {
        const auto left64 = makeNoise (length, 1);
        const auto right64 = makeNoise (length, 2);
        left.assign (left64.begin(), left64.end());
        right.assign (right64.begin(), right64.end());
    }

    int nextBlockStart()
    {
        const auto start = position;
        position += blockSize;
        if (position + blockSize > static_cast<int> (left.size()))
            position = 0;
        return start;
    }

    std::vector<Sample> left, right;
    int position = 0;
};

// Reports "x_realtime": seconds of audio processed per second of CPU time on this one thread.
template <typename Sample>
void engineRealTime (benchmark::State& state, double sampleRate)
{
    TarnwickDSP dsp;
    dsp.prepare (sampleRate, blockSize, false);

    NoiseSource<Sample> noise (static_cast<int> (sampleRate));
    std::vector<Sample> outLeft (blockSize), outRight (blockSize);
    const juce::ScopedNoDenormals noDenormals;

    const RealTimeCounter realTime;
    for (auto _ : state)
    {
        const auto start = static_cast<size_t> (noise.nextBlockStart());
        dsp.processBlockTyped<Sample> (noise.left.data() + start, noise.right.data() + start, nullptr, nullptr,
                                       outLeft.data(), outRight.data(), blockSize, false);
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
        benchmark::ClobberMemory();
    }

    realTime.report (state, blockSize, sampleRate);
}

void registerCase (const char* precision, double sampleRate, void (*run) (benchmark::State&, double))
{
    const auto factor = TarnwickDSP::oversamplingFactorForRate (sampleRate);
    const auto name = std::string ("TarnwickDSP/") + precision + "/" + std::to_string (static_cast<int> (sampleRate)) +
                      "Hz_" + std::to_string (factor) + "x_oversampled/block512";
    benchmark::RegisterBenchmark (name.c_str(), run, sampleRate)->Unit (benchmark::kMicrosecond);
}
} // namespace

int main (int argc, char** argv)
{
    for (const double sampleRate : { 44100.0, 96000.0, 192000.0 })
    {
        registerCase ("float", sampleRate, engineRealTime<float>);
        registerCase ("double", sampleRate, engineRealTime<double>);
    }

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
