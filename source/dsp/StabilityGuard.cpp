#include "dsp/EngineBiquads.h"
#include "dsp/maths/TwoLanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace
{
constexpr double unsafeMagnitude = 1.0e6;
constexpr double runawayOutput = 8.0;
constexpr int stateCheckInterval = 256;
const double firstUnsafeMagnitude = std::nextafter (unsafeMagnitude, std::numeric_limits<double>::infinity());

bool isUnsafe (double value)
{
    return ! (std::abs (value) <= unsafeMagnitude);
}

// Every value is looked at without an early exit: the check is then a plain run of compares,
// and almost always all of them pass.
template <typename Values>
bool anyUnsafe (const Values& values)
{
    bool unsafe = false;
    for (const double value : values)
        unsafe |= isUnsafe (value);
    return unsafe;
}

bool anyUnsafe (std::initializer_list<double> values)
{
    return anyUnsafe<std::initializer_list<double>> (values);
}

// How far a section's delay values can exceed its input: the sum of the magnitudes of the impulse
// response of 1/A(z), which is at most the product of 1 / (1 - |pole|). A low corner at a high rate
// legitimately holds values near (rate / 2 pi f)^2 times the signal. A section without stable poles
// has no such bound and is held to the plain limit.
double stateGainBound (double a1, double a2)
{
    const double discriminant = a1 * a1 - 4.0 * a2;
    double pole1 = 0.0;
    double pole2 = 0.0;
    if (discriminant < 0.0)
    {
        pole1 = pole2 = std::sqrt (a2);
    }
    else
    {
        const double root = std::sqrt (discriminant);
        pole1 = std::abs (-a1 + root) / 2.0;
        pole2 = std::abs (-a1 - root) / 2.0;
    }
    if (! (pole1 < 1.0 && pole2 < 1.0))
        return 1.0;
    return std::max (1.0 / ((1.0 - pole1) * (1.0 - pole2)), 1.0);
}

// The learnt table is the bulk of the state: its numbers are tested two at a time. A magnitude is
// safe when it lies below the first double above the limit; NaN never does.
bool anyEntryUnsafe (const std::array<MatchContextEntry, LevelMatchState::contextCount>& entries)
{
    const TwoLanes firstUnsafe (firstUnsafeMagnitude);
    LaneMask safe = TwoLanes() < firstUnsafe;
    for (const auto& e : entries)
        for (const TwoLanes numbers :
             { TwoLanes (e.dryFastMs, e.wetFastMs), TwoLanes (e.drySlowMs, e.wetSlowMs),
               TwoLanes (e.matchGainDb, e.matchTargetDb), TwoLanes (e.confidence, e.makeupAmount),
               TwoLanes (e.curvoEQAmount, e.grooveHoldAmount) })
            safe = safe & (magnitude (numbers) < firstUnsafe);
    return ! safe.all();
}
} // namespace

// The glide's settled marker is NaN by design and says nothing about the sound, so it is not checked.
bool TarnwickDSP::biquadStateIsUnsafe (const Biquad& filter)
{
    if (anyUnsafe ({ filter.b0, filter.b1, filter.b2, filter.a1, filter.a2, filter.targetB0, filter.targetB1,
                     filter.targetB2, filter.targetA1, filter.targetA2 }))
        return true;
    // The delay values may grow by the section's own gain over a signal that is itself safe.
    const double stateLimit = unsafeMagnitude * stateGainBound (filter.a1, filter.a2);
    return ! (std::abs (filter.state1) <= stateLimit && std::abs (filter.state2) <= stateLimit);
}

// Each lane is checked as the section it stands for; paired sections never glide, so their targets
// are at rest, as those of the separate sections were.
bool TarnwickDSP::biquadStateIsUnsafe (const BiquadPair& pair)
{
    return biquadStateIsUnsafe (pair.lane (0)) || biquadStateIsUnsafe (pair.lane (1));
}

bool TarnwickDSP::engineStateIsUnsafe() const
{
    if (anyEntryUnsafe (levelMatch.matchContextState))
        return true;

    // Each stage's own state, whole, in the order a sample meets them.
    if (anyUnsafe (paramSmoothers.values()) || anyUnsafe (detectorState.values()) ||
        anyUnsafe (modelStatistics.values()) || anyUnsafe (autoInputGain.values()) ||
        anyUnsafe (gainComputer.values()) || anyUnsafe (operatingPointLatch.values()) ||
        anyUnsafe (keyCalibration.values()) || anyUnsafe (keyLevel.values()) || anyUnsafe (finalGain.values()) ||
        anyUnsafe (grooveHold.values()) || anyUnsafe (colourState.values()) || anyUnsafe (outputStage.values()) ||
        anyUnsafe (levelMatch.values()))
        return true;

    if (! keyCalibration.countersInRange (keyCalWindowSamples, keyCalGiveUpWindows))
        return true;

    // The terms the parameters and the host's tempo drive.
    if (anyUnsafe ({ dcPole, driftPole, bypassStep, lastHostBpm, smoothedBpm, hostBpm, styleSelection, driveAmount }))
        return true;

    bool unsafeFilter = false;
    forEachBiquad (*this, [&unsafeFilter] (const auto& filter)
                   { unsafeFilter = unsafeFilter || biquadStateIsUnsafe (filter); });
    return unsafeFilter;
}

void TarnwickDSP::recoverFromUnsafeState()
{
    // A sane host tempo survives the reset so tempo-synced releases do not jump back to 120.
    const double tempo =
        std::isfinite (lastHostBpm) && lastHostBpm >= 60.0 && lastHostBpm <= 200.0 ? lastHostBpm : 120.0;
    reset();
    lastHostBpm = hostBpm = smoothedBpm = tempo;

    // The reset keeps designs and smoother values; if they are what went wrong, rebuild them from
    // the targets, or the guard would fire again at every check.
    if (engineStateIsUnsafe())
    {
        for (auto& smoother : paramSmoothers)
            if (! std::isfinite (smoother.current))
                smoother.current = smoother.target;
        paramSmoothers.atRest = false;
        rebuildFilterDesigns();
    }
    ++stabilityRecoveries;
}

int TarnwickDSP::samplesThroughStateCheck() const
{
    return std::max (stateCheckInterval - stabilityGuard.unsafeCheckCounter, 1);
}

void TarnwickDSP::runStabilityGuard (double& outL, double& outR, double inputL, double inputR)
{
    // Listen plays the removed signal unclipped, which follows the input: the output has run away
    // only when it far exceeds the input of this and the previous check period.
    auto& guard = stabilityGuard;
    guard.runawayInputPeak = std::max ({ guard.runawayInputPeak, std::abs (inputL), std::abs (inputR) });
    const double limit = runawayOutput * std::clamp (std::max (guard.runawayInputPeak, guard.previousRunawayInputPeak),
                                                     1.0, unsafeMagnitude);
    const bool runaway = ! (std::abs (outL) <= limit && std::abs (outR) <= limit);
    if (! runaway)
    {
        if (++guard.unsafeCheckCounter < stateCheckInterval)
            return;
        guard.unsafeCheckCounter = 0;
        guard.previousRunawayInputPeak = guard.runawayInputPeak;
        guard.runawayInputPeak = 0.0;
        if (! engineStateIsUnsafe())
            return;
    }

    recoverFromUnsafeState();
    outL = 0.0;
    outR = 0.0;
}
