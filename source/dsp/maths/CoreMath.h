#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// Small numeric helpers shared by the core's stages.
namespace coremath
{
// 20 / ln 10: the natural logarithm is markedly cheaper than log10 in the per-sample path.
constexpr double decibelsPerNeper = 8.6858896380650365530;

// Level in dB with silence floored at -160 dB.
inline double decibels (double x) noexcept
{
    return decibelsPerNeper * std::log (std::max (x, 1.0e-8));
}

// dB(a) - dB(b) with one logarithm.
inline double decibelRatio (double a, double b) noexcept
{
    return decibelsPerNeper * std::log (std::max (a, 1.0e-8) / std::max (b, 1.0e-8));
}

// dB of the square root of a mean square, without taking the root; -160 dB at the default floor.
inline double meanSquareDecibels (double meanSquare, double floorMeanSquare = 1.0e-16) noexcept
{
    return 0.5 * decibelsPerNeper * std::log (std::max (meanSquare, floorMeanSquare));
}

// The same for the programme loudness followers, which floor at -120 dB.
inline double loudnessDecibels (double meanSquare) noexcept
{
    return meanSquareDecibels (meanSquare, 1.0e-12);
}

inline double gainFromDecibels (double db) noexcept
{
    return db == 0.0 ? 1.0 : std::exp (db / decibelsPerNeper);
}

// The same conversion rounded as the trims, the learnt state and the level match have always
// taken it, so their gains keep their last bits.
inline double decibelsToGain (double db) noexcept
{
    return std::exp (db * std::log (10.0) / 20.0);
}

// tanh through one exponential, within a few 1e-16 of std::tanh; the library's tanh goes through
// expm1, which costs markedly more, and the colour stages call it several times per sample.
inline double tanhViaExp (double x) noexcept
{
    const double e = std::exp (-2.0 * std::abs (x));
    return std::copysign ((1.0 - e) / (1.0 + e), x);
}

// A selection value rounded to the nearest index in 0..maximum. The clamped value plus a half is
// positive, where truncation is the floor.
inline int roundedIndex (double value, double maximum) noexcept
{
    return static_cast<int> (std::clamp (value, 0.0, maximum) + 0.5);
}

inline double smoothstep (double x) noexcept
{
    const double t = std::clamp (x, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

inline void follow (double& state, double target, double coeff) noexcept
{
    state += (target - state) * coeff;
}

// Rising and falling coefficients chosen by the direction of the move.
inline void follow (double& state, double target, double risingCoeff, double fallingCoeff) noexcept
{
    state += (target - state) * (target > state ? risingCoeff : fallingCoeff);
}

inline double peakOf (double left, double right) noexcept
{
    return std::max (std::abs (left), std::abs (right));
}

// c(t) = 1 - exp(-msPerSample / t) for a time in milliseconds, recomputed only when the time or
// the rate changes: many times sit on a clamp or a constant for long stretches.
struct TimeCoeffMemo
{
    double milliseconds = std::numeric_limits<double>::quiet_NaN();
    double msPerSample = std::numeric_limits<double>::quiet_NaN();
    double coeff = 0.0;

    double operator() (double timeMs, double perSampleMs) noexcept
    {
        if (timeMs != milliseconds || perSampleMs != msPerSample)
        {
            milliseconds = timeMs;
            msPerSample = perSampleMs;
            coeff = 1.0 - std::exp (-perSampleMs / timeMs);
        }
        return coeff;
    }
};
} // namespace coremath
