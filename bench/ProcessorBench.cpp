#include "RealTime.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
constexpr int processorBlockSize = 512;

// The whole host callback: parameter snapshot, targets, routing and the engine, one block per iteration.
// Reports "x_realtime" like the engine cases, so the two can be read side by side.
template <typename Sample>
void processorRealTime (benchmark::State& state, double sampleRate)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TarnwickAudioProcessor processor;
    processor.prepareToPlay (sampleRate, processorBlockSize);

    const int sourceLength = static_cast<int> (sampleRate);
    juce::AudioBuffer<Sample> source (2, sourceLength);
    juce::Random random (1);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < sourceLength; ++i)
            source.setSample (channel, i, static_cast<Sample> (0.5 * (2.0 * random.nextDouble() - 1.0)));

    juce::AudioBuffer<Sample> block (2, processorBlockSize);
    juce::MidiBuffer midi;
    int position = 0;

    const RealTimeCounter realTime;
    for (auto _ : state)
    {
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, source, channel, position, processorBlockSize);
        position = position + 2 * processorBlockSize > sourceLength ? 0 : position + processorBlockSize;

        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    realTime.report (state, processorBlockSize, sampleRate);
}

// One tick of the processor's 8 ms timer with nothing to do: no audio, no parameter change, no
// new latency. Against what the message loop pays to wake for a tick (tarnwick_editor_load's
// "ticking" case), this is the share of the tick that is the processor's own.
void processorIdleTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TarnwickAudioProcessor processor;
    processor.prepareToPlay (44100.0, processorBlockSize);
    processor.stopTimer();

    for (auto _ : state)
        processor.timerCallback();
}
BENCHMARK (processorIdleTick)->Name ("TarnwickAudioProcessor/idle_timer_tick")->Unit (benchmark::kNanosecond);

const bool processorCasesRegistered = []
{
    for (const double sampleRate : { 44100.0, 96000.0, 192000.0 })
    {
        const auto rate = std::to_string (static_cast<int> (sampleRate)) + "Hz/block512";
        benchmark::RegisterBenchmark (("TarnwickAudioProcessor/float/" + rate).c_str(), processorRealTime<float>,
                                      sampleRate)
            ->Unit (benchmark::kMicrosecond);
        benchmark::RegisterBenchmark (("TarnwickAudioProcessor/double/" + rate).c_str(), processorRealTime<double>,
                                      sampleRate)
            ->Unit (benchmark::kMicrosecond);
    }
    return true;
}();
} // namespace
