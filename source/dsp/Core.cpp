#include "dsp/TarnwickDSP.h"

TarnwickDSP::StereoSample TarnwickDSP::processInternalOversampled (double xL, double xR, double, double, bool)
{
    deltaL = 0.0;
    deltaR = 0.0;
    return { xL, xR };
}
