#include "dsp/TarnwickDSP.h"

TarnwickDSP::NativePostFrame TarnwickDSP::advanceNativeFrame (double inL, double inR)
{
    NativePostFrame frame;
    frame.trimmedInputL = inL;
    frame.trimmedInputR = inR;
    frame.dryInputL = inL;
    frame.dryInputR = inR;
    return frame;
}
