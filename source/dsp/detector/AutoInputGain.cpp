#include "dsp/maths/CoreMath.h"
#include "dsp/maths/PairedMath.h"
#include "dsp/maths/TwoLanes.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

using coremath::follow;

namespace
{
// The followers' ranges: a peak up to +18 dBFS, a mean square up to its square.
constexpr double maxPeak = 8.0;
constexpr double maxMeanSquare = maxPeak * maxPeak;

// ((L + R) / 2)^2 + 0.64 ((L - R) / 2)^2 of two stereo pairs: the side counts a little less than the mid.
TwoLanes weightedMeanSquares (TwoLanes left, TwoLanes right)
{
    const TwoLanes mid = 0.5 * (left + right);
    const TwoLanes side = 0.5 * (left - right);
    return clamp (mid * mid + 0.64 * side * side, 0.0, maxMeanSquare);
}

// Below this peak envelope (-58 dBFS) the automatic gain holds still.
const double gatePeak = std::pow (10.0, -58.0 / 20.0);
} // namespace

double TarnwickDSP::computeModelAutoTrimTarget (int model, double levelDb, double grDb)
{
    static constexpr std::array<double, 3> targetInputDb { -16.0, -15.2, -16.4 };
    static constexpr std::array<double, 3> targetGrDb { 1.35, 2.8, 4.0 };

    if (levelDb < -62.0)
        return 0.0;
    const auto m = static_cast<size_t> (std::clamp (model, 0, 2));
    const double a = levelDb - targetInputDb[m];
    const double b = grDb - targetGrDb[m];

    if (m == 0)
    {
        const double levelTerm = a >= 0.0 ? std::clamp (0.115 * a, 0.0, 1.65) : std::clamp (0.16 * a, -2.7, 0.0);
        return std::clamp (levelTerm + std::clamp (0.54 * b, -0.95, 2.2), -4.5, 3.1);
    }
    const double levelTerm = a >= 0.0 ? std::clamp (0.075 * a, 0.0, 1.1) : std::clamp (0.215 * a, -4.25, 0.0);
    return std::clamp (levelTerm + std::clamp (0.28 * b, -1.45, 0.85), -8.0, 2.45);
}

