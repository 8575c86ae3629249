#include "dsp/maths/CoreMath.h"
#include "dsp/maths/PairedMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
// The paired tanh stands in for two scalar ones in the colour stages: it must agree with them to
// rounding over the whole range the shapers see, and keep their answers at the edges.
TEST (PairedMath, TanhAgreesWithTheScalarOneToRounding)
{
    std::mt19937_64 random (3);
    std::uniform_real_distribution<double> wide (-25.0, 25.0);
    std::uniform_real_distribution<double> small (-1.0e-3, 1.0e-3);
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        const double a = wide (random);
        const double b = small (random);
        const auto t = paired::tanh (a, b);
        worst = std::max (
            { worst, std::abs (t.first - coremath::tanhViaExp (a)), std::abs (t.second - coremath::tanhViaExp (b)) });
    }
    EXPECT_LE (worst, 4.5e-16);
}

// The paired dB stands in for two scalar ones in the band gains: the same to rounding over the
// levels they see, the same -160 dB floor, and NaN kept.
TEST (PairedMath, DecibelsAgreeWithTheScalarOnes)
{
    std::mt19937_64 random (5);
    std::uniform_real_distribution<double> exponent (-19.0, 2.5);
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        const double a = std::pow (10.0, exponent (random));
        const double b = std::pow (10.0, exponent (random));
        const auto db = paired::decibels (a, b);
        worst = std::max (
            { worst, std::abs (db.first - coremath::decibels (a)), std::abs (db.second - coremath::decibels (b)) });
    }
    EXPECT_LE (worst, 3.0e-14);

    const auto floored = paired::decibels (0.0, -1.0);
    EXPECT_DOUBLE_EQ (floored.first, -160.0);
    EXPECT_DOUBLE_EQ (floored.second, -160.0);
    const auto nan = paired::decibels (1.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (nan.first, 0.0);
    EXPECT_TRUE (std::isnan (nan.second));
}

// The paired exponential stands in for the library's in the band gains and the colour stages: the
// same to rounding down to the deepest reductions, 0 below the smallest normal result, NaN kept.
TEST (PairedMath, ExpAgreesWithTheLibraryOneToRounding)
{
    std::mt19937_64 random (7);
    std::uniform_real_distribution<double> exponents (-40.0, 0.0);
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        const double a = exponents (random);
        const double b = 1.0e-3 * exponents (random);
        const auto e = paired::exp (a, b);
        worst = std::max ({ worst, std::abs (e.first - std::exp (a)) / std::exp (a),
                            std::abs (e.second - std::exp (b)) / std::exp (b) });
    }
    EXPECT_LE (worst, 2.3e-16);

    const auto edges = paired::exp (-0.0, -800.0);
    EXPECT_EQ (edges.first, 1.0);
    EXPECT_EQ (edges.second, 0.0);
    EXPECT_TRUE (std::isnan (paired::exp (std::numeric_limits<double>::quiet_NaN(), 0.0).first));
}

TEST (PairedMath, TanhKeepsSignsLimitsAndNaN)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto zeros = paired::tanh (0.0, -0.0);
    EXPECT_EQ (zeros.first, 0.0);
    EXPECT_FALSE (std::signbit (zeros.first));
    EXPECT_TRUE (std::signbit (zeros.second));

    const auto limits = paired::tanh (inf, -800.0);
    EXPECT_EQ (limits.first, 1.0);
    EXPECT_EQ (limits.second, -1.0);

    const auto nan = paired::tanh (std::numeric_limits<double>::quiet_NaN(), 0.5);
    EXPECT_TRUE (std::isnan (nan.first));
    EXPECT_DOUBLE_EQ (nan.second, std::tanh (0.5));
}
} // namespace
