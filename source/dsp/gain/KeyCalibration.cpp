#include "dsp/maths/CoreMath.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Highest key peak each model is allowed to see once the key has been levelled, Gentle and Push.
constexpr std::array<double, 3> autoExternalKeyGentlePeakCeilingDb { -7.8, -11.0, -7.6 };
constexpr std::array<double, 3> autoExternalKeyPushPeakCeilingDb { -12.5, -13.0, -10.9 };

// -72 dBFS: quieter key samples say nothing about the key's level and are left out of the window.
constexpr double activeKeyPeakFloor = 0.000251188643150958;

constexpr double minCalibrationDb = -18.0;
constexpr double maxCalibrationDb = 3.0;
constexpr double minLevelDb = -96.0;
constexpr double maxLevelDb = 24.0;
constexpr double maxKeyLevel = 16.0;

int clampModel (int model)
{
    return std::clamp (model, 0, 2);
}
} // namespace

double TarnwickDSP::externalKeyPeakCeilingDb (int model) const
{
    const auto s = static_cast<size_t> (clampModel (model));
    const double gentleDb = autoExternalKeyGentlePeakCeilingDb[s];
    const double pushDb = autoExternalKeyPushPeakCeilingDb[s];
    return gentleDb + (pushDb - gentleDb) * std::clamp (paramSmoothers[thresholdModeSmoother].current, 0.0, 1.0);
}

void TarnwickDSP::updateAutoExternalKeyCalibration (double level, double keyPeak, double gainReduction,
                                                    bool externalKeyActive)
{
    if (! externalKeyActive)
    {
        if (keyCalibration.keyCalValid || keyCalibration.keyCalStyle != -1 ||
            std::abs (keyCalibration.keyGainSmoothedDb) > 1e-12)
            restartExternalKeyCalibration (false);
        // A key level that has decayed to zero stays there.
        if (keyLevel.keyLevelEnv == 0.0)
            keyLevel.keyLevelEnv = 0.0;
        else
            followKeyLevel (0.0);
        return;
    }

    // The level the gain computer acted on, taken before a model change below zeroes the smoothed key gain.
    const double keyLevelDb = level + keyOffset (level, true);

    const int s = clampModel (styleIndex);
    if (s != keyCalibration.keyCalStyle)
    {
        restartExternalKeyCalibration (false);
        keyCalibration.keyCalStyle = s;
    }

    const double ceilingDb = externalKeyPeakCeilingDb (s);
    ++keyCalibration.keyCalSampleCount;

    if (std::isfinite (keyPeak) && keyPeak > activeKeyPeakFloor && std::isfinite (level))
    {
        const double o = std::clamp (level, minLevelDb, maxLevelDb);
        const double gr = std::isfinite (gainReduction) ? std::clamp (gainReduction, 0.0, 24.0) : 0.0;

        // Until a whole window has been heard, a hot key is pulled down at once rather than a
        // window later, so its first transient does not slam the compressor.
        if (! keyCalibration.keyCalValid)
            keyCalibration.keyCalibrationDb =
                std::min (keyCalibration.keyCalibrationDb,
                          std::clamp (std::min (ceilingDb - o, 0.0), minCalibrationDb, maxCalibrationDb));

        keyCalibration.keyCalSumDb += o;
        keyCalibration.keyCalMaxDb = std::max (keyCalibration.keyCalMaxDb, o);
        keyCalibration.keyCalGrSum += gr;
        ++keyCalibration.keyCalActiveCount;
    }

    if (keyCalibration.keyCalSampleCount >= keyCalWindowSamples)
        closeExternalKeyCalibrationWindow (s, ceilingDb);

    if (std::isfinite (keyLevelDb))
        followKeyLevel (std::clamp (coremath::gainFromDecibels (keyLevelDb), 0.0, maxKeyLevel));
}