void TarnwickDSP::updateAutoInputGain (double inL, double inR)
{
    static constexpr std::array<double, 3> gentleGrLow { 0.55, 1.5, 2.9 };
    static constexpr std::array<double, 3> gentleGrHigh { 1.6, 2.8, 4.8 };
    static constexpr std::array<double, 3> pushGrLow { 1.0, 3.0, 5.5 };
    static constexpr std::array<double, 3> pushGrHigh { 2.5, 4.7, 7.2 };
    static constexpr std::array<double, 3> correctionDownLimit { -1.25, -2.0, -2.5 };
    static constexpr std::array<double, 3> correctionUpLimitOff { 1.25, 1.75, 2.5 };
    static constexpr std::array<double, 3> correctionUpLimit60 { 2.25, 3.0, 3.75 };
    static constexpr std::array<double, 3> correctionUpLimit120 { 3.5, 5.5, 5.25 };

    const int H = static_cast<int> (scHPFIndex);
    const auto s = static_cast<size_t> (std::clamp (styleIndex, 0, 2));
    const bool push = paramSmoothers[thresholdModeSmoother].target >= 0.5;

    // Detection signal: the side-chain high-pass with a little of the lows kept.
    const bool filtered = H == 1 || H == 2;
    double detL = inL;
    double detR = inR;
    if (filtered)
    {
        const double keep = H == 1 ? 0.11 : 0.18;
        const TwoLanes in (inL, inR);
        const TwoLanes filtered = nativeKeyHpf.process (in);
        const TwoLanes kept = filtered + keep * (in - filtered);
        detL = kept.first();
        detR = kept.second();
    }

    // The peak envelope in lane 0 and the hold peak in lane 1, each with instant attack and its own
    // release; the hold peak moves only while the gate below is open.
    const TwoLanes p (std::min (coremath::peakOf (inL, inR), maxPeak));
    const TwoLanes peaks (autoInputGain.autoGainPeakEnv, autoInputGain.autoGainHoldPeak);
    const TwoLanes followed =
        clamp (select (p > peaks, p, peaks + (p - peaks) * TwoLanes (autoGainPeakEnvCoeff, autoGainHoldPeakCoeff)), 0.0,
               maxPeak);
    autoInputGain.autoGainPeakEnv = followed.first();

    if (std::max (autoInputGain.autoGainPeakEnv, 1.0e-8) > gatePeak)
    {
        // The raw input's mean square in lane 0, the detection signal's in lane 1: without the
        // high-pass the detection signal is the input itself.
        TwoLanes meanSquares = TwoLanes::loadUnaligned (&autoInputGain.autoGainMsRaw);
        meanSquares += (weightedMeanSquares (TwoLanes (inL, detL), TwoLanes (inR, detR)) - meanSquares) *
                       TwoLanes (autoGainMsCoeff);
        clamp (meanSquares, 0.0, maxMeanSquare).storeUnaligned (&autoInputGain.autoGainMsRaw);
        autoInputGain.autoGainHoldPeak = followed.second();

        const double rmsDb = coremath::loudnessDecibels (autoInputGain.autoGainMsRaw);
        const double peakDb = coremath::decibels (autoInputGain.autoGainHoldPeak);
        if (rmsDb > -66.0)
        {
            // With a side-chain high-pass the targets rise by part of what it cuts from the lows;
            // only then is the filtered level's logarithm needed.
            const auto lowCutAllowance = [this, H, rmsDb]
            {
                if (H != 1 && H != 2)
                    return std::array<double, 3> { 0.0, 0.0, 0.0 };
                const double lowCut =
                    std::clamp (rmsDb - coremath::loudnessDecibels (autoInputGain.autoGainMsFiltered), 0.0, 30.0);
                if (H == 1)
                {
                    const double comp60 = std::clamp ((lowCut - 1.0) * 0.24, 0.0, 1.75);
                    return std::array<double, 3> { 1.2 * comp60, comp60, 0.2 * comp60 };
                }
                const double comp120 = std::clamp ((lowCut - 2.0) * 0.34, 0.0, 3.75);
                return std::array<double, 3> { 1.25 * comp120, 1.2 * comp120, comp120 };
            };

            if (std::isfinite (rmsDb) && std::isfinite (peakDb))
            {
                const std::array<double, 3> targetRmsDb { -15.5, -14.5, push ? -9.0 : -10.5 };
                const std::array<double, 3> peakCeilingDb { -4.5, -3.0, push ? 1.0 : -0.5 };
                const std::array<double, 3> add = lowCutAllowance();
                const std::array<double, 3> cap = H == 1   ? std::array<double, 3> { 22.0, 22.0, 20.75 }
                                                  : H == 2 ? std::array<double, 3> { 24.0, 24.0, 24.0 }
                                                           : std::array<double, 3> { 20.0, 20.0, 20.0 };
                for (size_t i = 0; i < 3; ++i)
                {
                    double t = targetRmsDb[i] - rmsDb;
                    if (std::abs (t) < 0.3)
                        t = 0.0;
                    else if (t > 0.0)
                        t = std::min (t, std::max (peakCeilingDb[i] - peakDb, 0.0));
                    autoInputGain.autoTrimTargetDb[i] =
                        std::clamp (std::clamp (t, -12.0, 24.0) + add[i], -12.0, cap[i]);
                }
            }

            // Slow correction from the reduction the active model actually produces.
            if (H != 3 && autoInputGain.autoInputWeight > 0.9 && modelStatistics.modelFastPhaseCount < 1)
            {
                const double g = std::clamp (modelStatistics.modelGrDb[s], 0.0, 24.0);
                const double low = push ? pushGrLow[s] : gentleGrLow[s];
                const double high = push ? pushGrHigh[s] : gentleGrHigh[s];
                const double k = H == 0 ? 0.85 : H == 1 ? 1.15 : 1.75;
                double h = g < low ? (low - g) * k : g > high ? (high - g) * 0.85 : 0.0;
                const double up = H == 0   ? correctionUpLimitOff[s]
                                  : H == 1 ? correctionUpLimit60[s]
                                           : correctionUpLimit120[s];
                h = std::clamp (h, correctionDownLimit[s], up);
                const double r = H == 0 ? 1.0 : H == 1 ? 1.6 : 2.4;
                auto& correction = autoInputGain.autoTrimCorrectionDb[s];
                follow (correction, h, std::min (autoTrimCorrectionCoeffs[s] * r, 1.0));
                correction = std::clamp (correction, correctionDownLimit[s], up);
            }

            for (size_t i = 0; i < 3; ++i)
            {
                if (i == s)
                    continue;
                // A correction that has gone stays at zero, the step's result, without the step.
                auto& correction = autoInputGain.autoTrimCorrectionDb[i];
                if (correction != 0.0)
                    follow (correction, 0.0, autoTrimDecayCoeff);
                if (std::abs (correction) < 1.0e-9)
                    correction = 0.0;
            }

            const double target =
                std::clamp (autoInputGain.autoTrimTargetDb[s] + autoInputGain.autoTrimCorrectionDb[s], -12.0, 24.0);
            follow (autoInputGain.autoGainDb, target, autoGainUpCoeffs[s], autoGainDownCoeffs[s]);
            autoInputGain.autoGainDb = std::clamp (autoInputGain.autoGainDb, -12.0, 24.0);
        }
    }

    const double weightTarget = autoInputEnabled ? 1.0 : 0.0;
    // A weight at its target would stay there: the step is skipped.
    if (autoInputGain.autoInputWeight != weightTarget)
    {
        follow (autoInputGain.autoInputWeight, weightTarget, autoInputGain.autoInputWeightCoeff);
        autoInputGain.autoInputWeight = std::clamp (autoInputGain.autoInputWeight, 0.0, 1.0);
        if (std::abs (autoInputGain.autoInputWeight - weightTarget) < 1.0e-7)
            autoInputGain.autoInputWeight = weightTarget;
    }

    autoInputGain.autoGainAppliedDb = autoInputGain.autoGainDb * autoInputGain.autoInputWeight;
    if (std::abs (autoInputGain.autoGainAppliedDb) < 1.0e-12)
    {
        autoInputGain.autoGainAppliedDb = 0.0;
        autoInputGain.autoGainLinear = 1.0;
    }
    else
        autoInputGain.autoGainLinear = coremath::gainFromDecibels (autoInputGain.autoGainAppliedDb);
}

