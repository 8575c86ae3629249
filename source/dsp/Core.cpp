#include "dsp/CoreMath.h"
#include "dsp/TarnwickDSP.h"

// The compressor core. Each line is one stage; the stages live in Detector.cpp, AutoInputGain.cpp,
// GainComputer.cpp, KeyCalibration.cpp, BandGains.cpp, and for the colour stage Saturation.cpp and
// one file per model (Model0Colour.cpp, Model1Colour.cpp, Model2Colour.cpp). One internal sample runs
// the feedback chain, whose final gain the next sample's chain reads, then the colour stage, whose
// results nothing in the chain reads back; the block driver therefore runs the chain over a stretch
// of samples first and the colour stage over the same stretch after it.
TarnwickDSP::StereoSample TarnwickDSP::processInternalOversampled (double inL, double inR, double keyL, double keyR,
                                                                   bool useExternalKey)
{
    ColourInput colour;
    runFeedbackChain (inL, inR, keyL, keyR, useExternalKey, colour);
    return applyColour (colour);
}

TarnwickDSP::StereoSample TarnwickDSP::applyColour (const ColourInput& colour)
{
    PairedOversampler::Frame wet;
    PairedOversampler::Frame removed;
    runColourStretch (&colour, 1, &wet, &removed);
    return { wet.left, wet.right };
}

void TarnwickDSP::runFeedbackChain (double inL, double inR, double keyL, double keyR, bool useExternalKey,
                                    ColourInput& colour)
{
    withModel (styleIndex, [&] (auto model)
               { feedbackChain<decltype (model)::value> (inL, inR, keyL, keyR, useExternalKey, colour); });
}

template <int Model>
void TarnwickDSP::feedbackChain (double inL, double inR, double keyL, double keyR, bool useExternalKey,
                                 ColourInput& colour)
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

    // What the saturation, colour and output clip will read.
    recordColourInput (sample, colour);
    advanceCoreRing();
}

void TarnwickDSP::runColourStretch (const ColourInput* inputs, int count, PairedOversampler::Frame* wet,
                                    PairedOversampler::Frame* removed)
{
    if (count < 1)
        return;
    withModel (styleIndex,
               [&] (auto model)
               {
                   if (count == 1)
                       applyColourStretch<decltype (model)::value, 1> (inputs, count, wet, removed);
                   else
                       applyColourStretch<decltype (model)::value, maxColourStretch> (inputs, count, wet, removed);
               });
    deltaL = removed[count - 1].left;
    deltaR = removed[count - 1].right;
}

template <int Model, int Capacity>
void TarnwickDSP::applyColourStretch (const ColourInput* inputs, int count, PairedOversampler::Frame* wet,
                                      PairedOversampler::Frame* removed)
{
    if constexpr (Model == 0)
        applyModel0ColourStretch<Capacity> (inputs, count, wet, removed);
    else if constexpr (Model == 1)
        applyModel1ColourStretch<Capacity> (inputs, count, wet, removed);
    else
        applyModel2ColourStretch<Capacity> (inputs, count, wet, removed);
}
