// Stand-ins until the coefficient design, automatic input gain and level match are merged in.
#include "dsp/TarnwickDSP.h"
bool TarnwickDSP::matchEntryFits (const MatchContextEntry&) const
{
    return true;
}
double TarnwickDSP::computeModelAutoTrimTarget (int, double, double)
{
    return 0.0;
}
void TarnwickDSP::updateKeyHpfCoeffs() {}
void TarnwickDSP::updateXoverCoeffs() {}
void TarnwickDSP::updateEQCoeffs() {}
void TarnwickDSP::updateFixedCoeffs() {}
