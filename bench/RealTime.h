#pragma once

#include <benchmark/benchmark.h>

#include <ctime>

// Measures CPU time on the benchmark's own thread and reports "x_realtime": seconds of audio
// processed per second of CPU, the figure a host's load meter reflects.
class RealTimeCounter
{
public:
    RealTimeCounter() : cpuStart (threadCpuSeconds()) {}

    void report (benchmark::State& state, int blockSize, double sampleRate) const
    {
        const auto cpuSeconds = threadCpuSeconds() - cpuStart;
        const auto audioSeconds = static_cast<double> (state.iterations()) * blockSize / sampleRate;
        state.counters["x_realtime"] = audioSeconds / cpuSeconds;
        state.SetItemsProcessed (state.iterations() * blockSize);
    }

private:
    static double threadCpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
    }

    double cpuStart;
};
