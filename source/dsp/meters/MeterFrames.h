#pragma once

#include <array>
#include <cstdint>

// One meter record, about 30 per second, from the audio thread to the meters and type tiles.
// The operating point is the sample with the largest gain reduction, or the largest over-threshold
// value when the frame hardly reduced at all.
struct VisualMeterFrame
{
    float inputPeakDb = -96.0f;
    float outputPeakDb = -96.0f;
    float inputAtPeakGrDb = -96.0f;
    float gainReductionDb = 0.0f;
    float detectorLevelDb = -96.0f;
    float thresholdDb = -18.0f;
    float overThresholdDb = -24.0f;
    float kneeDb = 8.5f;
    float ratio = 1.5f;
    float externalKeyPeakDb = -96.0f;
    float matchGainDb = 0.0f;
    float autoInputGainDb = 0.0f;
    float durationSeconds = 1.0f / 30.0f;
    bool externalKeyActive = false;
    bool bypassed = false;
};

// One millisecond of the level and gain-reduction graph; segment ids tell contiguous runs apart.
struct GraphTelemetryFrame
{
    std::uint64_t samplePosition = 0;
    std::int32_t segmentId = 0;
    float sampleRate = 44100.0f;
    float waveformMin = 0.0f;
    float waveformMax = 0.0f;
    std::array<float, 6> bandRms {};
    float transientStrength = 0.0f;
    float inputLevelDb = -96.0f;
    float gainReductionDb = 0.0f;
    float keyLevelDb = -96.0f;
    std::uint8_t externalKeyActive = 0;
    std::uint8_t bypassed = 0;
};
