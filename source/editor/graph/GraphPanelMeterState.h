#pragma once

#include "plugin/PluginProcessor.h"

// The graph panel's readouts built from the meter records (about 30 per second): the peak-reduction
// and match-gain readouts, smoothed over quarter-second windows, and the output meter with its peak hold.
struct GraphPanelMeterState
{
    void push (const TarnwickAudioProcessor::MeterFrame& frame);

    float shownPeakReductionDb = 0.0f;
    float shownMatchGainDb = 0.0f;
    float meterWindowSeconds = 0.0f;
    float meterWindowMaxReductionDb = 0.0f;
    float meterWindowMatchGainSum = 0.0f;
    bool meterSmoothingStarted = false;
    float outputLevelDb = -60.0f;
    float peakHoldDb = -60.0f;
    float peakHoldSeconds = 0.0f;
    bool bypassed = false;
};