void TarnwickDSP::closeExternalKeyCalibrationWindow (int model, double ceilingDb)
{
    static constexpr std::array<double, 3> targetActiveMeanDb { -15.5, -15.0, -13.5 };
    static constexpr std::array<double, 3> gentleGrHigh { 2.2, 4.0, 6.5 };
    static constexpr std::array<double, 3> pushGrHigh { 3.2, 5.5, 8.0 };

    const int n = keyCalibration.keyCalActiveCount;
    const double windowSumDb = keyCalibration.keyCalSumDb;
    const double windowMaxDb = keyCalibration.keyCalMaxDb;
    const double windowGrSum = keyCalibration.keyCalGrSum;

    keyCalibration.keyCalSumDb = 0.0;
    keyCalibration.keyCalMaxDb = minLevelDb;
    keyCalibration.keyCalGrSum = 0.0;
    keyCalibration.keyCalSampleCount = 0;
    keyCalibration.keyCalActiveCount = 0;

    if (n <= 0)
    {
        // A key that stays silent for long enough is treated as gone; what comes next is learnt afresh.
        if (++keyCalibration.keyCalEmptyWindows >= keyCalGiveUpWindows)
        {
            restartExternalKeyCalibration (false);
            keyCalibration.keyCalStyle = model;
        }
        return;
    }

    keyCalibration.keyCalEmptyWindows = 0;
    const double meanDb = windowSumDb / n;
    const double meanGrDb = windowGrSum / n;

    if (keyCalibration.keyCalValid)
    {
        keyCalibration.keyCalMeanDb +=
            (meanDb - keyCalibration.keyCalMeanDb) *
            (meanDb > keyCalibration.keyCalMeanDb ? keyCalMeanRiseCoeff : keyCalMeanFallCoeff);
        keyCalibration.keyCalPeakDb =
            windowMaxDb > keyCalibration.keyCalPeakDb
                ? windowMaxDb
                : keyCalibration.keyCalPeakDb + (windowMaxDb - keyCalibration.keyCalPeakDb) * keyCalPeakFallCoeff;
        keyCalibration.keyCalGrDb += (meanGrDb - keyCalibration.keyCalGrDb) * keyCalGrCoeff;
    }
    else
    {
        keyCalibration.keyCalMeanDb = meanDb;
        keyCalibration.keyCalPeakDb = windowMaxDb;
        keyCalibration.keyCalGrDb = meanGrDb;
        keyCalibration.keyCalValid = true;
    }
    keyCalibration.keyCalMeanDb = std::clamp (keyCalibration.keyCalMeanDb, minLevelDb, maxLevelDb);
    keyCalibration.keyCalPeakDb = std::clamp (keyCalibration.keyCalPeakDb, minLevelDb, maxLevelDb);
    keyCalibration.keyCalGrDb = std::clamp (keyCalibration.keyCalGrDb, 0.0, 24.0);

    const auto s = static_cast<size_t> (model);

    // Small mismatches are left alone so the offset does not wander with the programme.
    double meanCorrectionDb = targetActiveMeanDb[s] - keyCalibration.keyCalMeanDb;
    if (std::abs (meanCorrectionDb) < 0.6)
        meanCorrectionDb = 0.0;
    keyCalibration.keyCalibrationDb = std::clamp (std::min (ceilingDb - keyCalibration.keyCalPeakDb, meanCorrectionDb),
                                                  minCalibrationDb, maxCalibrationDb);

    // The trim is learnt only while the calibration fully owns the key level: AUTO on, no manual
    // external trim, and not while the model statistics are still settling after a model change.
    double trimTargetDb = 0.0;
    const bool trimLearning = autoInputGain.autoInputWeight > 0.9 &&
                              std::abs (paramSmoothers[externalTrimDbSmoother].target) <= 0.05 &&
                              modelStatistics.modelFastPhaseCount <= 0;
    if (trimLearning)
    {
        const double m = std::clamp (paramSmoothers[thresholdModeSmoother].current, 0.0, 1.0);
        const double grWindowDb = gentleGrHigh[s] + (pushGrHigh[s] - gentleGrHigh[s]) * m;
        if (keyCalibration.keyCalGrDb > grWindowDb + 0.5)
            trimTargetDb = std::clamp (0.45 * (grWindowDb - keyCalibration.keyCalGrDb), -3.0, 0.0);
    }
    keyCalibration.keyCalibrationTrimDb +=
        (trimTargetDb - keyCalibration.keyCalibrationTrimDb) *
        (trimTargetDb < keyCalibration.keyCalibrationTrimDb ? keyCalTrimFallCoeff : keyCalTrimRiseCoeff);
    keyCalibration.keyCalibrationTrimDb = std::clamp (keyCalibration.keyCalibrationTrimDb, -3.0, 0.0);
}

void TarnwickDSP::followKeyLevel (double target)
{
    keyLevel.keyLevelEnv += (target - keyLevel.keyLevelEnv) * (target > keyLevel.keyLevelEnv ? coeff0p25ms : coeff50ms);
    keyLevel.keyLevelEnv = std::clamp (keyLevel.keyLevelEnv, 0.0, maxKeyLevel);
}
