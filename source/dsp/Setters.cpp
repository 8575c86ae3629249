#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>

namespace
{
double decibelsToGain (double db)
{
    return std::exp (db * std::log (10.0) / 20.0);
}
} // namespace

void TarnwickDSP::setScHPF (double value)
{
    scHPFIndex = std::floor (std::clamp (value, 0.0, 3.0) + 0.5);
}

void TarnwickDSP::setStyle (double value)
{
    styleSelection = std::clamp (value, 0.0, 2.0);
    lastAppliedStyle = styleSelection;
}

void TarnwickDSP::setCurvoEQ (double value)
{
    paramSmoothers[curvoEqSmoother].target = std::clamp (value, 0.0, 1.0);
}

void TarnwickDSP::setPresence (double value)
{
    presenceIndex = value > 0.0 ? std::floor (std::min (value, 3.0) + 0.5) : 0.0;
}

void TarnwickDSP::setMakeup (double value)
{
    paramSmoothers[makeupSmoother].target = value > 0.0 ? std::min (value, 10.0) : 0.0;
}

void TarnwickDSP::setInputTrim (double valueDb)
{
    const double db = std::clamp (valueDb, -12.0, 12.0);
    paramSmoothers[inputTrimDbSmoother].target = db;
    paramSmoothers[inputTrimGainSmoother].target = decibelsToGain (db);
}

void TarnwickDSP::setOutputTrim (double valueDb)
{
    const double db = std::clamp (valueDb, -24.0, 6.0);
    paramSmoothers[outputTrimDbSmoother].target = db;
    paramSmoothers[outputTrimGainSmoother].target = decibelsToGain (db);
}

void TarnwickDSP::setLookAhead (bool enabled)
{
    if (enabled == lookAheadEnabled)
        return;
    lookAheadEnabled = enabled;
    updateRateDependentCoeffs();
}

void TarnwickDSP::setMix (double value)
{
    paramSmoothers[mixSmoother].target = value > 0.0 ? std::min (value, 1.0) : 0.0;
}

void TarnwickDSP::setGrooveHold (double value)
{
    paramSmoothers[grooveHoldSmoother].target = value > 0.0 ? std::min (value, 10.0) : 0.0;
}

void TarnwickDSP::setThresholdMode (double value)
{
    paramSmoothers[thresholdModeSmoother].target = std::floor (std::clamp (value, 0.0, 1.0) + 0.5);
}

void TarnwickDSP::setListen (bool enabled)
{
    listenEnabled = enabled;
}

void TarnwickDSP::setAuditionMatch (bool enabled)
{
    auditionMatchEnabled = enabled;
}

void TarnwickDSP::setLowFocus (double value)
{
    lowFocusIndex = std::floor (std::clamp (value, 0.0, 2.0) + 0.5);
}

void TarnwickDSP::setAutoInput (bool enabled)
{
    autoInputEnabled = enabled;
}

void TarnwickDSP::setExternalTrim (double valueDb)
{
    paramSmoothers[externalTrimDbSmoother].target = std::clamp (valueDb, -6.0, 6.0);
}

void TarnwickDSP::setActiveSlot (int slot)
{
    activeSlotIndex = std::clamp (slot, 0, 3);
}

void TarnwickDSP::setHostTempo (double bpm)
{
    if (std::isfinite (bpm))
    {
        hostBpm = std::clamp (bpm, 60.0, 200.0);
        lastHostBpm = hostBpm;
    }
}

void TarnwickDSP::setBypassed (bool shouldBeBypassed)
{
    bypassed = shouldBeBypassed;
}

void TarnwickDSP::restartExternalKeyCalibration (bool) {}

void TarnwickDSP::seedModelState (int) {}

void TarnwickDSP::startOutputCrossfade (double) {}
