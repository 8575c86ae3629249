/*
 * Folds each meter record into the values the panel draws. Reduction and match gain are collected
 * over windows of at least a quarter second and move their readouts only when a window closes,
 * while the output level and its peak hold follow every record. A bypassed record drops everything
 * to zero or the -60 dB floor and restarts smoothing, so the next live record seeds both readouts
 * directly.
 */
#include "editor/graph/GraphPanelMeterState.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float floorDb = -60.0f;
constexpr float peakHoldTimeSeconds = 1.25f;
constexpr float peakFallDbPerSecond = 12.6f;
constexpr float readoutWindowSeconds = 0.25f;
} // namespace

void GraphPanelMeterState::push (const TarnwickAudioProcessor::MeterFrame& frame)
{
    bypassed = frame.bypassed;
    if (bypassed)
    {
        shownPeakReductionDb = 0.0f;
        shownMatchGainDb = 0.0f;
        meterWindowSeconds = 0.0f;
        meterWindowMaxReductionDb = 0.0f;
        meterWindowMatchGainSum = 0.0f;
        meterSmoothingStarted = false;
        outputLevelDb = floorDb;
        peakHoldDb = floorDb;
        peakHoldSeconds = 0.0f;
        return;
    }

    // Each record counts for between 1/240 s and 0.25 s in the window, however long it claims to
    // be.
    const auto duration = std::clamp (frame.durationSeconds, 1.0f / 240.0f, readoutWindowSeconds);
    const auto reduction = std::clamp (frame.gainReductionDb, 0.0f, 24.0f);
    const auto matchGain = std::clamp (frame.matchGainDb, -8.75f, 8.75f);
    if (! meterSmoothingStarted)
    {
        shownPeakReductionDb = reduction;
        shownMatchGainDb = matchGain;
        meterSmoothingStarted = true;
    }

    meterWindowSeconds += duration;
    meterWindowMaxReductionDb = std::max (meterWindowMaxReductionDb, reduction);
    meterWindowMatchGainSum += matchGain * duration;
    if (meterWindowSeconds >= readoutWindowSeconds)
    {
        // With w = 0.25 s a falling peak closes 1 - exp(-0.625), about 47% of the gap, and the
        // match readout moves 1 - exp(-1), about 63% of the way, toward the window's time-weighted
        // mean.
        const auto w = meterWindowSeconds;
        // The readout jumps up to a new peak and eases down, so a short hit can still be read.
        if (meterWindowMaxReductionDb >= shownPeakReductionDb)
            shownPeakReductionDb = meterWindowMaxReductionDb;
        else
            shownPeakReductionDb += (meterWindowMaxReductionDb - shownPeakReductionDb) * (1.0f - std::exp (-w / 0.4f));
        shownMatchGainDb += (meterWindowMatchGainSum / w - shownMatchGainDb) * (1.0f - std::exp (-4.0f * w));
        meterWindowSeconds = 0.0f;
        meterWindowMaxReductionDb = 0.0f;
        meterWindowMatchGainSum = 0.0f;
    }

    outputLevelDb = frame.outputPeakDb;
    if (outputLevelDb > peakHoldDb)
    {
        peakHoldDb = outputLevelDb;
        peakHoldSeconds = peakHoldTimeSeconds;
        return;
    }
    // The hold counts down on the record's own duration, then the line falls 12.6 dB/s, about 0.42
    // dB per 1/30 s record, and stops at -60 dB.
    const auto elapsed = std::max (frame.durationSeconds, 0.0f);
    if (peakHoldSeconds > 0.0f)
        peakHoldSeconds = std::max (peakHoldSeconds - elapsed, 0.0f);
    else
        peakHoldDb = std::max (peakHoldDb - peakFallDbPerSecond * elapsed, floorDb);
}
