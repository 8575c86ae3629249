#include "dsp/CoreMath.h"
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
        if (keyCalValid || keyCalStyle != -1 || std::abs (keyGainSmoothedDb) > 1e-12)
            restartExternalKeyCalibration (false);
        // A key level that has decayed to zero stays there.
        if (keyLevelEnv == 0.0)
            keyLevelEnv = 0.0;
        else
            followKeyLevel (0.0);
        return;
    }

    // The level the gain computer acted on, taken before a model change below zeroes the smoothed key gain.
    const double keyLevelDb = level + keyOffset (level, true);

    const int s = clampModel (styleIndex);
    if (s != keyCalStyle)
    {
        restartExternalKeyCalibration (false);
        keyCalStyle = s;
    }

    const double ceilingDb = externalKeyPeakCeilingDb (s);
    ++keyCalSampleCount;

    if (std::isfinite (keyPeak) && keyPeak > activeKeyPeakFloor && std::isfinite (level))
    {
        const double o = std::clamp (level, minLevelDb, maxLevelDb);
        const double gr = std::isfinite (gainReduction) ? std::clamp (gainReduction, 0.0, 24.0) : 0.0;

        // Until a whole window has been heard, a hot key is pulled down at once rather than a
        // window later, so its first transient does not slam the compressor.
        if (! keyCalValid)
            keyCalibrationDb = std::min (
                keyCalibrationDb, std::clamp (std::min (ceilingDb - o, 0.0), minCalibrationDb, maxCalibrationDb));

        keyCalSumDb += o;
        keyCalMaxDb = std::max (keyCalMaxDb, o);
        keyCalGrSum += gr;
        ++keyCalActiveCount;
    }

    if (keyCalSampleCount >= keyCalWindowSamples)
        closeExternalKeyCalibrationWindow (s, ceilingDb);

    if (std::isfinite (keyLevelDb))
        followKeyLevel (std::clamp (coremath::gainFromDecibels (keyLevelDb), 0.0, maxKeyLevel));
}

void TarnwickDSP::closeExternalKeyCalibrationWindow (int model, double ceilingDb)
{
    static constexpr std::array<double, 3> targetActiveMeanDb { -15.5, -15.0, -13.5 };
    static constexpr std::array<double, 3> gentleGrHigh { 2.2, 4.0, 6.5 };
    static constexpr std::array<double, 3> pushGrHigh { 3.2, 5.5, 8.0 };

    const int n = keyCalActiveCount;
    const double windowSumDb = keyCalSumDb;
    const double windowMaxDb = keyCalMaxDb;
    const double windowGrSum = keyCalGrSum;

    keyCalSumDb = 0.0;
    keyCalMaxDb = minLevelDb;
    keyCalGrSum = 0.0;
    keyCalSampleCount = 0;
    keyCalActiveCount = 0;

    if (n <= 0)
    {
        // A key that stays silent for long enough is treated as gone; what comes next is learnt afresh.
        if (++keyCalEmptyWindows >= keyCalGiveUpWindows)
        {
            restartExternalKeyCalibration (false);
            keyCalStyle = model;
        }
        return;
    }

    keyCalEmptyWindows = 0;
    const double meanDb = windowSumDb / n;
    const double meanGrDb = windowGrSum / n;

    if (keyCalValid)
    {
        keyCalMeanDb += (meanDb - keyCalMeanDb) * (meanDb > keyCalMeanDb ? keyCalMeanRiseCoeff : keyCalMeanFallCoeff);
        keyCalPeakDb = windowMaxDb > keyCalPeakDb ? windowMaxDb
                                                  : keyCalPeakDb + (windowMaxDb - keyCalPeakDb) * keyCalPeakFallCoeff;
        keyCalGrDb += (meanGrDb - keyCalGrDb) * keyCalGrCoeff;
    }
    else
    {
        keyCalMeanDb = meanDb;
        keyCalPeakDb = windowMaxDb;
        keyCalGrDb = meanGrDb;
        keyCalValid = true;
    }
    keyCalMeanDb = std::clamp (keyCalMeanDb, minLevelDb, maxLevelDb);
    keyCalPeakDb = std::clamp (keyCalPeakDb, minLevelDb, maxLevelDb);
    keyCalGrDb = std::clamp (keyCalGrDb, 0.0, 24.0);

    const auto s = static_cast<size_t> (model);

    // Small mismatches are left alone so the offset does not wander with the programme.
    double meanCorrectionDb = targetActiveMeanDb[s] - keyCalMeanDb;
    if (std::abs (meanCorrectionDb) < 0.6)
        meanCorrectionDb = 0.0;
    keyCalibrationDb =
        std::clamp (std::min (ceilingDb - keyCalPeakDb, meanCorrectionDb), minCalibrationDb, maxCalibrationDb);

    // The trim is learnt only while the calibration fully owns the key level: AUTO on, no manual
    // external trim, and not while the model statistics are still settling after a model change.
    double trimTargetDb = 0.0;
    const bool trimLearning = autoInputWeight > 0.9 &&
                              std::abs (paramSmoothers[externalTrimDbSmoother].target) <= 0.05 &&
                              modelFastPhaseCount <= 0;
    if (trimLearning)
    {
        const double m = std::clamp (paramSmoothers[thresholdModeSmoother].current, 0.0, 1.0);
        const double grWindowDb = gentleGrHigh[s] + (pushGrHigh[s] - gentleGrHigh[s]) * m;
        if (keyCalGrDb > grWindowDb + 0.5)
            trimTargetDb = std::clamp (0.45 * (grWindowDb - keyCalGrDb), -3.0, 0.0);
    }
    keyCalibrationTrimDb += (trimTargetDb - keyCalibrationTrimDb) *
                            (trimTargetDb < keyCalibrationTrimDb ? keyCalTrimFallCoeff : keyCalTrimRiseCoeff);
    keyCalibrationTrimDb = std::clamp (keyCalibrationTrimDb, -3.0, 0.0);
}

void TarnwickDSP::followKeyLevel (double target)
{
    keyLevelEnv += (target - keyLevelEnv) * (target > keyLevelEnv ? coeff0p25ms : coeff50ms);
    keyLevelEnv = std::clamp (keyLevelEnv, 0.0, maxKeyLevel);
}
