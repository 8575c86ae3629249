#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

// A drum loop: a decaying low sine on every beat, a noise burst on the off-beat and quiet hats.
class DrumLoop
{
public:
    explicit DrumLoop (double sampleRate) : rate (sampleRate) {}

    float next()
    {
        const auto t = (double)sample++ / rate;
        const auto beat = std::fmod (t, 0.5);
        const auto offBeat = std::fmod (t + 0.25, 0.5);
        const auto kick = std::exp (-beat / 0.09) * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * beat);
        const auto snare = std::exp (-offBeat / 0.06) * (random.nextDouble() * 2.0 - 1.0);
        const auto hat = std::exp (-std::fmod (t, 0.125) / 0.01) * (random.nextDouble() * 2.0 - 1.0);
        return (float)(0.9 * kick + 0.35 * snare + 0.12 * hat);
    }

private:
    double rate;
    std::int64_t sample = 0;
    juce::Random random { 7 };
};
