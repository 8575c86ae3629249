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

inline Pair store (__m128d lanes) noexcept
{
    Pair result;
    _mm_storel_pd (&result.first, lanes);
    _mm_storeh_pd (&result.second, lanes);
    return result;
}

// e^x for x <= 0 down to the smallest normal result; below it gives 0, and NaN stays NaN.
inline __m128d expOfNonPositive (__m128d x) noexcept
{
    const __m128d log2e = _mm_set1_pd (1.4426950408889634074);
    const __m128d ln2High = _mm_set1_pd (0x1.62e42fefa3800p-1); // k ln2High is exact for |k| < 2^11
    const __m128d ln2Low = _mm_set1_pd (0x1.ef35793c7673p-45);
    const __m128d roundingShift = _mm_set1_pd (0x1.8p52);
    const __m128d lowest = _mm_set1_pd (-708.0);

    const __m128d underflows = _mm_cmplt_pd (x, lowest);
    // maxpd returns its second operand when either is NaN, so NaN passes through.
    const __m128d v = _mm_max_pd (lowest, x);

    // x = k ln2 + r with k rounded to nearest and |r| <= ln2 / 2.
    const __m128d shifted = _mm_add_pd (_mm_mul_pd (v, log2e), roundingShift);
    const __m128d k = _mm_sub_pd (shifted, roundingShift);
    const __m128i kBits = _mm_sub_epi64 (_mm_castpd_si128 (shifted), _mm_castpd_si128 (roundingShift));
    const __m128d r = _mm_sub_pd (_mm_sub_pd (v, _mm_mul_pd (k, ln2High)), _mm_mul_pd (k, ln2Low));

    // e^r = 1 + r + r^2 q(r), q the Taylor series through r^11 / 13!, in Estrin's scheme.
    const auto linear = [r] (double c0, double c1)
    { return _mm_add_pd (_mm_set1_pd (c0), _mm_mul_pd (r, _mm_set1_pd (c1))); };
    const __m128d r2 = _mm_mul_pd (r, r);
    const __m128d r4 = _mm_mul_pd (r2, r2);
    const __m128d r8 = _mm_mul_pd (r4, r4);
    const __m128d q0 = _mm_add_pd (linear (1.0 / 2.0, 1.0 / 6.0), _mm_mul_pd (r2, linear (1.0 / 24.0, 1.0 / 120.0)));
    const __m128d q1 =
        _mm_add_pd (linear (1.0 / 720.0, 1.0 / 5040.0), _mm_mul_pd (r2, linear (1.0 / 40320.0, 1.0 / 362880.0)));
    const __m128d q2 = _mm_add_pd (linear (1.0 / 3628800.0, 1.0 / 39916800.0),
                                   _mm_mul_pd (r2, linear (1.0 / 479001600.0, 1.0 / 6227020800.0)));
    const __m128d q = _mm_add_pd (_mm_add_pd (q0, _mm_mul_pd (r4, q1)), _mm_mul_pd (r8, q2));
    const __m128d p = _mm_add_pd (_mm_set1_pd (1.0), _mm_add_pd (r, _mm_mul_pd (r2, q)));

    // 2^k from its exponent bits; k >= -1022 after the clamp.
    const __m128i exponent = _mm_slli_epi64 (_mm_add_epi64 (kBits, _mm_set1_epi64x (1023)), 52);
    return _mm_andnot_pd (underflows, _mm_mul_pd (p, _mm_castsi128_pd (exponent)));
}

// Natural logarithm of positive normal numbers; NaN stays NaN.
inline __m128d logOfPositive (__m128d x) noexcept
{
    const __m128i bits = _mm_castpd_si128 (x);

    // x = 2^e m with m in [sqrt(1/2), sqrt(2)).
    __m128d m = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000fffffffffffffLL)),
                                                _mm_set1_epi64x (0x3ff0000000000000LL)));
    const __m128i biasedExponent = _mm_srli_epi64 (bits, 52);
    const __m128d e0 = _mm_cvtepi32_pd (_mm_shuffle_epi32 (biasedExponent, _MM_SHUFFLE (2, 0, 2, 0)));
    const __m128d high = _mm_cmpgt_pd (m, _mm_set1_pd (1.4142135623730951));
    m = _mm_sub_pd (m, _mm_and_pd (high, _mm_mul_pd (m, _mm_set1_pd (0.5))));
    const __m128d e = _mm_add_pd (_mm_sub_pd (e0, _mm_set1_pd (1023.0)), _mm_and_pd (high, _mm_set1_pd (1.0)));

    // log(1 + f) = f - f^2/2 + s (f^2/2 + R(s^2)) with s = f / (2 + f) and R the classic minimax fit.
    const __m128d f = _mm_sub_pd (m, _mm_set1_pd (1.0));
    const __m128d s = _mm_div_pd (f, _mm_add_pd (_mm_set1_pd (2.0), f));
    const __m128d z = _mm_mul_pd (s, s);
    const __m128d w = _mm_mul_pd (z, z);
    const auto step = [w] (__m128d acc, double c) { return _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (w, acc)); };
    const __m128d t1 = _mm_mul_pd (
        w, step (step (_mm_set1_pd (1.531383769920937332e-01), 2.222219843214978396e-01), 3.999999999940941908e-01));
    const __m128d t2 = _mm_mul_pd (
        z,
        step (step (step (_mm_set1_pd (1.479819860511658591e-01), 1.818357216161805012e-01), 2.857142874366239149e-01),
              6.666666666666735130e-01));
    const __m128d halfSquare = _mm_mul_pd (_mm_set1_pd (0.5), _mm_mul_pd (f, f));
    const __m128d inner = _mm_add_pd (_mm_mul_pd (s, _mm_add_pd (halfSquare, _mm_add_pd (t2, t1))),
                                      _mm_mul_pd (e, _mm_set1_pd (1.90821492927058770002e-10)));
    const __m128d result = _mm_sub_pd (_mm_mul_pd (e, _mm_set1_pd (6.93147180369123816490e-01)),
                                       _mm_sub_pd (_mm_sub_pd (halfSquare, inner), f));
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
    const __m128d floored = _mm_max_pd (_mm_set1_pd (1.0e-8), _mm_set_pd (second, first));
    return store (_mm_mul_pd (_mm_set1_pd (coremath::decibelsPerNeper), logOfPositive (floored)));
}

// tanh(x) = sign(x) (1 - e^-2|x|) / (1 + e^-2|x|), as coremath::tanhViaExp.
inline Pair tanh (double first, double second) noexcept
{
    const __m128d x = _mm_set_pd (second, first);
    const __m128d signBit = _mm_set1_pd (-0.0);
    const __m128d e = expOfNonPositive (_mm_mul_pd (_mm_set1_pd (-2.0), _mm_andnot_pd (signBit, x)));
    const __m128d one = _mm_set1_pd (1.0);
    return store (_mm_or_pd (_mm_div_pd (_mm_sub_pd (one, e), _mm_add_pd (one, e)), _mm_and_pd (signBit, x)));
}
} // namespace paired
