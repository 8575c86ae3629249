// Stand-ins until the automatic input gain and level match are merged in.
#include "dsp/TarnwickDSP.h"
bool TarnwickDSP::matchEntryFits (const MatchContextEntry&) const
{
    return true;
}
double TarnwickDSP::computeModelAutoTrimTarget (int, double, double)
{
    return 0.0;
}
