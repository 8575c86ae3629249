#pragma once

#include <array>
#include <cstdint>

// The meter frame being gathered: the peaks since the last frame, the operating point at the
// largest reduction and at the largest excess over the threshold, and the gains shown beside them.
struct PendingMeterFrame
{
    int sampleCount = 0;
    double inputPeak = 0.0;
    double outputPeak = 0.0;
    double peakGrDb = 0.0;
    double inputAtPeakGr = 0.0; // input magnitude at the peak reduction; its dB is taken when sent
    double grDetectorLevelDb = -96.0;
    double grThresholdDb = -18.0;
    double grOverDb = -24.0;
    double grKneeDb = 8.5;
    double grRatio = 1.5;
    double maxOverDb = -96.0;
    double overDetectorLevelDb = -96.0;
    double overThresholdDb = -18.0;
    double overKneeDb = 8.5;
    double overRatio = 1.5;
    double keyedDetectorMaxDb = -96.0;
    double matchGainDb = 0.0;
    double autoInputGainDb = 0.0;
    bool externalKey = false;

    // Empty, with the latest knee and ratio and the gains in force.
    void restart (double kneeDb, double ratio, double matchDb, double autoInputDb) noexcept
    {
        *this = PendingMeterFrame {};
        grKneeDb = overKneeDb = kneeDb;
        grRatio = overRatio = ratio;
        matchGainDb = matchDb;
        autoInputGainDb = autoInputDb;
    }
};

// The graph telemetry's running analysis of the dry input and the frame it is summing up.
struct TelemetryAccumulator
{
    bool captureStarted = false;
    int segmentId = 1;
    std::uint64_t samplePosition = 0;
    double clock = 0.0;
    double inputEnv = 0.0;
    std::array<double, 5> bandLowpassL {};
    std::array<double, 5> bandLowpassR {};
    double onsetLowpassL = 0.0;
    double onsetLowpassR = 0.0;
    double onsetFastEnv = 0.0;
    double onsetSlowEnv = 0.0;
    // What one frame sums up; cleared after every frame and on a restart.
    int frameSamples = 0;
    double inputEnvSum = 0.0;
    double gainSum = 0.0;
    double keyEnvSum = 0.0;
    int keyCount = 0;
    bool keyUsed = false;
    double waveformMin = 0.0;
    double waveformMax = 0.0;
    std::array<double, 6> bandEnergy {};
    double maxOnset = 0.0;

    void clearFrameSums() noexcept
    {
        frameSamples = 0;
        inputEnvSum = 0.0;
        gainSum = 0.0;
        keyEnvSum = 0.0;
        keyCount = 0;
        keyUsed = false;
        waveformMin = 0.0;
        waveformMax = 0.0;
        bandEnergy.fill (0.0);
        maxOnset = 0.0;
    }

    // The analysis from silence; the segment, the position and the capture switch stay.
    void restart() noexcept
    {
        clock = 0.0;
        inputEnv = 0.0;
        bandLowpassL.fill (0.0);
        bandLowpassR.fill (0.0);
        onsetLowpassL = onsetLowpassR = 0.0;
        onsetFastEnv = onsetSlowEnv = 0.0;
        clearFrameSums();
    }
};
