#pragma once

#include "dsp/maths/FilterDesign.h"

#include <cmath>
#include <complex>

// Frequency-domain view of a second-order section, for checking designs by what they do.
namespace FilterResponse
{
inline BiquadCoefficients current (const Biquad& filter)
{
    return { filter.b0, filter.b1, filter.b2, filter.a1, filter.a2 };
}

inline BiquadCoefficients target (const Biquad& filter)
{
    return { filter.targetB0, filter.targetB1, filter.targetB2, filter.targetA1, filter.targetA2 };
}

// H(e^jw) at a frequency in Hz for a section running at the given rate.
inline std::complex<double> at (const BiquadCoefficients& c, double frequency, double rate)
{
    const double w = 2.0 * M_PI * frequency / rate;
    const std::complex<double> zInverse = std::polar (1.0, -w);
    return (c.b0 + c.b1 * zInverse + c.b2 * zInverse * zInverse) / (1.0 + c.a1 * zInverse + c.a2 * zInverse * zInverse);
}

inline double magnitudeDb (const BiquadCoefficients& c, double frequency, double rate)
{
    return 20.0 * std::log10 (std::abs (at (c, frequency, rate)));
}

// Both poles of 1 + a1 z^-1 + a2 z^-2 inside the unit circle (the stability triangle).
inline bool isStable (const BiquadCoefficients& c)
{
    return std::isfinite (c.a1) && std::isfinite (c.a2) && std::abs (c.a2) < 1.0 && std::abs (c.a1) < 1.0 + c.a2;
}
} // namespace FilterResponse