// Per internal sample: each model's level and reduction, and the trim it would ask for. With the
// automatic gain off, the active model's trim shifts the threshold instead. Reads the band gains
// first, as the reductions follow them.
template <int Model>
void TarnwickDSP::updateModelStatistics (CoreSample& sample)
{
    const int n = modelStatistics.modelFastPhaseCount;
    if (n > 0)
        --modelStatistics.modelFastPhaseCount;
    const bool slow = n < 1;
    const double cMs = slow ? modelStatsMsCoeff : modelStatsFastMsCoeff;
    const double cDown = slow ? modelStatsDownCoeff : modelStatsFastDownCoeff;
    const double cUp = slow ? modelStatsUpCoeff : modelStatsFastUpCoeff;

    const double peakSquared = detectorState.detectorPeak * detectorState.detectorPeak;
    for (auto& meanSquare : modelStatistics.modelMs)
        follow (meanSquare, peakSquared, cMs);

    constexpr auto model = static_cast<size_t> (Model);

    // The band reduction and the model's level share one paired logarithm.
    const auto logs = paired::log (std::max (std::min (finalGain.gainLow, finalGain.gainHigh), 1.0e-8),
                                   std::max (modelStatistics.modelMs[model], 1.0e-16));
    readBandGains (sample, logs.first);
    const double grBandsDb = sample.bandReductionDb;
    const double levelDb = 0.5 * coremath::decibelsPerNeper * logs.second;

    const bool autoOff = chainTerms.autoGainOff;
    const bool settled = chainTerms.autoGainSettled;

    follow (modelStatistics.modelGrDb[model], grBandsDb, cMs);
    if (autoOff)
        follow (modelStatistics.modelGrDbAutoOff[model], grBandsDb, cMs);
    if (settled)
    {
        const double t = computeModelAutoTrimTarget (Model, levelDb, modelStatistics.modelGrDbAutoOff[model]);
        follow (modelStatistics.modelTrimDb[model], t, cUp, cDown);
    }

    // One model is in use at a time, so the blend is that model's own statistics.
    modelStatistics.blendedModelMs = modelStatistics.modelMs[model];
    modelStatistics.blendedModelGrDb = modelStatistics.modelGrDb[model];
    modelStatistics.blendedModelTrimDb = std::clamp (modelStatistics.modelTrimDb[model], -14.0, 6.0);
}

template void TarnwickDSP::updateModelStatistics<0> (CoreSample&);
template void TarnwickDSP::updateModelStatistics<1> (CoreSample&);
template void TarnwickDSP::updateModelStatistics<2> (CoreSample&);

// The raw and filtered mean squares load and store as a pair.
static_assert (offsetof (AutoInputGainState, autoGainMsFiltered) ==
               offsetof (AutoInputGainState, autoGainMsRaw) + sizeof (double));
