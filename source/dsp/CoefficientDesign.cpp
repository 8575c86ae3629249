#include "dsp/TarnwickDSP.h"

#include <cmath>

void TarnwickDSP::updateRateDependentCoeffs()
{
    updateLatency();
}

void TarnwickDSP::updateLatency()
{
    const auto* oversampler = oversamplingFactor == 4   ? oversampler4x.get()
                              : oversamplingFactor == 2 ? oversampler2x.get()
                                                        : nullptr;
    const double oversamplerLatency = oversampler != nullptr ? oversampler->getLatencyInSamples() : 0.0;

    if (lookAheadEnabled)
    {
        latencySamples = static_cast<int> (std::lround (0.0093 * sampleRate));
        coreDelaySamples = static_cast<int> (
            std::lround (std::max (oversamplingFactor, 1) * std::max (latencySamples - oversamplerLatency, 0.0)));
    }
    else
    {
        latencySamples = static_cast<int> (std::ceil (oversamplerLatency));
        coreDelaySamples = 0;
    }
    lookAheadDelaySamples = std::clamp (latencySamples, 0, 4095);
}
