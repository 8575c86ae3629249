#pragma once

// What the input passes leave of one internal sample's input, in the order they fill it: the
// delayed audio and the routed key (which the side-chain filter rewrites), then the peaks. The
// passes depend on the input alone, so they run ahead of the feedback chain.
struct RoutedInput
{
    double audioL = 0.0;
    double audioR = 0.0;
    double audioPeak = 0.0;
    double keyL = 0.0;
    double keyR = 0.0;
    double keyPeak = 0.0;
    double keyPeakDb = -96.0; // under the external key only
    double detectorPeak = 0.0;
};

// One internal sample in the core's look-ahead delay: the gained audio and key, each pair stored at once.
struct alignas (16) CoreRingFrame
{
    double audioL = 0.0;
    double audioR = 0.0;
    double keyL = 0.0;
    double keyR = 0.0;
};

// The key band split's results for one internal sample, with the band levels in dB the band
// gains compare with their thresholds.
struct KeyBandLevels
{
    double lowPeak = 0.0;
    double highPeak = 0.0;
    double lowRms = 0.0;
    double highRms = 0.0;
    double totalRms = 0.0;
    double lowMix = 0.0;
    double highMix = 0.0;
    double bandLevel = 0.0;
    double crest = 0.0;
    double lowLevelDb = -160.0;
    double highLevelDb = -160.0;
};

// The quantities one internal sample hands from stage to stage inside the feedback chain: it starts
// from what the input passes left of it; the detectors fill the first block below, the gain
// computer the second, the band gains the third, and the colour stage's record takes what it reads
// of them all.
struct CoreSample : RoutedInput, KeyBandLevels
{
    bool externalKey = false;

    // The band gains as the chain found them, and the detectors.
    double bandGain = 1.0;
    double bandReductionDb = 0.0;
    double transientRatio = 0.0;
    double transientAmount = 0.0;
    double transientLevel = 0.0;
    double keyRatio = 0.0;
    double keyWeight = 0.0;
    double burst = 0.0;
    double detectorLevelDb = -96.0;

    // Gain computer. The measured level is the key level before the key offset.
    double measuredLevelDb = -96.0;
    double keyOffsetDb = 0.0;
    double levelDb = -96.0;
    double thresholdDb = -18.0;
    double kneeDb = 8.5;
    double ratio = 1.5;
    double gainReductionDb = 0.0;
    double targetGain = 1.0;
    double computerGain = 1.0;
    double punch = 0.0;
    bool computerFalling = false;
    bool timesRecomputed = false;

    // Band gains and final gain.
    double gainDrop = 0.0;
    double bandExcess = 0.0;
    double gainMotion = 0.0;
};

// How model 1's detector leans on the drive d.
struct Model1DriveTerms
{
    double peakCeiling = 1.34;      // 1.34 + 0.1 d: the emphasised peak's ceiling over the band level
    double peakLift = 0.105;        // 0.105 + 0.165 d: how far that peak lifts the level
    double emphasisWeight = 0.1;    // 0.1 + 0.04 d
    double transientWeight = 0.045; // 0.045 + 0.03 d
    double fastWeight = 0.055;      // 0.055 + 0.045 d

    static Model1DriveTerms of (double d) noexcept
    {
        return { 1.34 + 0.1 * d, 0.105 + 0.165 * d, 0.1 + 0.04 * d, 0.045 + 0.03 * d, 0.055 + 0.045 * d };
    }
};

// What the feedback chain reads that changes no faster than once per host sample, taken once
// before the host sample's internal samples run through it; the model's own terms only for it.
struct ChainTerms
{
    double lookAhead = 0.0;          // 1 with look-ahead on and no external key
    double autoTrimShare = 1.0;      // how much of the model trim stands in for the automatic gain
    double driveCurve = 0.0;         // the drive through its smoothstep, as the gain computer reads it
    bool autoGainOff = true;         // the automatic gain's weight near 0
    bool autoGainSettled = true;     // the weight near 0 or 1: the model trim learns
    bool grooveHoldResting = false;  // the groove hold off and settled: it passes the gain through
    bool keyEmphasisResting = false; // model 1's emphasis at rest under another model: it stays so
    double model0LowScale = 0.74;    // model 0 softens its lows while the side-chain filter is off
    Model1DriveTerms model1Drive;
};
