#pragma once

#include "dsp/maths/Biquad.h"
#include "dsp/maths/BiquadPair.h"

#include <cstddef>

// Feed-forward and feedback coefficients of one second-order section, already divided by a0.
struct BiquadCoefficients
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// Audio-EQ-cookbook designs. Frequencies in Hz at the given rate; shelves take the slope S.
namespace FilterDesign
{
BiquadCoefficients lowPass (double frequency, double rate, double q);
BiquadCoefficients highPass (double frequency, double rate, double q);
BiquadCoefficients peaking (double frequency, double rate, double q, double gainDb);
BiquadCoefficients lowShelf (double frequency, double rate, double slope, double gainDb);
BiquadCoefficients highShelf (double frequency, double rate, double slope, double gainDb);

// A design takes effect at the next sample...
void setCurrent (Biquad& filter, const BiquadCoefficients& design);
// ...or becomes the response the current coefficients glide toward.
void setTargets (Biquad& filter, const BiquadCoefficients& design);
// A design for one lane of a pair, or for both, taking effect at the next sample.
void setCurrent (BiquadPair& pair, std::size_t lane, const BiquadCoefficients& design);
void setCurrent (BiquadPair& pair, const BiquadCoefficients& design);
} // namespace FilterDesign
