// Stand-in until the level match is merged in.
#include "dsp/TarnwickDSP.h"
bool TarnwickDSP::matchEntryFits (const MatchContextEntry&) const
{
    return true;
}
