#include "dsp/TarnwickDSP.h"

void TarnwickDSP::reset()
{
    resetJuceOversamplers();
}
