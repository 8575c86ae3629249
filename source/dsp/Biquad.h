#pragma once

#include <algorithm>
#include <limits>

// One second-order section in direct form II (not transposed). Filters redesigned in place use only
// the current coefficients; the output-stage EQ writes its designs into the targets and glides there.
struct Biquad
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double targetB0 = 1.0;
    double targetB1 = 0.0;
    double targetB2 = 0.0;
    double targetA1 = 0.0;
    double targetA2 = 0.0;
    double state1 = 0.0;
    double state2 = 0.0;
    // The glide with which the last step left all five coefficients as they were, NaN until one has.
    // Every later step with that glide and the same targets starts from the same values, so it too
    // changes nothing; whatever writes coefficients or targets sets this back to NaN.
    double settledGlide = std::numeric_limits<double>::quiet_NaN();

    double process (double x) noexcept
    {
        const double w = x - a1 * state1 - a2 * state2;
        const double y = b0 * w + b1 * state1 + b2 * state2;
        state2 = state1;
        state1 = w;
        return y;
    }

    // Moves the current coefficients a step toward the targets, then filters with the moved ones.
    double processGliding (double x, double glide) noexcept
    {
        if (! (glide == settledGlide))
            glideStep (glide);
        return process (x);
    }

    void glideStep (double glide) noexcept
    {
        const double g = std::clamp (glide, 1.0e-5, 1.0);
        const double previousB0 = b0;
        const double previousB1 = b1;
        const double previousB2 = b2;
        const double previousA1 = a1;
        const double previousA2 = a2;
        b0 += (targetB0 - b0) * g;
        b1 += (targetB1 - b1) * g;
        b2 += (targetB2 - b2) * g;
        a1 += (targetA1 - a1) * g;
        a2 += (targetA2 - a2) * g;
        if (b0 == previousB0 && b1 == previousB1 && b2 == previousB2 && a1 == previousA1 && a2 == previousA2)
            settledGlide = glide;
    }

    void clearState() noexcept
    {
        state1 = 0.0;
        state2 = 0.0;
    }
};
