#include "dsp/TarnwickDSP.h"

TarnwickDSP::StereoSample TarnwickDSP::applySaturationAndColour (const CoreSample& sample)
{
    deltaL = 0.0;
    deltaR = 0.0;
    return { sample.audioL, sample.audioR };
}
