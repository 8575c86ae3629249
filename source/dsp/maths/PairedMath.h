#pragma once

#include "dsp/maths/CoreMath.h"

#include "dsp/maths/TwoLanes.h"

// tanh and dB of value pairs in two lanes. The exponential and logarithm stay
// within one unit in the last place of the C library's; two library calls cost more, and each
// forces the live floating-point values around it out to memory.
namespace paired
{
struct Pair
{
    double first = 0.0;
    double second = 0.0;
};

// Constants with the same value in both lanes. Built by broadcasting a scalar, GCC makes each from a
// scalar load and an unpack at every use; read from this table, each is one memory operand.
struct alignas (16) Lanes
{
    double first;
    double second;
};

constexpr Lanes both (double x) noexcept
{
    return { x, x };
}

struct Constants
{
    Lanes one = both (1.0);
    Lanes two = both (2.0);
    Lanes half = both (0.5);
    Lanes minusTwo = both (-2.0);
    Lanes log2e = both (1.4426950408889634074);
    Lanes ln2High = both (0x1.62e42fefa3800p-1); // k ln2High is exact for |k| < 2^11
    Lanes ln2Low = both (0x1.ef35793c7673p-45);
    Lanes roundingShift = both (0x1.8p52);
    Lanes lowestExponent = both (-708.0);
    Lanes inverseFactorials[12] = { both (1.0 / 2.0),        both (1.0 / 6.0),         both (1.0 / 24.0),
                                    both (1.0 / 120.0),      both (1.0 / 720.0),       both (1.0 / 5040.0),
                                    both (1.0 / 40320.0),    both (1.0 / 362880.0),    both (1.0 / 3628800.0),
                                    both (1.0 / 39916800.0), both (1.0 / 479001600.0), both (1.0 / 6227020800.0) };
    Lanes sqrtTwo = both (1.4142135623730951);
    Lanes exponentBias = both (1023.0);
    Lanes logOdd[3] = { both (1.531383769920937332e-01), both (2.222219843214978396e-01),
                        both (3.999999999940941908e-01) };
    Lanes logEven[4] = { both (1.479819860511658591e-01), both (1.818357216161805012e-01),
                         both (2.857142874366239149e-01), both (6.666666666666735130e-01) };
    Lanes ln2LogLow = both (1.90821492927058770002e-10);
    Lanes ln2LogHigh = both (6.93147180369123816490e-01);
    Lanes silence = both (1.0e-8);
    Lanes decibelsPerNeper = both (coremath::decibelsPerNeper);
};

inline constexpr Constants constants {};

// The table, behind an empty asm the compiler cannot see through, so it keeps the loads. Other
// compilers read the table as it stands.
inline const Constants& table() noexcept
{
    const Constants* address = &constants;
#if defined(__GNUC__)
    asm("" : "+r"(address));
#endif
    return *address;
}

inline TwoLanes load (const Lanes& lanes) noexcept
{
    return TwoLanes::load (&lanes.first);
}

inline Pair store (TwoLanes lanes) noexcept
{
    return { lanes.first(), lanes.second() };
}

// e^x for x <= 0 down to the smallest normal result; below it gives 0, and NaN stays NaN.
inline TwoLanes expOfNonPositive (TwoLanes x) noexcept
{
    const auto& c = table();
    const TwoLanes roundingShift = load (c.roundingShift);
    const TwoLanes lowest = load (c.lowestExponent);

    const LaneMask underflows = x < lowest;
    // NaN passes through: max gives its second operand when either is NaN.
    const TwoLanes v = max (lowest, x);

    // x = k ln2 + r with k rounded to nearest and |r| <= ln2 / 2.
    const TwoLanes shifted = v * load (c.log2e) + roundingShift;
    const TwoLanes k = shifted - roundingShift;
    const TwoBitLanes kBits = shifted.bits() - roundingShift.bits();
    const TwoLanes r = (v - k * load (c.ln2High)) - k * load (c.ln2Low);

    // e^r = 1 + r + r^2 q(r), q the Taylor series through r^11 / 13!, in Estrin's scheme.
    const auto linear = [r, &c] (int n)
    { return load (c.inverseFactorials[n]) + r * load (c.inverseFactorials[n + 1]); };
    const TwoLanes r2 = r * r;
    const TwoLanes r4 = r2 * r2;
    const TwoLanes r8 = r4 * r4;
    const TwoLanes q0 = linear (0) + r2 * linear (2);
    const TwoLanes q1 = linear (4) + r2 * linear (6);
    const TwoLanes q2 = linear (8) + r2 * linear (10);
    const TwoLanes q = (q0 + r4 * q1) + r8 * q2;
    const TwoLanes p = load (c.one) + (r + r2 * q);

    // 2^k from its exponent bits; k >= -1022 after the clamp.
    const TwoLanes twoToK = TwoLanes::fromBits ((kBits + TwoBitLanes::both (1023)).shiftedLeft<52>());
    return select (underflows, TwoLanes(), p * twoToK);
}

// Natural logarithm of positive normal numbers; NaN gives the NaN with every bit set.
inline TwoLanes logOfPositive (TwoLanes x) noexcept
{
    const auto& c = table();
    const TwoBitLanes bits = x.bits();

    // x = 2^e m with m in [sqrt(1/2), sqrt(2)).
    TwoLanes m = TwoLanes::fromBits ((bits & TwoBitLanes::both (0x000fffffffffffffULL)) |
                                     TwoBitLanes::both (0x3ff0000000000000ULL));
    const TwoLanes e0 = TwoLanes::fromSmallIntegers (bits.shiftedRight<52>());
    const LaneMask high = m > load (c.sqrtTwo);
    m = m - select (high, m * load (c.half), TwoLanes());
    const TwoLanes e = (e0 - load (c.exponentBias)) + select (high, load (c.one), TwoLanes());

    // log(1 + f) = f - f^2/2 + s (f^2/2 + R(s^2)) with s = f / (2 + f) and R the classic minimax fit.
    const TwoLanes f = m - load (c.one);
    const TwoLanes s = f / (load (c.two) + f);
    const TwoLanes z = s * s;
    const TwoLanes w = z * z;
    const auto step = [w] (TwoLanes acc, const Lanes& next) { return load (next) + w * acc; };
    const TwoLanes t1 = w * step (step (load (c.logOdd[0]), c.logOdd[1]), c.logOdd[2]);
    const TwoLanes t2 = z * step (step (step (load (c.logEven[0]), c.logEven[1]), c.logEven[2]), c.logEven[3]);
    const TwoLanes halfSquare = load (c.half) * (f * f);
    const TwoLanes inner = s * (halfSquare + (t2 + t1)) + e * load (c.ln2LogLow);
    const TwoLanes result = e * load (c.ln2LogHigh) - ((halfSquare - inner) - f);
    return allBitsSetWhere (isNaN (x), result);
}

// e^first and e^second for exponents <= 0.
inline Pair exp (double first, double second) noexcept
{
    return store (expOfNonPositive (TwoLanes (first, second)));
}

// Natural logarithms of two positive normal numbers.
inline Pair log (double first, double second) noexcept
{
    return store (logOfPositive (TwoLanes (first, second)));
}

// Levels in dB with silence floored at -160 dB, as coremath::decibels.
inline TwoLanes decibels (TwoLanes levels) noexcept
{
    // max gives its second operand when either is NaN, as std::max does its first.
    const auto& c = table();
    const TwoLanes floored = max (load (c.silence), levels);
    return load (c.decibelsPerNeper) * logOfPositive (floored);
}

inline Pair decibels (double first, double second) noexcept
{
    return store (decibels (TwoLanes (first, second)));
}

// tanh(x) = sign(x) (1 - e^-2|x|) / (1 + e^-2|x|), as coremath::tanhViaExp.
inline TwoLanes tanh (TwoLanes x) noexcept
{
    const auto& c = table();
    const TwoLanes e = expOfNonPositive (load (c.minusTwo) * magnitude (x));
    const TwoLanes one = load (c.one);
    return withSignOf (x, (one - e) / (one + e));
}

inline Pair tanh (double first, double second) noexcept
{
    return store (tanh (TwoLanes (first, second)));
}
} // namespace paired
