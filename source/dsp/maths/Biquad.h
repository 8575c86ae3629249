#pragma once

#include "dsp/maths/TwoLanes.h"

#include <algorithm>
#include <cstddef>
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

    // Each coefficient moves by (target - current) g, two at a time in two lanes: the same operations
    // on each, so the same bits as one at a time.
    void glideStep (double glide) noexcept
    {
        const double g = std::clamp (glide, 1.0e-5, 1.0);
        const TwoLanes step (g);
        const TwoLanes previousB = TwoLanes::loadUnaligned (&b0);
        const TwoLanes previousMixed = TwoLanes::loadUnaligned (&b2);
        const TwoLanes movedB = previousB + (TwoLanes::loadUnaligned (&targetB0) - previousB) * step;
        const TwoLanes movedMixed = previousMixed + (TwoLanes::loadUnaligned (&targetB2) - previousMixed) * step;
        movedB.storeUnaligned (&b0);
        movedMixed.storeUnaligned (&b2);
        const double previousA2 = a2;
        a2 += (targetA2 - a2) * g;
        if (((movedB == previousB) & (movedMixed == previousMixed)).all() && a2 == previousA2)
            settledGlide = glide;
    }

    void clearState() noexcept
    {
        state1 = 0.0;
        state2 = 0.0;
    }
};

// The glide step loads and stores the coefficients and their targets two at a time.
static_assert (offsetof (Biquad, b1) == offsetof (Biquad, b0) + sizeof (double) &&
               offsetof (Biquad, a1) == offsetof (Biquad, b2) + sizeof (double) &&
               offsetof (Biquad, targetB1) == offsetof (Biquad, targetB0) + sizeof (double) &&
               offsetof (Biquad, targetA1) == offsetof (Biquad, targetB2) + sizeof (double));
