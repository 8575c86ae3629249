#pragma once

#include <array>

// The external key's level follower, fed by the key calibration: the meters and the telemetry show
// it, and while it still moves the block driver runs the native path one host sample at a time. It
// decays after the key goes, past the calibration's restarts, and restarts with the telemetry.
struct KeyLevelState
{
    double keyLevelEnv = 0.0;

    void reset() noexcept { *this = KeyLevelState {}; }

    // Every value the stability guard tests.
    std::array<double, 1> values() const noexcept { return { keyLevelEnv }; }
};
