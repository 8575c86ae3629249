#pragma once

#include "dsp/CoreMath.h"

#include <emmintrin.h>

// tanh and dB of value pairs in the two lanes of SSE2 registers. The exponential and logarithm stay
// within one unit in the last place of the C library's; two library calls cost more, and each
// forces the live floating-point values around it out to memory.
namespace paired
{
struct Pair
{
    double first = 0.0;
    double second = 0.0;
};

// Constants with the same value in both lanes. Built with _mm_set1_pd, GCC makes each from a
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
    Lanes signBit = both (-0.0);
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

// The table, behind an empty asm the compiler cannot see through, so it keeps the loads.
inline const Constants& table() noexcept
{
    const Constants* address = &constants;
    asm("" : "+r"(address));
    return *address;
}

inline __m128d load (const Lanes& lanes) noexcept
{
    return _mm_load_pd (&lanes.first);
}

inline Pair store (__m128d lanes) noexcept
{
    Pair result;
    _mm_storel_pd (&result.first, lanes);
    _mm_storeh_pd (&result.second, lanes);
    return result;
}

// |x| in each lane.
inline __m128d magnitude (__m128d x) noexcept
{
    return _mm_andnot_pd (load (table().signBit), x);
}

// `ifSet` in the lanes where `mask` is set, `ifClear` in the others.
inline __m128d select (__m128d mask, __m128d ifSet, __m128d ifClear) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, ifSet), _mm_andnot_pd (mask, ifClear));
}

// e^x for x <= 0 down to the smallest normal result; below it gives 0, and NaN stays NaN.
inline __m128d expOfNonPositive (__m128d x) noexcept
{
    const auto& c = table();
    const __m128d roundingShift = load (c.roundingShift);
    const __m128d lowest = load (c.lowestExponent);

    const __m128d underflows = _mm_cmplt_pd (x, lowest);
    // maxpd returns its second operand when either is NaN, so NaN passes through.
    const __m128d v = _mm_max_pd (lowest, x);

    // x = k ln2 + r with k rounded to nearest and |r| <= ln2 / 2.
    const __m128d shifted = _mm_add_pd (_mm_mul_pd (v, load (c.log2e)), roundingShift);
    const __m128d k = _mm_sub_pd (shifted, roundingShift);
    const __m128i kBits = _mm_sub_epi64 (_mm_castpd_si128 (shifted), _mm_castpd_si128 (roundingShift));
    const __m128d r = _mm_sub_pd (_mm_sub_pd (v, _mm_mul_pd (k, load (c.ln2High))), _mm_mul_pd (k, load (c.ln2Low)));

    // e^r = 1 + r + r^2 q(r), q the Taylor series through r^11 / 13!, in Estrin's scheme.
    const auto linear = [r, &c] (int n)
    { return _mm_add_pd (load (c.inverseFactorials[n]), _mm_mul_pd (r, load (c.inverseFactorials[n + 1]))); };
    const __m128d r2 = _mm_mul_pd (r, r);
    const __m128d r4 = _mm_mul_pd (r2, r2);
    const __m128d r8 = _mm_mul_pd (r4, r4);
    const __m128d q0 = _mm_add_pd (linear (0), _mm_mul_pd (r2, linear (2)));
    const __m128d q1 = _mm_add_pd (linear (4), _mm_mul_pd (r2, linear (6)));
    const __m128d q2 = _mm_add_pd (linear (8), _mm_mul_pd (r2, linear (10)));
    const __m128d q = _mm_add_pd (_mm_add_pd (q0, _mm_mul_pd (r4, q1)), _mm_mul_pd (r8, q2));
    const __m128d p = _mm_add_pd (load (c.one), _mm_add_pd (r, _mm_mul_pd (r2, q)));

    // 2^k from its exponent bits; k >= -1022 after the clamp.
    const __m128i exponent = _mm_slli_epi64 (_mm_add_epi64 (kBits, _mm_set1_epi64x (1023)), 52);
    return _mm_andnot_pd (underflows, _mm_mul_pd (p, _mm_castsi128_pd (exponent)));
}

