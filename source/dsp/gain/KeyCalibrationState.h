#pragma once

#include <array>

// The external-key calibration's own state: the smoothed key gain it feeds, its learnt offsets,
// and the window of key levels and reductions it is collecting.
struct KeyCalibrationState
{
    static constexpr double silentDb = -96.0;

    double keyGainSmoothedDb = 0.0;
    double keyCalibrationDb = 0.0;
    double keyCalibrationTrimDb = 0.0;
    double keyCalMeanDb = silentDb;
    double keyCalPeakDb = silentDb;
    double keyCalGrDb = 0.0;
    double keyCalSumDb = 0.0;
    double keyCalMaxDb = silentDb;
    double keyCalGrSum = 0.0;
    int keyCalSampleCount = 0;
    int keyCalActiveCount = 0;
    int keyCalEmptyWindows = 0;
    int keyCalStyle = -1;
    bool keyCalValid = false;

    // Learning starts from nothing, with both the calibration and the smoothed gain at gainDb.
    void restart (double gainDb) noexcept
    {
        *this = KeyCalibrationState {};
        keyCalibrationDb = keyGainSmoothedDb = gainDb;
    }

    // Every value the stability guard tests.
    std::array<double, 9> values() const noexcept
    {
        return { keyCalibrationDb, keyGainSmoothedDb, keyCalibrationTrimDb, keyCalMeanDb, keyCalPeakDb,
                 keyCalGrDb,       keyCalSumDb,       keyCalMaxDb,          keyCalGrSum };
    }

    bool countersInRange (int windowSamples, int giveUpWindows) const noexcept
    {
        return keyCalSampleCount >= 0 && keyCalSampleCount <= 2 * windowSamples && keyCalActiveCount >= 0 &&
               keyCalActiveCount <= keyCalSampleCount && keyCalEmptyWindows >= 0 &&
               keyCalEmptyWindows <= giveUpWindows && keyCalStyle <= 2;
    }
};
