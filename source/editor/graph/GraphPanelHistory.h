#pragma once

#include "dsp/meters/MeterFrames.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The graph's view of the recent past, reduced from the 1000-per-second telemetry into three rings,
// each sized for one drawing: raw samples (input to the resampler only), level points on a 10 ms grid
// for the 8-second curves, and phrase columns at 30 per second for the 30-second history.
class GraphPanelHistory
{
public:
    struct RawSample
    {
        std::uint64_t samplePosition = 0;
        float inputLevelDb = -96.0f;
        float gainReductionDb = 0.0f;
        float keyLevelDb = -96.0f;
        bool externalKeyActive = false;
    };

    struct LevelPoint
    {
        std::uint64_t samplePosition = 0;
        float inputLevelDb = -96.0f;
        float gainReductionDb = 0.0f;
        float keyLevelDb = -96.0f;
        bool keyValid = false;
    };

    struct PhraseColumn
    {
        std::uint64_t samplePosition = 0;
        float gainReductionDb = 0.0f;
        float waveformMin = 0.0f;
        float waveformMax = 0.0f;
        float centroid = 0.0f;
        float brightness = 0.0f;
        float transient = 0.0f;
        float loudness = 0.0f;
    };

    // A fixed array used as a ring: writeIndex is the next slot to write, count the valid records.
    template <typename Record, int Capacity>
    struct Ring
    {
        static constexpr int capacity = Capacity;

        std::array<Record, Capacity> records {};
        int writeIndex = 0;
        int count = 0;
        // Records pushed and times emptied since construction, so a drawing can tell what is new.
        std::uint64_t pushes = 0;
        std::uint64_t clears = 0;

        void push (const Record& record)
        {
            records[(std::size_t)writeIndex] = record;
            writeIndex = (writeIndex + 1) % Capacity;
            count = count < Capacity ? count + 1 : Capacity;
            ++pushes;
        }

        void clear()
        {
            writeIndex = 0;
            count = 0;
            ++clears;
        }

        bool empty() const { return count == 0; }

        // i counts from the oldest valid record (0) to the newest (count - 1).
        const Record& fromOldest (int i) const
        {
            return records[(std::size_t) ((writeIndex - count + i + 2 * Capacity) % Capacity)];
        }

        const Record& newest() const { return fromOldest (count - 1); }
    };

    static constexpr int rawCapacity = 12000;
    static constexpr int levelCapacity = 1024;
    static constexpr int columnCapacity = 1200;
    static constexpr int bandCount = 6;

    static constexpr float defaultCentroid = 0.32f;
    static constexpr float defaultBrightness = 0.35f;

    void appendTelemetryFrame (const GraphTelemetryFrame& frame);
    void resetHistories();

    Ring<RawSample, rawCapacity> rawSamples;
    Ring<LevelPoint, levelCapacity> levelPoints;
    Ring<PhraseColumn, columnCapacity> phraseColumns;

    double sampleRate = 44100.0;
    std::uint64_t lastSamplePosition = 0;
    std::uint64_t nextLevelPointPosition = 0;
    std::uint64_t nextColumnPosition = 0;

    float columnWaveformMin = 0.0f;
    float columnWaveformMax = 0.0f;
    bool columnWaveformStarted = false;
    std::array<double, bandCount> columnBandEnergy {};
    float columnTransientMax = 0.0f;
    int columnFrameCount = 0;

    float smoothedCentroid = defaultCentroid;
    float smoothedBrightness = defaultBrightness;
    float previousTransient = 0.0f;
    bool colourSmoothingStarted = false;

    double reductionFollowerDb = 0.0;
    std::uint64_t reductionFollowerPosition = 0;
    bool reductionFollowerStarted = false;

private:
    void accumulateColumn (const GraphTelemetryFrame& frame);
    void clearColumnAccumulators();
    void appendLevelPoints (std::uint64_t position);
    LevelPoint makeLevelPoint (std::uint64_t centre, std::uint64_t halfWidth) const;
    void advanceReductionFollower (float gainReductionDb, std::uint64_t position);
    void appendPhraseColumns (std::uint64_t position);
    void summariseSpectrum (PhraseColumn& column, bool firstInCall);
    void markColumnQuiet (PhraseColumn& column);
};
