#pragma once

#include <juce_core/juce_core.h>

// Whether the pixel loops may use SSE2, which every x86-64 processor has and a 32-bit x86 build may
// ask for. Each such loop has a plain one beside it that gives the same pixels.
#if JUCE_INTEL && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define TARNWICK_SSE2 1
#include <emmintrin.h>
#else
#define TARNWICK_SSE2 0
#endif
