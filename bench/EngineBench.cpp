#include "RealTime.h"
#include "dsp/TarnwickDSP.h"

#include <benchmark/benchmark.h>

#include <limits>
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

// The controls a case sets; the rest stay at their defaults.
struct EngineSettings
{
    int style = 0; // Type 1 to 3 as 0 to 2
    double grooveHold = 0.0;
};

// Reports "x_realtime": seconds of audio processed per second of CPU time on this one thread.
template <typename Sample>
void engineRealTime (benchmark::State& state, double sampleRate, EngineSettings settings)
{
    TarnwickDSP dsp;
    dsp.prepare (sampleRate, blockSize, false);
    dsp.setStyle (settings.style);
    dsp.setGrooveHold (settings.grooveHold);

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

// Large host blocks of clean noise, or of hostile input (1e200 with a NaN every 100 samples) that
// keeps the stability guard tripping: the hostile figure shows what the guard's recoveries cost.
void engineUnderHostileInput (benchmark::State& state, double sampleRate, bool hostile)
{
    constexpr int largeBlock = 4096;
    constexpr int nanSpacing = 100;
    TarnwickDSP dsp;
    dsp.prepare (sampleRate, largeBlock, false);

    auto left = makeNoise (largeBlock, 1);
    auto right = makeNoise (largeBlock, 2);
    if (hostile)
        for (int i = 0; i < largeBlock; ++i)
        {
            const double value = i % nanSpacing == 0 ? std::numeric_limits<double>::quiet_NaN() : 1.0e200;
            left[static_cast<size_t> (i)] = right[static_cast<size_t> (i)] = value;
        }
    std::vector<double> outLeft (largeBlock), outRight (largeBlock);
    const juce::ScopedNoDenormals noDenormals;

    const RealTimeCounter realTime;
    for (auto _ : state)
    {
        dsp.processBlockTyped<double> (left.data(), right.data(), nullptr, nullptr, outLeft.data(), outRight.data(),
                                       largeBlock, false);
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
        benchmark::ClobberMemory();
    }

    realTime.report (state, largeBlock, sampleRate);
}

// Type 1 without groove hold keeps the plain name; other cases are named for what they set.
void registerCase (const char* precision, double sampleRate, void (*run) (benchmark::State&, double, EngineSettings),
                   EngineSettings settings = {}, const std::string& suffix = {})
{
    const auto factor = TarnwickDSP::oversamplingFactorForRate (sampleRate);
    const auto name = std::string ("TarnwickDSP/") + precision + "/" + std::to_string (static_cast<int> (sampleRate)) +
                      "Hz_" + std::to_string (factor) + "x_oversampled/block512" + suffix;
    benchmark::RegisterBenchmark (name.c_str(), run, sampleRate, settings)->Unit (benchmark::kMicrosecond);
}
} // namespace

int main (int argc, char** argv)
{
    for (const double sampleRate : { 44100.0, 96000.0, 192000.0 })
    {
        registerCase ("float", sampleRate, engineRealTime<float>);
        registerCase ("double", sampleRate, engineRealTime<double>);
    }
    // The types' colour stages differ.
    for (const int style : { 1, 2 })
        for (const double sampleRate : { 44100.0, 192000.0 })
            registerCase ("double", sampleRate, engineRealTime<double>, { style, 0.0 },
                          "_type" + std::to_string (style + 1));
    // The groove hold's stage runs only with the control up.
    registerCase ("double", 44100.0, engineRealTime<double>, { 0, 5.0 }, "_groove_hold");

    for (const bool hostile : { false, true })
    {
        const auto name =
            std::string ("TarnwickDSP/double/48000Hz_4x_oversampled/block4096_") + (hostile ? "hostile" : "clean");
        benchmark::RegisterBenchmark (name.c_str(), engineUnderHostileInput, 48000.0, hostile)
            ->Unit (benchmark::kMicrosecond);
    }

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
