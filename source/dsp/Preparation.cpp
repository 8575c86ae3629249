#include "dsp/TarnwickDSP.h"

#include <cmath>

namespace
{
std::unique_ptr<juce::dsp::Oversampling<double>> makeOversampler (int stages, int maximumBlock)
{
    auto oversampler = std::make_unique<juce::dsp::Oversampling<double>> (
        4, static_cast<size_t> (stages), juce::dsp::Oversampling<double>::filterHalfBandPolyphaseIIR, true, true);
    oversampler->initProcessing (static_cast<size_t> (maximumBlock));
    oversampler->reset();
    return oversampler;
}
} // namespace

int TarnwickDSP::oversamplingFactorForRate (double rate)
{
    return rate <= 50000.0 ? 4 : rate <= 100000.0 ? 2 : 1;
}

void TarnwickDSP::prepare (double newSampleRate, int maximumBlockSize, bool)
{
    sampleRate = newSampleRate > 1000.0 ? newSampleRate : 44100.0;
    maxBlockSize = std::max (maximumBlockSize, 8192);
    meterSamplesPerFrame = std::max (1, static_cast<int> (std::lround (sampleRate / 30.0)));

    oversampleBuffer.setSize (4, maxBlockSize, false, false, true);
    frameScratch.setSize (14, maxBlockSize, false, false, true);
    oversampleBuffer.clear();
    frameScratch.clear();

    oversampler2x = makeOversampler (1, maxBlockSize);
    oversampler4x = makeOversampler (2, maxBlockSize);

    oversamplingFactor = oversamplingFactorForRate (sampleRate);
    msPerInternalSample = 1000.0 / (oversamplingFactor * sampleRate);

    updateRateDependentCoeffs();
    fadeInStep = 1.0 / (0.005 * sampleRate);
    reset();
}
