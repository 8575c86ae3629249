#pragma once

#include <array>
#include <initializer_list>
#include <limits>

// One native sample in the look-ahead delay: the trimmed input, then the dry one, each pair stored at once.
struct alignas (16) DelayedInput
{
    double trimmedL = 0.0;
    double trimmedR = 0.0;
    double dryL = 0.0;
    double dryR = 0.0;
};

// The native-rate front end's own state: the fade-in after a reset, the delay that lines the dry
// and trimmed input up with the wet signal, the pacing of the output EQ's redesign, and the inputs
// and results of its last exp and tanh terms, so a steady tempo or drive costs none.
struct FrontEndState
{
    static constexpr int delayRingSize = 4096;

    double fadeInGain = 0.0;
    std::array<DelayedInput, delayRingSize> inputRing {};
    int lookAheadWriteIndex = 0;
    double eqLastCurvoAmount = -1.0;
    double eqLastPresenceIndex = -1.0;
    int eqUpdateCounter = 0;
    double releaseMemoBeatMs = std::numeric_limits<double>::quiet_NaN();
    double releaseMemoRate = std::numeric_limits<double>::quiet_NaN();
    std::array<double, 2> releaseMemoCoeffs {};
    double driveMemoArg = std::numeric_limits<double>::quiet_NaN();
    double driveMemoNorm = 0.0;

    // Silent delay, fade-in from zero, the EQ due for a redesign. The memories stay: they hold
    // exact results for their inputs.
    void reset() noexcept
    {
        fadeInGain = 0.0;
        inputRing.fill (DelayedInput {});
        lookAheadWriteIndex = 0;
        eqLastCurvoAmount = eqLastPresenceIndex = -1.0;
        eqUpdateCounter = 0;
    }
};
