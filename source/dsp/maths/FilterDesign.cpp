/*
 * Designs second-order sections from a frequency, a rate and a Q or slope, plus a gain in dB for
 * the peaking and shelf designs. Each design takes the cosine and sine of the angle, builds six
 * raw coefficients and divides them by a0, so a section filters with a0 at 1. The setters write a
 * design into a Biquad's current coefficients or its glide targets, or into one or both lanes of a
 * BiquadPair.
 */
#include "dsp/maths/FilterDesign.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

struct Angle
{
    double cosine;
    double sine;
};

// 1 kHz at 48 kHz gives w0 of about 0.1309 rad and a cosine of about 0.9914.
Angle angleOf (double frequency, double rate)
{
    const double w0 = twoPi * frequency / rate;
    return { std::cos (w0), std::sin (w0) };
}

// With a0 divided out, the filter needs only a1 and a2 in its feedback.
BiquadCoefficients normalised (double b0, double b1, double b2, double a0, double a1, double a2)
{
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

// The square root of the linear gain: +6 dB gives about 1.413.
double shelfAmplitude (double gainDb)
{
    return std::pow (10.0, gainDb / 40.0);
}

// A slope of 1 cancels the first term, leaving sine / √2.
double shelfAlpha (double sine, double amplitude, double slope)
{
    return sine / 2.0 * std::sqrt ((amplitude + 1.0 / amplitude) * (1.0 / slope - 1.0) + 2.0);
}
} // namespace

namespace FilterDesign
{
BiquadCoefficients lowPass (double frequency, double rate, double q)
{
    const auto [c, s] = angleOf (frequency, rate);
    // A q of about 0.7071 gives alpha close to sine / 1.414.
    const double alpha = s / (2.0 * q);
    return normalised ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

BiquadCoefficients highPass (double frequency, double rate, double q)
{
    const auto [c, s] = angleOf (frequency, rate);
    const double alpha = s / (2.0 * q);
    return normalised ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

BiquadCoefficients peaking (double frequency, double rate, double q, double gainDb)
{
    const auto [c, s] = angleOf (frequency, rate);
    const double alpha = s / (2.0 * q);
    // At 0 dB the amplitude is 1, so the numerator matches the denominator and the section is
    // flat.
    const double amplitude = shelfAmplitude (gainDb);
    return normalised (1.0 + alpha * amplitude, -2.0 * c, 1.0 - alpha * amplitude, 1.0 + alpha / amplitude, -2.0 * c,
                       1.0 - alpha / amplitude);
}

BiquadCoefficients lowShelf (double frequency, double rate, double slope, double gainDb)
{
    const auto [c, s] = angleOf (frequency, rate);
    const double a = shelfAmplitude (gainDb);
    // At 0 dB, a is 1 and each b matches its a, so the shelf passes the signal unchanged.
    const double twoRootAAlpha = 2.0 * std::sqrt (a) * shelfAlpha (s, a, slope);
    return normalised (a * ((a + 1.0) - (a - 1.0) * c + twoRootAAlpha), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                       a * ((a + 1.0) - (a - 1.0) * c - twoRootAAlpha), (a + 1.0) + (a - 1.0) * c + twoRootAAlpha,
                       -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - twoRootAAlpha);
}

BiquadCoefficients highShelf (double frequency, double rate, double slope, double gainDb)
{
    const auto [c, s] = angleOf (frequency, rate);
    const double a = shelfAmplitude (gainDb);
    const double twoRootAAlpha = 2.0 * std::sqrt (a) * shelfAlpha (s, a, slope);
    // This mirrors the low shelf with the signs of the (a - 1) c terms flipped.
    return normalised (a * ((a + 1.0) + (a - 1.0) * c + twoRootAAlpha), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                       a * ((a + 1.0) + (a - 1.0) * c - twoRootAAlpha), (a + 1.0) - (a - 1.0) * c + twoRootAAlpha,
                       2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - twoRootAAlpha);
}

void setCurrent (Biquad& filter, const BiquadCoefficients& design)
{
    filter.b0 = design.b0;
    filter.b1 = design.b1;
    filter.b2 = design.b2;
    filter.a1 = design.a1;
    filter.a2 = design.a2;
    // NaN equals nothing, so the next processGliding takes a glide step instead of skipping as
    // settled.
    filter.settledGlide = std::numeric_limits<double>::quiet_NaN();
}

void setTargets (Biquad& filter, const BiquadCoefficients& design)
{
    filter.targetB0 = design.b0;
    filter.targetB1 = design.b1;
    filter.targetB2 = design.b2;
    filter.targetA1 = design.a1;
    filter.targetA2 = design.a2;
    filter.settledGlide = std::numeric_limits<double>::quiet_NaN();
}

void setCurrent (BiquadPair& pair, std::size_t lane, const BiquadCoefficients& design)
{
    pair.b0[lane] = design.b0;
    pair.b1[lane] = design.b1;
    pair.b2[lane] = design.b2;
    pair.a1[lane] = design.a1;
    // Pairs never glide, so there are no targets or settled glide to reset, and the other lane
    // keeps its design.
    pair.a2[lane] = design.a2;
}

void setCurrent (BiquadPair& pair, const BiquadCoefficients& design)
{
    setCurrent (pair, 0, design);
    setCurrent (pair, 1, design);
}
} // namespace FilterDesign
