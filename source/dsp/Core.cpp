#include "dsp/CoreMath.h"
#include "dsp/TarnwickDSP.h"

// The compressor core, once per internal sample. Each line is one stage; the stages live in
// Detector.cpp, AutoInputGain.cpp, GainComputer.cpp, KeyCalibration.cpp, BandGains.cpp and
// Saturation.cpp.
TarnwickDSP::StereoSample TarnwickDSP::processInternalOversampled (double inL, double inR, double keyL, double keyR,
                                                                   bool useExternalKey)
{
    return withModel (styleIndex, [&] (auto model)
                      { return processCore<decltype (model)::value> (inL, inR, keyL, keyR, useExternalKey); });
}

template <int Model>
TarnwickDSP::StereoSample TarnwickDSP::processCore (double inL, double inR, double keyL, double keyR,
                                                    bool useExternalKey)
{
    auto& sample = coreSamples[static_cast<size_t> (Model)];
    sample.externalKey = useExternalKey;

    // Delay, key routing and side-chain filter.
    writeCoreRings (inL, inR, keyL, keyR);
    refreshCoreContext (useExternalKey);
    readDelayedAudio (sample);
    routeKey (sample, keyL, keyR);
    applySideChainFilter (sample);
    updateExternalKeyGain (useExternalKey);

    // Detector peak and the model statistics that steer the automatic gain.
    formDetectorPeak (sample);
    updateModelStatistics<Model> (sample);

    // Key bands and the three models' detectors.
    splitKeyBands (sample);
    detectModel1 (sample);
    detectModel0 (sample);
    detectModel2 (sample);
    decayIdleModels();
    sample.keyPeakDb = useExternalKey ? coremath::decibels (sample.keyPeak) : -96.0;

    // Gain computer, external-key calibration, band gains and the final gain.
    computeGain<Model> (sample);
    updateAutoExternalKeyCalibration (sample.measuredLevelDb, sample.keyPeak, sample.gainReductionDb, useExternalKey);
    advanceTimeRecomputeCounter (sample);
    applyBandGainsAndGrooveHold<Model> (sample);

    // Saturation, colour and output clip.
    const auto output = applySaturationAndColour<Model> (sample);
    advanceCoreRing();
    return output;
}
