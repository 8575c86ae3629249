#pragma once

// The stability guard's own state: the clock of its periodic state check, and the largest trimmed
// input of the current and the previous check period, which the runaway test scales with.
struct StabilityGuardState
{
    int unsafeCheckCounter = 0;
    double runawayInputPeak = 0.0;
    double previousRunawayInputPeak = 0.0;

    // A new clock and no input seen.
    void reset() noexcept { *this = StabilityGuardState {}; }
};
