#include "dsp/TarnwickDSP.h"

void TarnwickDSP::updateAutoExternalKeyCalibration (double, double, double, bool) {}

double TarnwickDSP::externalKeyPeakCeilingDb (int) const
{
    return 0.0;
}