// Natural logarithm of positive normal numbers; NaN stays NaN.
inline __m128d logOfPositive (__m128d x) noexcept
{
    const auto& c = table();
    const __m128i bits = _mm_castpd_si128 (x);

    // x = 2^e m with m in [sqrt(1/2), sqrt(2)).
    __m128d m = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000fffffffffffffLL)),
                                                _mm_set1_epi64x (0x3ff0000000000000LL)));
    const __m128i biasedExponent = _mm_srli_epi64 (bits, 52);
    const __m128d e0 = _mm_cvtepi32_pd (_mm_shuffle_epi32 (biasedExponent, _MM_SHUFFLE (2, 0, 2, 0)));
    const __m128d high = _mm_cmpgt_pd (m, load (c.sqrtTwo));
    m = _mm_sub_pd (m, _mm_and_pd (high, _mm_mul_pd (m, load (c.half))));
    const __m128d e = _mm_add_pd (_mm_sub_pd (e0, load (c.exponentBias)), _mm_and_pd (high, load (c.one)));

    // log(1 + f) = f - f^2/2 + s (f^2/2 + R(s^2)) with s = f / (2 + f) and R the classic minimax fit.
    const __m128d f = _mm_sub_pd (m, load (c.one));
    const __m128d s = _mm_div_pd (f, _mm_add_pd (load (c.two), f));
    const __m128d z = _mm_mul_pd (s, s);
    const __m128d w = _mm_mul_pd (z, z);
    const auto step = [w] (__m128d acc, const Lanes& next) { return _mm_add_pd (load (next), _mm_mul_pd (w, acc)); };
    const __m128d t1 = _mm_mul_pd (w, step (step (load (c.logOdd[0]), c.logOdd[1]), c.logOdd[2]));
    const __m128d t2 =
        _mm_mul_pd (z, step (step (step (load (c.logEven[0]), c.logEven[1]), c.logEven[2]), c.logEven[3]));
    const __m128d halfSquare = _mm_mul_pd (load (c.half), _mm_mul_pd (f, f));
    const __m128d inner =
        _mm_add_pd (_mm_mul_pd (s, _mm_add_pd (halfSquare, _mm_add_pd (t2, t1))), _mm_mul_pd (e, load (c.ln2LogLow)));
    const __m128d result =
        _mm_sub_pd (_mm_mul_pd (e, load (c.ln2LogHigh)), _mm_sub_pd (_mm_sub_pd (halfSquare, inner), f));
    return _mm_or_pd (result, _mm_cmpunord_pd (x, x));
}

// e^first and e^second for exponents <= 0.
inline Pair exp (double first, double second) noexcept
{
    return store (expOfNonPositive (_mm_set_pd (second, first)));
}

// Natural logarithms of two positive normal numbers.
inline Pair log (double first, double second) noexcept
{
    return store (logOfPositive (_mm_set_pd (second, first)));
}

// Levels in dB with silence floored at -160 dB, as coremath::decibels.
inline Pair decibels (double first, double second) noexcept
{
    // maxpd returns its second operand when either is NaN, as std::max does its first.
    const auto& c = table();
    const __m128d floored = _mm_max_pd (load (c.silence), _mm_set_pd (second, first));
    return store (_mm_mul_pd (load (c.decibelsPerNeper), logOfPositive (floored)));
}

// tanh(x) = sign(x) (1 - e^-2|x|) / (1 + e^-2|x|), as coremath::tanhViaExp.
inline Pair tanh (double first, double second) noexcept
{
    const auto& c = table();
    const __m128d x = _mm_set_pd (second, first);
    const __m128d signBit = load (c.signBit);
    const __m128d e = expOfNonPositive (_mm_mul_pd (load (c.minusTwo), _mm_andnot_pd (signBit, x)));
    const __m128d one = load (c.one);
    return store (_mm_or_pd (_mm_div_pd (_mm_sub_pd (one, e), _mm_add_pd (one, e)), _mm_and_pd (signBit, x)));
}
} // namespace paired
